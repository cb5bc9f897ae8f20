/*
 * Builds the care tools once as scene entities from constant part tables, then poses them from the
 * care action's clock. The constructor makes the materials its variant needs, passes them to the
 * build methods through a short-lived Making, and ends with the tools hidden. The four frame
 * operations share one pattern: they turn age and weight into an envelope, return if it is close
 * to zero, and otherwise show, place and scale tool groups and write phase_. Medicine, brushing
 * and scooping finish in holdTool(), which fits the one shared hand to the tool just placed.
 * reset() has to run before an operation, because the early returns hide nothing and would leave
 * the last frame's tools standing.
 */
#include "app/modelkit/PetCareProps.h"

#include "app/behaviour/PetCareTimeline.h"
#include "app/contact/PetContact.h"
#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetRigContact.h"
#include "platform/scene/Color.h"
#include "platform/scene/Material.h"
#include "platform/scene/SceneMath.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

namespace tumbletoe {

namespace {

// ---- The parts ---------------------------------------------------------------------------------

enum class Group { spoon, brush, tray, scoop, bin, pad, dropping };
// Names a shared mesh of CatGeometry; meshOf() does the lookup, so a new shape needs a case there.
enum class Shape { smallSphere, mediumSphere, roundedCube, bowl };
// The enumerators index Making::paints directly, so they must stay numbered from 0 without gaps,
// with one row in paintRows for each. The rows themselves may stand in any order, since the
// constructor stores by enumerator.
enum class Paint {
    spoon,
    dose,
    wood,
    brushBase,
    bristle,
    dropping,
    padBase,
    turf,
    wetSpot,
    tray,
    rim,
    litter,
    lightLitter,
    clump,
    scoop,
};
// Says which pet needs a material. The parts carry no such mark: they depend on which build method
// adds them.
enum class Variant { both, dog, cat };

struct PaintRow {
    Paint paint;
    int red, green, blue; // sRGB, 0 to 255
    float roughness;
    Variant madeFor;
};

// Single-colour lit materials, none metallic, none textured; only the chosen variant's are made.
constexpr PaintRow paintRows[] = {
    {Paint::spoon, 220, 242, 237, 0.30f, Variant::both},      {Paint::dose, 223, 157, 124, 0.25f, Variant::both},
    {Paint::wood, 189, 133, 80, 0.60f, Variant::both},        {Paint::brushBase, 105, 123, 118, 0.90f, Variant::both},
    {Paint::bristle, 242, 217, 174, 0.90f, Variant::both},    {Paint::dropping, 118, 81, 59, 0.92f, Variant::dog},
    {Paint::padBase, 100, 125, 100, 0.88f, Variant::dog},     {Paint::turf, 117, 150, 79, 0.99f, Variant::dog},
    {Paint::wetSpot, 85, 111, 56, 0.52f, Variant::dog},       {Paint::tray, 118, 156, 154, 0.42f, Variant::cat},
    {Paint::rim, 169, 195, 192, 0.35f, Variant::cat},         {Paint::litter, 203, 190, 159, 0.97f, Variant::cat},
    {Paint::lightLitter, 224, 209, 175, 0.96f, Variant::cat}, {Paint::clump, 148, 123, 95, 0.98f, Variant::cat},
    {Paint::scoop, 133, 169, 185, 0.40f, Variant::cat},
};
// Sizes the array that Paint indexes. An enumerator without a row would make the array one too
// short, and the last paint would then index past its end.
constexpr std::size_t paintCount = std::size(paintRows);

// A plain aggregate, so the tables can be constexpr and brace-initialised; vec() converts where a
// glm vector is needed.
struct V3 {
    float x, y, z;
    glm::vec3 vec() const { return {x, y, z}; }
};

// One model part. Spheres have radius 1 (the scale gives the semi-axes), the rounded cube edge 1
// (the scale gives the edges). Angles are about x, y and z, turned as Rz * Ry * Rx.
struct PartRow {
    // Indexes Making::groups, and so picks the entity whose space position, scale and angles are
    // given in.
    Group parent;
    const char* name;
    Shape shape;
    Paint paint;
    V3 position;
    V3 scale;
    V3 angles;
};

// The origin is the centre of the spoon's bowl, so placing the group at the mouth puts the dose
// there. The handle runs along +x from 0.27 - 0.19 = 0.08 to 0.46, which leaves the medicine grip
// at x = 0.4 near its far end.
constexpr PartRow spoonRows[] = {
    {Group::spoon, "spoon bowl", Shape::smallSphere, Paint::spoon, {0, 0, 0}, {0.14f, 0.046f, 0.1f}, {}},
    {Group::spoon, "dose", Shape::smallSphere, Paint::dose, {0, 0.034f, 0}, {0.082f, 0.018f, 0.062f}, {}},
    {Group::spoon, "spoon handle", Shape::roundedCube, Paint::spoon, {0.27f, 0.012f, 0}, {0.38f, 0.034f, 0.047f}, {}},
};

// The bristle side is -y and the handle points along -z; brushFur() builds its orientation on
// these two facts. The base plate's underside is at -0.049 - 0.0175 = -0.0665, just above the
// bristles' top at -0.069.
constexpr PartRow brushRows[] = {
    {Group::brush, "brush body", Shape::roundedCube, Paint::wood, {0, 0, 0}, {0.38f, 0.085f, 0.52f}, {}},
    {Group::brush, "brush handle", Shape::mediumSphere, Paint::wood, {0, 0.015f, -0.44f}, {0.075f, 0.05f, 0.27f}, {}},
    {Group::brush, "base plate", Shape::roundedCube, Paint::brushBase, {0, -0.049f, 0}, {0.32f, 0.035f, 0.45f}, {}},
};

// Bristles: a grid of columns i = 0...4 by rows j = -3...3, each of half length
// h = length + wave * sin(waveRate * (i + j + 3)), hanging down from just under the base plate.
struct BristleGrid {
    // Seven rows of five give 35 bristles. buildSharedTools() centres the columns with a literal 2
    // and offsets the wave with a literal 3, so a change of columns or firstRow has to be carried
    // over there.
    int columns = 5, firstRow = -3, lastRow = 3;
    float pitch = 0.062f;
    float top = -0.069f;
    float length = 0.045f, wave = 0.009f, waveRate = 1.8f;
    float radius = 0.011f;
};
constexpr BristleGrid bristles{};

// Two lumps lie side by side with their undersides about 0.01 below the group's origin, so they
// sink slightly into whatever they are set on; the third rests on top of them.
constexpr PartRow droppingRows[] = {
    {Group::dropping,
     "dropping lump",
     Shape::smallSphere,
     Paint::dropping,
     {-0.08f, 0.055f, 0.03f},
     {0.13f, 0.065f, 0.093f},
     {}},
    {Group::dropping,
     "dropping lump",
     Shape::smallSphere,
     Paint::dropping,
     {0.075f, 0.056f, -0.02f},
     {0.11f, 0.068f, 0.083f},
     {}},
    {Group::dropping,
     "dropping lump",
     Shape::smallSphere,
     Paint::dropping,
     {-0.016f, 0.12f, -0.01f},
     {0.094f, 0.064f, 0.075f},
     {}},
};

// The turf spans 0.0305 to 0.0635 in height and the pad slab 0 to 0.044, so they overlap and no
// gap shows between them.
constexpr PartRow padRows[] = {
    {Group::pad, "pad slab", Shape::roundedCube, Paint::padBase, {0, 0.022f, 0}, {1.68f, 0.044f, 1.48f}, {}},
    {Group::pad, "turf slab", Shape::roundedCube, Paint::turf, {0, 0.047f, 0}, {1.54f, 0.033f, 1.34f}, {}},
};

// Grass tufts k = 0...37: rows of eight (the last of six), each turned about the vertical by k.
struct TuftGrid {
    // x runs from -0.7 to 0.7 over eight tufts, and z from -0.58 to 0.58 over five rows. k = 37
    // falls in row 37 / 8 = 4, column 5.
    int count = 38, perRow = 8;
    V3 first{-0.7f, 0.074f, -0.58f};
    float across = 0.2f, along = 0.29f;
    V3 scale{0.028f, 0.032f, 0.022f};
    float tiltX = 0.24f, tiltZ = 0.14f;
};
constexpr TuftGrid tufts{};

// Built as a tiny disc just above the turf's top at 0.0635. It is a single row of its own because
// buildDogSet() keeps the model it yields in toiletSpot_.
constexpr PartRow toiletSpotRow{
    Group::pad, "toilet spot", Shape::mediumSphere, Paint::wetSpot, {0, 0.077f, -0.05f}, {0.01f, 0.003f, 0.01f}, {}};

// The litter's top is at 0.105 + 0.04 = 0.145. The granules at 0.151 and the clumps at 0.15 are
// set by that height, so they move with it if it changes.
constexpr PartRow trayRows[] = {
    {Group::tray, "tray base", Shape::roundedCube, Paint::tray, {0, 0.045f, 0}, {1.42f, 0.09f, 1.62f}, {}},
    {Group::tray, "litter surface", Shape::roundedCube, Paint::litter, {0, 0.105f, 0}, {1.29f, 0.08f, 1.49f}, {}},
};

// Walls and rims, written for side s = +1; for s = -1 then +1 the x and z of the position take s.
constexpr PartRow trayWallRows[] = {
    {Group::tray, "side wall", Shape::roundedCube, Paint::tray, {0.7f, 0.18f, 0}, {0.07f, 0.3f, 1.62f}, {}},
    {Group::tray, "end wall", Shape::roundedCube, Paint::tray, {0, 0.18f, 0.8f}, {1.42f, 0.3f, 0.07f}, {}},
    {Group::tray, "side rim", Shape::roundedCube, Paint::rim, {0.7f, 0.33f, 0}, {0.105f, 0.045f, 1.66f}, {}},
    {Group::tray, "end rim", Shape::roundedCube, Paint::rim, {0, 0.33f, 0.8f}, {1.45f, 0.045f, 0.105f}, {}},
};

// Litter granules i = 0...45, strewn by two integer walks: x from (37 i mod 97) / 97 across the
// litter, z from (61 i mod 101) / 101 along it; every third granule is of the light litter.
struct GranuleField {
    // Both moduli are primes larger than the count, so no two granules share an x or a z. For i =
    // 3, 111 mod 97 = 14 gives x = -0.59 + 1.18 * 14 / 97 = -0.42, and 183 mod 101 = 82 gives z =
    // 0.43; 3 is a multiple of lightEvery, so this one is light.
    int count = 46;
    int xStep = 37, xModulus = 97, zStep = 61, zModulus = 101;
    float x0 = -0.59f, width = 1.18f, z0 = -0.69f, depth = 1.38f, y = 0.151f;
    V3 scale{0.028f, 0.013f, 0.022f};
    int lightEvery = 3;
};
constexpr GranuleField granules{};

// Four lumps j per clump n, around the clump's centre at angle theta = 2.4 j + n.
struct ClumpShape {
    // The step of 2.4 radians is a little over a third of a turn, so four lumps spread round the
    // ring without coinciding; adding n turns the three clumps differently, so they do not look
    // like copies.
    int lumps = 4;
    float turn = 2.4f;
    float ring = 0.055f, y = 0.038f;
    V3 scale{0.072f, 0.051f, 0.058f};
};
constexpr ClumpShape clumpShape{};

// Where the clumps lie, in tray space (kept by the dog's props too, which have no clumps).
constexpr V3 litterPointRows[] = {{-0.36f, 0.15f, 0.22f}, {0.28f, 0.15f, -0.25f}, {0.11f, 0.15f, 0.43f}};

// Scoop slats k = 0...5 side by side.
struct SlatRow {
    // The centres run from -0.1375 to 0.1375, and a pitch of 0.055 with slats 0.037 wide leaves
    // slots of 0.018. The outer slats end at 0.156, just inside the rails, whose inner faces are
    // at 0.1625. Only y and z of rest are used.
    int count = 6;
    float x0 = -0.1375f, pitch = 0.055f;
    V3 rest{0, 0, 0.055f};
    V3 scale{0.037f, 0.025f, 0.34f};
};
constexpr SlatRow slats{};

// The rails are written for side s = +1 (x takes s, -1 first).
constexpr PartRow scoopRows[] = {
    {Group::scoop,
     "scoop rail",
     Shape::roundedCube,
     Paint::scoop,
     {0.18f, 0.045f, 0.045f},
     {0.035f, 0.095f, 0.34f},
     {}},
    {Group::scoop, "scoop back", Shape::roundedCube, Paint::scoop, {0, 0.04f, -0.13f}, {0.37f, 0.09f, 0.05f}, {}},
    {Group::scoop, "scoop handle", Shape::mediumSphere, Paint::wood, {0, 0.06f, -0.4f}, {0.058f, 0.053f, 0.29f}, {}},
    {Group::scoop, "carried clump", Shape::smallSphere, Paint::clump, {0, 0.07f, 0.05f}, {0.13f, 0.074f, 0.11f}, {}},
};

// Uses the tray's paint, which is made for the cat alone, so the bin can only be built in the
// cat's set.
constexpr PartRow binRow{Group::bin, "bin body", Shape::bowl, Paint::tray, {0, 0, 0}, {0.66f, 2.3f, 0.66f}, {}};

// ---- The choreography --------------------------------------------------------------------------

// A fade window: in from inStart to inEnd, out from outStart to outEnd (seconds of the action).
struct Window {
    // If the fade-out starts before the fade-in has ended, as in a very short action, the two
    // factors of envelope() simply multiply and the peak stays below the full weight.
    float inStart, inEnd, outStart, outEnd;
};

// These times are fixed seconds and do not follow the action's length. The spoon draws back from
// 4.3 to 6.2 while the fade starts at 5.8, when it has already covered about 88 percent of the
// way, so it shrinks away from the mouth and not in front of it.
struct MedicineMotion {
    Window envelope{0.3f, 0.8f, 5.8f, 6.6f};
    float approachStart = 0.6f, approachEnd = 2.7f, withdrawStart = 4.3f, withdrawEnd = 6.2f;
    V3 atMouth{0.06f, -0.04f, 0.13f}; // spoon offset from the mouth while there
    V3 farAway{0.85f, 0.22f, 0.28f};  // added times the distance
    float doseDistance = 0.05f;
    // The hand pinches the handle's far end with its fingers towards the mouth, the cuff away.
    V3 grip{0.4f, 0.012f, 0};                 // spoon-local point the hand holds
    float handScale = 0.6f, handBend = 0.45f; // pinching
    // Turned Rz(handTurnZ) * Ry(handTurnY) * Rz(handRoll): fingers along -x, the back of the hand
    // towards +z (where the pet looks), the thumb on top of the handle.
    float handTurnZ = -0.12f, handTurnY = -1.57f, handRoll = -1.5707964f;
};
constexpr MedicineMotion medicine{};

// The names ending in BeforeEnd count back from the action's duration. sweepEnd, liftStart and
// liftEnd are fractions of one stroke; the lift begins just before the sweep ends, so the brush
// leaves the fur as it comes to rest.
struct BrushMotion {
    float inStart = 0.5f, inEnd = 1.45f, outBeforeEnd = 1.0f, outEndBeforeEnd = 0.35f;
    float contactLevel = 0.5f;
    float strokesFrom = 2.0f, stroke = 1.85f;
    float reach = 0.56f, sweepEnd = 0.78f; // along-body offset from +reach to -reach
    float lift = 0.2f, liftStart = 0.77f, liftEnd = 0.96f;
    V3 aim{0.36f, 1.15f, 0}; // torso-local aim point (z is the along-body offset)
    float aimStretch = 1.9f;
    // The bristles' tips are standOff below the brush's centre: they rest on the surface when the
    // hover and the lift are 0, pressed into the fur by press.
    float hover = 0.48f, standOff = 0.16f, press = 0.01f;
    V3 grip{0, 0.015f, -0.44f}; // brush-local point the fist holds: the handle's centre
    float handScale = 0.66f, handCurl = 0.78f;
};
constexpr BrushMotion brushing{};

// The tray is stretched for the visit, so droppingAt, being in tray space, is stretched too: at
// full size its z of -0.59 ends up at -0.1 - 0.59 * 1.75 = -1.13 in the placing space.
struct LitterVisitMotion {
    V3 trayAt{0, 0, -0.1f};
    V3 trayStretch{1.35f, 1.0f, 1.75f};
    V3 droppingAt{-0.12f, 0.151f, -0.59f}; // tray space
    float shown = 0.01f;
};
constexpr LitterVisitMotion visit{};

// Apart from the seconds on the first line and scoopingFrom, the thresholds are fractions of one
// clump's cycle and must keep their order: reachEnd, lifted, liftEnd, tiltStart, tiltEnd, dumped.
// cleanLitter() picks the scoop's leg of the path by comparing against them in turn.
struct LitterCleaningMotion {
    float inStart = 0.05f, inEnd = 0.65f, outBeforeEnd = 0.9f, outEndBeforeEnd = 0.15f;
    V3 trayAt{1.65f, 0, 0.53f};
    V3 binAt{2.5f, 0, -0.47f};
    float scoopingFrom = 1.6f;
    float lifted = 0.38f, dumped = 0.76f; // the clump rides the scoop between these
    float reachEnd = 0.28f, liftEnd = 0.48f;
    V3 reachFrom{0.4f, 0.62f, 0.12f}; // from the clump
    float onClump = 0.02f, overTray = 0.62f, overBin = 0.72f;
    V3 withdraw{0.45f, 0.3f, 0};
    float tilt = 0.85f, tiltStart = 0.62f, tiltEnd = 0.75f;
    float scoopTurnY = 0.22f;
    V3 grip{0, 0.06f, -0.4f}; // scoop-local point the fist holds: the handle's centre
    float handScale = 0.6f, handCurl = 0.72f;
};
constexpr LitterCleaningMotion cleaning{};

constexpr float hidden = 0.01f; // an envelope at or below this shows nothing

// A fist round a handle that runs along the tool's z: the hand's x turned onto the tool's z, its
// back up, its fingers across the tool's -x.
const glm::quat fistAcrossHandle = platform::quaternion(-1.5707964f, {0.0f, 1.0f, 0.0f});

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Rises smoothly from 0 at a to 1 at b and holds those values outside. A span under 0.001, even a
// negative one, counts as 0.001, so there is no division by zero and the ramp becomes nearly a
// step at a.
float ramp(float a, float b, float x) {
    const float w = b - a < 0.001f ? 0.001f : b - a;
    return smooth(clamp01((x - a) / w));
}

// The result doubles as a scale for the tools, so they grow in and shrink away. With the medicine
// window at age 0.55, halfway from 0.3 to 0.8, it is half the weight.
float envelope(float weight, const Window& window, float age) {
    return weight * ramp(window.inStart, window.inEnd, age) * (1.0f - ramp(window.outStart, window.outEnd, age));
}

// Returns a reference into geometry, not a copy. The last return is reached only by a value
// outside the enumerators.
const CatMesh& meshOf(const CatGeometry& geometry, Shape shape) {
    switch (shape) {
    case Shape::smallSphere: return geometry.smallSphere;
    case Shape::mediumSphere: return geometry.mediumSphere;
    case Shape::roundedCube: return geometry.roundedCube;
    case Shape::bowl: return geometry.bowl;
    }
    return geometry.smallSphere;
}

// The table's 0 to 255 channels become 0 to 1, so 220 turns into 0.863; alpha is fixed at opaque.
platform::PhysicallyBasedMaterial paintMaterial(const PaintRow& row) {
    platform::PhysicallyBasedMaterial material;
    material.baseColor = {
        platform::Color(float(row.red) / 255.0f, float(row.green) / 255.0f, float(row.blue) / 255.0f, 1.0f), nullptr};
    material.roughness = {row.roughness, nullptr};
    material.metallic = {0.0f, nullptr};
    return material;
}

} // namespace

// Lives only inside the constructor, holding references and raw pointers to what the props or the
// caller own. An optional in paints stays empty when the material belongs to the other variant,
// and part() dereferences it unchecked, so a build method may only use paints made for its own
// pet.
struct PetCareProps::Making {
    CatGeometry& geometry;
    PetModelBuilder& builder;
    // Ordered as the enumerators of Group; the constructor's initialiser list has to keep the same
    // order, or parts would hang on the wrong tool.
    std::array<platform::Entity*, 7> groups{};
    std::array<std::optional<platform::PhysicallyBasedMaterial>, paintCount> paints;

