// The rig's structure: construction, teardown, the PetRig side and the frame update.
#include "app/cat/CatRig.h"
#include "app/behaviour/PetCareTimeline.h"
#include "app/cat/CatChoreography.h"
#include "app/cat/CatRigTuning.h"
#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetRigContact.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {

namespace {

using petkit::finiteOr0;
using petkit::isFinite;

// The frame update's numbers: the step, the gait's bob and sway, breathing, the balance and the
// look, the torso, chest, head and shadow terms.
struct FrameTuning {
    float longestStep;        // seconds; a longer frame advances by this much
    float strokeChoiceWindow; // seconds into a yarn stroke in which the batting side is chosen again
    float breathDepth;        // the torso's and chest's breathing swell
    float breathRate;         // radians per second awake
    float sleepBreathRate;    // and while resting
    float runFrom;            // gait speed (body lengths per second) where running begins
    float runRange;           // and the span over which it takes over
    float runBob;             // the bob of a running stride
    float walkBob;            // the bob of a walking stride, twice per cycle
    float turnLean;           // roll per unit of turn rate and gait
    float leanLimit;          // the largest roll into a turn
    float balanceFrequency;   // the balance spring
    float stepYaw;            // the spine's yaw swing with the steps
    float stepRoll;           // and its roll
    glm::vec3 torsoCrouch;    // the torso's move per unit of crouch
    float torsoSquashWidth;   // the torso widens by this share of the squash
    float torsoStretch;       // and lengthens by this much of the stretch
    glm::vec3 chestCrouch;    // the chest's move per unit of crouch
    float chestBulkBase;      // the chest's width: base + this x bulk
    float chestBulk;          // (the bulk's share)
    float chestBreath;        // the chest's share of the breath
    float chestRest;          // how far the chest flattens at rest
    float headBob;            // the head's share of the bob it takes away
    float headBulk;           // the head's width per unit of bulk
    float lookNearest;        // the gaze's depth and reach are never taken shorter than this
    float lookYawLimit;       // the look's turn within the neck's reach
    float lookPitchLimit;     // and its nod
    float headFrequency;      // the head spring
    float eyeFrequency;       // the eye spring
    float headPitchBalance;   // the head's share of the balance, against it
    float headStepYaw;        // the head's yaw against the steps
    float headRollBalance;    // and its roll against the balance
    float tailFrequency;      // the tail's follow spring
    float shadowSpread;       // the shadow's growth per unit of spread
    float shadowSize;         // the shadow's size at rest
    float shadowBulkBase;     // the shadow's width: base + this x bulk
    float shadowBulk;         // (the bulk's share)
    float shadowRest;         // how far the shadow shortens at rest
};

constexpr FrameTuning frameTuning{
    .longestStep = 0.05f,
    .strokeChoiceWindow = 0.06f,
    .breathDepth = 0.011f,
    .breathRate = 2.35f,
    .sleepBreathRate = 1.45f,
    .runFrom = 1.2f,
    .runRange = 1.8f,
    .runBob = 0.03f,
    .walkBob = 0.013f,
    .turnLean = 0.055f,
    .leanLimit = 0.13f,
    .balanceFrequency = 10,
    .stepYaw = 0.026f,
    .stepRoll = 0.021f,
    .torsoCrouch = {0.0f, -0.08f, -0.06f},
    .torsoSquashWidth = 0.1f,
    .torsoStretch = 0.06f,
    .chestCrouch = {0.0f, 0.07f, -0.025f},
    .chestBulkBase = 0.93f,
    .chestBulk = 0.07f,
    .chestBreath = 0.6f,
    .chestRest = 0.11f,
    .headBob = 0.45f,
    .headBulk = 0.14f,
    .lookNearest = 0.2f,
    .lookYawLimit = 0.7f,
    .lookPitchLimit = 0.55f,
    .headFrequency = 7.5f,
    .eyeFrequency = 18,
    .headPitchBalance = 0.5f,
    .headStepYaw = 0.018f,
    .headRollBalance = 0.55f,
    .tailFrequency = 6.5f,
    .shadowSpread = 0.12f,
    .shadowSize = 2.65f,
    .shadowBulkBase = 0.92f,
    .shadowBulk = 0.08f,
    .shadowRest = 0.13f,
};

constexpr glm::vec3 up{0.0f, 1.0f, 0.0f};

CatEntity namedEntity(const char* name) { return std::make_shared<platform::Entity>(name); }

// A point carried through a space that has collapsed (a root of size 0) stays where it was.
void keepIfFinite(glm::vec3& into, glm::vec3 point) {
    if (isFinite(point)) into = point;
}

glm::vec3 mix(glm::vec3 a, glm::vec3 b, float t) { return a + t * (b - a); }

float wrap(float angle) { return std::atan2(std::sin(angle), std::cos(angle)); }

// Every number of the pose that is not finite counts as 0, so no frame transform ever is.
void keepFinite(CatRigPose& pose) {
    for (glm::vec3* v : {&pose.bodyPosition, &pose.bodyAngles, &pose.headPosition, &pose.headAngles, &pose.gaze,
                         &pose.paws.leftFront, &pose.paws.rightFront, &pose.paws.leftRear, &pose.paws.rightRear})
        *v = finiteOr0(*v);
    for (float* f :
         {&pose.pawOverride, &pose.pawTilt,      &pose.groomReach, &pose.groomStroke,  &pose.crouch,   &pose.squash,
          &pose.stretch,     &pose.shadowSpread, &pose.sleep,      &pose.pleasure,     &pose.alert,    &pose.closeEyes,
          &pose.mouthOpen,   &pose.tongue,       &pose.earFold,    &pose.tailCurl,     &pose.tailLift, &pose.tailFlick,
          &pose.gazeWeight,  &pose.prop,         &pose.hearts,     &pose.boxVisibility})
        *f = finiteOr0(*f);
    if (pose.box) {
        PetCareTimeline::BoxMotion& m = *pose.box;
        for (float* f :
             {&m.travel, &m.arc, &m.sink, &m.leap, &m.crouch, &m.landing, &m.box, &m.turn, &m.tuck, &m.inside})
            *f = finiteOr0(*f);
    }
}

// The actions that show no props: the props get one last update on the frame they are hidden.
bool propFree(PetAction action) {
    switch (action) {
    case PetAction::idle:
    case PetAction::stroll:
    case PetAction::curious:
    case PetAction::cursor:
    case PetAction::wake:
    case PetAction::leave: return true;
    default: return false;
    }
}

// The actions whose props keep out of the cat's volumes, rebuilt for them every frame.
bool needsContactVolumes(PetAction action) {
    return action == PetAction::yarn || action == PetAction::butterfly || action == PetAction::treat ||
           action == PetAction::drink || action == PetAction::groom;
}

} // namespace

