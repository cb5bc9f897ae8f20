#include "platform/gl/SceneSnapshot.h"

#include "platform/gl/Shaders.h"
#include "platform/scene/ModelEntity.h"

#include <glm/common.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::gl {

namespace {

// Exact equality of the values a picture depends on; textures and meshes by identity.
bool same(const Blending& a, const Blending& b) {
    return a.mode == b.mode && a.opacity.scale == b.opacity.scale && a.opacity.texture == b.opacity.texture;
}

bool same(const PhysicallyBasedMaterial::Scalar& a, const PhysicallyBasedMaterial::Scalar& b) {
    return a.scale == b.scale && a.texture == b.texture;
}

bool same(const PhysicallyBasedMaterial& a, const PhysicallyBasedMaterial& b) {
    return a.baseColor.tint == b.baseColor.tint && a.baseColor.texture == b.baseColor.texture &&
           same(a.roughness, b.roughness) && same(a.metallic, b.metallic) && same(a.specular, b.specular) &&
           a.normal.texture == b.normal.texture && same(a.blending, b.blending) &&
           a.opacityThreshold == b.opacityThreshold && a.faceCulling == b.faceCulling && a.thinLine == b.thinLine;
}

bool same(const UnlitMaterial& a, const UnlitMaterial& b) {
    return a.color.tint == b.color.tint && a.color.texture == b.color.texture && same(a.blending, b.blending) &&
           a.opacityThreshold == b.opacityThreshold && a.faceCulling == b.faceCulling &&
           a.applyPostProcessToneMap == b.applyPostProcessToneMap && a.thinLine == b.thinLine;
}

bool same(const Material& a, const Material& b) {
    if (a.index() != b.index()) return false;
    if (auto* lit = std::get_if<PhysicallyBasedMaterial>(&a)) return same(*lit, std::get<PhysicallyBasedMaterial>(b));
    return same(std::get<UnlitMaterial>(a), std::get<UnlitMaterial>(b));
}

} // namespace

bool drawsSame(const Material& a, const Material& b) { return same(a, b); }

namespace {

bool same(const SceneSnapshot::Model& a, const SceneSnapshot::Model& b) {
    return a.mesh == b.mesh && a.world == b.world && a.joints == b.joints &&
           std::equal(a.materials.begin(), a.materials.end(), b.materials.begin(), b.materials.end(),
                      [](const Material& x, const Material& y) { return same(x, y); });
}

bool same(const SceneSnapshot::DirectionalLight& a, const SceneSnapshot::DirectionalLight& b) {
    return a.world == b.world && a.light.color == b.light.color && a.light.intensity == b.light.intensity;
}

bool same(const SceneSnapshot::PointLight& a, const SceneSnapshot::PointLight& b) {
    return a.world == b.world && a.light.color == b.light.color && a.light.intensity == b.light.intensity &&
           a.light.attenuationRadius == b.light.attenuationRadius;
}

template <typename T> bool sameLists(std::span<const T> a, std::span<const T> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const T& x, const T& y) { return same(x, y); });
}

} // namespace

void SceneSnapshot::capture(const Entity& root, const PerspectiveCamera& camera, int width, int height,
                            Color background) {
    const Entity* roots[] = {&root};
    capture(roots, camera, width, height, background);
}

