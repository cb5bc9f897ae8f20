#pragma once

#include "app/behaviour/PetModelValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "platform/core/Uuid.h"

namespace tumbletoe {

// The user's choice of seasonal decorations, as the owners of the decorations hand it over, and the
// book of those owners from which the coordinator learns whether the decorations exist and move.
// Nothing here is stored: each owner keeps the user's settings and hands them over after a change.

enum class SeasonalTheme { off, christmas, easter, halloween, newYear, stPatricksDay, thanksgiving };

// Where the decorations sit among the desktop's windows.
enum class SeasonalPlacement {
    desktop,      // on the desktop picture, below the desktop icons
    aboveIcons,   // above the desktop icons, below ordinary windows
    aboveWindows, // above ordinary application windows
};

// "off", "christmas", "easter", "halloween", "new-year", "st-patricks-day", "thanksgiving".
std::string_view rawValue(SeasonalTheme theme);
// "desktop", "above-icons", "above-windows".
std::string_view rawValue(SeasonalPlacement placement);
// The case named exactly (letter case included) by the text; none for any other text.
std::optional<SeasonalTheme> seasonalThemeFromRawValue(std::string_view text);
std::optional<SeasonalPlacement> seasonalPlacementFromRawValue(std::string_view text);

struct SeasonalSettings {
    SeasonalTheme theme = SeasonalTheme::off;
    SeasonalPlacement placement = SeasonalPlacement::aboveIcons;

    SeasonalSettings() = default;
    SeasonalSettings(SeasonalTheme theme, SeasonalPlacement placement) : theme(theme), placement(placement) {}
    // Reads "seasonalTheme" and "seasonalPlacement" independently: a text value names the field's
    // case (an unknown text gives theme off, or placement above-icons); a missing key or a value
    // that is not text keeps the field of `previous`.
    SeasonalSettings(const PetModelValues& values, const SeasonalSettings& previous);

    friend bool operator==(const SeasonalSettings&, const SeasonalSettings&) = default;
};

// The owners of the decorations (each part of the program that shows the pet on the desktop) with
// their visibility and pause, and the settings the last of them configured.
struct SeasonalLeaseBook {
    struct State {
        bool visible = false;
        bool paused = true;
        friend bool operator==(const State&, const State&) = default;
    };

    std::map<platform::Uuid, State> owners;
    SeasonalSettings settings;

    // Adds an owner not yet present as hidden and paused (it keeps the decorations hidden until it
    // reports its state), then reads the settings over the current ones. True when the theme or the
    // placement changed.
    bool configure(const platform::Uuid& owner, const PetModelValues& values);
    // Replaces the state of an owner that is present; an unknown owner is not added.
    void setState(const platform::Uuid& owner, bool visible, bool paused);
    // Forgets the owner; the settings stay.
    void remove(const platform::Uuid& owner);

    // Some owner shows the decorations.
    bool visible() const;
    // Some owner shows them and is not paused: only then do they move.
    bool running() const;
};

} // namespace tumbletoe