CatRig::Parts::Parts()
    : world(namedEntity(catrig::worldName)), root(namedEntity(catrig::rootName)),
      bodyPivot(namedEntity(catrig::bodyPivotName)), head(namedEntity(catrig::headName)),
      propRoot(std::make_shared<platform::Entity>()) {}

CatRig::CatRig(platform::Entity& parent, const CatCoat& coat, bool visiting, CatGeometry& geometry,
               CatMaterialLibrary& materials)
    : visiting(visiting), geometry(&geometry), materials(&materials),
      motion_(visiting ? QuadrupedGaitProfile::visitingCat() : QuadrupedGaitProfile::cat()) {
    appearance_.palette = materials.palette(coat);
    appearance_.coatID = coat.id;

    parts_.world->addChild(parts_.root, false);
    parts_.world->addChild(parts_.propRoot, false);
    parts_.root->addChild(parts_.bodyPivot, false);
    parts_.bodyPivot->addChild(parts_.head, false);

    buildCat();
    if (!visiting) buildProps();

    parts_.shadow = addModel(geometry.shadowPlane, platform::Material(materials.shadow), *parts_.root,
                             catrig::shadowPosition, catrig::shadowScale);

    parent.addChild(parts_.world, false);
}

void CatRig::holdStill(float yaw) {
    parts_.root->transform = platform::Transform(glm::vec3(1.0f), glm::angleAxis(yaw, up), glm::vec3(0.0f));
}

