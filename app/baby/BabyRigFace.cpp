// The face: built once with the rig (skull, mouth, ears, eyes, brows, tears and the hair of every
// style), repainted calm or flushed when a meltdown begins or ends, and brought to life every
// frame from the pose (mouth, blinks, brows, tears).
#include "app/baby/BabyHair.h"
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigTuning.h"

#include <cmath>
#include <string>

namespace tumbletoe {

namespace {

using platform::Material;

glm::quat about(float angle, glm::vec3 axis) { return glm::angleAxis(angle, axis); }

const glm::vec3 yAxis{0.0f, 1.0f, 0.0f};
const glm::vec3 zAxis{0.0f, 0.0f, 1.0f};

Material portrait(BabyMaterials& materials, std::uint32_t rgb) { return Material(materials.shaded(rgb, false)); }
Material soft(BabyMaterials& materials, std::uint32_t rgb) { return Material(materials.shaded(rgb, true)); }

namespace tune = babyrig;

const char* const browName = "baby-soft-brow";

// The remainder after dividing by 1, with the sign of x.
float fraction(float x) { return x - std::trunc(x); }

} // namespace

void BabyRig::makeFace(Parts& parts, const platform::UnlitMaterial& blank) {
    BabyMaterials& materials = *sources_.materials;
    BabyGeometry& meshes = *sources_.geometry;
    const Material skin(blank);
    parts.skull = builder_.model(meshes.mesh(BabyShape::head), skin, *head, glm::vec3(0.0f), glm::vec3(1.0f));

    const CatMesh& sphere = library_.mediumSphere;
    const CatMesh& small = library_.smallSphere;
    const Material mouthColor = portrait(materials, 0x702E39);
    parts.mouth = builder_.model(sphere, mouthColor, *head, {0.0f, -0.286f, lipDepth()}, {0.106f, 0.035f, 0.025f});
    const Material inside = portrait(materials, 0x482031);
    parts.mouthInside = builder_.model(sphere, inside, *parts.mouth, {0.0f, 0.12f, 0.58f}, {0.78f, 0.67f, 0.44f});
    const Material highlight = portrait(materials, 0xE58E8B);
    parts.lipHighlight = builder_.model(sphere, highlight, *parts.mouth, {0.0f, -0.43f, 0.83f}, {0.39f, 0.22f, 0.18f});
    const Material toothColor = soft(materials, 0xFFFAED);
    parts.teeth = builder_.model(sphere, toothColor, *parts.mouth, {0.0f, 0.55f, 0.78f}, {0.34f, 0.24f, 0.124f});

    const Material eyeWhite = soft(materials, 0xFFFEFA);
    const Material browColor = portrait(materials, 0x512E31);
    const Material pupil = soft(materials, 0x252130);
    const Material catchLight(BabyMaterials::flat(0xFFFEF8));
    platform::PhysicallyBasedMaterial tearColor;
    tearColor.baseColor = {platform::Color::rgb(0x84C9E0), nullptr};
    tearColor.roughness = {0.32f, nullptr};
    tearColor.metallic = {0.0f, nullptr};
    const Material tear(tearColor);
    const CatMesh earMesh = meshes.mesh(BabyShape::ear);
    const CatMesh eyeMesh = meshes.mesh(BabyShape::eye);

    for (const float s : {-1.0f, 1.0f}) {
        const BabyModel ear =
            builder_.model(earMesh, skin, *head, {0.542f * s, -0.107f, 0.002f}, {0.134f, 0.161f, 0.097f},
                           about(-0.22f * s, zAxis) * about(0.13f * s, yAxis));
        parts.faceParts.push_back(ear);
        parts.cheeks.push_back(builder_.model(small, skin, *ear, {0.085f * s, -0.074f, 0.55f}, {0.51f, 0.57f, 0.27f}));

        const BabyEntity pivot = std::make_shared<platform::Entity>();
        pivot->transform.translation = {0.237f * s, -0.036f, 0.431f};
        pivot->transform.rotation = about(0.18f * s, yAxis);
        head->addChild(pivot, false);
        parts.lids.push_back(pivot);
        parts.faceParts.push_back(builder_.model(eyeMesh, skin, *pivot, glm::vec3(0.0f), {0.159f, 0.165f, 0.063f}));
        const BabyModel white =
            builder_.model(eyeMesh, eyeWhite, *pivot, {0.0f, -0.01f, 0.025f}, {0.148f, 0.15f, 0.058f});
        white->name = "Baby eye white";
        parts.irises.push_back(
            builder_.model(eyeMesh, skin, *pivot, {-0.01f * s, -0.005f, 0.071f}, {0.105f, 0.118f, 0.03f}));
        builder_.model(sphere, pupil, *pivot, {-0.01f * s, -0.005f, 0.097f}, {0.067f, 0.076f, 0.018f});
        // Not mirrored: both eyes catch the same light.
        builder_.model(small, catchLight, *pivot, {-0.03f, 0.04f, 0.112f}, {0.035f, 0.031f, 0.01f});
        builder_.model(small, catchLight, *pivot, {0.039f, -0.041f, 0.108f}, {0.013f, 0.015f, 0.007f});

        const CatMesh brow = library_.curve(
            browName,
            {{-0.102f, -0.006f, 0.0f}, {-0.035f, 0.025f, 0.014f}, {0.037f, 0.029f, 0.01f}, {0.103f, 0.002f, -0.014f}},
            0.018f, 32, 12, 0.46f);
        parts.brows.push_back(builder_.model(brow, browColor, *head, {0.217f * s, 0.173f, 0.424f}, glm::vec3(1.0f)));

        for (int drop = 0; drop < 2; ++drop)
            parts.tears.push_back(
                builder_.model(small, tear, *head, {0.34f * s, -0.16f, 0.5f}, {0.028f, 0.046f, 0.027f}));
    }

    for (const BabyProfile::HairStyle style : BabyProfile::allHairStyles) {
        std::vector<BabyModel>& models = parts.hairParts[style];
        const std::vector<BabyHairGeometry::Lock> locks = sources_.hair(style);
        for (std::size_t i = 0; i < locks.size(); ++i) {
            const std::string name = "baby-hair-" + std::string(BabyProfile::rawValue(style)) + "-" + std::to_string(i);
            const CatMesh tube = library_.curve(name, locks[i].points, locks[i].radius, 34, 18, locks[i].tipScale);
            models.push_back(builder_.model(tube, skin, *parts.hair, glm::vec3(0.0f), glm::vec3(1.0f)));
        }
    }
}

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
}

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

    if (happy) {
        mouth.transform.scale = {m::smileWidth, m::closedHeight + m::opening * open, m::depth};
    } else if (crying) {
        mouth.transform.scale = {m::width + m::cryWiden * open, m::closedHeight + m::cryOpening * open, m::depth};
    } else {
        mouth.transform.scale = {m::width, m::closedHeight + m::opening * open, m::depth};
    }
    // The opening mouth pushes forward.
    mouth.transform.translation.z = lipDepth() + m::push * open;
    parts_.teeth->isEnabled = open > m::teethFrom && happy;
    // A crying mouth hides its highlight until it is wide open.
    parts_.lipHighlight->isEnabled = open > m::cryHighlightFrom || !crying;
    parts_.mouthInside->isEnabled = open > m::insideFrom;
}

