/*
 * Puts care actions through CompanionCareEngine and checks both the answer and the state left
 * behind. Nearly all calls go to applyCare, which takes the action's name, the species, the time
 * and a flag that the tests clear for actions which earn no points; observeActivity is tried
 * separately for naps. Time comes only from the arguments, so a cool-down is tested by adding to
 * start. Tests write to engine.state directly to reach a situation, and an untouched Result{}
 * means the action had nothing to do.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "app/care/CompanionCareEngine.h"

namespace tumbletoe {

namespace {

// A fixed calendar keeps day changes the same on every machine. With start at 08:00, six hours
// later is still the same care day.
const UserCalendar utc{};
constexpr double start = 1'797'580'800; // 2026-12-18 08:00 UTC
constexpr double minute = 60, hour = 3600;
using Species = CompanionSpecies;

// Care is switched on by hand, because a disabled engine answers every action with an empty
// result, as TimeTogetherAndRefusals shows.
CompanionCareEngine engineAt(double at = start) {
    CompanionCareEngine engine(CompanionCareState(at, utc), utc);
    engine.state.enabled = true;
    return engine;
}

using Result = CompanionCareEngine::CareResult;
using Outcome = CareOutcome;
using Effect = CareEffect;

// What the engine answers with this outcome: the code, the change flag and the outcome's text (the
// texts themselves are checked once, in CareTextTests).
Result answer(Species species, Effect effect, Outcome outcome, bool changed) {
    return {outcome, changed, std::string(careMessage(species, effect, outcome))};
}

} // namespace

// GoogleTest finds PrintTo through the namespace of the printed type, so it stands in tumbletoe
// and not in the unnamed namespace above. It makes a failed comparison readable.
void PrintTo(const Result& result, std::ostream* out) {
    *out << "{outcome " << static_cast<int>(result.outcome) << ", changed " << result.changed << ", \""
         << result.message << "\"}";
}

TEST(CareActions, MealCooldownAndDailyCount) {
    auto e = engineAt();
    EXPECT_EQ(e.applyCare("meal", Species::cat, start, true), answer(Species::cat, Effect::meal, Outcome::done, true));
    EXPECT_EQ(e.state.food, 100);
    EXPECT_EQ(e.state.familyLovePoints, 1u);
    // One minute short of the three hours between a cat's meals; the next line shows that exactly
    // three hours is enough.
    EXPECT_EQ(e.applyCare("meal", Species::cat, start + 3 * hour - minute, true),
              answer(Species::cat, Effect::meal, Outcome::refused, false));
    EXPECT_TRUE(e.applyCare("meal", Species::cat, start + 3 * hour, true).changed);
    EXPECT_TRUE(e.applyCare("meal", Species::cat, start + 6 * hour, true).changed);
    // Three meals were accepted, yet the count stops at 2, the number a day asks for.
    EXPECT_EQ(e.state.mealsToday, 2);

    auto baby = engineAt();
    baby.applyCare("meal", Species::human, start, true);
    EXPECT_EQ(baby.applyCare("meal", Species::human, start + hour, true),
              answer(Species::human, Effect::meal, Outcome::refused, false));
    baby.applyCare("water", Species::human, start, true);
    EXPECT_EQ(baby.applyCare("water", Species::human, start + hour, true),
              answer(Species::human, Effect::water, Outcome::refused, false));
}

TEST(CareActions, SixthDutyCompletesTheDayOnce) {
    auto e = engineAt();
    e.applyCare("water", Species::cat, start, true);
    e.applyCare("litter", Species::cat, start, true);
    e.applyCare("yarn", Species::cat, start, true);
    e.applyCare("belly", Species::cat, start, true);
    // The fifth duty. The sixth is a second meal, which cannot come until the three-hour cool-down
    // is over, so the day is still open on the next line.
    e.applyCare("meal", Species::cat, start, true);
    EXPECT_EQ(e.state.completedCareDays, 0);
    e.applyCare("meal", Species::cat, start + 3 * hour, true); // the empty last day sorts first
    EXPECT_EQ(e.state.completedCareDays, 1);
    EXPECT_EQ(e.state.lastCompletedCareDay, "2026-12-18");
    // Further care on a finished day must not count that day again.
    e.applyCare("belly", Species::cat, start + 4 * hour, true);
    EXPECT_EQ(e.state.completedCareDays, 1);

    // The next day: play recorded by switching to cursor mode earns no point but completes the day.
    const double tomorrow = start + 24 * hour;
    // Moves the engine on to the new day before the duties are repeated.
    e.advance(tomorrow, true, Species::cat, std::nullopt);
    e.applyCare("water", Species::cat, tomorrow, true);
    e.applyCare("litter", Species::cat, tomorrow, true);
    e.applyCare("belly", Species::cat, tomorrow, true);
    e.applyCare("meal", Species::cat, tomorrow, true);
    // Play has been left out this time, so five duties are done and the cursor action below
    // supplies the sixth.
    e.applyCare("meal", Species::cat, tomorrow + 3 * hour, true);
    const auto points = e.state.familyLovePoints;
    EXPECT_TRUE(e.applyCare("cursor", Species::cat, tomorrow + 3 * hour, false).changed);
    EXPECT_EQ(e.state.familyLovePoints, points);
    EXPECT_EQ(e.state.completedCareDays, 2);
}

TEST(CareActions, MedicineOnlyForAnUnwellPet) {
    auto e = engineAt();
    // Exactly 40 is still well enough to be refused; treatment starts below it. From 39.9 a dose
    // adds 20, giving 59.9.
    e.state.health = 40;
    const Result refused = answer(Species::dog, Effect::medicine, Outcome::refused, false);
    EXPECT_EQ(e.applyCare("medicine", Species::dog, start, true), refused);
    e.state.health = 39.9;
    EXPECT_TRUE(e.applyCare("medicine", Species::dog, start, true).changed);
    EXPECT_NEAR(e.state.health, 59.9, 1e-9);
    // Health is lowered again so that the pet qualifies, leaving the cool-down, which is longer
    // than 11 hours, as the only reason to refuse.
    e.state.health = 20;
    EXPECT_EQ(e.applyCare("medicine", Species::dog, start + 11 * hour, true), refused);
}

TEST(CareActions, WakeNapAndPlay) {
    auto e = engineAt();
    // Waking a pet that is already awake does nothing and has no message.
    EXPECT_EQ(e.applyCare("wake", Species::cat, start, true), Result{});
    EXPECT_TRUE(e.applyCare("nap", Species::cat, start, true).changed);
    EXPECT_EQ(e.state.restUntil, start + 2 * hour);
    EXPECT_EQ(e.applyCare("nap", Species::cat, start + 10 * minute, true),
              answer(Species::cat, Effect::nap, Outcome::refused, false));
    EXPECT_EQ(e.applyCare("wake", Species::cat, start + minute, true),
              answer(Species::cat, Effect::none, Outcome::woke, true));
    EXPECT_EQ(e.state.restUntil, 0);

    e.state.lastPlay = start;
    e.state.restUntil = start + hour;
    // The outcome is refused but the change flag is true: play is too recent to count, yet asking
    // for it ends the rest. A caller that saves only on "done" would lose that change.
    EXPECT_EQ(e.applyCare("yarn", Species::cat, start + 10 * minute, true),
              answer(Species::cat, Effect::play, Outcome::refused, true));
    EXPECT_EQ(e.state.restUntil, 0);
    // The same request a minute later finds the pet awake, so this time nothing changes.
    EXPECT_FALSE(e.applyCare("yarn", Species::cat, start + 11 * minute, true).changed);
}

TEST(CareActions, HygienePerSpecies) {
    auto dog = engineAt();
    dog.applyCare("toilet", Species::dog, start, true);
    // A full bladder lets the dog go again within the cool-down. The need is met but no point is
    // earned, hence partlyDone; the next call finds nothing to relieve and is refused.
    dog.state.bladderFullness = 50;
    const auto points = dog.state.familyLovePoints;
    EXPECT_EQ(dog.applyCare("toilet", Species::dog, start + hour, true),
              answer(Species::dog, Effect::hygiene, Outcome::partlyDone, true));
    EXPECT_EQ(dog.state.bladderFullness, 0);
    EXPECT_EQ(dog.state.familyLovePoints, points);
    EXPECT_EQ(dog.applyCare("toilet", Species::dog, start + hour, true),
              answer(Species::dog, Effect::hygiene, Outcome::refused, false));
    // With no accident on the floor there is nothing to clean, so the answer is empty rather than
    // a refusal.
    EXPECT_EQ(dog.applyCare("cleanup", Species::dog, start, true), Result{});
    dog.state.dogAccidents.push_back(
        {"7C9E6679-7425-40DE-944B-E07FC1F90AE7", DogAccident::Kind::pee, "d", 0.5, 0.5, 1});
    EXPECT_EQ(dog.applyCare("cleanup", Species::dog, start, true),
              answer(Species::dog, Effect::cleanup, Outcome::done, true));
    EXPECT_TRUE(dog.state.dogAccidents.empty());

    auto baby = engineAt();
    baby.applyCare("baby-diaper", Species::human, start, true);
    EXPECT_EQ(baby.applyCare("baby-diaper", Species::human, start + hour, true),
              answer(Species::human, Effect::hygiene, Outcome::refused, false));
    // Set so that the effect of soiling can be seen: cleanliness falls from 40 to 2.
    baby.state.cleanliness = 40;
    EXPECT_EQ(baby.applyCare("poop", Species::human, start + hour, true),
              answer(Species::human, Effect::soilDiaper, Outcome::done, true));
    EXPECT_EQ(baby.state.cleanliness, 2);
    // A diaper that is already soiled cannot be soiled again.
    EXPECT_EQ(baby.applyCare("poop", Species::human, start + hour, true),
              answer(Species::human, Effect::soilDiaper, Outcome::refused, false));
    const auto babyPoints = baby.state.familyLovePoints;
    // The same exception as for the dog: a soiled diaper may be changed inside the cool-down. It
    // adds 45 to cleanliness, from 2 to 47, and clears the soiling, but the points stay as they
    // were.
    EXPECT_EQ(baby.applyCare("baby-diaper", Species::human, start + hour, true),
              answer(Species::human, Effect::hygiene, Outcome::partlyDone, true));
    EXPECT_EQ(baby.state.babyDiaperSoiled, false);
    EXPECT_EQ(baby.state.bowelFullness, 0);
    EXPECT_EQ(baby.state.cleanliness, 2 + 45);
    EXPECT_EQ(baby.state.familyLovePoints, babyPoints);
    const auto fussed = baby.state;
    EXPECT_EQ(baby.applyCare("baby-cry", Species::human, start, true),
              answer(Species::human, Effect::fuss, Outcome::refused, false));
    // Comparing the whole state shows that a refused action changes no field at all.
    EXPECT_EQ(baby.state, fussed);
}

TEST(CareActions, TimeTogetherAndRefusals) {
    auto e = engineAt();
    e.state.lastAffection = start;
    EXPECT_EQ(e.applyCare("belly", Species::cat, start + 10 * minute, true),
              answer(Species::cat, Effect::affection, Outcome::refused, false));
    EXPECT_EQ(e.applyCare("idle", Species::cat, start, true), Result{});
    // With the flag cleared, a stroll does not count as time together.
    EXPECT_EQ(e.applyCare("stroll", Species::cat, start, false), Result{});
    EXPECT_EQ(e.applyCare("stroll", Species::cat, start, true),
              answer(Species::cat, Effect::none, Outcome::timeTogether, true));
    // Time together counts again after 20 minutes. Too early gives an empty result with no refusal
    // text, unlike the care actions with their own message.
    EXPECT_EQ(e.applyCare("stroll", Species::cat, start + 19 * minute, true), Result{});
    EXPECT_TRUE(e.applyCare("stroll", Species::cat, start + 20 * minute, true).changed);
    EXPECT_EQ(e.state.familyLovePoints, 2u);
    // An action name the engine does not know is ignored.
    EXPECT_EQ(e.applyCare("moonwalk", Species::cat, start + hour, true), Result{});

    // One more point would wrap an unsigned counter round to 0, so the total has to stop at its
    // maximum.
    e.state.familyLovePoints = UINT64_MAX;
    e.applyCare("meal", Species::cat, start, true);
    EXPECT_EQ(e.state.familyLovePoints, UINT64_MAX);

    // Each round switches on a single blocking condition. The comparison of states proves that the
    // refused meal left no trace, such as a started cool-down.
    for (auto stop : {0, 1, 2, 3}) {
        auto frozen = engineAt();
        if (stop == 0) frozen.state.enabled = false;
        if (stop == 1) frozen.state.left = true;
        if (stop == 2) frozen.state.babyMeltdown = true;
        if (stop == 3) frozen.decayAllowed = false;
        const auto before = frozen.state;
        EXPECT_EQ(frozen.applyCare("meal", Species::cat, start, true), Result{});
        EXPECT_EQ(frozen.state, before);
    }
    auto holiday = engineAt();
    holiday.state.holiday = true;
    EXPECT_TRUE(holiday.applyCare("meal", Species::cat, start, true).changed);
    // A holiday still allows care given by hand but not the gain from an observed nap.
    EXPECT_FALSE(holiday.observeActivity("nap", start));
}

TEST(CareActions, ObservedNaps) {
    auto e = engineAt();
    e.state.energy = 50;
    EXPECT_TRUE(e.observeActivity("nap", start));
    // An observed nap adds 12 energy, from 50 to 62, and the next one counts only after 30
    // minutes, with the exact half hour included.
    EXPECT_EQ(e.state.energy, 62);
    EXPECT_FALSE(e.observeActivity("nap", start + 29 * minute));
    EXPECT_TRUE(e.observeActivity("nap", start + 30 * minute));
    EXPECT_FALSE(e.observeActivity("groom", start + 2 * hour));
    // The last counted nap is 90 minutes old by then, so it is the running rest that blocks this
    // one. Otherwise the same sleep would be rewarded twice.
    e.state.restUntil = start + 3 * hour;
    EXPECT_FALSE(e.observeActivity("nap", start + 2 * hour));
}

} // namespace tumbletoe