CatRig::~CatRig() { destroy(); }

void CatRig::destroy() { parts_.world->removeFromParent(false); }

void CatRig::applyAppearance(const CatSettings& settings) { applyCoat(settings.coat); }

std::optional<std::string> CatRig::takeContactCue() { return std::exchange(motion_.contactCue, std::nullopt); }

std::optional<std::string> CatRig::takeError() { return std::exchange(appearance_.pendingError, std::nullopt); }

// What the frame's steps share: the inputs made finite, the step and the pose weight, the pose,
// and what the gait and the spine leave for the steps after them.
struct CatRig::Frame {
    CatBehavior& behavior;
    const CatBehavior::State& state;
    float size;
    float bulk;
    float careLow;
    float delta;          // the step: none while paused, at most one capped frame
    float w;              // the pose weight, full while the box settles
    float time;           // the behaviour's clock
    float turnRate;       //
    glm::vec2 standing;   // the behaviour's window point
    CatRigPose pose = {}; // the choreography's, made finite
    float boxLift = 0;    // the box's rise under the cat
    float rest = 0;       // sleep and crouch, weighed
    float crouch = 0;     //
    float breath = 0;     //
    float gaitAmount = 0; // the gait's amount, and less of it inside the box
    float gait = 0;       //
    float theta = 0;      // the step cycle, radians
    float bob = 0;        // the gait's bob
    glm::vec3 balance{0.0f};
};

void CatRig::update(CatBehavior& behavior, float size, float bulk, float careLow, double deltaTime) {
    const CatBehavior::State& state = behavior.state();
    const PetAction action = state.action;
    Frame frame{
        .behavior = behavior,
        .state = state,
        .size = finiteOr0(size),
        .bulk = finiteOr0(bulk),
        .careLow = finiteOr0(careLow),
        .delta = !std::isfinite(deltaTime) || behavior.paused() || !(deltaTime >= 0)
                     ? 0.0f
                     : static_cast<float>(std::min(deltaTime, static_cast<double>(frameTuning.longestStep))),
        .w = action == PetAction::box && state.phase == CatPhase::settle ? 1.0f : finiteOr0(state.weight),
        .time = finiteOr0(state.clock),
        .turnRate = finiteOr0(state.turnRate),
        .standing = glm::vec2(finiteOr0(state.position.x), finiteOr0(state.position.y)),
    };

    const std::optional<glm::vec3> yarnWorld = keepWorldPoints(behavior);
    const bool propsActive = placeOnStage(frame);
    initializeProps(behavior);
    bringBackWorldPoints(yarnWorld);
    chooseYarnStroke(state);

    // The butterfly's window point, then the pose.
    advanceButterfly(behavior, frame.delta);
    frame.pose = choreography(behavior);
    keepFinite(frame.pose);

    stepGait(frame);
    poseSpine(frame);
    poseTrunk(frame);
    const glm::vec3 eyeLead = poseHead(frame);

    // The face, then the legs around it.
    updateFace(state, behavior.paused(), frame.pose, eyeLead, frame.careLow, 1.0f);
    const glm::vec3 headPoint = PetRigContact::point(glm::vec3(0.0f), *parts_.head, *parts_.root);
    updateLegs(behavior, frame.pose, frame.w, frame.crouch, frame.gait, frame.boxLift, headPoint);

    swingTail(frame);
    placeShadow(frame);

    // The volumes the play keeps out of, the play, and the props.
    if (needsContactVolumes(action)) rebuildContactVolumes();
    advanceYarn(behavior, frame.delta);
    constrainButterfly(behavior, frame.delta, 1.0f);
    if (propsActive) updateProps(behavior, frame.pose, frame.bulk, 1.0f, frame.delta);

    keepToeHistory(action);
}

