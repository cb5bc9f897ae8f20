/*
 * Checks which need, urgency, action and meal time the care engine derives from a given state at
 * one fixed moment. No care is played through: a test takes the settled pet, overwrites a few
 * meters or timestamps and asks for reminderSummary or status. Timestamps are plain seconds, so an
 * expected time can be worked out from the last meal. Expected sentences are put together with
 * CareTexts, which keeps these tests independent of the exact wording.
 */
#include <gtest/gtest.h>

#include "app/care/CareTexts.h"
#include "app/care/CompanionCareEngine.h"

namespace tumbletoe {

namespace {

const UserCalendar utc{};
constexpr double now = 1'797'588'000; // 2026-12-18 10:00 UTC
using Species = CompanionSpecies;
using Level = CompanionCareSummary::MenuPriority::Level;

// The words and captions the summary's sentences are made of (their texts are checked once, in
// CareTextTests).
const CareTexts::NeedWords& words(Species species) { return CareTexts::needWords(species); }
// The entry found is dereferenced directly, so the action ID must exist for the species.
std::string_view caption(Species species, const char* careAction) {
    return CompanionCatalog::action(rawValue(species), careAction, true)->caption;
}

// A cat that was cared for 10,000 seconds ago: meters at 90, one meal today.
CompanionCareEngine settled() {
    // Created at now, so the care day is 2026-12-18 and the daily counters belong to today.
    CompanionCareEngine engine(CompanionCareState(now, utc), utc);
    auto& s = engine.state;
    s.enabled = true;
    s.careStartedAt = now - 10'000;
    // restUntil marks the end of a rest and not a past event, so it is left alone.
    for (auto name : CompanionCareState::anchorNames)
        if (name != "restUntil") *s.anchor(name) = now - 10'000;
    // Moving the meal anchor does not count a meal, so the counter is set by hand to match.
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
    EXPECT_EQ(summary.summary, CareTexts::comfortable);
    EXPECT_EQ(summary.needKey, "");
    EXPECT_EQ(summary.actionID, "");
    EXPECT_TRUE(summary.attentionActions.empty());
    // A meal is accepted again 10,800 seconds after the last one; 10,000 have passed, which leaves
    // 800.
    EXPECT_EQ(summary.mealAvailableAt, now + 800);
    // After one meal today the next is due twelve hours after it: 43,200 less 10,000 is 33,200.
    // Food at 90 needs over 22 hours to fall to 25 at 2.9 an hour, so it does not bring the time
    // forward.
    EXPECT_EQ(summary.nextMealDueAt, now + 33'200);
    EXPECT_EQ(summary.nextMeal, CareTexts::nextMealAround(CareCalendar::timeCaption(now + 33'200, now, utc)));
    EXPECT_EQ(summary.mealsToday, 1);
    EXPECT_EQ(summary.careDay, "2026-12-18");
    EXPECT_FALSE(summary.menuPriority(Species::cat));
}

TEST(CareSummary, WaterBecomesOverdueAfter22Hours) {
    auto e = settled();
    // Care begins before the last water, so that the whole 79,200 seconds fall within it.
    e.state.careStartedAt = now - 100'000;
    // Exactly 22 hours, and already due: the limit is inclusive. The water meter still stands at
    // 90, so the elapsed time alone raises this need.
    e.state.lastWater = now - 79'200;
    auto summary = e.reminderSummary(Species::cat, now);
    EXPECT_EQ(summary.urgency, CareUrgency::soon);
    EXPECT_EQ(summary.summary, CareTexts::careSoon({words(Species::cat).water}));
    EXPECT_EQ(summary.needKey, "water");
    EXPECT_EQ(summary.actionID, "water");
    EXPECT_EQ(summary.menuPriority(Species::cat),
              (CompanionCareSummary::MenuPriority{
                  Level::soon, CareTexts::menuCaption(Level::soon, caption(Species::cat, "water"))}));

    e.state.lastWater = now - 79'199;
    EXPECT_EQ(e.reminderSummary(Species::cat, now).needKey, "");

    // Water given today suppresses the overdue rule, but not on a new day and not a low meter.
    e.state.lastWater = now - 79'200;
    e.state.waterToday = true;
    EXPECT_EQ(e.reminderSummary(Species::cat, now).needKey, "");
    // The state's day is now yesterday, so its daily records no longer count: the water flag has
    // no effect and the meal count reads 0, although both fields are still set.
    e.state.careDay = "2026-12-17";
    EXPECT_EQ(e.reminderSummary(Species::cat, now).needKey, "water");
    EXPECT_EQ(e.reminderSummary(Species::cat, now).mealsToday, 0);
    // Back to today with the water flag still on; a meter at 20 is a need on its own.
    e.state.careDay = "2026-12-18";
    e.state.water = 20;
    EXPECT_EQ(e.reminderSummary(Species::cat, now).needKey, "water");

    // The clock set back: anchors are read earlier by the same amount.
    auto back = settled();
    back.state.careStartedAt = now - 200'000;
    // The last update lies 10,000 seconds ahead of now. The last water is therefore read as 82,000
    // seconds ago instead of 72,000, which passes the limit of 79,200.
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
    EXPECT_EQ(summary.summary, CareTexts::careNow({words(Species::human).hygiene}));
    EXPECT_EQ(summary.menuPriority(Species::human)->caption,
              CareTexts::menuCaption(Level::urgent, caption(Species::human, "baby-diaper")));
    EXPECT_EQ(summary.menuPriority(Species::human)->level, Level::urgent);

    auto dog = settled();
    // This meter counts the other way from the rest, higher being worse: 90 is urgent, 75 only
    // soon, and the action is toilet in both cases.
    dog.state.bladderFullness = 90;
    summary = dog.reminderSummary(Species::dog, now);
    EXPECT_EQ(summary.urgency, CareUrgency::urgent);
    EXPECT_EQ(summary.needKey, "toilet");
    EXPECT_EQ(summary.actionID, "toilet");
    dog.state.bladderFullness = 75;
    summary = dog.reminderSummary(Species::dog, now);
    EXPECT_EQ(summary.urgency, CareUrgency::soon);
    EXPECT_EQ(summary.actionID, "toilet");
    EXPECT_EQ(summary.summary, CareTexts::careSoon({words(Species::dog).hygiene}));

    // Three due needs read as a list.
    auto cat = settled();
    cat.state.food = 20;
    // More than 10,800 seconds ago, so a meal is accepted and the sentence uses the plain meal
    // word instead of the settling phrase.
    cat.state.lastMeal = now - 20'000;
    cat.state.water = 20;
    cat.state.happiness = 25;
    summary = cat.reminderSummary(Species::cat, now);
    const auto& catWords = words(Species::cat);
    EXPECT_EQ(summary.summary, CareTexts::careSoon({catWords.meal, catWords.water, catWords.affection}));
    EXPECT_EQ(summary.needKey, "food,water,affection");
    // The sentence starts with the meal but the suggested action is water: the action is chosen by
    // an order of its own.
    EXPECT_EQ(summary.actionID, "water");
    EXPECT_EQ(summary.attentionActions, (std::set<std::string>{"water", "meal", "belly"}));
}

TEST(CareSummary, HungryPetWhoseMealIsSettling) {
    auto e = settled();
    e.state.food = 20;
    e.state.lastMeal = now - 3600;
    const auto summary = e.reminderSummary(Species::cat, now);
    // Two of the three hours are left: 10,800 less 3,600. Food at 20 makes a meal due already, so
    // both times meet at the moment it is accepted, 12:00.
    EXPECT_EQ(summary.mealAvailableAt, now + 7'200);
    EXPECT_EQ(summary.nextMealDueAt, now + 7'200);
    EXPECT_EQ(summary.nextMeal, CareTexts::nextMealSettling(CareCalendar::timeCaption(now + 7'200, now, utc)));
    EXPECT_EQ(summary.summary, CareTexts::careSoon({words(Species::cat).mealSettling}));
    // While a meal is refused, a treat is suggested in its place.
    EXPECT_EQ(summary.actionID, "treat");

    // A treat ten minutes ago rules that out too, so no action is left to suggest.
    e.state.lastTreat = now - 600;
    EXPECT_EQ(e.reminderSummary(Species::cat, now).actionID, "");
}

TEST(CareSummary, TwoMealsMoveTheScheduleToTomorrow) {
    auto e = settled();
    e.state.mealsToday = 2;
    // Twelve hours after this meal would be 18:00, but after two meals today the next one waits
    // for midnight.
    e.state.lastMeal = now - 4 * 3600;
    auto summary = e.reminderSummary(Species::cat, now);
    EXPECT_EQ(summary.nextMealDueAt, now + 14 * 3600); // tomorrow 00:00
    EXPECT_EQ(summary.nextMeal, CareTexts::nextMealAround(CareCalendar::timeCaption(now + 14 * 3600, now, utc)));
    // Food reaching 25 comes first.
    e.state.food = 30;
    summary = e.reminderSummary(Species::cat, now);
    // Falling from 30 to 25 at 2.9 an hour takes about 6,207 seconds, well before midnight. The
    // quotient is not a round number, hence the tolerance.
    EXPECT_NEAR(summary.nextMealDueAt, now + 5 / 2.9 * 3600, 1e-6);
    // Never before a meal is accepted.
    e.state.food = 25;
    // Food is at the limit, so a meal is due now, but the last one holds it back for another 7,200
    // seconds.
    e.state.lastMeal = now - 3600;
    EXPECT_EQ(e.reminderSummary(Species::cat, now).nextMealDueAt, now + 7'200);
}

TEST(CareSummary, RecoveryAndRest) {
    auto e = settled();
    // Past neglect alone calls for recovery, even with good meters. The action stays empty, and
    // the menu shows the recovery caption in its place.
    e.state.neglectSeconds = 50'000;
    auto summary = e.reminderSummary(Species::cat, now);
    EXPECT_EQ(summary.urgency, CareUrgency::soon);
    EXPECT_EQ(summary.summary, CareTexts::recovering);
    EXPECT_EQ(summary.actionID, "");
    EXPECT_EQ(summary.menuPriority(Species::cat)->caption,
              CareTexts::menuCaption(Level::soon, CareTexts::recoveryCaption));

    auto baby = settled();
    // The same health of 35 leads to different advice: a baby needs time and gets no action, a cat
    // gets medicine.
    baby.state.health = 35;
    summary = baby.reminderSummary(Species::human, now);
    EXPECT_EQ(summary.summary, CareTexts::careSoon({words(Species::human).recovery}));
    EXPECT_EQ(summary.actionID, "");
    auto cat = settled();
    cat.state.health = 35;
    cat.state.lastMedicine = 0;
    EXPECT_EQ(cat.reminderSummary(Species::cat, now).actionID, "medicine");
    EXPECT_EQ(cat.reminderSummary(Species::cat, now).summary, CareTexts::careSoon({words(Species::cat).medicine}));

    auto napping = settled();
    napping.state.energy = 20;
    // A rest with ten minutes to run hides the low energy; once it is over, a nap is asked for.
    napping.state.restUntil = now + 600;
    EXPECT_EQ(napping.reminderSummary(Species::cat, now).needKey, "");
    napping.state.restUntil = 0;
    EXPECT_EQ(napping.reminderSummary(Species::cat, now).needKey, "energy");
    EXPECT_EQ(napping.reminderSummary(Species::cat, now).actionID, "nap");
}

TEST(CareSummary, InactiveStates) {
    auto e = settled();
    // Care is still enabled here, so departure takes precedence over it.
    e.state.left = true;
    auto summary = e.reminderSummary(Species::cat, now);
    EXPECT_FALSE(summary.active);
    EXPECT_EQ(summary.state, CareSummaryState::departed);
    EXPECT_EQ(summary.urgency, CareUrgency::okay);
    EXPECT_EQ(summary.nextMealDueAt, 0);
    EXPECT_EQ(summary.careDay, "");
    EXPECT_EQ(summary.summary, CareTexts::stateLines(CareSummaryState::departed).summary);
    EXPECT_EQ(summary.nextMeal, CareTexts::stateLines(CareSummaryState::departed).nextMeal);
    EXPECT_FALSE(summary.menuPriority(Species::cat));

    auto melt = settled();
    melt.state.babyMeltdown = true;
    summary = melt.reminderSummary(Species::human, now);
    EXPECT_EQ(summary.state, CareSummaryState::babyMeltdown);
    EXPECT_EQ(melt.status(Species::human), CareStatus::meltdown);
    // In a meltdown the summary repeats the status sentence, whereas a departed pet's summary
    // comes from the state lines.
    EXPECT_EQ(summary.summary, melt.statusText(Species::human));
    EXPECT_EQ(summary.nextMeal, CareTexts::stateLines(CareSummaryState::babyMeltdown).nextMeal);
    // Turning care off does not end the meltdown; the status changes to its paused form.
    melt.state.enabled = false;
    EXPECT_EQ(melt.status(Species::human), CareStatus::meltdownPaused);
    EXPECT_EQ(melt.statusText(Species::human), CareTexts::status(Species::human, CareStatus::meltdownPaused));

    auto hidden = settled();
    hidden.decayAllowed = false;
    // Compares the whole value with a default one, so a field filled in while decay is not allowed
    // fails here.
    EXPECT_EQ(hidden.reminderSummary(Species::cat, now), CompanionCareSummary{});
}

TEST(CareSummary, StatusFirstMatchWins) {
    struct Case {
        Species species;
        double neglect, water, food, cleanliness, happiness, health, energy;
        CareStatus status;
    };
    using St = CareStatus;
    // Rows give neglect first, then the six meters. Run-down, sleepy and settled keep happiness at
    // 50, between 20, which reads as lonely, and 80, which reads as loved. With neglect at 50,000
    // and water at 20 the species matters: a baby is reported as thirsty, a cat as neglected.
    const Case cases[] = {
        {Species::cat, 130'000, 90, 90, 90, 90, 90, 90, St::heavyNeglect},
        {Species::human, 130'000, 90, 90, 90, 90, 90, 90, St::heavyNeglect},
        {Species::human, 50'000, 20, 90, 90, 90, 90, 90, St::thirsty},
        {Species::cat, 50'000, 20, 90, 90, 90, 90, 90, St::someNeglect},
        {Species::dog, 0, 90, 90, 20, 90, 90, 90, St::needsHygiene},
        {Species::cat, 0, 90, 90, 20, 90, 90, 90, St::needsHygiene},
        {Species::human, 0, 90, 90, 20, 90, 90, 90, St::needsHygiene},
        {Species::cat, 0, 90, 90, 90, 20, 90, 90, St::lonely},
        {Species::cat, 0, 90, 90, 90, 50, 35, 90, St::runDown},
        {Species::cat, 0, 90, 90, 90, 50, 90, 20, St::sleepy},
        {Species::cat, 0, 90, 90, 90, 80, 90, 90, St::loved},
        {Species::cat, 0, 90, 90, 90, 50, 90, 90, St::settled},
    };
    for (const auto& c : cases) {
        auto e = settled();
        auto& s = e.state;
        s.neglectSeconds = c.neglect, s.water = c.water, s.food = c.food, s.cleanliness = c.cleanliness;
        s.happiness = c.happiness, s.health = c.health, s.energy = c.energy;
        EXPECT_EQ(e.status(c.species), c.status) << rawValue(c.species) << " " << static_cast<int>(c.status);
        EXPECT_EQ(e.statusText(c.species), CareTexts::status(c.species, c.status));
    }
}

} // namespace tumbletoe
