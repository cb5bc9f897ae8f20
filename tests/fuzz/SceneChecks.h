// Checks shared by the scene-file fuzz targets: what a load hands the renderer must be usable.
#pragma once

#include <cmath>
#include <cstdlib>

#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"
#include "platform/scene/UsdaLayer.h"

namespace scene_checks {

inline bool finite(float value) { return std::isfinite(value); }
template <class V> bool finite(const V& v) {
    for (int i = 0; i < V::length(); ++i)
        if (!finite(v[i])) return false;
    return true;
}
inline bool finite(const glm::mat4& m) { return finite(m[0]) && finite(m[1]) && finite(m[2]) && finite(m[3]); }
inline bool finite(const platform::Transform& t) {
    return finite(t.scale) && finite(glm::vec4(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w)) &&
           finite(t.translation);
}

// The entity made from prim: its name, its children in order, finite transforms, and for a mesh
// finite vertex data, inverse bind matrices and joint transforms, one per joint.
inline void checkEntity(const platform::Entity& entity, const platform::UsdPrim& prim) {
    if (entity.name != prim.name || entity.children().size() != prim.children.size() || !finite(entity.transform))
        std::abort();
    const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity);
    if ((model != nullptr) != prim.mesh.has_value()) std::abort();
    if (model) {
        if (!model->model || !model->model->mesh) std::abort();
        const auto& mesh = *model->model->mesh;
        if (model->model->materials.size() != mesh.expectedMaterialCount()) std::abort();
        for (const auto& part : mesh.parts()) {
            for (const auto& p : part.positions)
                if (!finite(p)) std::abort();
            for (const auto& n : part.normals)
                if (!finite(n)) std::abort();
        }
        if (const auto& skeleton = mesh.skeleton()) {
            for (const auto& m : skeleton->inverseBindPoseMatrices)
                if (!finite(m)) std::abort();
            if (model->jointTransforms.size() != skeleton->jointNames.size()) std::abort();
        }
        for (const auto& t : model->jointTransforms)
            if (!finite(t)) std::abort();
    }
    for (std::size_t index = 0; index < prim.children.size(); ++index)
        checkEntity(*entity.children()[index], prim.children[index]);
}

inline void checkScene(const platform::Entity& root, const platform::UsdLayer& layer) {
    if (root.children().size() != layer.prims.size()) std::abort();
    for (std::size_t index = 0; index < layer.prims.size(); ++index)
        checkEntity(*root.children()[index], layer.prims[index]);
    (void)root.visualBounds(true, nullptr);
}

} // namespace scene_checks
