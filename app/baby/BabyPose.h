#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <utility>

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCatalog.h"

namespace tumbletoe {

// The baby's complete pose for one frame, a pure function of the behaviour's state and the baby's
// tuning (BabyRigTuning.h). Model space: y up, the baby seated at the origin reaching toward +z,
// its left limbs on the -x side.
struct BabyPose {
    struct Limb {
        glm::vec3 root{0};  // shoulder or hip joint
        glm::vec3 joint{0}; // elbow or knee
        glm::vec3 tip{0};   // hand or foot
    };

    enum class Face { peaceful, curious, happy, effort, sleepy, crying, meltdown };
    enum class Prop { none, soother, rattle, bottle, spoon, diaper, bath, blanket };

    struct Placement {
        float size = 1;
        glm::vec2 floor{0};
    };

    glm::vec3 hip{0};
    glm::vec3 chest{0};
    glm::vec3 head{0};
    float headPitch = 0;
    float headRoll = 0;
    Limb leftArm;
    Limb rightArm;
    Limb leftLeg;
    Limb rightLeg;
    float mouthOpen = 0;
    float eyeOpen = 1;
    Face face = Face::peaceful;
    Prop prop = Prop::none;
    bool propVisible = false;
    float crawlWeight = 0;
    float palmPitch = 0;
    float diaperStink = 0;

    // The head's ellipsoid radii, also used to sculpt the head mesh.
    static const glm::vec3& headRadii();

    // The pose for the behaviour's state: its action, age, clock, weight, gait, speed and duration.
    static BabyPose frame(const CatBehavior::State& state);
    // `age` within the activity, the behaviour's `clock`, the activity's blend `weight`, the
    // `gait` phase in cycles, the travel `speed` and the activity's `duration`.
    static BabyPose frame(PetAction action, float age, float clock, float weight, float gait, float speed,
                          float duration);

    // Size and floor point (stage points) of the baby during a meltdown.
    static Placement meltdownPlacement(double width, double height);

    // Exposed for the rig's tests; see the pose solver.
    static Limb limb(glm::vec3 from, glm::vec3 to, glm::vec3 bend, float upper, float lower, float floor,
                     float jointFloor);
    static Limb posedLeg(glm::vec3 from, glm::vec3 to, float side, float crawl, float phase);
    // (y, z) of a hand or knee along the crawl cycle, one cycle per unit of phase.
    static std::pair<float, float> crawlStep(float phase, float lift);
};

} // namespace tumbletoe
