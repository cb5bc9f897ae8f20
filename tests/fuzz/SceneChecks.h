// Checks shared by the scene-file fuzz targets: what a load hands the renderer must be usable.
#pragma once

#include <cmath>
#include <cstdlib>
#include <vector>

#include <glm/geometric.hpp>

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
// Finite, with a rotation of unit length (a zero or overflowed quaternion collapses the entity).
inline bool usable(const platform::Transform& t) {
    const glm::vec4 q(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w);
    return finite(t.scale) && finite(q) && std::fabs(glm::length(q) - 1.0f) < 1e-3f && finite(t.translation);
}

// The skinning matrices as the renderer builds them: each joint's pose in model space (parents
// first) times its inverse bind matrix.
inline bool skinningFinite(const platform::MeshSkeleton& skeleton, const std::vector<platform::Transform>& pose) {
    std::vector<glm::mat4> world(pose.size());
    for (std::size_t j = 0; j < pose.size(); ++j) {
        const int parent = skeleton.parentIndices[j];
        world[j] = parent >= 0 ? world[static_cast<std::size_t>(parent)] * pose[j].matrix() : pose[j].matrix();
        if (!finite(world[j]) || !finite(world[j] * skeleton.inverseBindPoseMatrices[j])) return false;
    }
    return true;
}

// The entity made from prim: its name, its children in order, a usable transform, and for a mesh
// finite vertex data, inverse bind matrices, usable joint transforms (one per joint, parents
// before children) and finite skinning matrices.
inline void checkEntity(const platform::Entity& entity, const platform::UsdPrim& prim) {
    if (entity.name != prim.name || entity.children().size() != prim.children.size() || !usable(entity.transform))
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
            const std::size_t joints = skeleton->jointNames.size();
            if (model->jointTransforms.size() != joints || skeleton->parentIndices.size() != joints ||
                skeleton->inverseBindPoseMatrices.size() != joints)
                std::abort();
            for (std::size_t j = 0; j < joints; ++j)
                if (skeleton->parentIndices[j] >= static_cast<int>(j)) std::abort();
            for (const auto& t : model->jointTransforms)
                if (!usable(t)) std::abort();
            if (!skinningFinite(*skeleton, model->jointTransforms)) std::abort();
        }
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
