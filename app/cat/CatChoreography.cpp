/*
 * Computes the cat's whole pose for one moment directly from the action, its age and a few scene
 * points, keeping nothing from one call to the next. CatRig::choreography collects the points the
 * cat may look at or touch and hands them to catChoreography, which starts from a default pose,
 * gives it a slowly wandering gaze and lets one switch case per action overwrite what differs. The
 * cases draw their amounts and times from the constant tables and shape them with up() and down(),
 * whose products make movements that come and go. Actions tied to a bowl, tray, brush or box take
 * their timing from PetCareTimeline.
 */
#include "app/cat/CatChoreography.h"

#include "app/cat/CatRigTuning.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbletoe {

namespace {

// A smooth rise that starts at `start` seconds and lasts `length`.
struct Rise {
    float start;
    // Used as a divisor in up(), so it should be above zero.
    float length;
};

// ---- The numbers, one table per action, in the order of the pose's fields ----

// The idle look every action starts from: x amplitude and rate, y base, amplitude and rate factor, z.
constexpr struct {
    // Rates are in radians per second of the state's clock. The height's rate is a factor on the
    // first one: 0.67 * 0.38 is about 0.25, so the gaze swings sideways in about 16.5 seconds and
    // up and down in about 24.7.
    float sideAmplitude = 1.2f, rate = 0.38f, height = 1.7f, heightAmplitude = 0.18f, heightRate = 0.67f, depth = 4;
} look;

// Times count from the start of the action, in seconds. The sit is complete at 1.8, the eyes close
// from 3.2 to 3.6 and are open again at 4.5, and the paw goes up at 5.1 and is back at 5.9. These
// happen once per action, not in a loop.
constexpr struct {
    Rise sit{0.45f, 1.35f};
    float bodyDrop = 0.14f, pitch = -0.07f, headRise = 0.085f, tiltAmplitude = 0.045f, tiltRate = 0.7f;
    glm::vec3 leftRear{-0.62f, 0.135f, -0.4f}, rightRear{0.62f, 0.135f, -0.4f};
    float pawLift = 0.07f;
    Rise pawUp{5.1f, 0.25f}, pawDown{5.55f, 0.35f};
    float blink = 0.86f;
    Rise blinkUp{3.2f, 0.4f}, blinkDown{3.9f, 0.6f};
    float tailCurl = 0.62f, pleasure = 0.18f, gazeWeight = 0.6f, tailLift = 0.45f;
} idle;

constexpr struct {
    float gazeAmplitude = 0.5f, gazeRate = 0.3f, gazeHeight = 1.35f, gazeDepth = 4.5f;
    float alert = 0.18f, tailFlick = 0.1f, gazeWeight = 0.6f, tailLift = 0.85f;
} stroll;

// The yawn is over at 1.9 seconds, while the body is still sinking until 3.4, and the eyes are
// shut at 2.3. Moving one of these times changes how the three overlap.
constexpr struct {
    Rise settle{0.8f, 2.6f}, eyes{0.8f, 1.5f}, yawnUp{0.5f, 0.4f}, yawnDown{1.45f, 0.45f};
    // Down to where the squashed, breathing torso rests on the floor, not through it.
    float bodyDrop = 0.34f;
    glm::vec3 bodyAngles{-0.025f, 0.18f, 0.075f};
    glm::vec3 headShift{0.035f, -0.49f, -0.06f}, headAngles{0.07f, 0.1f, 0.11f};
    glm::vec3 leftFront{-0.34f, 0.135f, 0.65f}, rightFront{0.34f, 0.135f, 0.65f};
    glm::vec3 leftRear{-0.5f, 0.135f, -0.4f}, rightRear{0.5f, 0.135f, -0.4f};
    float squash = 0.23f, yawn = 0.65f, earFold = 0.7f, pleasure = 0.35f, gazeWeight = 0, tailLift = 0.15f;
} nap;

// The yawn lies inside the stretch: the stretch is full from 1.2 to 3.2 seconds and the yawn runs
// from 1.1 to 3.1. The lick follows from 3.6 to 4.12, while the stretch is being released.
constexpr struct {
    Rise stretchUp{0.35f, 0.85f}, stretchDown{3.2f, 0.9f}, yawnUp{1.1f, 0.55f}, yawnDown{2.4f, 0.7f};
    Rise lickUp{3.6f, 0.22f}, lickDown{3.92f, 0.2f};
    float bodyDrop = 0.14f, bodyBack = -0.12f, pitch = 0.24f, headDrop = 0.14f, headPitch = -0.18f;
    float frontReach = 0.36f, rearReach = -0.22f;
    float mouthOpen = 0.94f, closeEyes = 0.83f, earFold = 0.22f, pleasure = 0.4f, gazeWeight = 0.12f;
    float tailLift = 0.65f, tailLiftStretch = 0.35f;
} wake;

constexpr struct {
    float fadeSpeed = 4, fadeRange = 21, sniffRate = 5.2f, sniffPower = 6;
    float bodyDrop = 0.035f, headReach = 0.07f, tiltAmplitude = 0.13f, tiltRate = 0.75f;
    float alert = 0.63f, closeEyes = 0.12f, tailFlick = 0.18f, gazeWeight = 0.85f, tailLift = 0.84f;
    // "cursor" differs in these.
    float cursorBodyDrop = 0.08f, cursorTiltAmplitude = 0.08f, cursorTiltRate = 1.4f;
    float cursorEarFold = 0.05f, cursorTailFlick = 0.5f;
} curious;

constexpr struct {
    Rise lookUp{0.05f, 0.23f}, lookDown{0.65f, 0.35f};
    float headYaw = -0.4f, headTilt = -0.06f;
    glm::vec3 gaze{0.0f, 1.7f, 5.0f};
    float tailFlick = 0.18f, gazeWeight = 0.2f, tailLift = 0.8f;
} leave;

constexpr struct { float gazeWeight = 0.6f, tailLift = 0.65f; } other;

// "Up" and "down" in these names refer to the amount of an effect, not to a direction: headUp is
// the time in which the head goes down to the treat and headDown the time in which it comes back.
// The tongue comes out at 2.05, the bite opens at 2.35 and chewing starts at 3.08, so each step
// begins before the last has ended.
constexpr struct {
    Rise headUp{0.65f, 1}, headDown{3.25f, 1}, chewUp{3.08f, 0.17f}, chewDown{5.2f, 0.4f};
    float headDrop = 0.63f, bobAmplitude = 0.014f, bobRate = 10, headReach = 0.19f, headPitch = 0.98f;
    // Base and swing are equal, so the chewing mouth moves between 0 and 0.24 and never goes below
    // closed. The period is that of half a cosine wave: a full open and close takes 0.4 seconds.
    float chewBase = 0.12f, chewSwing = 0.12f, chewCentre = 3.25f, chewPeriod = 0.2f;
    float bite = 0.86f;
    Rise biteUp{2.35f, 0.37f}, biteDown{3.1f, 0.35f}, tongueUp{2.05f, 0.32f}, tongueDown{3.08f, 0.17f};
    float hearts = 0.45f;
    Rise heartsUp{4, 0.7f};
    float pleasure = 0.9f;
    Rise pleasureUp{3.7f, 0.9f};
    float closeEyes = 0.16f, tailFlick = 0.1f;
    Rise propUp{0.1f, 0.35f};
    glm::vec3 gaze{0.0f, 0.08f, 1.24f};
    float gazeWeight = 0.06f, tailLift = 0.95f;
} treat;

// The glance away from the bowl ends at 3.45 seconds, just inside the cycle of 3.5. A glance that
// ran past the cycle's end would be cut off and the head would jump.
constexpr struct {
    float cycle = 3.5f;
    Rise lookUp{2.8f, 0.25f}, lookDown{3.15f, 0.3f};
    float lookShare = 0.23f, swayAmplitude = 0.025f, swayRate = 2.3f, headDrop = 0.65f, chewAmplitude = 0.012f;
    float chewRate = 8, headReach = 0.16f, headPitch = 0.92f, mouthBase = 0.1f, mouthSwing = 0.09f;
    float closeEyes = 0.18f, pleasure = 0.3f, pleasureEnd = 0.45f, pleasureLead = 2;
    float pleasureLength = 1;
    glm::vec3 gaze{0.0f, 0.17f, 1.28f};
    float gazeWeight = 0.05f, tailLift = 0.7f;
} meal;

constexpr struct {
    float lapRate = 10.5f, lapStart = 4.1f, headDrop = 0.65f, lapLift = 0.01f, headReach = 0.16f;
    float headPitch = 0.92f, mouthOpen = 0.06f, closeEyes = 0.16f, pleasure = 0.25f;
    glm::vec3 gaze{0.0f, 0.16f, 1.28f};
    float gazeWeight = 0.05f, tailLift = 0.63f;
} drink;

constexpr struct {
    Rise up{2.7f, 0.3f}, down{4.1f, 0.3f};
    float headPitch = 0.14f, tongueBase = 0.5f, tongueSwing = 0.5f, tongueRate = 8;
    float gazeWeight = 0.12f, tailLift = 0.65f;
} medicine;

constexpr struct {
    float bodyDrop = 0.06f;
    glm::vec3 headAngles{0.03f, -0.14f, -0.08f};
    float closeEyes = 0.58f, tailCurl = 0.48f, pleasure = 0.85f, hearts = 0.18f;
    float gazeWeight = 0.16f, tailLift = 0.52f;
} brush;

constexpr struct {
    float squatDrop = 0.31f, trayLift = 0.14f, squatPitch = -0.19f, sniffDrop = 0.17f;
    float sniffPitch = 0.32f, scratchPitch = 0.1f, squatYaw = -0.14f;
    float scratchLift = 0.18f, scratchReach = -0.43f, squatSpread = 0.12f, squatReach = 0.26f;
    float closeEyes = 0.2f, tailCurl = 0.1f, squatCurl = 0.18f, gazeWeight = 0.6f;
    float tailLift = 0.45f, squatTailLift = 0.52f;
} poop;

constexpr struct {
    Rise settle{0.4f, 0.8f}, content{11.1f, 1};
    float bodyDrop = 0.14f, tiltAmplitude = 0.06f, tiltRate = 1.4f;
    glm::vec3 leftRear{-0.59f, 0.135f, -0.4f}, rightRear{0.59f, 0.135f, -0.4f};
    float tailCurl = 0.55f, pleasure = 0.55f;
    glm::vec3 gaze{1.65f, 0.5f, 0.53f};
    float gazeWeight = 0.58f, tailLift = 0.65f;
} litter;

// One cycle is a lick of the paw from 0.65 to 2.1 seconds, then a stroke from 2.15 to 3.8, with
// the paw back down at 4.2. All of it is at zero again before 4.6, which lets the cycle repeat
// without a jump.
constexpr struct {
    float lead = 1, cycle = 4.6f;
    Rise pawUp{0.1f, 0.5f}, pawDown{3.7f, 0.5f}, strokeDown{3.4f, 0.4f}, sit{0.3f, 0.8f}, strokeUp{2.15f, 0.4f};
    float lickRate = 11;
    Rise lickUp{0.65f, 0.25f}, lickDown{1.85f, 0.25f};
    float bodyShift = 0.035f, bodyDrop = 0.14f, headShift = -0.14f, headDrop = 0.18f;
    glm::vec3 headAngles{0.29f, -0.25f, 0.13f};
    glm::vec3 leftRear{-0.59f, 0.135f, -0.4f}, rightRear{0.59f, 0.135f, -0.4f};
    float pawTilt = 0.22f, closeEyes = 0.15f, strokeEyes = 0.75f, mouthOpen = 0.06f, earFold = 0.2f;
    float tailCurl = 0.62f, pleasure = 0.4f;
    glm::vec3 gaze{-0.42f, 0.76f, 1.45f};
    float gazeWeight = 0.25f, tailLift = 0.38f;
} groom;

// `start` is the moment settling ends, 0.35 + 0.95 = 1.3 seconds. It sets the phase of the
// kneading so that both paws are down at that moment.
constexpr struct {
    Rise settle{0.35f, 0.95f};
    float rate = 4, start = 1.3f, swayAmplitude = 0.027f, bodyDrop = 0.12f, pressDrop = 0.018f;
    float headDrop = 0.16f, headDepth = 0.81f, headPitch = 0.18f, pawLift = 0.115f;
    glm::vec3 leftFront{-0.4f, 0.135f, 0.93f}, rightFront{0.4f, 0.135f, 0.93f};
    glm::vec3 leftRear{-0.58f, 0.135f, -0.42f}, rightRear{0.58f, 0.135f, -0.42f};
    float crouch = 0.65f, pawTilt = 0.15f, closeEyes = 0.48f, blinkAmplitude = 0.2f, blinkRate = 0.55f;
    float tailCurl = 0.7f, hearts = 0.42f, earFold = 0.16f, pleasure = 0.95f;
    glm::vec3 gaze{0.0f, 0.3f, 1.5f};
    float gazeWeight = 0.12f, tailLift = 0.38f;
} knead;

constexpr struct {
    Rise roll{0.55f, 1.8f}, rubUp{2.6f, 0.65f};
    float rubEndLead = 1.5f, rubEndLength = 0.8f;
    float bodyDrop = 0.1f, bodyBack = -0.035f;
    // Rolled about its length (pitch x, roll z), then turned about the vertical (yaw) so that it
    // lies across the view with its belly towards the viewer.
    glm::vec3 bodyAngles{0.09f, 0.0f, 2.1f};
    // A quarter turn, in radians. leastWeight keeps the division by the blend weight in the belly
    // case away from zero.
    float turn = -1.5708f, leastWeight = 0.01f;
    float headDrop = 0.6f;
    glm::vec3 headAngles{0.0f, 1.2f, -1.7f};
    glm::vec3 leftFront{-0.34f, -0.38f, 0.73f}, rightFront{0.34f, -0.38f, 0.73f};
    glm::vec3 leftRear{-0.43f, -0.51f, -0.53f}, rightRear{0.43f, -0.51f, -0.53f};
    float kick = 0.055f, kickRate = 4.3f;
    float pawTilt = 0.65f, squash = 0.08f, breath = 0.015f, breathRate = 3.4f;
    float closeEyes = 0.38f, dreamyEyes = 0.35f, dreamyRate = 0.9f, dreamyPower = 4;
    float tailCurl = 0.35f, earFold = 0.28f, tailFlick = 0.3f;
    glm::vec3 gaze{0.0f, 2.4f, 3.0f};
    float gazeWeight = 0.12f, tailLift = 0.3f;
} belly;

constexpr struct {
    Rise crouch{0.45f, 0.8f};
    float bodyShift = 0.15f, bodyDrop = 0.12f, roll = -0.045f, headDrop = 0.08f, headPitch = 0.12f;
    glm::vec3 leftRear{-0.56f, 0.135f, -0.43f}, rightRear{0.56f, 0.135f, -0.43f};
    float crouchShare = 0.5f, alert = 0.62f, tailFlick = 0.4f;
    Rise propUp{0.1f, 0.55f};
    float gazeWeight = 0.65f, tailLift = 0.75f;
} yarn;

// The hop runs from 1.65 to 2.2 seconds, inside the stretch from 1.45 to 2.4 in which the crouch
// window is fully open. Keep it inside if the times change, or the body's height will shift during
// the jump.
constexpr struct {
    float cycle = 4.6f;
    Rise crouchUp{1.1f, 0.35f}, crouchDown{2.4f, 0.4f};
    float hopStart = 1.65f, hopLength = 0.55f, hopHeight = 0.2f;
    float standDrop = 0.055f, pitch = -0.08f, headHeight = 0.745f, pawHeight = 0.135f, pawLift = 0.13f;
    float hopThreshold = 0.001f;
    float alert = 1, earFold = 0.05f, tailFlick = 0.8f;
    Rise propUp{0, 0.6f};
    float gazeWeight = 1, tailLift = 1;
} butterfly;

// The stalk is released at 1.4 seconds, exactly when the leap starts. The leap ends at 2.1, and
// the landing squash already begins at 2.05, so the body gives way as it touches down rather than
// after it.
constexpr struct {
    Rise stalkUp{0.2f, 1.2f}, stalkDown{1.4f, 0.12f}, landUp{2.05f, 0.17f}, landDown{2.32f, 0.23f};
    float leapStart = 1.4f, leapLength = 0.7f;
    Rise calm{2.55f, 1};
    float wiggle = 0.025f, wiggleRate = 13, stalkDrop = 0.18f, landDrop = 0.14f, leapHeight = 0.63f;
    float leapPitch = -0.15f, headDrop = 0.07f, stalkPitch = 0.1f, landPitch = 0.08f;
    float frontLift = 0.85f, frontReach = 0.16f, rearLift = 0.78f, rearReach = -0.1f;
    float stalkSquash = 0.09f, landSquash = 0.12f, shadowSpread = 0.63f, calmAlert = 0.6f;
    float earFold = 0.12f, tailFlick = 0.95f, mouseHeight = 0.16f;
    Rise propUp{0, 0.4f};
    float gazeWeight = 0.85f, tailLift = 0.82f;
} pounce;

constexpr struct {
    // Sitting, the torso comes down onto the box's floor (0.07 up), not through it.
    float gatherDrop = 0.23f, landingDrop = 0.19f, sitDrop = 0.2f;
    float gatherPitch = 0.1f, landingPitch = 0.08f, leapPitch = -0.15f;
    float sitHeadDrop = 0.17f, sitHeadBack = 0.18f, sitPitch = 0.16f, gatherPitchHead = -0.09f, sitTilt = 0.12f;
    float stretch = 0.7f, landingSquash = 0.13f, gatherSquash = 0.09f;
    float closeEyes = 0.78f, tailCurl = 0.88f, pleasure = 0.88f;
    Rise boxUp{0.1f, 0.5f};
    glm::vec3 gaze{0.0f, 0.7f, 3.0f};
    float gazeWeight = 0.34f, tailLift = 0.52f, gatherTail = 0.18f, sitTail = -0.36f;
} box;

constexpr float pi = std::numbers::pi_v<float>;

// The smooth step of x clamped to [0, 1]; a value that is not a number counts as 0.
float smooth(float x) {
    // std::clamp would hand a NaN straight through, since all its comparisons are false, hence the
    // separate test. The curve is flat at both ends, so movements start and stop without a jerk:
    // 0.25 gives 0.15625 and 0.5 gives 0.5.
    const float c = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    return (3 - 2 * c) * c * c;
}

// The product up(a, A) * down(a, B) is the usual shape of a passing movement: 0, a rise, a hold, a
// fall and 0 again. It reaches 1 only if A has ended before B starts. In the idle blink A ends at
// 3.6 seconds and B starts at 3.9, so the eyes stay closed for 0.3 seconds.
float up(float t, Rise r) { return smooth((t - r.start) / r.length); }
float down(float t, Rise r) { return 1 - up(t, r); }

// The test follows the conversion because a finite double can be too large for a float. An
// infinite or NaN input counts as 0, so it cannot spread through the sines and fmod calls into the
// pose.
float finite(double value) {
    const float f = static_cast<float>(value);
    return std::isfinite(f) ? f : 0.0f;
}

// Keeps one half of each wave and rests at zero for the other half. Squaring a plain sine instead
// would give two pulses per wave.
float positiveSine(float x) { return std::max(std::sin(x), 0.0f); }

// The rotation Rz(z) * Ry(y) * Rx(x) applied to v.
glm::vec3 turned(glm::vec3 angles, glm::vec3 v) {
    // The x rotation is applied first, then y, then z, and the result depends on that order. For
    // example, angles of (0, pi/2, 0) take the forward axis (0, 0, 1) to (1, 0, 0).
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    v = {v.x, cx * v.y - sx * v.z, sx * v.y + cx * v.z};
    v = {cy * v.x + sy * v.z, v.y, -sy * v.x + cy * v.z};
    return {cz * v.x - sz * v.y, sz * v.x + cz * v.y, v.z};
}

// While the serving bowl is down the fore paws stand back from it (the hind paws stay at rest).
void standBackFromTheBowl(CatRigPose& p, float bowl) {
    // The table holds one paw and the other is its mirror image in x. `bowl` is passed on as the
    // override weight, so the stance comes and goes with the bowl and not with the eating.
    const catrig::BowlPaws& k = catrig::bowlPaws;
    p.paws.leftFront = {-k.x, k.y, k.z};
    p.paws.rightFront = {k.x, k.y, k.z};
    p.pawOverride = bowl;
}

// The angles (x, y, z) of turned() for the rotation Ry(yaw) * Rz(z) * Rx(x) of `rolled`: a body
// rolled about its own length and then turned about the vertical. Continuous while the turned
// body's side stays off the vertical.
glm::vec3 turnedAfterRoll(glm::vec3 rolled, float yaw) {
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const auto yawed = [&](glm::vec3 v) { return glm::vec3(cy * v.x + sy * v.z, v.y, -sy * v.x + cy * v.z); };
    // Finds where each of the three axes ends up, which gives the columns of the rotation matrix.
    // rolled.y is ignored; the turn about the vertical comes from `yaw` alone.
    const glm::vec3 x = yawed(turned({rolled.x, 0.0f, rolled.z}, {1.0f, 0.0f, 0.0f}));
    const glm::vec3 y = yawed(turned({rolled.x, 0.0f, rolled.z}, {0.0f, 1.0f, 0.0f}));
    const glm::vec3 z = yawed(turned({rolled.x, 0.0f, rolled.z}, {0.0f, 0.0f, 1.0f}));
    // Reads the angles back out of the matrix of Rz * Ry * Rx, where x.z is -sin(y), y.z / z.z is
    // tan(x) and x.y / x.x is tan(z). The clamp matters because rounding can push x.z slightly
    // past 1, and asin would then return NaN. With no roll and a yaw of -1.5708, x.z is 1 and the
    // y angle comes out as -1.5708 again.
    return {std::atan2(y.z, z.z), std::asin(std::clamp(-x.z, -1.0f, 1.0f)), std::atan2(x.y, x.x)};
}

} // namespace

