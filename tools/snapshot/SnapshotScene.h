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
};

// Builds a scene; may throw (the tool reports the error's text). Runs with a current GL context but
// needs none: scenes are plain scene graphs.
using SceneBuilder = std::function<Scene()>;

struct SceneEntry {
    std::string name;
    std::string description;
    SceneBuilder build;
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
        SceneRegistry::shared().add({std::move(name), std::move(description), std::move(build)});
    }
};

// A camera at from looking at the origin with +y up, with the given vertical field of view.
std::shared_ptr<platform::PerspectiveCamera> makeCamera(glm::vec3 from, float fieldOfViewInDegrees);

// The studio lights of the plain scenes: a key light from the upper left front, without shadow,
// and a point fill light of the given intensity and reach at fillPosition.
void addStudioLights(platform::Entity& root, float fillIntensity, float fillRadius, glm::vec3 fillPosition);

} // namespace snapshot
