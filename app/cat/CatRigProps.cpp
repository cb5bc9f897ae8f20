// The desktop cat's props: the yarn ball, the butterfly, the treat and its crumbs, the contact
// tongue, the care tools, the cardboard box, the hearts, the toy mouse, the sleep bubbles and the
// carer's hand, all built once and hidden; the one rule that shows, hides and sizes a prop; the
// reset of the play state at each behaviour entry; and the two mappings from window points to
// root space.
#include "app/cat/CatRig.h"
#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "app/modelkit/PetHand.h"
#include "app/stage/PetStageSpace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

// ---- The numbers of the props ----------------------------------------------------------------
// Positions and scales are local to the piece's parent (x across the cat, y up, z forward); the
// spheres have radius 1 (a scale is a half-extent), the rounded cube edge 1 (a scale is the full
// size). Angles (x, y, z) in radians mean Rz(z) * Ry(y) * Rx(x). A paired piece is written for
// side +1 and mirrored for side -1 (built first).

using Mesh = const CatMesh CatGeometry::*;
constexpr Mesh sphere = &CatGeometry::sphere;
constexpr Mesh medium = &CatGeometry::mediumSphere;
constexpr Mesh small = &CatGeometry::smallSphere;
constexpr Mesh heart = &CatGeometry::heart;
constexpr Mesh cube = &CatGeometry::roundedCube;

enum class Paint {
    wool,
    woolHighlight,
    butterflyBody, // made here
    butterflyGold,
    butterflyCoral,
    glint,
    biscuit,
    cardboard,
    cardboardInside,
    packingTape,
    tongue,
    heart, // made here
    toyFelt,
    earPink,
    eyeBlack,
    bubble, // made here
};

// The three materials each rig makes for itself: sRGB tint bytes, roughness and, below 1, the
// opacity of a transparent one. Metallic 0, no texture.
struct MadeMaterialRow {
    std::array<std::uint32_t, 3> tint;
    float roughness;
    float opacity;
};

// The axis a paired piece is mirrored across: its position's x (and its y and z angles) or its z.
enum class Mirror { none, x, z };

struct PieceRow {
    Mesh mesh;
    Paint paint;
    glm::vec3 position;
    glm::vec3 scale;
    glm::vec3 angles{0.0f};
    Mirror mirror = Mirror::none;
};

// A tube through control points already in its parent's space; it sits at the parent's origin.
struct TubeRow {
    const char* name; // the antennae add their side
    Paint paint;
    float radius;
    int segments;
    float tipScale;
};

enum class BoxPart { wall, hinge, flap };
struct BoxRow {
    BoxPart part;
    Mirror mirror;
    glm::vec3 position; // side +1
    glm::vec3 scale;
};

// clang-format off

//                                                tint             roughness  opacity
constexpr MadeMaterialRow butterflyBodyMaterial{ {72, 61, 56},    0.58f,     1.0f };
constexpr MadeMaterialRow heartMaterial{         {234, 164, 167}, 0.48f,     1.0f };
constexpr MadeMaterialRow bubbleMaterial{        {237, 240, 233}, 0.2f,      0.22f };

constexpr int tubeSides = 8;

// Yarn ball: the group's origin lies on the ground, the rolling core above it.
constexpr glm::vec3 yarnCorePosition{0.0f, 0.34f, 0.0f};
//                               mesh    paint        position    scale
constexpr PieceRow yarnBall{     sphere, Paint::wool, {0, 0, 0},  {0.34f, 0.34f, 0.34f}};
// Wrap i: yarnRing at the core's origin, angles i * wrapTurn, woolHighlight every fourth.
constexpr int yarnWraps = 28;
constexpr glm::vec3 wrapTurn{0.41f, 0.93f, 0.63f};
constexpr int wrapHighlightEvery = 4;
//                                  name                 paint                 radius  segments  tip scale
constexpr TubeRow yarnStrandTube{   "polish-loose-yarn", Paint::woolHighlight, 0.013f, 48,       0.65f};
constexpr std::array<glm::vec3, 5> yarnStrandPoints{{
    {0.0f, 0.035f, 0.0f}, {0.26f, 0.025f, -0.22f}, {0.6f, 0.025f, -0.12f}, {0.81f, 0.025f, -0.43f},
    {1.08f, 0.025f, -0.39f},
}};