// The walk is the renderer's: depth first in child order from each active root, every world
// matrix the parent's times the child's own, so that the snapshot draws exactly the picture the
// trees would.
void SceneSnapshot::capture(std::span<const Entity* const> roots, const PerspectiveCamera& camera, int width,
                            int height, Color background) {
    const std::size_t previousCount = modelCount_;
    modelCount_ = 0;
    directional_.clear();
    point_.clear();
    for (std::size_t i = roots.size(); i-- > 0;)
        if (roots[i] && roots[i]->isActive()) stack_.push_back({roots[i], roots[i]->transformMatrix(nullptr)});
    while (!stack_.empty()) {
        const WalkItem item = stack_.back();
        stack_.pop_back();
        add(*item.entity, item.world);
        const auto& children = item.entity->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if ((*it)->isEnabled) stack_.push_back({it->get(), item.world * (*it)->transform.matrix()});
    }
    // Models the last capture had beyond this one's let their resources go but keep their storage.
    for (std::size_t i = modelCount_; i < previousCount; ++i) {
        models_[i].mesh.reset();
        models_[i].materials.clear();
        models_[i].joints.clear();
    }
    cameraWorld_ = camera.transformMatrix(nullptr);
    camera_ = camera.camera;
    width_ = width;
    height_ = height;
    background_ = background;
    region_ = {0, 0, std::max(width, 0), std::max(height, 0)};
}

