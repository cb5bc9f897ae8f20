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

constexpr FrameTuning frame{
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

void CatRig::update(CatBehavior& behavior, float size, float bulk, float careLow, double deltaTime) {
    const CatBehavior::State& state = behavior.state();
    const PetAction action = state.action;
    size = finiteOr0(size);
    bulk = finiteOr0(bulk);
    careLow = finiteOr0(careLow);

    // The step (none while paused, at most one capped frame) and the pose weight, full while
    // the box settles.
    const float delta = !std::isfinite(deltaTime) || behavior.paused() || !(deltaTime >= 0)
                            ? 0.0f
                            : static_cast<float>(std::min(deltaTime, static_cast<double>(frame.longestStep)));
    const float w = action == PetAction::box && state.phase == CatPhase::settle ? 1.0f : finiteOr0(state.weight);

    // The ball stays where it lies in the world while the cat moves under it, unless the
    // stage was resized or the entry changed.
    const glm::dvec2 viewport(behavior.width(), behavior.height());
    std::optional<glm::vec3> yarnWorld;
    if (motion_.propEntry == state.enterNumber && viewport == motion_.previousViewport && action == PetAction::yarn)
        yarnWorld = parts_.root->convert(motion_.yarnPosition, parts_.world.get());

    // A new stage size forgets the positions kept in world space.
    if (viewport != motion_.previousViewport) {
        motion_.butterflyWorldPosition.reset();
        motion_.treatPreviousWorld.reset();
    }
    motion_.previousViewport = viewport;

    // The root on the stage: placed with the raw size; the props' mappings read the rendered one.
    motion_.renderedSize = std::max(size, minimumRenderedSize);
    motion_.renderedYaw = finiteOr0(state.yaw);
    const glm::vec2 standing(finiteOr0(state.position.x), finiteOr0(state.position.y));
    motion_.renderedRoot = finiteOr0(PetStageSpace::point(standing, behavior.width(), behavior.height()));
    placePetEntity(*parts_.root, motion_.renderedRoot, size, motion_.renderedYaw);

    // The props' root follows the root while an action shows props; the props get one last
    // update on the frame they are hidden.
    bool propsActive = true;
    if (propFree(action)) {
        propsActive = parts_.propRoot->isEnabled;
        petkit::enable(*parts_.propRoot, false);
    } else {
        petkit::enable(*parts_.propRoot, true);
        placePetEntity(*parts_.propRoot, motion_.renderedRoot, size, motion_.renderedYaw);
    }

    // The entry's play state, and the world-kept points back in the moved root.
    initializeProps(behavior);
    if (yarnWorld) keepIfFinite(motion_.yarnPosition, parts_.root->convertFrom(*yarnWorld, parts_.world.get()));
    if (motion_.butterflyWorldPosition)
        keepIfFinite(motion_.butterflyPosition,
                     parts_.root->convertFrom(*motion_.butterflyWorldPosition, parts_.world.get()));

    // Each yarn stroke bats with the paw on the ball's side, chosen as the stroke begins.
    if (action == PetAction::yarn) {
        const CatYarnStroke stroke(state.age);
        if (stroke.index != motion_.yarnPoseBeat || stroke.time <= frame.strokeChoiceWindow) {
            motion_.yarnPoseBeat = stroke.index;
            motion_.yarnBatSide = motion_.yarnPosition.x >= 0 ? 1.0f : -1.0f;
            motion_.yarnStrokeAim = motion_.yarnPosition;
        }
    }

    // The butterfly's window point, then the pose.
    const float time = finiteOr0(state.clock);
    advanceButterfly(behavior, delta);
    CatRigPose pose = choreography(behavior);
    keepFinite(pose);

    // The gait, and in the box the walk up to it: the root leaves its stage point along the
    // box's heading and turns towards it.
    const float turnRate = finiteOr0(state.turnRate);
    const glm::vec2 ground(standing.x / PetStageSpace::pixelsPerUnit, standing.y / catrig::gaitDepthPixels);
    float boxLift = 0;
    if (!pose.box) {
        motion_.locomotion.update(ground, turnRate, motion_.renderedYaw, size, 1.0f, delta);
    } else {
        const PetCareTimeline::BoxMotion& boxMotion = *pose.box;
        boxLift = boxMotion.sink;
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
    const float rest = pose.sleep * w;
    const float crouch = pose.crouch * w;
    const float breath = frame.breathDepth * std::sin(time * (rest > 0.5f ? frame.sleepBreathRate : frame.breathRate));
    const float gaitAmount = finiteOr0(motion_.locomotion.amount);
    const float gait = gaitAmount * (pose.box ? 1 - pose.box->inside : 1.0f);
    const float theta = 2 * std::numbers::pi_v<float> * finiteOr0(motion_.locomotion.cycle);
    const float run = std::clamp((finiteOr0(motion_.locomotion.speed) - frame.runFrom) / frame.runRange, 0.0f, 1.0f);
    const float bob = gait * (std::abs(std::sin(theta)) * run * frame.runBob + frame.walkBob * std::sin(2 * theta));

    // The spine leans against a turn and sways with the steps.
    const float lean = std::clamp(-frame.turnLean * turnRate * gait, -frame.leanLimit, frame.leanLimit);
    const glm::vec3 balance = motion_.balanceSpring.advance({0.0f, 0.0f, lean}, delta, frame.balanceFrequency);
    parts_.bodyPivot->setPosition(mix(catrig::bodyPivotRest, pose.bodyPosition, w) + glm::vec3(0.0f, bob, 0.0f));
    parts_.bodyPivot->setOrientation(PetModelBuilder::rotation(
        balance.x + w * pose.bodyAngles.x, balance.y + w * pose.bodyAngles.y + frame.stepYaw * std::sin(theta) * gait,
        balance.z + w * pose.bodyAngles.z + frame.stepRoll * std::sin(theta) * gait));

    // Torso and chest breathe, squash, stretch and crouch.
    const float squash = pose.squash * w;
    const glm::vec3 torso = catrig::trunk[0].scale;
    const glm::vec3 chestRest = catrig::trunk[1].scale;
    parts_.body->setPosition(catrig::trunk[0].position + crouch * frame.torsoCrouch);
    parts_.body->setScale({torso.x * bulk * (1 + frame.torsoSquashWidth * squash), torso.y * (1 + breath - squash),
                           torso.z + frame.torsoStretch * pose.stretch * w});
    parts_.chest->setPosition(catrig::trunk[1].position + crouch * frame.chestCrouch);
    parts_.chest->setScale({chestRest.x * (frame.chestBulkBase + frame.chestBulk * bulk),
                            chestRest.y * (1 + frame.chestBreath * breath - frame.chestRest * rest), chestRest.z});

    // The head rides the spine, bobbing less than it.
    parts_.head->setPosition(mix(catrig::headRest, pose.headPosition, w) - glm::vec3(0.0f, frame.headBob * bob, 0.0f));
    parts_.head->setScale({1 + frame.headBulk * (bulk - 1), 1.0f, 1.0f});

    // The look: the gaze point seen from the head in the spine's space, within the neck's turn.
    const glm::vec3 seen = glm::inverse(parts_.bodyPivot->orientation()) * (pose.gaze - parts_.bodyPivot->position()) -
                           parts_.head->position();
    const float lookYaw =
        std::clamp(std::atan2(seen.x, std::max(seen.z, frame.lookNearest)), -frame.lookYawLimit, frame.lookYawLimit);
    const float lookPitch =
        std::clamp(-std::atan2(seen.y, std::max(std::sqrt(seen.x * seen.x + seen.z * seen.z), frame.lookNearest)),
                   -frame.lookPitchLimit, frame.lookPitchLimit);
    const glm::vec3 look(lookPitch * pose.gazeWeight * w, lookYaw * pose.gazeWeight * w, 0.0f);
    const glm::vec3 headTurn = motion_.headSpring.advance(look, delta, frame.headFrequency);
    const glm::vec3 eyeTurn = motion_.eyeSpring.advance(look, delta, frame.eyeFrequency);

    // The head turns to the look, against the roll and the steps.
    parts_.head->setOrientation(
        PetModelBuilder::rotation(headTurn.x + w * pose.headAngles.x - frame.headPitchBalance * balance.x,
                                  headTurn.y + w * pose.headAngles.y - frame.headStepYaw * std::sin(theta) * gaitAmount,
                                  headTurn.z + w * pose.headAngles.z - frame.headRollBalance * balance.z));

    // The face, then the legs around it.
    updateFace(state, behavior.paused(), pose, eyeTurn - headTurn, careLow, 1.0f);
    const glm::vec3 headPoint = PetRigContact::point(glm::vec3(0.0f), *parts_.head, *parts_.root);
    updateLegs(behavior, pose, w, crouch, gait, boxLift, headPoint);

    // The tail follows the roll and the turn.
    const glm::vec3 follow = motion_.tailSpring.advance({balance.z, turnRate, 0.0f}, delta, frame.tailFrequency);
    updateTail(time, pose.tailCurl, pose.tailLift, pose.tailFlick, w, careLow, gait, follow, 1.0f);

    // The shadow spreads under a leap and shrinks under a sleeping cat.
    const float spread = 1 + frame.shadowSpread * pose.shadowSpread * w;
    parts_.shadow->setPosition(
        {pose.bodyPosition.x * w, catrig::shadowPosition.y, pose.bodyPosition.z * w + catrig::shadowPosition.z});
    parts_.shadow->setScale({frame.shadowSize * spread * (frame.shadowBulkBase + frame.shadowBulk * bulk), 1.0f,
                             frame.shadowSize * spread * (1 - frame.shadowRest * rest)});

    // The volumes the play keeps out of, the play, and the props.
    if (needsContactVolumes(action)) rebuildContactVolumes();
    advanceYarn(behavior, delta);
    constrainButterfly(behavior, delta, 1.0f);
    if (propsActive) updateProps(behavior, pose, bulk, 1.0f, delta);

    // The front toes' world points, for the next frame's bat speed.
    if (action == PetAction::yarn) {
        for (std::size_t i = 0; i < 2; ++i)
            motion_.previousToeWorld[i] = parts_.root->convert(motion_.solvedToes[i], parts_.world.get());
        motion_.toeHistoryReady = true;
    }
}

} // namespace tumbletoe