// Butterfly: the body, then per side a wing root at the origin holding the wing pieces and the
// glints, then the antenna (a child of the butterfly, so it does not flap). The body is thick enough
// to stand out of the wings (and their glints) in front and behind, or it hides between them.
//                                  mesh    paint                 position   scale
constexpr PieceRow butterflyBody{   medium, Paint::butterflyBody, {0, 0, 0}, {0.06f, 0.16f, 0.06f}};
constexpr std::array<PieceRow, 4> wingPieces{{
    // mesh    paint                  position (side +1)         scale                       angles (side +1)
    {medium,   Paint::butterflyBody,  {0.165f, 0.09f, 0.0f},     {0.214f, 0.252f, 0.018f},   {0, 0, -0.42f}, Mirror::x}, // upper backing
    {medium,   Paint::butterflyGold,  {0.165f, 0.09f, 0.012f},   {0.192f, 0.23f, 0.01f},     {0, 0, -0.42f}, Mirror::x}, // upper wing
    {medium,   Paint::butterflyBody,  {0.14f, -0.13f, 0.0f},     {0.171f, 0.151f, 0.019f},   {0, 0, 0},      Mirror::x}, // lower backing
    {medium,   Paint::butterflyCoral, {0.14f, -0.13f, 0.013f},   {0.153f, 0.134f, 0.01f},    {0, 0, 0},      Mirror::x}, // lower wing
}};
// Glint k of a wing: (s (x + reach.x sin(step k)), y - reach.y cos(step k), z), smallSphere, glint.
constexpr int wingGlints = 4;
constexpr glm::vec3 glintCentre{0.22f, 0.2f, 0.029f};
constexpr glm::vec2 glintReach{0.07f, 0.1f};
constexpr float glintStep = 0.65f;
constexpr glm::vec3 glintScale{0.014f, 0.022f, 0.004f};
// The antenna's name ends in the side with one digit after the point ("-1.0", "1.0").
//                               name               paint                 radius   segments  tip scale
constexpr TubeRow antennaTube{   "polish-antenna-", Paint::butterflyBody, 0.0055f, 18,       0.45f};
constexpr std::array<glm::vec3, 3> antennaPoints{{ // side +1
    {0.018f, 0.11f, 0.0f}, {0.055f, 0.21f, 0.0f}, {0.096f, 0.235f, 0.004f},
}};

// Treat: the biscuit, then four specks k at ((k mod 2) step.x - offset.x, step.y,
// (k div 2) step.z - offset.y), smallSphere, cardboardInside.
//                               mesh   paint           position   scale                 angles
constexpr PieceRow biscuitPiece{ heart, Paint::biscuit, {0, 0, 0}, {0.24f, 0.25f, 0.55f}, {std::numbers::pi_v<float> / 2, 0, 0}};
constexpr int treatSpecks = 4;
constexpr glm::vec3 speckStep{0.06f, 0.055f, 0.055f}; // y is the specks' height
constexpr glm::vec2 speckOffset{0.03f, 0.025f};
constexpr glm::vec3 speckScale{0.008f, 0.004f, 0.008f};

// Crumbs, children of propRoot, disabled; the contact tongue, child of root, disabled.
constexpr int crumbCount = 5;
//                                     mesh    paint           position   scale
constexpr PieceRow crumbPiece{         cube,   Paint::biscuit, {0, 0, 0}, {0.025f, 0.022f, 0.025f}};
constexpr PieceRow contactTonguePiece{ medium, Paint::tongue,  {0, 0, 0}, {0.048f, 0.015f, 0.01f}};

// The serving bowl's place under propRoot.
constexpr glm::vec3 servingBowlPosition{0.0f, 0.0f, 1.28f};