std::optional<glm::vec3> CatRig::keepWorldPoints(const CatBehavior& behavior) {
    const CatBehavior::State& state = behavior.state();
    // The ball stays where it lies in the world while the cat moves under it, unless the
    // stage was resized or the entry changed.
    const glm::dvec2 viewport(behavior.width(), behavior.height());
    std::optional<glm::vec3> yarnWorld;
    if (motion_.propEntry == state.enterNumber && viewport == motion_.previousViewport &&
        state.action == PetAction::yarn)
        yarnWorld = parts_.root->convert(motion_.yarnPosition, parts_.world.get());

    // A new stage size forgets the positions kept in world space.
    if (viewport != motion_.previousViewport) {
        motion_.butterflyWorldPosition.reset();
        motion_.treatPreviousWorld.reset();
    }
    motion_.previousViewport = viewport;
    return yarnWorld;
}

bool CatRig::placeOnStage(const Frame& frame) {
    const CatBehavior& behavior = frame.behavior;
    // The root on the stage: placed with the raw size; the props' mappings read the rendered one.
    motion_.renderedSize = std::max(frame.size, minimumRenderedSize);
    motion_.renderedYaw = finiteOr0(frame.state.yaw);
    motion_.renderedRoot = finiteOr0(PetStageSpace::point(frame.standing, behavior.width(), behavior.height()));
    placePetEntity(*parts_.root, motion_.renderedRoot, frame.size, motion_.renderedYaw);

    // The props' root follows the root while an action shows props; the props get one last
    // update on the frame they are hidden.
    bool propsActive = true;
    if (propFree(frame.state.action)) {
        propsActive = parts_.propRoot->isEnabled;
        petkit::enable(*parts_.propRoot, false);
    } else {
        petkit::enable(*parts_.propRoot, true);
        placePetEntity(*parts_.propRoot, motion_.renderedRoot, frame.size, motion_.renderedYaw);
    }
    return propsActive;
}

void CatRig::bringBackWorldPoints(const std::optional<glm::vec3>& yarnWorld) {
    if (yarnWorld) keepIfFinite(motion_.yarnPosition, parts_.root->convertFrom(*yarnWorld, parts_.world.get()));
    if (motion_.butterflyWorldPosition)
        keepIfFinite(motion_.butterflyPosition,
                     parts_.root->convertFrom(*motion_.butterflyWorldPosition, parts_.world.get()));
}

void CatRig::chooseYarnStroke(const CatBehavior::State& state) {
    // Each yarn stroke bats with the paw on the ball's side, chosen as the stroke begins.
    if (state.action != PetAction::yarn) return;
    const CatYarnStroke stroke(state.age);
    if (stroke.index != motion_.yarnPoseBeat || stroke.time <= frameTuning.strokeChoiceWindow) {
        motion_.yarnPoseBeat = stroke.index;
        motion_.yarnBatSide = motion_.yarnPosition.x >= 0 ? 1.0f : -1.0f;
        motion_.yarnStrokeAim = motion_.yarnPosition;
    }
}

