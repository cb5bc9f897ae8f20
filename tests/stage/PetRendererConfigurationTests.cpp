/*
 * Checks that a configuration survives the trip through the key-value dictionary that carries it
 * to the behaviour settings. One helper fills a configuration. The first test compares its
 * dictionary with a literal one, the second varies the two list fields, and the third merges the
 * dictionary into fresh settings and compares them field by field. The first test repeats the
 * helper's values as literals, so the two have to change together.
 */
#include "app/stage/PetRendererConfiguration.h"

#include <gtest/gtest.h>

#include "app/behaviour/CatSettings.h"

namespace tumbletoe {

namespace {

// Every field away from its default, as the controller might fill it for the baby.
PetRendererConfiguration fullConfiguration() {
    PetRendererConfiguration c;
    c.name = "Pip";
    c.species = "human";
    c.breed = "corgi";
    c.coat = "grey-tabby";
    c.cursorPlay = true;
    c.automaticActivities = std::vector<std::string>{"nap", "baby-crawl"};
    c.activityRestSeconds = 42.5;
    c.size = 1.25;
    c.energy = 0.8;
    c.autoPlay = false;
    c.audio = false;
    c.volume = 0.65;
    c.quality = "economy";
    c.careMode = true;
    c.careMood = "tired";
    c.baby.skin = "deep";
    c.baby.eye = "green";
    c.baby.hair = "red";
    c.baby.hairStyle = BabyProfile::HairStyle::curls;
    c.baby.outfit = "navy-moons";
    c.babyMeltdown = true;
    c.babyDiaperSoiled = true;
    c.seasonalPlacement = "above-windows";
    // A negative and two fractional coordinates, so that clamping or rounding on the way into the
    // dictionary would show.
    c.iconTargets = {{12.5, 40}, {-3, 700.25}};
    return c;
}

} // namespace

TEST(PetRendererConfiguration, ModelValuesCarryEveryFieldButThePlacement) {
    const PetRendererConfiguration c = fullConfiguration();
    // The comparison is of whole dictionaries, so a surplus key fails as surely as a missing one.
    // These 19 rows therefore also prove that seasonalPlacement, which the helper sets, gets no
    // key.
    const PetModelValues expected{
        {"name", "Pip"},
        {"species", "human"},
        {"breed", "corgi"},
        {"coat", "grey-tabby"},
        {"cursorPlay", true},
        {"size", 1.25},
        {"energy", 0.8},
        {"activityRestSeconds", 42.5},
        {"autoPlay", false},
        {"audio", false},
        {"volume", 0.65},
        {"quality", "economy"},
        {"careMode", true},
        {"careMood", "tired"},
        {"baby", c.baby},
        {"babyMeltdown", true},
        {"babyDiaperSoiled", true},
        {"iconTargets", PetModelValue::DictionaryList{{{"x", 12.5}, {"y", 40.0}}, {{"x", -3.0}, {"y", 700.25}}}},
        {"automaticActivities", PetModelValue::List{"nap", "baby-crawl"}},
    };
    EXPECT_EQ(c.modelValues(), expected);
}

TEST(PetRendererConfiguration, ListsAreKeptApartFromAbsence) {
    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> activities;
        const PetModelValue* expected; // nullptr: no key
    };
    // Has to outlive the table below, which holds only its address.
    const PetModelValue emptyList{PetModelValue::List{}};
    const Case cases[] = {
        {"no restriction", std::nullopt, nullptr},
        {"only rest", std::vector<std::string>{}, &emptyList},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PetRendererConfiguration c = fullConfiguration();
        c.automaticActivities = test.activities;
        c.iconTargets.clear();
        const PetModelValues values = c.modelValues();
        // The cleared icon list still counts as a key: 18 keys without the activities, 19 with
        // them.
        EXPECT_EQ(values.size(), test.expected ? 19u : 18u);
        const auto found = values.find("automaticActivities");
        if (test.expected) {
            // Stops here when the key is missing, before the next line would dereference the end
            // iterator.
            ASSERT_NE(found, values.end());
            EXPECT_EQ(found->second, *test.expected);
        } else {
            EXPECT_EQ(found, values.end());
        }
        // Unlike the optional activities, icon targets have no absent state: an empty vector still
        // writes its key, with an empty list.
        EXPECT_EQ(values.at("iconTargets"), PetModelValue(PetModelValue::DictionaryList{}));
    }
}

TEST(PetRendererConfiguration, BehaviourSettingsTakeEveryModelValue) {
    const PetRendererConfiguration c = fullConfiguration();
    // Starts from the defaults, so a key that merge passed over would leave a default behind and
    // differ from the configuration.
    CatSettings settings;
    settings.merge(c.modelValues());
    EXPECT_EQ(settings.name, c.name);
    EXPECT_EQ(settings.species, CompanionSpecies::human);
    EXPECT_EQ(settings.breed, DogBreed::corgi);
    EXPECT_EQ(settings.coat, c.coat);
    EXPECT_EQ(settings.cursorPlay, c.cursorPlay);
    EXPECT_EQ(settings.automaticActivities, c.automaticActivities);
    EXPECT_EQ(settings.activityRestSeconds, c.activityRestSeconds);
    EXPECT_EQ(settings.size, c.size);
    EXPECT_EQ(settings.energy, c.energy);
    EXPECT_EQ(settings.autoPlay, c.autoPlay);
    EXPECT_EQ(settings.audio, c.audio);
    EXPECT_EQ(settings.volume, c.volume);
    EXPECT_EQ(settings.quality, RenderQuality::economy);
    EXPECT_EQ(settings.careMode, c.careMode);
    EXPECT_EQ(settings.careMood, CareMood::tired);
    EXPECT_EQ(settings.baby, c.baby);
    EXPECT_EQ(settings.babyMeltdown, c.babyMeltdown);
    EXPECT_EQ(settings.babyDiaperSoiled, c.babyDiaperSoiled);
    EXPECT_EQ(settings.iconTargets, c.iconTargets);
}

} // namespace tumbletoe