// Box: the floor, per side the six rows below (walls and flaps roundedCube with cardboard; a
// hinge is a joint appended to boxFlaps, and the flap after it hangs from it), then the tape on
// the outside of the +z end wall.
//                          mesh  paint                   position                 scale
constexpr PieceRow boxFloor{cube, Paint::cardboardInside, {0, 0.035f, 0},          {1.96f, 0.07f, 2.44f}};
constexpr PieceRow boxTape{ cube, Paint::packingTape,     {0, 0.28f, 1.2515f},     {0.22f, 0.48f, 0.007f}};
constexpr std::array<BoxRow, 6> boxSide{{
    // piece          mirror     position (side +1)        scale
    {BoxPart::wall,  Mirror::x, {0.98f, 0.29f, 0.0f},     {0.055f, 0.53f, 2.44f}},  // side wall
    {BoxPart::hinge, Mirror::x, {1.0075f, 0.555f, 0.0f},  {1, 1, 1}},               // side flap hinge
    {BoxPart::flap,  Mirror::x, {0.22f, 0.0f, 0.0f},      {0.44f, 0.035f, 2.44f}},  // side flap
    {BoxPart::wall,  Mirror::z, {0.0f, 0.29f, 1.22f},     {2.015f, 0.53f, 0.055f}}, // end wall
    {BoxPart::hinge, Mirror::z, {0.0f, 0.555f, 1.2475f},  {1, 1, 1}},               // end flap hinge
    {BoxPart::flap,  Mirror::z, {0.0f, 0.0f, 0.24f},      {1.98f, 0.035f, 0.48f}},  // end flap
}};

// Hearts and 11. sleep bubbles, at their group's origin with scale 1 (the animation places them).
constexpr int heartCount = 3;
constexpr int bubbleCount = 3;
//                            mesh   paint         position   scale
constexpr PieceRow heartPiece{heart, Paint::heart,  {0, 0, 0}, {1, 1, 1}};
constexpr PieceRow bubblePiece{small, Paint::bubble, {0, 0, 0}, {1, 1, 1}};

// Toy mouse, facing +z: the body, per side the ear then the eye, the nose, the tail.
//                              mesh    paint            position               scale
constexpr PieceRow mouseBody{   medium, Paint::toyFelt,  {0.0f, 0.145f, 0.0f},  {0.225f, 0.145f, 0.31f}};
constexpr std::array<PieceRow, 2> mouseSide{{
    {                           medium, Paint::earPink,  {0.13f, 0.26f, 0.14f}, {0.082f, 0.095f, 0.04f},  {}, Mirror::x}, // ear
    {                           small,  Paint::eyeBlack, {0.1f, 0.19f, 0.25f},  {0.018f, 0.019f, 0.014f}, {}, Mirror::x}, // eye
}};
constexpr PieceRow mouseNose{   small,  Paint::tongue,   {0.0f, 0.14f, 0.3f},   {0.039f, 0.032f, 0.038f}};
//                                 name                 paint        radius  segments  tip scale
constexpr TubeRow mouseTailTube{   "polish-mouse-tail", Paint::wool, 0.014f, 36,       0.45f};
constexpr std::array<glm::vec3, 4> mouseTailPoints{{
    {0.0f, 0.06f, -0.24f}, {0.2f, 0.026f, -0.48f}, {0.44f, 0.026f, -0.52f}, {0.58f, 0.026f, -0.73f},
}};

// clang-format on

// ---- The play state at each new behaviour entry ----
constexpr float boxHeadingTurn = 1.32f; // +: towards the window's right
constexpr glm::vec3 entryYarnPosition{0.84f, 0.35f, 1.28f};
constexpr glm::vec3 entryButterflyPosition{0.0f, 1.5f, 2.0f};
constexpr glm::vec3 entryTreatPosition{0.0f, 0.075f, 1.24f};
// The butterfly starts this many window pixels (times the rendered size) right of and above the pet.
constexpr glm::vec2 entryButterflyOffset{100.0f, -45.0f};
// The mouse starts this many stage units beyond the target, seen from the pet, once the target is
// more than mouseMinimumDistance (window pixels, depth stretched) away.
constexpr float mouseLead = 0.78f;
constexpr float mouseMinimumDistance = 0.01f;

// ---- Window points to root space ----
constexpr float groundDepthPixels = 16.299276f; // 57 x 0.2859522, as the 32-bit value

// The position of a paired piece on side s.
glm::vec3 sided(glm::vec3 position, Mirror mirror, float s) {
    if (mirror == Mirror::x) position.x *= s;
    if (mirror == Mirror::z) position.z *= s;
    return position;
}

