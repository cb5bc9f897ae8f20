/*
 * Turns the care state at a given moment into what the owner is told: the needs, their urgency,
 * the next meal, the actions to highlight and a status text. reminderSummary() first answers for
 * states in which care is not running, then builds a SummaryClock and passes one summary through
 * the meal schedule, the due needs, their wording and the offered actions. That order matters,
 * because the later steps read the meal times that scheduleMeals() wrote. status() is a separate
 * ladder of checks in which the first match wins, and menuPriority() works from a finished
 * summary. The diary itself is never changed here.
 */
#include "app/care/CompanionCareSummary.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/care/CareEffects.h"
#include "app/care/CareTexts.h"
#include "app/care/CareTuning.h"
#include "app/care/CompanionCareEngine.h"
#include "app/core/CompanionCatalog.h"
#include "app/core/RawValueTable.h"

namespace tumbletoe {

namespace {

constexpr RawValueTable<CareSummaryState, 7> stateNames{{{
    {CareSummaryState::starting, "starting"},
    {CareSummaryState::babyMeltdown, "babyMeltdown"},
    {CareSummaryState::departed, "departed"},
    {CareSummaryState::relaxed, "relaxed"},
    {CareSummaryState::holiday, "holiday"},
    {CareSummaryState::active, "active"},
    {CareSummaryState::diaryError, "diaryError"},
}}};
static_assert(stateNames.inCaseOrder());

constexpr RawValueTable<CareUrgency, 3> urgencyNames{{{
    {CareUrgency::okay, "okay"},
    {CareUrgency::soon, "soon"},
    {CareUrgency::urgent, "urgent"},
}}};
static_assert(urgencyNames.inCaseOrder());

// These names are also joined with commas into needKey, so a name must not contain a comma, and
// renaming one changes the keys.
constexpr RawValueTable<CareNeed, 9> needNames{{{
    {CareNeed::food, "food"},
    {CareNeed::water, "water"},
    {CareNeed::litter, "litter"},
    {CareNeed::toilet, "toilet"},
    {CareNeed::cleanup, "cleanup"},
    {CareNeed::affection, "affection"},
    {CareNeed::play, "play"},
    {CareNeed::energy, "energy"},
    {CareNeed::health, "health"},
}}};
static_assert(needNames.inCaseOrder());

} // namespace

std::string_view rawValue(CareSummaryState state) { return stateNames.rawValue(state); }
std::optional<CareSummaryState> careSummaryStateFromRawValue(std::string_view text) {
    return stateNames.fromRawValue(text);
}
std::string_view rawValue(CareUrgency urgency) { return urgencyNames.rawValue(urgency); }
std::optional<CareUrgency> careUrgencyFromRawValue(std::string_view text) { return urgencyNames.fromRawValue(text); }
std::string_view rawValue(CareNeed need) { return needNames.rawValue(need); }
std::optional<CareNeed> careNeedFromRawValue(std::string_view text) { return needNames.fromRawValue(text); }

// Gives nothing when care is inactive or all is okay, so a caption appears only for soon and
// urgent.
std::optional<CompanionCareSummary::MenuPriority> CompanionCareSummary::menuPriority(CompanionSpecies species) const {
    if (!active || urgency == CareUrgency::okay) return std::nullopt;
    const std::string_view speciesID = rawValue(species);
    MenuPriority priority;
    priority.level = urgency == CareUrgency::urgent ? MenuPriority::Level::urgent : MenuPriority::Level::soon;
    // The lookup is tried with true and then with false. An actionID that neither finds gets the
    // recovery caption.
    auto action = CompanionCatalog::action(speciesID, actionID, true);
    if (!action) action = CompanionCatalog::action(speciesID, actionID, false);
    priority.caption = CareTexts::menuCaption(priority.level, action ? action->caption : CareTexts::recoveryCaption);
    return priority;
}

namespace {

namespace T = CareTuning;
using E = CareEffect;

// The care action the summary offers for an effect, per species.
// clang-format off
constexpr std::array<std::pair<CareEffect, SpeciesTexts>, 9> offeredActions{{
    {E::meal,      forEveryone("meal")},
    {E::water,     forEveryone("water")},
    {E::hygiene,   {.baby = "baby-diaper", .dog = "toilet", .cat = "litter"}},
    {E::cleanup,   forEveryone("cleanup")},
    {E::affection, {.baby = "baby-cuddle", .dog = "belly", .cat = "belly"}},
    {E::play,      {.baby = "baby-toy", .dog = "fetch", .cat = "yarn"}},
    {E::nap,       forEveryone("nap")},
    {E::medicine,  forEveryone("medicine")},
    {E::treat,     forEveryone("treat")},
}};
// clang-format on

std::string offeredAction(CompanionSpecies species, CareEffect effect) {
    // An effect without a row yields an empty action, which offerActions() would still insert, so
    // a new candidate effect needs a row in offeredActions.
    for (const auto& [candidate, actions] : offeredActions)
        if (candidate == effect) return std::string(actions(species));
    return {};
}

// The summary's view of the diary at `now`. A clock that went back since the last advance shifts
// every anchor back by the same amount (the next advance will move them).
struct SummaryClock {
    // A reference, so the state must outlive the clock.
    const CompanionCareState& s;
    double now;
    double offset;   // 0, or how far the clock went back
    double lastMeal; // the shifted anchors (the last meal 0 when never given)
    double careStart;
    double updated;
    // Members are initialized in declaration order: today has to stay ahead of sameDay, and offset
    // ahead of the shifted anchors, because their initializers read them.
    std::string today;
    bool sameDay; // the diary's day counts are today's

