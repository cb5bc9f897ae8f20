#pragma once
// The cat rig's body numbers as tables: placements and scales of the torso, chest, legs and tail,
// the fixed pivots and the shadow, and the tail's centre line and links as the frame lays them.
// Positions and scales are local to the piece's parent (x across the cat, y up, z forward); the
// sphere meshes have radius 1, so a scale is a half-extent.
#include "app/modelkit/CatMaterialLibrary.h"

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

namespace tumbletoe::catrig {

// ---- The rig's fixed entities ----
inline constexpr const char* worldName = "Pemberfold Tumbletoe scene";
inline constexpr const char* rootName = "Shared articulated cat";
inline constexpr const char* bodyPivotName = "Spine and shoulders";
inline constexpr const char* headName = "Expressive face";

// Where the pivots rest with the pose at weight 0.
inline constexpr glm::vec3 bodyPivotRest{0.0f, 0.95f, 0.0f};
inline constexpr glm::vec3 headRest{0.0f, 0.72f, 0.76f};

// Window points per unit of the gait's ground in depth (57 x 0.2859522); across it is
// PetStageSpace::pixelsPerUnit.
inline constexpr float gaitDepthPixels = 16.2993f;

// The contact shadow, under root.
inline constexpr glm::vec3 shadowPosition{0.0f, 0.005f, -0.1f};
inline constexpr glm::vec3 shadowScale{2.75f, 1.0f, 2.75f};

// ---- Torso and chest, under bodyPivot ----
enum class TrunkMesh { torso, mediumSphere };

struct TrunkRow {
    const char* piece;
    TrunkMesh mesh;
    CatMaterialRole role;
    glm::vec3 position;
    glm::vec3 scale;
};

//   piece    mesh                     role                     position              scale
inline constexpr std::array<TrunkRow, 2> trunk{{
    {"torso", TrunkMesh::torso, CatMaterialRole::body, {0.0f, 0.03f, -0.16f}, {0.75f, 0.7f, 1.08f}},
    {"chest", TrunkMesh::mediumSphere, CatMaterialRole::chest, {0.0f, 0.2f, 0.47f}, {0.62f, 0.63f, 0.64f}},
}};

// ---- Legs ----
// One column per kind of leg: index 0 the front legs (0, 1), index 1 the rear legs (2, 3).
struct LegColumn {
    float hipX; // times the leg's side
    float hipZ;
    float upperLength;
    float lowerLength;
    float upperScaleX;
    float upperScaleZ;
    float lowerScaleX;
    float lowerScaleZ;
};

//   hip x  hip z  upper  lower  upper sx  upper sz  lower sx  lower sz
inline constexpr std::array<LegColumn, 2> legColumns{{
    {0.42f, 0.5f, 0.54f, 0.5f, 0.215f, 0.235f, 0.158f, 0.177f}, // front
    {0.46f, -0.7f, 0.52f, 0.51f, 0.285f, 0.32f, 0.177f, 0.2f},  // rear
}};

inline constexpr float hipY = -0.045f;
// The segments hang below their joint: position y = -factor x length, scale y = factor x length.
inline constexpr float upperOffset = 0.39f;
inline constexpr float upperHeight = 0.73f;
inline constexpr float lowerOffset = 0.4f;
inline constexpr float lowerHeight = 0.76f;

// The pieces under each ankle.
enum class FootMesh { paw, smallSphere };

struct FootRow {
    const char* piece;
    FootMesh mesh;
    CatMaterialRole role;
    glm::vec3 position;
    glm::vec3 scale;
};

//   piece   mesh                 role                    position                 scale
inline constexpr std::array<FootRow, 5> foot{{
    {"paw", FootMesh::paw, CatMaterialRole::foot, {0.0f, 0.0f, 0.065f}, {0.235f, 0.135f, 0.315f}},
    {"pad", FootMesh::smallSphere, CatMaterialRole::paw, {0.0f, -0.11f, 0.055f}, {0.112f, 0.012f, 0.125f}},
    // The toe beans sit at the paw's front edge, just under its rim and thick enough to show from
    // the front and the side; they stay above the pad's underside, which the foot stands on.
    {"toe -1", FootMesh::smallSphere, CatMaterialRole::paw, {-0.095f, -0.085f, 0.318f}, {0.05f, 0.026f, 0.045f}},
    {"toe 0", FootMesh::smallSphere, CatMaterialRole::paw, {0.0f, -0.085f, 0.33f}, {0.05f, 0.026f, 0.045f}},
    {"toe +1", FootMesh::smallSphere, CatMaterialRole::paw, {0.095f, -0.085f, 0.318f}, {0.05f, 0.026f, 0.045f}},
}};

// ---- Tail ----
inline constexpr int tailLinks = 34;
// Links from this index on (the tip) wear the stripe colour.
inline constexpr int tailStripeFrom = 32;

// The tail's centre line, seven points base first (bodyPivot space), and the links along it.
struct TailTuning {
    float restLift;       // the lift the pose's tailLift is blended from by the weight
    float careDroop;      // the lift lost per unit of low care
    float walkSway;       // the sideways sway while walking
    float walkSwayRate;   // radians per second of the behaviour's clock
    float idleSway;       // and the slow sway at any pace
    float idleSwayRate;   //
    float turnSwing;      // the swing out against the turn, per unit of turn rate, while walking
    float turnSwingLimit; // at most this far
    float flickRate;      // the tip's flick, radians per second
    float flickReach;     // and its reach per unit of the pose's flick
    float directionSpan;  // half the span, in u, over which a link takes its direction
    float baseRadius;     // a link's radius at the base
    float taper;          // the share of it lost by the tip
    float tipStart;       // u where the tip begins to narrow
    float tipSpan;        // over this span of u
    float tipNarrowing;   // to this share less
    // A link's half length and its growth towards the middle of the tail. Each link is straight:
    // at 0.31 + 0.085 the links of a bend ran their ends out of the tail's side as lumps. Shorter
    // ones still overlap several neighbours, and their tube-like shading hides the joins.
    float linkLength;
    float linkSwell;
    // A link before the tip reaches at most this far (along the tail) past the first tip link's
    // centre: at full length the last links ran on past the tail's end, burying the darker tip in a
    // blunt end.
    float tipOverlap;
    // and each link before it ends this much sooner than the next: ending all at one place, their
    // rounded ends nested there and showed as rings round the tail.
    float tipStagger;
};

inline constexpr TailTuning tail{
    .restLift = 0.65f,
    .careDroop = 0.15f,
    .walkSway = 0.045f,
    .walkSwayRate = 1.8f,
    .idleSway = 0.1f,
    .idleSwayRate = 0.95f,
    .turnSwing = 0.09f,
    .turnSwingLimit = 0.23f,
    .flickRate = 7.1f,
    .flickReach = 0.045f,
    .directionSpan = 0.012f,
    .baseRadius = 0.175f,
    .taper = 0.48f,
    .tipStart = 0.88f,
    .tipSpan = 0.12f,
    .tipNarrowing = 0.6f,
    .linkLength = 0.19f,
    .linkSwell = 0.05f,
    .tipOverlap = 0.02f,
    .tipStagger = 0.025f,
};

// A point of the lifted tail: x = base.x + sway x the sway + turn x the turn swing + flick x the
// flick (a zero share adds nothing), y = base.y + lift x the lift, z = base.z.
struct TailLiftRow {
    glm::vec3 base;
    float sway;
    float turn;
    float flick;
    float lift;
};

//   base                     sway   turn   flick  lift
inline constexpr std::array<TailLiftRow, 7> liftedTail{{
    {{0.0f, 0.12f, -1.0f}, 0.0f, 0.0f, 0.0f, 0.0f},
    {{0.04f, 0.25f, -1.36f}, 0.2f, 0.0f, 0.0f, 0.0f},
    {{0.11f, 0.36f, -1.64f}, 0.5f, 0.3f, 0.0f, 0.26f},
    {{0.22f, 0.37f, -1.81f}, 1.0f, 0.7f, 0.0f, 0.61f},
    {{0.42f, 0.37f, -1.78f}, 1.0f, 1.0f, 0.0f, 0.86f},
    {{0.6f, 0.31f, -1.59f}, 1.0f, 1.0f, 1.0f, 0.94f},
    {{0.65f, 0.24f, -1.39f}, 1.0f, 1.0f, 1.7f, 0.87f},
}};

// The tail curled round the right side of the body, base first.
inline constexpr std::array<glm::vec3, 7> curledTail{{
    {0.0f, 0.12f, -1.0f},
    {0.49f, -0.2f, -1.12f},
    {0.89f, -0.35f, -0.75f},
    {1.05f, -0.38f, -0.22f},
    {0.95f, -0.38f, 0.32f},
    {0.64f, -0.36f, 0.72f},
    {0.28f, -0.31f, 0.78f},
}};

// The fallback tint of a role the palette lacks, sRGB bytes.
inline constexpr std::uint32_t fallbackTint = 0xD58B45; // (213, 139, 69)
inline constexpr float fallbackRoughness = 0.9f;

} // namespace tumbletoe::catrig

namespace tumbletoe::catrig {

// ---- Fore paws at the serving bowl ----
// The bowl stands at z 1.28 with a rim 0.462 across; at rest the fore paws would reach into it. While
// the bowl is down for a meal or a drink the fore paws step back and a little out to these ankle
// targets (root space), which keep every part of the paw clear of the rim.
struct BowlPaws {
    float x; // times the paw's side
    float y; // the resting ankle height
    float z; // back from the resting 0.8, nearer under the shoulders
};
inline constexpr BowlPaws bowlPaws{.x = 0.46f, .y = 0.135f, .z = 0.5f};

} // namespace tumbletoe::catrig
