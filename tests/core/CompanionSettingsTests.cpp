/*
 * Checks how companion settings are normalized, read from and written to a preference store, and
 * used to list automatic activities. An in-memory store records each batch it is given, so a test
 * can see which keys a save wrote. Saving compares the settings with an optional earlier copy and
 * writes the difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/core/CompanionSettings.h"
#include "app/core/testing/MemoryPreferenceStore.h"

namespace tumbletoe {

using platform::PropertyListArray;
using platform::PropertyListDictionary;
using platform::PropertyListValue;

namespace {
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Takes its argument by value, so the caller's settings stay raw and can be changed and normalized
// again.
CompanionSettings normalized(CompanionSettings s) {
    s.normalize();
    return s;
}
} // namespace

TEST(CompanionSettings, NameIsTrimmedCutAndNeverEmpty) {
    CompanionSettings s;
    s.name = " \n\t\u3000 ";
    EXPECT_EQ(normalized(s).name, "Mochi");
    s.name = "  Pip \n";
    EXPECT_EQ(normalized(s).name, "Pip");
    s.name = std::string(45, 'a');
    EXPECT_EQ(normalized(s).name, std::string(40, 'a'));
    // Trimming comes before the cut to 40: these 50 characters have no outer space, and the cut
    // falls right after the inner one, leaving 39 letters and a space.
    s.name = std::string(39, 'b') + " " + std::string(10, 'c');
    EXPECT_EQ(normalized(s).name, std::string(39, 'b') + " ");
    // Normalized again (every later edit and every load does), the cut keeps its space.
    EXPECT_EQ(normalized(normalized(s)).name, std::string(39, 'b') + " ");
    // This name is 40 characters long too, yet it loses both outer spaces, so length alone does
    // not protect a trailing space.
    s.name = " " + std::string(38, 'b') + " ";
    EXPECT_EQ(normalized(s).name, std::string(38, 'b'));
    // Forty user-perceived characters, each a letter with a combining accent.
    std::string accented;
    // Each turn adds three bytes and two code points but one visible character. The limit of 40
    // therefore keeps 120 of the 123 bytes; counting code points would stop after 20 letters.
    for (int i = 0; i < 41; ++i) accented += "e\xCC\x81";
    s.name = accented;
    EXPECT_EQ(normalized(s).name, accented.substr(0, 40 * 3));
}

TEST(CompanionSettings, IdentifiersAndNumbersNormalise) {
    CompanionSettings s;
    // Species is matched with its exact case, whereas the theme is trimmed and lower-cased before
    // it is looked up.
    s.speciesID = "Dog";
    s.seasonalTheme = "  Christmas \n";
    s.windowLevel = "Desktop";
    s.displayID = "0f8fad5b-d9cb-469f-a165-70867728950e";
    auto n = normalized(s);
    EXPECT_EQ(n.speciesID, "cat");
    EXPECT_EQ(n.seasonalTheme, "christmas");
    EXPECT_EQ(n.windowLevel, "above-icons");
    EXPECT_EQ(n.displayID, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    s.seasonalTheme = "ST-PATRIC\u212AS-DAY"; // with the Kelvin sign, whose lower case is "k"
    EXPECT_EQ(normalized(s).seasonalTheme, "st-patricks-day");
    s.seasonalTheme = "Hallo ween";
    EXPECT_EQ(normalized(s).seasonalTheme, "off");
    s.displayID = "primary";
    EXPECT_EQ(normalized(s).displayID, "primary");
    // One digit short of a UUID, so it is kept as given instead of being upper-cased.
    s.displayID = "0f8fad5b-d9cb-469f-a165-70867728950";
    EXPECT_EQ(normalized(s).displayID, "0f8fad5b-d9cb-469f-a165-70867728950");

    struct Case {
        double CompanionSettings::*field;
        double input;
        double expected;
    };
    // Finite values outside the range go to the nearest limit, but NaN and infinity take the
    // default: infinite energy gives 0.55, not 1. Rest seconds are also rounded to a whole number,
    // so 2.5 gives 3 and 7.49 gives 7.
    const Case cases[] = {
        {&CompanionSettings::size, 0.2, 0.6},
        {&CompanionSettings::size, 7, 1.8},
        {&CompanionSettings::size, notANumber, 1.0},
        {&CompanionSettings::energy, -1, 0},
        {&CompanionSettings::energy, inf, 0.55},
        {&CompanionSettings::volume, 2, 1},
        {&CompanionSettings::volume, inf, 0.3},
        {&CompanionSettings::activityRestSeconds, 2.5, 3},
        {&CompanionSettings::activityRestSeconds, 7.49, 7},
        {&CompanionSettings::activityRestSeconds, -2.5, 0},
        {&CompanionSettings::activityRestSeconds, 100000, 100000},
        {&CompanionSettings::activityRestSeconds, notANumber, 15},
    };
    for (const auto& c : cases) {
        CompanionSettings r;
        r.*(c.field) = c.input;
        EXPECT_EQ(normalized(r).*(c.field), c.expected) << c.input;
    }
}

TEST(CompanionSettings, BabyProfileFallsBack) {
    BabyProfile b;
    b.hair = "none";
    b.skin = "Peach";
    b.outfit = "tuxedo";
    b.eye = "violet";
    b.normalize();
    // A hair value of none selects the bald style, and the colour itself then falls back to brown.
    EXPECT_EQ(b.hairStyle, BabyProfile::HairStyle::bald);
    EXPECT_EQ(b.hair, "brown");
    EXPECT_EQ(b.skin, "peach");
    EXPECT_EQ(b.outfit, "blue-stars");
    EXPECT_EQ(b.eye, "brown");
}

TEST(CompanionSettings, LoadReadsOnlyTheRightKinds) {
    MemoryPreferenceStore store;
    store.values = {
        {"CatAudio", PropertyListValue(0)},     // a number is not a Boolean
        {"CatSize", PropertyListValue("1.4")},  // a text is not a number
        {"CatEnergy", PropertyListValue(true)}, // a Boolean is not a number
        {"CatVolume", PropertyListValue(1)},    // an integer is a number
        {"CatHidden", PropertyListValue(false)},
        {"CatPaused", PropertyListValue(true)},
        {"CatName", PropertyListValue(12)},
        {"BabyHairStyle", PropertyListValue("Curls")},
        {"PetDisabledAutomaticActivities", PropertyListDictionary{{"cat", PropertyListArray{"yarn", 3}}}},
    };
    auto s = CompanionSettings::load(store);
    EXPECT_TRUE(s.audioEnabled);
    EXPECT_EQ(s.size, 1);
    EXPECT_EQ(s.energy, 0.55);
    EXPECT_EQ(s.volume, 1);
    // A true CatPaused hides the companion even though CatHidden is false here.
    EXPECT_TRUE(s.hidden);
    EXPECT_EQ(s.name, "Mochi");
    EXPECT_EQ(s.baby.hairStyle, BabyProfile::HairStyle::sweptTuft);
    // One entry of the wrong kind drops the whole list, so yarn is not kept either.
    EXPECT_TRUE(s.disabledActivities.empty());
}

TEST(CompanionSettings, InteractionModeFallsBackToOlderKeys) {
    struct Case {
        PropertyListDictionary values;
        PetInteractionMode expected;
    };
    // A valid PetInteractionMode wins over the older keys. An unknown one such as sleep counts as
    // absent, so CatAutoPlay false then gives stay.
    const Case cases[] = {
        {{}, PetInteractionMode::automatic},
        {{{"CursorPlay", true}}, PetInteractionMode::cursor},
        {{{"PetInteractionMode", "sleep"}, {"CatAutoPlay", false}}, PetInteractionMode::stay},
        {{{"PetInteractionMode", "stay"}, {"CursorPlay", true}}, PetInteractionMode::stay},
        {{{"CatAutoPlay", 0}}, PetInteractionMode::automatic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
        MemoryPreferenceStore store;
        store.values = c.values;
        EXPECT_EQ(CompanionSettings::load(store).interactionMode, c.expected);
    }
}

TEST(CompanionSettings, SaveWritesOnlyChangedKeys) {
    MemoryPreferenceStore store;
    CompanionSettings s;
    ASSERT_TRUE(s.save(store, std::nullopt));
    ASSERT_EQ(store.batches.size(), 1u);
    EXPECT_EQ(store.batches[0].size(), 25u);
    EXPECT_EQ(store.batches[0].at("CatSize"), PropertyListValue(1.0));
    EXPECT_EQ(CompanionSettings::load(store), s);

    // Nothing differs from the earlier copy, so no batch reaches the store and save still reports
    // success.
    EXPECT_TRUE(s.save(store, s));
    EXPECT_EQ(store.batches.size(), 1u);

    CompanionSettings hidden = s;
    hidden.hidden = true;
    ASSERT_TRUE(hidden.save(store, s));
    ASSERT_EQ(store.batches.size(), 2u);
    // One field maps to two keys. If CatPaused were left true, it would still hide the companion
    // on load after CatHidden went back to false.
    EXPECT_EQ(store.batches[1], (PropertyListDictionary{{"CatHidden", true}, {"CatPaused", false}}));

    // The comparison is of normalised values: a change that normalises away writes nothing.
    CompanionSettings spaced = s;
    spaced.name = " Mochi ";
    EXPECT_TRUE(spaced.save(store, s));
    EXPECT_EQ(store.batches.size(), 2u);

    store.failWrites = true;
    CompanionSettings renamed = s;
    // The name must really differ, since an empty difference returns true without reaching the
    // failing store.
    renamed.name = "Pip";
    EXPECT_FALSE(renamed.save(store, s));
}

TEST(CompanionSettings, AutomaticActivities) {
    CompanionSettings s;
    auto cat = s.automaticActivities("cat");
    EXPECT_EQ(std::count(cat.begin(), cat.end(), "treat"), 0);
    EXPECT_EQ(cat.front(), "idle");
    EXPECT_EQ(cat.size(), 15u - 3u);

    s.setAutomaticActivity("yarn", "cat", true);
    // Turning yarn on stores the names that remain off, in sorted order.
    EXPECT_EQ(s.disabledActivities.at("cat"), (std::vector<std::string>{"belly", "cursor", "paw", "treat"}));
    s.setAutomaticActivity("treat", "cat", true);
    EXPECT_EQ(s.disabledActivities.at("cat"), (std::vector<std::string>{"belly", "cursor", "paw"}));
    const auto before = s;
    s.setAutomaticActivity("meal", "cat", false);
    EXPECT_EQ(s, before);

    // An empty stored list means nothing is off, so all 17 manual actions come back, unlike the
    // cat's starting state, which leaves out three.
    s.disabledActivities["dog"] = {};
    EXPECT_EQ(s.automaticActivities("dog").size(), 17u);
    auto baby = s.automaticActivities("human");
    EXPECT_EQ(std::count(baby.begin(), baby.end(), "baby-cry"), 0);
    EXPECT_EQ(baby.size(), 12u - 3u);
    // An unknown species yields an empty list here, although normalize would turn it into cat.
    EXPECT_TRUE(s.automaticActivities("fish").empty());
}

} // namespace tumbletoe
