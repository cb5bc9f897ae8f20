#include "app/stage/CompanionDisplay.h"

#include "platform/core/testing/ManualDisplayList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tumbletoe {
namespace {

using platform::DisplayDescription;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

DisplayDescription screen(std::optional<std::uint32_t> number, std::optional<std::string> identifier,
                          DisplayRect frame = {0, 0, 1920, 1080}, DisplayRect visibleFrame = {0, 0, 1920, 1050}) {
    DisplayDescription result;
    result.number = number;
    result.persistentIdentifier = std::move(identifier);
    result.name = "Screen";
    result.frame = frame;
    result.visibleFrame = visibleFrame;
    return result;
}

std::vector<std::string> identities(const std::vector<CompanionDisplay>& displays) {
    std::vector<std::string> result;
    for (const CompanionDisplay& display : displays) result.push_back(display.identity);
    return result;
}

TEST(CompanionDisplayConnected, IdentityFromTheIdentifierElseTheNumberElseTheIndex) {
    platform::ManualDisplayList list;
    list.screens = {screen(7, "DEL / U2720Q / 4CX1"), screen(9, std::nullopt), screen(std::nullopt, std::nullopt),
                    screen(std::nullopt, "GSM / 27GL850 / 0042")};
    list.screens[0].name = "Left";
    const std::vector<CompanionDisplay> displays = CompanionDisplay::connected(list);
    ASSERT_EQ(displays.size(), 4u);

    EXPECT_EQ(displays[0].identity, "DEL / U2720Q / 4CX1");
    EXPECT_EQ(displays[0].persistentIdentity, "DEL / U2720Q / 4CX1");
    EXPECT_EQ(displays[0].displayID, 7u);
    EXPECT_EQ(displays[0].name, "Left");
    EXPECT_EQ(displays[0].frame, (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_EQ(displays[0].visibleFrame, (DisplayRect{0, 0, 1920, 1050}));

    EXPECT_EQ(displays[1].identity, "session:9");
    EXPECT_EQ(displays[1].persistentIdentity, std::nullopt);
    EXPECT_EQ(displays[1].displayID, 9u);

    EXPECT_EQ(displays[2].identity, "screen:2");
    EXPECT_EQ(displays[2].persistentIdentity, std::nullopt);
    EXPECT_EQ(displays[2].displayID, 2u);

    // Qt gives no screen numbers: a screen with an identifier of its own still keeps it.
    EXPECT_EQ(displays[3].identity, "GSM / 27GL850 / 0042");
    EXPECT_EQ(displays[3].persistentIdentity, "GSM / 27GL850 / 0042");
    EXPECT_EQ(displays[3].displayID, 3u);
}

TEST(CompanionDisplayConnected, UnusableScreensAreSkippedButStillCountInTheIndex) {
    const std::vector<DisplayDescription> screens = {
        screen(std::nullopt, std::nullopt, {0, 0, 1920, 1080}, {0, 0, 1920, 0}), // no visible height
        screen(std::nullopt, std::nullopt, {0, 0, nan, 1080}),                   // frame not finite
        screen(std::nullopt, std::nullopt, {0, 0, 1920, 1080}, {0, 0, infinity, 1050}),
        screen(std::nullopt, std::nullopt, {0, 0, 0, 0}, {0, 0, 1920, 1050}),     // frame of no size
        screen(std::nullopt, std::nullopt, {nan, 0, 1920, 1080}),                 // origin not finite
        screen(std::nullopt, std::nullopt, {0, 0, 1920, 1080}, {0, 0, -5, 1050}), // negative width
        screen(std::nullopt, std::nullopt, {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}),
    };
    const std::vector<CompanionDisplay> displays = CompanionDisplay::connected(screens);
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].identity, "screen:6");
    EXPECT_EQ(displays[0].displayID, 6u);
    EXPECT_EQ(displays[0].frame, (DisplayRect{1920, 0, 1280, 1024}));

    EXPECT_TRUE(CompanionDisplay::connected(std::vector<DisplayDescription>{}).empty());
}

// Identities match surfaces and accidents to displays: two displays of one list never share one,
// and an identifier that is empty or blank is none.
TEST(CompanionDisplayConnected, IdentifiersThatAreTakenOrBlankFallBack) {
    const std::vector<CompanionDisplay> displays = CompanionDisplay::connected(std::vector<DisplayDescription>{
        screen(std::nullopt, "ACME / Panel / 0"), screen(std::nullopt, "ACME / Panel / 0"),
        screen(4, "ACME / Panel / 0"), screen(std::nullopt, ""), screen(std::nullopt, "  "),
        screen(std::nullopt, "ACME\n / Panel / \t1")});
    EXPECT_EQ(identities(displays), (std::vector<std::string>{"ACME / Panel / 0", "screen:1", "session:4", "screen:3",
                                                              "screen:4", "ACME / Panel / 1"}));
    EXPECT_EQ(displays[1].persistentIdentity, std::nullopt);
    EXPECT_EQ(displays[2].persistentIdentity, std::nullopt);
    EXPECT_EQ(displays[3].persistentIdentity, std::nullopt);
    EXPECT_EQ(displays[5].persistentIdentity, "ACME / Panel / 1");
}

TEST(CompanionDisplaySelected, ByTheSetting) {
    const std::vector<CompanionDisplay> displays = CompanionDisplay::connected(std::vector<DisplayDescription>{
        screen(1, std::nullopt), screen(2, "B / 2 / 22"), screen(std::nullopt, "C / 3 / 33")});
    struct Case {
        std::string preference;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all", {"session:1", "B / 2 / 22", "C / 3 / 33"}},
        {"primary", {"session:1"}},
        {"C / 3 / 33", {"C / 3 / 33"}},
        {"B / 2 / 22", {"B / 2 / 22"}},
        {"Z / 9 / 99", {"session:1"}}, // a display that is not connected
        {"session:1", {"session:1"}},  // identities are never compared...
        {"screen:2", {"session:1"}},   // ...not even the fallback ones
        {"c / 3 / 33", {"session:1"}}, // the text must match exactly
        {"", {"session:1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(identities(CompanionDisplay::selected(displays, c.preference)), c.expected) << c.preference;
    }
    for (const char* preference : {"all", "primary", "B / 2 / 22"}) {
        EXPECT_TRUE(CompanionDisplay::selected({}, preference).empty()) << preference;
    }
}

// A secondary display to the right of the primary and raised by 200 points, with a 30-point panel
// at its top; the points come in the primary display's top-left coordinates.
TEST(CompanionDisplayIconPositions, LocalToTheVisibleFrameWithTheFarEdgesDropped) {
    const DisplayRect primary{0, 0, 1920, 1080};
    CompanionDisplay display;
    display.frame = {1920, 200, 1280, 1024};
    display.visibleFrame = {1920, 200, 1280, 994};
    // The visible frame's top is at 1194 in global points, 1080 - 1194 = -114 in top-left ones.
    const std::vector<glm::dvec2> points = {
        {1920, -114},        // top-left corner
        {1920 + 1280, -114}, // right edge
        {1920, -114 + 994},  // bottom edge
        {1919.5, 0},         // just left of the display
        {1920, -114.5},      // just above it
        {3199.5, 879.5},     // just inside the bottom right corner
        {2000, 100},
    };
    const std::vector<glm::dvec2> local = display.localIconPositions(points, primary);
    EXPECT_EQ(local, (std::vector<glm::dvec2>{{0, 0}, {1279.5, 993.5}, {80, 214}}));

    // The primary display itself, its panel at the top.
    CompanionDisplay first;
    first.frame = primary;
    first.visibleFrame = {0, 0, 1920, 1050};
    EXPECT_EQ(first.localIconPositions({{10, 30}, {10, 29}, {1919, 1079}}, primary),
              (std::vector<glm::dvec2>{{10, 0}, {1919, 1049}}));
}

} // namespace
} // namespace tumbletoe
