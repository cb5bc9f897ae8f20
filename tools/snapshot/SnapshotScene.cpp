#include "tools/snapshot/SnapshotScene.h"

#include <algorithm>

namespace snapshot {

SceneRegistry& SceneRegistry::shared() {
    static SceneRegistry registry;
    return registry;
}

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

} // namespace snapshot
