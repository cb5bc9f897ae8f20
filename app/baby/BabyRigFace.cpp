// The face: built once with the rig (skull, mouth, ears, eyes, brows, tears and the hair of every
// style), repainted calm or flushed when a meltdown begins or ends, and brought to life every
// frame from the pose (mouth, blinks, brows, tears).
#include "app/baby/BabyGeometry.h"
#include "app/baby/BabyHair.h"
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigTuning.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace tumbletoe {

namespace {

using platform::Material;

// The angle is in radians and the axis must have unit length, as the two constants below do.
glm::quat about(float angle, glm::vec3 axis) { return glm::angleAxis(angle, axis); }

const glm::vec3 yAxis{0.0f, 1.0f, 0.0f};
const glm::vec3 zAxis{0.0f, 0.0f, 1.0f};

Material portrait(BabyMaterials& materials, std::uint32_t rgb) { return Material(materials.shaded(rgb, false)); }
Material soft(BabyMaterials& materials, std::uint32_t rgb) { return Material(materials.shaded(rgb, true)); }

namespace tune = babyrig;

// Both brows use the same curve under this one name. The mesh is not mirrored; the sides differ
// only by the position set in makeFace and the rotation set in shapeEyes.
const char* const browName = "baby-soft-brow";

// The point with its x times the side.
glm::vec3 sided(glm::vec3 p, float side) { return {p.x * side, p.y, p.z}; }

// The remainder after dividing by 1, with the sign of x.
float fraction(float x) { return x - std::trunc(x); }

} // namespace

// Fills the parts lists that the later steps index, so the head and parts.hair must exist already.
// The skull, nose, ears, lids, irises and hair start in the blank material; applyAppearance gives
// the irises and the chosen hair their colours, and applyFace the rest.
void BabyRig::makeFace(Parts& parts, const platform::UnlitMaterial& blank) {
    BabyMaterials& materials = *sources_.materials;
    BabyGeometry& meshes = *sources_.geometry;
    const Material skin(blank);
    parts.skull = builder_.model(meshes.mesh(BabyShape::head), skin, *head, glm::vec3(0.0f), glm::vec3(1.0f));

    const CatMesh& sphere = library_.mediumSphere;
    const CatMesh& small = library_.smallSphere;
    namespace f = tune::faceParts;
    // The relief alone does not show the nose on the painted face; a small button does.
    const float noseTip = BabyShape::faceDepth(f::nose.x, f::nose.y) + f::noseProud;
    // The centre is set back by the z scale, so that the front of a unit sphere lands on noseTip.
    // With a face depth of 0.40, a proudness of 0.02 and a z scale of 0.03, the centre sits at
    // 0.39 and the tip at 0.42.
    parts.nose = builder_.model(sphere, skin, *head, {f::nose.x, f::nose.y, noseTip - f::noseScale.z}, f::noseScale);
    const Material mouthColor = portrait(materials, f::mouthColor);
    // The inside, the highlight and the teeth are children of this model, so their positions and
    // scales are in the mouth's own units and stretch with it when shapeMouth rescales it.
    parts.mouth =
        builder_.model(sphere, mouthColor, *head, {tune::mouth::at.x, tune::mouth::at.y, lipDepth()}, f::mouthScale);
    const Material inside = portrait(materials, f::insideColor);
    parts.mouthInside = builder_.model(sphere, inside, *parts.mouth, f::inside.position, f::inside.scale);
    const Material highlight = portrait(materials, f::highlightColor);
    parts.lipHighlight = builder_.model(sphere, highlight, *parts.mouth, f::highlight.position, f::highlight.scale);
    const Material toothColor = soft(materials, f::toothColor);
    parts.teeth = builder_.model(sphere, toothColor, *parts.mouth, f::teeth.position, f::teeth.scale);

    const Material eyeWhite = soft(materials, f::eyeWhite);
    const Material browColor = portrait(materials, f::browColor);
    const Material pupil = soft(materials, f::pupilColor);
    const Material catchLight(BabyMaterials::flat(f::catchLightColor));
    platform::PhysicallyBasedMaterial tearColor;
    tearColor.baseColor = {platform::Color::rgb(f::tearColor), nullptr};
    tearColor.roughness = {f::tearRoughness, nullptr};
    tearColor.metallic = {0.0f, nullptr};
    const Material tear(tearColor);
    const CatMesh earMesh = meshes.mesh(BabyShape::ear);
    const CatMesh eyeMesh = meshes.mesh(BabyShape::eye);

    // The side -1 comes first. shapeEyes and runTears work out the side from the index in lids,
    // brows and tears, so this order and the number of pushes per side must stay in step with
    // them.
    for (const float s : {-1.0f, 1.0f}) {
        const BabyModel ear = builder_.model(earMesh, skin, *head, sided(f::ear.position, s), f::ear.scale,
                                             about(f::earTilt * s, zAxis) * about(f::earTurn * s, yAxis));
        parts.faceParts.push_back(ear);
        // The inner ear hangs on the ear and so follows its tilt and turn. It is listed with the
        // cheeks to take their colour, while the ear itself takes the face's.
        parts.cheeks.push_back(builder_.model(small, skin, *ear, sided(f::innerEar.position, s), f::innerEar.scale));

        const BabyEntity pivot = std::make_shared<platform::Entity>();
        pivot->transform.translation = sided(tune::eyes::pivot, s);
        pivot->transform.rotation = about(f::eyeTurn * s, yAxis);
        head->addChild(pivot, false);
        // The list holds the pivot, not the skin model on it. The lid, white, iris, pupil and
        // catch lights are all its children, so squashing the pivot closes the whole eye at once.
        parts.lids.push_back(pivot);
        parts.faceParts.push_back(builder_.model(eyeMesh, skin, *pivot, glm::vec3(0.0f), f::lidScale));
        const BabyModel white = builder_.model(eyeMesh, eyeWhite, *pivot, f::white.position, f::white.scale);
        white->name = "Baby eye white";
        parts.irises.push_back(builder_.model(eyeMesh, skin, *pivot, sided(f::iris.position, s), f::iris.scale));
        builder_.model(sphere, pupil, *pivot, sided(f::pupil.position, s), f::pupil.scale);
        // The catch lights are not mirrored, unlike the iris and pupil: both eyes carry them at
        // the same offset, as reflections of one light would fall.
        builder_.model(small, catchLight, *pivot, f::catchLight.position, f::catchLight.scale);
        builder_.model(small, catchLight, *pivot, f::smallCatchLight.position, f::smallCatchLight.scale);

        const CatMesh brow =
            library_.curve(browName, std::vector<glm::vec3>(std::begin(f::browLine), std::end(f::browLine)),
                           f::browRadius, f::browSegments, f::browSides, f::browTip);
        parts.brows.push_back(builder_.model(brow, browColor, *head, sided(f::brow, s), glm::vec3(1.0f)));

        // Two drops are pushed for each eye, giving indices 0 and 1 on the -1 side and 2 and 3 on
        // the other. They start at the same place, and runTears spreads them out.
        for (int drop = 0; drop < 2; ++drop)
            parts.tears.push_back(builder_.model(small, tear, *head, sided(f::tear.position, s), f::tear.scale));
    }

    for (const BabyProfile::HairStyle style : BabyProfile::allHairStyles) {
        std::vector<BabyModel>& models = parts.hairParts[style];
        const std::vector<BabyHairGeometry::Lock> locks = sources_.hair(style);
        for (std::size_t i = 0; i < locks.size(); ++i) {
            // The style and the index together give each lock a name of its own, since each has
            // its own points and radius.
            const std::string name = "baby-hair-" + std::string(BabyProfile::rawValue(style)) + "-" + std::to_string(i);
            const CatMesh tube = library_.curve(name, locks[i].points, locks[i].radius, f::hairSegments, f::hairSides,
                                                locks[i].tipScale);
            models.push_back(builder_.model(tube, skin, *parts.hair, glm::vec3(0.0f), glm::vec3(1.0f)));
        }
    }
}

// The flush is mixed into the skin first, and the cheeks and nose are then tinted over that
// result, so they redden along with the face. The flag is recorded here because updateFace
// compares against it to decide on a repaint. The materials of parts_.skinParts are left alone.
void BabyRig::applyFace(bool flushed) {
    motion_.faceIsFlushed = flushed;
    const std::uint32_t skin = look_.skinColor;
    namespace look = tune::face;
    const std::uint32_t face = flushed ? BabyMaterials::blend(skin, look::flushColor, look::flushAmount) : skin;
    const std::uint32_t cheek =
        BabyMaterials::blend(face, look::cheekColor, flushed ? look::flushedCheeks : look::calmCheeks);
    BabyMaterials& materials = *sources_.materials;
    const BabyModel& skull = parts_.skull;
    if (skull && skull->model) skull->model->materials.assign(1, Material(materials.face(face)));
    assign(portrait(materials, face), parts_.faceParts);
    assign(portrait(materials, cheek), parts_.cheeks);
    assign(portrait(materials, BabyMaterials::blend(face, look::cheekColor, look::noseBlush)), {parts_.nose});
}

// The repaint follows the meltdown flag, while the mouth and tears follow the pose's face. The
// three calls after it write only transforms and enabled flags, so a normal frame makes no
// materials.
void BabyRig::updateFace(const BabyPose& pose, float time, bool meltdown) {
    // Repainted only when a meltdown begins or ends.
    if (meltdown != motion_.faceIsFlushed) applyFace(meltdown);
    shapeMouth(pose);
    shapeEyes(pose, meltdown);
    runTears(pose, time);
}

void BabyRig::shapeMouth(const BabyPose& pose) {
    const float open = pose.mouthOpen;
    const bool happy = pose.face == BabyPose::Face::happy;
    const bool crying = pose.face == BabyPose::Face::crying || pose.face == BabyPose::Face::meltdown;
    platform::Entity& mouth = *parts_.mouth;
    namespace m = tune::mouth;

    // The height grows linearly from closedHeight at open 0. Only a crying mouth also widens as it
    // opens; a smile keeps its one width.
    if (happy) {
        mouth.transform.scale = {m::smileWidth, m::closedHeight + m::opening * open, m::depth};
    } else if (crying) {
        mouth.transform.scale = {m::width + m::cryWiden * open, m::closedHeight + m::cryOpening * open, m::depth};
    } else {
        mouth.transform.scale = {m::width, m::closedHeight + m::opening * open, m::depth};
    }
    // The opening mouth pushes forward.
    mouth.transform.translation.z = lipDepth() + m::push * open;
    // Teeth belong to the smile alone: a crying mouth keeps them hidden however wide it opens.
    parts_.teeth->isEnabled = open > m::teethFrom && happy;
    // A crying mouth hides its highlight until it is wide open.
    parts_.lipHighlight->isEnabled = open > m::cryHighlightFrom || !crying;
    parts_.mouthInside->isEnabled = open > m::insideFrom;
}

void BabyRig::shapeEyes(const BabyPose& pose, bool meltdown) {
    const bool crying = pose.face == BabyPose::Face::crying || pose.face == BabyPose::Face::meltdown;
    namespace eyes = tune::eyes;
    // The meltdown flag outranks the pose's face for the angle, but the brows' height below
    // depends on the face alone.
    const float browAngle = meltdown ? eyes::meltdownBrows : crying ? eyes::cryingBrows : eyes::calmBrows;
    for (std::size_t i = 0; i < parts_.lids.size(); ++i) {
        const float s = i == 0 ? -1.0f : 1.0f;
        const float eye = pose.eyeOpen;
        platform::Entity& lid = *parts_.lids[i];
        platform::Entity& brow = *parts_.brows[i];
        // The whole eye closes by squashing vertically, and sinks as it closes.
        lid.transform.scale.y = eye;
        // At eye 1 the pivot rests at its built height; at 0 it lies lower by the full sink.
        lid.transform.translation.y = eyes::pivot.y - eyes::sink * (1.0f - eye);
        // Both angles change sign with the side, so the brows slant as mirror images although they
        // share one mesh.
        brow.transform.rotation = about(browAngle * s, zAxis) * about(eyes::browTurn * s, yAxis);
        brow.transform.translation.y = crying ? eyes::loweredBrows : eyes::raisedBrows;
    }
}

void BabyRig::runTears(const BabyPose& pose, float time) {
    // Each drop wells up under its eye's lower lid, wherever the lid is as the eye squints, and
    // runs down the cheek on the skin, stretching as it goes; the two of one side run half a cycle
    // apart.
    const bool crying = pose.face == BabyPose::Face::crying || pose.face == BabyPose::Face::meltdown;
    namespace tears = tune::tears;
    const bool showTears = crying && pose.mouthOpen > tears::from;
    // The lower edge of the eye white, which closes with the lid as shapeEyes squashes it.
    const float eye = pose.eyeOpen;
    namespace f = tune::faceParts;
    // The white's lower edge is measured from the pivot, so it shrinks with the pivot's y scale
    // before the pivot's height is added; the pivot's turn about y leaves heights unchanged. With
    // a pivot at 0.10, a sink of 0.02, a lower edge at -0.05 and eye 0.5, the lid is at 0.10 -
    // 0.01 - 0.025 = 0.065.
    const float lid =
        tune::eyes::pivot.y - tune::eyes::sink * (1.0f - eye) + (f::white.position.y - f::white.scale.y) * eye;
    for (std::size_t i = 0; i < parts_.tears.size(); ++i) {
        platform::Entity& drop = *parts_.tears[i];
        drop.isEnabled = showTears;
        // A hidden drop keeps its old transform, which is rewritten in the same pass that shows it
        // again.
        if (!showTears) continue;
        // For times from zero up the phase runs from 0 to just under 1 and then jumps back to the
        // lid. With a rate of 0.5, an offset of 0.5 and time 3, the even drop is at 0 and the odd
        // one at 0.5.
        const float phase = fraction(tears::rate * time + tears::otherDrop * float(i % 2));
        const float sigma = i < 2 ? -1.0f : 1.0f;
        const float length = tears::length + tears::stretch * phase;
        const float x = tears::x + tears::outward * phase;
        // At phase 0 the top of a drop of unit radius sits at lid + well, because the centre is
        // one unstretched length below it.
        const float y = lid + tears::well - tears::length - tears::fall * phase;
        // The depth is read at the unsigned x for both cheeks, which relies on a face that is
        // alike on both sides.
        drop.transform.translation = {sigma * x, y, BabyShape::faceDepth(x, y) + tears::lift};
        drop.transform.scale = {tears::width, length, tears::width};
    }
}

} // namespace tumbletoe
