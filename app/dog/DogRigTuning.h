#pragma once
// The dog's choreography numbers as named tables: one table per action, then the mouth's points
// and the tail's wag. Lengths are in model units, angles in radians, times in seconds of the
// action's age. An envelope rises (or falls) over `width` seconds from `start`; one written
// "before the end" starts that many seconds before the action's duration.

namespace tumbletoe::dogrig {

// A smooth rise (or fall) of an envelope: from `start` over `width` seconds.
struct Ramp {
    float start;
    float width;
};

// ---- Shared by several actions ----
struct Common {
    // The drifting look every action starts from: a slow sway across at lookDistance ahead,
    // lookLift above the back.
    float driftReach = 0.8f;
    float driftRate = 0.33f; // radians per second of the behaviour's clock
    float lookLift = 0.4f;
    float lookDistance = 4.0f;
    // The paws' track across as a share of the body's width (the toilet break and the offered
    // paw place paws from it).
    float pawTrack = 0.72f;
    // The gait's paw height at rest: short legs (below shortLegs) stand on thinner soles.
    double shortLegs = 0.65;
    float shortPawHeight = 0.115f;
    float pawHeight = 0.145f;
};
inline constexpr Common common{};

// ---- Resting, walking and care ----
struct Idle {
    Ramp sit{0.4f, 1.4f};
    float sitDrop = -0.25f; // of the leg length
    float sitPitch = -0.1f;
    float headLift = 0.05f;
    float hindPawForward = 0.24f;
    float hindPawSpread = 0.18f;
    float tilt = 0.07f;
    float tiltRate = 0.66f;
    float doze = 0.72f; // how far the eyes close in the short doze
    Ramp dozeIn{3.7f, 0.3f};
    Ramp dozeOut{4.3f, 0.5f};
};
inline constexpr Idle idle{};

struct Stroll {
    float alert = 0.25f;
    float gazeWeight = 0.28f;
    // Leaving, the head turns away for a moment.
    float leaveTurn = -0.35f;
    Ramp leaveTurnIn{0.1f, 0.2f};
    Ramp leaveTurnOut{0.7f, 0.4f};
};
inline constexpr Stroll stroll{};

struct Nap {
    Ramp settle{0.5f, 2.2f};
    // The body lies at bodyHeightShare body widths plus bodyLift.
    float bodyHeightShare = 0.83f;
    float bodyLift = 0.1f;
    float bodyYaw = -0.1f;
    float bodyRoll = 0.12f;
    // The head rests at (headX, head height + headLift, shoulder + headForward).
    float headX = 0.16f;
    float headLift = 0.055f;
    float headForward = 0.45f;
    float headPitch = 0.1f;
    float headYaw = -0.23f;
    float pawTuck = 0.2f; // the paws drawn in across
    float forePawForward = 0.13f;
    float hindPawForward = 0.28f;
    float earBack = 0.3f;
};
inline constexpr Nap nap{};

struct Wake {
    Ramp stretchIn{0.4f, 1.2f};
    Ramp stretchOut{2.9f, 1.1f};
    float stretchPitch = 0.2f;
    float bodyDrop = 0.09f;
    float headDrop = 0.09f;
    float headPitch = -0.16f;
    float forePawForward = 0.25f;
    float yawn = 0.85f;
    Ramp yawnIn{1.35f, 0.5f};
    Ramp yawnOut{2.55f, 0.7f};
    float yawnTongue = 0.7f;
    float yawnEyes = 0.85f;
};
inline constexpr Wake wake{};

struct Treat {
    Ramp reachIn{0.55f, 1.0f};
    Ramp reachOut{3.2f, 1.1f};
    float mouthLift = 0.11f; // above the snack point
    float pitch = 0.78f;
    Ramp bite{3.05f, 0.25f};
    Ramp chewOut{5.6f, 0.4f};
    // The chewing jaw: chewOpen - chewBeat cos(chewRate (age - chewPhase)).
    float chewOpen = 0.18f;
    float chewBeat = 0.16f;
    float chewRate = 15.7f;
    float chewPhase = 3.65f;
    Ramp tongueIn{2.12f, 0.23f};
    Ramp tongueOut{3.05f, 0.23f};
    float bob = 0.008f;
    float bobRate = 10.0f;
    Ramp pleasure{3.5f, 1.0f};
    float eyes = 0.12f;
    float gazeWeight = 0.02f;
};
inline constexpr Treat treat{};

// "meal" and "drink": the head in the bowl by the serving's weight.
struct Bowl {
    float mouthLift = 0.15f; // above the feeding point
    float pitch = 0.72f;
    // The lapping: sin(lapRate age), its positive half to the power lapSharpness.
    float lapRate = 11.0f;
    float lapSharpness = 2.0f;
    float lapJaw = 0.1f;
    // The eating jaw: mealOpen + mealBeat sin(mealRate age).
    float mealOpen = 0.13f;
    float mealBeat = 0.09f;
    float mealRate = 9.0f;
    float bob = 0.009f;
    float bobRate = 9.0f;
    float pleasure = 0.35f;
    float eyes = 0.1f;
    float gazeWeight = 0.02f;
};
inline constexpr Bowl bowl{};

struct Medicine {
    Ramp takeIn{2.7f, 0.3f};
    Ramp takeOut{4.1f, 0.3f};
    float pitch = 0.13f;
    float jaw = 0.12f;
    // The tongue: tongueBase + tongueBeat sin(tongueRate age).
    float tongueBase = 0.5f;
    float tongueBeat = 0.5f;
    float tongueRate = 8.0f;
    float gazeWeight = 0.12f;
};
inline constexpr Medicine medicine{};

struct Brush {
    float drop = -0.07f; // of the leg length
    float tilt = -0.08f;
    float eyes = 0.55f;
    float pleasure = 0.8f;
    float gazeWeight = 0.15f;
};
inline constexpr Brush brush{};

struct Poop {
    float squatDrop = -0.34f; // of the leg length
    float squatPitch = -0.2f;
    float sniffPitch = 0.32f;
    float squatHeadPitch = 0.08f;
    float sniffDrop = -0.18f; // of the head's height
    float hindPawSpread = 0.17f;
    float hindPawForward = 0.15f;
    float tailCurl = 0.55f;
    float gazeWeight = 0.1f;
};
inline constexpr Poop poop{};

struct Toilet {
    Ramp sniffIn{0.4f, 0.7f};
    Ramp sniffOut{1.8f, 0.4f};
    float squatDrop = -0.25f; // of the leg length
    float squatPitch = -0.16f;
    float sniffPitch = 0.22f;
    float sniffDrop = -0.13f; // of the head's height
    // The hind paws spread to hindPawSpread paw tracks, hindPawLift above their rest height and
    // hindPawForward ahead of the hip.
    float hindPawSpread = 1.16f;
    float hindPawLift = 0.055f;
    float hindPawForward = 0.11f;
    float tailCurl = 0.25f;
    Ramp wagRise{2.0f, 1.2f}; // before the end
    float gazeWeight = 0.12f;
};
inline constexpr Toilet toilet{};

struct Belly {
    Ramp rollIn{0.7f, 1.6f};
    Ramp rollOut{2.0f, 1.4f}; // before the end
    Ramp kick{2.7f, 0.7f};
    // The body lies at bodyHeightShare body widths plus bodyLift, rolled by roll.
    float bodyHeightShare = 0.97f;
    float bodyLift = 0.08f;
    float roll = 2.15f;
    float headAcross = 0.34f;
    float headDrop = 0.29f;
    float headYaw = -0.16f;
    float headTilt = -0.2f;
    // The paws up in the air: pawAcross to each side, above the body by foreLift (hindLift),
    // pawForward ahead of the shoulder (hip), kicking by kickReach.
    float pawAcross = 0.3f;
    float foreLift = 0.39f;
    float hindLift = 0.25f;
    float kickReach = 0.055f;
    float kickPhase = 1.4f; // per leg
    float kickRate = 5.6f;
    float pawForward = 0.13f;
    float eyes = 0.78f;
    float earBack = 0.45f;
};
inline constexpr Belly belly{};

// ---- Tricks and play ----
struct Playbow {
    Ramp bowIn{0.5f, 1.0f};
    Ramp bowOut{4.7f, 1.7f};
    float pitch = 0.28f;
    float bodyDrop = 0.08f;
    float headDrop = 0.08f;
    float headPitch = -0.22f;
    float tilt = 0.07f;
    float tiltRate = 2.1f;
    float forePawForward = 0.29f;
    float jaw = 0.25f;
    float tongue = 0.26f;
    float alert = 0.75f;
};
inline constexpr Playbow playbow{};

struct Shake {
    Ramp shakeIn{0.65f, 0.5f};
    Ramp shakeOut{3.2f, 0.9f};
    float rate = 14.0f;
    float bodyYaw = 0.12f;
    float bodyRoll = 0.085f;
    float bodyRollPhase = 0.6f;
    float headYaw = 0.22f;
    float headYawPhase = 1.0f;
    float headTilt = 0.08f;
    float headTiltPhase = 1.4f;
    float eyes = 0.75f;
};
inline constexpr Shake shake{};

struct Groom {
    Ramp sitIn{1.1f, 0.9f};
    Ramp sitOut{2.5f, 1.4f}; // before the end
    float sitDrop = -0.24f;  // of the leg length
    float headYaw = -0.4f;
    float headTilt = -0.12f;
    // The scratching hind paw: pawAcross body widths out, pawDrop below the back, scratching by
    // scratch, pawForward ahead of the hip.
    float pawAcross = -0.9f;
    float pawDrop = 0.04f;
    float scratch = 0.055f;
    float scratchRate = 12.0f;
    float pawForward = 0.35f;
    float earBack = 0.35f;
    float eyes = 0.35f;
    float gazeWeight = 0.05f;
};
inline constexpr Groom groom{};

struct Paw {
    Ramp offerIn{1.0f, 1.3f};
    Ramp offerOut{2.0f, 1.2f}; // before the end
    float sitDrop = -0.22f;    // of the leg length
    // The offered paw: pawAcross paw tracks out, pawHeight body heights up, pawForward ahead of
    // the shoulder.
    float pawAcross = 0.85f;
    float pawHeight = 0.5f; // the sole's height (PawOffer below: the wrist, the forward reach)
    float pawForward = 0.48f;
    float tilt = -0.13f;
    float pleasure = 0.65f;
    float gazeWeight = 0.3f;
};
inline constexpr Paw paw{};

struct Chew {
    Ramp lieIn{0.5f, 1.4f};
    Ramp lieOut{2.0f, 1.3f}; // before the end
    float drop = -0.42f;     // of the leg length
    // The mouth at (0, mouthHeight, shoulder + mouthForward), pitched by pitch.
    float mouthHeight = 0.22f;
    float mouthForward = 0.62f;
    float pitch = 0.46f;
    float pawAcross = 0.55f;
    float pawForward = 0.5f;
    // The jaw: jawOpen + jawBeat sin(jawRate age).
    float jawOpen = 0.15f;
    float jawBeat = 0.12f;
    float jawRate = 9.8f;
    float eyes = 0.2f;
    float pleasure = 0.4f;
};
inline constexpr Chew chew{};

// ---- The fetch game ----
struct Fetch {
    float alert = 0.75f;
    float ballLift = 0.23f; // where the dog looks at the ball and reaches for it, above the ground
    // The pickup: the reach down rising over reachIn and falling over reachOut of the phase's age.
    float reachIn = 0.85f;
    Ramp reachOut{1.1f, 0.7f};
    float pickupPitch = 0.64f;
    float snapOpen = 0.46f; // the jaw opening on the ball, then closing on it to carry
    Ramp snapIn{0.3f, 0.35f};
    Ramp snapOut{1.0f, 0.2f};
    Ramp carryIn{0.9f, 0.3f};
    float carryJaw = 0.64f;
    float carryPitch = -0.05f;
    float carryGazeWeight = 0.1f;
    // The give: the mouth giveLift above the snack point.
    float giveIn = 0.7f;
    Ramp giveOut{1.1f, 1.1f};
    float giveLift = 0.3f;
    float givePitch = 0.55f;
    Ramp letGo{0.9f, 0.5f};
};
inline constexpr Fetch fetch{};

// ---- The chases ----
struct Chase {
    float visitorLift = 0.35f; // where the dog looks at the visitor, up the window plane
    // The pounce's jump.
    float jump = 0.25f;
    Ramp jumpIn{0.24f, 0.38f};
    Ramp jumpOut{0.82f, 0.53f};
    float jumpPitch = 0.25f;
    float jumpPitchRate = 2.8f;
    float foreJump = 1.07f;
    float hindJump = 1.03f;
    float runningAlert = 0.85f;
    float alert = 0.65f;
    Ramp barkIn{0.2f, 0.22f};
    Ramp barkOut{0.56f, 0.26f};
    float runningJaw = 0.18f;
    float jaw = 0.04f;
    float barkJaw = 0.75f;
    float runningTongue = 0.14f;
    float barkLift = 0.035f;
    float runningCatGazeWeight = 0.55f; // the cat chase, running
    float gazeWeight = 0.85f;
    float barkAt = 0.42f; // the stage's age at which the bark sounds
};
inline constexpr Chase chase{};

// ---- The pointer actions ----
struct Pointer {
    // Pointer speeds (points per second) from stillSpeed over speedRange stop the tilt.
    float stillSpeed = 4.0f;
    float speedRange = 26.0f;
    float gazeWeight = 0.85f;
    float alert = 0.6f;
    float tilt = 0.13f;
    float tiltRate = 0.9f;
    // The curious sniff forward: sniff sin(sniffRate age) to the power sniffSharpness.
    float sniff = 0.055f;
    float sniffRate = 5.3f;
    float sniffSharpness = 6.0f;
};
inline constexpr Pointer pointer{};

// ---- The mouth's points, in the head's space and in root space ----
struct Mouth {
    // The eating socket: (0, socketDrop head heights, socketHead head depths + socketMuzzle
    // muzzles); the carrying socket lies fetchDrop lower and fetchForward further ahead.
    double socketDrop = -0.47;
    double socketHead = 0.78;
    double socketMuzzle = 0.82;
    double fetchDrop = 0.16;
    double fetchForward = 0.19;
    // The held-out treat: snackHeight above the ground, ahead of the shoulder by snackHead head
    // depths and snackMuzzle muzzles. The bowl stands there too, but at least bowlReach ahead of
    // the shoulder.
    float snackHeight = 0.065f;
    double snackHead = 0.62;
    double snackMuzzle = 0.62;
    double bowlReach = 0.82;
};
inline constexpr Mouth mouth{};

// How much the tail wags in each action (0 still, 1 the fullest wag); the resting pose's own is
// DogPose::wag.
struct TailWag {
    float idle = 0.28f;
    float stroll = 0.42f; // also while leaving
    float nap = 0.0f;
    float wake = 0.7f;
    float treat = 0.9f;
    float drink = 0.4f;
    float medicine = 0.24f;
    float brush = 0.72f; // by the brushing's weight
    // While the dog squats for the poop it wags squatting, and squatting + squatRelief standing.
    float squatting = 0.07f;
    float squatRelief = 0.23f;
    // At the toilet, from toiletStart rising by toiletRise over the last seconds of the visit.
    float toiletStart = 0.1f;
    float toiletRise = 0.45f;
    float belly = 0.7f;
    float playbow = 1.0f;
    float shake = 0.18f;
    float groom = 0.15f;
    float paw = 0.88f;
    float chew = 0.36f;
    float fetch = 0.85f;
    float chaseBarking = 1.0f;
    float chase = 0.75f;
    float cursor = 0.9f;
    float curious = 0.45f;
};
inline constexpr TailWag tailWag{};

// The care tools on the dog: the brush and its hand grow with the dog's larger back.
struct CareTools {
    float brushSize = 1.45f;
};
inline constexpr CareTools careTools{};

// ---- The poses as they read from the front ----

// "paw": the dog sits up (chest raised by sitPitch) and lays its right fore paw on the owner's
// hand, the sole at Paw::pawHeight body heights and pawForward ahead of the shoulder: close
// enough to the chest that the stage's camera, which looks down on the dog, sees the paw raised
// rather than laid on the floor. The wrist is soleDrop paw heights above the sole.
struct PawOffer {
    float sitPitch = -0.14f;
    float pawForward = 0.26f;
    float soleDrop = 0.84f;
    // The hand lies palm up under the sole, its fingers pointing back at the dog: the palm's centre
    // is palmUnder below the sole and palmAhead ahead of the wrist, under the pads, in the rig's
    // units.
    float palmUnder = 0.035f;
    float palmAhead = 0.1f;
    float palmCentre = 0.025f; // the palm's middle ahead of the turned hand's origin, per unit of its scale
};
inline constexpr PawOffer pawOffer{};

// ---- Clear of the floor ----

// What keeps the lowered poses and the props on the floor from sinking into it.
struct FloorClearance {
    // Lying with the chew bone the spine stays chewBelly body widths up (the chest's underside
    // hangs about 0.85 body widths below it).
    float chewBelly = 0.87f;
    // Squatting, the spine stays squatBelly body widths up plus what the pitch lowers the rump.
    float squatBelly = 0.72f;
    // The bones' centres (the chew bone, the treat) at least boneRest of their scale up: their
    // knobs reach 0.074 of it below the centre.
    float boneRest = 0.078f;
    // The dropping's lump reaches this far below its origin.
    float droppingLift = 0.013f;
    // Settling down for the nap the fore paws are raised this much, so the folding wrists stay up.
    float napForePawLift = 0.012f;
};
inline constexpr FloorClearance floorClearance{};

// "belly", as the stage's camera sees it from the front: the dog rolls further onto its back
// (roll radians), its legs reach well up over the belly (the paws foreLift and hindLift above the
// spine, pawAcross to each side) and its head, turned back from the body's roll by headUnroll
// radians, lies on its side rather than upside down, headAcross to the side of the chest and
// turned by headYaw, so the chest and the raised legs show beside it.
struct BellyUp {
    float roll = 2.75f;
    float foreLift = 0.62f;
    float hindLift = 0.5f;
    float pawAcross = 0.3f;
    float headUnroll = 1.0f;
    float headAcross = 0.5f;
    float headYaw = -0.6f;
    // The tail swung towards the belly by tailDown radians, so it lies out along the floor
    // instead of pointing into it under the upturned back.
    float tailDown = 1.1f;
    // The roll back onto the feet, before the end: it waits until the owner's hand has left the
    // belly (0.7 s before the end), which would otherwise be carried round under the dog.
    Ramp rollOut{0.7f, 0.6f};
};
inline constexpr BellyUp bellyUp{};

// ---- The nose ----

// The nose's leather is lifted by leatherLift from the coat's colour and made glossier
// (leatherSpecular) so that its grain and nostril wings catch the light; each nostril's opening,
// nostrilAcross either side and nostrilHigh up in the nose's space, sits sunk in it at
// nostrilDepth, its half sizes nostrilWidth, nostrilHeight and nostrilThickness, turned out by
// nostrilTurn.
struct Nose {
    float leatherLift = 2.0f;
    float leatherSpecular = 0.55f;
    float nostrilAcross = 0.39f;
    float nostrilHigh = 0.03f;
    float nostrilDepth = 0.65f;
    float nostrilWidth = 0.2f;
    float nostrilHeight = 0.13f;
    float nostrilThickness = 0.07f;
    float nostrilTurn = 0.45f;
};
inline constexpr Nose nose{};

} // namespace tumbletoe::dogrig
