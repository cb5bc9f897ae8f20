/*
 * Checks how loosely typed key-value input becomes seasonal settings, and how a book of owners
 * turns it into shared state. Text that names no known case falls back to off or above the icons,
 * while a missing or non-text value keeps the previous setting. In the book, configure registers
 * an owner and updates the one shared settings value; setState then records whether that owner is
 * visible and paused. Visibility and running are worked out over the owners, so configure has to
 * come before setState.
 */
#include "app/seasonal/SeasonalSettings.h"

#include <gtest/gtest.h>

namespace tumbletoe {
namespace {

// Differs from the fallbacks, off and aboveIcons, in both fields, so a kept value can't be
// mistaken for a fallback.
const SeasonalSettings previous{SeasonalTheme::halloween, SeasonalPlacement::aboveWindows};

struct ReadCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    PetModelValues values;
    SeasonalSettings expected;
};

class SettingsReading : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReading, ReadsEachKeyOnItsOwn) {
    EXPECT_EQ(SeasonalSettings(GetParam().values, previous), GetParam().expected);
}

// "Christmas" fails on its capital letter and gives off, while the absent placement stays
// aboveWindows. The number 3 isn't text, so the previous halloween survives.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsReading,
    testing::Values(ReadCase{"both",
                             {{"seasonalTheme", "new-year"}, {"seasonalPlacement", "desktop"}},
                             {SeasonalTheme::newYear, SeasonalPlacement::desktop}},
                    ReadCase{"themeInAnotherCase",
                             {{"seasonalTheme", "Christmas"}},
                             {SeasonalTheme::off, SeasonalPlacement::aboveWindows}},
                    ReadCase{"placementNamingATheme",
                             {{"seasonalPlacement", "easter"}},
                             {SeasonalTheme::halloween, SeasonalPlacement::aboveIcons}},
                    ReadCase{"themeAsANumber", {{"seasonalTheme", 3}}, previous},
                    ReadCase{"themeAsAFlagAndPlacementAsAList",
                             {{"seasonalTheme", true}, {"seasonalPlacement", PetModelValue::List{"desktop"}}},
                             previous},
                    ReadCase{"emptyText",
                             {{"seasonalTheme", ""}, {"seasonalPlacement", ""}},
                             {SeasonalTheme::off, SeasonalPlacement::aboveIcons}},
                    ReadCase{"empty", {}, previous},
                    ReadCase{"otherKeysOnly", {{"theme", "easter"}, {"placement", "desktop"}}, previous}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SeasonalRawValues, RoundTripEveryCase) {
    for (const auto theme :
         {SeasonalTheme::off, SeasonalTheme::christmas, SeasonalTheme::easter, SeasonalTheme::halloween,
          SeasonalTheme::newYear, SeasonalTheme::stPatricksDay, SeasonalTheme::thanksgiving})
        EXPECT_EQ(seasonalThemeFromRawValue(rawValue(theme)), theme);
    // A round trip would still pass if both directions changed their spelling together; these
    // literals pin the text itself.
    EXPECT_EQ(rawValue(SeasonalTheme::stPatricksDay), "st-patricks-day");
    EXPECT_EQ(rawValue(SeasonalPlacement::aboveWindows), "above-windows");
    EXPECT_EQ(seasonalPlacementFromRawValue("above-icons"), SeasonalPlacement::aboveIcons);
}

class LeaseBook : public testing::Test {
protected:
    platform::Uuid a = *platform::Uuid::parse("00000000-0000-4000-8000-00000000000A");
    platform::Uuid b = *platform::Uuid::parse("00000000-0000-4000-8000-00000000000B");
    SeasonalLeaseBook book;
};

TEST_F(LeaseBook, StartsOffAboveTheIcons) {
    EXPECT_EQ(book.settings, SeasonalSettings(SeasonalTheme::off, SeasonalPlacement::aboveIcons));
    EXPECT_FALSE(book.visible());
    EXPECT_FALSE(book.running());
}

TEST_F(LeaseBook, AnOwnerThatOnlyConfiguredKeepsTheDecorationsHidden) {
    EXPECT_TRUE(book.configure(a, {{"seasonalTheme", "christmas"}}));
    // The pair is visible, then paused: a new owner starts hidden and paused.
    EXPECT_EQ(book.owners.at(a), (SeasonalLeaseBook::State{false, true}));
    EXPECT_FALSE(book.visible());
    EXPECT_FALSE(book.running());
}

TEST_F(LeaseBook, ConfiguringAgainKeepsTheOwnersStateAndSaysWhetherTheSettingsChanged) {
    book.configure(a, {{"seasonalTheme", "christmas"}});
    book.setState(a, true, false);
    // No keys means nothing to change, so the answer is false, as it is for values equal to the
    // current ones.
    EXPECT_FALSE(book.configure(a, {}));
    EXPECT_FALSE(book.configure(a, {{"seasonalTheme", "christmas"}, {"seasonalPlacement", "above-icons"}}));
    EXPECT_TRUE(book.configure(a, {{"seasonalPlacement", "desktop"}}));
    EXPECT_EQ(book.owners.at(a), (SeasonalLeaseBook::State{true, false}));
    EXPECT_TRUE(book.running());
}

TEST_F(LeaseBook, OnlyAVisibleOwnerThatIsNotPausedMakesThemRun) {
    book.configure(a, {});
    book.configure(b, {});
    book.setState(a, true, true);
    // One owner is visible but paused, the other unpaused but hidden. Running needs both
    // conditions in a single owner, so mixing the two must not count.
    book.setState(b, false, false);
    EXPECT_TRUE(book.visible());
    EXPECT_FALSE(book.running());
    book.setState(b, true, false);
    EXPECT_TRUE(book.running());
}

TEST_F(LeaseBook, AStateForAnOwnerThatNeverConfiguredIsIgnored) {
    book.setState(a, true, false);
    EXPECT_TRUE(book.owners.empty());
    EXPECT_FALSE(book.visible());
}

TEST_F(LeaseBook, RemovingTheLastOwnerKeepsTheSettings) {
    book.configure(a, {{"seasonalTheme", "easter"}, {"seasonalPlacement", "above-windows"}});
    book.setState(a, true, false);
    book.remove(a);
    // This owner never configured; removing it must do no harm.
    book.remove(b);
    EXPECT_TRUE(book.owners.empty());
    EXPECT_FALSE(book.visible());
    EXPECT_EQ(book.settings, SeasonalSettings(SeasonalTheme::easter, SeasonalPlacement::aboveWindows));
    // The new owner asks for what the book still holds, so no change is reported.
    EXPECT_FALSE(book.configure(b, {{"seasonalTheme", "easter"}, {"seasonalPlacement", "above-windows"}}));
}

} // namespace
} // namespace tumbletoe