    // With updatedAt 1000 and now 400 the offset is -600, so a meal at 900 counts as given at 300.
    // One at 500 would land at -100 and is held at 1, since 0 means that no meal was ever given.
    // After such a step back the day's counts are still taken as today's, even if the day key
    // differs.
    SummaryClock(const CompanionCareState& state, double now, const UserCalendar& calendar)
        : s(state), now(now), offset(std::min(now - state.updatedAt, 0.0)),
          lastMeal(state.lastMeal > 0 ? std::max(state.lastMeal + offset, 1.0) : 0),
          careStart(std::max(state.careStartedAt + offset, 1.0)), updated(state.updatedAt + offset),
          today(CareCalendar::dayKey(now, calendar)), sameDay(state.careDay == today || now < state.updatedAt) {}

    // A daily duty not done today whose anchor (or the start of care, if later) is a day old
    // within the reminder lead.
    bool overdue(double anchor, bool doneToday) const {
        // The done flag counts only while the diary's day is today; a flag left from an earlier
        // day does not hide the duty.
        if (sameDay && doneToday) return false;
        // For a duty never done the anchor is lower than the start of care, which then takes over,
        // so a new companion is not overdue from its first minute.
        return now + T::reminderLead >= std::max(std::max(anchor, s.careStartedAt) + offset, 1.0) + T::overdueAfter;
    }

