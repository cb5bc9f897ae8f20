// The departure anchor: from the pet's location, its property list stored in the preference file
// and read back whatever was stored, and the card's frame kept inside a present display.
#include "app/stage/DepartureAnchor.h"

#include "framework/foundation/VantryPreferences.h"
#include "platform/core/PreferenceDomain.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace tumbletoe {
namespace {

using platform::PropertyListDictionary;
using platform::PropertyListValue;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// EXPECT_DOUBLE_EQ allows a few units in the last place, since the placed frames come from
// fractions multiplied by frame sizes. The checks are non-fatal, so one bad frame reports each
// coordinate that differs.
void expectFrame(const DisplayRect& frame, const DisplayRect& expected) {
    EXPECT_DOUBLE_EQ(frame.x, expected.x);
    EXPECT_DOUBLE_EQ(frame.y, expected.y);
    EXPECT_DOUBLE_EQ(frame.width, expected.width);
    EXPECT_DOUBLE_EQ(frame.height, expected.height);
}

// Each axis is worked out alone as location / viewport and then clamped to 0..1: 200 / 800 gives
// 0.25, 900 / 400 = 2.25 gives 1, and 200 / -800 = -0.25 gives 0. An axis with a zero extent or a
// location that is not finite takes the middle, 0.5, and leaves the other axis as it was. Infinity
// therefore ends at 0.5, not at the far edge.
TEST(DepartureAnchor, FromALocationInThePetsView) {
    struct Case {
        glm::dvec2 location, viewport;
        double x, y;
    };
    const Case cases[] = {
        {{200, 100}, {800, 400}, 0.25, 0.25}, {{-5, 900}, {800, 400}, 0, 1},      {{800, 0}, {800, 400}, 1, 0},
        {{200, 100}, {0, 400}, 0.5, 0.25},    {{0, 0}, {0, 0}, 0.5, 0.5},         {{nan, 100}, {800, 400}, 0.5, 0.25},
        {{inf, -inf}, {800, 400}, 0.5, 0.5},  {{200, 100}, {-800, 400}, 0, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.location.x << ", " << c.location.y << " in " << c.viewport.x << " x "
                                        << c.viewport.y);
        const DepartureAnchor anchor("D1", c.location, c.viewport);
        EXPECT_EQ(anchor.displayID, "D1");
        // Exact comparison works here because 0, 0.25, 0.5 and 1 have exact binary forms.
        EXPECT_EQ(anchor.x, c.x);
        EXPECT_EQ(anchor.y, c.y);
    }
}

// Reading never fails: a field that is missing or of the wrong type falls back by itself, x and y
// to 0.5 and the display to none, while the other fields keep what was stored. Finite numbers are
// clamped, so 1e300 reads as 1, but NaN and infinities count as unusable and give 0.5. The text
// "0.25" is not parsed as a number, whereas true reads as 1.
TEST(DepartureAnchor, ReadsAnyStoredValue) {
    struct Case {
        const char* what;
        std::optional<PropertyListValue> stored;
        DepartureAnchor expected;
    };
    // Sets the fields directly, so the expected values do not pass through the constructors under
    // test.
    auto anchor = [](std::optional<std::string> display, double x, double y) {
        DepartureAnchor a;
        a.displayID = std::move(display);
        a.x = x;
        a.y = y;
        return a;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, anchor(std::nullopt, 0.5, 0.5)},
        {"a text", PropertyListValue("0.3"), anchor(std::nullopt, 0.5, 0.5)},
        {"an array", PropertyListValue(platform::PropertyListArray{0.1, 0.2}), anchor(std::nullopt, 0.5, 0.5)},
        {"an empty dictionary", PropertyListValue(PropertyListDictionary{}), anchor(std::nullopt, 0.5, 0.5)},
        {"integer 2 and a text", PropertyListValue(PropertyListDictionary{{"x", 2}, {"y", "0.25"}}),
         anchor(std::nullopt, 1, 0.5)},
        {"every field", PropertyListValue(PropertyListDictionary{{"x", 0.125}, {"y", 0.75}, {"display", "ABC"}}),
         anchor("ABC", 0.125, 0.75)},
        {"a display that is a number",
         PropertyListValue(PropertyListDictionary{{"x", 0.2}, {"y", 0.3}, {"display", 7}}),
         anchor(std::nullopt, 0.2, 0.3)},
        {"Booleans stored as numbers", PropertyListValue(PropertyListDictionary{{"x", true}, {"y", false}}),
         anchor(std::nullopt, 1, 0)},
        {"out of range", PropertyListValue(PropertyListDictionary{{"x", -3.5}, {"y", 1e300}}),
         anchor(std::nullopt, 0, 1)},
        {"not finite", PropertyListValue(PropertyListDictionary{{"x", nan}, {"y", -inf}}),
         anchor(std::nullopt, 0.5, 0.5)},
        {"dates and data",
         PropertyListValue(
             PropertyListDictionary{{"x", PropertyListValue::date(0.3)}, {"y", platform::PropertyListData{1}}}),
         anchor(std::nullopt, 0.5, 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DepartureAnchor(c.stored), c.expected);
    }
}

TEST(DepartureAnchor, ThePropertyListRoundTripsThroughThePreferenceFile) {
    test_support::TempFolder folder("anchor");
    const auto file = folder.path() / "prefs.plist";
    // Each call opens new preferences over the same path. The blocks below end the writing
    // instance before another one reads, so a value has to travel through the file and not through
    // the writer's memory.
    auto store = [&] {
        return VantryPreferences("org.example.pet", std::make_unique<platform::FilePreferenceDomain>(
                                                        platform::FilePreferenceDomain::atPath(file)));
    };
    {
        auto preferences = store();
        // Nothing has been written to the file yet, so this covers loading when there is no entry.
        EXPECT_EQ(DepartureAnchor::load(preferences), DepartureAnchor());
    }
    const DepartureAnchor onDisplay("MAKER-MODEL-42", {300, 150}, {1200, 600});
    DepartureAnchor withoutDisplay;
    // A whole number is the case where a real could turn into an integer in the file, which the
    // isReal check below would catch. The 0.1 has no exact binary form, so the final comparison
    // also needs the file to keep full precision.
    withoutDisplay.x = 1;
    withoutDisplay.y = 0.1;
    // The order matters: the anchor without a display is saved over the one that had it. Finding
    // two keys afterwards shows that save replaces the whole dictionary and leaves no old display
    // behind.
    for (const DepartureAnchor& anchor : {onDisplay, withoutDisplay}) {
        SCOPED_TRACE(anchor.displayID.value_or("no display"));
        {
            auto preferences = store();
            ASSERT_TRUE(anchor.save(preferences));
        }
        auto preferences = store();
        const auto stored = preferences.object(DepartureAnchor::preferenceKey);
        // Fatal, because the lines below dereference the value and read it as a dictionary.
        ASSERT_TRUE(stored && stored->isDictionary());
        // Reals always, the display only when there is one.
        const auto& dictionary = stored->asDictionary();
        EXPECT_EQ(dictionary.size(), anchor.displayID ? 3u : 2u);
        EXPECT_TRUE(dictionary.at("x").isReal());
        EXPECT_TRUE(dictionary.at("y").isReal());
        EXPECT_EQ(DepartureAnchor::load(preferences), anchor);
    }
    {
        auto preferences = store();
        ASSERT_TRUE(DepartureAnchor::remove(preferences));
    }
    auto preferences = store();
    EXPECT_FALSE(preferences.object(DepartureAnchor::preferenceKey));
    EXPECT_EQ(DepartureAnchor::load(preferences), DepartureAnchor());
}

TEST(DepartureAnchor, AHandWrittenFileReadsBackClamped) {
    test_support::TempFolder folder("anchor");
    const auto file = folder.path() / "prefs.plist";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // preferences open the file.
    std::ofstream(file) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>VaviVezLastDesktopPosition</key>
<dict><key>x</key><integer>2</integer><key>y</key><string>high</string></dict>
</dict></plist>
)";
    VantryPreferences preferences("org.example.pet", std::make_unique<platform::FilePreferenceDomain>(
                                                         platform::FilePreferenceDomain::atPath(file)));
    const DepartureAnchor anchor = DepartureAnchor::load(preferences);
    EXPECT_EQ(anchor.displayID, std::nullopt);
    // The stored 2 is clamped to 1. As a key that was not found would give 0.5, this also shows
    // that the key spelled out in the file is the one load reads.
    EXPECT_EQ(anchor.x, 1);
    EXPECT_EQ(anchor.y, 0.5);
}

