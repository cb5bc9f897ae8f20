#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/core/CompanionCatalog.h"

namespace tumbletoe {

// Where care stands. The care store adds diaryError when the stored diary cannot be read.
enum class CareSummaryState { starting, babyMeltdown, departed, relaxed, holiday, active, diaryError };

std::string_view rawValue(CareSummaryState state);
std::optional<CareSummaryState> careSummaryStateFromRawValue(std::string_view rawValue);

// How soon the pet needs care.
enum class CareUrgency { okay, soon, urgent };

std::string_view rawValue(CareUrgency urgency);
std::optional<CareUrgency> careUrgencyFromRawValue(std::string_view rawValue);

// The needs the summary names and reminders remember, in their canonical order. The raw values
// are the words of the summary's need key and of the reminder ledger's need lists.
enum class CareNeed { food, water, litter, toilet, cleanup, affection, play, energy, health };

inline constexpr std::array<CareNeed, 9> allCareNeeds{CareNeed::food,   CareNeed::water,   CareNeed::litter,
                                                      CareNeed::toilet, CareNeed::cleanup, CareNeed::affection,
                                                      CareNeed::play,   CareNeed::energy,  CareNeed::health};

std::string_view rawValue(CareNeed need);
std::optional<CareNeed> careNeedFromRawValue(std::string_view rawValue);

// The pet's condition as the one-sentence status says it, first match first.
enum class CareStatus {
    meltdown,       // the baby is in a meltdown
    meltdownPaused, // ... and care is off
    departed,
    relaxed, // care is off
    holiday,
    heavyNeglect,
    diaperSoiled,
    thirsty,
    someNeglect,
    hungry,
    needsHygiene,
    lonely,
    runDown,
    sleepy,
    loved,
    settled,
};

// The care digest that menus and reminders read instead of the diary.
struct CompanionCareSummary {
    bool active = false;
    CareSummaryState state = CareSummaryState::starting;
    CareUrgency urgency = CareUrgency::okay;
    std::string summary = "Care is starting.";
    std::string nextMeal = "Feeding schedule is not available yet.";
    double nextMealDueAt = 0;
    double mealAvailableAt = 0;
    std::string needKey;  // raw values of the due needs joined with ","
    std::string actionID; // the care action to offer first
    std::set<std::string> attentionActions;
    int mealsToday = 0;
    std::string careDay;

    struct MenuPriority {
        enum class Level { soon, urgent };
        Level level = Level::soon;
        std::string caption;
        bool operator==(const MenuPriority&) const = default;
    };

    // The menu line for a summary whose care is due, or none.
    std::optional<MenuPriority> menuPriority(CompanionSpecies species) const;

    bool operator==(const CompanionCareSummary&) const = default;
};

} // namespace tumbletoe
