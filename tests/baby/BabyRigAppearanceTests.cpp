// The look: the profile's identifiers resolved against their tables and given to the parts, the
// clothes or the diaper alone, the hair style, and a fabric that cannot be made.
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "tests/baby/BabyRigProbe.h"
#include "tests/baby/WatchedTextures.h"

#include <gtest/gtest.h>

#include <functional>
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

// A baby of its own materials, whose textures the test may watch or make fail.
struct Baby {
    // The rig is the last member, so watch, supply and scene exist before it is built and are
    // destroyed after it.
    explicit Baby(BabyProfile profile = {})
        : rig(scene, babySettings(std::move(profile)), supply.sources(programRigServices())) {}
    // Empty while the rig is built, so the first look goes unwatched. The supply was given this
    // variable, so a hook assigned later still takes effect.
    std::function<void(const std::string&)> watch;
    BabyRigSupply supply{watchedTextures(watch)};
    platform::Entity scene;
    BabyRig rig;
};

// Throws if the model has no material or if its first one is not unlit, so a wrong kind of
// material ends the test at once.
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
    // Compared as an address, so an identical looking texture that was made anew still counts as a
    // change.
    const void* texture;
    bool enabled;
    bool operator==(const Paint&) const = default;
};

// Walks the tree depth first, so two snapshots of an unchanged tree line up entry by entry. A
// model in except adds no entry, but its children are still visited. Models whose first material
// is not unlit are passed over.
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
    // One rig goes through the cases in turn, so each look also has to undo the one before: the
    // clothes come back after the diaper, and the earlier hair style is hidden.
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    for (const Case& c : cases) {
        rig.applyAppearance(babySettings(c.profile));
        const std::string what = c.profile.skin + "/" + c.profile.eye + "/" + c.profile.hair + "/" + c.profile.outfit;
        EXPECT_EQ(BabyRigProbe::look(rig).skinColor, c.skin) << what;
        EXPECT_EQ(BabyRigProbe::look(rig).wearsDiaperOnly, c.diaperOnly) << what;
        EXPECT_EQ(parts.clothing->isEnabled, !c.diaperOnly) << what;
        EXPECT_EQ(parts.diaper->isEnabled, c.diaperOnly) << what;
        for (const BabyModel& part : parts.skinParts) {
            EXPECT_EQ(unlit(part).color.tint, platform::Color::rgb(c.skin)) << what;
            EXPECT_EQ(textureName(part), "Pemberfold Tumbletoe soft eye shading") << what;
        }
        // The skull's texture is chosen by the skin colour itself, while the other skin parts
        // share one shading texture and take the colour as a tint.
        EXPECT_EQ(textureName(parts.skull), BabyMaterials::faceTextureName(c.skin)) << what;
        for (const BabyModel& iris : parts.irises)
            EXPECT_EQ(unlit(iris).color.tint, platform::Color::rgb(c.eye)) << what;
        // The brows take the hair colour mixed with 0x392827 at 0.41, so a change of hair has to
        // repaint them as well.
        const platform::Color brow = platform::Color::rgb(BabyMaterials::blend(c.hair, 0x392827, 0.41f));
        for (const BabyModel& b : parts.brows) EXPECT_EQ(unlit(b).color.tint, brow) << what;
        for (const auto& [style, models] : parts.hairParts) {
            for (const BabyModel& lock : models) {
                EXPECT_EQ(lock->isEnabled, style == c.profile.hairStyle) << what;
                // Paint is checked on the worn style alone; what the hidden locks carry is left
                // open.
                if (style == c.profile.hairStyle) {
                    EXPECT_EQ(unlit(lock).color.tint, platform::Color::rgb(c.hair)) << what;
                    EXPECT_EQ(textureName(lock), "Pemberfold Tumbletoe portrait shading") << what;
                }
            }
        }
        // The name is built from the resolved outfit, so a profile asking for no-such-outfit must
        // show the blue-stars fabric here.
        EXPECT_EQ(textureName(parts.shirt), "Pemberfold Tumbletoe baby " + c.outfit) << what;
        for (const auto* list : {&parts.sleeves, &parts.pantLegs}) {
            for (const BabyModel& cloth : *list) {
                EXPECT_EQ(unlit(cloth).color.tint, platform::Color::rgb(c.ground)) << what;
                EXPECT_EQ(textureName(cloth), "Pemberfold Tumbletoe portrait shading") << what;
            }
        }
        // The shell has its fabric even while the diaper is hidden, so it is right as soon as it
        // is shown.
        EXPECT_EQ(textureName(parts.diaperShell), "Pemberfold Tumbletoe baby diaper") << what;
        for (const BabyRigProbe::LimbParts& leg : parts.legs)
            EXPECT_TRUE(leg.upper->isEnabled && leg.lower->isEnabled && leg.tip->isEnabled);
    }
}

