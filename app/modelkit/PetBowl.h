#pragma once

#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/modelkit/PetHand.h"
#include "app/modelkit/PetModelBuilder.h"
#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"

#include <memory>
#include <vector>

namespace tumbletoe {

// The food and water bowl of meals and drinks: the ceramic bowl, a heap of kibble, a water
// surface with ripples, and a jug in the carer's hand that slides in, tips and pours a stream with
// splashing droplets or a trickle of kibble. Built once, hidden, from the shared meshes; the rig
// places and shows root() and calls serve() on every frame of the serving, which only enables,
// disables and moves what is already there. Main thread only.
class PetBowl {
public:
    // The surface height of an empty bowl, in the bowl's space; serve() gives it while hidden.
    static constexpr float emptySurface = 0.086f;

    PetBowl(const CatGeometry& geometry, const CatMaterialLibrary& materials);
    PetBowl(const PetBowl&) = delete;
    PetBowl& operator=(const PetBowl&) = delete;

    // One frame of a serving `age` seconds into an action of `duration` seconds: water when
    // drinking, else food; `lap` is the pet's lapping strength and `weight` the action's blend.
    // Gives the height of the water or food surface in the bowl's space. While root() is disabled
    // it hides the contents (once) and gives the empty bowl's height.
    float serve(float age, float duration, bool drinking, float lap, float weight);

    const std::shared_ptr<platform::Entity>& root() const { return root_; }
    // The bowl's own models and their triangle total; the hand counts its own.
    const PetModelBuilder& builder() const { return builder_; }
    const PetHand& pouringHand() const { return pouringHand_; }

    // The fill last computed by serve() (0 to 1) and whether the jug was pouring.
    float level() const { return level_; }
    bool isPouring() const { return pouring_; }

    // The parts serve() moves, for those who look at the bowl.
    const platform::Entity& food() const { return *food_; }
    const platform::Entity& water() const { return *water_; }
    const platform::Entity& vessel() const { return *vessel_; }
    const platform::ModelEntity& liquid() const { return *liquid_; }
    const platform::ModelEntity& waterJet() const { return *waterJet_; }
    using Models = std::vector<std::shared_ptr<platform::ModelEntity>>;
    const Models& kibbles() const { return kibbles_; }
    const Models& ripples() const { return ripples_; }
    const CatMesh& rippleRing() const { return rippleRing_; }
    const Models& droplets() const { return droplets_; }
    const Models& fallingKibble() const { return fallingKibble_; }

private:
    void hideContents();

    std::shared_ptr<platform::Entity> root_;
    std::shared_ptr<platform::Entity> food_;
    std::shared_ptr<platform::Entity> water_;
    Models kibbles_;
    CatMesh rippleRing_; // the ripples' own ring, made once with the bowl
    Models ripples_;
    std::shared_ptr<platform::Entity> vessel_;
    PetHand pouringHand_;
    std::shared_ptr<platform::ModelEntity> liquid_;
    std::shared_ptr<platform::ModelEntity> waterJet_;
    Models droplets_;
    Models fallingKibble_;
    float level_ = 0.0f;
    bool pouring_ = false;
    PetModelBuilder builder_;
    bool contentsHidden_ = false;
};

} // namespace tumbletoe
