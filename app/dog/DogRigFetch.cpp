// The ball of the fetch game, through the behaviour's fetch phases: held in the owner's hand and
// thrown along an arc that lands a little short of the target and rolls onto it, lying there
// while the dog runs out, taken in the mouth once the mouth reaches it, carried home, and dropped
// at the owner's feet with one bark, bouncing to rest. When the game is cut short the ball falls
// from where it was. Every frame the ball is swept out of the dog's body.
//
// The ball lives on the stage, under `world`, so it stays where it lies while the dog moves.
#include "app/dog/DogRig.h"

#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetHand.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

// Smoothstep of x clamped to 0...1; a value that is not a number counts as 0.
float smooth(float x) {
    if (std::isnan(x)) return 0.0f;
    const float c = std::clamp(x, 0.0f, 1.0f);
    return (3.0f - 2.0f * c) * c * c;
}

// The ball's radius in model units.
constexpr double ballRadius = 0.23;
// How high above the ground the ball's centre lies.
constexpr float ballHeight = 0.23f;

// The throw: wind-up, flight and roll, in seconds of the "throw" phase.
constexpr float releaseAge = 1.15f;
constexpr float flightSeconds = 0.67f;
constexpr float landingAge = releaseAge + flightSeconds; // 1.82
constexpr float rollSeconds = 0.33f;                     // at rest at 2.15
// The ball lands this far (times the size) short of its target and rolls the rest.
constexpr float rollDistance = 0.38f;
// The arc's height: 3.6 p (1 - p) tops out at 0.9 size halfway.
constexpr float arcHeight = 3.6f;

// The tumble the throw ends with, at rest on the target: (3.3, 2.1, 0) times 2.15 s.
const glm::vec3 restingTumble{7.095f, 4.515f, 0.0f};

// The mouth takes the ball this long into "pickup" at the earliest, when it is this close
// (times the size).
constexpr float pickupAge = 1.05f;
constexpr float pickupReach = 0.035f;
// The dog lets go of the ball this long into "drop".
constexpr float releaseIntoDrop = 0.9f;

bool settling(const CatBehavior& behavior) { return behavior.state().phase == CatPhase::settle; }

} // namespace

glm::vec3 DogRig::fetchLaunch(const CatBehavior& behavior) const {
    const glm::dvec2 home = behavior.state().fetchHome;
    const glm::vec2 hand = glm::vec2(float(home.x), float(home.y)) + motion_.renderedSize * glm::vec2(58.0f, -20.0f);
    return groundPoint(hand, 1.25f, behavior);
}

glm::vec3 DogRig::fetchFlight(const CatBehavior& behavior) const {
    const CatBehavior::State& state = behavior.state();
    const float f = float(state.fetchAge);
    const float size = motion_.renderedSize;
    const glm::vec3 launch = fetchLaunch(behavior);
    if (f < releaseAge) return launch;

    const glm::vec3 target = groundPoint({float(state.fetchBall.x), float(state.fetchBall.y)}, ballHeight, behavior);
    glm::vec3 across = target - launch;
    across.y = 0.0f;
    const float distance = glm::length(across);
    const glm::vec3 landing = distance > 0.001f ? target - rollDistance * size * across / distance : target;

    const float p = std::clamp((f - releaseAge) / flightSeconds, 0.0f, 1.0f);
    if (p < 1.0f) return launch + p * (landing - launch) + glm::vec3(0.0f, arcHeight * size * p * (1.0f - p), 0.0f);

    const float q = (f - landingAge) / rollSeconds;
    const float r = q < 0.0f ? 0.0f : (1.0f - std::exp(-4.0f * std::min(q, 1.0f))) / (1.0f - std::exp(-4.0f));
    return landing + r * (target - landing);
}

void DogRig::updateFetch(const CatBehavior& behavior, float delta, float retirement) {
    const CatBehavior::State& state = behavior.state();
    const float f = float(state.fetchAge);
    const float size = motion_.renderedSize;
    const bool ending = settling(behavior);
    const glm::vec3 target = groundPoint({float(state.fetchBall.x), float(state.fetchBall.y)}, ballHeight, behavior);
    const glm::quat resting = DogHeadMotion::euler(restingTumble);

    // Where the ball lies and how it is turned before this frame moves it: a game cut short
    // before any stepped frame lets it fall from there.
    const BallPlace lying{parts_.ball->position(), parts_.ball->orientation()};

    const bool visible = retirement > 0.001f;
    petkit::enable(*parts_.ball, visible);
    petkit::scaleTo(*parts_.ball, glm::vec3(size));

    // The mouth's carrying point and the head's turn, on the stage.
    const BallPlace mouth{parts_.head->convert(DogMouth::fetchSocket(parts_.anatomy), parts_.world.get()),
                          parts_.root->orientation() * parts_.spine->orientation() * parts_.head->orientation()};

    BallPlace ball{target, resting};
    switch (state.fetchPhase) {
    case FetchPhase::throwing: ball = throwBall(behavior, f); break;
    case FetchPhase::outbound: break;
    case FetchPhase::pickup:
        if (delta > 0.0f && !ending && f >= pickupAge && glm::length(mouth.position - target) < pickupReach * size)
            motion_.ballAttached = true;
        [[fallthrough]];
    case FetchPhase::returning:
        if (motion_.ballAttached) ball = mouth;
        break;
    case FetchPhase::drop:
    case FetchPhase::done:
        if (!motion_.ballAttached) break;
        ball = f < releaseIntoDrop ? mouth : dropBall(behavior, f - releaseIntoDrop, delta, mouth);
        break;
    }

    // A game cut short lets the ball fall from where it was down to the ground at the dog's feet.
    if (ending) letBallFall(state, delta, lying, ball);

    ball.position = keepBallOut(state, ball.position);
    parts_.ball->setPosition(ball.position);
    parts_.ball->setOrientation(ball.orientation);
    if (delta > 0.0f) motion_.previousBallWorld = ball.position;
}

