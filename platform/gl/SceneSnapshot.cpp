#include "platform/gl/SceneSnapshot.h"

#include "platform/scene/ModelEntity.h"

#include <algorithm>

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
           a.opacityThreshold == b.opacityThreshold && a.faceCulling == b.faceCulling;
}

bool same(const UnlitMaterial& a, const UnlitMaterial& b) {
    return a.color.tint == b.color.tint && a.color.texture == b.color.texture && same(a.blending, b.blending) &&
           a.opacityThreshold == b.opacityThreshold && a.faceCulling == b.faceCulling &&
           a.applyPostProcessToneMap == b.applyPostProcessToneMap;
}

bool same(const Material& a, const Material& b) {
    if (a.index() != b.index()) return false;
    if (auto* lit = std::get_if<PhysicallyBasedMaterial>(&a)) return same(*lit, std::get<PhysicallyBasedMaterial>(b));
    return same(std::get<UnlitMaterial>(a), std::get<UnlitMaterial>(b));
}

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
    environment.reset();
}

bool SceneSnapshot::drawsSameAs(const SceneSnapshot& other) const {
    return width_ == other.width_ && height_ == other.height_ && background_ == other.background_ &&
           environment == other.environment && environmentIntensityExponent == other.environmentIntensityExponent &&
           cameraWorld_ == other.cameraWorld_ && camera_.near == other.camera_.near &&
           camera_.far == other.camera_.far && camera_.fieldOfViewInDegrees == other.camera_.fieldOfViewInDegrees &&
           sameLists(models(), other.models()) && sameLists(directionalLights(), other.directionalLights()) &&
           sameLists(pointLights(), other.pointLights());
}

} // namespace platform::gl
