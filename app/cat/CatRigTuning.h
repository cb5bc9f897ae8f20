#pragma once
// The cat rig's body numbers as tables: placements and scales of the torso, chest, legs and tail,
// the fixed pivots and the shadow. Positions and scales are local to the piece's parent (x across
// the cat, y up, z forward); the sphere meshes have radius 1, so a scale is a half-extent.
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
    {"toe -1", FootMesh::smallSphere, CatMaterialRole::paw, {-0.1f, -0.094f, 0.222f}, {0.043f, 0.012f, 0.047f}},
    {"toe 0", FootMesh::smallSphere, CatMaterialRole::paw, {0.0f, -0.094f, 0.222f}, {0.043f, 0.012f, 0.047f}},
    {"toe +1", FootMesh::smallSphere, CatMaterialRole::paw, {0.1f, -0.094f, 0.222f}, {0.043f, 0.012f, 0.047f}},
}};

// ---- Tail ----
inline constexpr int tailLinks = 34;
// Links from this index on (the tip) wear the stripe colour.
inline constexpr int tailStripeFrom = 32;

// The fallback tint of a role the palette lacks, sRGB bytes.
inline constexpr std::uint32_t fallbackTint = 0xD58B45; // (213, 139, 69)
inline constexpr float fallbackRoughness = 0.9f;

} // namespace tumbletoe::catrig