// Mirroring across x turns the y and z angles the other way.
glm::vec3 sidedAngles(glm::vec3 angles, Mirror mirror, float s) {
    if (mirror == Mirror::x) {
        angles.y *= s;
        angles.z *= s;
    }
    return angles;
}

platform::PhysicallyBasedMaterial makeMaterial(const MadeMaterialRow& row) {
    platform::PhysicallyBasedMaterial material;
    material.baseColor.tint = platform::Color::rgb(row.tint[0] << 16 | row.tint[1] << 8 | row.tint[2]);
    material.roughness.scale = row.roughness;
    material.metallic.scale = 0;
    if (row.opacity < 1.0f) material.blending = platform::Blending::transparent(row.opacity);
    return material;
}

// The materials the props draw with: the library's shared ones and the three made per rig.
struct PropMaterials {
    const CatMaterialLibrary& library;
    platform::PhysicallyBasedMaterial butterflyBody = makeMaterial(butterflyBodyMaterial);
    platform::PhysicallyBasedMaterial heart = makeMaterial(heartMaterial);
    platform::PhysicallyBasedMaterial bubble = makeMaterial(bubbleMaterial);

    platform::Material operator[](Paint paint) const {
        switch (paint) {
        case Paint::wool: return library.wool;
        case Paint::woolHighlight: return library.woolHighlight;
        case Paint::butterflyBody: return butterflyBody;
        case Paint::butterflyGold: return library.butterflyGold;
        case Paint::butterflyCoral: return library.butterflyCoral;
        case Paint::glint: return library.glint;
        case Paint::biscuit: return library.biscuit;
        case Paint::cardboard: return library.cardboard;
        case Paint::cardboardInside: return library.cardboardInside;
        case Paint::packingTape: return library.packingTape;
        case Paint::tongue: return library.tongue;
        case Paint::heart: return heart;
        case Paint::toyFelt: return library.toyFelt;
        case Paint::earPink: return library.earPink;
        case Paint::eyeBlack: return library.eyeBlack;
        case Paint::bubble: return bubble;
        }
        return library.wool;
    }
};

// "-1.0" or "1.0": the side with one digit after the point.
std::string sideText(float s) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(s));
    return text;
}

} // namespace

