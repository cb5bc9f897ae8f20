#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

// The care digest that menus and reminders read instead of the diary.
struct CompanionCareSummary {
    bool active = false;
    std::string state = "starting"; // "starting", "babyMeltdown", "departed", "relaxed", "holiday", "active"
    std::string urgency = "okay";    // "okay", "soon", "urgent"
    std::string summary = "Care is starting.";
    std::string nextMeal = "Feeding schedule is not available yet.";
    double nextMealDueAt = 0;
    double mealAvailableAt = 0;
    std::string needKey;  // keys of the due needs joined with ","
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
    std::optional<MenuPriority> menuPriority(std::string_view speciesID) const;

    bool operator==(const CompanionCareSummary&) const = default;
};
