// The frame update: the stage placement, the gait, the body's bounce and lean, breathing, the
// head's look about the neck pivot, the neck, the two-bone legs, the tail, the skin copy and the
// shadow; the choreography step; and the pose helpers the props use (clearBone, rubBelly).
#include "app/dog/DogRig.h"

#include "app/dog/DogRigTuning.h"
#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetHand.h"
#include "app/stage/PetPerformanceCapture.h"
#include "platform/scene/SceneMath.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

namespace tumbletoe {

namespace {

// The 32-bit constant the dog's cyclic motions use for pi.
constexpr float pi = 3.1415925f;
// A frame that took longer than this moves the springs, the gait and the prey by 0.05 s at most,
// so a stall cannot throw them far in one step.
constexpr float longestStep = 0.05f;
constexpr glm::vec3 xAxis{1.0f, 0.0f, 0.0f};
constexpr glm::vec3 yAxis{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 zAxis{0.0f, 0.0f, 1.0f};
constexpr glm::vec3 down{0.0f, -1.0f, 0.0f};

// t is not limited here and would extrapolate outside 0...1, so the callers clamp their weights
// first.
glm::vec3 mix(glm::vec3 a, glm::vec3 b, float t) { return a + (b - a) * t; }

// Clamped to 0...1, NaN counting as 0, then eased; formed in double precision.
float smoothstep(double x) {
    if (std::isnan(x)) x = 0;
    x = std::clamp(x, 0.0, 1.0);
    return float(x * x * (3 - 2 * x));
}

glm::quat qx(float angle) { return glm::angleAxis(angle, xAxis); }
glm::quat qy(float angle) { return glm::angleAxis(angle, yAxis); }

} // namespace

// The rest pose from the breed's proportions alone. The paws come from the gait profile, so a
// standing dog has its feet where the gait starts from.
DogPose::DogPose(const DogMorphology& anatomy)
    : bodyPosition(0.0f, float(anatomy.bodyHeight), 0.0f),
      headPosition(0.0f, float(0.84 * anatomy.headHeight), float(0.62 * anatomy.headDepth + anatomy.shoulder)) {
    const QuadrupedGaitProfile profile = QuadrupedGaitProfile::dog(anatomy);
    for (std::size_t i = 0; i < paws.size(); ++i) paws[i] = profile.paws[i];
}

// Limits the look to an ellipse of 0.2 rad pitch and 0.29 rad yaw, keeping its direction. Inside
// the ellipse k is 1 and nothing changes; a pitch of 0.4 with no yaw gives k = 2 and comes back as
// 0.2. The roll is dropped, and a look that is not finite becomes straight ahead.
glm::vec3 DogHeadMotion::boundedGaze(glm::vec3 look) {
    if (!std::isfinite(look.x) || !std::isfinite(look.y)) return glm::vec3(0.0f);
    const float k = std::max(1.0f, std::hypot(look.x / 0.2f, look.y / 0.29f));
    return {look.x / k, look.y / k, 0.0f};
}

glm::vec3 DogHeadMotion::rotated(glm::vec3 vector, glm::vec3 angles) { return DogHeadMotion::euler(angles) * vector; }

// Turns about x first, then y, then z, all about the parent's fixed axes. Every angle triple in
// the rig relies on this order.
glm::quat DogHeadMotion::euler(glm::vec3 a) {
    return glm::angleAxis(a.z, zAxis) * glm::angleAxis(a.y, yAxis) * glm::angleAxis(a.x, xAxis);
}

// The time the stateful steps may advance. A paused behaviour or a time that is not finite gives
// 0, a negative time gives 0, and 0.2 s gives 0.05 s. With 0 the pose is still formed, but steps
// that test for a positive delta, such as taking or dropping the fetch ball, do not fire.
float DogRig::frameStep(const CatBehavior& behavior, double deltaTime) {
    if (!std::isfinite(deltaTime) || behavior.paused()) return 0.0f;
    return std::clamp(float(deltaTime), 0.0f, longestStep);
}

// The placement must come first: the choreography converts stage points into the dog's space with
// the root, size and yaw that place stores.
void DogRig::update(CatBehavior& behavior, float size, float /*bulk*/, float careLow, double deltaTime) {
    place(behavior, size);
    initialize(behavior);
    const DogPose pose = choreography(behavior);
    applyPose(behavior, pose, size, careLow, deltaTime);
}

// Forms the pose and, as a side effect, raises the bark of a chase stage. While a stage lasts,
// both stored numbers match and the later frames stay silent; a new entry barks again even at the
// same stage number.
DogPose DogRig::choreography(const CatBehavior& behavior) {
    DogChoreography frame =
        dogChoreography(behavior.state(), choreographyScene(behavior), parts_.anatomy, parts_.restPose);
    // Stage numbers only rise within a chase, so the entry and the last stage barked stand for
    // the keys already used; nothing is stored per bark.
    if (frame.barkingStage && (motion_.barkEntry != motion_.entry || motion_.barkStage != *frame.barkingStage)) {
        motion_.barkEntry = motion_.entry;
        motion_.barkStage = *frame.barkingStage;
        motion_.contactCue = "woof";
    }
    return frame.pose;
}

// Gathers what the choreography looks at, converted into the dog's own space. Only the fields of
// the running action are filled; the others keep their defaults.
DogChoreographyScene DogRig::choreographyScene(const CatBehavior& behavior) const {
    const CatBehavior::State& state = behavior.state();
    DogChoreographyScene scene;
    switch (state.action) {
    case PetAction::fetch: {
        const glm::vec2 ball{float(state.fetchBall.x), float(state.fetchBall.y)};
        scene.ballLook = localScreen(ball, dogrig::fetch.ballLift, behavior);
        // This is the same arc the ball is drawn on, so the eyes stay on it. Before the release it
        // is the launch point, which keeps the dog watching the hand.
        if (state.fetchPhase == FetchPhase::throwing) scene.flightLook = local(fetchFlight(behavior));
        if (state.fetchPhase == FetchPhase::pickup)
            scene.ballGround = local(groundPoint(ball, dogrig::fetch.ballLift, behavior));
        break;
    }
    case PetAction::squirrel:
    case PetAction::catChase: {
        // There may be no scene during a chase action. The look then falls back on the prey's
        // point, which advancePrey moves later in the frame, so it is the point from before this
        // frame's advance.
        const ChaseScene* chaseScene = behavior.chaseScene();
        scene.chaseScene = chaseScene != nullptr;
        scene.dogIsRunning = chaseScene != nullptr && chaseScene->dogIsRunning();
        scene.chaseStage = behavior.chasePoseStage();
        scene.chaseStageAge = behavior.chasePoseAge();
        if (chaseScene) scene.chaseStageNumber = chaseScene->stageNumber;
        scene.visitorLook = localScreen(chaseScene ? chaseScene->visitor.point : chase.preyPoint(),
                                        dogrig::chase.visitorLift, behavior);
        break;
    }
    case PetAction::curious:
    case PetAction::cursor:
        scene.pointerLook = localScreen({float(state.gaze.x), float(state.gaze.y)}, 0.0f, behavior);
        break;
    default: break;
    }
    return scene;
}

void DogRig::place(const CatBehavior& behavior, float size) {
    const CatBehavior::State& state = behavior.state();
    // Offsets, drops and reaches scale with this size, which never goes below 0.6. The root entity
    // and the gait get the size as it was passed.
    motion_.renderedSize = std::max(size, 0.6f);
    motion_.renderedYaw = float(state.yaw);
    motion_.renderedRoot =
        PetStageSpace::point({float(state.position.x), float(state.position.y)}, behavior.width(), behavior.height());
    placePetEntity(*parts_.root, motion_.renderedRoot, size, motion_.renderedYaw);
}

// Moves every joint from one pose. The order matters: the head needs the body frame, the legs read
// the spine and the gait just updated, and the skin is rebuilt only after the last joint has been
// set.
void DogRig::applyPose(CatBehavior& behavior, const DogPose& pose, float size, float careLow, double deltaTime) {
    const CatBehavior::State& state = behavior.state();
    const float dt = frameStep(behavior, deltaTime);
    const float w = float(state.weight);
    const float clock = float(state.clock);
    const DogPose& rest = parts_.restPose;

    const BodyFrame body = moveBody(state, pose, size, w, dt);
    breathe(pose, w, clock);
    const glm::vec3 eyeLook = moveHead(pose, body, w, dt);

    // Face: the eyes get what the head did not take of the look.
    updateFace(behavior, pose, eyeLook, careLow, dt, 1.0f);

    // Legs and tail.
    for (std::size_t i = 0; i < parts_.legs.size(); ++i) solveLeg(i, pose, rest, w);
    updateTail(pose, w, clock, careLow);

    // The skin follows the joints.
    if (parts_.skin)
        PetPerformanceCapture::measure(PetPerformanceCapture::Section::dogSkin, [this] { parts_.skin->update(); });

    // Prey, shadow and props.
    advancePrey(behavior, dt, 1.0f);
    placeShadow(pose, w);
    updateProps(behavior, pose, dt, 1.0f);
    // The fetch ball, after the props' frame has hidden it; it fades out with the other props
    //     over the first 0.88 s of the settle phase.
    if (state.action == PetAction::fetch) {
        // Holds 1 until 0.4 s into settling, is 0.5 at 0.64 s and 0 at 0.88 s. updateFetch only
        // compares it with a small threshold, so the ball keeps its full size until it is switched
        // off near the end.
        const float retirement =
            state.phase == CatPhase::settle ? 1.0f - smoothstep((state.phaseAge - 0.4) / 0.48) : 1.0f;
        updateFetch(behavior, dt, retirement);
    }
}

// Advances the gait and sets the spine from it and the pose. The returned frame lets moveHead work
// with the same bounce and lean without computing them again.
DogRig::BodyFrame DogRig::moveBody(const CatBehavior::State& state, const DogPose& pose, float size, float w,
                                   float dt) {
    // Positions blend between rest and pose and must not overshoot, hence the clamped weight. The
    // pose's angles are scaled by the weight as it is.
    const float w01 = std::clamp(w, 0.0f, 1.0f);
    const glm::vec2 point{float(state.position.x), float(state.position.y)};

    // Gait.
    motion_.locomotion.update({point.x / 57.0f, point.y / 16.2992764f}, float(state.turnRate), motion_.renderedYaw,
                              size, 1.0f, dt);
    // Read after the update, so that the bounce here and the legs in solveLeg follow the same
    // frame of the gait.
    const float amount = motion_.locomotion.amount;

    // Bounce, lean and the spine.
    const float phase = motion_.locomotion.cycle * 2.0f * pi;
    // 0 up to a speed of 1.2, 1 from 3.0; a speed of 2.1 gives 0.5. It brings in the larger
    // running bounce gradually.
    const float run = std::clamp((motion_.locomotion.speed - 1.2f) / 1.8f, 0.0f, 1.0f);
    // Both terms repeat twice per gait cycle. The first dips below zero as well, while the running
    // term only lifts, by up to 0.038.
    const float bounce = amount * (0.012f * std::sin(2.0f * phase) + 0.038f * std::abs(std::sin(phase)) * run);
    // Leans against the sign of the turn rate: a rate of 2 gives -0.09, and beyond about 3.3 the
    // lean stays at 0.15. A standing dog, with an amount of 0, does not lean.
    const float lean = std::clamp(-0.045f * float(state.turnRate), -0.15f, 0.15f) * amount;
    const glm::vec3 balance = motion_.balanceSpring.advance({0.0f, 0.0f, lean}, dt, 10.0f);
    glm::vec3 bodyPosition = mix(parts_.restPose.bodyPosition, pose.bodyPosition, w01);
    bodyPosition.y += bounce;
    // The balance is added outside the weight, so the lean in a turn remains when the pose has
    // faded out.
    glm::vec3 bodyAngles = pose.bodyAngles * w + balance;
    bodyAngles.z += 0.017f * std::sin(phase) * amount;
    const glm::quat spineOrientation = DogHeadMotion::euler(bodyAngles);
    parts_.spine->setPosition(bodyPosition);
    parts_.spine->setOrientation(spineOrientation);
    return {bodyPosition, spineOrientation, bounce, balance};
}

// Only the torso's height breathes, by 0.9 percent either way. The scale is formed from the
// anatomy each frame, so nothing builds up over time.
void DogRig::breathe(const DogPose& pose, float w, float clock) {
    const float rate = pose.sleep * w > 0.5f ? 1.4f : 2.25f;
    const float breath = 0.009f * std::sin(rate * clock);
    const float W = float(parts_.anatomy.bodyWidth);
    parts_.torso->setScale({W, W * 0.88f * (1.0f + breath), float(parts_.anatomy.bodyDepth)});
}

// Aims the head and the eyes at the pose's gaze point. The head takes a bounded share of the look,
// and the return value is what is left for the eyes.
glm::vec3 DogRig::moveHead(const DogPose& pose, const BodyFrame& body, float w, float dt) {
    const float w01 = std::clamp(w, 0.0f, 1.0f);

    // Head position and the look.
    glm::vec3 headPosition = mix(parts_.restPose.headPosition, pose.headPosition, w01);
    // The head hangs under the spine and would take the whole bounce; giving back half leaves it
    // bobbing half as much as the body.
    headPosition.y -= 0.5f * body.bounce;
    // The gaze point is in root space, while the head's position is in spine space, so the body's
    // motion is taken out before the two are compared.
    const glm::vec3 g = glm::inverse(body.orientation) * (pose.gaze - body.position);
    const glm::vec3 d = g - headPosition;
    // The floor of 0.2 keeps a point right above or below the head from giving an extreme pitch.
    // The yaw uses the same floor on z, so a point behind the dog turns the head to one side,
    // within 0.65.
    const float pitch = std::atan2(d.y, std::max(std::hypot(d.x, d.z), 0.2f));
    // Negated because a positive turn about x tips the forward axis down.
    const float p = -std::clamp(pitch, -0.48f, 0.48f);
    const float yaw = std::clamp(std::atan2(d.x, std::max(d.z, 0.2f)), -0.65f, 0.65f);
    const glm::vec3 look{p * pose.gazeWeight * w, yaw * pose.gazeWeight * w, 0.0f};

    // Springs and the head about its neck pivot.
    const glm::vec3 headValue = motion_.headSpring.advance(DogHeadMotion::boundedGaze(look), dt, 8.5f);
    const glm::vec3 eyeValue = motion_.eyeSpring.advance(look, dt, 18.0f);
    // The head counters part of the body's bounce and roll, so it stays steadier than the back.
    const glm::vec3 base{pose.headAngles.x * w - 0.35f * body.bounce, pose.headAngles.y * w,
                         pose.headAngles.z * w - 0.55f * body.balance.z};
    // Bounded again because the spring's output, not only its goal, has to stay within the neck's
    // range.
    const glm::vec3 headLook = DogHeadMotion::boundedGaze(headValue);
    const glm::vec3 h = base + glm::vec3(headLook.x, headLook.y, 0.0f);
    const glm::vec3 pivot{0.0f, float(-0.55 * parts_.anatomy.headHeight), float(-0.65 * parts_.anatomy.headDepth)};
    // Shifts the head so that the neck pivot stays where the base angles alone would put it:
    // position plus rotated pivot is equal before and after the look is added. Without this the
    // head would turn about its own centre and slide off the neck. With no look the two terms
    // cancel.
    headPosition += DogHeadMotion::rotated(pivot, base) - DogHeadMotion::rotated(pivot, h);
    const glm::quat headOrientation = DogHeadMotion::euler(h);
    parts_.head->setPosition(headPosition);
    parts_.head->setOrientation(headOrientation);

    placeNeck(headPosition, headOrientation);
    // With a settled yaw of 0.5, the head takes 0.29 and the eyes get the remaining 0.21.
    return eyeValue - headLook;
}

// Spans the neck from a point under the back of the skull to a fixed point at the shoulders, both
// in spine space. It needs the head's final position, after the pivot shift.
void DogRig::placeNeck(glm::vec3 headPosition, glm::quat headOrientation) {
    const glm::vec3 a = headPosition + headOrientation * glm::vec3(0.0f, float(-0.48 * parts_.anatomy.headHeight),
                                                                   float(-0.32 * parts_.anatomy.headDepth));
    const glm::vec3 b{0.0f, 0.17f, float(0.72 * parts_.anatomy.shoulder)};
    const glm::vec3 e = a - b;
    const float span = glm::length(e);
    parts_.neck->setPosition((a + b) * 0.5f);
    // When the two ends meet there is no direction to normalise, and the neck stands upright.
    parts_.neck->setOrientation(platform::quaternion(yAxis, span > 0.001f ? e / span : yAxis));
    // Only the length follows the span: a span of 0.4 gives 0.36, while the width and depth stay
    // with the head's proportions.
    parts_.neck->setScale(
        {float(0.73 * parts_.anatomy.headWidth), 0.5f * span + 0.16f, float(0.7 * parts_.anatomy.headDepth)});
}

void DogRig::placeShadow(const DogPose& pose, float w) {
    const float W = float(parts_.anatomy.bodyWidth);
    parts_.shadow->setScale({4.0f * W * (1.0f + 0.12f * pose.jump * w), 1.0f,
                             2.65f * float(parts_.anatomy.bodyDepth) * (1.0f + 0.06f * pose.roll * w)});
}

void DogRig::advancePrey(CatBehavior& behavior, float delta, float motion) {
    chase.advance(behavior, delta, motion, motion_.renderedSize);
}

// Two-bone reach. The paw target is chosen in root space, moved into spine space where the hip
// lives, and the knee is then placed by the law of cosines. The joint rotations assume that both
// bones point down when unrotated.
void DogRig::solveLeg(std::size_t index, const DogPose& pose, const DogPose& rest, float w) {
    DogLeg& leg = parts_.legs[index];
    const float s = leg.side;
    const float u = leg.upper;
    const float l = leg.lower;
    const float amount = motion_.locomotion.amount;
    const PetFootContact& foot = motion_.locomotion.feet[index];

    // Hip.
    const float halfTrack = float(parts_.anatomy.bodyWidth * 0.72);
    const glm::vec3 hip{s * halfTrack * (leg.front ? 0.84f : 0.94f), -0.075f,
                        leg.front ? float(parts_.anatomy.shoulder) : float(parts_.anatomy.hip) + 0.16f * pose.sit * w};
    leg.hip->setPosition(hip);

    // Paw target.
    const glm::vec3 stepped = mix(rest.paws[index], foot.location, std::clamp(amount, 0.0f, 1.0f));
    const float o = std::clamp(pose.pawOverride * w, 0.0f, 1.0f);
    glm::vec3 target = mix(stepped, pose.paws[index], o);
    // The jump lifts only paws the gait or rest stance has placed. A pose that sets the paws
    // itself is taken as it is.
    if (pose.jump > 0 && pose.pawOverride < 0.5f) target.y += pose.jump * w;

    // Paw orientation.
    const glm::quat spineOrientation = parts_.spine->orientation();
    glm::quat paw = qx(foot.swing ? -0.09f * amount : 0.0f);
    if (pose.roll > 0) {
        glm::quat goal = spineOrientation * qy(0.08f * s) * qx(-0.15f);
        // A quaternion and its negative are the same turn; matching the signs makes the blend take
        // the short way round.
        if (glm::dot(paw, goal) < 0) goal = -goal;
        paw = glm::slerp(paw, goal, pose.roll * w);
    }

    // Reach.
    const glm::vec3 t = glm::inverse(spineOrientation) * (target - parts_.spine->position());
    const glm::vec3 d = t - hip;
    const float dist = glm::length(d);
    // The lower bound keeps the division by c below from blowing up, and the upper bound keeps the
    // leg just short of straight. With bones of 0.57 and 0.59 the reach ends at 1.158, so a target
    // 1.3 away is pointed at but not touched.
    const float c = std::min(std::max(dist, 0.06f), u + l - 0.002f);
    const glm::vec3 direction = dist > 0.00001f ? d / dist : down;

    // Bend plane.
    const glm::vec3 pole{0.0f, 0.0f, leg.front ? -1.0f : 1.0f};
    const glm::vec3 bend = pole - direction * glm::dot(pole, direction);
    const float bendLength = glm::length(bend);
    // A leg stretched straight along the pole has no bend direction left, so it bends outwards to
    // its own side.
    const glm::vec3 bendDir = bendLength > 0.00001f ? bend / bendLength : glm::vec3(s, 0.0f, 0.0f);

    // Two bones.
    const float cosA = std::clamp((c * c + u * u - l * l) / (2.0f * u * c), -1.0f, 1.0f);
    const float along = u * cosA;
    const float height = std::sqrt(std::max(u * u - along * along, 0.0f));
    const glm::vec3 knee = direction * along + bendDir * height;
    const glm::vec3 ankle = direction * c;

    // Joint rotations; the paw's orientation in root space is `paw`.
    const glm::quat q1 = platform::quaternion(down, glm::normalize(knee));
    const glm::quat q2 = platform::quaternion(down, glm::normalize(ankle - knee));
    leg.hip->setOrientation(q1);
    // q1 and q2 are both in spine space, but the knee is a child of the hip, so the hip's turn is
    // taken out.
    leg.knee->setOrientation(glm::inverse(q1) * q2);
    // Undoes the spine and both bones, so the paw keeps its chosen orientation however the leg
    // bends.
    leg.ankle->setOrientation(glm::inverse(spineOrientation * q2) * paw);

    // Where the paw ended up, in root space (the offered paw's hand is placed under it).
    motion_.solvedPaws[index] = parts_.spine->position() + spineOrientation * (hip + ankle);
}

void DogRig::updateTail(const DogPose& pose, float w, float clock, float careLow) {
    parts_.tailRoot->setPosition({0.0f, 0.12f, float(-0.88 * parts_.anatomy.bodyDepth)});
    const float sleepW = pose.sleep * w;
    const float rollW = pose.roll * w;
    // Without a pose the tail idles at 0.18; at full weight the pose's wag replaces it. Low care
    // takes off up to 0.08 for a careLow of 1, and the next line stops the level at zero so that
    // the swing cannot turn over.
    const float wagLevel = 0.18f + (pose.wag - 0.18f) * w - 0.08f * careLow;
    const float wagSize = (wagLevel >= 0 ? wagLevel : 0.0f) * (1.0f - sleepW);
    // A curled tail loosens from 0.48 to 0.288 in full sleep.
    const float curlTerm = parts_.anatomy.curledTail ? 0.48f * (1.0f - 0.4f * sleepW) : 0.0f;
    const float sleepSwing = parts_.anatomy.curledTail ? 0.18f : 0.68f;
    const glm::vec3 angles{(0.18f - dogrig::bellyUp.tailDown) * rollW - 0.16f * sleepW,
                           std::sin((3.5f + 3.5f * pose.wag) * clock) * wagSize + sleepSwing * sleepW,
                           0.025f * std::sin(2.4f * clock) * wagSize + curlTerm - 0.3f * rollW};
    parts_.tailRoot->setOrientation(DogHeadMotion::euler(angles));
}

// Sweeps the bone past the volumes as three spheres along its length, at its middle and 0.28 to
// either side. Each sphere's push moves the whole bone, which may press another sphere into a
// volume, so the sweep is repeated three times from the corrected end.
glm::vec3 DogRig::clearBone(glm::vec3 from, glm::vec3 to, glm::quat orientation, float scale,
                            std::span<const PetContact::Volume> outside) {
    glm::vec3 end = to;
    const double radius = 0.18 * double(scale);
    for (int pass = 0; pass < 3; ++pass) {
        end.y = std::max(end.y, dogrig::floorClearance.boneRest * scale);
        for (int k = -1; k <= 1; ++k) {
            const glm::vec3 offset = orientation * glm::vec3(0.28f * scale * float(k), 0.0f, 0.0f);
            const PetContact::Motion motion = PetContact::moveSphere(PetContact::Vector(from + offset),
                                                                     PetContact::Vector(end + offset), radius, outside);
            // Taking the offset off again turns the sphere's point back into the bone's centre,
            // and the next sphere starts from it.
            end = glm::vec3(motion.point) - offset;
        }
    }
    // A volume pressing from above (the head lowered onto the chew bone) may have slid the bone
    // into the floor on the last pass; the floor wins over the volumes.
    end.y = std::max(end.y, dogrig::floorClearance.boneRest * scale);
    return end;
}

void DogRig::rubBelly(const CatBehavior& behavior, const DogPose& /*pose*/, float motion) {
    const CatBehavior::State& state = behavior.state();
    const float t = float(state.age);
    // Leaving, arriving and the hand's presence. Settling leaves over 0.48 s, but never brings
    // back a hand that the action's own ending had already taken away: the dog has rolled back
    // onto its feet by then and the hand, held along the belly's normal, would be under it.
    const double d = state.duration;
    // Runs from 0 at 1.9 s before the end to 1 at 0.7 s before it: for a duration of 10 s the hand
    // leaves between 8.1 and 9.3 s.
    double out = (double(t) - (d - 1.9)) / std::max((d - 0.7) - (d - 1.9), 0.0001);
    if (state.phase == CatPhase::settle) out = std::max(out, state.phaseAge / 0.48);
    const float outEase = smoothstep(out);
    // The hand grows in between 2.05 and 2.85 s.
    const float inEase = smoothstep((double(t) - 2.05) / 0.8);
    const float presence = inEase * (1.0f - outEase);
    petkit::showScaled(*parts_.hand->root(), 0.9f * presence);
    if (presence <= 0.001f || !parts_.skin) return;

    // Stroke and the belly point under the hand.
    const float stroke = (1.0f - outEase) * smoothstep(2.0 * (double(t) - 2.8));
    // Points down through the belly in spine space, with a small sway at two different rates. The
    // fixed -1 keeps the vector from ever having zero length.
    const glm::vec3 dir = glm::normalize(
        glm::vec3(0.16f * std::sin(3.3f * t) * stroke * motion, -1.0f, 0.17f * std::sin(1.7f * t) * stroke * motion));
    const DogSkinBellySample sample = DogSkinLandmarks::sample(parts_.skin->definition().bellyPatch, dir);

    // The hand's frame on the belly. A normal along the spine's forward axis leaves no forward
    //    direction across it; the spine's x axis is taken then.
    const glm::quat spineOrientation = parts_.spine->orientation();
    const glm::vec3 N = spineOrientation * sample.normal;
    const glm::vec3 f = spineOrientation * zAxis;
    const glm::vec3 across = f - N * glm::dot(f, N);
    const float acrossLength = glm::length(across);
    const glm::vec3 F = acrossLength > 0.00001f ? across / acrossLength : spineOrientation * xAxis;
    // With N and F perpendicular, R, N and F form a right-handed frame, which the conversion to a
    // quaternion below needs.
    const glm::vec3 R = glm::normalize(glm::cross(N, F));
    const glm::vec3 contact = parts_.spine->position() + spineOrientation * sample.point;

    // Hover, orientation, fingers and the clearance.
    const float lift = (1.0f - smoothstep((double(t) - 2.35) / 0.65)) + outEase;
    // Taken in root space: the hand rests 0.04 off the belly, and at full lift it is 0.56 out
    // along the normal and 0.18 to the side.
    platform::Entity& hold = *parts_.hand->root();
    hold.setPosition(contact + (0.52f * lift + 0.04f) * N + 0.18f * lift * R);
    hold.setOrientation(platform::quaternion(glm::mat3(R, N, F)));
    parts_.hand->curl(stroke, t);
    parts_.hand->support(contact, N, *parts_.root, 0.006f);
}

} // namespace tumbletoe
