#pragma once

#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/modelkit/PetModelBuilder.h"
#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"

#include <memory>
#include <vector>

#include <glm/vec3.hpp>

namespace tumbletoe {

// The squirrel a dog chases in its "squirrel" activity: rigid parts of the shared meshes on a
// small tree of plain entities, and the rest shape of its twenty-link tail, which the dog's prey
// step bends every frame. It has no behaviour of its own. Built once per dog, on demand, hidden;
// the dog rig shows, places and poses it. Main thread only.
//
// Squirrel space: x across, y up, z forward (the face looks along +z); a pair is built for side -1
// before side +1.
class PetSquirrel {
public:
    static constexpr const char* rootName = "Playful squirrel visitor";
    static constexpr int tailLinkCount = 20;

    // One segment of the tail, a stretched sphere laid along the tail's curve.
    struct TailLink {
        std::shared_ptr<platform::ModelEntity> model; // child of `tail`
        float u = 0;                                  // place along the tail: 0 at the base, 1 at the tip
        float lower = 0;                              // max(u - 0.025, 0)
        float upper = 0;                              // min(u + 0.025, 1)
        glm::vec3 center{0.0f};                       // rest centre on the tail curve, `tail` space
        glm::vec3 tangent{0.0f};                      // curve(upper) - curve(lower), not normalised
        glm::vec3 scale{1.0f};                        // (radius, 0.18, radius): long along local y
    };

    // Builds the whole squirrel and adds its (disabled) root to parent. Cannot fail: the meshes
    // and library materials it uses exist already.
    PetSquirrel(platform::Entity& parent, const CatGeometry& geometry, const CatMaterialLibrary& materials);
    PetSquirrel(const PetSquirrel&) = delete;
    PetSquirrel& operator=(const PetSquirrel&) = delete;

    // The rest centre of the tail at v (0 base, 1 tip), `tail` space: it rises from the base, bows
    // backward and curls forward again toward the tip.
    static glm::vec3 tailCurve(float v);
    // The link sphere's radius at u: thickest in the middle, tapering over the last 12 % to 0.3 of
    // its size.
    static float tailRadius(float u);

    const std::shared_ptr<platform::Entity> root;
    const std::shared_ptr<platform::Entity> body; // child of root at the origin
    const std::shared_ptr<platform::Entity> head; // child of body at (0, 0.42, 0.26)
    const std::shared_ptr<platform::Entity> tail; // child of body at (0, 0.25, -0.4)
    // Front left, front right, hind left, hind right; children of body.
    const std::vector<std::shared_ptr<platform::Entity>>& limbs() const { return limbs_; }
    // Base first.
    const std::vector<TailLink>& tailLinks() const { return tailLinks_; }
    // Counts the triangles of every part made and keeps the parts (41).
    const PetModelBuilder& builder() const { return builder_; }

private:
    std::vector<std::shared_ptr<platform::Entity>> limbs_;
    std::vector<TailLink> tailLinks_;
    PetModelBuilder builder_;
};

} // namespace tumbletoe
