// The care actions' props in motion: the serving bowl of a meal or a drink with the lapping
// tongue, and the care props of medicine, brushing and the litter tray, plus the contact tongue's
// lick that the drink (and later the grooming and the treat) uses.
#include "app/behaviour/PetCareTimeline.h"
#include "app/cat/CatChoreography.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetRigContact.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

using petkit::finiteOr0;

struct CareTuning {
    glm::vec3 jawTip{0.0f, -0.002f, 0.16f}; // the mouth's point, jaw space
    float lickReach = 0.4f;                 // the tongue's longest stretch
    float lickShortest = 0.001f;            // a shorter lick leaves the tongue hidden
    float lickLeast = 0.01f;                // an amount this low or lower too
    double tongueRadius = 0.046;            // the sphere the tongue's tip sweeps among the volumes
    float tongueWidth = 0.045f;
    float tongueThickness = 0.016f;
    float bowlZ = 1.28f;                      // where the serving bowl stands, root space
    glm::vec3 torsoRadii{1.04f, 0.97f, 1.0f}; // the drawn torso's ellipsoid, which the brush follows
};
constexpr CareTuning care{};

// The shortest rotation taking +z onto the unit vector `direction`.
glm::quat fromForward(glm::vec3 direction) {
    const glm::vec3 forward{0.0f, 0.0f, 1.0f};
    const float cosine = glm::dot(forward, direction);
    if (cosine < -0.999999f) return glm::quat(0.0f, 1.0f, 0.0f, 0.0f); // half a turn about x
    const glm::vec3 axis = glm::cross(forward, direction);
    return glm::normalize(glm::quat(1.0f + cosine, axis.x, axis.y, axis.z));
}

} // namespace

glm::vec3 CatRig::jawTip() const { return PetRigContact::point(care.jawTip, *parts_.jaw, *parts_.root); }

void CatRig::lick(glm::vec3 from, glm::vec3 to, float amount) {
    from = finiteOr0(from);
    to = finiteOr0(to);
    amount = finiteOr0(amount);
    const glm::vec3 reach = to - from;
    const float length = glm::length(reach);
    if (!(length > care.lickShortest && amount > care.lickLeast)) {
        parts_.contactTongue->isEnabled = false;
        return;
    }
    glm::vec3 tip = from + reach / length * std::min(length, care.lickReach) * std::clamp(amount, 0.0f, 1.0f);
    const PetContact::Motion motion = PetContact::moveSphere(PetContact::Vector(from), PetContact::Vector(tip),
                                                             care.tongueRadius, contactVolumes(true));
    if (motion.blocked) tip = from + (tip - from) * static_cast<float>(motion.fraction);
    const glm::vec3 stretch = tip - from;
    const float stretchLength = glm::length(stretch);
    if (!(stretchLength > care.lickShortest)) {
        parts_.contactTongue->isEnabled = false;
        return;
    }
    parts_.contactTongue->isEnabled = true;
    parts_.contactTongue->setPosition(from + stretch * 0.5f);
    parts_.contactTongue->setOrientation(fromForward(stretch / stretchLength));
    parts_.contactTongue->setScale({care.tongueWidth, care.tongueThickness, stretchLength * 0.5f});
}

void CatRig::updateCareProps(const CatBehavior::State& state, const CatRigPose& pose) {
    const float a = finiteOr0(state.age);
    const float d = finiteOr0(state.duration);
    const float w = finiteOr0(state.weight);
    const float lap = finiteOr0(pose.tongue) * w;

    // The serving bowl: set down, filled and emptied along the serving timeline of a meal or drink.
    if (parts_.servingBowl) {
        const bool serving = state.action == PetAction::meal || state.action == PetAction::drink;
        const bool drinking = state.action == PetAction::drink;
        const float amount = serving ? PetCareTimeline::serving(a, d, drinking).bowl * w : 0.0f;
        petkit::showScaled(*parts_.servingBowl->root(), amount);
        const float level = parts_.servingBowl->serve(a, d, drinking, lap, w);
        if (drinking && parts_.servingBowl->root()->isEnabled) lick(jawTip(), {0.0f, level, care.bowlZ}, lap);
    }

    // The care props show and hide their own pieces; each frame starts from their rest.
    if (parts_.careProps) {
        parts_.careProps->reset(false);
        switch (state.action) {
        case PetAction::medicine: parts_.careProps->offerMedicine(a, w, jawTip()); break;
        case PetAction::brush: parts_.careProps->brushFur(a, d, w, *parts_.body, *parts_.root, care.torsoRadii); break;
        case PetAction::poop: parts_.careProps->useLitter(a, d, w); break;
        case PetAction::litter: parts_.careProps->cleanLitter(a, d, w); break;
        default: break;
        }
    }
}

} // namespace tumbletoe
