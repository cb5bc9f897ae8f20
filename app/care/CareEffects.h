#pragma once

#include <array>
#include <string_view>

#include "app/care/CompanionCareState.h"
#include "app/care/PetTexts.h"
#include "app/core/CompanionCatalog.h"

namespace tumbletoe {

// What became of a care action.
enum class CareOutcome {
    ignored,      // nothing changed and there is nothing to say
    done,         // the effect took place
    partlyDone,   // within the hygiene cooldown: a dog's toilet break, or a soiled diaper changed
    refused,      // nothing changed (play may still have woken the pet); the message says why
    woke,         // "wake" ended a nap
    timeTogether, // an action without a care effect earned a Family Love point
};

// The daily duty that a care effect counts for.
enum class CareDuty { none, meal, water, litter, play, affection };

// A change of one meter: added to the meter and clamped, or the meter put at the amount.
struct MeterChange {
    double CompanionCareState::*meter = nullptr; // none: an unused row
    double amount = 0;
    bool sets = false;
};

// The rule of one care effect, as the engine applies it and the summary reads its cooldowns.
struct CareEffectRule {
    CareEffect effect = CareEffect::none;
    // The cooldown runs from this anchor; a success sets the anchor to the time of the action.
    double CompanionCareState::*anchor = nullptr;
    double cooldown = 0; // seconds
    std::array<MeterChange, 4> changes{};
    CareDuty duty = CareDuty::none;
    double CompanionCareState::*alsoMarks = nullptr; // a second anchor that a success sets
    double rest = 0;                                 // seconds the pet rests after a success
    bool wakes = false;           // wakes a resting pet before the cooldown counts, even when refused
    bool onlyWhenRunDown = false; // refused unless health is run down; no cooldown before the first
    SpeciesTexts done{};
    SpeciesTexts refused{};
    SpeciesTexts partlyDone{};
};

// The rule of an effect (the rule of none is empty: the engine treats it as time together).
const CareEffectRule& careEffectRule(CareEffect effect);

// The engine's answer to a care action of this species with this effect and outcome; empty where
// it has nothing to say. Waking and time together belong to no effect (none).
std::string_view careMessage(CompanionSpecies species, CareEffect effect, CareOutcome outcome);

} // namespace tumbletoe