void CatRig::stepGait(Frame& frame) {
    // The gait, and in the box the walk up to it: the root leaves its stage point along the
    // box's heading and turns towards it.
    const CatRigPose& pose = frame.pose;
    const float delta = frame.delta;
    const float size = frame.size;
    const glm::vec2 ground(frame.standing.x / PetStageSpace::pixelsPerUnit, frame.standing.y / catrig::gaitDepthPixels);
    if (!pose.box) {
        motion_.locomotion.update(ground, frame.turnRate, motion_.renderedYaw, size, 1.0f, delta);
    } else {
        const PetCareTimeline::BoxMotion& boxMotion = *pose.box;
        frame.boxLift = boxMotion.sink;
        parts_.propRoot->setOrientation(platform::quaternion(motion_.boxHeading, up));
        const glm::vec2 offset = PetStageSpace::rotate({0.0f, size * boxMotion.travel}, motion_.boxHeading);
        parts_.root->setPosition(parts_.root->position() + glm::vec3(offset.x, 0.0f, offset.y));
        const float heading = (1 - 2 * boxMotion.turn) * motion_.boxHeading - motion_.renderedYaw;
        const float yaw = wrap(heading) * boxMotion.box + motion_.renderedYaw;
        parts_.root->setOrientation(platform::quaternion(yaw, up));
        const float boxTurnRate = delta > 0 ? wrap(yaw - motion_.previousBoxYaw) / delta : 0.0f;
        motion_.previousBoxYaw = yaw;
        motion_.locomotion.update(ground + offset, boxTurnRate, yaw, size, 1.0f, delta);
    }

    // Breath, crouch and the gait's bob.
    const float w = frame.w;
    frame.rest = pose.sleep * w;
    frame.crouch = pose.crouch * w;
    frame.breath = frameTuning.breathDepth *
                   std::sin(frame.time * (frame.rest > 0.5f ? frameTuning.sleepBreathRate : frameTuning.breathRate));
    frame.gaitAmount = finiteOr0(motion_.locomotion.amount);
    frame.gait = frame.gaitAmount * (pose.box ? 1 - pose.box->inside : 1.0f);
    frame.theta = 2 * std::numbers::pi_v<float> * finiteOr0(motion_.locomotion.cycle);
    const float run =
        std::clamp((finiteOr0(motion_.locomotion.speed) - frameTuning.runFrom) / frameTuning.runRange, 0.0f, 1.0f);
    frame.bob = frame.gait * (std::abs(std::sin(frame.theta)) * run * frameTuning.runBob +
                              frameTuning.walkBob * std::sin(2 * frame.theta));
}

void CatRig::poseSpine(Frame& frame) {
    // The spine leans against a turn and sways with the steps.
    const CatRigPose& pose = frame.pose;
    const float w = frame.w;
    const float gait = frame.gait;
    const float lean =
        std::clamp(-frameTuning.turnLean * frame.turnRate * gait, -frameTuning.leanLimit, frameTuning.leanLimit);
    frame.balance = motion_.balanceSpring.advance({0.0f, 0.0f, lean}, frame.delta, frameTuning.balanceFrequency);
    const glm::vec3 balance = frame.balance;
    parts_.bodyPivot->setPosition(mix(catrig::bodyPivotRest, pose.bodyPosition, w) + glm::vec3(0.0f, frame.bob, 0.0f));
    parts_.bodyPivot->setOrientation(PetModelBuilder::rotation(
        balance.x + w * pose.bodyAngles.x,
        balance.y + w * pose.bodyAngles.y + frameTuning.stepYaw * std::sin(frame.theta) * gait,
        balance.z + w * pose.bodyAngles.z + frameTuning.stepRoll * std::sin(frame.theta) * gait));
}

void CatRig::poseTrunk(const Frame& frame) {
    // Torso and chest breathe, squash, stretch and crouch.
    const CatRigPose& pose = frame.pose;
    const float w = frame.w;
    const float bulk = frame.bulk;
    const float squash = pose.squash * w;
    const glm::vec3 torso = catrig::trunk[0].scale;
    const glm::vec3 chestRest = catrig::trunk[1].scale;
    parts_.body->setPosition(catrig::trunk[0].position + frame.crouch * frameTuning.torsoCrouch);
    const float width = torso.x * bulk * (1 + frameTuning.torsoSquashWidth * squash);
    const float length = torso.z + frameTuning.torsoStretch * pose.stretch * w;
    parts_.body->setScale({width, torso.y * (1 + frame.breath - squash), length});
    motion_.torsoReach = glm::vec3(width, torso.y * (1 + frameTuning.breathDepth - squash), length);
    parts_.chest->setPosition(catrig::trunk[1].position + frame.crouch * frameTuning.chestCrouch);
    parts_.chest->setScale(
        {chestRest.x * (frameTuning.chestBulkBase + frameTuning.chestBulk * bulk),
         chestRest.y * (1 + frameTuning.chestBreath * frame.breath - frameTuning.chestRest * frame.rest), chestRest.z});
}

