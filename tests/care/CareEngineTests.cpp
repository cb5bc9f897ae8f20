/*
 * Checks how the care engine moves a pet's state through time: meters falling, rest, neglect up to
 * departure or meltdown, toilet needs, holidays and a clock that is set back. Tests start from a
 * fresh, enabled engine at a fixed midnight, change its public state where needed, call advance
 * with a target time and compare the fields. The engine measures elapsed time from updatedAt, so
 * successive calls build on each other. The main rule is that one long jump and many short steps
 * give the same outcome, within rounding.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/care/CompanionCareEngine.h"

namespace tumbletoe {

namespace {

const UserCalendar utc{};
using Species = CompanionSpecies;
// Starting at midnight UTC makes an hour offset equal to the time of day, so a care day ends after
// each 24 hours.
constexpr double start = 1'797'552'000; // 2026-12-18 00:00 UTC
constexpr double hour = 3600;

CompanionCareEngine freshEngine(double at = start) {
    CompanionCareEngine engine(CompanionCareState(at, utc), utc);
    engine.state.enabled = true;
    return engine;
}

// Advances in heartbeats of `step` seconds until `until` or until the pet has left.
void heartbeat(CompanionCareEngine& engine, double until, CompanionSpecies species, double step = 60) {
    // Counting begins one step after the last update. With a span that is a multiple of the step,
    // the last call lands exactly on the target, which lets updatedAt be compared without a
    // tolerance.
    for (double t = engine.state.updatedAt + step; t <= until + 1e-9; t += step)
        engine.advance(t, true, species, std::nullopt);
}

} // namespace

TEST(CareEngine, MeterDecayFollowsItsCeilings) {
    using Decay = CompanionCareEngine::MeterDecay;
    // The meter starts at 90 and loses 2.9 an hour; the inner triple is a ceiling that applies
    // after 24 hours, at 70, falling by 3 an hour. Here the meter's own loss is always the lower
    // of the two, so 12 is reached after 78 / 2.9, about 26.9 hours. Negative time changes
    // nothing.
    const Decay food{90, 2.9, {{24, 70, 3}}};
    EXPECT_NEAR(food.hoursAbove(30), 60 / 2.9, 1e-12);
    EXPECT_NEAR(food.hoursAbove(12), 78 / 2.9, 1e-12);
    EXPECT_EQ(food.value(0), 90);
    EXPECT_EQ(food.value(-1), 90);
    EXPECT_NEAR(food.value(10), 61, 1e-12);
    // A slow meter: after the grace the falling ceiling, not its own loss, decides.
    const Decay fed{100, 1, {{24, 70, 3}}};
    // After 30 hours the own loss would leave 70, but the ceiling is at 70 - 3 * 6 = 52. It
    // reaches 12 after 58 / 3 further hours, and the value stops at 0.
    EXPECT_NEAR(fed.value(30), 52, 1e-12);
    EXPECT_NEAR(fed.hoursAbove(12), 24 + 58.0 / 3, 1e-12);
    EXPECT_EQ(fed.value(1000), 0);
}

TEST(CareEngine, NeglectedAnimalLeaves) {
    // One jump over four days (the machine was off) and sixty-second heartbeats agree.
    auto jump = freshEngine();
    jump.advance(start + 4 * 24 * hour, true, Species::cat, std::nullopt);
    auto steps = freshEngine();
    heartbeat(steps, start + 4 * 24 * hour, Species::cat);

    for (auto* engine : {&jump, &steps}) {
        const auto& s = engine->state;
        EXPECT_TRUE(s.left);
        EXPECT_EQ(s.familyLovePoints, 0u);
        EXPECT_EQ(s.neglectSeconds, 172'800);
        // Energy falls by 0.65 an hour only until the pet leaves, after about 74.9 hours. Over the
        // full 96 hours it would be 22.6, so this shows that the jump stops the meters at the
        // departure inside it, while updatedAt still runs to the end.
        EXPECT_NEAR(s.energy, 85 - 0.65 * (78 / 2.9 + 48), 1e-6); // about 36.3
        EXPECT_EQ(s.health, 1);
        EXPECT_EQ(s.updatedAt, start + 4 * 24 * hour);
    }
    EXPECT_NEAR(jump.state.food, steps.state.food, 1e-6);
    EXPECT_NEAR(jump.state.happiness, steps.state.happiness, 1e-6);
    EXPECT_NEAR(jump.state.water, steps.state.water, 1e-6);
    EXPECT_NEAR(jump.state.cleanliness, steps.state.cleanliness, 1e-6);

    // The pet leaves at about 74.9 hours: well until food reaches 12, then 48 hours of neglect.
    const double leaving = start + (78 / 2.9 + 48) * hour;
    auto before = freshEngine();
    // One minute on either side pins the moment of departure. The second call continues from the
    // first, so neglect must carry over between calls.
    before.advance(leaving - 60, true, Species::cat, std::nullopt);
    EXPECT_FALSE(before.state.left);
    before.advance(leaving + 60, true, Species::cat, std::nullopt);
    EXPECT_TRUE(before.state.left);
    // The mood of a departed pet is content, although its food ran out long before.
    EXPECT_EQ(before.mood(), CareMood::content);
}

TEST(CareEngine, NeglectedBabySoilsAndMeltsDown) {
    auto baby = freshEngine();
    baby.advance(start + 12 * hour - 1, true, Species::human, std::nullopt);
    EXPECT_FALSE(baby.state.babyDiaperSoiled.has_value());
    // An empty bowel fills at one percent per 432 seconds and is full after exactly 12 hours.
    // Soiling takes 38 from cleanliness once, on top of the steady 1.6 an hour, leaving 32.8.
    baby.advance(start + 12 * hour, true, Species::human, std::nullopt);
    EXPECT_EQ(baby.state.babyDiaperSoiled, true);
    EXPECT_NEAR(baby.state.cleanliness, 90 - 1.6 * 12 - 38, 1e-9);
    baby.advance(start + 25 * hour, true, Species::human, std::nullopt);
    // Another 13 hours at 1.6 take 32.8 down to 12, the neglect limit. From there 48 hours of
    // neglect lead to the meltdown at 73 hours, checked a minute before and after. A baby melts
    // down where an animal would leave.
    EXPECT_NEAR(baby.state.cleanliness, 12, 1e-9);
    baby.advance(start + 73 * hour - 60, true, Species::human, std::nullopt);
    EXPECT_FALSE(baby.state.babyMeltdown.has_value());
    baby.advance(start + 73 * hour + 60, true, Species::human, std::nullopt);
    EXPECT_EQ(baby.state.babyMeltdown, true);
    EXPECT_FALSE(baby.state.left);

    auto steps = freshEngine();
    heartbeat(steps, start + 80 * hour, Species::human);
    auto jump = freshEngine();
    jump.advance(start + 80 * hour, true, Species::human, std::nullopt);
    EXPECT_EQ(steps.state.babyMeltdown, true);
    EXPECT_EQ(jump.state.babyMeltdown, true);
    EXPECT_NEAR(steps.state.cleanliness, jump.state.cleanliness, 0.01);
    EXPECT_NEAR(steps.state.energy, jump.state.energy, 0.01);
}

TEST(CareEngine, BabyBowelFillsThenSoils) {
    auto hourLater = freshEngine();
    hourLater.state.bowelFullness = 90;
    hourLater.advance(start + hour, true, Species::human, std::nullopt);
    // An hour adds about 8.3, which leaves the bowel just short of full.
    EXPECT_NEAR(hourLater.state.bowelFullness, 90 + 3600.0 / 432, 1e-9);
    EXPECT_FALSE(hourLater.state.babyDiaperSoiled.has_value());

    auto twoHours = freshEngine();
    twoHours.state.bowelFullness = 90;
    twoHours.advance(start + 2 * hour, true, Species::human, std::nullopt);
    // The missing 10 percent take 4320 seconds, so the soiling falls inside the jump. The bowel
    // then stays at 100 instead of starting again, and the 38 is taken only once.
    EXPECT_EQ(twoHours.state.babyDiaperSoiled, true);
    EXPECT_EQ(twoHours.state.bowelFullness, 100);
    EXPECT_NEAR(twoHours.state.cleanliness, 90 - 1.6 * 2 - 38, 1e-9);
}

TEST(CareEngine, LongGapsAreCut) {
    auto engine = freshEngine();
    engine.advance(start + 20 * 24 * hour, true, Species::cat, std::nullopt);
    // However long the gap, the state is brought up to the requested time, so the next call does
    // not count it again.
    EXPECT_EQ(engine.state.updatedAt, start + 20 * 24 * hour);
    EXPECT_TRUE(engine.state.left);

    // A nap counts as rest: energy rises while resting, falls afterwards.
    auto resting = freshEngine();
    resting.state.energy = 50;
    resting.state.restUntil = start + hour;
    resting.advance(start + 2 * hour, true, Species::cat, std::nullopt);
    // The jump has to be split where the rest ends: one hour gains 18 and the next loses 0.65,
    // giving 67.35.
    EXPECT_NEAR(resting.state.energy, 50 + 18 - 0.65, 1e-9);
}

TEST(CareEngine, ClockGoingBackMovesAnchors) {
    auto engine = freshEngine(start + 10 * hour);
    engine.state.lastMeal = start + 9 * hour;
    engine.state.mealsToday = 1;
    const double food = engine.state.food;
    engine.advance(start + 8 * hour, true, Species::cat, std::nullopt);
    // The clock went back two hours, so stored times move back by two hours as well. The meal
    // stays one hour before the last update, and no meter changes because no time has passed.
    EXPECT_EQ(engine.state.lastMeal, start + 7 * hour);
    EXPECT_EQ(engine.state.careStartedAt, start + 8 * hour);
    EXPECT_EQ(engine.state.updatedAt, start + 8 * hour);
    EXPECT_EQ(engine.state.mealsToday, 1);
    EXPECT_EQ(engine.state.food, food);

    // Back across midnight: the care day of the last update takes the earlier key and keeps its counts.
    engine.advance(start - hour, true, Species::cat, std::nullopt);
    EXPECT_EQ(engine.state.careDay, "2026-12-17");
    EXPECT_EQ(engine.state.mealsToday, 1);
}

TEST(CareEngine, HolidayFreezesEverything) {
    auto engine = freshEngine();
    engine.state.holiday = true;
    engine.state.lastMeal = start - hour;
    engine.state.mealsToday = 2;
    engine.advance(start + 3 * 24 * hour, true, Species::cat, std::nullopt);
    EXPECT_EQ(engine.state.food, 90);
    // Stored times move forward with the holiday, so the meal is still one hour old at its end.
    // The day key follows the calendar, but the meals are kept, as no care day was lived through.
    EXPECT_EQ(engine.state.lastMeal, start + 3 * 24 * hour - hour);
    EXPECT_EQ(engine.state.careDay, "2026-12-21");
    EXPECT_EQ(engine.state.mealsToday, 2);
    EXPECT_EQ(engine.mood(), CareMood::content);

    // Care going on again on a new day resets the counters.
    engine.state.holiday = false;
    engine.advance(start + 4 * 24 * hour, true, Species::cat, std::nullopt);
    EXPECT_EQ(engine.state.mealsToday, 0);
    EXPECT_LT(engine.state.food, 90);
}

TEST(CareEngine, DogAccidentsWaitForAPlacement) {
    auto dog = freshEngine();
    dog.advance(start + 9 * hour, true, Species::dog, std::nullopt);
    // The bladder is full after 8 hours. Without a place to put the accident it waits at 100, and
    // nothing is recorded.
    EXPECT_EQ(dog.state.bladderFullness, 100);
    EXPECT_TRUE(dog.state.dogAccidents.empty());

    // The height of 1.3 lies outside the screen range and is stored as 1; the diary reader would
    // refuse a larger value.
    const DogPlacement placement{"display-1", 0.5, 1.3, 1.2};
    dog.advance(start + 9 * hour + 60, true, Species::dog, placement);
    ASSERT_EQ(dog.state.dogAccidents.size(), 1u);
    EXPECT_EQ(dog.state.dogAccidents[0].kind, DogAccident::Kind::pee);
    EXPECT_EQ(dog.state.dogAccidents[0].y, 1);
    EXPECT_EQ(dog.state.dogAccidents[0].id.size(), 36u);
    // The bladder was emptied and has refilled for the 60 seconds of this call, out of the 28,800
    // a full one takes.
    EXPECT_NEAR(dog.state.bladderFullness, 60.0 / 28'800 * 100, 1e-9);

    // A second pee on the same spot adds nothing; the bowel has its own cycle.
    dog.advance(start + 17 * hour + 60, true, Species::dog, DogPlacement{"display-1", 0.50005, 1, 1.2});
    // The bladder has filled again by now, but a spot only 0.00005 away counts as the same one, so
    // the new entry is the poop.
    ASSERT_EQ(dog.state.dogAccidents.size(), 2u);
    EXPECT_EQ(dog.state.dogAccidents[1].kind, DogAccident::Kind::poop);

    // An empty display, a coordinate that is not a number and a size of zero each count as no
    // placement, so the need keeps waiting.
    for (const auto& bad :
         {DogPlacement{"", 0.5, 0.5, 1}, DogPlacement{"d", NAN, 0.5, 1}, DogPlacement{"d", 0.5, 0.5, 0}}) {
        auto other = freshEngine();
        other.advance(start + 9 * hour, true, Species::dog, bad);
        EXPECT_EQ(other.state.bladderFullness, 100);
        EXPECT_TRUE(other.state.dogAccidents.empty());
    }
}

TEST(CareEngine, Mood) {
    struct Case {
        double water, food, happiness, energy, health;
        CareMood mood;
    };
    using M = CareMood;
    // The first two rows differ only in health: being unwell outranks low water. The second also
    // shows that thirst alone gives hungry, with food at 90.
    const Case cases[] = {
        {20, 90, 90, 90, 25, M::unwell}, {20, 90, 90, 90, 80, M::hungry}, {90, 90, 20, 90, 80, M::lonely},
        {90, 90, 50, 20, 80, M::tired},  {90, 90, 80, 90, 80, M::happy},  {90, 90, 50, 90, 80, M::content},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.mood)));
        auto engine = freshEngine();
        auto& s = engine.state;
        s.water = c.water, s.food = c.food, s.happiness = c.happiness, s.energy = c.energy, s.health = c.health;
        EXPECT_EQ(engine.mood(), c.mood);
    }
}

} // namespace tumbletoe