    // The anchor's cooldown is over, or it was never set.
    bool readyAgain(double anchor, CareEffect effect) const {
        // Zero is tested before the offset is added, because a shifted zero would pass for a real
        // time.
        return anchor == 0 || now - (anchor + offset) >= careEffectRule(effect).cooldown;
    }
};

// When a meal is accepted and when it is due: twelve hours after the later of the start of care and
// the last meal, not before tomorrow after the day's meals, earlier when food falls low first.
void scheduleMeals(CompanionCareSummary& summary, const SummaryClock& clock, const UserCalendar& calendar) {
    const auto& s = clock.s;
    const double now = clock.now;
    // Never earlier than now, so once the cooldown is over it equals now, and that is how DueCare
    // sees that a meal is accepted.
    summary.mealAvailableAt = s.lastMeal > 0 ? std::max(now, clock.lastMeal + careEffectRule(E::meal).cooldown) : now;
    double schedule = std::max(clock.careStart, clock.lastMeal) + T::mealSchedule;
    if (clock.sameDay && s.mealsToday >= CompanionCareState::mealsCounted)
        schedule = std::max(schedule, CareCalendar::nextDayStart(now, calendar));
    // The moment food reaches the low mark, counted from the last update. For instance, 10 points
    // above it at a loss of 2 an hour gives 5 hours. Food already below it gives the update time
    // itself, so the meal is due as soon as one is accepted.
    const double hunger = clock.updated + std::max(s.food - T::low, 0.0) / T::food.hourlyLoss * T::hour;
    // Hunger can bring the meal forward from the schedule, but not to before a meal would be
    // accepted.
    summary.nextMealDueAt = std::max(summary.mealAvailableAt, std::min(hunger, schedule));

    if (summary.nextMealDueAt <= now) {
        summary.nextMeal = CareTexts::nextMealNow;
    } else {
        const std::string time = CareCalendar::timeCaption(summary.nextMealDueAt, now, calendar);
        // Food is low but the last meal is still in its cooldown, so the text speaks of settling
        // instead of just naming a time.
        if (s.food < T::low && summary.mealAvailableAt > now)
            summary.nextMeal = CareTexts::nextMealSettling(time);
        else
            summary.nextMeal = CareTexts::nextMealAround(time);
    }
    // Clamped while still 64 bits wide, so a negative or huge stored count cannot turn into a
    // wrong int. Counts from an earlier day show as 0.
    summary.mealsToday =
        clock.sameDay ? static_cast<int>(std::clamp<std::int64_t>(s.mealsToday, 0, CompanionCareState::mealsCounted))
                      : 0;
    summary.careDay = clock.today;
}

// What is due, and what would help.
struct DueCare {
    // The first row holds conditions that steer wording, urgency and offers; the second holds the
    // needs that can be named.
    bool soiled, dogFullUrgent, dogFullSoon, accidents, medicineAvailable, treatAvailable, mealAccepted;
    bool food, water, hygiene, toilet, affection, play, energy, health;

