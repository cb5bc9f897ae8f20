#include "platform/core/DisplayList.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double largest = std::numeric_limits<double>::max();

// A scale that is not a number would make a screen's layout differ from itself on every
// comparison, and a frame that is not finite poisons every sum it enters.
TEST(CheckedDisplay, NumbersThatGeometryCannotUseAreReplaced) {
    struct ScaleCase {
        double given, expected;
    };
    for (const ScaleCase c : {ScaleCase{nan, 1}, {infinity, 1}, {-infinity, 1}, {0, 1}, {-2, 1}, {1.5, 1.5}, {2, 2}}) {
        DisplayDescription display;
        display.scale = c.given;
        EXPECT_EQ(checkedDisplay(display).scale, c.expected) << c.given;
    }

    struct RectCase {
        DisplayRect given, expected;
    };
    const RectCase rects[] = {
        {{nan, 0, 100, 100}, {}},
        {{0, infinity, 100, 100}, {}},
        {{0, 0, nan, 100}, {}},
        {{0, 0, 100, -infinity}, {}},
        {{0, 0, -1, 100}, {}},
        {{largest, 0, largest, 100}, {}}, // its right edge overflows
        {{0, 0, 0, 100}, {0, 0, 0, 100}}, // no area, but finite: the caller decides
        {{-1280, -200, 1280, 1024}, {-1280, -200, 1280, 1024}},
    };
    for (const RectCase& c : rects) {
        DisplayDescription display;
        display.frame = c.given;
        display.visibleFrame = c.given;
        const DisplayDescription checked = checkedDisplay(display);
        EXPECT_EQ(checked.frame, c.expected) << c.given.x << " " << c.given.y << " " << c.given.width;
        EXPECT_EQ(checked.visibleFrame, c.expected);
    }

    DisplayDescription display;
    display.refreshRate = nan;
    display.topInset = nan;
    EXPECT_EQ(checkedDisplay(display).refreshRate, std::nullopt);
    EXPECT_EQ(checkedDisplay(display).topInset, 0);
    display.refreshRate = 0;
    display.topInset = -4;
    EXPECT_EQ(checkedDisplay(display).refreshRate, std::nullopt);
    EXPECT_EQ(checkedDisplay(display).topInset, 0);
    display.refreshRate = 59.95;
    display.topInset = 32;
    EXPECT_EQ(checkedDisplay(display).refreshRate, 59.95);
    EXPECT_EQ(checkedDisplay(display).topInset, 32);
}

TEST(CheckedDisplay, IdentifiersLoseControlCharactersAndBlankOnesAreNone) {
    struct Case {
        std::optional<std::string> given, expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::string("\n\t\x7f", 3), std::nullopt},
        {std::string("DEL / U2720Q / 4C\0X1", 20), "DEL / U2720Q / 4CX1"},
        {"Écran / ☃ / 7", "Écran / ☃ / 7"}, // UTF-8 stays whole
    };
    for (const Case& c : cases) {
        DisplayDescription display;
        display.persistentIdentifier = c.given;
        display.name = "Built-in\r\nDisplay";
        const DisplayDescription checked = checkedDisplay(display);
        EXPECT_EQ(checked.persistentIdentifier, c.expected) << c.given.value_or("(none)");
        EXPECT_EQ(checked.name, "Built-inDisplay");
    }
}

// EDID text is whatever the monitor's maker wrote: a right-to-left override would turn the name
// around wherever it is shown, and bytes that are not UTF-8 are no text at all.
TEST(CheckedDisplay, FormatCharactersGoAndTextThatIsNotUTF8IsDropped) {
    struct Case {
        std::string given;
        std::string name;                      // what a name becomes
        std::optional<std::string> identifier; // and an identifier
    };
    const Case cases[] = {
        {"DEL\xE2\x80\xAE / 7", "DEL / 7", "DEL / 7"},          // U+202E, Cf
        {"\xEF\xBB\xBFScreen\xE2\x80\x8B", "Screen", "Screen"}, // U+FEFF, U+200B
        {"\xC2\x85Screen\xC2\x9F", "Screen", "Screen"},         // U+0085, U+009F, Cc
        {"\xE2\x80\xAE\xE2\x80\xAC", "", std::nullopt},         // nothing but format
        {"Dell \xFF / 7", "", std::nullopt},                    // not UTF-8
        {"cut \xC3", "", std::nullopt},                         // a lead byte without its tail
        {"surrogate \xED\xA0\x80", "", std::nullopt},           // U+D800 written as UTF-8
    };
    for (const Case& c : cases) {
        DisplayDescription display;
        display.name = c.given;
        display.persistentIdentifier = c.given;
        const DisplayDescription checked = checkedDisplay(display);
        EXPECT_EQ(checked.name, c.name) << c.given;
        EXPECT_EQ(checked.persistentIdentifier, c.identifier) << c.given;
    }
}

} // namespace
} // namespace platform
