#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/care/CareCalendar.h"

namespace tumbletoe {

// A dog's mess on a display.
struct DogAccident {
    enum class Kind { pee, poop };

    std::string id; // upper-case UUID text
    Kind kind = Kind::pee;
    std::string displayID;
    double x = 0; // fraction of the display, 0 to 1
    double y = 0;
    double size = 1;

    static std::string_view rawValue(Kind kind);
    // The kind for exactly "pee" or "poop"; none for any other text.
    static std::optional<Kind> kindFromRawValue(std::string_view rawValue);
    bool operator==(const DogAccident&) const = default;
};

// One line of the care journal.
struct CareJournalEntry {
    std::string id; // upper-case UUID text
    double timestamp = 0;
    std::string action;  // a catalogue action identifier, kept as stored
    std::string species; // the raw value of a CompanionSpecies, kept as stored
    std::string name;

    // The line the care journal shows.
    std::string title() const;
    bool operator==(const CareJournalEntry&) const = default;
};

// One care diary. Times are seconds since 1970 (0: never); meters run from 0 to 100.
struct CompanionCareState {
    std::int64_t schema = 1;
    bool enabled = false;
    bool holiday = false;
    bool left = false;
    std::optional<bool> babyMeltdown;
    std::optional<bool> babyDiaperSoiled;
    double food = 90;
    double water = 90;
    double cleanliness = 90;
    double energy = 85;
    double happiness = 90;
    double health = 100;
    double bladderFullness = 0;
    double bowelFullness = 0;
    double dogNeedsSince = 0;
    std::vector<DogAccident> dogAccidents;
    double updatedAt = 0;
    double careStartedAt = 0;
    double neglectSeconds = 0;
    double restUntil = 0;
    double lastMeal = 0;
    double lastWater = 0;
    double lastLitter = 0;
    double lastAffection = 0;
    double lastPlay = 0;
    double lastBrush = 0;
    double lastNap = 0;
    double lastAutoNap = 0;
    double lastTreat = 0;
    double lastMedicine = 0;
    std::uint64_t familyLovePoints = 0;
    double lastFamilyInteraction = 0;
    bool departureAcknowledged = false;
    std::int64_t completedCareDays = 0;
    std::string lastCompletedCareDay;
    std::vector<CareJournalEntry> journal;
    std::string careDay;
    std::int64_t mealsToday = 0;
    bool waterToday = false;
    bool litterToday = false;
    bool playToday = false;
    bool affectionToday = false;

    // Meals that count as the day's duties; with the four daily flags they make a complete day.
    static constexpr std::int64_t mealsCounted = 2;
    static constexpr int dutiesOfACompleteDay = 6;

    CompanionCareState() = default;
    // A fresh diary at `now`.
    CompanionCareState(double now, const UserCalendar& calendar);

    // Reads a stored diary; repairs what can be repaired and throws LegacyJSON::Error for the rest.
    static CompanionCareState decodeLegacyJSON(std::string_view text, double now, const UserCalendar& calendar);

    // Meals today (at most mealsCounted) plus one for each of the four daily flags.
    int completedDuties() const;
    // Moves the start of care and every time anchor that is set by `delta` seconds (never below 1).
    void shiftAnchors(double delta);
    // Pulls the start of care and every anchor back to `t` (rest may stay up to 2 hours ahead).
    void boundTiming(double t);
    // A meter rounded to a whole number from 0 to 100; 0 for an unknown name.
    int value(std::string_view meter) const;

    // "Family Love · 1,234 points" with the locale's digit grouping (empty: the user's locale).
    std::string familyLoveCaption(std::string_view localeID = {}) const;
    std::string bondCaption() const;

    // The eight meters and the twelve time anchors, by name.
    static constexpr std::string_view meterNames[8] = {"food",      "water",  "cleanliness",     "energy",
                                                       "happiness", "health", "bladderFullness", "bowelFullness"};
    static constexpr std::string_view anchorNames[12] = {
        "restUntil", "lastMeal", "lastWater",   "lastAffection", "lastLitter",   "lastPlay",
        "lastBrush", "lastNap",  "lastAutoNap", "lastTreat",     "lastMedicine", "lastFamilyInteraction"};
    double* meter(std::string_view name);
    double* anchor(std::string_view name);

    bool operator==(const CompanionCareState&) const = default;
};

} // namespace tumbletoe