    // The summary must already have been through scheduleMeals(), because food and mealAccepted
    // depend on its times.
    DueCare(const SummaryClock& clock, const CompanionCareSummary& summary, CompanionSpecies species) {
        const auto& s = clock.s;
        const double now = clock.now;
        const bool dog = species == CompanionSpecies::dog;
        const bool animal = species == CompanionSpecies::cat || dog;
        // An absent flag compares unequal to true, so it counts as not soiled.
        soiled = s.babyDiaperSoiled == true;
        dogFullUrgent = dog && (s.bladderFullness >= T::dogToiletUrgent || s.bowelFullness >= T::dogToiletUrgent);
        dogFullSoon = dog && (s.bladderFullness >= T::dogToiletSoon || s.bowelFullness >= T::dogToiletSoon);
        accidents = dog && !s.dogAccidents.empty();
        medicineAvailable = animal && s.health < T::runDown && clock.readyAgain(s.lastMedicine, E::medicine);
        // Not limited to animals here; offerActions() adds that condition.
        treatAvailable = clock.readyAgain(s.lastTreat, E::treat);
        mealAccepted = now >= summary.mealAvailableAt;

        // The reminder starts ahead of the due time by the lead, so food can be due while a meal
        // is not accepted yet.
        food = s.food < T::low || now + T::reminderLead >= summary.nextMealDueAt;
        water = s.water < T::low || clock.overdue(s.lastWater, s.waterToday);
        hygiene = soiled || s.cleanliness < T::low || clock.overdue(s.lastLitter, s.litterToday);
        // Covers every hygiene reason plus a dog that will need to go soon; nameNeeds() then uses
        // hygiene to choose between the two keys.
        toilet = hygiene || dogFullSoon;
        affection = s.happiness < T::lonely || clock.overdue(s.lastAffection, s.affectionToday);
        play = clock.overdue(s.lastPlay, s.playToday);
        // A companion still resting is not reported as tired. The end of its rest is shifted like
        // the other anchors.
        energy = s.energy < T::low && s.restUntil + clock.offset <= now;
        health = s.health < T::runDown;
    }
};

// The need key, the urgency and the summary line.
void nameNeeds(CompanionCareSummary& summary, const SummaryClock& clock, const DueCare& due, CompanionSpecies species) {
    const auto& s = clock.s;
    const auto& words = CareTexts::needWords(species);
    std::vector<CareNeed> needs;
    std::vector<std::string_view> named;
    // Adds to both lists together, so each key in needs has its word at the same place in named.
    auto need = [&](bool isDue, CareNeed key, std::string_view word) {
        if (!isDue) return;
        needs.push_back(key);
        named.push_back(word);
    };
    // The same need gets a different word while the last meal is settling, so the user is not told
    // to give a meal that would be refused.
    need(due.food, CareNeed::food, clock.now < summary.mealAvailableAt ? words.mealSettling : words.meal);
    need(due.water, CareNeed::water, words.water);
    // Only the key differs: a dog that just needs to go gets the toilet key, and other hygiene
    // reasons get the litter key. The word is the same.
    need(due.toilet, due.hygiene ? CareNeed::litter : CareNeed::toilet, words.hygiene);
    need(due.accidents, CareNeed::cleanup, words.cleanup);
    need(due.affection, CareNeed::affection, words.affection);
    need(due.play, CareNeed::play, words.play);
    need(due.energy, CareNeed::energy, words.energy);
    // Medicine is named only when it can be given now; during its cooldown, or for a baby, the
    // line speaks of recovery.
    need(due.health, CareNeed::health, due.medicineAvailable ? words.medicine : words.recovery);
    // The calls above run in a fixed order, so the same needs always give the same key, such as
    // "food,water".
    for (std::size_t i = 0; i < needs.size(); ++i) {
        if (i) summary.needKey += ',';
        summary.needKey += rawValue(needs[i]);
    }

    // Urgent below a well threshold, when unwell, or after heavy neglect while not comfortable.
    const bool urgent = due.soiled || due.dogFullUrgent || s.food < T::food.well || s.water < T::water.well ||
                        s.cleanliness < T::cleanliness.well || s.happiness < T::happiness.well ||
                        s.health < T::unwell ||
                        (s.neglectSeconds >= T::heavyNeglect &&
                         (s.food < T::food.comfort || s.water < T::water.comfort ||
                          s.cleanliness < T::cleanliness.comfort || s.happiness < T::happiness.comfort));
    if (urgent) {
        summary.urgency = CareUrgency::urgent;
        // Urgency can come from the levels or from neglect with no need due, so the list of words
        // may be empty and a general line stands in.
        summary.summary = named.empty() ? std::string(CareTexts::steadyCare) : CareTexts::careNow(named);
    } else if (!named.empty()) {
        summary.urgency = CareUrgency::soon;
        summary.summary = CareTexts::careSoon(named);
    } else if (s.neglectSeconds >= T::someNeglect) {
        summary.urgency = CareUrgency::soon;
        summary.summary = CareTexts::recovering;
    } else {
        summary.urgency = CareUrgency::okay;
        summary.summary = CareTexts::comfortable;
    }
}

// The actions to highlight, most pressing first; the first is the one to offer.
void offerActions(CompanionCareSummary& summary, const SummaryClock& clock, const DueCare& due,
                  CompanionSpecies species) {
    const auto& s = clock.s;
    const bool animal = species != CompanionSpecies::human;
    // The order is the priority. An effect can appear several times: first for a level below its
    // well mark, then below low, and last when it is merely due. A dog with low food, no meal
    // accepted, a treat ready and play due, and nothing else, gets "treat" as actionID and both
    // "treat" and "fetch" highlighted.
    const std::pair<bool, CareEffect> candidates[] = {
        {due.soiled, E::hygiene},
        {s.water < T::water.well, E::water},
        {s.food < T::food.well && due.mealAccepted, E::meal},
        {s.cleanliness < T::cleanliness.well, E::hygiene},
        {s.happiness < T::happiness.well, E::affection},
        {due.medicineAvailable, E::medicine},
        {due.dogFullUrgent, E::hygiene},
        {s.water < T::low, E::water},
        {s.food < T::low && due.mealAccepted, E::meal},
        {s.cleanliness < T::low, E::hygiene},
        {s.happiness < T::lonely, E::affection},
        {animal && s.food < T::low && !due.mealAccepted && due.treatAvailable, E::treat},
        {due.dogFullSoon, E::hygiene},
        {due.accidents, E::cleanup},
        {due.energy, E::nap},
        {due.food && due.mealAccepted, E::meal},
        {due.water, E::water},
        {due.hygiene, E::hygiene},
        {due.affection, E::affection},
        {due.play, E::play},
    };
    for (const auto& [holds, effect] : candidates) {
        if (!holds) continue;
        std::string action = offeredAction(species, effect);
        // Only the first row that holds sets the offer. The copy is made before the next line
        // moves the string away.
        if (summary.actionID.empty()) summary.actionID = action;
        summary.attentionActions.insert(std::move(action));
    }
}

} // namespace

CompanionCareSummary CompanionCareEngine::reminderSummary(CompanionSpecies species, double now) const {
    const auto& s = state;
    CompanionCareSummary summary;
    // A meltdown takes its line from statusText(), which depends on the species and on whether
    // care is on; other states use fixed lines.
    const auto inactive = [&](CareSummaryState inactiveState) {
        const auto lines = CareTexts::stateLines(inactiveState);
        summary.state = inactiveState;
        summary.summary =
            inactiveState == CareSummaryState::babyMeltdown ? statusText(species) : std::string(lines.summary);
        summary.nextMeal = lines.nextMeal;
        return summary;
    };
    // The order decides which state is shown when several hold: a meltdown hides a departure, and
    // both are reported even with care switched off.
    if (s.babyMeltdown == true) return inactive(CareSummaryState::babyMeltdown);
    if (s.left) return inactive(CareSummaryState::departed);
    if (!s.enabled) return inactive(CareSummaryState::relaxed);
    if (s.holiday) return inactive(CareSummaryState::holiday);
    // Decay withheld (the pet is hidden): nothing is due, the starting summary stands.
    if (!decayAllowed || !std::isfinite(now)) return summary;

    const SummaryClock clock(s, now, calendar);
    scheduleMeals(summary, clock, calendar);
    const DueCare due(clock, summary, species);
    nameNeeds(summary, clock, due, species);
    offerActions(summary, clock, due, species);
    summary.active = true;
    summary.state = CareSummaryState::active;
    return summary;
}

// The two ladders differ in more than the meltdown check. With some neglect and water below low, a
// baby is reported as thirsty, while an animal shows the neglect. A soiled diaper ranks just below
// heavy neglect.
CareStatus CompanionCareEngine::status(CompanionSpecies species) const {
    const auto& s = state;
    using St = CareStatus;
    if (species == CompanionSpecies::human) {
        if (s.babyMeltdown == true) return s.enabled ? St::meltdown : St::meltdownPaused;
        if (s.left) return St::departed;
        if (!s.enabled) return St::relaxed;
        if (s.holiday) return St::holiday;
        if (s.neglectSeconds >= T::heavyNeglect) return St::heavyNeglect;
        if (s.babyDiaperSoiled == true) return St::diaperSoiled;
        if (s.water < T::low) return St::thirsty;
        if (s.neglectSeconds >= T::someNeglect) return St::someNeglect;
        if (s.food < T::low) return St::hungry;
        if (s.cleanliness < T::low) return St::needsHygiene;
    } else {
        if (s.left) return St::departed;
        if (!s.enabled) return St::relaxed;
        if (s.holiday) return St::holiday;
        if (s.neglectSeconds >= T::heavyNeglect) return St::heavyNeglect;
        if (s.neglectSeconds >= T::someNeglect) return St::someNeglect;
        if (s.water < T::low) return St::thirsty;
        if (s.food < T::low) return St::hungry;
        if (s.cleanliness < T::low) return St::needsHygiene;
    }
    // Shared by all species and reached only when nothing above applies, so a happy companion is
    // called loved only if it has no complaint at all.
    if (s.happiness < T::lonely) return St::lonely;
    if (s.health < T::runDown) return St::runDown;
    if (s.energy < T::low) return St::sleepy;
    if (s.happiness > T::happy) return St::loved;
    return St::settled;
}

// Also supplies the meltdown line in reminderSummary() and the store's answer to a care action
// during a meltdown, so the two agree for the same species.
std::string CompanionCareEngine::statusText(CompanionSpecies species) const {
    return std::string(CareTexts::status(species, status(species)));
}

} // namespace tumbletoe
