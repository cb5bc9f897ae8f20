// The cat's head side of the construction: everything under `head` and `jaw` (skull, muzzle pads
// and cheek tufts, nose, philtrum and smile lines, mouth, lower jaw and tongue), then per side the
// ear, the eye with its lids, closed-eye line and brow, and the whisker fan with its whiskers and
// follicle dots. The face animation later moves these pieces; nothing here is made again.
#include "app/cat/CatRig.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace tumbletoe {

namespace {

// ---- The head's numbers ----------------------------------------------------------------------
//
// Positions and scales are local to the piece's parent: x across the cat, y up, z forward. Angles
// (x, y, z) in radians are the rotation Rz(z) * Ry(y) * Rx(x). A paired piece is listed for side
// s = +1; for side s its position x and its angles y and z are multiplied by s (the mirror image).

enum class HeadMesh { sphere, mediumSphere, smallSphere, skull, muzzle, cheekTuft, heart, eyelid, earShell, earLining };
enum class Shared { eyeBlack, tongue, earPink, eyeSocket, glint };

// A piece's material: a palette role (the piece follows the coat) or one of the shared materials.
struct Surface {
    bool coated;
    CatMaterialRole role;
    Shared shared;
};

constexpr Surface coat(CatMaterialRole role) { return {true, role, Shared::eyeBlack}; }
constexpr Surface fixed(Shared shared) { return {false, CatMaterialRole::dark, shared}; }

using Role = CatMaterialRole;

struct PieceRow {
    const char* piece;
    HeadMesh mesh;
    Surface surface;
    glm::vec3 position;
    glm::vec3 scale;
    glm::vec3 angles{0.0f};
};

// ---- Face front, under head (the lower jaw and the tongue under jaw) ----
//   piece                  mesh                    material                   position                    scale
constexpr PieceRow skullRow{"skull", HeadMesh::skull, coat(Role::head), {0.0f, 0.0f, 0.0f}, {0.8f, 0.69f, 0.64f}};
constexpr PieceRow muzzlePadRow{
    "muzzle pad", HeadMesh::muzzle, coat(Role::muzzle), {0.15f, -0.255f, 0.595f}, {0.245f, 0.165f, 0.17f}};
// Cheek tuft t, after its side's pad: a ruff of three pointed locks at ((0.68 + 0.015 t) s,
// -0.22 - 0.1 t, 0.15), fanning out, down and back from the cheek, the lower one a little
// smaller and further down.
constexpr std::array<PieceRow, 2> cheekTuftRows{{
    {"cheek tuft 0",
     HeadMesh::cheekTuft,
     coat(Role::head),
     {0.68f + 0.015f * 0, -0.22f - 0.1f * 0, 0.15f},
     {0.26f, 0.3f, 0.3f},
     {-0.45f, 0.0f, -1.75f}},
    {"cheek tuft 1",
     HeadMesh::cheekTuft,
     coat(Role::head),
     {0.68f + 0.015f * 1, -0.22f - 0.1f * 1, 0.15f},
     {0.22f, 0.26f, 0.3f},
     {-0.6f, 0.0f, -2.1f}},
}};
constexpr PieceRow noseRow{"nose", HeadMesh::heart, coat(Role::nose), {0.0f, -0.18f, 0.763f}, {0.2f, 0.17f, 0.31f}};
constexpr PieceRow mouthRow{
    "mouth line", HeadMesh::mediumSphere, fixed(Shared::eyeBlack), {0.0f, -0.33f, 0.716f}, {0.105f, 0.012f, 0.024f}};
// The jaw joint: position only.
constexpr glm::vec3 jawPosition{0.0f, -0.33f, 0.615f};
constexpr PieceRow lowerJawRow{
    "lower jaw", HeadMesh::muzzle, coat(Role::muzzle), {0.0f, -0.065f, 0.0f}, {0.265f, 0.12f, 0.155f}};
constexpr PieceRow tongueRow{
    "tongue", HeadMesh::smallSphere, fixed(Shared::tongue), {0.0f, -0.005f, 0.16f}, {0.063f, 0.018f, 0.07f}};

// ---- Ear, per side ----
constexpr glm::vec3 earAnchor{0.4f, 0.32f, -0.055f};
constexpr glm::vec3 earScale{0.82f, 0.68f, 0.76f};
constexpr glm::vec3 earAnchorAngles{-0.04f, 0.075f, -0.18f};
constexpr const char* earAnchorName = "Listening ear ";
constexpr std::array<PieceRow, 2> earRows{{
    {"ear shell", HeadMesh::earShell, coat(Role::ear), {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
    {"ear lining", HeadMesh::earLining, fixed(Shared::earPink), {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
}};

// ---- Eye, per side ----
constexpr const char* eyeFrameName = "Eye ";
constexpr glm::vec3 eyeFramePosition{0.315f, 0.055f, 0.535f};
constexpr glm::vec3 eyeFrameAngles{0.0f, 0.14f, 0.0f};
// Under the globe joint; not mirrored (both eyes have their glints up and to the left). The glints
// lie in front of the iris and the pupil yet wholly inside the lids' ellipsoid (the lid pivot's
// scale below), so that a closing lid covers them as it covers the rest of the eye.
constexpr std::size_t pupilRow = 2;
constexpr std::array<PieceRow, 5> globeRows{{
    {"socket", HeadMesh::mediumSphere, fixed(Shared::eyeSocket), {0.0f, 0.0f, 0.005f}, {0.235f, 0.253f, 0.085f}},
    {"iris", HeadMesh::sphere, coat(Role::iris), {0.0f, 0.0f, 0.045f}, {0.202f, 0.219f, 0.065f}},
    {"pupil", HeadMesh::mediumSphere, fixed(Shared::eyeBlack), {0.0f, 0.0f, 0.11f}, {0.067f, 0.173f, 0.013f}},
    {"glint", HeadMesh::smallSphere, fixed(Shared::glint), {-0.057f, 0.077f, 0.121f}, {0.028f, 0.036f, 0.006f}},
    {"small glint", HeadMesh::smallSphere, fixed(Shared::glint), {0.05f, -0.052f, 0.124f}, {0.01f, 0.013f, 0.004f}},
}};
// The lid pivot joint under the frame; the two lids under it are identical at construction.
constexpr glm::vec3 lidPivotPosition{0.0f, 0.0f, 0.037f};
constexpr glm::vec3 lidPivotScale{0.242f, 0.263f, 0.103f};
constexpr PieceRow lidRow{"eyelid", HeadMesh::eyelid, coat(Role::head), {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};

// ---- Whiskers, per side ----
constexpr glm::vec3 whiskerFanPosition{0.255f, -0.235f, 0.735f};
constexpr int whiskersPerSide = 3;
// Whisker j's control points in the fan's space, with its row r = j - 1: (x s, y + rise r, z).
struct WhiskerPoint {
    glm::vec3 at;
    float rise;
};
constexpr std::array<WhiskerPoint, 4> whiskerPoints{{
    {{0.0f, 0.0f, 0.0f}, 0.047f},
    {{0.3f, 0.015f, 0.045f}, 0.075f},
    {{0.62f, 0.02f, -0.015f}, 0.12f},
    {{0.76f, 0.0f, -0.09f}, 0.14f},
}};
// Follicle dot j under head: ((firstX + spacing j) s, y - zigzag (j mod 2), z).
constexpr float follicleFirstX = 0.23f;
constexpr float follicleSpacing = 0.056f;
constexpr float follicleY = -0.236f;
constexpr float follicleZigzag = 0.047f;
constexpr float follicleZ = 0.747f;
constexpr PieceRow follicleRow{
    "follicle dot", HeadMesh::smallSphere, coat(Role::dark), {0.0f, 0.0f, 0.0f}, {0.0075f, 0.0065f, 0.0045f}};

// ---- Tubes: swept along a smooth curve through the control points, kept by name in the shared
// geometry. Their points are in the parent's space, so the pieces sit at the origin, unscaled.
constexpr int tubeSides = 8;

struct TubeShape {
    float radius;
    int segments;
    float tipScale;
};

struct TubeRow {
    const char* name; // the per-side tubes append the side index (and the whisker number)
    std::size_t count;
    std::array<glm::vec3, 3> points;
    TubeShape shape;
};

//   name                   points                                                            radius   segs  tip
constexpr std::array<TubeRow, 3> faceLineRows{{
    {"polish-philtrum", 2, {{{0.0f, -0.218f, 0.755f}, {0.0f, -0.274f, 0.748f}}}, {0.008f, 10, 1.0f}},
    {"polish-smile-left",
     3,
     {{{0.0f, -0.274f, 0.748f}, {-0.062f, -0.297f, 0.739f}, {-0.125f, -0.279f, 0.713f}}},
     {0.0075f, 24, 1.0f}},
    {"polish-smile-right",
     3,
     {{{0.0f, -0.274f, 0.748f}, {0.062f, -0.297f, 0.739f}, {0.125f, -0.279f, 0.713f}}},
     {0.0075f, 24, 1.0f}},
}};
// In the eye frame's space, the same for both eyes.
constexpr TubeRow closedEyeRow{"polish-closed-eye-",
                               3,
                               {{{-0.16f, 0.005f, 0.141f}, {0.0f, -0.026f, 0.149f}, {0.16f, 0.005f, 0.141f}}},
                               {0.009f, 28, 1.0f}};
constexpr TubeRow browRow{"polish-soft-brow-",
                          3,
                          {{{-0.15f, 0.245f, 0.046f}, {0.0f, 0.276f, 0.056f}, {0.15f, 0.235f, 0.041f}}},
                          {0.02f, 30, 0.55f}};
constexpr const char* whiskerName = "polish-whisker-";
constexpr TubeShape whiskerShape{0.007f, 32, 0.1f};

// The sides in building order: index 0 is side -1 (negative x), index 1 side +1.
constexpr std::array<float, 2> sides{-1.0f, 1.0f};

// ------------------------------------------------------------------------------------------------

const CatMesh& meshOf(const CatGeometry& geometry, HeadMesh mesh) {
    switch (mesh) {
    case HeadMesh::sphere: return geometry.sphere;
    case HeadMesh::mediumSphere: return geometry.mediumSphere;
    case HeadMesh::smallSphere: return geometry.smallSphere;
    case HeadMesh::skull: return geometry.skull;
    case HeadMesh::muzzle: return geometry.muzzle;
    case HeadMesh::cheekTuft: return geometry.cheekTuft;
    case HeadMesh::heart: return geometry.heart;
    case HeadMesh::eyelid: return geometry.eyelid;
    case HeadMesh::earShell: return geometry.catEarShell;
    case HeadMesh::earLining: break;
    }
    return geometry.catEarLining;
}

platform::Material sharedOf(const CatMaterialLibrary& materials, Shared shared) {
    switch (shared) {
    case Shared::eyeBlack: return materials.eyeBlack;
    case Shared::tongue: return materials.tongue;
    case Shared::earPink: return materials.earPink;
    case Shared::eyeSocket: return materials.eyeSocket;
    case Shared::glint: break;
    }
    return materials.glint;
}

glm::vec3 mirrored(glm::vec3 position, float side) { return {position.x * side, position.y, position.z}; }

glm::quat turned(glm::vec3 angles, float side) {
    return PetModelBuilder::rotation(angles.x, angles.y * side, angles.z * side);
}

std::vector<glm::vec3> pointsOf(const TubeRow& row) { return {row.points.begin(), row.points.begin() + row.count}; }

std::vector<glm::vec3> whiskerCurve(int whisker, float side) {
    const auto row = static_cast<float>(whisker - 1);
    std::vector<glm::vec3> points;
    points.reserve(whiskerPoints.size());
    for (const WhiskerPoint& point : whiskerPoints)
        points.push_back({point.at.x * side, point.at.y + point.rise * row, point.at.z});
    return points;
}

} // namespace

void CatRig::buildHead() {
    // The model step for a row, mirrored for `side`.
    const auto piece = [this](const PieceRow& row, platform::Entity& parent, float side = 1.0f,
                              glm::vec3 position = glm::vec3(0.0f)) {
        const CatMesh& mesh = meshOf(*geometry, row.mesh);
        const glm::vec3 at = mirrored(row.position + position, side);
        const glm::quat orientation = turned(row.angles, side);
        return row.surface.coated
                   ? addModel(mesh, row.surface.role, parent, at, row.scale, orientation)
                   : addModel(mesh, sharedOf(*materials, row.surface.shared), parent, at, row.scale, orientation);
    };
    // A tube piece: the mesh from the shared cache (made on the first request for the name).
    const auto tube = [this](const std::string& name, const std::vector<glm::vec3>& points, const TubeShape& shape,
                             CatMaterialRole role, platform::Entity& parent) {
        const CatMesh mesh = geometry->curve(name, points, shape.radius, shape.segments, tubeSides, shape.tipScale);
        return addModel(mesh, role, parent, glm::vec3(0.0f), glm::vec3(1.0f));
    };

    // Face front.
    parts_.skull = piece(skullRow, *parts_.head);
    for (const float side : sides) {
        parts_.muzzleModels.push_back(piece(muzzlePadRow, *parts_.head, side));
        for (const PieceRow& row : cheekTuftRows) piece(row, *parts_.head, side);
    }
    parts_.nose = piece(noseRow, *parts_.head);
    for (const TubeRow& row : faceLineRows) tube(row.name, pointsOf(row), row.shape, Role::dark, *parts_.head);
    parts_.mouth = piece(mouthRow, *parts_.head);
    parts_.jaw->setPosition(jawPosition);
    parts_.head->addChild(parts_.jaw, false);
    parts_.lowerJaw = piece(lowerJawRow, *parts_.jaw);
    parts_.tongue = piece(tongueRow, *parts_.jaw);
    parts_.tongue->isEnabled = false;

    // Per side: ear, eye, whiskers.
    for (std::size_t index = 0; index < sides.size(); ++index) {
        const float side = sides[index];
        const std::string number = std::to_string(index);

        CatEntity anchor = PetModelBuilder::joint(*parts_.head, mirrored(earAnchor, side), earAnchorName + number,
                                                  earScale, turned(earAnchorAngles, side));
        for (const PieceRow& row : earRows) piece(row, *anchor);
        parts_.ears.push_back(anchor);

        CatEye eye;
        eye.frame = PetModelBuilder::joint(*parts_.head, mirrored(eyeFramePosition, side), eyeFrameName + number,
                                           glm::vec3(1.0f), turned(eyeFrameAngles, side));
        eye.globe = PetModelBuilder::joint(*eye.frame, glm::vec3(0.0f));
        for (std::size_t row = 0; row < globeRows.size(); ++row) {
            CatModel made = piece(globeRows[row], *eye.globe);
            if (row == pupilRow) eye.pupil = made;
        }
        CatEntity lidPivot = PetModelBuilder::joint(*eye.frame, lidPivotPosition, {}, lidPivotScale);
        eye.upperLid = piece(lidRow, *lidPivot);
        eye.lowerLid = piece(lidRow, *lidPivot);
        eye.closed =
            tube(closedEyeRow.name + number, pointsOf(closedEyeRow), closedEyeRow.shape, Role::dark, *eye.frame);
        eye.closed->isEnabled = false;
        eye.brow = PetModelBuilder::joint(*eye.frame, glm::vec3(0.0f));
        tube(browRow.name + number, pointsOf(browRow), browRow.shape, Role::head, *eye.brow);
        parts_.eyes.push_back(std::move(eye));

        CatEntity fan = PetModelBuilder::joint(*parts_.head, mirrored(whiskerFanPosition, side));
        parts_.whiskerFans.push_back(fan);
        for (int whisker = 0; whisker < whiskersPerSide; ++whisker) {
            tube(whiskerName + number + "-" + std::to_string(whisker), whiskerCurve(whisker, side), whiskerShape,
                 Role::whisker, *fan);
            const auto j = static_cast<float>(whisker);
            piece(follicleRow, *parts_.head, side,
                  {follicleFirstX + follicleSpacing * j, follicleY - follicleZigzag * static_cast<float>(whisker % 2),
                   follicleZ});
        }
    }
}

} // namespace tumbletoe
