// The face: what the builder makes, the calm and flushed paint, and the per-frame mouth, eyes,
// brows and tears.
#include "app/baby/BabyGeometry.h"
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "tests/baby/BabyRigProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {
namespace {

// Wide enough for float rounding in the formulas below, yet far smaller than the smallest step
// they describe.
constexpr float tolerance = 1e-5f;

CatSettings babySettings() {
    CatSettings settings;
    settings.species = CompanionSpecies::human;
    return settings;
}

// The scene is declared first because the rig attaches itself to it while being built, and so the
// scene also outlives the rig.
struct Baby {
    platform::Entity scene;
    BabyRig rig{scene, babySettings(), programBabyRigSources()};
};

void expectNear(glm::vec3 actual, glm::vec3 expected, const std::string& what = {}) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A quaternion and its negative are the same rotation, so the dot product of two equal unit
// rotations may be 1 or -1; its absolute value covers both.
void expectRotation(glm::quat actual, glm::quat expected) {
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, tolerance);
}

glm::quat about(float angle, glm::vec3 axis) { return glm::angleAxis(angle, axis); }

const platform::UnlitMaterial& unlit(const BabyModel& model) {
    return std::get<platform::UnlitMaterial>(model->model->materials.at(0));
}

// Calls f on the entity itself and then on its children, parents first, whether or not they are
// enabled.
void visit(const platform::Entity& entity, const std::function<void(const platform::Entity&)>& f) {
    f(entity);
    for (const auto& child : entity.children()) visit(*child, f);
}

// Sets the three fields that these tests vary; the rest of the pose keeps its default values.
BabyPose face(BabyPose::Face expression, float mouthOpen, float eyeOpen = 1.0f) {
    BabyPose pose;
    pose.face = expression;
    pose.mouthOpen = mouthOpen;
    pose.eyeOpen = eyeOpen;
    return pose;
}

TEST(BabyRigFace, BuilderFillsTheFaceArraysInSideOrderWithEveryHairStyle) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    EXPECT_EQ(parts.lids.size(), 2u);
    EXPECT_EQ(parts.irises.size(), 2u);
    EXPECT_EQ(parts.brows.size(), 2u);
    EXPECT_EQ(parts.cheeks.size(), 2u);
    // Asserted, not just expected, because the four entries are indexed below.
    ASSERT_EQ(parts.faceParts.size(), 4u);
    EXPECT_EQ(parts.tears.size(), 4u);
    using Style = BabyProfile::HairStyle;
    EXPECT_EQ(parts.hairParts.size(), 4u);
    // Bald has an entry of its own with no models in it, so looking up any style with at()
    // succeeds.
    EXPECT_TRUE(parts.hairParts.at(Style::bald).empty());
    EXPECT_EQ(parts.hairParts.at(Style::sweptTuft).size(), 3u);
    EXPECT_EQ(parts.hairParts.at(Style::sidePart).size(), 5u);
    EXPECT_EQ(parts.hairParts.at(Style::curls).size(), 7u);
    for (const auto& [style, models] : parts.hairParts) {
        for (const BabyModel& lock : models) EXPECT_EQ(lock->parent(), parts.hair.get());
    }

    // Ear, then eyelid skin, for side -1 and then +1; the eyelids and irises hang from the pivots.
    EXPECT_EQ(parts.faceParts[0]->parent(), rig.head.get());
    EXPECT_NEAR(parts.faceParts[0]->position().x, -0.542f, tolerance);
    EXPECT_EQ(parts.faceParts[1]->parent(), parts.lids[0].get());
    EXPECT_NEAR(parts.faceParts[2]->position().x, 0.542f, tolerance);
    EXPECT_EQ(parts.faceParts[3]->parent(), parts.lids[1].get());
    // The cheek hangs from the first face part of its side, so its transform is relative to that
    // part and moves along with it.
    EXPECT_EQ(parts.cheeks[0]->parent(), parts.faceParts[0].get());
    EXPECT_EQ(parts.irises[1]->parent(), parts.lids[1].get());
    EXPECT_NEAR(parts.lids[0]->position().x, -0.237f, tolerance);
    expectRotation(parts.lids[1]->orientation(), about(0.18f, {0, 1, 0}));
    // The right-hand factor acts first: the turn about y, then the tilt about z. Swapping the two
    // would give another rotation.
    expectRotation(parts.faceParts[0]->orientation(), about(0.22f, {0, 0, 1}) * about(-0.13f, {0, 1, 0}));
    // Tears are stored in pairs, 0 and 1 on the left and 2 and 3 on the right, so these two
    // indexes check both sides of the boundary.
    EXPECT_NEAR(parts.tears[1]->position().x, -0.34f, tolerance);
    EXPECT_NEAR(parts.tears[2]->position().x, 0.34f, tolerance);
    expectNear(parts.mouth->position(), {0.0f, -0.286f, BabyRig::lipDepth()});
    EXPECT_EQ(parts.teeth->parent(), parts.mouth.get());

    int whites = 0;
    // The comparison binds tighter than the assignment, so each matching name adds 1 to the count.
    visit(*rig.head, [&](const platform::Entity& e) { whites += e.name == "Baby eye white"; });
    EXPECT_EQ(whites, 2);

    // Both brows share one tube; the hair tubes are kept by name too.
    EXPECT_EQ(parts.brows[0]->model->mesh, parts.brows[1]->model->mesh);
    const auto& curves = BabyRigProbe::library(rig).curves();
    ASSERT_TRUE(curves.count("baby-soft-brow"));
    // Equal resource pointers show that the brow uses the tube in the library and not a copy of
    // the same shape.
    EXPECT_EQ(parts.brows[0]->model->mesh, curves.at("baby-soft-brow").resource);
    ASSERT_TRUE(curves.count("baby-hair-curls-6"));
    EXPECT_EQ(parts.hairParts.at(Style::curls)[6]->model->mesh, curves.at("baby-hair-curls-6").resource);
    EXPECT_EQ(parts.hairParts.at(Style::sidePart)[0]->model->mesh, curves.at("baby-hair-side-part-0").resource);
}

