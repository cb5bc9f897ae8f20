#pragma once

#include <optional>

#include <glm/vec2.hpp>

namespace tumbletoe {

// The visiting animal of a chase: steers toward a point, turns and accelerates within limits,
// stops near its goal with hysteresis and keeps gait bookkeeping for the rig. Stage points
// (x right, y down); vertical distances are foreshortened by `projection`. Single precision.
struct ChaseVisitorMotion {
    glm::vec2 point{0, 0};
    // Heading in radians: 0 heads along +y, +pi/2 along +x.
    float yaw = 0;
    float turnRate = 0;
    // Body lengths per second covered by the last committed step.
    float pace = 0;
    float cycle = 0;
    float amount = 0;
    // Unprojected velocity, points per second.
    glm::vec2 velocity{0, 0};
    float maximumSpeed = 0;
    std::optional<glm::vec2> stopTarget;

    // Plans the next point without moving. A non-finite target or a step that is not a positive
    // finite number changes nothing and proposes the current point.
    glm::vec2 propose(glm::vec2 toward, float scale, float delta, bool escaping, float paceMultiplier, float strides);
    // Moves to `at` and derives velocity and gait from the displacement; a delta of 0 only places it.
    void commit(glm::vec2 at, float scale, float delta, bool squirrel);
    // Rescales for a new stage size.
    void resize(glm::vec2 from, glm::vec2 to);

private:
    static constexpr float projection = 0.28595221f;
};

} // namespace tumbletoe