TEST(DepartureAnchor, TheCardIsCentredOnThePetAndKeptInsideTheFrame) {
    const DisplayRect frame{0, 0, 1440, 875};
    auto at = [](double x, double y) {
        DepartureAnchor anchor;
        anchor.x = x;
        anchor.y = y;
        return anchor;
    };
    // The centre is at 0.5 * 1440 = 720 and 0.5 * 875 = 437.5; taking off half the card, 167 and
    // 120, gives 553 and 317.5.
    expectFrame(at(0.5, 0.5).panelFrame(frame, {334, 240}), {553, 317.5, 334, 240});
    // y counts from the top: (0, 0) is the top left corner, (1, 1) the bottom right one.
    expectFrame(at(0, 0).panelFrame(frame, {334, 240}), {0, 875 - 240, 334, 240});
    expectFrame(at(1, 1).panelFrame(frame, {334, 240}), {1440 - 334, 0, 334, 240});
    // A card larger than the frame fills it.
    expectFrame(at(0.3, 0.9).panelFrame(frame, {2000, 1000}), frame);
    // A frame away from the origin (a second display to the left and above).
    const DisplayRect side{-1280, 900, 1280, 700};
    // Here y = 0.75 from the top leaves 0.25 * 700 = 175 above the bottom edge at 900. The card
    // fits around that centre, so nothing is clamped.
    expectFrame(at(0.25, 0.75).panelFrame(side, {334, 200}), {-1280 + 320 - 167, 900 + 175 - 100, 334, 200});
    // The centre lies only 12.8 from the left edge and 7 from the bottom, less than half the card,
    // so the card is pushed to the frame's own edges and not to zero.
    expectFrame(at(0.01, 0.99).panelFrame(side, {334, 200}), {-1280, 900, 334, 200});
}

