// The look: the profile's identifiers resolved against their tables and given to the parts, the
// clothes or the diaper alone, the hair style, and a fabric that cannot be made.
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"
#include "tests/baby/BabyRigProbe.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

using Style = BabyProfile::HairStyle;

CatSettings babySettings(BabyProfile profile = {}) {
    CatSettings settings;
    settings.species = CompanionSpecies::human;
    settings.baby = std::move(profile);
    return settings;
}

BabyProfile look(std::string skin, std::string eye, std::string hair, Style style, std::string outfit) {
    BabyProfile profile;
    profile.skin = std::move(skin);
    profile.eye = std::move(eye);
    profile.hair = std::move(hair);
    profile.hairStyle = style;
    profile.outfit = std::move(outfit);
    return profile;
}

struct Baby {
    explicit Baby(BabyProfile profile = {}) : rig(scene, babySettings(std::move(profile)), programRigServices()) {}
    platform::Entity scene;
    BabyRig rig;
};

const platform::UnlitMaterial& unlit(const BabyModel& model) {
    return std::get<platform::UnlitMaterial>(model->model->materials.at(0));
}

std::string textureName(const BabyModel& model) {
    const auto& texture = unlit(model).color.texture;
    return texture ? texture->name() : "";
}

// Every model's tint and texture, to tell what an appearance change touched.
struct Paint {
    platform::Color tint;
    const void* texture;
    bool enabled;
    bool operator==(const Paint&) const = default;
};

void collect(const platform::Entity& entity, std::vector<Paint>& out, const std::vector<BabyModel>& except) {
    const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity);
    bool skipped = false;
    for (const BabyModel& e : except) skipped = skipped || e.get() == model;
    if (model && model->model && !skipped) {
        if (const auto* m = std::get_if<platform::UnlitMaterial>(&model->model->materials.at(0)))
            out.push_back({m->color.tint, m->color.texture.get(), entity.isEnabled});
    }
    for (const auto& child : entity.children()) collect(*child, out, except);
}

std::vector<Paint> paintOf(const BabyRig& rig, const std::vector<BabyModel>& except = {}) {
    std::vector<Paint> out;
    collect(*rig.root, out, except);
    return out;
}

TEST(BabyRigAppearance, ResolvesTheProfileAgainstItsTablesWithTheirDefaults) {
    struct Case {
        BabyProfile profile;
        std::uint32_t skin, eye, hair;
        std::string outfit;
        std::uint32_t ground; // the sleeves' and pant legs' colour
        bool diaperOnly;
    };
    const Case cases[] = {
        {BabyProfile{}, 0xFFD6BC, 0x784634, 0x774830, "blue-stars", 0x6599C2, false},
        {look("olive", "green", "red", Style::curls, "diaper"), 0xC9A984, 0x5D9862, 0xBF6338, "diaper", 0xFCFAEC, true},
        {look("dark", "amber", "blonde", Style::sidePart, "oat-check"), 0x55352C, 0xB77D3C, 0xDBC58A, "oat-check",
         0xD9B18B, false},
        // Identifiers outside the tables, also by case alone: the defaults.
        {look("", "violet", "Red", Style::bald, "no-such-outfit"), 0xFFD6BC, 0x784634, 0x774830, "blue-stars", 0x6599C2,
         false},
        {look("Olive", "blue", "", Style::sweptTuft, "Diaper"), 0xFFD6BC, 0x4D9BC9, 0x774830, "blue-stars", 0x6599C2,
         false},
    };
    Baby baby;
    BabyRig& rig = baby.rig;
    for (const Case& c : cases) {
        rig.applyAppearance(babySettings(c.profile));
        const std::string what = c.profile.skin + "/" + c.profile.eye + "/" + c.profile.hair + "/" + c.profile.outfit;
        EXPECT_EQ(rig.skinColor, c.skin) << what;
        EXPECT_EQ(rig.wearsDiaperOnly, c.diaperOnly) << what;
        EXPECT_EQ(rig.clothing->isEnabled, !c.diaperOnly) << what;
        EXPECT_EQ(rig.diaper->isEnabled, c.diaperOnly) << what;
        for (const BabyModel& part : rig.skinParts) {
            EXPECT_EQ(unlit(part).color.tint, platform::Color::rgb(c.skin)) << what;
            EXPECT_EQ(textureName(part), "Pemberfold Tumbletoe soft eye shading") << what;
        }
        EXPECT_EQ(textureName(rig.skull), BabyMaterials::faceTextureName(c.skin)) << what;
        for (const BabyModel& iris : rig.irises) EXPECT_EQ(unlit(iris).color.tint, platform::Color::rgb(c.eye)) << what;
        const platform::Color brow = platform::Color::rgb(BabyMaterials::blend(c.hair, 0x392827, 0.41f));
        for (const BabyModel& b : rig.brows) EXPECT_EQ(unlit(b).color.tint, brow) << what;
        for (const auto& [style, models] : rig.hairParts) {
            for (const BabyModel& lock : models) {
                EXPECT_EQ(lock->isEnabled, style == c.profile.hairStyle) << what;
                if (style == c.profile.hairStyle) {
                    EXPECT_EQ(unlit(lock).color.tint, platform::Color::rgb(c.hair)) << what;
                    EXPECT_EQ(textureName(lock), "Pemberfold Tumbletoe portrait shading") << what;
                }
            }
        }
        EXPECT_EQ(textureName(rig.shirt), "Pemberfold Tumbletoe baby " + c.outfit) << what;
        for (const auto* list : {&rig.sleeves, &rig.pantLegs}) {
            for (const BabyModel& cloth : *list) {
                EXPECT_EQ(unlit(cloth).color.tint, platform::Color::rgb(c.ground)) << what;
                EXPECT_EQ(textureName(cloth), "Pemberfold Tumbletoe portrait shading") << what;
            }
        }
        EXPECT_EQ(textureName(rig.diaperShell), "Pemberfold Tumbletoe baby diaper") << what;
        for (const BabyRig::LimbParts& leg : rig.legs)
            EXPECT_TRUE(leg.upper->isEnabled && leg.lower->isEnabled && leg.tip->isEnabled);
    }
}

