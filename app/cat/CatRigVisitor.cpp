// The visiting cat's reduced frame: the dog's chase drives it with a window point, a heading and a
// turn rate instead of a behaviour. It steps its gait, bobs, pitches and banks the body while it
// runs, turns and leans the head, lays the ears back, solves the legs onto the gait's paws, blinks
// on a fixed rhythm and swings the tail. No choreography, springs, props or contact work.
#include "app/cat/CatLegReach.h"
#include "app/cat/CatRig.h"
#include "app/cat/CatRigTuning.h"
#include "app/modelkit/PetEntityWriting.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace tumbletoe {

namespace {

// ---- Gait ----
constexpr float maximumStep = 0.05f;   // seconds
constexpr float runFromSpeed = 1.2f;   // body lengths per second; running from here
constexpr float runSpan = 1.8f;        // fully running at runFromSpeed + runSpan
constexpr float bankPerTurn = -0.055f; // radians of bank per radian per second of turn
constexpr float bankLimit = 0.17f;

// ---- Body ----
constexpr float strideBounce = 0.055f;
constexpr float stridePitch = 0.06f;

// ---- Head ----
constexpr float headYawPerTurn = 0.09f;
constexpr float headYawLimit = 0.2f;
constexpr float headPitch = -0.035f;
constexpr float headRunPitch = 0.045f;
constexpr float headCounterLean = -0.45f; // of the body's bank

// ---- Ears ----
constexpr float earRunFold = 0.17f;
constexpr float earAlert = 0.55f;

// ---- Eyes ----
constexpr float blinkRate = 0.77f; // max(sin(rate * time), 0)^sharpness: one blink every ~8.2 s
constexpr float blinkSharpness = 32.0f;
constexpr float upperLidTurn = -1.28f;
constexpr float lowerLidTurn = 1.2f; // the lower lid is turned over by pi about z first
constexpr float closedEyeAbove = 0.985f;

// ---- Tail ----
constexpr float tailLiftRest = 0.95f;
constexpr float tailLiftRunDrop = 0.5f;
constexpr float tailFlickRest = 0.25f;

float finite(float x) { return std::isfinite(x) ? x : 0.0f; }
double finite(double x) { return std::isfinite(x) ? x : 0.0; }
float unit(float x) { return std::clamp(finite(x), 0.0f, 1.0f); }

using petkit::enable;
using petkit::place;
using petkit::turn;

} // namespace

void CatRig::updateVisitor(glm::vec2 point, double width, double height, float yaw, float size, float time, float delta,
                           float turnRate, float motion) {
    point = glm::vec2(finite(point.x), finite(point.y));
    width = finite(width);
    height = finite(height);
    yaw = finite(yaw);
    size = finite(size);
    time = finite(time);
    delta = std::clamp(finite(delta), 0.0f, maximumStep);
    turnRate = finite(turnRate);
    motion = unit(motion);

    // Shown, and placed on the stage.
    enable(*parts_.world, true);
    placePetEntity(*parts_.root, PetStageSpace::point(point, width, height), size, yaw);

    // The gait, from the ground point under the window point, with no cap of our own on its
    // cycles (the gait's own limit holds).
    motion_.locomotion.update(glm::vec2(point.x / PetStageSpace::pixelsPerUnit, point.y / catrig::gaitDepthPixels),
                              turnRate, yaw, size, motion, delta, std::nullopt);

    // How much the cat runs, and its bank into the turn.
    const float amount = unit(motion_.locomotion.amount);
    const float phi = 2.0f * std::numbers::pi_v<float> * finite(motion_.locomotion.cycle);
    const float run =
        std::clamp((finite(motion_.locomotion.speed) - runFromSpeed) / runSpan, 0.0f, 1.0f) * amount * motion;
    const float lean = std::clamp(bankPerTurn * turnRate, -bankLimit, bankLimit) * run;
    const float stride = std::sin(phi) * run;

    // The body: one bounce and one pitch per stride, banked into the turn.
    place(*parts_.bodyPivot, {0.0f, catrig::bodyPivotRest.y + strideBounce * stride, 0.0f});
    turn(*parts_.bodyPivot, PetModelBuilder::rotation(stridePitch * stride, 0.0f, lean));

    // The head looks into the turn and leans against the bank.
    const float headYaw = std::clamp(headYawPerTurn * turnRate, -headYawLimit, headYawLimit);
    place(*parts_.head, catrig::headRest);
    turn(*parts_.head, PetModelBuilder::rotation(headRunPitch * run + headPitch, headYaw, headCounterLean * lean));

    // The ears lie back as the cat runs.
    updateEars(time, earRunFold * run, earAlert, headYaw, motion);

    stepVisitorLegs(amount);
    blinkOnRhythm(time);

    // The tail rides lower the faster the cat runs and flicks more in turns.
    updateTail(time, 0.0f, tailLiftRest - tailLiftRunDrop * run, std::abs(lean) + tailFlickRest, 1.0f, 0.0f, amount,
               glm::vec3(0.0f), motion);
}

void CatRig::stepVisitorLegs(float amount) {
    // The legs onto the gait's paws, eased from the rest paws by the gait's amount.
    const CatPaws rest = CatPaws::rest();
    for (std::size_t i = 0; i < parts_.legs.size() && i < motion_.locomotion.feet.size(); ++i) {
        const glm::vec3 foot = motion_.locomotion.feet[i].location;
        const glm::vec3 target =
            rest[i] + (glm::vec3(finite(foot.x), finite(foot.y), finite(foot.z)) - rest[i]) * amount;
        solveLeg(i, target, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
}

void CatRig::blinkOnRhythm(float time) {
    // A short blink on a fixed rhythm.
    const float blink = std::pow(std::max(std::sin(blinkRate * time), 0.0f), blinkSharpness);
    const float open = 1.0f - blink;
    const glm::quat upperLid = PetModelBuilder::rotation(upperLidTurn * open, 0.0f, 0.0f);
    const glm::quat lowerLid = PetModelBuilder::rotation(lowerLidTurn * open, 0.0f, 0.0f) *
                               PetModelBuilder::rotation(0.0f, 0.0f, std::numbers::pi_v<float>);
    for (CatEye& eye : parts_.eyes) {
        turn(*eye.upperLid, upperLid);
        turn(*eye.lowerLid, lowerLid);
        enable(*eye.closed, blink > closedEyeAbove);
        enable(*eye.globe, blink <= closedEyeAbove);
    }
}

platform::BoundingBox CatRig::visitorBounds() const {
    return parts_.bodyPivot->visualBounds(true, parts_.root.get(), false);
}

} // namespace tumbletoe