glm::vec3 CatRig::poseHead(const Frame& frame) {
    const CatRigPose& pose = frame.pose;
    const float w = frame.w;
    // The head rides the spine, bobbing less than it.
    parts_.head->setPosition(mix(catrig::headRest, pose.headPosition, w) -
                             glm::vec3(0.0f, frameTuning.headBob * frame.bob, 0.0f));
    parts_.head->setScale({1 + frameTuning.headBulk * (frame.bulk - 1), 1.0f, 1.0f});

    // The look: the gaze point seen from the head in the spine's space, within the neck's turn.
    const glm::vec3 seen = glm::inverse(parts_.bodyPivot->orientation()) * (pose.gaze - parts_.bodyPivot->position()) -
                           parts_.head->position();
    const float lookYaw = std::clamp(std::atan2(seen.x, std::max(seen.z, frameTuning.lookNearest)),
                                     -frameTuning.lookYawLimit, frameTuning.lookYawLimit);
    const float lookPitch =
        std::clamp(-std::atan2(seen.y, std::max(std::sqrt(seen.x * seen.x + seen.z * seen.z), frameTuning.lookNearest)),
                   -frameTuning.lookPitchLimit, frameTuning.lookPitchLimit);
    const glm::vec3 look(lookPitch * pose.gazeWeight * w, lookYaw * pose.gazeWeight * w, 0.0f);
    const glm::vec3 headTurn = motion_.headSpring.advance(look, frame.delta, frameTuning.headFrequency);
    const glm::vec3 eyeTurn = motion_.eyeSpring.advance(look, frame.delta, frameTuning.eyeFrequency);

    // The head turns to the look, against the roll and the steps.
    const glm::vec3 balance = frame.balance;
    parts_.head->setOrientation(PetModelBuilder::rotation(
        headTurn.x + w * pose.headAngles.x - frameTuning.headPitchBalance * balance.x,
        headTurn.y + w * pose.headAngles.y - frameTuning.headStepYaw * std::sin(frame.theta) * frame.gaitAmount,
        headTurn.z + w * pose.headAngles.z - frameTuning.headRollBalance * balance.z));
    return eyeTurn - headTurn;
}

void CatRig::swingTail(const Frame& frame) {
    // The tail follows the roll and the turn.
    const glm::vec3 follow =
        motion_.tailSpring.advance({frame.balance.z, frame.turnRate, 0.0f}, frame.delta, frameTuning.tailFrequency);
    const CatRigPose& pose = frame.pose;
    updateTail(frame.time, pose.tailCurl, pose.tailLift, pose.tailFlick, frame.w, frame.careLow, frame.gait, follow,
               1.0f);
}

void CatRig::placeShadow(const Frame& frame) {
    // The shadow spreads under a leap and shrinks under a sleeping cat.
    const CatRigPose& pose = frame.pose;
    const float w = frame.w;
    const float spread = 1 + frameTuning.shadowSpread * pose.shadowSpread * w;
    parts_.shadow->setPosition(
        {pose.bodyPosition.x * w, catrig::shadowPosition.y, pose.bodyPosition.z * w + catrig::shadowPosition.z});
    parts_.shadow->setScale(
        {frameTuning.shadowSize * spread * (frameTuning.shadowBulkBase + frameTuning.shadowBulk * frame.bulk), 1.0f,
         frameTuning.shadowSize * spread * (1 - frameTuning.shadowRest * frame.rest)});
}

void CatRig::keepToeHistory(PetAction action) {
    // The front toes' world points, for the next frame's bat speed.
    if (action != PetAction::yarn) return;
    for (std::size_t i = 0; i < 2; ++i)
        motion_.previousToeWorld[i] = parts_.root->convert(motion_.solvedToes[i], parts_.world.get());
    motion_.toeHistoryReady = true;
}

} // namespace tumbletoe
