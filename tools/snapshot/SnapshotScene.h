#pragma once

#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"
#include "platform/scene/TextureResource.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace snapshot {

// What a snapshot draws: everything under root, seen by camera (which need not be in the tree).
struct Scene {
    std::shared_ptr<platform::Entity> root;
    std::shared_ptr<platform::PerspectiveCamera> camera;
    std::shared_ptr<platform::EnvironmentResource> environment; // the renderer's studio sky when null
    float environmentIntensityExponent = 0.0f;
    // Moves a scene that moves on by one step of the given seconds; empty for a still picture.
    std::function<void(double)> advance;
};

// When the pictures of a moving scene are taken: after `skip` steps of `delta` seconds, then every
// `every` steps until there are `frames` of them.
struct SceneTimeline {
    double delta = 1.0 / 60.0;
    int skip = 0;
    int frames = 1;
    int every = 1;

    // The steps from the built scene to the last picture.
    long long lastStep() const { return skip + static_cast<long long>(frames - 1) * every; }
};

// What a moving scene is asked for: one of its actions (its first when empty), the timeline, and
// the size of one picture, so that it can frame everything the pictures will show. With `follow`
// what the scene follows (its subject's standing point) keeps its place in every picture, all at
// one scale, instead of one view for them all;
// `turn` (degrees) turns what is shown about the vertical, so that it is seen from another side.
struct SceneOptions {
    std::string action;
    SceneTimeline timeline;
    bool follow = false;
    float turn = 0.0f;
    int width = 400;
    int height = 400;
};

// Builds a scene; may throw (the tool reports the error's text). Runs with a current GL context but
// needs none: scenes are plain scene graphs.
using SceneBuilder = std::function<Scene()>;
using MovingSceneBuilder = std::function<Scene(const SceneOptions&)>;

struct SceneEntry {
    std::string name;
    std::string description;
    // A moving scene's build is its buildMoving with the default options.
    SceneBuilder build;
    // Set only for a moving scene, with the names of the actions it can play.
    MovingSceneBuilder buildMoving;
    std::vector<std::string> actions;
};

// The named scenes of the snapshot tool and the frame-time benchmark. A scene file registers itself
// with a static SceneRegistration; the files are linked as objects, so nothing else has to name them.
class SceneRegistry {
public:
    static SceneRegistry& shared();

    void add(SceneEntry entry);
    const SceneEntry* find(const std::string& name) const;
    // Sorted by name.
    std::vector<const SceneEntry*> entries() const;

private:
    std::vector<SceneEntry> entries_;
};

struct SceneRegistration {
    SceneRegistration(std::string name, std::string description, SceneBuilder build) {
        SceneRegistry::shared().add({std::move(name), std::move(description), std::move(build), {}, {}});
    }
    SceneRegistration(std::string name, std::string description, std::vector<std::string> actions,
                      MovingSceneBuilder build) {
        SceneBuilder still = [build] { return build(SceneOptions{}); };
        SceneRegistry::shared().add(
            {std::move(name), std::move(description), std::move(still), std::move(build), std::move(actions)});
    }
};

// A camera at from looking at the origin with +y up, with the given vertical field of view.
std::shared_ptr<platform::PerspectiveCamera> makeCamera(glm::vec3 from, float fieldOfViewInDegrees);

// The studio lights of the plain scenes: a key light from the upper left front, without shadow,
// and a point fill light of the given intensity and reach at fillPosition.
void addStudioLights(platform::Entity& root, float fillIntensity, float fillRadius, glm::vec3 fillPosition);

// A camera at centre + distance x direction looking at centre with +y up, the distance the least
// that shows all of bounds (with `margin` of the picture's half width and half height left free
// on every side) in a picture of the given aspect ratio (width / height).
std::shared_ptr<platform::PerspectiveCamera> makeFramingCamera(const platform::BoundingBox& bounds, glm::vec3 centre,
                                                               glm::vec3 direction, float fieldOfViewInDegrees,
                                                               float aspectRatio, float margin);

} // namespace snapshot