TEST(BabyRigFace, MouthTeethHighlightInsideAndTearsFollowTheExpression) {
    using Face = BabyPose::Face;
    struct Case {
        Face face;
        float open;
        glm::vec3 scale;
        bool teeth, highlight, inside, tears;
    };
    // The mouth grows with its opening: happy at 0.5 is 0.018 + 0.063 * 0.5 = 0.0495 high at a
    // fixed width of 0.125, while crying at 0.5 is 0.064 high and also widens from 0.106 to
    // 0.1205. The flags are probed near their limits: happy shows teeth at 0.5 but not at 0.38,
    // the inside shows at 0.25 but not at 0.2, and crying has no highlight at 0.5 but has one at
    // 0.7.
    const Case cases[] = {
        {Face::peaceful, 0.0f, {0.106f, 0.018f, 0.026f}, false, true, false, false},
        {Face::curious, 0.3f, {0.106f, 0.018f + 0.063f * 0.3f, 0.026f}, false, true, true, false},
        {Face::happy, 0.5f, {0.125f, 0.018f + 0.063f * 0.5f, 0.026f}, true, true, true, false},
        {Face::happy, 0.38f, {0.125f, 0.018f + 0.063f * 0.38f, 0.026f}, false, true, true, false},
        {Face::crying, 0.5f, {0.106f + 0.029f * 0.5f, 0.018f + 0.092f * 0.5f, 0.026f}, false, false, true, true},
        {Face::crying, 0.7f, {0.106f + 0.029f * 0.7f, 0.018f + 0.092f * 0.7f, 0.026f}, false, true, true, true},
        {Face::crying, 0.25f, {0.106f + 0.029f * 0.25f, 0.018f + 0.092f * 0.25f, 0.026f}, false, false, true, false},
        {Face::meltdown, 0.3f, {0.106f + 0.029f * 0.3f, 0.018f + 0.092f * 0.3f, 0.026f}, false, false, true, true},
        {Face::effort, 0.2f, {0.106f, 0.018f + 0.063f * 0.2f, 0.026f}, false, true, false, false},
    };
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    for (const Case& c : cases) {
        // The meltdown argument stays false even for the meltdown face, so mouth and tears are
        // shown to follow the pose's expression and not that flag.
        BabyRigProbe::updateFace(rig, face(c.face, c.open), 0.0f, false);
        const std::string what = "face " + std::to_string(int(c.face)) + " open " + std::to_string(c.open);
        expectNear(parts.mouth->scale(), c.scale, what);
        // An opening mouth also comes forward, by 0.023 * 0.5 = 0.0115 at half open, while its
        // height on the face stays put.
        EXPECT_NEAR(parts.mouth->position().z, BabyRig::lipDepth() + 0.023f * c.open, tolerance) << what;
        EXPECT_NEAR(parts.mouth->position().y, -0.286f, tolerance) << what;
        EXPECT_EQ(parts.teeth->isEnabled, c.teeth) << what;
        EXPECT_EQ(parts.lipHighlight->isEnabled, c.highlight) << what;
        EXPECT_EQ(parts.mouthInside->isEnabled, c.inside) << what;
        for (const BabyModel& tear : parts.tears) EXPECT_EQ(tear->isEnabled, c.tears) << what;
    }
}

