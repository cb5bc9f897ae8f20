// The play props that move by small simulations of their own: the yarn ball rolling on the floor,
// bouncing off the cat and batted by its front paws ("chirp"); the butterfly wandering round the
// cat in window points, kept clear of it in 3D and flying off the window at the end; the treat
// placed clear of the cat, drawn to the mouth and caught. Every call writes only the play state
// (and the pending cue), allocates nothing, and counts inputs that are not finite as 0.
#include "app/cat/CatRig.h"

#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetRigContact.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {

namespace {

// ---- Yarn ball (cat units, seconds) ----
constexpr float yarnRadius = 0.35f; // contact and floor height
constexpr float gravity = 9.8f;
constexpr float bounce = 1.12f; // along a contact normal: the reflection keeps 0.12 of the speed
constexpr float verticalSpeedLimit = 0.6f;
constexpr float frictionRate = 2.9f; // speed <- max(speed e^(-rate dt) - drag dt, 0)
constexpr float frictionDrag = 0.16f;
constexpr double strokeLeadIn = 1.15;
constexpr double strokeLength = 3.1;
constexpr double batWindowStart = 0.64; // seconds into a stroke
constexpr double batWindowEnd = 1.18;
constexpr double batReach = 0.362;       // the ball's centre below this from the paw's volume
constexpr double batToeSpeed = 0.12;     // toe speed into the ball
constexpr double batInnerSide = 0.35;    // sideways part of the normal towards the cat's middle
constexpr float batImpulseShare = 0.55f; // of the toe speed, clamped to the range below
constexpr float batImpulseMinimum = 0.32f;
constexpr float batImpulseMaximum = 1.18f;
constexpr float rollingThreshold = 0.00001f;
constexpr float batAcrossLeast = 0.001f; // a bat with no push across the ground moves nothing
constexpr float frictionThreshold = 0.0001f;

// ---- Butterfly (window points scaled by the rendered size, cat units, seconds) ----
constexpr float butterflyRadius = 0.46f;
constexpr float hoverHeight = 1.5f;
constexpr float hoverBob = 0.11f;
constexpr double hoverBobRate = 3.1;
constexpr double escapeLength = 1.6; // the last seconds of the planned duration
constexpr double escapeSettle = 0.78;
constexpr float escapeBeyond = 220;
constexpr float escapeRise = 130;
constexpr float escapeTop = -80;
constexpr float escapeBottomMargin = 100;
constexpr float escapeArcShare = 0.55f;
constexpr float escapeArcLift = 90;
constexpr float minimumExitScale = 0.02f;
constexpr float gazeNear = 5;
constexpr float depthForeshortening = 0.2859522f;
constexpr float wanderRadius = 130;
constexpr float wanderRadiusSwing = 22;
constexpr double wanderRadiusRate = 0.63;
constexpr float wobble = 29;
constexpr double wobbleRate = 2.1;
constexpr float sideMargin = 35;
constexpr float topMargin = 100;
constexpr float bottomMargin = 55;
constexpr float butterflySpringFrequency = 7;

// ---- Treat (cat units, seconds) ----
constexpr float treatRadius = 0.16f;
constexpr glm::vec3 treatRest{0.0f, 0.075f, 1.24f};
constexpr glm::vec3 mouthPoint{0.0f, -0.41f, 0.88f}; // head space
constexpr double reachStart = 2.55;
constexpr double reachLength = 0.53;
constexpr double mouthOpenAge = 2.45;
constexpr float mouthOpenNear = 0.3f;
constexpr double captureStart = 3.02;
constexpr double captureEnd = 3.5;
constexpr float captureNear = 0.035f;

// ---- The treat's crunch and crumbs (cat units, seconds after the crunch) ----
constexpr float crunchAge = 3.43f;
constexpr double crumbLife = 2.3;
constexpr double crumbLaunch = 0.22;
constexpr double crumbLaunchStep = 0.035; // per crumb
constexpr double crumbFall = 1.4;         // height falls by this times E squared
constexpr double crumbLanding = 0.02;
constexpr double crumbFloor = 0.022;
constexpr double crumbBounce = 0.2;
constexpr double crumbSpread = 0.075;
constexpr double crumbSpreadStep = 0.023;
constexpr double crumbDepthStep = 0.035;
constexpr double crumbSpreadTime = 1.3;
constexpr double crumbSpin = 1.8;
constexpr double crumbShrinkStart = 1.8;
constexpr float crumbSize = 0.025f;
constexpr float crumbFlatness = 0.86f;

float finite(float value) { return std::isfinite(value) ? value : 0.0f; }
double finite(double value) { return std::isfinite(value) ? value : 0.0; }

// A step that is not finite counts as none.
float step(float delta) { return std::isfinite(delta) ? delta : 0.0f; }

double smooth(double x) {
    const double c = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    return (3.0 - 2.0 * c) * c * c;
}

// Clamps with the upper bound winning when the range is empty (a window too small).
float fit(float value, float low, float high) { return std::min(std::max(value, low), high); }

PetContact::Vector wide(glm::vec3 v) { return PetContact::Vector(v); }
glm::vec3 narrow(PetContact::Vector v) { return glm::vec3(v); }

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

void CatRig::advanceYarn(const CatBehavior& behavior, float delta) {
    const CatBehavior::State& state = behavior.state();
    if (state.action != PetAction::yarn) return;
    delta = step(delta);
    const auto volumes = contactVolumes(false);
    if (delta <= 0) {
        if (motion_.toeHistoryReady) return;
        motion_.yarnPosition = narrow(
            PetContact::projectSphere(wide(motion_.yarnPosition), yarnRadius, volumes, PetContact::Vector(1, 0, 1)));
        return;
    }

    batYarn(state, delta);
    rollYarn(volumes, delta);
}

void CatRig::batYarn(const CatBehavior::State& state, float delta) {
    // The stroke; an age that is not finite or too large for a stroke count bats nothing.
    const double t = std::max(finite(state.age) - strokeLeadIn, 0.0);
    const double count = std::trunc(t / strokeLength);
    const bool strokeKnown = count < static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
    const std::int64_t n = strokeKnown ? static_cast<std::int64_t>(count) : -1;
    const double u = strokeKnown ? t - strokeLength * count : -1.0;

    if (strokeKnown && state.phase != CatPhase::settle && u >= batWindowStart && u <= batWindowEnd &&
        motion_.batSerial != n && contacts_.pawContacts.size() >= 2) {
        const std::size_t k = motion_.yarnBatSide > 0 ? 1 : 0;
        const PetContact::Surface q =
            PetContact::surface(wide(motion_.yarnPosition), contacts_.pawContacts[k], PetContact::Vector(0, 1, 0));
        if (motion_.toeHistoryReady && q.distance < batReach) {
            const glm::vec3 before = parts_.root->convertFrom(motion_.previousToeWorld[k], parts_.world.get());
            const PetContact::Vector v = wide((motion_.solvedToes[k] - before) / delta);
            const double g = glm::dot(v, q.normal);
            if (g > batToeSpeed && -static_cast<double>(motion_.yarnBatSide) * q.normal.x > batInnerSide) {
                const glm::vec2 across{static_cast<float>(q.normal.x), static_cast<float>(q.normal.z)};
                const float length = glm::length(across);
                if (length > batAcrossLeast) {
                    const float impulse =
                        std::clamp(batImpulseShare * static_cast<float>(g), batImpulseMinimum, batImpulseMaximum);
                    motion_.yarnVelocity += impulse * (across / length);
                }
                motion_.batSerial = n;
                motion_.yarnContactCount += 1;
                motion_.contactCue = "chirp";
            }
        }
    }
}

void CatRig::rollYarn(std::span<const PetContact::Volume> volumes, float delta) {
    // Free motion under gravity, against the cat's volumes, rolling and slowed by friction.
    const glm::vec3 start = motion_.yarnPosition;
    const glm::vec2 planar = motion_.yarnVelocity;
    float vy = motion_.yarnVerticalVelocity - gravity * delta;
    glm::vec3 aim = start + glm::vec3(planar.x, vy, planar.y) * delta;
    if (aim.y < yarnRadius) {
        aim.y = yarnRadius;
        vy = 0;
    }
    motion_.yarnVerticalVelocity = vy;
    const float speed = glm::length(planar);
    const PetContact::Motion m = PetContact::moveSphere(wide(start), wide(aim), yarnRadius, volumes);
    motion_.yarnPosition = narrow(m.point);
    if (motion_.yarnPosition.y < yarnRadius) {
        motion_.yarnPosition.y = yarnRadius;
        motion_.yarnPosition = narrow(
            PetContact::projectSphere(wide(motion_.yarnPosition), yarnRadius, volumes, PetContact::Vector(0, 1, 1)));
    }
    if (m.blocked) {
        const glm::vec3 normal = narrow(m.normal);
        const float c = std::min(glm::dot(glm::vec3(planar.x, vy, planar.y), normal), 0.0f);
        motion_.yarnVelocity = planar - bounce * c * glm::vec2(normal.x, normal.z);
        motion_.yarnVerticalVelocity = std::clamp(vy - bounce * c * normal.y, -verticalSpeedLimit, verticalSpeedLimit);
    }
    const glm::vec3 moved = motion_.yarnPosition - start;
    const float rolled = glm::length(glm::vec2(moved.x, moved.z));
    if (rolled > rollingThreshold) {
        const glm::vec3 axis = glm::normalize(glm::vec3(moved.z, 0.0f, -moved.x));
        motion_.yarnRotation = glm::normalize(glm::angleAxis(rolled / yarnRadius, axis) * motion_.yarnRotation);
    }
    if (speed > frictionThreshold)
        motion_.yarnVelocity *= std::max(speed * std::exp(-frictionRate * delta) - frictionDrag * delta, 0.0f) / speed;

    // A contact query that went wrong leaves the ball where it was rather than nowhere.
    if (!finite(motion_.yarnPosition)) motion_.yarnPosition = start;
    if (!std::isfinite(motion_.yarnVelocity.x) || !std::isfinite(motion_.yarnVelocity.y))
        motion_.yarnVelocity = glm::vec2(0.0f);
    if (!std::isfinite(motion_.yarnVerticalVelocity)) motion_.yarnVerticalVelocity = 0;
}

void CatRig::advanceButterfly(const CatBehavior& behavior, float delta) {
    const CatBehavior::State& state = behavior.state();
    if (state.action != PetAction::butterfly) return;
    delta = step(delta);
    if (delta <= 0 && motion_.butterflyWorldPosition) return;
    const double a = finite(state.age);
    const double duration = finite(state.duration);
    const float s = finite(motion_.renderedSize);
    const float W = static_cast<float>(behavior.width());
    const float H = static_cast<float>(behavior.height());
    const glm::vec2 pet{static_cast<float>(finite(state.position.x)), static_cast<float>(finite(state.position.y))};

    double e = smooth((a - (duration - escapeLength)) / escapeLength);
    const bool settling = state.phase == CatPhase::settle;
    if (settling) e = std::max(e, smooth(finite(state.phaseAge) / escapeSettle));

    if (settling || e > 0) {
        if (!motion_.butterflyEscaping) {
            motion_.butterflyEscaping = true;
            // The window point of the butterfly's place, lowered by its hover height.
            motion_.butterflyEscapeStart = screenFromProp(motion_.butterflyPosition, hoverHeight, behavior);
            if (!std::isfinite(motion_.butterflyEscapeStart.x) || !std::isfinite(motion_.butterflyEscapeStart.y))
                motion_.butterflyEscapeStart = motion_.butterflyPoint;
            motion_.butterflyEscapeEnd = {
                motion_.butterflyPoint.x >= pet.x ? W + escapeBeyond * s : -escapeBeyond * s,
                fit(motion_.butterflyPoint.y - escapeRise * s, escapeTop, H - escapeBottomMargin)};
            motion_.butterflyExitScale = std::max(static_cast<float>(finite(state.weight)), minimumExitScale);
        }
        const glm::vec2 A = motion_.butterflyEscapeStart;
        const glm::vec2 B = motion_.butterflyEscapeEnd;
        const glm::vec2 C = A + escapeArcShare * (B - A) - glm::vec2(0.0f, escapeArcLift * s);
        const float f = static_cast<float>(e);
        motion_.butterflyPoint = (1 - f) * (1 - f) * A + 2 * (1 - f) * f * C + f * f * B;
        return;
    }

    glm::vec2 d{static_cast<float>(finite(state.gaze.x)) - pet.x, static_cast<float>(finite(state.gaze.y)) - pet.y};
    if (glm::length(d) < gazeNear) {
        const float yaw = finite(motion_.renderedYaw);
        d = {std::sin(yaw), depthForeshortening * std::cos(yaw)};
    }
    const glm::vec2 f = d / glm::length(d);
    // The swings are taken in double precision so that a very late age still gives a number.
    const float rho = (wanderRadius + wanderRadiusSwing * static_cast<float>(std::sin(wanderRadiusRate * a))) * s;
    const glm::vec2 b = pet + rho * f;
    const float w = wobble * static_cast<float>(std::sin(wobbleRate * a)) * s;
    const glm::vec2 target{fit(b.x - f.y * w, sideMargin, W - sideMargin),
                           fit(b.y + f.x * w, topMargin, H - bottomMargin)};
    const glm::vec3 point = motion_.butterflySpring.advance(glm::vec3(target, 0.0f), delta, butterflySpringFrequency);
    motion_.butterflyPoint = {point.x, point.y};
}

void CatRig::constrainButterfly(const CatBehavior& behavior, float delta, float motion) {
    const CatBehavior::State& state = behavior.state();
    if (state.action != PetAction::butterfly) return;
    delta = step(delta);
    if (delta <= 0 && motion_.butterflyWorldPosition) return;
    const float h =
        hoverHeight + finite(motion) * hoverBob * static_cast<float>(std::sin(hoverBobRate * finite(state.age)));
    const glm::vec3 target = propPoint(motion_.butterflyPoint, h, behavior);
    const auto volumes = contactVolumes(false);
    glm::vec3 placed;
    if (!motion_.butterflyWorldPosition) {
        placed = narrow(PetContact::projectSphere(wide(target), butterflyRadius, volumes, PetContact::Vector(0, 1, 1)));
    } else {
        const glm::vec3 from = parts_.root->convertFrom(*motion_.butterflyWorldPosition, parts_.world.get());
        placed = narrow(PetContact::moveSphere(wide(from), wide(target), butterflyRadius, volumes).point);
    }
    if (finite(placed)) motion_.butterflyPosition = placed;
    motion_.butterflyWorldPosition = parts_.root->convert(motion_.butterflyPosition, parts_.world.get());
}

void CatRig::advanceTreat(const CatBehavior& behavior, float delta) {
    const CatBehavior::State& state = behavior.state();
    if (state.action != PetAction::treat) return;
    delta = step(delta);
    const double a = finite(state.age);
    const glm::vec3 mouthAt = PetRigContact::point(mouthPoint, *parts_.head, *parts_.root);
    if (motion_.treatCaptured) {
        motion_.treatPosition = PetRigContact::point(motion_.capturedTreatSocket, *parts_.head, *parts_.root);
    } else {
        if (delta <= 0 && motion_.treatContactReady) return;
        if (motion_.treatPreviousWorld)
            motion_.treatPosition = parts_.root->convertFrom(*motion_.treatPreviousWorld, parts_.world.get());
        const double r = smooth((a - reachStart) / reachLength);
        const bool mouthOpen = a >= mouthOpenAge && glm::length(motion_.treatPosition - mouthAt) < mouthOpenNear;
        const auto volumes = contactVolumes(mouthOpen);
        glm::vec3 placed;
        if (motion_.treatContactReady) {
            const glm::vec3 target = treatRest + static_cast<float>(r) * (mouthAt - treatRest);
            placed =
                narrow(PetContact::moveSphere(wide(motion_.treatPosition), wide(target), treatRadius, volumes).point);
        } else {
            placed =
                narrow(PetContact::projectSphere(wide(treatRest), treatRadius, volumes, PetContact::Vector(0, 0, 1)));
            motion_.treatContactReady = true;
        }
        motion_.treatPosition = finite(placed) ? placed : treatRest;
        if (a >= captureStart && a < captureEnd && glm::length(motion_.treatPosition - mouthAt) < captureNear) {
            motion_.treatCaptured = true;
            motion_.capturedTreatSocket = parts_.head->convertFrom(motion_.treatPosition, parts_.root.get());
        }
    }
    motion_.treatPreviousWorld = parts_.root->convert(motion_.treatPosition, parts_.world.get());
}

void CatRig::updateTreatBite(const CatBehavior& behavior, float tongueAmount, float weight) {
    const CatBehavior::State& state = behavior.state();
    const bool treat = state.action == PetAction::treat;
    // The bite keeps the rig's 32-bit age, so the crunch and the crumbs' end fall on its ticks; an
    // age beyond the float range counts as 0.
    const double age = finite(state.age);
    const float a = std::abs(age) <= std::numeric_limits<float>::max() ? static_cast<float>(age) : 0.0f;
    const float w = finite(weight);
    if (treat) {
        const glm::vec3 J = jawTip();
        lick(J, motion_.treatPosition, finite(tongueAmount) * w);
        if (motion_.treatCaptured && a >= crunchAge && !motion_.crumbCaptured) {
            motion_.crumbOrigin = J;
            motion_.crumbCaptured = true;
            motion_.contactCue = "crunch";
        }
    }
    const double E = a - crunchAge;
    for (std::size_t k = 0; k < parts_.crumbs.size(); ++k) {
        platform::Entity& crumb = *parts_.crumbs[k];
        const bool shown = treat && motion_.crumbCaptured && E >= 0 && E < crumbLife;
        petkit::enable(crumb, shown);
        if (!shown) continue;
        const glm::dvec3 o(motion_.crumbOrigin);
        const double kd = static_cast<double>(k);
        const double v = crumbLaunch + crumbLaunchStep * kd;
        const double T = (v + std::sqrt(v * v + 4 * crumbFall * std::max(o.y - crumbLanding, 0.0))) / (2 * crumbFall);
        double y;
        if (E < T) {
            y = o.y + v * E - crumbFall * E * E;
        } else {
            const double b = E - T;
            y = crumbFloor + crumbBounce * std::abs(v - 2 * crumbFall * T) * b - crumbFall * b * b;
        }
        y = std::max(y, crumbFloor);
        const double sigma = k % 2 == 1 ? 1.0 : -1.0;
        const double spread = std::min(E, crumbSpreadTime);
        const glm::vec3 position(static_cast<float>(o.x + sigma * (crumbSpread + crumbSpreadStep * kd) * spread),
                                 static_cast<float>(y), static_cast<float>(o.z + (kd - 2) * crumbDepthStep * spread));
        const float g = crumbSize * w * static_cast<float>(1 - smooth((E - crumbShrinkStart) * 2));
        const glm::quat turn =
            PetModelBuilder::rotation(static_cast<float>((kd + 2) * E), static_cast<float>(crumbSpin * E), 0.0f);
        const glm::vec3 scale(g, crumbFlatness * g, g);
        petkit::place(crumb, position);
        petkit::turn(crumb, turn);
        petkit::scaleTo(crumb, scale);
    }
}

} // namespace tumbletoe