void BabyRig::shapeEyes(const BabyPose& pose, bool meltdown) {
    const bool crying = pose.face == BabyPose::Face::crying || pose.face == BabyPose::Face::meltdown;
    namespace eyes = tune::eyes;
    const float browAngle = meltdown ? eyes::meltdownBrows : crying ? eyes::cryingBrows : eyes::calmBrows;
    for (std::size_t i = 0; i < parts_.lids.size(); ++i) {
        const float s = i == 0 ? -1.0f : 1.0f;
        const float eye = pose.eyeOpen;
        platform::Entity& lid = *parts_.lids[i];
        platform::Entity& brow = *parts_.brows[i];
        // The whole eye closes by squashing vertically, and sinks as it closes.
        lid.transform.scale.y = eye;
        lid.transform.translation.y = eyes::pivot.y - eyes::sink * (1.0f - eye);
        brow.transform.rotation = about(browAngle * s, zAxis) * about(eyes::browTurn * s, yAxis);
        brow.transform.translation.y = crying ? eyes::loweredBrows : eyes::raisedBrows;
    }
}

void BabyRig::runTears(const BabyPose& pose, float time) {
    // Each drop slides from below its eye down and outward over the cheek, stretching as it goes;
    // the two of one side run half a cycle apart.
    const bool crying = pose.face == BabyPose::Face::crying || pose.face == BabyPose::Face::meltdown;
    namespace tears = tune::tears;
    const bool showTears = crying && pose.mouthOpen > tears::from;
    for (std::size_t i = 0; i < parts_.tears.size(); ++i) {
        platform::Entity& drop = *parts_.tears[i];
        drop.isEnabled = showTears;
        if (!showTears) continue;
        const float phase = fraction(tears::rate * time + tears::otherDrop * float(i % 2));
        const float sigma = i < 2 ? -1.0f : 1.0f;
        drop.transform.translation = {sigma * (tears::start.x + tears::outward * phase),
                                      tears::start.y - tears::fall * phase, tears::start.z - tears::back * phase};
        drop.transform.scale = {tears::width, tears::length + tears::stretch * phase, tears::width};
    }
}

} // namespace tumbletoe
