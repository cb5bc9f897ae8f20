#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/care/CompanionCareSummary.h"
#include "app/care/PetTexts.h"

namespace tumbletoe {

// The sentences of the pet's status and of the care summary, in one place. (The answers to care
// actions stand in the care-effect table, CareEffects.h.)
namespace CareTexts {

std::string_view status(CompanionSpecies species, CareStatus status);

// The summary and next-meal lines of a summary whose care is not active. A baby's meltdown has
// no summary line of its own: the status says it.
struct StateLines {
    std::string_view summary;
    std::string_view nextMeal;
};
StateLines stateLines(CareSummaryState state);

// The words that name the due needs in the summary's sentences.
struct NeedWords {
    std::string_view meal;
    std::string_view mealSettling; // a meal while the last one is still settling
    std::string_view water;
    std::string_view hygiene;
    std::string_view cleanup;
    std::string_view affection;
    std::string_view play;
    std::string_view energy;
    std::string_view medicine;
    std::string_view recovery; // a health need when medicine is not available
};
const NeedWords& needWords(CompanionSpecies species);

// "a", "a and b", "a, b and c".
std::string needList(const std::vector<std::string_view>& words);
// The summary line of due care, urgent or soon, naming the needs.
std::string careNow(const std::vector<std::string_view>& words);
std::string careSoon(const std::vector<std::string_view>& words);
// The summary lines without a need to name.
inline constexpr std::string_view steadyCare = "Needs steady meals, water and attention now.";
inline constexpr std::string_view recovering = "Recovering \u2014 keep up regular meals, water and attention.";
inline constexpr std::string_view comfortable = "Comfortable \u2014 no care is due yet.";

// The next-meal line, with the caption of the time a meal is due.
inline constexpr std::string_view nextMealNow = "Next meal: ready now.";
std::string nextMealAround(std::string_view time);
std::string nextMealSettling(std::string_view time); // food is low and the last meal still settles

// The menu line of due care, with the caption of the action it offers.
std::string menuCaption(CompanionCareSummary::MenuPriority::Level level, std::string_view actionCaption);
inline constexpr std::string_view recoveryCaption = "Allow time to recover"; // when no action is offered

} // namespace CareTexts

} // namespace tumbletoe