TEST(BabyRigFace, EyesSquashAndSinkAsTheyCloseAndBrowsTakeTheirAngle) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    struct Case {
        BabyPose::Face face;
        bool meltdown;
        float eyeOpen;
        float angle, browY;
    };
    // Peaceful with open eyes and sleepy with shut ones share the same brow angle and height, so
    // the brows do not depend on how far the eyes are open.
    const Case cases[] = {
        {BabyPose::Face::peaceful, false, 1.0f, 0.05f, 0.175f},
        {BabyPose::Face::sleepy, false, 0.0f, 0.05f, 0.175f},
        {BabyPose::Face::crying, false, 0.5f, -0.36f, 0.148f},
        // During a meltdown the brows go up although the face is crying.
        {BabyPose::Face::crying, true, 0.3f, 0.31f, 0.148f},
    };
    for (const Case& c : cases) {
        BabyRigProbe::updateFace(rig, face(c.face, 0.0f, c.eyeOpen), 0.0f, c.meltdown);
        for (int i = 0; i < 2; ++i) {
            // The sign mirrors the sideways offset and both brow angles, so one set of numbers
            // describes the two sides.
            const float s = i == 0 ? -1.0f : 1.0f;
            expectNear(parts.lids[i]->scale(), {1.0f, c.eyeOpen, 1.0f});
            // A closing eye sinks by up to 0.033: at half open it sits at -0.036 - 0.0165 =
            // -0.0525, and fully shut at -0.069.
            expectNear(parts.lids[i]->position(), {0.237f * s, -0.036f - 0.033f * (1.0f - c.eyeOpen), 0.431f});
            expectRotation(parts.brows[i]->orientation(), about(c.angle * s, {0, 0, 1}) * about(0.11f * s, {0, 1, 0}));
            expectNear(parts.brows[i]->position(), {0.217f * s, c.browY, 0.424f});
        }
    }
    BabyRigProbe::updateFace(rig, face(BabyPose::Face::sleepy, 0.0f, 0.0f), 0.0f, false);
    EXPECT_NEAR(parts.lids[0]->position().y, -0.069f, tolerance);
    EXPECT_EQ(parts.lids[1]->scale().y, 0.0f);
}

