#pragma once

// The behaviour's own workings: state that only CatBehavior (and its tests) read. Nothing outside
// the behaviour may rely on it.
#include <cstdint>
#include <limits>
#include <optional>

#include <glm/vec2.hpp>

#include "app/behaviour/ChaseScene.h"
#include "app/behaviour/PetCatalog.h"

namespace tumbletoe {

namespace cat_behavior_detail {

// The curve the pet walks along and its pauses on the way. The curve is a quadratic Bézier from
// `pathStart` through `pathControl` to the target; `pathBend` is how far the control point lies
// beside the chord's middle.
struct Travel {
    glm::dvec2 pathStart{636, 640};
    glm::dvec2 pathControl{636, 640};
    double pathBend = 0;
    // Seconds left to stand at a stroll waypoint.
    double waypointPause = 0;
    // A pause has been started at the current waypoint.
    bool waitingAtWaypoint = false;
    // Which beat of a pursuit without a chase scene is running.
    std::int64_t pursuitBeat = 0;
    // The least walking speed while leaving: the pace that reaches the end point in time.
    double departurePace = 0;
};

// The automatic choice and the rests between its activities.
struct Choice {
    // The last activity chosen automatically.
    std::optional<PetAction> previousAuto;
    // The age at which the current rest began.
    double restStartAge = 0;
    // The pending and the current action were chosen automatically.
    bool pendingAutomatic = false;
    bool currentAutomatic = false;
};

// What held when settling began, so the pose fades out from there.
struct Settle {
    double startWeight = 0;
    ChaseScene::Stage chaseStage = ChaseScene::Stage::arrival;
    double chaseAge = 0;
};

// The pointer as the renderer reports it, and the walk after it.
struct Pointer {
    // The last accepted sample, stage pixels, and the clock when it came.
    std::optional<glm::dvec2> sample;
    double seenAt = -std::numeric_limits<double>::infinity();
    // The clock when the "cursor" action began.
    double cursorStartedAt = 0;
    // The smoothed pointer the pet follows.
    std::optional<glm::dvec2> filtered;
};

// Where and how the dog meets the ball.
struct FetchAim {
    // The heading with which the dog faces the ball at the destination.
    double heading = 0.28;
    // Where the dog stands to take the ball in its mouth.
    glm::dvec2 destination{636, 640};
};

// One sub-step's view of the action, taken once the fetch, pointer and chase hooks have run.
struct SubStep {
    PetMotion motion = PetMotion::still;
    bool settling = false;
    // A pursuit without a chase scene: it runs in beats.
    bool lonePursuit = false;
    // The action walks (or its phase approaches the place of the action).
    bool travelling = false;
};

// The way from the pet to its target, along the travel curve.
struct WayAhead {
    // Straight to the target.
    double distance = 0;
    // The point on the curve the pet heads for now, and the offset to it.
    glm::dvec2 guide{0, 0};
    glm::dvec2 toGuide{0, 0};
    double toGuideLength = 0;
};

// How hard the pet accelerates (pixels per second squared) and how quickly its velocity follows
// the wanted one (seconds).
struct Response {
    double acceleration = 0;
    double time = 0;
};

} // namespace cat_behavior_detail

} // namespace tumbletoe
