/*
 * Keeps the table of named scenes and supplies the cameras and lights that scene builders share.
 * Registrations fill the table during static initialisation; the tool later finds a scene by name,
 * or lists them, and runs its builder. The camera and light helpers keep no state between calls.
 */
#include "tools/snapshot/SnapshotScene.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace snapshot {

// A local static is built on first use, so a registration in another source file can call this
// whatever order the files are initialised in.
SceneRegistry& SceneRegistry::shared() {
    static SceneRegistry registry;
    return registry;
}

// Names stay unique: a second registration under a name replaces the first in its place. Adding
// may move the vector's storage, so pointers from find and entries hold only until the next add.
void SceneRegistry::add(SceneEntry entry) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const SceneEntry& e) { return e.name == entry.name; });
    if (it != entries_.end())
        *it = std::move(entry);
    else
        entries_.push_back(std::move(entry));
}

const SceneEntry* SceneRegistry::find(const std::string& name) const {
    for (const SceneEntry& e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

std::vector<const SceneEntry*> SceneRegistry::entries() const {
    std::vector<const SceneEntry*> result;
    for (const SceneEntry& e : entries_) result.push_back(&e);
    std::sort(result.begin(), result.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return result;
}

std::shared_ptr<platform::PerspectiveCamera> makeCamera(glm::vec3 from, float fieldOfViewInDegrees) {
    auto camera = std::make_shared<platform::PerspectiveCamera>();
    camera->camera.fieldOfViewInDegrees = fieldOfViewInDegrees;
    camera->look({0, 0, 0}, from, {0, 1, 0}, nullptr);
    return camera;
}

void addStudioLights(platform::Entity& root, float fillIntensity, float fillRadius, glm::vec3 fillPosition) {
    auto key = std::make_shared<platform::DirectionalLight>();
    key->light.intensity = 1450.0f;
    key->shadow.reset();
    key->look({0, 0, 0}, {-4, 7, 8}, {0, 1, 0}, nullptr);
    root.addChild(key);
    auto fill = std::make_shared<platform::PointLight>();
    fill->light.intensity = fillIntensity;
    fill->light.attenuationRadius = fillRadius;
    fill->setPosition(fillPosition);
    root.addChild(fill);
}

std::shared_ptr<platform::PerspectiveCamera> makeFramingCamera(const platform::BoundingBox& bounds, glm::vec3 centre,
                                                               glm::vec3 direction, float fieldOfViewInDegrees,
                                                               float aspectRatio, float margin) {
    const glm::vec3 back = glm::normalize(direction); // from the centre towards the camera
    // direction must be neither zero nor vertical, as the cross product with +y would then have no
    // length to normalise.
    const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), back));
    const glm::vec3 up = glm::cross(back, right);
    // A margin of 0.08 leaves 0.92 of the tangent; the floor of 0.05 keeps the divisors below
    // above zero.
    const float share = std::clamp(1.0f - margin, 0.05f, 1.0f);
    const float tanUp = std::tan(glm::radians(fieldOfViewInDegrees) * 0.5f) * share;
    const float tanAcross = tanUp * aspectRatio;
    float distance = 1.0f;
    // A corner lies distance - nearer in front of the camera and fits when its offset is at most
    // that depth times the tangent, hence the sums. With a 24 degree field and margin 0.08 tanUp
    // is about 0.196, so a corner 1 up and 1 nearer needs 1 + 5.11 = 6.11. Empty bounds leave the
    // distance at 1.
    if (!bounds.isEmpty()) {
        for (int corner = 0; corner < 8; ++corner) {
            const glm::vec3 point{corner & 1 ? bounds.max.x : bounds.min.x, corner & 2 ? bounds.max.y : bounds.min.y,
                                  corner & 4 ? bounds.max.z : bounds.min.z};
            const glm::vec3 offset = point - centre;
            const float nearer = glm::dot(offset, back);
            distance = std::max(distance, nearer + std::abs(glm::dot(offset, right)) / tanAcross);
            distance = std::max(distance, nearer + std::abs(glm::dot(offset, up)) / tanUp);
        }
    }
    auto camera = std::make_shared<platform::PerspectiveCamera>();
    camera->camera.fieldOfViewInDegrees = fieldOfViewInDegrees;
    camera->look(centre, centre + back * distance, {0, 1, 0}, nullptr);
    return camera;
}

} // namespace snapshot
