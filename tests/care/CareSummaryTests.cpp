#include <gtest/gtest.h>

#include "app/care/CompanionCareEngine.h"

namespace {

const UserCalendar utc{};
constexpr double now = 1'797'588'000; // 2026-12-18 10:00 UTC
using Species = CompanionSpecies;

// A cat that was cared for 10,000 seconds ago: meters at 90, one meal today.
CompanionCareEngine settled() {
    CompanionCareEngine engine(CompanionCareState(now, utc), utc);
    auto& s = engine.state;
    s.enabled = true;
    s.careStartedAt = now - 10'000;
    for (auto name : CompanionCareState::anchorNames)
        if (name != "restUntil") *s.anchor(name) = now - 10'000;
    s.mealsToday = 1;
    return engine;
}

} // namespace

TEST(CareSummary, ComfortablePet) {
    auto e = settled();
    const auto summary = e.reminderSummary(Species::cat, now);
    EXPECT_TRUE(summary.active);
    EXPECT_EQ(summary.state, CareSummaryState::active);
    EXPECT_EQ(summary.urgency, CareUrgency::okay);
    EXPECT_EQ(summary.summary, "Comfortable \u2014 no care is due yet.");
    EXPECT_EQ(summary.needKey, "");
    EXPECT_EQ(summary.actionID, "");
    EXPECT_TRUE(summary.attentionActions.empty());
    EXPECT_EQ(summary.mealAvailableAt, now + 800);
    EXPECT_EQ(summary.nextMealDueAt, now + 33'200);
    EXPECT_EQ(summary.nextMeal.rfind("Next meal: around ", 0), 0u);
    EXPECT_EQ(summary.nextMeal.back(), '.');
    EXPECT_EQ(summary.mealsToday, 1);
    EXPECT_EQ(summary.careDay, "2026-12-18");
    EXPECT_FALSE(summary.menuPriority(Species::cat));
}

TEST(CareSummary, WaterBecomesOverdueAfter22Hours) {
    auto e = settled();
    e.state.careStartedAt = now - 100'000;
    e.state.lastWater = now - 79'200;
    auto summary = e.reminderSummary(Species::cat, now);
    EXPECT_EQ(summary.urgency, CareUrgency::soon);
    EXPECT_EQ(summary.summary, "Care soon: fresh water.");
    EXPECT_EQ(summary.needKey, "water");
    EXPECT_EQ(summary.actionID, "water");
    EXPECT_EQ(summary.menuPriority(Species::cat)->caption, "Care soon: Fill water bowl");

    e.state.lastWater = now - 79'199;
    EXPECT_EQ(e.reminderSummary(Species::cat, now).needKey, "");

    // Water given today suppresses the overdue rule, but not on a new day and not a low meter.
    e.state.lastWater = now - 79'200;
    e.state.waterToday = true;
    EXPECT_EQ(e.reminderSummary(Species::cat, now).needKey, "");
    e.state.careDay = "2026-12-17";
    EXPECT_EQ(e.reminderSummary(Species::cat, now).needKey, "water");
    EXPECT_EQ(e.reminderSummary(Species::cat, now).mealsToday, 0);
    e.state.careDay = "2026-12-18";
    e.state.water = 20;
    EXPECT_EQ(e.reminderSummary(Species::cat, now).needKey, "water");

    // The clock set back: anchors are read earlier by the same amount.
    auto back = settled();
    back.state.careStartedAt = now - 200'000;
    back.state.updatedAt = now + 10'000;
    back.state.lastWater = now - 72'000;
    EXPECT_EQ(back.reminderSummary(Species::cat, now).needKey, "water");
}

TEST(CareSummary, UrgentNeedsAndActions) {
    auto baby = settled();
    baby.state.babyDiaperSoiled = true;
    auto summary = baby.reminderSummary(Species::human, now);
    EXPECT_EQ(summary.urgency, CareUrgency::urgent);
    EXPECT_EQ(summary.actionID, "baby-diaper");
    EXPECT_EQ(summary.summary, "Needs care now: a diaper change.");
    EXPECT_EQ(summary.menuPriority(Species::human)->caption, "Care now: Change diaper");
    EXPECT_EQ(summary.menuPriority(Species::human)->level, CompanionCareSummary::MenuPriority::Level::urgent);

    auto dog = settled();
    dog.state.bladderFullness = 90;
    summary = dog.reminderSummary(Species::dog, now);
    EXPECT_EQ(summary.urgency, CareUrgency::urgent);
    EXPECT_EQ(summary.needKey, "toilet");
    EXPECT_EQ(summary.actionID, "toilet");
    dog.state.bladderFullness = 75;
    summary = dog.reminderSummary(Species::dog, now);
    EXPECT_EQ(summary.urgency, CareUrgency::soon);
    EXPECT_EQ(summary.actionID, "toilet");
    EXPECT_EQ(summary.summary, "Care soon: a toilet break.");

    // Three due needs read as a list.
    auto cat = settled();
    cat.state.food = 20;
    cat.state.lastMeal = now - 20'000;
    cat.state.water = 20;
    cat.state.happiness = 25;
    summary = cat.reminderSummary(Species::cat, now);
    EXPECT_EQ(summary.summary, "Care soon: a meal, fresh water and attention.");
    EXPECT_EQ(summary.needKey, "food,water,affection");
    EXPECT_EQ(summary.actionID, "water");
    EXPECT_EQ(summary.attentionActions, (std::set<std::string>{"water", "meal", "belly"}));
}

TEST(CareSummary, HungryPetWhoseMealIsSettling) {
    auto e = settled();
    e.state.food = 20;
    e.state.lastMeal = now - 3600;
    const auto summary = e.reminderSummary(Species::cat, now);
    EXPECT_EQ(summary.mealAvailableAt, now + 7'200);
    EXPECT_EQ(summary.nextMealDueAt, now + 7'200);
    EXPECT_EQ(summary.nextMeal, "Next meal: after " + CareCalendar::timeCaption(now + 7'200, now, utc) +
                                    " \u2014 the last meal is still settling.");
    EXPECT_EQ(summary.summary, "Care soon: a meal once the last one has settled.");
    EXPECT_EQ(summary.actionID, "treat");

    e.state.lastTreat = now - 600;
    EXPECT_EQ(e.reminderSummary(Species::cat, now).actionID, "");
}

TEST(CareSummary, TwoMealsMoveTheScheduleToTomorrow) {
    auto e = settled();
    e.state.mealsToday = 2;
    e.state.lastMeal = now - 4 * 3600;
    auto summary = e.reminderSummary(Species::cat, now);
    EXPECT_EQ(summary.nextMealDueAt, now + 14 * 3600); // tomorrow 00:00
    EXPECT_EQ(summary.nextMeal.rfind("Next meal: around tomorrow at ", 0), 0u);
    // Food reaching 25 comes first.
    e.state.food = 30;
    summary = e.reminderSummary(Species::cat, now);
    EXPECT_NEAR(summary.nextMealDueAt, now + 5 / 2.9 * 3600, 1e-6);
    // Never before a meal is accepted.
    e.state.food = 25;
    e.state.lastMeal = now - 3600;
    EXPECT_EQ(e.reminderSummary(Species::cat, now).nextMealDueAt, now + 7'200);
}

TEST(CareSummary, RecoveryAndRest) {
    auto e = settled();
    e.state.neglectSeconds = 50'000;
    auto summary = e.reminderSummary(Species::cat, now);
    EXPECT_EQ(summary.urgency, CareUrgency::soon);
    EXPECT_EQ(summary.summary, "Recovering \u2014 keep up regular meals, water and attention.");
    EXPECT_EQ(summary.actionID, "");
    EXPECT_EQ(summary.menuPriority(Species::cat)->caption, "Care soon: Allow time to recover");

    auto baby = settled();
    baby.state.health = 35;
    summary = baby.reminderSummary(Species::human, now);
    EXPECT_EQ(summary.summary, "Care soon: time to recover.");
    EXPECT_EQ(summary.actionID, "");
    auto cat = settled();
    cat.state.health = 35;
    cat.state.lastMedicine = 0;
    EXPECT_EQ(cat.reminderSummary(Species::cat, now).actionID, "medicine");
    EXPECT_EQ(cat.reminderSummary(Species::cat, now).summary, "Care soon: medicine.");

    auto napping = settled();
    napping.state.energy = 20;
    napping.state.restUntil = now + 600;
    EXPECT_EQ(napping.reminderSummary(Species::cat, now).needKey, "");
    napping.state.restUntil = 0;
    EXPECT_EQ(napping.reminderSummary(Species::cat, now).needKey, "energy");
    EXPECT_EQ(napping.reminderSummary(Species::cat, now).actionID, "nap");
}

TEST(CareSummary, InactiveStates) {
    auto e = settled();
    e.state.left = true;
    auto summary = e.reminderSummary(Species::cat, now);
    EXPECT_FALSE(summary.active);
    EXPECT_EQ(summary.state, CareSummaryState::departed);
    EXPECT_EQ(summary.urgency, CareUrgency::okay);
    EXPECT_EQ(summary.nextMealDueAt, 0);
    EXPECT_EQ(summary.careDay, "");
    EXPECT_FALSE(summary.menuPriority(Species::cat));

    auto melt = settled();
    melt.state.babyMeltdown = true;
    summary = melt.reminderSummary(Species::human, now);
    EXPECT_EQ(summary.state, CareSummaryState::babyMeltdown);
    EXPECT_EQ(summary.summary,
              "The baby is in a meltdown. Reset Baby to start over, or turn off Real Tumbletoe to pause.");
    melt.state.enabled = false;
    EXPECT_EQ(melt.statusText(Species::human), "Real Tumbletoe is paused. The baby\u2019s care and Family Love are saved.");

    auto hidden = settled();
    hidden.decayAllowed = false;
    EXPECT_EQ(hidden.reminderSummary(Species::cat, now), CompanionCareSummary{});
}

TEST(CareSummary, StatusTexts) {
    struct Case {
        CompanionSpecies species;
        double neglect, water, food, cleanliness, happiness, health, energy;
        const char* text;
    };
    const Case cases[] = {
        {Species::cat, 130'000, 90, 90, 90, 90, 90, 90, "Feeling very unloved. A new family is starting to sound tempting."},
        {Species::human, 130'000, 90, 90, 90, 90, 90, 90, "The baby is very upset and needs care soon."},
        {Species::human, 50'000, 20, 90, 90, 90, 90, 90, "A bottle would help."},
        {Species::cat, 50'000, 20, 90, 90, 90, 90, 90, "Your pet needs some love and proper care soon."},
        {Species::dog, 0, 90, 90, 20, 90, 90, 90, "A toilet break would make those paws much more comfortable."},
        {Species::cat, 0, 90, 90, 20, 90, 90, 90, "The litter box needs your attention."},
        {Species::human, 0, 90, 90, 20, 90, 90, 90, "The baby needs a diaper change."},
        {Species::cat, 0, 90, 90, 90, 20, 90, 90, "A little lonely \u2014 some love and play would help."},
        {Species::cat, 0, 90, 90, 90, 50, 35, 90, "Feeling run-down. Regular meals, water, and care will help."},
        {Species::cat, 0, 90, 90, 90, 50, 90, 20, "Sleepy \u2014 a cosy nap would feel wonderful."},
        {Species::cat, 0, 90, 90, 90, 80, 90, 90, "Loved, content, and absolutely in charge of this desktop."},
        {Species::cat, 0, 90, 90, 90, 50, 90, 90, "Settled in. A little daily care keeps this companion happy."},
    };
    for (const auto& c : cases) {
        auto e = settled();
        auto& s = e.state;
        s.neglectSeconds = c.neglect, s.water = c.water, s.food = c.food, s.cleanliness = c.cleanliness;
        s.happiness = c.happiness, s.health = c.health, s.energy = c.energy;
        EXPECT_EQ(e.statusText(c.species), c.text) << rawValue(c.species) << " " << c.text;
    }
}