void CatRig::buildProps() {
    const PropMaterials paints{*materials};
    CatGeometry& shapes = *geometry;
    const auto piece = [&](const PieceRow& row, platform::Entity& parent, float s = 1.0f) {
        const glm::vec3 a = sidedAngles(row.angles, row.mirror, s);
        return addModel(shapes.*row.mesh, paints[row.paint], parent, sided(row.position, row.mirror, s), row.scale,
                        PetModelBuilder::rotation(a.x, a.y, a.z));
    };
    const auto tube = [&](const TubeRow& row, const std::string& name, std::span<const glm::vec3> points,
                          platform::Entity& parent) {
        const CatMesh mesh = shapes.curve(name, std::vector<glm::vec3>(points.begin(), points.end()), row.radius,
                                          row.segments, tubeSides, row.tipScale);
        return addModel(mesh, paints[row.paint], parent, glm::vec3(0.0f), glm::vec3(1.0f));
    };
    constexpr std::array<float, 2> sides{-1.0f, 1.0f};

    // Yarn ball.
    parts_.propRoot->addChild(parts_.yarn, false);
    parts_.yarn->addChild(parts_.yarnCore, false);
    parts_.yarnCore->setPosition(yarnCorePosition);
    piece(yarnBall, *parts_.yarnCore);
    for (int i = 0; i < yarnWraps; ++i) {
        const glm::vec3 turn = wrapTurn * static_cast<float>(i);
        const Paint paint = i % wrapHighlightEvery == 0 ? Paint::woolHighlight : Paint::wool;
        addModel(shapes.yarnRing, paints[paint], *parts_.yarnCore, glm::vec3(0.0f), glm::vec3(1.0f),
                 PetModelBuilder::rotation(turn.x, turn.y, turn.z));
    }
    parts_.yarnStrand = tube(yarnStrandTube, yarnStrandTube.name, yarnStrandPoints, *parts_.yarn);

    // Butterfly.
    parts_.propRoot->addChild(parts_.butterfly, false);
    piece(butterflyBody, *parts_.butterfly);
    for (const float s : sides) {
        CatEntity wing = PetModelBuilder::joint(*parts_.butterfly, glm::vec3(0.0f));
        parts_.wings.push_back(wing);
        for (const PieceRow& row : wingPieces) piece(row, *wing, s);
        for (int k = 0; k < wingGlints; ++k) {
            const float t = glintStep * static_cast<float>(k);
            const glm::vec3 at{s * (glintCentre.x + glintReach.x * std::sin(t)),
                               glintCentre.y - glintReach.y * std::cos(t), glintCentre.z};
            addModel(shapes.smallSphere, paints[Paint::glint], *wing, at, glintScale);
        }
        std::array<glm::vec3, antennaPoints.size()> points = antennaPoints;
        for (glm::vec3& point : points) point.x *= s;
        tube(antennaTube, antennaTube.name + sideText(s), points, *parts_.butterfly);
    }

    // Treat.
    parts_.propRoot->addChild(parts_.treats, false);
    parts_.biscuits.push_back(piece(biscuitPiece, *parts_.treats));
    for (int k = 0; k < treatSpecks; ++k) {
        const glm::vec3 at{static_cast<float>(k % 2) * speckStep.x - speckOffset.x, speckStep.y,
                           static_cast<float>(k / 2) * speckStep.z - speckOffset.y};
        addModel(shapes.smallSphere, paints[Paint::cardboardInside], *parts_.treats, at, speckScale);
    }

    // Crumbs.
    for (int i = 0; i < crumbCount; ++i) {
        CatModel crumb = piece(crumbPiece, *parts_.propRoot);
        crumb->isEnabled = false;
        parts_.crumbs.push_back(crumb);
    }

    // Contact tongue.
    parts_.contactTongue = piece(contactTonguePiece, *parts_.root);
    parts_.contactTongue->isEnabled = false;

    // Serving bowl.
    parts_.servingBowl = std::make_shared<PetBowl>(shapes, *materials);
    parts_.servingBowl->root()->setPosition(servingBowlPosition);
    parts_.propTriangles +=
        parts_.servingBowl->builder().triangles() + parts_.servingBowl->pouringHand().builder().triangles();
    parts_.propRoot->addChild(parts_.servingBowl->root(), false);

    // Care props (they manage what they show themselves).
    parts_.careProps = std::make_shared<PetCareProps>(shapes, *materials, false);
    parts_.propRoot->addChild(parts_.careProps->root(), false);
    parts_.propTriangles +=
        parts_.careProps->builder().triangles() + parts_.careProps->toolHand().builder().triangles();

    // Box.
    parts_.propRoot->addChild(parts_.box, false);
    piece(boxFloor, *parts_.box);
    for (const float s : sides) {
        CatEntity hinge;
        for (const BoxRow& row : boxSide) {
            const glm::vec3 at = sided(row.position, row.mirror, s);
            switch (row.part) {
            case BoxPart::wall:
                addModel(shapes.roundedCube, paints[Paint::cardboard], *parts_.box, at, row.scale);
                break;
            case BoxPart::hinge:
                hinge = PetModelBuilder::joint(*parts_.box, at);
                parts_.boxFlaps.push_back(hinge);
                break;
            case BoxPart::flap: addModel(shapes.roundedCube, paints[Paint::cardboard], *hinge, at, row.scale); break;
            }
        }
    }
    piece(boxTape, *parts_.box);

    // Hearts.
    parts_.propRoot->addChild(parts_.hearts, false);
    for (int i = 0; i < heartCount; ++i) parts_.heartModels.push_back(piece(heartPiece, *parts_.hearts));

    // Toy mouse.
    parts_.propRoot->addChild(parts_.mouse, false);
    piece(mouseBody, *parts_.mouse);
    for (const float s : sides) {
        for (const PieceRow& row : mouseSide) piece(row, *parts_.mouse, s);
    }
    piece(mouseNose, *parts_.mouse);
    tube(mouseTailTube, mouseTailTube.name, mouseTailPoints, *parts_.mouse);

    // Sleep bubbles.
    parts_.propRoot->addChild(parts_.sleepBubbles, false);
    for (int i = 0; i < bubbleCount; ++i) parts_.bubbles.push_back(piece(bubblePiece, *parts_.sleepBubbles));

    // The carer's hand.
    buildHand();

    // Everything starts hidden; the care props' root is theirs to manage.
    for (const CatEntity& group : {parts_.yarn, parts_.butterfly, parts_.treats, parts_.servingBowl->root(), parts_.box,
                                   parts_.hearts, parts_.mouse, parts_.sleepBubbles, parts_.hand->root()}) {
        group->isEnabled = false;
    }
}

