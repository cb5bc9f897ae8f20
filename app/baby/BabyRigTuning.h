#pragma once
// The baby's tuning: every number of its choreography (BabyPose), of the rig's frame, of the
// parts the rig builds and of the looks' defaults, each named once (the shapes' sculpting and the
// hair locks keep theirs beside them). Model space: y up, the baby seated at the origin reaching
// toward +z, lengths in the rig's model units, times in seconds, rates in radians per second,
// angles in radians. An x marked "times the side" is the right side's; the left mirrors it.
#include "app/core/CompanionSettings.h"

#include <cstdint>

#include <glm/vec3.hpp>

namespace tumbletoe::babyrig {

// A fade in and out over time: up from a to b, held, down from c to d.
struct Window {
    float a, b, c, d;
};

// ---- Body ----
// Rest lengths of the limb segments between their cap centres, shared by the pose solver and the
// segment meshes.
inline constexpr float upperArmLength = 0.39f;
inline constexpr float forearmLength = 0.34f;
inline constexpr float thighLength = 0.43f;
inline constexpr float shinLength = 0.43f;
// The shin's length squared, as the crawling foot's reach.
inline constexpr float shinReachSquared = 0.1849f;
// The head's ellipsoid radii, also used to sculpt the head mesh.
inline constexpr glm::vec3 headRadii{0.6f, 0.565f, 0.49f};
// The lowest a hand, elbow, foot and knee may go.
inline constexpr float handFloor = 0.105f;
inline constexpr float elbowFloor = 0.124f;
inline constexpr float footFloor = 0.091f;
inline constexpr float kneeFloor = 0.156f;
// The shoulder below and beside the chest (x times the side), and the elbow's bend seated and
// crawling (x times the side).
inline constexpr glm::vec3 shoulder{0.3f, -0.045f, 0.0f};
inline constexpr glm::vec3 elbowBend{1.0f, -0.44f, 0.15f};
inline constexpr glm::vec3 crawlElbowBend{0.3f, -0.16f, -1.0f};
// The hip joint beside the hip (x times the side), and the knee's bend (x times the side).
inline constexpr glm::vec3 hipJoint{0.205f, 0.013f, 0.0f};
inline constexpr glm::vec3 kneeBend{0.44f, -0.45f, 1.0f};

// The limb solver: the reach is kept this far inside what the segments span, and directions
// shorter than tinyLength, joints nearer than tinyBend, count as none.
inline constexpr float reachMargin = 0.004f;
inline constexpr float tinyLength = 0.0001f;
inline constexpr float tinyBend = 0.001f;

// ---- The seated base, with its idle breathing, swaying, babbling and blinking ----
namespace seat {
inline constexpr glm::vec3 hip{0.0f, 0.34f, -0.055f};
inline constexpr glm::vec3 chest{0.0f, 0.94f, 0.025f};
inline constexpr glm::vec3 head{0.0f, 1.48f, 0.103f};
inline constexpr glm::vec3 hand{0.5f, 0.345f, 0.36f};     // x times the side; clear of the foot
inline constexpr glm::vec3 foot{0.35f, footFloor, 0.52f}; // x times the side
inline constexpr float breathRate = 3.1f;
inline constexpr float chestBreath = 0.012f;
inline constexpr float headBreath = 0.016f;
inline constexpr float swayRate = 1.47f;
inline constexpr float headSway = 0.018f;
inline constexpr float headRoll = 0.065f;
inline constexpr float nodRate = 1.18f;
inline constexpr float nod = 0.044f;
inline constexpr float mouth = 0.16f;
inline constexpr float babbleRate = 4.3f;
inline constexpr float babble = 0.08f;
} // namespace seat

namespace blink {
inline constexpr float period = 4.4f;
// The lids close over [closeFrom, closeBy] and open again over [openFrom, openBy] of each period.
inline constexpr float closeFrom = 3.75f;
inline constexpr float closeBy = 3.83f;
inline constexpr float openFrom = 3.85f;
inline constexpr float openBy = 3.99f;
inline constexpr float depth = 0.96f;
// The eyes never close further than this.
inline constexpr float minOpen = 0.035f;
} // namespace blink

// ---- Crawling: the travelling gait ----
namespace crawl {
// The speed (stage points per second) at which the crawl has fully taken over.
inline constexpr float fullSpeed = 14.0f;
// How much a stroll or a walk to the pointer crawls even standing still, by the activity's weight.
inline constexpr float travelWeight = 0.74f;
// Above this crawl the face is curious whatever the activity.
inline constexpr float curiousFrom = 0.5f;
// The cycle: the stance part, the swing part and the stride's length in depth.
inline constexpr float stance = 0.67f;
inline constexpr float swing = 0.33f;
inline constexpr float stride = 0.49368423f;
// The right limbs' phase behind the left ones, in cycles.
inline constexpr float otherSide = 0.5f;
// The phase the side sway lags behind the gait, in cycles.
inline constexpr float swayLag = 0.24f;
// Hip, chest and head, with their sway across (times the gait's sway) and bounce up.
inline constexpr glm::vec3 hip{0.0f, 0.499f, -0.39f};
inline constexpr float hipSway = 0.035f;
inline constexpr float hipBounce = 0.01f;
inline constexpr glm::vec3 chest{0.0f, 0.657f, 0.255f};
inline constexpr float chestSway = -0.05f;
inline constexpr float chestBounce = 0.019f;
inline constexpr glm::vec3 head{0.0f, 1.013f, 0.608f};
inline constexpr float headSway = -0.036f;
inline constexpr float headBounce = 0.02f;
inline constexpr float headDip = 0.15f;
inline constexpr float headDipBounce = 0.022f;
inline constexpr float headRoll = 0.06f;
// The hands on the floor (x times the side) and how high they lift in the swing.
inline constexpr glm::vec3 hand{0.348f, handFloor, 0.525f};
inline constexpr float handLift = 0.129f;
// The knees on the floor (x times the side), how high they lift, and the thigh's span.
inline constexpr glm::vec3 knee{0.262f, 0.163f, -0.384f};
inline constexpr float kneeLift = 0.09f;
inline constexpr float shortestThigh = 0.321f;
inline constexpr float longestThigh = 0.453f;
// The shins turned back along the floor (times the side), the feet following the knee's lift
// and hanging a little below it.
inline constexpr float footYaw = 3.086f;
inline constexpr float footLift = 0.78f;
inline constexpr float footDrop = 0.034f;
} // namespace crawl

// ---- The activities ----
// Rising to stand and sitting back down, holding on.
namespace stand {
inline constexpr Window lean{0.45f, 1.65f, 4.7f, 5.62f};
inline constexpr Window rise{1.25f, 2.9f, 4.06f, 4.65f};
inline constexpr Window handsDown{3.87f, 4.36f, 4.7f, 5.25f};
inline constexpr float swayRate = 6.6f;
inline constexpr float hipSway = 0.085f;
inline constexpr float chestSway = 0.13f;
inline constexpr float headSway = 0.14f;
inline constexpr float headRoll = -0.17f;
// How far hip and upper body rise, and how far they lean (the hip back, chest and head forward).
inline constexpr float hipRise = 0.49f;
inline constexpr float upperRise = 0.51f;
inline constexpr float leanDepth = 0.035f;
// The hands held up (x times the side) with their reach up as the baby rises, then brought down.
inline constexpr glm::vec3 handUp{0.8f, 0.96f, 0.25f};
inline constexpr float handReach = 0.35f;
inline constexpr glm::vec3 handDown{0.56f, seat::hand.y, 0.46f};
inline constexpr float handDownRise = 0.33f;
inline constexpr glm::vec3 foot{0.245f, footFloor, 0.18f};
inline constexpr float effortMouth = 0.55f;
inline constexpr float riseMouth = 0.4f;
// Above this weight the face shows the effort.
inline constexpr float effortFrom = 0.18f;
} // namespace stand

namespace nap {
inline constexpr float settle = 1.65f;
// Hip and chest lie high enough that the onesie's side clears the floor.
inline constexpr glm::vec3 hip{0.285f, 0.36f, 0.02f};
inline constexpr glm::vec3 chest{-0.12f, 0.58f, 0.15f};
inline constexpr float chestBreath = 0.02f;
inline constexpr glm::vec3 head{-0.56f, 0.68f, 0.24f};
inline constexpr float headBreath = 0.018f;
inline constexpr float headPitch = 0.14f;
inline constexpr float headRoll = 0.52f;
inline constexpr glm::vec3 leftHand{-0.54f, 0.13f, 0.72f};
inline constexpr glm::vec3 rightHand{0.24f, 0.22f, 0.54f};
inline constexpr glm::vec3 leftFoot{0.44f, 0.11f, 0.64f};
inline constexpr glm::vec3 rightFoot{0.68f, 0.1f, 0.35f};
inline constexpr float eyeClosing = 0.97f;
} // namespace nap

// The arms stretched up, waking and before a cuddle.
namespace stretch {
inline constexpr Window window{0.45f, 1.2f, 2.8f, 4.1f};
inline constexpr glm::vec3 hand{0.68f, 1.18f, 0.2f}; // x times the side
inline constexpr float mouth = 0.4f;
} // namespace stretch

namespace cuddle {
inline constexpr glm::vec3 hand{0.45f, 0.84f, 0.54f}; // x times the side
inline constexpr float hold = 0.85f;
inline constexpr float eyeClosing = 0.66f;
} // namespace cuddle

// Crying, and the meltdown's wider arms.
namespace cry {
inline constexpr float sobRate = 9.4f;
inline constexpr float handSpread = 0.56f;
inline constexpr float meltdownHandSpread = 0.76f;
inline constexpr float handHeight = 0.56f;
inline constexpr float handSob = 0.22f;
inline constexpr float handDepth = 0.32f;
inline constexpr float kickRate = 10.0f;
inline constexpr float kick = 0.048f;
// The second foot's kicking phase behind the first: half a turn written to two places, a little
// short of pi.
inline constexpr float secondFootPhase = 3.14f;
inline constexpr float headLift = 0.035f;
inline constexpr float headSob = 0.052f;
inline constexpr float headTilt = 0.04f;
inline constexpr float headTiltSob = 0.12f;
inline constexpr float headRollKept = 0.7f;
inline constexpr float mouth = 0.51f;
inline constexpr float mouthSob = 0.31f;
inline constexpr float squint = 0.59f;
inline constexpr float squintSob = 0.27f;
} // namespace cry

namespace giggle {
inline constexpr float rate = 13.0f;
inline constexpr float base = 0.52f;
inline constexpr float shake = 0.48f;
inline constexpr float chestBounce = 0.036f;
inline constexpr float handBounce = 0.115f;
inline constexpr float headBounce = 0.066f;
inline constexpr float rollRate = 4.6f;
inline constexpr float roll = 0.105f;
inline constexpr float mouth = 0.63f;
inline constexpr float eyeClosing = 0.72f;
} // namespace giggle

namespace peekaboo {
inline constexpr float cycle = 3.0f;
inline constexpr Window hide{0.16f, 0.95f, 1.46f, 2.06f};
inline constexpr float chestRise = 0.115f;
inline constexpr float chestLean = 0.143f;
inline constexpr float headDrop = -0.073f;
inline constexpr float headBack = -0.101f;
inline constexpr glm::vec3 hand{0.24f, 1.362f, 0.735f}; // x times the side
inline constexpr float palmPitch = -1.12f;
inline constexpr float mouth = 0.28f;
} // namespace peekaboo

// Shaking the rattle in the right hand.
namespace toy {
inline constexpr float shakeRate = 17.0f;
inline constexpr float shake = 0.07f;
inline constexpr glm::vec3 hand{0.55f, 0.74f, 0.51f};
inline constexpr float shakeLift = 0.55f;
inline constexpr float headTurn = 0.066f;
} // namespace toy

// Soother, bottle and spoon: the right hand at the mouth.
namespace feed {
inline constexpr float chestLean = 0.105f;
inline constexpr float headNod = 0.08f;
inline constexpr float mouth = 0.22f;
inline constexpr float chewRate = 5.7f;
inline constexpr float chew = 0.2f;
inline constexpr float eyeNarrowing = 0.17f;
inline constexpr glm::vec3 sootherHand{0.288f, 1.06f, 0.785f};
inline constexpr glm::vec3 bottleHand{0.205f, 1.06f, 0.785f};
inline constexpr glm::vec3 spoonHand{0.288f, 1.06f, 0.725f};
inline constexpr float spoonRate = 2.5f;
inline constexpr float spoonSwing = 0.085f;
} // namespace feed

namespace poop {
inline constexpr Window push{0.8f, 2.6f, 4.1f, 6.1f};
inline constexpr float strainRate = 6.0f;
inline constexpr float handSpread = 0.076f;
inline constexpr float headDrop = -0.085f;
inline constexpr float headLean = 0.09f;
inline constexpr float headPitch = 0.19f;
inline constexpr float mouth = 0.1f;
inline constexpr float mouthStrain = 0.23f;
inline constexpr float eyeClosing = 0.75f;
// The burst of smell; its puffs start from stink.a on.
inline constexpr Window stink{2.55f, 2.73f, 3.65f, 4.41f};
} // namespace poop

// Kicking on the changing mat.
namespace diaper {
inline constexpr float kickRate = 5.3f;
inline constexpr float handBounce = 0.13f;
inline constexpr float kick = 0.046f;
inline constexpr float headBounce = 0.037f;
inline constexpr float mouth = 0.25f;
} // namespace diaper

namespace bath {
// The water's surface in the tub.
inline constexpr float waterLevel = 0.535f;
inline constexpr float settle = 0.5f;
inline constexpr float splashRate = 5.3f;
inline constexpr float sink = 0.075f;
inline constexpr float chestSink = 0.056f;
inline constexpr float chestSplash = 0.018f;
inline constexpr float headSink = 0.043f;
inline constexpr float headSplash = 0.019f;
inline constexpr glm::vec3 leftHand{-0.41f, waterLevel, 0.34f};
inline constexpr glm::vec3 rightHand{0.42f, waterLevel, 0.32f};
inline constexpr float handSplash = 0.12f;
inline constexpr float mouthRate = 2.02f;
inline constexpr float mouth = 0.24f;
} // namespace bath

// Props: shown once the activity's gesture passes showFrom, and put away putAway seconds before
// the activity ends, but shown for at least shownAtLeast.
namespace props {
inline constexpr float showFrom = 0.32f;
inline constexpr float putAway = 0.38f;
inline constexpr float shownAtLeast = 2.0f;
} // namespace props

// The meltdown's placement on the stage: the baby (babyHeight by babyWidth stage points, and of
// babyArea, at size 1) as large as fits those shares of the stage, in its middle, its feet
// footDrop of its height below.
namespace meltdown {
inline constexpr float babyHeight = 123.12f;
inline constexpr float babyWidth = 104.88f;
inline constexpr float babyArea = 12912.826f;
inline constexpr float heightShare = 0.86f;
inline constexpr float widthShare = 0.84f;
inline constexpr float areaShare = 0.48f;
inline constexpr float footDrop = 0.45f;
} // namespace meltdown

// ---- The rig's frame: the body, face and props posed from the pose ----
namespace body {
// The torso sits this share of the way from the hip to the chest, the neck this far below the
// middle of chest and head, the shadow this far in front of the torso.
inline constexpr float torsoAlong = 0.52f;
inline constexpr float neckDrop = 0.035f;
inline constexpr float shadowAhead = 0.11f;
// The sleeves and pant legs cover this share of the upper arm and thigh; the rest lengths of
// their meshes.
inline constexpr float sleeveCover = 0.53f;
inline constexpr float sleeveLength = 0.2067f;
inline constexpr float pantLegLength = 0.2279f;
// The hands turn out (times the side) by handTurn seated, handTurnCrawl less crawling; the
// feet by footTurn, footTurnCrawl more crawling.
inline constexpr float handTurn = 0.2f;
inline constexpr float handTurnCrawl = 0.14f;
inline constexpr float footTurn = 0.16f;
inline constexpr float footTurnCrawl = 2.79f;
// A span shorter than this turns its part nowhere.
inline constexpr float tinySpan = 0.001f;
} // namespace body

namespace face {
// Where the face reddens during a meltdown, and the cheeks of the calm and flushed states.
inline constexpr std::uint32_t flushColor = 0xF44548;
inline constexpr float flushAmount = 0.48f;
inline constexpr std::uint32_t cheekColor = 0xE76A67;
inline constexpr float calmCheeks = 0.25f;
inline constexpr float flushedCheeks = 0.54f;
// The nose: the face's colour this far toward the cheek colour.
inline constexpr float noseBlush = 0.16f;
} // namespace face

// The mouth's scale: width (wider smiling, widening as a crying mouth opens), height closed and
// how much it grows opening (more crying), depth; it pushes forward by push as it opens.
namespace mouth {
inline constexpr glm::vec3 at{0.0f, -0.286f, 0.0f}; // on the face surface (z from its depth)
inline constexpr float width = 0.106f;
inline constexpr float smileWidth = 0.125f;
inline constexpr float cryWiden = 0.029f;
inline constexpr float closedHeight = 0.018f;
inline constexpr float opening = 0.063f;
inline constexpr float cryOpening = 0.092f;
inline constexpr float depth = 0.026f;
inline constexpr float push = 0.023f;
// Open wider than these, a smile shows its teeth, a crying mouth its highlight, any mouth its
// inside.
inline constexpr float teethFrom = 0.38f;
inline constexpr float cryHighlightFrom = 0.66f;
inline constexpr float insideFrom = 0.21f;
} // namespace mouth

// The eyes close by squashing and sink by sink as they close; the brows tilt (times the side)
// calm, crying and in a meltdown, turn by browTurn and sit raised or lowered while crying.
namespace eyes {
inline constexpr glm::vec3 pivot{0.237f, -0.036f, 0.431f}; // x times the side
inline constexpr float sink = 0.033f;
inline constexpr float calmBrows = 0.05f;
inline constexpr float cryingBrows = -0.36f;
inline constexpr float meltdownBrows = 0.31f;
inline constexpr float browTurn = 0.11f;
inline constexpr float raisedBrows = 0.175f;
inline constexpr float loweredBrows = 0.148f;
} // namespace eyes

// Tears, once a crying mouth opens past from: each drop wells up under its eye's lower lid (at x
// times the side, its top overlapping the lid by well) and runs down the cheek, fall down and
// outward out, at rate cycles per second, stretching as it goes; it rides on the skin, its middle
// lift in front of the face surface. The two of a side run otherDrop of a cycle apart.
namespace tears {
inline constexpr float from = 0.28f;
inline constexpr float rate = 1.32f;
inline constexpr float otherDrop = 0.5f;
inline constexpr float x = 0.31f;
inline constexpr float well = 0.008f;
inline constexpr float outward = 0.03f;
inline constexpr float fall = 0.13f;
inline constexpr float lift = 0.008f;
inline constexpr float width = 0.023f;
inline constexpr float length = 0.025f;
inline constexpr float stretch = 0.032f;
} // namespace tears

// The duck bobbing and turning on the water, the bubbles circling the tub and rising.
namespace bathToys {
inline constexpr glm::vec3 duck{-0.55f, 0.541f, 0.52f};
inline constexpr float bobRate = 3.1f;
inline constexpr float bob = 0.015f;
inline constexpr float duckTurn = 0.66f;
inline constexpr float turnRate = 1.4f;
inline constexpr float turn = 0.2f;
inline constexpr float rockRate = 3.0f;
inline constexpr float rock = 0.098f;
inline constexpr float tubCentreDepth = 0.12f;
inline constexpr float circleRate = 0.68f;
inline constexpr float bubbleSpacing = 2.08f; // radians between bubbles
inline constexpr float circleAcross = 0.6f;
inline constexpr float circleDeep = 0.48f;
inline constexpr float riseRate = 0.35f;
inline constexpr float riseStagger = 0.21f; // cycles between bubbles
inline constexpr float rise = 0.28f;
} // namespace bathToys

// The smell puffs beside the hip: a burst of strength diaperStink, puff i from poop::stink.a +
// burstStagger i seconds for burstLength, or a soiled diaper's loop of strength soiled at
// loopRate, each loopStagger of a cycle after the one before. Each grows from nothing and back
// while it rises and drifts out with a wobble.
namespace smell {
inline constexpr float soiled = 0.46f;
inline constexpr float burstStagger = 0.12f;
inline constexpr float burstLength = 1.15f;
inline constexpr float loopRate = 0.65f;
inline constexpr float loopStagger = 0.12f;
inline constexpr float wobble = 0.07f;
inline constexpr float wobbleRate = 5.0f;
inline constexpr float size = 0.16f;
inline constexpr float growth = 0.34f;
inline constexpr float stretch = 1.22f;                // depth over width
inline constexpr glm::vec3 start{0.31f, 0.01f, 0.45f}; // in front of the resting hand
inline constexpr float drift = 0.39f;
inline constexpr float climb = 0.3f; // beside the diaper, below the tummy
} // namespace smell

// ---- The built parts, each placed under its parent once ----
// A model's position and scale under its parent (x times the side where the part has a side);
// the sphere meshes have radius 1, so a scale is a half-extent.
struct Place {
    glm::vec3 position;
    glm::vec3 scale;
};

namespace built {
// The neutral skin every skin-coloured part wears until the appearance gives the chosen tone.
inline constexpr std::uint32_t placeholderSkin = 0xFFD6BC;
inline constexpr Place shadow{{0.0f, 0.007f, 0.12f}, {2.11f, 1.0f, 1.46f}};
inline constexpr glm::vec3 torsoScale{0.349f, 0.44f, 0.291f};
inline constexpr glm::vec3 neckScale{0.168f, 0.185f, 0.155f};
inline constexpr glm::vec3 diaperScale{0.346f, 0.251f, 0.315f};
// The diaper's two tabs, on either side.
inline constexpr std::uint32_t tabColor = 0xF5F4EC;
inline constexpr Place tab{{0.18f, 0.074f, 0.278f}, {0.093f, 0.031f, 0.025f}};
} // namespace built

// The face under the head: mouth (its inside, highlight and teeth under it), ears with the inner
// ear under each, the eye pivots with lid skin, white, iris, pupil and two catch lights, brows and
// the tear drops' first place.
namespace faceParts {
// A small button nose over the relief's nose, its tip `proud` in front of the face surface there.
inline constexpr glm::vec3 nose{0.0f, -0.122f, 0.0f}; // z from the face's depth
inline constexpr glm::vec3 noseScale{0.052f, 0.04f, 0.034f};
inline constexpr float noseProud = 0.022f;
inline constexpr std::uint32_t mouthColor = 0x702E39;
inline constexpr glm::vec3 mouthScale{mouth::width, 0.035f, 0.025f};
inline constexpr std::uint32_t insideColor = 0x482031;
inline constexpr Place inside{{0.0f, 0.12f, 0.58f}, {0.78f, 0.67f, 0.44f}};
inline constexpr std::uint32_t highlightColor = 0xE58E8B;
inline constexpr Place highlight{{0.0f, -0.43f, 0.83f}, {0.39f, 0.22f, 0.18f}};
inline constexpr std::uint32_t toothColor = 0xFFFAED;
inline constexpr Place teeth{{0.0f, 0.55f, 0.78f}, {0.34f, 0.24f, 0.124f}};

inline constexpr Place ear{{0.542f, -0.107f, 0.002f}, {0.134f, 0.161f, 0.097f}};
// The ear's tilt about z and turn about y (both times the side).
inline constexpr float earTilt = -0.22f;
inline constexpr float earTurn = 0.13f;
inline constexpr Place innerEar{{0.085f, -0.074f, 0.55f}, {0.51f, 0.57f, 0.27f}};

// The eye pivot's turn about y (times the side); the pivot sits at eyes::pivot.
inline constexpr float eyeTurn = 0.18f;
inline constexpr glm::vec3 lidScale{0.159f, 0.165f, 0.063f};
inline constexpr std::uint32_t eyeWhite = 0xFFFEFA;
inline constexpr Place white{{0.0f, -0.01f, 0.025f}, {0.148f, 0.15f, 0.058f}};
// The iris and pupil look a little inward (x times the side).
inline constexpr Place iris{{-0.01f, -0.005f, 0.071f}, {0.105f, 0.118f, 0.03f}};
inline constexpr std::uint32_t pupilColor = 0x252130;
inline constexpr Place pupil{{-0.01f, -0.005f, 0.097f}, {0.067f, 0.076f, 0.018f}};
// Not mirrored: both eyes catch the same light.
inline constexpr std::uint32_t catchLightColor = 0xFFFEF8;
inline constexpr Place catchLight{{-0.03f, 0.04f, 0.112f}, {0.035f, 0.031f, 0.01f}};
inline constexpr Place smallCatchLight{{0.039f, -0.041f, 0.108f}, {0.013f, 0.015f, 0.007f}};

// The brow: a tube along four points of radius browRadius, thinning to browTip at its end.
inline constexpr std::uint32_t browColor = 0x512E31;
inline constexpr glm::vec3 browLine[4]{
    {-0.102f, -0.006f, 0.0f}, {-0.035f, 0.025f, 0.014f}, {0.037f, 0.029f, 0.01f}, {0.103f, 0.002f, -0.014f}};
inline constexpr float browRadius = 0.018f;
inline constexpr float browTip = 0.46f;
inline constexpr int browSegments = 32;
inline constexpr int browSides = 12;
inline constexpr glm::vec3 brow{0.217f, 0.173f, 0.424f};

// The hair locks' tubes.
inline constexpr int hairSegments = 34;
inline constexpr int hairSides = 18;

// The tears: lit, a little glossy.
inline constexpr std::uint32_t tearColor = 0x84C9E0;
inline constexpr float tearRoughness = 0.32f;
inline constexpr Place tear{{0.34f, -0.16f, 0.5f}, {0.028f, 0.046f, 0.027f}};
} // namespace faceParts

// The care props: lit plain tints of four colours, each part at its place under its group.
namespace propParts {
struct Tint {
    std::uint32_t color;
    float roughness;
};
inline constexpr Tint teal{0x77BDAF, 0.48f};
inline constexpr Tint honey{0xE5BC6D, 0.55f};
inline constexpr Tint cream{0xFFF6DE, 0.67f};
inline constexpr Tint rose{0xDA8F8E, 0.57f};
inline constexpr Tint foam{0xF5EDEF, 0.28f};

// Where the groups under the head sit.
inline constexpr glm::vec3 soother{0.0f, -0.287f, 0.477f};
inline constexpr glm::vec3 bottle{0.053f, -0.3f, 0.518f};
// The bottle's tilt: about z, then y, then x (the rotation about x acts first). Tipped well up,
// as a baby drinks, so that the bottle is seen along its length rather than end on.
inline constexpr glm::vec3 bottleTilt{-0.62f, 0.28f, 0.25f};
inline constexpr glm::vec3 spoon{-0.023f, -0.296f, 0.506f};
// The spoon tips about x so that its bowl's hollow faces up toward the viewer.
inline constexpr float spoonTilt = 0.6f;

inline constexpr Place sootherShield{{0.0f, 0.0f, 0.0f}, {0.142f, 0.084f, 0.04f}};
inline constexpr Place sootherRing{{0.0f, -0.029f, 0.038f}, {0.06f, 0.051f, 0.025f}};
// The body a little longer than round, so that it reads as a bottle and not an egg.
inline constexpr Place bottleBody{{0.0f, -0.073f, 0.23f}, {0.105f, 0.105f, 0.2f}};
inline constexpr Place bottleCollar{{0.0f, -0.055f, 0.082f}, {0.118f, 0.105f, 0.047f}};
inline constexpr Place bottleTeat{{0.0f, -0.048f, 0.025f}, {0.06f, 0.059f, 0.06f}};
inline constexpr Place spoonBowl{{0.02f, -0.01f, 0.092f}, {0.075f, 0.033f, 0.077f}};
inline constexpr Place spoonHandle{{0.104f, -0.019f, 0.177f}, {0.027f, 0.029f, 0.147f}};
// The handle's turn about y, then its tilt about z.
inline constexpr float spoonHandleTurn = 0.78f;
inline constexpr float spoonHandleTilt = 0.035f;
inline constexpr Place rattleHandle{{0.052f, 0.05f, 0.042f}, {0.067f, 0.2f, 0.067f}};
inline constexpr Place rattleBall{{0.052f, 0.225f, 0.042f}, {0.123f, 0.125f, 0.123f}};
inline constexpr Place rattleBead{{0.039f, 0.25f, 0.141f}, {0.041f, 0.04f, 0.024f}};
inline constexpr Place cleanDiaper{{-0.69f, 0.085f, 0.43f}, {0.193f, 0.075f, 0.184f}};
inline constexpr Place cleanDiaperBand{{-0.69f, 0.105f, 0.56f}, {0.106f, 0.028f, 0.04f}};
inline constexpr Place napMat{{-0.03f, 0.036f, 0.243f}, {0.94f, 0.035f, 0.81f}};

// Six bath bubbles of three sizes, smallest first and repeating; six smell puffs.
inline constexpr int bubbleCount = 6;
inline constexpr float smallestBubble = 0.041f;
inline constexpr float bubbleGrowth = 0.014f;
inline constexpr int bubbleSizes = 3;
inline constexpr int puffCount = 6;
// A soft green blob: the contact shadow's blending and opacity, tinted, its opacity scaled by
// puffOpacity (the shadow's blob is at most a fifth opaque).
inline constexpr std::uint32_t puffColor = 0x76AD4C;
inline constexpr float puffOpacity = 3.5f;
} // namespace propParts

// The bath: the tub with its opaque water, and the duck of body, head, beak, tail, wings and eyes.
namespace bathParts {
inline constexpr std::uint32_t tubColor = 0x79BFC4;
inline constexpr std::uint32_t waterColor = 0x9EE4EB;
inline constexpr std::uint32_t duckColor = 0xFFDA42;
inline constexpr std::uint32_t wingColor = 0xF4C02D;
inline constexpr std::uint32_t beakColor = 0xF48D35;
inline constexpr std::uint32_t duckEyeColor = 0x342630;
inline constexpr Place tub{{0.0f, 0.0f, bathToys::tubCentreDepth}, {2.27f, 2.48f, 1.93f}};
inline constexpr Place water{{0.0f, bath::waterLevel, bathToys::tubCentreDepth}, {0.933f, 0.011f, 0.785f}};
inline constexpr float duckSize = 1.18f;
inline constexpr Place duckBody{{0.0f, 0.046f, 0.0f}, {0.119f, 0.071f, 0.137f}};
inline constexpr Place duckHead{{0.0f, 0.143f, 0.043f}, {0.075f, 0.073f, 0.073f}};
inline constexpr Place duckBeak{{0.0f, 0.129f, 0.112f}, {0.047f, 0.019f, 0.038f}};
inline constexpr Place duckTail{{0.0f, 0.074f, -0.113f}, {0.049f, 0.049f, 0.06f}};
inline constexpr Place duckWing{{0.09f, 0.052f, -0.035f}, {0.028f, 0.036f, 0.076f}}; // x times the side
inline constexpr Place duckEye{{0.048f, 0.158f, 0.089f}, {0.012f, 0.013f, 0.01f}};   // x times the side
} // namespace bathParts

// ---- The looks ----
namespace looks {
// What an identifier outside its table stands for.
inline constexpr std::uint32_t defaultSkin = 0xFFD6BC; // "peach"
inline constexpr std::uint32_t defaultEye = 0x784634;  // "brown"
inline constexpr std::uint32_t defaultHair = 0x774830; // "brown"
inline constexpr BabyProfile::Outfit defaultOutfit{"blue-stars", "Blue Stars", 0x6599C2, 0xFFEDAC};
// Whatever is worn over it, the diaper shows the pale blue dots of the diaper outfit.
inline constexpr BabyProfile::Outfit diaperOutfit{"diaper", "Diaper Only", 0xFCFAEC, 0x9EB9D4};
// The brows are a darker shade of the hair.
inline constexpr std::uint32_t browShade = 0x392827;
inline constexpr float browDarkening = 0.41f;
} // namespace looks

} // namespace tumbletoe::babyrig
