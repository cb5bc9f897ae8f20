#pragma once

#include "platform/scene/Entity.h"

#include <cstdint>
#include <functional>
#include <memory>

#include <glm/vec2.hpp>

namespace tumbletoe {

// The cat that runs through another pet's chase, as that pet's rig sees it: the chase drives it
// with a window point, a heading and a turn rate instead of a behaviour. The cat rig provides it,
// so a rig that hosts a visiting cat needs no cat rig of its own. Main thread only.
class VisitingCat {
public:
    // Makes a visiting cat under world (the host rig's top entity); throws when it cannot be built,
    // leaving nothing attached.
    using Maker = std::function<std::unique_ptr<VisitingCat>(platform::Entity& world)>;

    VisitingCat() = default;
    VisitingCat(const VisitingCat&) = delete;
    VisitingCat& operator=(const VisitingCat&) = delete;
    virtual ~VisitingCat() = default;

    // The triangles the cat's meshes hold.
    virtual std::int64_t triangles() const = 0;
    // The cat's own top entity, a child of the world it was made under while attached.
    virtual platform::Entity& visitorWorld() const = 0;
    // The visual bounds of the cat's body (head, legs and tail included) in the cat's own unscaled
    // model space, as it is posed now.
    virtual platform::BoundingBox visitorBounds() const = 0;
    // Starts the gait afresh, standing.
    virtual void resetGait() = 0;
    // The frame: places the cat at the window point (x to the right, y downward) of a window of
    // width by height, heading yaw, at size, poses it for time and the frame step delta (0 while
    // paused), turning at turnRate; motion (0 to 1) scales the stepping movements. Shows the cat.
    virtual void updateVisitor(glm::vec2 point, double width, double height, float yaw, float size, float time,
                               float delta, float turnRate, float motion) = 0;
    // Detaches the cat's top entity from the scene.
    virtual void destroy() = 0;
};

} // namespace tumbletoe