TEST(BabyRigAppearance, ChangingTheEyesTouchesOnlyTheIrisesAndKeepsAFlushedFaceFlushed) {
    BabyProfile profile = look("golden", "brown", "auburn", Style::curls, "sky-clouds");
    Baby baby(profile);
    BabyRig& rig = baby.rig;
    BabyRigProbe::applyFace(rig, true);
    const std::vector<Paint> before = paintOf(rig, rig.irises);

    profile.eye = "hazel";
    rig.applyAppearance(babySettings(profile));
    EXPECT_EQ(paintOf(rig, rig.irises), before);
    for (const BabyModel& iris : rig.irises) EXPECT_EQ(unlit(iris).color.tint, platform::Color::rgb(0x9C7847));
    EXPECT_TRUE(rig.faceIsFlushed);
    EXPECT_EQ(textureName(rig.skull), BabyMaterials::faceTextureName(BabyMaterials::blend(0xB78056, 0xF44548, 0.48f)));
}

TEST(BabyRigAppearance, WhileBathingHidesClothesDiaperAndLegsWhateverTheOutfit) {
    Baby baby;
    BabyRig& rig = baby.rig;
    rig.bathing = true;
    for (const char* outfit : {"diaper", "mint-stripes"}) {
        rig.applyAppearance(babySettings(look("peach", "brown", "brown", Style::sweptTuft, outfit)));
        EXPECT_FALSE(rig.clothing->isEnabled) << outfit;
        EXPECT_FALSE(rig.diaper->isEnabled) << outfit;
        for (const BabyRig::LimbParts& leg : rig.legs) {
            EXPECT_FALSE(leg.upper->isEnabled) << outfit;
            EXPECT_FALSE(leg.lower->isEnabled) << outfit;
            EXPECT_FALSE(leg.tip->isEnabled) << outfit;
        }
        EXPECT_TRUE(rig.arms[0].upper->isEnabled);
    }
    EXPECT_FALSE(rig.wearsDiaperOnly);
}

TEST(BabyRigAppearance, AFabricThatCannotBeMadeChangesNothing) {
    Baby baby(look("deep", "gray", "black", Style::sidePart, "navy-moons"));
    BabyRig& rig = baby.rig;
    const std::vector<Paint> before = paintOf(rig);
    BabyMaterials::textureProbe = [](const std::string& name) {
        if (name == "Pemberfold Tumbletoe baby lavender-hearts") throw std::runtime_error("no fabric");
    };
    EXPECT_THROW(rig.applyAppearance(babySettings(look("porcelain", "blue", "red", Style::curls, "lavender-hearts"))),
                 std::runtime_error);
    BabyMaterials::textureProbe = nullptr;
    EXPECT_EQ(paintOf(rig), before);
    EXPECT_EQ(rig.skinColor, 0x784936u);
}

TEST(BabyRigAppearance, AFabricThatCannotBeMadeLeavesTheParentWithoutABaby) {
    // An outfit no other test here dresses the baby in, so that its fabric is not kept yet.
    platform::Entity scene;
    BabyMaterials::textureProbe = [](const std::string& name) {
        if (name == "Pemberfold Tumbletoe baby pine-leaves") throw std::runtime_error("no fabric");
    };
    EXPECT_THROW(
        BabyRig(scene, babySettings(look("peach", "brown", "brown", Style::bald, "pine-leaves")), programRigServices()),
        std::runtime_error);
    BabyMaterials::textureProbe = nullptr;
    EXPECT_TRUE(scene.children().empty());
}

} // namespace
} // namespace tumbletoe