    // Takes only mesh, paint and name from the row; its parent, position, scale and angles are
    // ignored in favour of the arguments. This serves the repeated and mirrored parts, whose rows
    // are mere templates.
    std::shared_ptr<platform::ModelEntity> part(const PartRow& row, platform::Entity& parent, glm::vec3 position,
                                                glm::vec3 scale, glm::vec3 angles) {
        auto model = builder.model(meshOf(geometry, row.shape), *paints[std::size_t(row.paint)], parent, position,
                                   scale, PetModelBuilder::rotation(angles.x, angles.y, angles.z));
        model->name = row.name;
        return model;
    }

    // Builds the row exactly as it stands in its table.
    std::shared_ptr<platform::ModelEntity> part(const PartRow& row) {
        return part(row, *groups[std::size_t(row.parent)], row.position.vec(), row.scale.vec(), row.angles.vec());
    }
};

// Creates every group entity for both variants but attaches only the chosen pet's to root_, so the
// accessors and reset() never meet a null group, while the other pet's groups stay empty and
// outside the tree.
PetCareProps::PetCareProps(CatGeometry& geometry, const CatMaterialLibrary& /*materials*/, bool dog)
    : dog_(dog), root_(std::make_shared<platform::Entity>("care tools")),
      spoon_(std::make_shared<platform::Entity>("spoon")), brush_(std::make_shared<platform::Entity>("brush")),
      tray_(std::make_shared<platform::Entity>("tray")), scoop_(std::make_shared<platform::Entity>("scoop")),
      bin_(std::make_shared<platform::Entity>("bin")), pad_(std::make_shared<platform::Entity>("pad")),
      toolHand_(geometry),
      dogDropping_(std::make_shared<platform::Entity>("dog dropping")), litterPoints_{litterPointRows[0].vec(),
                                                                                      litterPointRows[1].vec(),
                                                                                      litterPointRows[2].vec()},
      phase_("none") {
    root_->addChild(brush_);
    root_->addChild(toolHand_.root());
    root_->addChild(spoon_);

    Making making{geometry,
                  builder_,
                  {spoon_.get(), brush_.get(), tray_.get(), scoop_.get(), bin_.get(), pad_.get(), dogDropping_.get()},
                  {}};
    // The comparison of the two booleans covers both pets: for a cat, a row for the dog gives true
    // == false and is skipped, and a row for the cat gives false == false and is made.
    for (const PaintRow& row : paintRows) {
        const bool wanted = row.madeFor == Variant::both || (row.madeFor == Variant::dog) == dog_;
        if (wanted) making.paints[std::size_t(row.paint)] = paintMaterial(row);
    }
    buildSharedTools(making);
    if (dog_) {
        root_->addChild(pad_);
        root_->addChild(dogDropping_);
        buildDogSet(making);
    } else {
        root_->addChild(tray_);
        root_->addChild(scoop_);
        root_->addChild(bin_);
        buildCatSet(making);
    }
    // Has to be forced: phase_ already starts as "none", so an unforced call would return at once
    // and leave the fresh tools visible.
    reset(true);
}

void PetCareProps::buildSharedTools(Making& m) {
    for (const PartRow& row : spoonRows) m.part(row);
    for (const PartRow& row : brushRows) m.part(row);
    constexpr PartRow bristle{Group::brush, "bristle", Shape::smallSphere, Paint::bristle, {}, {}, {}};
    for (int i = 0; i < bristles.columns; ++i) {
        for (int j = bristles.firstRow; j <= bristles.lastRow; ++j) {
            // The sine makes the lengths uneven: h stays within 0.036 to 0.054, and for i = 0, j =
            // -3 the sine is 0 and h is 0.045.
            const float h = bristles.length + bristles.wave * std::sin(bristles.waveRate * float(i + j + 3));
            // h is the sphere's vertical semi-axis, so centring it h below top keeps all upper
            // ends level whatever the length. With h = 0.045 the tip is at -0.069 - 0.09 = -0.159,
            // which is what brushing.standOff of 0.16 is matched to.
            m.part(bristle, *brush_, {float(i - 2) * bristles.pitch, bristles.top - h, float(j) * bristles.pitch},
                   {bristles.radius, h, bristles.radius}, {});
        }
    }
}

void PetCareProps::buildDogSet(Making& m) {
    for (const PartRow& row : droppingRows) m.part(row);
    for (const PartRow& row : padRows) m.part(row);
    constexpr PartRow tuft{Group::pad, "grass tuft", Shape::smallSphere, Paint::turf, {}, {}, {}};
    for (int k = 0; k < tufts.count; ++k) {
        const glm::vec3 at(tufts.first.x + tufts.across * float(k % tufts.perRow), tufts.first.y,
                           tufts.first.z + tufts.along * float(k / tufts.perRow));
        // k serves directly as an angle in radians, giving neighbouring tufts different headings
        // without random numbers.
        m.part(tuft, *pad_, at, tufts.scale.vec(), {tufts.tiltX, float(k), tufts.tiltZ});
    }
    toiletSpot_ = m.part(toiletSpotRow);
}

void PetCareProps::buildCatSet(Making& m) {
    for (const PartRow& row : trayRows) m.part(row);
    // One factor mirrors both kinds of wall, because the side pieces have z = 0 and the end pieces
    // x = 0. The scale keeps its sign, since the boxes are symmetric.
    for (const float s : {-1.0f, 1.0f}) {
        for (const PartRow& row : trayWallRows) {
            m.part(row, *tray_, {row.position.x * s, row.position.y, row.position.z * s}, row.scale.vec(), {});
        }
    }
    for (int i = 0; i < granules.count; ++i) {
        const PartRow granule{Group::tray,
                              "granule",
                              Shape::smallSphere,
                              i % granules.lightEvery == 0 ? Paint::lightLitter : Paint::litter,
                              {},
                              {},
                              {}};
        // The products and remainders are taken in integers before the conversion to float, so the
        // layout is exactly the same on each run.
        const glm::vec3 at(
            granules.x0 + granules.width * float((granules.xStep * i) % granules.xModulus) / float(granules.xModulus),
            granules.y,
            granules.z0 + granules.depth * float((granules.zStep * i) % granules.zModulus) / float(granules.zModulus));
        m.part(granule, *tray_, at, granules.scale.vec(), {0.0f, float(i), 0.0f});
    }
    constexpr PartRow lump{Group::tray, "clump lump", Shape::smallSphere, Paint::clump, {}, {}, {}};
    // Each clump is an entity of its own at its litter point, with lumps placed relative to it, so
    // it can be moved, scaled and hidden as one. The order in clumps_ must match litterPoints_,
    // because cleanLitter() uses one index for both.
    for (std::size_t n = 0; n < litterPoints_.size(); ++n) {
        auto clump = std::make_shared<platform::Entity>("clump");
        clump->setPosition(litterPoints_[n]);
        tray_->addChild(clump);
        for (int j = 0; j < clumpShape.lumps; ++j) {
            const float theta = clumpShape.turn * float(j) + float(n);
            m.part(lump, *clump, {clumpShape.ring * std::cos(theta), clumpShape.y, clumpShape.ring * std::sin(theta)},
                   clumpShape.scale.vec(), {0.0f, theta, 0.0f});
        }
        clumps_.push_back(std::move(clump));
    }
    constexpr PartRow slat{Group::scoop, "scoop slat", Shape::roundedCube, Paint::scoop, {}, {}, {}};
    for (int k = 0; k < slats.count; ++k) {
        m.part(slat, *scoop_, {slats.x0 + slats.pitch * float(k), slats.rest.y, slats.rest.z}, slats.scale.vec(), {});
    }
    // The rows of scoopRows are used by index here and below: 0 is mirrored, 1 and 2 are built as
    // they are, and 3 becomes the carried clump. Reordering the table would break this.
    const PartRow& rail = scoopRows[0];
    for (const float s : {-1.0f, 1.0f}) {
        m.part(rail, *scoop_, {rail.position.x * s, rail.position.y, rail.position.z}, rail.scale.vec(), {});
    }
    m.part(scoopRows[1]);
    m.part(scoopRows[2]);
    // A child of the scoop, so it follows the scoop's movement and tilt by itself, and
    // cleanLitter() only switches it on and off.
    carriedClump_ = m.part(scoopRows[3]);
    m.part(binRow);
}

// The tool must already have its place, turn and scale for this frame, because grip is converted
// from the tool's space to that of root_.
void PetCareProps::holdTool(const platform::Entity& tool, glm::vec3 grip, glm::vec3 held, glm::quat orientation,
                            float scale, float curl, float bend, float age) {
    platform::Entity& hand = *toolHand_.root();
    const glm::vec3 at = PetRigContact::point(grip, tool, *root_);
    petkit::enable(hand, true);
    // The hand is scaled and turned about its own origin, so its point held ends up at orientation
    // * (held * scale) from there. Subtracting that offset puts the point exactly on the grip at
    // any size and angle.
    petkit::place(hand, at - orientation * (held * scale));
    petkit::turn(hand, orientation);
    petkit::scaleTo(hand, glm::vec3(scale));
    toolHand_.curl(curl, age, bend);
}

std::int64_t PetCareProps::triangles() const { return builder_.triangles() + toolHand_.builder().triangles(); }

// phase_ doubles as the mark that something is shown, so whatever shows a group must also set a
// phase other than "none", or the next unforced reset would leave it visible. The clumps and the
// carried clump are not reset themselves; they vanish with their parents.
void PetCareProps::reset(bool force) {
    if (!force && phase_ == "none") return;
    for (platform::Entity* group : {spoon_.get(), brush_.get(), tray_.get(), scoop_.get(), bin_.get(), pad_.get(),
                                    dogDropping_.get(), toolHand_.root().get()}) {
        petkit::enable(*group, false);
    }
    phase_ = "none";
}

void PetCareProps::offerMedicine(float age, float weight, glm::vec3 mouth) {
    const float e = envelope(weight, medicine.envelope, age);
    if (e <= hidden) return;
    // The distance from the mouth as a share of farAway: 1 until 0.6 s, 0 from 2.7 to 4.3 s, and 1
    // again from 6.2 s.
    const float p = 1.0f - ramp(medicine.approachStart, medicine.approachEnd, age) +
                    ramp(medicine.withdrawStart, medicine.withdrawEnd, age);

    petkit::enable(*spoon_, true);
    const glm::vec3 spoonAt = mouth + medicine.atMouth.vec() + medicine.farAway.vec() * p;
    petkit::place(*spoon_, spoonAt);
    petkit::scaleTo(*spoon_, glm::vec3(e));

    // Rotations apply from right to left, so the roll comes first. The spoon itself is never
    // turned here, which is why the hand's orientation can be a constant.
    const glm::quat turn = platform::quaternion(medicine.handTurnZ, {0.0f, 0.0f, 1.0f}) *
                           platform::quaternion(medicine.handTurnY, {0.0f, 1.0f, 0.0f}) *
                           platform::quaternion(medicine.handRoll, {0.0f, 0.0f, 1.0f});
    // The hand's scale carries e as well, so hand and spoon grow and shrink together and the grip
    // stays closed on the handle.
    holdTool(*spoon_, medicine.grip.vec(), PetHand::gripPoint, turn, medicine.handScale * e, 0.0f, medicine.handBend,
             age);

    phase_ = p < medicine.doseDistance ? "medicine-dose" : "medicine-spoon";
}

void PetCareProps::brushFur(float age, float duration, float weight, const platform::Entity& torso,
                            const platform::Entity& relativeTo, glm::vec3 radii, float size) {
    // A zero, negative or non-finite size would spoil the brush's scale and position, so it falls
    // back to the normal size.
    size = std::isfinite(size) && size > 0.0f ? size : 1.0f;
    // For a duration of 10 s the brush fades out from 9.0 to 9.65 s.
    const Window window{brushing.inStart, brushing.inEnd, duration - brushing.outBeforeEnd,
                        duration - brushing.outEndBeforeEnd};
    const float e = envelope(weight, window, age);
    if (e <= hidden) return;
    const float b = PetCareTimeline::brushing(age, duration);

    petkit::enable(*brush_, true);
    petkit::enable(*toolHand_.root(), true);
    phase_ = b > brushing.contactLevel ? "brush-contact" : "brush-approach";

    // Counts strokes since strokesFrom; f is the fraction of the current one. Before that time it
    // is held at 0, so the brush waits at +reach. At age 4.775 there are 2.775 / 1.85 = 1.5
    // strokes, so f = 0.5 and k is about -0.23.
    const float strokes = std::max(age - brushing.strokesFrom, 0.0f) / brushing.stroke;
    const float f = strokes - std::floor(strokes);
    const float k = brushing.reach - 2.0f * brushing.reach * ramp(0.0f, brushing.sweepEnd, f);
    const float lift = brushing.lift * ramp(brushing.liftStart, brushing.liftEnd, f);

    // The aim point is pushed out from the torso's centre c to 1.9 times its distance, and the
    // ellipsoid's surface point and normal are then sought from there. Both points are taken
    // through the torso's transform, so the brush follows the body as it moves.
    const glm::vec3 c = PetRigContact::point({0.0f, 0.0f, 0.0f}, torso, relativeTo);
    const glm::vec3 t = PetRigContact::point({brushing.aim.x, brushing.aim.y, k}, torso, relativeTo);
    const glm::vec3 q = c + brushing.aimStretch * (t - c);
    const PetContact::Volume volume = PetRigContact::ellipsoid(torso, relativeTo, {0.0f, 0.0f, 0.0f}, radii);
    const PetContact::Surface surface = PetContact::surface(PetContact::Vector(q), volume, {0.0, 1.0, 0.0});
    const glm::vec3 point(surface.point);
    const glm::vec3 n(surface.normal);

    // The hover and lift are distances in the placing space, while standOff and press scale with
    // the brush, since its bristles do. With b = 1, no lift and s = 1, the centre is 0.15 above
    // the surface.
    const float h = brushing.hover * (1.0f - b) + lift;
    const float s = e * size;
    petkit::place(*brush_, point + (h + (brushing.standOff - brushing.press) * s) * n);

    // Projects the z axis onto the plane touching the surface, to point the brush along the body.
    // Where the normal is almost parallel to z the projection vanishes and cannot be normalised,
    // so the y axis stands in.
    glm::vec3 g = glm::vec3(0.0f, 0.0f, 1.0f) - n.z * n;
    const float gLength = glm::length(g);
    g = gLength > 0.001f ? g / gLength : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec3 r = glm::normalize(glm::cross(n, g));
    // The columns are the images of the brush's x, y and z axes: y becomes the normal, so the
    // bristles on -y face the body, and the handle on -z lies along it. For n = (0, 1, 0) this
    // gives g = (0, 0, 1), r = (1, 0, 0), no turn at all.
    const glm::quat orientation = platform::quaternion(glm::mat3(r, n, g));
    petkit::turn(*brush_, orientation);
    petkit::scaleTo(*brush_, glm::vec3(s));

    // fistAcrossHandle stands on the right so that it acts first, in the brush's own space, before
    // the brush's orientation is applied.
    holdTool(*brush_, brushing.grip.vec(), PetHand::fistPoint, orientation * fistAcrossHandle, brushing.handScale * s,
             brushing.handCurl, PetHand::fistBend, age);
}

void PetCareProps::useLitter(float age, float duration, float weight) {
    const PetCareTimeline::LitterVisit v = PetCareTimeline::litterVisit(age, duration);
    const float w = weight * v.tray;
    if (w <= hidden) return;

    petkit::enable(*tray_, true);
    petkit::place(*tray_, visit.trayAt.vec());
    petkit::scaleTo(*tray_, visit.trayStretch.vec() * w);

    // Clumps keep their state from earlier frames, since reset() hides only the tray around them,
    // so a clump left on by cleanLitter() must be hidden here.
    for (const auto& clump : clumps_) petkit::enable(*clump, false);
    if (!clumps_.empty() && v.dropping > visit.shown) {
        // The first clump is borrowed as the fresh dropping and is moved and rescaled.
        // cleanLitter() therefore sets place and scale for all clumps again before it shows any.
        platform::Entity& fresh = *clumps_.front();
        petkit::enable(fresh, true);
        petkit::place(fresh, visit.droppingAt.vec());
        petkit::scaleTo(fresh, glm::vec3(v.dropping));
    }

    // Covering is tested first, so it wins if a squat is still reported in the same frame.
    if (v.scratch > 0.0f) {
        phase_ = "cat-covering";
    } else if (v.squat > 0.5f) {
        phase_ = "cat-squat";
    } else {
        phase_ = "cat-litter-visit";
    }
}

void PetCareProps::cleanLitter(float age, float duration, float weight) {
    const Window window{cleaning.inStart, cleaning.inEnd, duration - cleaning.outBeforeEnd,
                        duration - cleaning.outEndBeforeEnd};
    const float e = envelope(weight, window, age);
    if (e <= hidden) return;

    const glm::vec3 trayAt = cleaning.trayAt.vec(), binAt = cleaning.binAt.vec();
    petkit::enable(*tray_, true);
    petkit::enable(*bin_, true);
    petkit::place(*tray_, trayAt);
    petkit::place(*bin_, binAt);
    petkit::scaleTo(*tray_, glm::vec3(e));
    petkit::scaleTo(*bin_, glm::vec3(e));

    const PetCareTimeline::LitterCleaning progress = PetCareTimeline::litter(age);
    const int index = progress.index;
    const float p = progress.phase;
    const bool riding = p >= cleaning.lifted && p < cleaning.dumped;
    // Clumps before removed are gone, and the current one leaves the tray once the scoop has it.
    // With removed = 1, index = 1 and p = 0.5, only clump 2 is shown.
    for (std::size_t i = 0; i < clumps_.size(); ++i) {
        platform::Entity& clump = *clumps_[i];
        petkit::place(clump, litterPoints_[i]);
        petkit::scaleTo(clump, glm::vec3(1.0f));
        petkit::enable(clump, int(i) >= progress.removed && (int(i) != index || p < cleaning.lifted));
    }
    // The 3 is the number of litter points. While a clump rides the scoop, "litter-scoop" replaces
    // this value further down.
    phase_ = progress.removed == 3 ? "litter-clean" : "litter-dirty";

    // Tray and bin stay in view without scoop or hand before the work starts and when there is no
    // current clump. The bounds test also covers the dog, whose clumps_ is empty.
    if (age < cleaning.scoopingFrom || index < 0 || std::size_t(index) >= clumps_.size()) return;

    // The tray is scaled by e about its own origin, so the clump's offset shrinks with it. At e =
    // 1 the first clump lies at (1.65 - 0.36, 0.15, 0.53 + 0.22) = (1.29, 0.15, 0.75).
    const glm::vec3 clumpAt = trayAt + e * litterPoints_[std::size_t(index)];
    const glm::vec3 onClump = clumpAt + glm::vec3(0.0f, cleaning.onClump, 0.0f);
    const glm::vec3 overTray = clumpAt + glm::vec3(0.0f, cleaning.overTray, 0.0f);
    const glm::vec3 overBin = binAt + glm::vec3(0.0f, cleaning.overBin, 0.0f);
    // Four legs: down to the clump, up over the tray, across to over the bin, and away. Each leg
    // starts where the one before ended, so the path has no jumps. At p = 0.62 the third leg is
    // halfway, t = 0.5.
    glm::vec3 from, to;
    float t = 0.0f;
    if (p < cleaning.reachEnd) {
        from = onClump + cleaning.reachFrom.vec();
        to = onClump;
        t = ramp(0.0f, cleaning.reachEnd, p);
    } else if (p < cleaning.liftEnd) {
        from = onClump;
        to = overTray;
        t = ramp(cleaning.reachEnd, cleaning.liftEnd, p);
    } else if (p < cleaning.dumped) {
        from = overTray;
        to = overBin;
        t = ramp(cleaning.liftEnd, cleaning.dumped, p);
    } else {
        from = overBin;
        to = overBin + cleaning.withdraw.vec();
        t = ramp(cleaning.dumped, 1.0f, p);
    }

    petkit::enable(*scoop_, true);
    petkit::enable(*toolHand_.root(), true);
    petkit::place(*scoop_, from + (to - from) * t);
    // The scoop is fully tipped at p = 0.75, just before the clump disappears at 0.76, and levels
    // out again while it withdraws.
    const float tilt =
        cleaning.tilt * ramp(cleaning.tiltStart, cleaning.tiltEnd, p) * (1.0f - ramp(cleaning.dumped, 1.0f, p));
    const glm::quat orientation = PetModelBuilder::rotation(tilt, cleaning.scoopTurnY, 0.0f);
    petkit::turn(*scoop_, orientation);
    petkit::scaleTo(*scoop_, glm::vec3(e));
    // Set in both directions on every frame that shows the scoop, because the model keeps its own
    // enabled state while the scoop is hidden.
    if (carriedClump_) petkit::enable(*carriedClump_, riding);
    if (riding) phase_ = "litter-scoop";

    holdTool(*scoop_, cleaning.grip.vec(), PetHand::fistPoint, orientation * fistAcrossHandle, cleaning.handScale * e,
             cleaning.handCurl, PetHand::fistBend, age);
}

} // namespace tumbletoe
