#pragma once

// The lowest point a rig shows, for the tests that keep every pose above the floor.
#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"

#include <algorithm>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace test_support {

// The lowest y found, with the name of the model it belongs to: the nearest named entity at or
// above it, then its mesh's name.
struct Lowest {
    float y = 1e9f;
    std::string model;
};

inline std::string shownName(const platform::Entity& entity, const platform::MeshResource& mesh) {
    const platform::Entity* named = &entity;
    while (named && named->name.empty()) named = named->parent();
    return (named ? named->name + " / " : std::string()) + mesh.name();
}

// The lowest point, in the space of `in`, of every mesh shown below entity (entity included). A
// skinned mesh is posed by its joint transforms as the renderer poses it (linear blending); a rigid
// model whose bounding box stays above `floor` is not looked at vertex by vertex. `joints` is
// scratch space a caller keeps between frames.
inline void lowestShown(const platform::Entity& entity, const platform::Entity& in, float floor, Lowest& lowest,
                        std::vector<glm::mat4>& joints) {
    if (!entity.isEnabled) return;
    const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity);
    if (model && model->model && model->model->mesh) {
        const platform::MeshResource& mesh = *model->model->mesh;
        const glm::mat4 m = entity.transformMatrix(&in);
        const auto& skeleton = mesh.skeleton();
        if (skeleton && model->jointTransforms.size() == skeleton->jointNames.size()) {
            const std::size_t count = skeleton->jointNames.size();
            joints.resize(count);
            std::vector<glm::mat4> world(count);
            for (std::size_t j = 0; j < count; ++j) {
                const int parent = skeleton->parentIndices[j];
                world[j] =
                    (parent >= 0 ? world[std::size_t(parent)] : glm::mat4(1.0f)) * model->jointTransforms[j].matrix();
                joints[j] = m * world[j] * skeleton->inverseBindPoseMatrices[j];
            }
            for (const auto& part : mesh.parts()) {
                if (part.jointIndices.size() != part.positions.size()) continue;
                for (std::size_t v = 0; v < part.positions.size(); ++v) {
                    const glm::vec4 p(part.positions[v], 1.0f);
                    float y = 0;
                    for (int k = 0; k < 4; ++k) {
                        const float w = part.jointWeights[v][k];
                        if (w != 0.0f) y += w * (joints[part.jointIndices[v][k]] * p).y;
                    }
                    if (y < lowest.y) lowest = {y, shownName(entity, mesh)};
                }
            }
        } else {
            const platform::BoundingBox box = mesh.bounds();
            float boxLow = 1e9f;
            for (int corner = 0; corner < 8; ++corner) {
                const glm::vec3 p{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                                  corner & 4 ? box.max.z : box.min.z};
                boxLow = std::min(boxLow, (m * glm::vec4(p, 1.0f)).y);
            }
            if (boxLow < floor)
                for (const auto& part : mesh.parts())
                    for (const glm::vec3& p : part.positions) {
                        const float y = (m * glm::vec4(p, 1.0f)).y;
                        if (y < lowest.y) lowest = {y, shownName(entity, mesh)};
                    }
        }
    }
    for (const auto& child : entity.children()) lowestShown(*child, in, floor, lowest, joints);
}

} // namespace test_support