void CatRig::buildHand() {
    parts_.hand = std::make_shared<PetHand>(*geometry);
    parts_.root->addChild(parts_.hand->root(), false);
    parts_.propTriangles += parts_.hand->builder().triangles();
}

void CatRig::initializeProps(const CatBehavior& behavior) {
    const CatBehavior::State& state = behavior.state();
    if (motion_.propEntry == state.enterNumber) return;
    motion_.propEntry = state.enterNumber;

    if (state.action == PetAction::box) {
        motion_.boxHeading = behavior.width() * 0.5 > state.position.x ? boxHeadingTurn : -boxHeadingTurn;
        motion_.previousBoxYaw = motion_.renderedYaw;
    }

    motion_.yarnPosition = entryYarnPosition;
    motion_.yarnVelocity = glm::vec2(0.0f);
    motion_.yarnVerticalVelocity = 0;
    motion_.yarnRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    motion_.batSerial = -1;
    motion_.yarnPoseBeat = -1;
    motion_.yarnBatSide = 1;
    motion_.yarnContactCount = 0;
    motion_.butterflyEscaping = false;
    motion_.butterflyExitScale = 1;
    motion_.butterflySpring = PetSpring{};
    motion_.butterflyWorldPosition.reset();
    motion_.butterflyPosition = entryButterflyPosition;

    const glm::vec2 pet(static_cast<float>(state.position.x), static_cast<float>(state.position.y));
    motion_.butterflyPoint = pet + entryButterflyOffset * motion_.renderedSize;

    const glm::vec2 target(static_cast<float>(state.target.x), static_cast<float>(state.target.y));
    motion_.mousePoint = target;
    const glm::vec2 d(target.x - pet.x, (target.y - pet.y) / PetStageSpace::sinPitch);
    const float distance = glm::length(d);
    if (distance > mouseMinimumDistance) {
        const glm::vec2 u = d / distance;
        motion_.mousePoint += motion_.renderedSize * mouseLead * PetStageSpace::pixelsPerUnit *
                              glm::vec2(u.x, PetStageSpace::sinPitch * u.y);
    }

    motion_.crumbCaptured = false;
    motion_.treatPosition = entryTreatPosition;
    motion_.treatCaptured = false;
    motion_.treatPreviousWorld.reset();
    motion_.treatContactReady = false;
    motion_.contactCue.reset();
    motion_.toeHistoryReady = false;
}

glm::vec3 CatRig::propPoint(glm::vec2 point, float height, const CatBehavior& behavior) const {
    const glm::vec3 stage = PetStageSpace::point(point, behavior.width(), behavior.height());
    const glm::vec3 v = stage + glm::vec3(0.0f, height * motion_.renderedSize, 0.0f) - motion_.renderedRoot;
    const glm::vec2 turned = PetStageSpace::rotate({v.x, v.z}, -motion_.renderedYaw);
    return glm::vec3(turned.x, v.y, turned.y) / motion_.renderedSize;
}

glm::vec3 CatRig::groundPropPoint(glm::vec2 point, float height, const CatBehavior& behavior) const {
    const CatBehavior::State& state = behavior.state();
    const glm::vec3 v{(point.x - static_cast<float>(state.position.x)) / PetStageSpace::pixelsPerUnit,
                      height * motion_.renderedSize,
                      (point.y - static_cast<float>(state.position.y)) / groundDepthPixels};
    const glm::vec2 turned = PetStageSpace::rotate({v.x, v.z}, -motion_.renderedYaw);
    return glm::vec3(turned.x, v.y, turned.y) / motion_.renderedSize;
}

} // namespace tumbletoe
