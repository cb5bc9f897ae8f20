#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "app/care/CompanionCareState.h"

namespace tumbletoe {

// The figures of the care rules, each named once, for the diary, the engine and the summary.
// Times are in seconds unless a name says hours; meters are points from 0 to 100. A private
// header of the care model's sources: callers read the rules' results, never these figures.
namespace CareTuning {

// A meter's value kept from 0 to 100; a result that is not finite becomes 0.
inline double clampMeter(double value) {
    if (!std::isfinite(value)) return 0;
    return std::clamp(value, 0.0, 100.0);
}

inline constexpr double minute = 60;
inline constexpr double hour = 3'600;
inline constexpr double day = 86'400;

// How the four meters that fall with time decay. Energy and health follow their own figures below.

// A ceiling that a meter may not exceed once the grace after its anchor is over (an anchor that
// was never set, or lies before the start of care, counts from the start of care).
struct Ceiling {
    double CompanionCareState::*anchor = nullptr; // none: an unused row
    double graceHours = 0;
    double value = 0;      // the ceiling at the end of the grace
    double hourlyLoss = 0; // how fast the ceiling falls after that
};

struct MeterRule {
    double CompanionCareState::*meter;
    double hourlyLoss; // the meter's own loss (for happiness: while the pet is well)
    double well;       // while every meter stays above its well threshold, the pet is well
    double comfort;    // and while every meter stays above its comfort threshold, comfortable
    std::array<Ceiling, 2> ceilings;
    double healthLossPerHour; // health lost per hour spent at or below the well threshold
};

using S = CompanionCareState;
// clang-format off
//                                  meter           own loss  well  comfort  ceilings: anchor  grace h  value  loss/h   health loss/h
inline constexpr MeterRule food        {&S::food,        2.9,  12,   30,   {{{&S::lastMeal,      24, 70, 3}}},                       2.5};
inline constexpr MeterRule water       {&S::water,       2.7,  12,   30,   {{{&S::lastWater,     24, 70, 3}}},                       3};
inline constexpr MeterRule cleanliness {&S::cleanliness, 1.6,  12,   25,   {{{&S::lastLitter,    24, 70, 2}}},                       1};
inline constexpr MeterRule happiness   {&S::happiness,   1.25, 15,   30,   {{{&S::lastAffection, 24, 70, 2}, {&S::lastPlay, 48, 50, 1.5}}}, 0.8};
// clang-format on
// Happiness falls faster once the pet is neglected; its health loss counts only in that phase.
inline constexpr double neglectedHappinessLoss = 1.75;

inline constexpr double restingEnergyGainPerHour = 18;
inline constexpr double awakeEnergyLossPerHour = 0.65;
inline constexpr double comfortableHealthGainPerHour = 1.8;
inline constexpr double lowestHealth = 1;

// Neglect: counted while the pet is not well, forgiven while it is.
inline constexpr double forgivenPerComfortableSecond = 4;
inline constexpr double forgivenPerWellSecond = 0.25;
inline constexpr double leavingNeglect = 48 * hour; // an animal leaves, a baby melts down
inline constexpr double heavyNeglect = 36 * hour;
inline constexpr double someNeglect = 12 * hour;
inline constexpr double neglectForgivenByCare = 2 * hour; // by care that leaves the pet comfortable
inline constexpr double longestInterval = 14 * day;       // longer gaps are cut to this

// The body.
inline constexpr double babyBowelSecondsPerPoint = 432; // 100 points in 12 hours
inline constexpr double soiledDiaperDirt = 38;          // cleanliness lost when the diaper is soiled
inline constexpr double quickDiaperChange = 45;         // cleanliness a diaper change within its cooldown gives
inline constexpr double dogBladderFillSeconds = 8 * hour;
inline constexpr double dogBowelFillSeconds = 16 * hour;
inline constexpr double dueFullness = 99.999999999; // a toilet need at this fullness is due
inline constexpr double sameSpot = 0.0001;          // two messes nearer than this on both axes are one
inline constexpr double dogToiletSoon = 75;
inline constexpr double dogToiletUrgent = 90;

// Levels at which the pet asks for care, is unwell or happy.
inline constexpr double low = 25;     // food, water, cleanliness and energy
inline constexpr double lonely = 30;  // happiness
inline constexpr double unwell = 30;  // health
inline constexpr double runDown = 40; // health: medicine helps below this
inline constexpr double happy = 75;   // happiness above this, with health above `healthy`
inline constexpr double healthy = 70;

// Naps and time together.
inline constexpr double napRest = 2 * hour; // a nap given as care rests this long; no rest lies further ahead
inline constexpr double autoNapSpacing = 30 * minute;
inline constexpr double autoNapEnergy = 12;
inline constexpr double timeTogetherSpacing = 20 * minute;

// The summary's schedule.
inline constexpr double reminderLead = 2 * hour; // a need is named this long before it falls due
inline constexpr double overdueAfter = day;      // a daily duty falls due a day after its anchor
inline constexpr double mealSchedule = 12 * hour;

} // namespace CareTuning

} // namespace tumbletoe
