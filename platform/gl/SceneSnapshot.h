#pragma once

#include "platform/scene/Color.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"
#include "platform/scene/Material.h"
#include "platform/scene/MeshResource.h"
#include "platform/scene/SceneMath.h"
#include "platform/scene/TextureResource.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::gl {

// Whether two materials draw the same: every value exactly equal and the same textures.
bool drawsSame(const Material& a, const Material& b);

// A rectangle of a picture's pixels: x from the left, y from the top row down.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
};

// Where a box carried into clip space by toClip lands on the picture, in normalised device
// coordinates (x and y from -1 to 1, y up): the rectangle holding its eight corners' projections,
// or nothing when a corner lies at or behind the camera's plane or lands nowhere (not a number).
struct DeviceRect {
    glm::vec2 low, high;
};
std::optional<DeviceRect> projectedBox(const glm::mat4& toClip, glm::vec3 low, glm::vec3 high);

// What one frame of a view draws, copied from its entity trees on the main thread so that another
// thread can draw it while the trees move on: each drawn model with its world matrix, mesh,
// materials and joint pose, the lights, the camera, the picture's size and background, and the
// part of the picture that is drawn (the whole of it unless cropped). Disabled subtrees are left out
// when it is taken. Meshes and textures are immutable and shared; everything
// else is a copy.
//
// Taking a snapshot into the same object again reuses its storage: once it has held a scene of a
// given size, taking that scene again allocates nothing.
class SceneSnapshot {
public:
    struct Model {
        glm::mat4 world{1.0f};
        std::shared_ptr<MeshResource> mesh;
        std::vector<Material> materials;
        // Local joint transforms of a skinned mesh, as ModelEntity::jointTransforms holds them.
        std::vector<Transform> joints;
    };
    struct DirectionalLight {
        glm::mat4 world{1.0f};
        platform::DirectionalLight::Component light;
    };
    struct PointLight {
        glm::mat4 world{1.0f};
        platform::PointLight::Component light;
    };

    SceneSnapshot() = default;
    SceneSnapshot(const SceneSnapshot&) = delete;
    SceneSnapshot& operator=(const SceneSnapshot&) = delete;

    // Replaces the snapshot with every active entity under the roots (each root included; null
    // roots are skipped), walked as the renderer walks them, seen by camera (in a tree or not)
    // into a picture of width by height cleared to background.
    void capture(std::span<const Entity* const> roots, const PerspectiveCamera& camera, int width, int height,
                 Color background = Color::clear());
    void capture(const Entity& root, const PerspectiveCamera& camera, int width, int height,
                 Color background = Color::clear());

    // Drops what the snapshot holds (meshes and textures included), keeping its storage.
    void clear();

    std::span<const Model> models() const { return {models_.data(), modelCount_}; }
    std::span<const DirectionalLight> directionalLights() const { return directional_; }
    std::span<const PointLight> pointLights() const { return point_; }
    const glm::mat4& cameraWorld() const { return cameraWorld_; }
    const PerspectiveCamera::Component& camera() const { return camera_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const Color& background() const { return background_; }
    // Whether there is a picture to draw: a size of at least one pixel each way.
    bool isDrawable() const { return width_ > 0 && height_ > 0; }

    // The part of the picture that is drawn: the whole picture after each capture. The renderer
    // draws it as the same camera sees it in the whole picture (the same projection, moved within
    // the viewport), so its pixels are those of the whole picture there; what lies outside it is
    // taken to be transparent.
    const PixelRect& region() const { return region_; }
    // Sets the region, clipped to the picture.
    void setRegion(PixelRect region);
    // Crops the region to the pixels the models can cover (every model's mesh bounds, posed by its
    // joints, projected through the camera), grown by marginPixels on each side; empty when no
    // model lies within the picture. Left whole when the background is not transparent or a model
    // reaches behind the camera. Gives the region. Allocates nothing once the snapshot has held
    // the scene's joints.
    const PixelRect& cropToContent(int marginPixels);

    // The sky lighting the scene (the renderer's built-in studio when null) and its brightness, as
    // in Renderer::Settings; kept from one capture to the next until set again.
    std::shared_ptr<EnvironmentResource> environment;
    float environmentIntensityExponent = 0.0f;

    // Whether two snapshots draw the same picture: every matrix, material value, joint, light,
    // camera value, the size, region and background exactly equal, and the same meshes, textures and sky.
    // A value that is not a number is never equal, so such a snapshot always draws.
    bool drawsSameAs(const SceneSnapshot& other) const;

private:
    struct WalkItem {
        const Entity* entity;
        glm::mat4 world;
    };
    void add(const Entity& entity, const glm::mat4& world);

    std::vector<Model> models_; // the first modelCount_ are this snapshot's; the rest keep storage
    std::size_t modelCount_ = 0;
    std::vector<DirectionalLight> directional_;
    std::vector<PointLight> point_;
    glm::mat4 cameraWorld_{1.0f};
    PerspectiveCamera::Component camera_;
    int width_ = 0;
    int height_ = 0;
    Color background_ = Color::clear();
    PixelRect region_;
    std::vector<WalkItem> stack_;       // scratch of the walk
    std::vector<glm::mat4> jointWorld_; // scratch of the crop: a pose's joints in model space
};

} // namespace platform::gl