void SceneSnapshot::setRegion(PixelRect region) {
    const long long x0 = std::max<long long>(region.x, 0);
    const long long y0 = std::max<long long>(region.y, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(region.x) + std::max(region.width, 0), width_);
    const long long y1 = std::min<long long>(static_cast<long long>(region.y) + std::max(region.height, 0), height_);
    if (x1 <= x0 || y1 <= y0)
        region_ = {};
    else
        region_ = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

std::optional<DeviceRect> projectedBox(const glm::mat4& toClip, glm::vec3 low, glm::vec3 high) {
    DeviceRect rect{glm::vec2(std::numeric_limits<float>::infinity()),
                    glm::vec2(-std::numeric_limits<float>::infinity())};
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec4 clip = toClip * glm::vec4((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y,
                                                  (corner & 4) ? high.z : low.z, 1.0f);
        if (!(clip.w > 1e-6f)) return std::nullopt;
        const glm::vec2 device = glm::vec2(clip) / clip.w;
        if (!std::isfinite(device.x) || !std::isfinite(device.y)) return std::nullopt;
        rect.low = glm::min(rect.low, device);
        rect.high = glm::max(rect.high, device);
    }
    return rect;
}

// Each model's mesh box goes through the matrices its vertices can be moved by: its world matrix,
// or for a posed skinned mesh the world matrix times each joint's skinning matrix. A skinned
// vertex is a weighted mean of its joints' moves (the weights made to sum to one, as the vertex
// shader does), so it lies within the hull of those moved boxes; and a hull in front of the camera
// projects within the hull of its projected corners. The pose is the renderer's: a pose that does
// not fit the skeleton draws the mesh unposed.
const PixelRect& SceneSnapshot::cropToContent(int marginPixels) {
    if (!isDrawable() || background_.alpha != 0.0f) return region_;
    PerspectiveCamera lens;
    lens.camera = camera_;
    // Depth plays no part in where a point lands on the picture.
    const glm::mat4 viewProjection =
        lens.projectionMatrix(static_cast<float>(width_) / static_cast<float>(height_), false) *
        glm::inverse(cameraWorld_);
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    float left = kInfinity, top = kInfinity, right = -kInfinity, bottom = -kInfinity;
    bool whole = false;
    const auto addBox = [&](const BoundingBox& box, const glm::mat4& toWorld) {
        const std::optional<DeviceRect> device = projectedBox(viewProjection * toWorld, box.min, box.max);
        // At or behind the camera's plane (or not a number): its projection says nothing.
        if (!device) {
            whole = true;
            return;
        }
        const float boxLeft = (device->low.x * 0.5f + 0.5f) * static_cast<float>(width_);
        const float boxRight = (device->high.x * 0.5f + 0.5f) * static_cast<float>(width_);
        const float boxTop = (0.5f - device->high.y * 0.5f) * static_cast<float>(height_);
        const float boxBottom = (0.5f - device->low.y * 0.5f) * static_cast<float>(height_);
        if (!std::isfinite(boxLeft) || !std::isfinite(boxRight) || !std::isfinite(boxTop) ||
            !std::isfinite(boxBottom)) {
            whole = true;
            return;
        }
        // A box off the picture adds nothing (two on either side of it do not span it); one on it
        // adds what of it lies on the picture.
        const float pictureWidth = static_cast<float>(width_), pictureHeight = static_cast<float>(height_);
        if (boxRight < 0.0f || boxLeft > pictureWidth || boxBottom < 0.0f || boxTop > pictureHeight) return;
        left = std::min(left, std::max(boxLeft, 0.0f));
        right = std::max(right, std::min(boxRight, pictureWidth));
        top = std::min(top, std::max(boxTop, 0.0f));
        bottom = std::max(bottom, std::min(boxBottom, pictureHeight));
    };
    for (const Model& model : models()) {
        const BoundingBox box = model.mesh->bounds();
        if (box.isEmpty()) continue;
        const auto& skeleton = model.mesh->skeleton();
        const std::size_t joints = skeleton ? skeleton->jointNames.size() : 0;
        if (joints > 0 && joints <= static_cast<std::size_t>(shaders::maxJoints) && model.joints.size() == joints) {
            if (jointWorld_.size() < joints) jointWorld_.resize(joints);
            for (std::size_t j = 0; j < joints && !whole; ++j) {
                const int parent = skeleton->parentIndices[j];
                const glm::mat4 local = model.joints[j].matrix();
                jointWorld_[j] = parent >= 0 ? jointWorld_[static_cast<std::size_t>(parent)] * local : local;
                addBox(box, model.world * jointWorld_[j] * skeleton->inverseBindPoseMatrices[j]);
            }
        } else {
            addBox(box, model.world);
        }
        if (whole) return region_;
    }
    if (!(left <= right && top <= bottom)) {
        region_ = {};
        return region_;
    }
    // Within the picture, so whole pixels of it.
    const int margin = std::clamp(marginPixels, 0, 16384);
    const int x0 = static_cast<int>(std::floor(left)) - margin;
    const int y0 = static_cast<int>(std::floor(top)) - margin;
    const int x1 = static_cast<int>(std::ceil(right)) + margin;
    const int y1 = static_cast<int>(std::ceil(bottom)) + margin;
    setRegion({x0, y0, x1 - x0, y1 - y0});
    return region_;
}

void SceneSnapshot::add(const Entity& entity, const glm::mat4& world) {
    if (auto* light = dynamic_cast<const platform::DirectionalLight*>(&entity)) {
        directional_.push_back({world, light->light});
    } else if (auto* point = dynamic_cast<const platform::PointLight*>(&entity)) {
        point_.push_back({world, point->light});
    } else if (auto* model = dynamic_cast<const ModelEntity*>(&entity); model && model->model && model->model->mesh) {
        if (modelCount_ == models_.size()) models_.emplace_back();
        Model& into = models_[modelCount_++];
        into.world = world;
        into.mesh = model->model->mesh;
        // Assigned in place: the vectors keep their capacity and each material its alternative.
        into.materials = model->model->materials;
        into.joints = model->jointTransforms;
    }
}

void SceneSnapshot::clear() {
    for (std::size_t i = 0; i < modelCount_; ++i) {
        models_[i].mesh.reset();
        models_[i].materials.clear();
        models_[i].joints.clear();
    }
    modelCount_ = 0;
    directional_.clear();
    point_.clear();
    width_ = height_ = 0;
    region_ = {};
    environment.reset();
}

bool SceneSnapshot::drawsSameAs(const SceneSnapshot& other) const {
    return width_ == other.width_ && height_ == other.height_ && region_ == other.region_ &&
           background_ == other.background_ && environment == other.environment &&
           environmentIntensityExponent == other.environmentIntensityExponent && cameraWorld_ == other.cameraWorld_ &&
           camera_.near == other.camera_.near && camera_.far == other.camera_.far &&
           camera_.fieldOfViewInDegrees == other.camera_.fieldOfViewInDegrees && sameLists(models(), other.models()) &&
           sameLists(directionalLights(), other.directionalLights()) && sameLists(pointLights(), other.pointLights());
}

} // namespace platform::gl