DogRig::BallPlace DogRig::throwBall(const CatBehavior& behavior, float f) {
    const BallPlace ball{fetchFlight(behavior), DogHeadMotion::euler({3.3f * f, 2.1f * f, 0.0f})};
    // The owner's hand flicks the ball away and withdraws.
    platform::Entity& hold = *parts_.hand->root();
    petkit::showScaled(hold, 0.88f * (1.0f - smooth((f - 1.45f) / 0.55f)));
    hold.setPosition(local(fetchLaunch(behavior)) + glm::vec3(0.0f, -0.18f, -0.2f));
    hold.setOrientation(DogHeadMotion::euler({-0.25f + 0.55f * smooth(2.0f * (f - 1.0f)), 0.0f, 0.0f}));
    parts_.hand->curl(1.0f - smooth((f - 1.0f) / 0.3f), f);
    return ball;
}

DogRig::BallPlace DogRig::dropBall(const CatBehavior& behavior, float t, float delta, const BallPlace& mouth) {
    const CatBehavior::State& state = behavior.state();
    const float size = motion_.renderedSize;
    if (delta > 0.0f && !motion_.ballDropped) {
        motion_.ballDropOrigin = mouth.position;
        motion_.ballDropOrientation = mouth.orientation;
        motion_.ballDropped = true;
    }
    const glm::vec3 origin = motion_.ballDropped ? motion_.ballDropOrigin : mouth.position;
    const glm::quat from = motion_.ballDropped ? motion_.ballDropOrientation : mouth.orientation;
    // It falls to the owner's feet, then hops ever lower and rolls a little along +x.
    BallPlace ball;
    const float fall = 2.6f * size;
    const float y = origin.y - fall * t * t;
    const float ground = groundPoint({float(state.fetchHome.x), float(state.fetchHome.y)}, ballHeight, behavior).y;
    if (y > ground) {
        ball.position = {origin.x, y, origin.z};
    } else {
        const float landed = t - std::sqrt(std::max(0.0f, (origin.y - ground) / fall));
        const float hop = std::max(0.11f * std::sin(12.0f * landed) * std::exp(-7.0f * landed), 0.0f);
        ball.position = {origin.x + std::min(0.22f * landed, 0.18f) * size, ground + hop * size, origin.z};
    }
    ball.orientation = from * DogHeadMotion::euler({1.6f * t, 0.35f * t, 0.0f});
    // One bark as the ball leaves the mouth.
    if (delta > 0.0f && !settling(behavior) && motion_.played.insert("fetch-return").second)
        motion_.contactCue = "woof";
    return ball;
}

void DogRig::letBallFall(const CatBehavior::State& state, float delta, const BallPlace& lying, BallPlace& ball) {
    if (delta > 0.0f && !motion_.interruptedBallReleased) {
        motion_.interruptedBallOrigin = motion_.previousBallWorld.value_or(lying.position);
        motion_.interruptedBallOrientation = lying.orientation;
        motion_.interruptedBallReleased = true;
    }
    if (!motion_.interruptedBallReleased) return;
    const float size = motion_.renderedSize;
    const float s = float(state.phaseAge);
    const float floor = motion_.renderedRoot.y + ballHeight * size;
    ball.position = motion_.interruptedBallOrigin - glm::vec3(0.0f, 4.2f * size * s * s, 0.0f);
    ball.position.y = std::max(ball.position.y, floor);
    ball.orientation = motion_.interruptedBallOrientation * DogHeadMotion::euler({0.6f * s, 0.0f, 0.0f});
}

glm::vec3 DogRig::keepBallOut(const CatBehavior::State& state, glm::vec3 position) const {
    // The mouth's own volumes are left out while the ball belongs in it.
    const float f = float(state.fetchAge);
    const bool ending = state.phase == CatPhase::settle;
    const FetchPhase phase = state.fetchPhase;
    const bool inMouth =
        (phase == FetchPhase::pickup && f >= 0.75f && !ending) ||
        (motion_.ballAttached && !motion_.ballDropped && !ending) ||
        (motion_.ballAttached && ending && state.phaseAge < 0.12) ||
        ((phase == FetchPhase::drop || phase == FetchPhase::done) && f >= releaseIntoDrop && f < 1.02f);
    const std::span<const PetContact::Volume> volumes = solidVolumes(true, true, !inMouth);
    const glm::vec3 from = local(motion_.previousBallWorld.value_or(position));
    const PetContact::Motion motion =
        PetContact::moveSphere(PetContact::Vector(from), PetContact::Vector(local(position)), ballRadius, volumes);
    return staged(glm::vec3(motion.point));
}

} // namespace tumbletoe
