// The decoration windows' usable frame, their levels for each placement and the matching of
// displays that came back under another number.
#include "app/seasonal/coordinator/SeasonalLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace tumbletoe {
namespace {

using platform::DisplayRect;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(SeasonalLayout, UsableFrameTakesTheTopStripOnly) {
    struct Case {
        const char* name;
        DisplayRect frame;
        DisplayRect visible;
        double safeTop;
        DisplayRect expected;
    };
    const Case cases[] = {
        // A 24-point panel at the top and a dock gap at the bottom: only the top goes.
        {"top panel", {0, 0, 1440, 900}, {0, 40, 1440, 836}, 0, {0, 0, 1440, 876}},
        // The larger of the inset and the panel.
        {"inset over panel", {0, 0, 1440, 900}, {0, 0, 1440, 876}, 32, {0, 0, 1440, 868}},
        {"panel over inset", {100, -900, 1440, 900}, {100, -900, 1440, 850}, 32, {100, -900, 1440, 850}},
        // Insets that are not finite or negative count as none; a visible frame that is not finite too.
        {"negative inset", {0, 0, 800, 600}, {0, 0, 800, 600}, -5, {0, 0, 800, 600}},
        {"nan inset", {0, 0, 800, 600}, {0, 0, 800, 600}, nan, {0, 0, 800, 600}},
        {"infinite visible", {0, 0, 800, 600}, {0, 0, 800, infinity}, 0, {0, 0, 800, 600}},
        // A strip taller than the screen leaves nothing.
        {"all strip", {0, 0, 800, 600}, {0, -700, 800, 100}, 0, {0, 0, 800, 0}},
        {"inset beyond", {0, 0, 800, 600}, {0, 0, 800, 600}, 900, {0, 0, 800, 0}},
        // Frames that are not finite or not positive give the zero rectangle.
        {"infinite width", {0, 0, infinity, 600}, {0, 0, 800, 600}, 0, {}},
        {"nan origin", {nan, 0, 800, 600}, {0, 0, 800, 600}, 0, {}},
        {"zero height", {0, 0, 800, 0}, {0, 0, 800, 0}, 0, {}},
        {"negative width", {0, 0, -800, 600}, {0, 0, 800, 600}, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeasonalLayout::usableFrame(c.frame, c.visible, c.safeTop), c.expected) << c.name;
}

TEST(SeasonalLayout, LevelsPerPlacement) {
    using P = SeasonalPlacement;
    struct Case {
        SeasonalWindowLevels levels;
        P placement;
        std::int64_t background;
        std::int64_t foreground;
        std::uint64_t behavior;
    };
    const std::int64_t d = -2147483627;
    const std::int64_t i = -2147483607;
    const Case cases[] = {
        {{d, i, 20}, P::desktop, d + 1, d + 3, 81},
        {{d, i, 20}, P::aboveIcons, i + 1, i + 3, 81},
        {{d, i, 20}, P::aboveWindows, 2, 4, 337},
        // A dock at 3: the floating levels below it.
        {{d, i, 3}, P::aboveWindows, 1, 2, 337},
        {{d, i, 5}, P::aboveWindows, 2, 4, 337},
        // No room above the icons: the desktop's rule; no room above the desktop: the desktop level.
        {{d, i, i + 3}, P::aboveIcons, d + 1, d + 3, 81},
        {{-3, 100, 100}, P::desktop, -3, -3, 81},
        {{d, d + 3, 20}, P::desktop, d, d, 81},
        {{d, d + 3, 20}, P::aboveIcons, d + 4, d + 6, 81},
    };
    for (const Case& c : cases) {
        const SeasonalSurfaceLevels levels = SeasonalSurfaceLevels::forPlacement(c.placement, c.levels);
        EXPECT_EQ(levels.background, c.background) << static_cast<int>(c.placement) << " " << c.levels.dock;
        EXPECT_EQ(levels.foreground, c.foreground) << static_cast<int>(c.placement) << " " << c.levels.dock;
        EXPECT_EQ(levels.collectionBehavior, c.behavior);
    }
}

TEST(SeasonalLayout, DisplayNumbersComeFromTheSystemOrTheScreensName) {
    platform::DisplayDescription numbered;
    numbered.number = 69733378;
    numbered.name = "DP-1";
    EXPECT_EQ(SeasonalLayout::displayID(numbered, 3), 69733378u);
    // Without a number: the name's, the same at any index and different for another name.
    platform::DisplayDescription left;
    left.name = "left";
    platform::DisplayDescription right;
    right.name = "right";
    EXPECT_EQ(SeasonalLayout::displayID(left, 0), SeasonalLayout::displayID(left, 1));
    EXPECT_NE(SeasonalLayout::displayID(left, 0), SeasonalLayout::displayID(right, 0));
    EXPECT_EQ(SeasonalLayout::displayID(platform::DisplayDescription{}, 2), 2u);
}

TEST(SeasonalLayout, RenumberingMovesOnlyUnambiguousDisplays) {
    using Map = std::map<std::uint32_t, std::string>;
    struct Case {
        const char* name;
        Map previous;
        Map current;
        std::map<std::uint32_t, std::uint32_t> moves;
    };
    const Case cases[] = {
        {"moved", {{1, "A"}, {2, "B"}}, {{1, "A"}, {5, "B"}}, {{2, 5}}},
        {"kept its number", {{1, "A"}}, {{1, "A"}}, {}},
        {"disappeared", {{1, "A"}, {2, "B"}}, {{1, "A"}}, {}},
        {"empty identity", {{2, ""}}, {{5, ""}}, {}},
        {"two current matches", {{2, "B"}}, {{5, "B"}, {6, "B"}}, {}},
        {"new number in use before", {{2, "B"}, {5, "C"}}, {{5, "B"}}, {}},
        {"two previous with the identity", {{2, "B"}, {3, "B"}}, {{5, "B"}}, {}},
        {"swap is ambiguous", {{1, "A"}, {2, "B"}}, {{1, "B"}, {2, "A"}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SeasonalLayout::renumberedDisplays(c.previous, c.current), c.moves) << c.name;
}

} // namespace
} // namespace tumbletoe