TEST(BabyRigFace, TearsRunEvery076SecondsTwoPerSideHalfACycleApartStretchingAsTheyFall) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    // One run lasts 1 / 1.32 s, about 0.758 s. Times below are multiples of it, so they read as
    // phases.
    const float cycle = 1.0f / 1.32f;
    const auto at = [&](float time) {
        BabyRigProbe::updateFace(rig, face(BabyPose::Face::crying, 0.6f, 0.4f), time, false);
        std::vector<platform::Transform> drops;
        // The transforms are copied, because the next call to at moves the same four drops.
        for (const BabyModel& tear : parts.tears) drops.push_back(tear->transform);
        return drops;
    };
    const float fraction = 0.3f;
    // The moments are phases 0.3, 0.7, 0.8 and 1.3. The one a full cycle on is taken last, so the
    // drops are left there for the final check of this test.
    const std::vector<platform::Transform> now = at(fraction * cycle);
    const std::vector<platform::Transform> later = at((fraction + 0.4f) * cycle);
    const std::vector<platform::Transform> halfACycle = at((fraction + 0.5f) * cycle);
    const std::vector<platform::Transform> aCycle = at((fraction + 1.0f) * cycle);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string what = "drop " + std::to_string(i);
        // The run repeats every cycle; the other drop of the side is half a cycle ahead.
        expectNear(aCycle[i].translation, now[i].translation, what);
        expectNear(aCycle[i].scale, now[i].scale, what);
        // Flipping bit 0 of the index gives the other drop on the same side, 0 with 1 and 2 with
        // 3; flipping bit 1 below gives the drop across the face, 0 with 2 and 1 with 3.
        expectNear(halfACycle[i ^ 1].translation, now[i].translation, what);
        // Right mirrors left.
        const glm::vec3 mirrored = now[i ^ 2].translation;
        expectNear({-mirrored.x, mirrored.y, mirrored.z}, now[i].translation, what);
        // The drop shown at phase 0.3 is further down, further out and longer at 0.7.
        if (i % 2 == 0) {
            // Even drops alone can be compared this way. The odd ones are half a cycle ahead, at
            // 0.8 and then 1.2, so they have started again from the top in between.
            EXPECT_LT(later[i].translation.y, now[i].translation.y) << what;
            EXPECT_GT(std::abs(later[i].translation.x), std::abs(now[i].translation.x)) << what;
            // The length grows by 0.032 over a whole run, so 0.4 of a run adds 0.0128, while the
            // width and depth stay at 0.023.
            EXPECT_NEAR(later[i].scale.y - now[i].scale.y, 0.4f * 0.032f, tolerance) << what;
            expectNear({now[i].scale.x, 0.0f, now[i].scale.z}, {0.023f, 0.0f, 0.023f}, what);
        }
    }

    // Once the crying stops the drops are hidden where they were.
    BabyRigProbe::updateFace(rig, face(BabyPose::Face::peaceful, 0.6f), 0.4f, false);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(parts.tears[i]->isEnabled);
        // The time passed was 0.4 s, yet the drops are where the last crying frame left them:
        // hidden tears are not moved.
        expectNear(parts.tears[i]->transform.translation, aCycle[i].translation);
    }
}

TEST(BabyRigFace, TearsWellUpUnderTheEyesAndRunDownTheCheeksOnTheSkin) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    // The eye whites as they are shown, in head space, left then right.
    const auto white = [&](std::size_t side) {
        for (const auto& child : parts.lids[side]->children())
            if (child->name == "Baby eye white") return child->visualBounds(false, rig.head.get());
        ADD_FAILURE() << "no eye white";
        return platform::BoundingBox();
    };
    // Wide open, squinting and nearly shut, as crying eyes are.
    for (const float eyeOpen : {1.0f, 0.45f, 0.2f}) {
        // Seventeen steps cover one run from phase 0 to phase 1, where it wraps round, so both
        // ends are included.
        for (int step = 0; step <= 16; ++step) {
            const float time = float(step) / 16.0f / 1.32f;
            BabyRigProbe::updateFace(rig, face(BabyPose::Face::crying, 0.6f, eyeOpen), time, false);
            for (std::size_t i = 0; i < 4; ++i) {
                const platform::Entity& drop = *parts.tears[i];
                // The scale serves as the drop's half size, so adding it to the centre or taking
                // it away gives the drop's edges.
                const glm::vec3 at = drop.position(), half = drop.scale();
                const std::string what = "drop " + std::to_string(i) + " at " + std::to_string(time) +
                                         " s, eyes open " + std::to_string(eyeOpen);
                ASSERT_TRUE(drop.isEnabled) << what;
                // On the front of the face, down to its lowest point, and on the skin: neither sunk
                // into the head nor standing off it.
                const float low = at.y - half.y;
                const float outer = std::abs(at.x) + half.x;
                // The lowest and outermost corner is tested, since the face curves away fastest
                // there; a depth above 0.15 keeps it on the front.
                EXPECT_GT(BabyShape::faceDepth(outer, low), 0.15f) << what;
                const float skin = BabyShape::faceDepth(at.x, at.y);
                // The centre may lie behind the skin by a quarter of the half depth, or in front
                // of it by one half depth. For a half depth of 0.023 that is from 0.00575 behind
                // to 0.023 in front.
                EXPECT_GE(at.z, skin - 0.25f * half.z) << what;
                EXPECT_LE(at.z, skin + half.z) << what;
                // A drop at the start of its run hangs from its eye's lower lid.
                if (step == 0 && i % 2 == 0) {
                    // Drops 0 and 2 are the first of each pair and start their run at time 0, and
                    // i / 2 turns them into sides 0 and 1. The other two are half way down at that
                    // moment.
                    const platform::BoundingBox eye = white(i / 2);
                    EXPECT_GT(at.x, eye.min.x) << what;
                    EXPECT_LT(at.x, eye.max.x) << what;
                    EXPECT_NEAR(at.y + half.y, eye.min.y, 0.02f) << what;
                }
            }
        }
    }
}