// cardFrame first picks a display, the anchor's own if present and otherwise the first one
// selected by the setting, and then places the card in its visible frame, as the expected tops at
// 1950 and 875 show.
TEST(DepartureAnchor, TheCardGoesToAPresentDisplay) {
    // The primary display, and a second one above it that has a persistent identity.
    CompanionDisplay primary{"session:1", std::nullopt, 1, "Built-in", {0, 0, 1440, 900}, {0, 0, 1440, 875}};
    CompanionDisplay upper{"D2", "D2", 2, "Upper", {0, 900, 1920, 1080}, {0, 900, 1920, 1050}};
    const std::vector<CompanionDisplay> both = {primary, upper};
    const glm::dvec2 card{334, 240};
    auto inside = [](const DisplayRect& f, const DisplayRect& r) {
        EXPECT_GE(f.minX(), r.minX());
        EXPECT_GE(f.minY(), r.minY());
        EXPECT_LE(f.maxX(), r.maxX());
        EXPECT_LE(f.maxY(), r.maxY());
    };

    // Gives x = 1 and y = 0, which the fallback below applies unchanged to the other display.
    DepartureAnchor onUpper("D2", {1920, 0}, {1920, 1050}); // its top right corner
    auto frame = onUpper.cardFrame(both, "primary", card);
    ASSERT_TRUE(frame);
    expectFrame(*frame, {1920 - 334, 900 + 1050 - 240, 334, 240});

    // Its display gone, or an anchor with no display: the first display the setting selects.
    frame = onUpper.cardFrame({primary}, "D2", card);
    // The setting names the missing display too, so selection itself falls back to the primary
    // one.
    ASSERT_TRUE(frame);
    expectFrame(*frame, {1440 - 334, 875 - 240, 334, 240});
    DepartureAnchor noDisplay;
    frame = noDisplay.cardFrame(both, "D2", card);
    ASSERT_TRUE(frame);
    // The setting decides here, although the primary display comes first in the list.
    expectFrame(*frame, {(1920 - 334) / 2.0, 900 + (1050 - 240) / 2.0, 334, 240});

    // Whatever the preference file held, the card lies on the display.
    const std::optional<PropertyListValue> stored[] = {
        PropertyListValue(PropertyListDictionary{{"x", 40}, {"y", -1e9}, {"display", "D2"}}),
        PropertyListValue(PropertyListDictionary{{"x", nan}, {"y", inf}, {"display", "gone"}}),
        PropertyListValue("garbage"),
    };
    for (const auto& value : stored) {
        // The index comes from the element's address, so the loop must bind by reference.
        SCOPED_TRACE(testing::Message() << "stored value " << (&value - stored));
        // The second size exceeds both displays, so the card must shrink to stay inside.
        for (const glm::dvec2 size : {card, glm::dvec2(5000, 5000)}) {
            const auto placed = DepartureAnchor(value).cardFrame(both, "all", size);
            ASSERT_TRUE(placed);
            // The type test comes first because the last value is a text with no dictionary to
            // look into. Both dictionaries hold a display key, which the lookup relies on.
            const bool onUpperDisplay = value->isDictionary() && value->asDictionary().at("display") == "D2";
            inside(*placed, onUpperDisplay ? upper.visibleFrame : primary.visibleFrame);
        }
    }

    // With no displays there is no frame at all, even for an anchor that names one, so callers
    // have to handle an empty result.
    EXPECT_FALSE(onUpper.cardFrame({}, "all", card));
}

} // namespace
} // namespace tumbletoe