// The result depends on the arguments alone, so the same state and scene give the same pose. The
// duration matters only to meal, drink, belly, brush and poop; the other actions run on their age
// alone, and box also on the age of its settling phase.
CatRigPose catChoreography(const CatBehavior::State& state, const CatChoreographyScene& scene) {
    const float a = finite(state.age);
    const float d = finite(state.duration);
    const float clock = finite(state.clock);
    const CatPaws rest = CatPaws::rest();

    // Fields a case does not write keep their default. Each case sets gazeWeight and tailLift
    // itself, and a new one should do the same.
    CatRigPose p;
    // Runs on the clock and not on the action's age, so the start of a new action does not by
    // itself restart the wandering. Cases that have something to look at replace this value
    // further down.
    p.gaze = {look.sideAmplitude * std::sin(look.rate * clock),
              look.height + look.heightAmplitude * std::sin(look.heightRate * look.rate * clock), look.depth};

    switch (state.action) {
    case PetAction::idle: {
        const auto& k = idle;
        // One value drives the body, head, paws, crouch and tail, so the whole cat sits down in
        // step. With s = 1 the body is at 0.95 - 0.14 = 0.81.
        const float s = up(a, k.sit);
        p.bodyPosition.y = 0.95f - k.bodyDrop * s;
        p.bodyAngles.x = k.pitch * s;
        p.headPosition.y = 0.72f + k.headRise * s;
        p.headAngles.z = k.tiltAmplitude * std::sin(k.tiltRate * a);
        p.paws.leftRear = k.leftRear;
        p.paws.rightRear = k.rightRear;
        // Only the height of this paw changes, and its place on the floor stays at rest. The lift
        // is at its full 0.07 from 5.35 to 5.55 seconds.
        p.paws.rightFront.y = rest.rightFront.y + k.pawLift * up(a, k.pawUp) * down(a, k.pawDown);
        p.pawOverride = s;
        p.crouch = s;
        p.closeEyes = k.blink * up(a, k.blinkUp) * down(a, k.blinkDown);
        p.tailCurl = k.tailCurl * s;
        p.pleasure = k.pleasure;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::stroll: {
        const auto& k = stroll;
        p.gaze = {k.gazeAmplitude * std::sin(k.gazeRate * a), k.gazeHeight, k.gazeDepth};
        p.alert = k.alert;
        p.tailFlick = k.tailFlick;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::treat: {
        const auto& k = treat;
        const float l = up(a, k.headUp) * down(a, k.headDown);
        const float chew = up(a, k.chewUp) * down(a, k.chewDown);
        // The bobbing is multiplied by `chew`, so the head is steady while it goes down and moves
        // only when there is something to chew.
        p.headPosition = {0.0f, 0.72f - k.headDrop * l + k.bobAmplitude * std::sin(k.bobRate * a) * chew,
                          0.76f + k.headReach * l};
        p.headAngles.x = k.headPitch * l;
        // The bite is still closing when chewing begins, and the larger of the two wins, so they
        // do not add up to a wider mouth. At 3.25 seconds chewing asks for 0.24 and the bite for
        // about 0.52, so 0.52 is used; chewing takes over as the bite closes.
        p.mouthOpen = std::max((k.chewBase + k.chewSwing * std::cos(pi * (a - k.chewCentre) / k.chewPeriod)) * chew,
                               k.bite * up(a, k.biteUp) * down(a, k.biteDown));
        p.tongue = up(a, k.tongueUp) * down(a, k.tongueDown);
        p.hearts = k.hearts * up(a, k.heartsUp);
        p.pleasure = k.pleasure * up(a, k.pleasureUp);
        p.closeEyes = k.closeEyes * chew;
        p.tailFlick = k.tailFlick * chew;
        p.prop = up(a, k.propUp);
        p.gaze = k.gaze;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::meal: {
        const auto& k = meal;
        // The last argument tells the timeline that this is a meal and not a drink. The paws
        // follow its `bowl` value, while the head, mouth and eyes follow `eating`.
        const PetCareTimeline::Serving serving = PetCareTimeline::serving(a, d, false);
        const float e = serving.eating;
        standBackFromTheBowl(p, serving.bowl);
        const float u = std::fmod(a, k.cycle);
        const float q = up(u, k.lookUp) * down(u, k.lookDown);
        // During a glance the head gives up 23% of its dip and does not rise fully. While eating,
        // the head is at 0.72 - 0.65 = 0.07, and at the height of the glance it is at about 0.22.
        // The reach and the pitch shrink by the same share, so the head moves back along its own
        // path.
        const float dip = e * (1 - k.lookShare * q);
        p.headPosition = {k.swayAmplitude * std::sin(k.swayRate * a) * e,
                          0.72f - k.headDrop * dip + k.chewAmplitude * std::sin(k.chewRate * a) * e,
                          0.76f + k.headReach * dip};
        p.headAngles.x = k.headPitch * dip;
        p.mouthOpen = e * (k.mouthBase + k.mouthSwing * std::sin(k.chewRate * a));
        p.closeEyes = k.closeEyes * e;
        // Timed from the end: the pleasure grows from 0.3 to 0.75 between two seconds and one
        // second before the duration is over. With a duration of 0 that moment has already passed,
        // and the value is 0.75 from the start.
        p.pleasure = k.pleasure + k.pleasureEnd * up(a, {d - k.pleasureLead, k.pleasureLength});
        p.gaze = k.gaze;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::drink: {
        const auto& k = drink;
        const PetCareTimeline::Serving serving = PetCareTimeline::serving(a, d, true);
        const float e = serving.eating;
        standBackFromTheBowl(p, serving.bowl);
        // The sine completes a wave about every 0.6 seconds and its lower half is cut off, so the
        // tongue is out for half of that time. Squaring it below softens the moment at which the
        // tongue starts to move. The head rises slightly with each lap because the same value
        // lifts it.
        const float s = positiveSine(k.lapRate * (a - k.lapStart));
        const float lap = e * s * s;
        p.headPosition = {0.0f, 0.72f - k.headDrop * e + k.lapLift * lap, 0.76f + k.headReach * e};
        p.headAngles.x = k.headPitch * e;
        p.mouthOpen = k.mouthOpen * lap;
        p.tongue = lap;
        p.closeEyes = k.closeEyes * e;
        p.pleasure = k.pleasure;
        p.gaze = k.gaze;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::belly: {
        const auto& k = belly;
        const float roll = up(a, k.roll);
        const glm::vec3 restBody = CatRigPose{}.bodyPosition;
        // Begins at 2.6 seconds, after the roll is complete at 2.35, and has faded out 0.7 seconds
        // before the action ends. It gates the kicking paws, the breathing, the hearts and the
        // tail.
        const float rub = up(a, k.rubUp) * down(a, {d - k.rubEndLead, k.rubEndLength});
        p.bodyPosition = {0.0f, 0.95f - k.bodyDrop * roll, k.bodyBack * roll};
        // The frame update scales the angles by the weight, and the rolled and turned body is no
        // straight line in them: the angles are those of the roll the weight lets show, divided
        // by it, so that a cat blending out rolls back rather than rearing up.
        // The paws turn with the body as it is shown.
        const float shown = std::max(std::clamp(finite(state.weight), 0.0f, 1.0f), k.leastWeight);
        // Half blended in and fully rolled, `shown` is 0.5: the angles are worked out for half the
        // roll and a yaw of -0.7854, then doubled for the pose, so that scaling them by 0.5 gives
        // back this very attitude. At full weight the division changes nothing.
        const glm::vec3 shownAngles = turnedAfterRoll(k.bodyAngles * roll * shown, k.turn * roll * shown);
        // The position does blend in a straight line, so it needs no such correction. The paws are
        // placed from this blended body and not from p.bodyPosition, otherwise they would come
        // away from the torso during a blend.
        const glm::vec3 shownBody = restBody + shown * (p.bodyPosition - restBody);
        p.bodyAngles = shownAngles / shown;
        p.headPosition.y = 0.72f - k.headDrop * roll;
        p.headAngles = k.headAngles * roll;
        // Offsets are relative to the body, unlike the paw positions in the other actions. The
        // kick is added before the rotation, so it follows the rolled body's own up and down. The
        // shifts 0 to 3 are phases in radians that keep the four paws out of step.
        const auto paw = [&](glm::vec3 offset, float shift) {
            offset.y += k.kick * std::sin(k.kickRate * a + shift) * rub;
            return shownBody + turned(shownAngles, offset);
        };
        p.paws = {paw(k.leftFront, 0), paw(k.rightFront, 1), paw(k.leftRear, 2), paw(k.rightRear, 3)};
        p.pawOverride = roll;
        p.pawTilt = k.pawTilt * roll;
        p.squash = k.squash * roll + k.breath * std::sin(k.breathRate * a) * rub;
        // The fourth power narrows the half wave to a short peak, so the eyes stay partly open
        // most of the time and now and then close further, from 0.38 up to 0.73.
        p.closeEyes = roll * (k.closeEyes + k.dreamyEyes * std::pow(positiveSine(k.dreamyRate * a), k.dreamyPower));
        p.tailCurl = k.tailCurl * roll;
        p.pleasure = roll;
        p.earFold = k.earFold * roll;
        p.hearts = rub;
        p.tailFlick = k.tailFlick * rub;
        p.gaze = k.gaze;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::yarn: {
        const auto& k = yarn;
        const CatYarnStroke stroke(a);
        const float side = scene.yarnBatSide;
        const float s = up(a, k.crouch);
        // The sign of `side` mirrors the shift and the roll for the other paw, and `s` holds the
        // lean back until the cat has crouched.
        const float lean = stroke.lean() * s * side;
        p.bodyPosition = {k.bodyShift * lean, 0.95f - k.bodyDrop * s, 0.0f};
        p.bodyAngles.z = k.roll * lean;
        p.headPosition.y = 0.72f - k.headDrop * s;
        p.headAngles.x = k.headPitch * s;
        // Only the batting paw follows the stroke and the other fore paw keeps its default place.
        // A side of exactly 0 counts as the left paw.
        if (side > 0)
            p.paws.rightFront = stroke.paw(rest.rightFront, scene.yarnStrokeAim, side);
        else
            p.paws.leftFront = stroke.paw(rest.leftFront, scene.yarnStrokeAim, side);
        p.paws.leftRear = k.leftRear;
        p.paws.rightRear = k.rightRear;
        p.pawOverride = s;
        p.crouch = k.crouchShare * s;
        p.gaze = scene.yarnPosition;
        p.alert = k.alert;
        p.tailFlick = k.tailFlick;
        p.prop = up(a, k.propUp);
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::butterfly: {
        const auto& k = butterfly;
        // The age is wrapped to one cycle, so the crouch and the hop repeat every 4.6 seconds,
        // while the prop below fades in by the unwrapped age and therefore only once.
        const float u = std::fmod(a, k.cycle);
        const float c = up(u, k.crouchUp) * down(u, k.crouchDown);
        const float j = std::clamp((u - k.hopStart) / k.hopLength, 0.0f, 1.0f);
        const float hopSine = std::sin(pi * j);
        // The squared sine lets the cat leave the floor and come back to it with no vertical
        // speed, and the height peaks at 0.2 halfway through.
        const float h = k.hopHeight * hopSine * hopSine;
        // Outside the crouch window the body is at 0.895, and inside it the body comes up to 0.95,
        // the height the hop starts from.
        p.bodyPosition = {0.0f, 0.95f - k.standDrop * (1 - c) + h, 0.0f};
        p.bodyAngles.x = k.pitch * std::sin(2 * pi * j);
        p.headPosition.y = k.headHeight;
        // On the floor the paws and their override keep the defaults. In the air all four are
        // placed by hand and tucked up further than the body rises: at the top they are at 0.135 +
        // 0.2 + 0.13 = 0.465.
        if (h > k.hopThreshold) {
            for (std::size_t i = 0; i < 4; ++i) p.paws[i].y = k.pawHeight + h + k.pawLift * hopSine;
            p.pawOverride = 1;
        }
        p.alert = k.alert;
        p.gaze = scene.butterflyPosition;
        p.earFold = k.earFold;
        p.tailFlick = k.tailFlick * (1 - c);
        p.prop = up(a, k.propUp);
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::nap: {
        const auto& k = nap;
        const float s = up(a, k.settle);
        const float yawn = up(a, k.yawnUp) * down(a, k.yawnDown);
        p.bodyPosition = {0.0f, 0.95f - k.bodyDrop * s, 0.0f};
        p.bodyAngles = k.bodyAngles * s;
        // Added to the default head position, so a change to that default moves the sleeping head
        // too.
        p.headPosition += k.headShift * s;
        p.headAngles = k.headAngles * s;
        p.paws = {k.leftFront, k.rightFront, k.leftRear, k.rightRear};
        // The paw targets above are fixed from the first moment; it is this weight that brings
        // them in as the cat lies down.
        p.pawOverride = p.crouch = p.sleep = s;
        p.squash = k.squash * s;
        p.mouthOpen = k.yawn * yawn;
        p.closeEyes = up(a, k.eyes);
        p.tailCurl = s;
        p.earFold = k.earFold * s;
        p.pleasure = k.pleasure;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::wake: {
        const auto& k = wake;
        const float w = up(a, k.stretchUp) * down(a, k.stretchDown);
        const float yawn = up(a, k.yawnUp) * down(a, k.yawnDown);
        p.bodyPosition = {0.0f, 0.95f - k.bodyDrop * w, k.bodyBack * w};
        p.bodyAngles.x = k.pitch * w;
        p.headPosition.y = 0.72f - k.headDrop * w;
        // The head tips with the yawn and drops with the stretch, so the two movements have
        // separate timing although they overlap.
        p.headAngles.x = k.headPitch * yawn;
        // The fore paws go forward and the hind paws back by different amounts, 0.36 and 0.22,
        // while the body moves back by 0.12.
        p.paws.leftFront.z += k.frontReach * w;
        p.paws.rightFront.z += k.frontReach * w;
        p.paws.leftRear.z += k.rearReach * w;
        p.paws.rightRear.z += k.rearReach * w;
        p.pawOverride = p.stretch = w;
        p.mouthOpen = k.mouthOpen * yawn;
        p.closeEyes = k.closeEyes * yawn;
        p.earFold = k.earFold * yawn;
        p.tongue = up(a, k.lickUp) * down(a, k.lickDown);
        p.pleasure = k.pleasure;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift + k.tailLiftStretch * w;
        break;
    }
    case PetAction::medicine: {
        const auto& k = medicine;
        const float m = up(a, k.up) * down(a, k.down);
        p.headAngles.x = k.headPitch * m;
        // Base and swing are both 0.5, so the tongue moves between 0 and 1 within the window, at 8
        // radians per second.
        p.tongue = m * (k.tongueBase + k.tongueSwing * std::sin(k.tongueRate * a));
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::brush: {
        const auto& k = brush;
        // Every moving part is scaled by this one value, so the pose returns to standing when it
        // reaches 0.
        const float b = PetCareTimeline::brushing(a, d);
        p.bodyPosition.y = 0.95f - k.bodyDrop * b;
        p.headAngles = k.headAngles * b;
        p.closeEyes = k.closeEyes * b;
        p.tailCurl = k.tailCurl * b;
        p.pleasure = k.pleasure * b;
        p.hearts = k.hearts * b;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::poop: {
        const auto& k = poop;
        const PetCareTimeline::LitterVisit v = PetCareTimeline::litterVisit(a, d);
        // The same lift goes into the body and all four paws, so the cat is raised as a whole by
        // up to 0.14 and its legs keep their length. Anything added to this case that should stand
        // in the tray needs it too.
        const float lift = k.trayLift * v.tray;
        p.bodyPosition.y = 0.95f - k.squatDrop * v.squat + lift;
        p.bodyAngles.x = k.squatPitch * v.squat;
        p.headPosition.y = 0.72f - k.sniffDrop * v.sniff;
        p.headAngles = {k.sniffPitch * v.sniff + k.scratchPitch * v.scratch, k.squatYaw * v.squat, 0.0f};
        // This paw alone does the scratching: it rises by up to 0.18 and is drawn back by up to
        // 0.43. The hind paws below spread apart and move forward with the squat.
        p.paws.leftFront = {rest.leftFront.x, rest.leftFront.y + lift + k.scratchLift * v.scratch,
                            rest.leftFront.z + k.scratchReach * v.scratch};
        p.paws.rightFront.y += lift;
        p.paws.leftRear = {rest.leftRear.x - k.squatSpread * v.squat, rest.leftRear.y + lift,
                           rest.leftRear.z + k.squatReach * v.squat};
        p.paws.rightRear = {rest.rightRear.x + k.squatSpread * v.squat, rest.rightRear.y + lift,
                            rest.rightRear.z + k.squatReach * v.squat};
        p.pawOverride = v.tray;
        p.closeEyes = k.closeEyes * v.squat;
        p.tailCurl = k.tailCurl + k.squatCurl * v.squat;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift + k.squatTailLift * v.squat;
        break;
    }
    case PetAction::litter: {
        const auto& k = litter;
        const float l = up(a, k.settle);
        // From 11.1 to 12.1 seconds this fades out the watching, both the tilting head and the
        // gaze, and brings in the pleasure in their place.
        const float x = up(a, k.content);
        p.bodyPosition.y = 0.95f - k.bodyDrop * l;
        p.headAngles.z = k.tiltAmplitude * std::sin(k.tiltRate * a) * (1 - x);
        p.paws.leftRear = k.leftRear;
        p.paws.rightRear = k.rightRear;
        p.pawOverride = p.crouch = l;
        p.tailCurl = k.tailCurl * l;
        p.pleasure = k.pleasure * x;
        p.gaze = k.gaze;
        p.gazeWeight = k.gazeWeight * (1 - x);
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::groom: {
        const auto& k = groom;
        // Before the lead is over u stays at 0, where the paw, lick and stroke are all zero, so
        // the cat sits down before it begins to groom.
        const float u = std::fmod(std::max(a - k.lead, 0.0f), k.cycle);
        const float g = up(u, k.pawUp) * down(u, k.pawDown);
        const float h = down(u, k.strokeDown);
        const float s1 = up(a, k.sit);
        const float s2 = up(u, k.strokeUp);
        const float l = positiveSine(k.lickRate * u);
        const float lick = l * l * up(u, k.lickUp) * down(u, k.lickDown);
        p.bodyPosition = {k.bodyShift * g, 0.95f - k.bodyDrop * s1, 0.0f};
        p.headPosition = {k.headShift * g, 0.72f - k.headDrop * s1, 0.76f};
        p.headAngles = {k.headAngles.x * g, k.headAngles.y * g, k.headAngles.z * h * s2};
        p.paws.leftRear = k.leftRear;
        p.paws.rightRear = k.rightRear;
        p.pawOverride = p.crouch = s1;
        p.pawTilt = k.pawTilt * g;
        p.groomReach = g * s1;
        // `h` falls and `s2` rises within the cycle, so their product is the stroke's window:
        // fully on from 2.55 to 3.4 seconds. The same product tilts the head, closes the eyes and
        // folds the ears, which keeps them in time with the paw.
        p.groomStroke = h * s2;
        p.closeEyes = k.closeEyes + k.strokeEyes * h * s2;
        p.mouthOpen = k.mouthOpen * lick;
        p.tongue = lick;
        p.earFold = k.earFold * h * s2;
        p.tailCurl = k.tailCurl * s1;
        p.pleasure = k.pleasure;
        p.gaze = k.gaze;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::knead: {
        const auto& k = knead;
        const float s = up(a, k.settle);
        const float theta = k.rate * (a - k.start);
        const float p1 = positiveSine(theta);
        // Half a wave behind the first, so one paw is down whenever the other is up.
        const float p2 = positiveSine(theta + pi);
        p.bodyPosition = {k.swayAmplitude * std::sin(k.rate * a) * s,
                          0.95f - k.bodyDrop * s - k.pressDrop * s * (p1 + p2), 0.0f};
        p.headPosition = {0.0f, 0.72f - k.headDrop * s, k.headDepth};
        p.headAngles.x = k.headPitch * s;
        p.paws = {k.leftFront, k.rightFront, k.leftRear, k.rightRear};
        p.paws.leftFront.y += k.pawLift * p1 * s;
        p.paws.rightFront.y += k.pawLift * p2 * s;
        p.pawOverride = s;
        p.crouch = k.crouch * s;
        p.pawTilt = k.pawTilt;
        p.closeEyes = k.closeEyes + k.blinkAmplitude * std::sin(k.blinkRate * a);
        p.tailCurl = k.tailCurl * s;
        p.hearts = k.hearts * s;
        p.earFold = k.earFold;
        p.pleasure = k.pleasure;
        p.gaze = k.gaze;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::box: {
        const auto& k = box;
        // Has a value only in the settling phase, where it tells boxMotion how long ago the cat
        // began to get out. In the other phases the motion depends on the age alone.
        std::optional<float> exitingAt;
        if (state.phase == CatPhase::settle) exitingAt = finite(state.phaseAge);
        // The motion's fields by position: hop is `arc`, rise `sink`, gather `crouch`, sit `tuck`
        // and hold `inside`.
        const PetCareTimeline::BoxMotion m = PetCareTimeline::boxMotion(a, exitingAt);
        p.box = m;
        const PetCareTimeline::BoxMotion::Paw front = m.paw(true);
        const PetCareTimeline::BoxMotion::Paw hind = m.paw(false);
        // Both fore paws share one offset, as do both hind paws. The x part is zero, so the paws
        // keep their distance from each other.
        p.paws.leftFront += glm::vec3(0.0f, front.height, front.reach);
        p.paws.rightFront += glm::vec3(0.0f, front.height, front.reach);
        p.paws.leftRear += glm::vec3(0.0f, hind.height, hind.reach);
        p.paws.rightRear += glm::vec3(0.0f, hind.height, hind.reach);
        // `arc` and `sink` are added, so positive values raise the body; the three drops for
        // gathering, landing and sitting are subtracted on top of that.
        p.bodyPosition.y =
            0.95f + m.arc + m.sink - k.gatherDrop * m.crouch - k.landingDrop * m.landing - k.sitDrop * m.tuck;
        p.bodyAngles.x =
            k.gatherPitch * m.crouch + k.landingPitch * m.landing + k.leapPitch * std::sin(2 * pi * m.leap);
        p.headPosition = {0.0f, 0.72f - k.sitHeadDrop * m.tuck, 0.76f - k.sitHeadBack * m.tuck};
        p.headAngles = {k.sitPitch * m.tuck + k.gatherPitchHead * m.crouch, 0.0f, k.sitTilt * m.tuck};
        p.stretch = k.stretch * std::sin(pi * m.leap);
        p.squash = k.landingSquash * m.landing + k.gatherSquash * m.crouch;
        p.crouch = m.tuck;
        p.pawOverride = m.inside;
        p.closeEyes = k.closeEyes * m.tuck;
        p.tailCurl = k.tailCurl * m.tuck;
        p.pleasure = k.pleasure * m.tuck;
        p.boxVisibility = up(a, k.boxUp);
        p.gaze = k.gaze;
        // The gaze fades out completely as the cat tucks in, while the tail lift in the same
        // movement goes from 0.52 down to 0.16.
        p.gazeWeight = k.gazeWeight * (1 - m.tuck);
        p.tailLift = k.tailLift + k.gatherTail * m.crouch + k.sitTail * m.tuck;
        break;
    }
    case PetAction::pounce: {
        const auto& k = pounce;
        const float cr = up(a, k.stalkUp) * down(a, k.stalkDown);
        const float lp = up(a, k.landUp) * down(a, k.landDown);
        const float j = std::clamp((a - k.leapStart) / k.leapLength, 0.0f, 1.0f);
        const float arc = std::sin(pi * j);
        // Scaled by the stalk, so the wiggle grows as the cat crouches and is gone 0.12 seconds
        // after take-off. The same value moves the body sideways and rolls it, which keeps the two
        // in time.
        const float wiggle = std::sin(k.wiggleRate * a) * cr;
        // The body is at 0.77 at the end of the stalk, and at the top of the leap, 1.75 seconds
        // in, at 0.95 + 0.63 = 1.58. By then the stalk has ended and the landing has not begun.
        p.bodyPosition = {k.wiggle * wiggle, 0.95f - k.stalkDrop * cr - k.landDrop * lp + k.leapHeight * arc, 0.0f};
        p.bodyAngles = {k.leapPitch * std::sin(2 * pi * j), 0.0f, k.wiggle * wiggle};
        p.headPosition.y = 0.72f - k.headDrop * cr;
        p.headAngles.x = k.stalkPitch * cr + k.landPitch * lp;
        p.paws.leftFront += glm::vec3(0.0f, k.frontLift * arc, k.frontReach * arc);
        p.paws.rightFront += glm::vec3(0.0f, k.frontLift * arc, k.frontReach * arc);
        p.paws.leftRear += glm::vec3(0.0f, k.rearLift * arc, k.rearReach * arc);
        p.paws.rightRear += glm::vec3(0.0f, k.rearLift * arc, k.rearReach * arc);
        // Stays at 1 throughout. Before and after the leap `arc` is zero, so the paws are simply
        // held at their default places.
        p.pawOverride = 1;
        p.squash = k.stalkSquash * cr + k.landSquash * lp;
        p.shadowSpread = k.shadowSpread * arc;
        p.alert = 1 - k.calmAlert * up(a, k.calm);
        p.earFold = k.earFold * cr;
        p.tailFlick = k.tailFlick * cr;
        p.gaze = scene.mousePoint;
        p.prop = up(a, k.propUp);
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::curious:
    case PetAction::cursor: {
        const auto& k = curious;
        const bool pointer = state.action == PetAction::cursor;
        // Full effect up to a speed of 4, half at 14.5 and none from 25 on, so a fast cat does not
        // sniff or tilt its head.
        const float v = 1 - smooth((finite(state.speed) - k.fadeSpeed) / k.fadeRange);
        // The sixth power turns the half wave into a short sniff about every 1.2 seconds.
        const float n = std::pow(positiveSine(k.sniffRate * a), k.sniffPower) * v;
        p.bodyPosition.y = 0.95f - (pointer ? k.cursorBodyDrop : k.bodyDrop) * v;
        p.headPosition.z = 0.76f + k.headReach * n;
        p.headAngles.z = k.tiltAmplitude * std::sin(k.tiltRate * a) * v;
        // Added to the slower tilt set just before, so the head moves less evenly when the cat
        // watches the pointer.
        if (pointer) p.headAngles.z += k.cursorTiltAmplitude * std::sin(k.cursorTiltRate * a) * v;
        p.gaze = scene.watchPoint;
        p.alert = k.alert;
        p.closeEyes = k.closeEyes * n;
        p.earFold = pointer ? k.cursorEarFold : 0.0f;
        p.tailFlick = (pointer ? k.cursorTailFlick : k.tailFlick) * v;
        p.gazeWeight = k.gazeWeight;
        p.tailLift = k.tailLift;
        break;
    }
    case PetAction::leave: {
        const auto& k = leave;
        // A short glance: full at 0.28 seconds, held until 0.65 and gone at 1. The gaze weight is
        // scaled by it as well, so the cat looks at the point only during the glance.
        const float l = up(a, k.lookUp) * down(a, k.lookDown);
        p.headAngles = {0.0f, k.headYaw * l, k.headTilt * l};
        p.gaze = k.gaze;
        p.tailFlick = k.tailFlick * l;
        p.gazeWeight = k.gazeWeight * l;
        p.tailLift = k.tailLift;
        break;
    }
    default:
        // An action without a case of its own keeps the default pose and the wandering gaze set
        // before the switch.
        p.gazeWeight = other.gazeWeight;
        p.tailLift = other.tailLift;
        break;
    }
    return p;
}

CatRigPose CatRig::choreography(const CatBehavior& behavior) const {
    const CatBehavior::State& state = behavior.state();
    // Takes the props' places from motion_ as they are at the time of the call, so they have to be
    // up to date before this runs. Points not filled in keep the scene's defaults, and the cases
    // for other actions do not read them.
    CatChoreographyScene scene{.butterflyPosition = motion_.butterflyPosition,
                               .yarnPosition = motion_.yarnPosition,
                               .yarnBatSide = motion_.yarnBatSide,
                               .yarnStrokeAim = motion_.yarnStrokeAim};
    // The two window points are mapped only for the actions that watch them.
    if (state.action == PetAction::curious || state.action == PetAction::cursor)
        scene.watchPoint = propPoint(glm::vec2(state.gaze), 0, behavior);
    else if (state.action == PetAction::pounce)
        scene.mousePoint = groundPropPoint(motion_.mousePoint, pounce.mouseHeight, behavior);
    return catChoreography(state, scene);
}

} // namespace tumbletoe
