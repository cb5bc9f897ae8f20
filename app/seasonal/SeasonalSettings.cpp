/*
 * Translates the seasonal choices to and from their stored texts, and combines the states of
 * several owners into one answer. An owner calls configure() first, because setState() ignores
 * owners it does not find; visible() and running() then scan the book. The settings are shared, so
 * the latest configure() decides them for every owner.
 */
#include "app/seasonal/SeasonalSettings.h"

#include "app/core/RawValueTable.h"

#include <algorithm>

namespace tumbletoe {

namespace {

constexpr RawValueTable<SeasonalTheme, 7> themeTable{{{
    {SeasonalTheme::off, "off"},
    {SeasonalTheme::christmas, "christmas"},
    {SeasonalTheme::easter, "easter"},
    {SeasonalTheme::halloween, "halloween"},
    {SeasonalTheme::newYear, "new-year"},
    {SeasonalTheme::stPatricksDay, "st-patricks-day"},
    {SeasonalTheme::thanksgiving, "thanksgiving"},
}}};
static_assert(themeTable.inCaseOrder());

constexpr RawValueTable<SeasonalPlacement, 3> placementTable{{{
    {SeasonalPlacement::desktop, "desktop"},
    {SeasonalPlacement::aboveIcons, "above-icons"},
    {SeasonalPlacement::aboveWindows, "above-windows"},
}}};
static_assert(placementTable.inCaseOrder());

} // namespace

std::string_view rawValue(SeasonalTheme theme) { return themeTable.rawValue(theme); }
std::string_view rawValue(SeasonalPlacement placement) { return placementTable.rawValue(placement); }

std::optional<SeasonalTheme> seasonalThemeFromRawValue(std::string_view text) { return themeTable.fromRawValue(text); }

std::optional<SeasonalPlacement> seasonalPlacementFromRawValue(std::string_view text) {
    return placementTable.fromRawValue(text);
}

// Starts as a copy of the previous settings, so a field without a text value simply keeps what was
// copied.
SeasonalSettings::SeasonalSettings(const PetModelValues& values, const SeasonalSettings& previous)
    : SeasonalSettings(previous) {
    if (const auto* text = petModelValue<std::string>(values, "seasonalTheme"))
        theme = seasonalThemeFromRawValue(*text).value_or(SeasonalTheme::off);
    if (const auto* text = petModelValue<std::string>(values, "seasonalPlacement"))
        placement = seasonalPlacementFromRawValue(*text).value_or(SeasonalPlacement::aboveIcons);
}

bool SeasonalLeaseBook::configure(const platform::Uuid& owner, const PetModelValues& values) {
    // try_emplace leaves an existing entry alone: configuring again does not hide or pause an
    // owner that has already reported its state.
    owners.try_emplace(owner, State{false, true});
    const SeasonalSettings previous = settings;
    settings = SeasonalSettings(values, previous);
    return settings != previous;
}

void SeasonalLeaseBook::setState(const platform::Uuid& owner, bool visible, bool paused) {
    const auto found = owners.find(owner);
    if (found != owners.end()) found->second = State{visible, paused};
}

void SeasonalLeaseBook::remove(const platform::Uuid& owner) { owners.erase(owner); }

bool SeasonalLeaseBook::visible() const {
    return std::any_of(owners.begin(), owners.end(), [](const auto& entry) { return entry.second.visible; });
}

// Both conditions must hold for the same owner: one visible but paused and another hidden but not
// paused give visible() true and running() false. An empty book gives false for both.
bool SeasonalLeaseBook::running() const {
    return std::any_of(owners.begin(), owners.end(),
                       [](const auto& entry) { return entry.second.visible && !entry.second.paused; });
}

} // namespace tumbletoe