TEST(BabyRigFace, ASmallNoseStandsOutOfTheFaceBetweenTheEyesAndTheMouth) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    ASSERT_NE(parts.nose, nullptr);
    EXPECT_EQ(parts.nose->parent(), rig.head.get());
    const glm::vec3 at = parts.nose->position(), half = parts.nose->scale();
    EXPECT_EQ(at.x, 0.0f);
    EXPECT_LT(at.y + half.y, parts.lids[0]->position().y) << "below the eyes";
    // The margin is taken from the centre of the mouth, so it has to cover the upper half of the
    // lips as well.
    EXPECT_GT(at.y - half.y, parts.mouth->position().y + 0.035f) << "above the mouth";
    // Its tip stands proud of the face surface, so that it shows in profile and catches the shading.
    EXPECT_GT(at.z + half.z, BabyShape::faceDepth(0.0f, at.y) + 0.015f);
    // A touch pinker than the skin, so that it shows face on.
    EXPECT_NE(unlit(parts.nose).color.tint, unlit(parts.faceParts[0]).color.tint);
}

TEST(BabyRigFace, MeltdownFlushesTheFaceOnceAndCalmingRestoresTheSkin) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    const std::uint32_t skin = 0xC9A984;
    // The colour is set directly and applyFace called by hand, so the test depends on neither the
    // profile nor its tables.
    BabyRigProbe::look(rig).skinColor = skin;
    BabyRigProbe::applyFace(rig, false);
    // Checks the parts that derive from one face colour. The cheek colour is passed in because its
    // mix changes with the mood, 0.25 when calm and 0.54 when flushed, while the nose keeps 0.16.
    const auto expectPainted = [&](std::uint32_t faceColor, std::uint32_t cheekColor) {
        // Comparing texture pointers works because the materials hand out the same texture again
        // for the same colour.
        EXPECT_EQ(unlit(parts.skull).color.texture, BabyRigProbe::materials(rig).face(faceColor).color.texture);
        for (const BabyModel& part : parts.faceParts) {
            EXPECT_EQ(unlit(part).color.tint, platform::Color::rgb(faceColor));
            EXPECT_EQ(unlit(part).color.texture, BabyRigProbe::materials(rig).shaded(faceColor, false).color.texture);
        }
        for (const BabyModel& cheek : parts.cheeks)
            EXPECT_EQ(unlit(cheek).color.tint, platform::Color::rgb(cheekColor));
        EXPECT_EQ(unlit(parts.nose).color.tint, platform::Color::rgb(BabyMaterials::blend(faceColor, 0xE76A67, 0.16f)));
    };
    expectPainted(skin, BabyMaterials::blend(skin, 0xE76A67, 0.25f));
    EXPECT_FALSE(BabyRigProbe::motion(rig).faceIsFlushed);

    const BabyPose crying = face(BabyPose::Face::meltdown, 0.5f);
    BabyRigProbe::updateFace(rig, crying, 0.0f, true);
    EXPECT_TRUE(BabyRigProbe::motion(rig).faceIsFlushed);
    // The flush is mixed from the stored skin colour, which stays as it was, so calming down can
    // return to exactly that skin.
    const std::uint32_t flushed = BabyMaterials::blend(skin, 0xF44548, 0.48f);
    expectPainted(flushed, BabyMaterials::blend(flushed, 0xE76A67, 0.54f));
    EXPECT_NE(flushed, skin);

    // Later frames of the same meltdown do not repaint: a marker on the skull stays.
    parts.skull->model->materials.assign(1, platform::Material(BabyMaterials::flat(0x010203)));
    BabyRigProbe::updateFace(rig, crying, 0.1f, true);
    EXPECT_EQ(unlit(parts.skull).color.tint, platform::Color::rgb(0x010203));

    BabyRigProbe::updateFace(rig, face(BabyPose::Face::peaceful, 0.0f), 0.2f, false);
    EXPECT_FALSE(BabyRigProbe::motion(rig).faceIsFlushed);
    // The skull is among the parts checked, so the marker has to be painted over as well once the
    // mood changes.
    expectPainted(skin, BabyMaterials::blend(skin, 0xE76A67, 0.25f));
}

} // namespace
} // namespace tumbletoe