TEST(BabyRigAppearance, ChangingTheEyesTouchesOnlyTheIrisesAndKeepsAFlushedFaceFlushed) {
    BabyProfile profile = look("golden", "brown", "auburn", Style::curls, "sky-clouds");
    Baby baby(profile);
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    BabyRigProbe::applyFace(rig, true);
    // The flush comes first so that the snapshot holds flushed paint, and the irises are left out
    // as the one thing meant to change.
    const std::vector<Paint> before = paintOf(rig, parts.irises);

    profile.eye = "hazel";
    rig.applyAppearance(babySettings(profile));
    EXPECT_EQ(paintOf(rig, parts.irises), before);
    for (const BabyModel& iris : parts.irises) EXPECT_EQ(unlit(iris).color.tint, platform::Color::rgb(0x9C7847));
    EXPECT_TRUE(BabyRigProbe::motion(rig).faceIsFlushed);
    // Golden is 0xB78056, and its flush mixes in 0xF44548 at 0.48. Painting the plain skin here
    // would calm the face in the middle of a meltdown.
    EXPECT_EQ(textureName(parts.skull),
              BabyMaterials::faceTextureName(BabyMaterials::blend(0xB78056, 0xF44548, 0.48f)));
}

TEST(BabyRigAppearance, WhileBathingHidesClothesDiaperAndLegsWhateverTheOutfit) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    // Set before the looks are applied, because applyAppearance decides what to show; without
    // regard to this flag a new outfit would bring the clothes back during the bath.
    BabyRigProbe::motion(rig).bathing = true;
    for (const char* outfit : {"diaper", "mint-stripes"}) {
        rig.applyAppearance(babySettings(look("peach", "brown", "brown", Style::sweptTuft, outfit)));
        EXPECT_FALSE(parts.clothing->isEnabled) << outfit;
        EXPECT_FALSE(parts.diaper->isEnabled) << outfit;
        for (const BabyRigProbe::LimbParts& leg : parts.legs) {
            EXPECT_FALSE(leg.upper->isEnabled) << outfit;
            EXPECT_FALSE(leg.lower->isEnabled) << outfit;
            EXPECT_FALSE(leg.tip->isEnabled) << outfit;
        }
        EXPECT_TRUE(parts.arms[0].upper->isEnabled);
    }
    // The last outfit was mint-stripes, so the flag follows the chosen outfit and not the fact
    // that the clothes are hidden.
    EXPECT_FALSE(BabyRigProbe::look(rig).wearsDiaperOnly);
}

TEST(BabyRigAppearance, AFabricThatCannotBeMadeChangesNothing) {
    Baby baby(look("deep", "gray", "black", Style::sidePart, "navy-moons"));
    BabyRig& rig = baby.rig;
    const std::vector<Paint> before = paintOf(rig);
    baby.watch = [](const std::string& name) {
        if (name == "Pemberfold Tumbletoe baby lavender-hearts") throw std::runtime_error("no fabric");
    };
    // Skin, eyes, hair and style differ from the current look too, so anything applied before the
    // fabric fails would show up in the checks below.
    EXPECT_THROW(rig.applyAppearance(babySettings(look("porcelain", "blue", "red", Style::curls, "lavender-hearts"))),
                 std::runtime_error);
    EXPECT_EQ(paintOf(rig), before);
    EXPECT_EQ(BabyRigProbe::look(rig).skinColor, 0x784936u);
}

TEST(BabyRigAppearance, AFabricThatCannotBeMadeLeavesTheParentWithoutABaby) {
    platform::Entity scene;
    // Set before the supply is used, since here the constructor itself has to meet the failure.
    const std::function<void(const std::string&)> watch = [](const std::string& name) {
        if (name == "Pemberfold Tumbletoe baby pine-leaves") throw std::runtime_error("no fabric");
    };
    const BabyRigSupply supply(watchedTextures(watch));
    // C++ does not run the destructor of an object whose constructor threw, so the rig cannot
    // count on its own destructor to take a half-built baby out of the scene.
    EXPECT_THROW(BabyRig(scene, babySettings(look("peach", "brown", "brown", Style::bald, "pine-leaves")),
                         supply.sources(programRigServices())),
                 std::runtime_error);
    EXPECT_TRUE(scene.children().empty());
}

} // namespace
} // namespace tumbletoe
