#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <optional>
#include <vector>

namespace tumbletoe {

struct DogMorphology;

// The numbers that make one four-legged pet's gait differ from another's.
struct QuadrupedGaitProfile {
    // Rest position of each paw in the body frame at size 1 (x right, y up, z forward): the front
    // pair first, then the hind pair, each pair with its x < 0 paw first.
    std::vector<glm::vec3> paws;
    float walkStride = 0; // body lengths
    float runStride = 0;
    float strideLead = 0; // share of the stride a swinging paw lands ahead of its rest
    float lift = 0;       // peak paw lift at size 1
    float reach = 0;      // how far a paw may stray from its rest in x and in z
    glm::vec4 runningOffsets{0};
    float walkingStance = 0; // share of the cycle a paw is planted
    float runningStance = 0;

    // Phase offsets of the four paws when walking, shared by every profile.
    static constexpr glm::vec4 walkingOffsets{0.25f, 0.75f, 0.0f, 0.5f};

    static const QuadrupedGaitProfile& cat();
    static const QuadrupedGaitProfile& visitingCat();
    static QuadrupedGaitProfile dog(const DogMorphology& morphology);
};

struct PetFootContact {
    glm::vec2 planted{0};  // the paw's point on the ground (x, z)
    glm::vec2 liftOff{0};  // where the paw left the ground, or last landed
    glm::vec3 location{0}; // target in the body frame at size 1, lift included
    bool swing = false;    // the paw is in the air
};

// Plants each paw while it bears weight and swings it ahead when its turn comes, so the paws
// never slide. One per four-legged rig; main thread only.
class QuadrupedGait {
public:
    explicit QuadrupedGait(QuadrupedGaitProfile profile);

    // Forgets the paws; the next update plants them afresh.
    void reset();

    // `origin` the body's ground position (x, z), `turnRate` radians per second, `yaw` the
    // heading, `size` the pet's scale, `motion` how lively the steps look (0 to 1), `delta`
    // seconds, `maximumCyclesPerSecond` a cap on step cycles (3.2 when none).
    void update(glm::vec2 origin, float turnRate, float yaw, float size, float motion, float delta,
                std::optional<float> maximumCyclesPerSecond = std::nullopt);

    const QuadrupedGaitProfile profile;
    std::array<PetFootContact, 4> feet{};
    float amount = 0; // how much gait to show, eased
    float speed = 0;  // last normalised speed, body lengths per second
    float cycle = 0;  // step-cycle position

private:
    glm::vec2 home(std::size_t paw, glm::vec2 from, float heading, float size) const;

    glm::vec2 groundOrigin{0};
    float previousSize = 1;
    bool initialized = false;
    bool moving = false;
};

} // namespace tumbletoe
