#include "app/care/CompanionCareEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/care/CareEffects.h"
#include "app/care/CareTuning.h"
#include "app/care/LegacyJSON.h"
#include "app/core/CompanionCatalog.h"
#include "platform/core/Uuid.h"

namespace tumbletoe {

namespace {

namespace T = CareTuning;
using CareTuning::clampMeter;
using MeterDecay = CompanionCareEngine::MeterDecay;

void addSaturating(std::uint64_t& points) {
    if (points != std::numeric_limits<std::uint64_t>::max()) ++points;
}

// Care runs: actions are taken and, unless on holiday, the meters decay.
bool careRuns(const CompanionCareEngine& engine) {
    const auto& s = engine.state;
    return s.enabled && !s.left && s.babyMeltdown != true && engine.decayAllowed;
}

// Time advance, step by step.

void startDay(CompanionCareState& s, const std::string& today) {
    s.careDay = today;
    s.mealsToday = 0;
    s.waterToday = s.litterToday = s.playToday = s.affectionToday = false;
}

// The clock went back: the anchors follow it and nothing decays. A care day that was the day of
// the last update becomes today without losing its counts.
void followClockBack(CompanionCareState& s, double now, const std::string& today, const UserCalendar& calendar) {
    if (s.careDay == CareCalendar::dayKey(s.updatedAt, calendar))
        s.careDay = today;
    else if (s.careDay != today)
        startDay(s, today);
    s.dogNeedsSince = std::min(s.dogNeedsSince, now);
    s.shiftAnchors(now - s.updatedAt);
    s.updatedAt = now;
    s.boundTiming(now);
}

// Care does not run, or the family is on holiday: the care day follows the calendar with its
// counts, and every grace period and cooldown moves with the clock (not after a departure).
void standStill(CompanionCareState& s, double now, const std::string& today) {
    s.careDay = today;
    if (now > s.updatedAt) {
        if (!s.left) s.shiftAnchors(now - s.updatedAt);
        s.updatedAt = now;
    }
}

// The dog's bladder and bowel fill; a full one makes a mess where the dog is shown, at most one of
// each kind per call, and waits at 100 while the dog is not shown anywhere usable.
void advanceDogNeeds(CompanionCareState& s, double seconds, const std::optional<DogPlacement>& placement) {
    auto need = [&](double& fullness, double fillSeconds, DogAccident::Kind kind) {
        const double B = fullness + seconds / fillSeconds * 100;
        if (B < T::dueFullness) {
            fullness = B;
            return;
        }
        if (!placement || placement->displayID.empty() || !std::isfinite(placement->x) ||
            !std::isfinite(placement->y) || !std::isfinite(placement->size) || !(placement->size > 0)) {
            fullness = 100;
            return;
        }
        const double x = std::clamp(placement->x, 0.0, 1.0);
        const double y = std::clamp(placement->y, 0.0, 1.0);
        const bool already = std::any_of(s.dogAccidents.begin(), s.dogAccidents.end(), [&](const DogAccident& a) {
            return a.kind == kind && a.displayID == placement->displayID && std::fabs(a.x - x) < T::sameSpot &&
                   std::fabs(a.y - y) < T::sameSpot;
        });
        if (!already)
            s.dogAccidents.push_back(
                {platform::Uuid::random().text(), kind, placement->displayID, x, y, placement->size});
        fullness = std::fmod(std::max(B, 100.0), 100.0);
    };
    need(s.bladderFullness, T::dogBladderFillSeconds, DogAccident::Kind::pee);
    need(s.bowelFullness, T::dogBowelFillSeconds, DogAccident::Kind::poop);
}

// A ceiling as a limit of an interval that begins at `start`, counted `hoursLater` hours into it:
// a grace that ran out before continues as the same falling line.
MeterDecay::Limit limitFor(const T::Ceiling& ceiling, const CompanionCareState& s, double start, double hoursLater) {
    const double t = (std::max(s.*ceiling.anchor, s.careStartedAt) - start) / T::hour + ceiling.graceHours - hoursLater;
    return {std::max(t, 0.0), ceiling.value + std::min(t, 0.0) * ceiling.hourlyLoss, ceiling.hourlyLoss};
}

MeterDecay decayFor(const T::MeterRule& rule, const CompanionCareState& s, double initial, double hourlyLoss,
                    double start, double hoursLater) {
    MeterDecay decay{initial, hourlyLoss, {}};
    for (const auto& ceiling : rule.ceilings)
        if (ceiling.anchor) decay.limits.push_back(limitFor(ceiling, s, start, hoursLater));
    return decay;
}

// The four falling meters of an interval from `start`, at their own losses while the pet is well.
struct WellDecays {
    MeterDecay food, water, cleanliness, happiness;

    WellDecays(const CompanionCareState& s, double start)
        : food(decayFor(T::food, s, s.food, T::food.hourlyLoss, start, 0)),
          water(decayFor(T::water, s, s.water, T::water.hourlyLoss, start, 0)),
          cleanliness(decayFor(T::cleanliness, s, s.cleanliness, T::cleanliness.hourlyLoss, start, 0)),
          happiness(decayFor(T::happiness, s, s.happiness, T::happiness.hourlyLoss, start, 0)) {}
};

// How an interval of `hours` divides: first well (and within that comfortable), then neglected.
struct Phases {
    double well;        // hours from the start while every meter stays above its well threshold
    double comfortable; // hours while every meter stays above its comfort threshold (within `well`)
    double neglectLeft; // seconds of neglect left after the well phase's forgiveness
    double neglected;   // seconds of the interval after the well phase
    double counted;     // neglected seconds lived through: none beyond the point of leaving
    double decaying;    // hours the meters fall: the well phase and the counted neglect

    Phases(const CompanionCareState& s, const WellDecays& d, double hours) {
        well = std::min({hours, d.food.hoursAbove(T::food.well), d.water.hoursAbove(T::water.well),
                         d.cleanliness.hoursAbove(T::cleanliness.well), d.happiness.hoursAbove(T::happiness.well)});
        comfortable =
            std::min({well, d.food.hoursAbove(T::food.comfort), d.water.hoursAbove(T::water.comfort),
                      d.cleanliness.hoursAbove(T::cleanliness.comfort), d.happiness.hoursAbove(T::happiness.comfort)});
        neglectLeft = std::max(s.neglectSeconds - T::hour * (T::forgivenPerComfortableSecond * comfortable +
                                                             T::forgivenPerWellSecond * (well - comfortable)),
                               0.0);
        neglected = (hours - well) * T::hour;
        counted = std::min(std::max(neglected, 0.0), std::max(T::leavingNeglect - neglectLeft, 0.0));
        decaying = well + counted / T::hour;
    }
};

// Rest gains energy while a nap runs; awake time loses it.
void restAndTire(CompanionCareState& s, const Phases& p, double start) {
    const double rest = std::min(std::max((s.restUntil - start) / T::hour, 0.0), p.decaying);
    s.energy = clampMeter(s.energy + T::restingEnergyGainPerHour * rest);
    s.energy = clampMeter(s.energy - T::awakeEnergyLossPerHour * (p.decaying - rest));
}

// Health rises while the pet is comfortable and falls for every hour a meter spends at or below
// its well threshold; it never falls below the lowest health.
double healthAfter(const CompanionCareState& s, const WellDecays& d, const MeterDecay& neglectedHappiness,
                   const Phases& p) {
    double health = std::min(s.health + T::comfortableHealthGainPerHour * p.comfortable, 100.0);
    health -= T::water.healthLossPerHour * std::max(p.decaying - d.water.hoursAbove(T::water.well), 0.0);
    health -= T::food.healthLossPerHour * std::max(p.decaying - d.food.hoursAbove(T::food.well), 0.0);
    health -=
        T::cleanliness.healthLossPerHour * std::max(p.decaying - d.cleanliness.hoursAbove(T::cleanliness.well), 0.0);
    health -= T::happiness.healthLossPerHour *
              std::max(p.counted / T::hour - neglectedHappiness.hoursAbove(T::happiness.well), 0.0);
    return std::max(clampMeter(health), T::lowestHealth);
}

// The neglect account; at the point of leaving an animal leaves and a baby melts down.
void countNeglect(CompanionCareState& s, const Phases& p, bool baby) {
    s.neglectSeconds = std::min(p.neglectLeft + std::max(p.neglected, 0.0), T::leavingNeglect);
    if (s.neglectSeconds < T::leavingNeglect) return;
    if (baby) {
        s.babyMeltdown = true;
    } else {
        s.left = true;
        s.familyLovePoints = 0;
        s.departureAcknowledged = false;
    }
}

// One interval of `seconds` beginning at `start`, in closed form.
void simulate(CompanionCareState& s, double seconds, double start, bool baby) {
    const WellDecays decays(s, start);
    const Phases p(s, decays, seconds / T::hour);

    s.food = decays.food.value(p.decaying);
    s.water = decays.water.value(p.decaying);
    s.cleanliness = decays.cleanliness.value(p.decaying);
    // Happiness falls at its own loss through the well phase, then faster, with its ceilings
    // counted from the end of the well phase.
    const MeterDecay neglectedHappiness =
        decayFor(T::happiness, s, decays.happiness.value(p.well), T::neglectedHappinessLoss, start, p.well);
    s.happiness = neglectedHappiness.value(p.counted / T::hour);

    restAndTire(s, p, start);
    s.health = healthAfter(s, decays, neglectedHappiness, p);
    countNeglect(s, p, baby);
}

// A baby's interval: while the diaper is clean the bowel fills, and the diaper is soiled when it is
// full; the rest of the interval follows with the soiled diaper.
void advanceBaby(CompanionCareEngine& engine, double interval) {
    auto& s = engine.state;
    if (s.babyDiaperSoiled == true) {
        simulate(s, interval, s.updatedAt, true);
        return;
    }
    const double untilFull = std::max((100 - s.bowelFullness) * T::babyBowelSecondsPerPoint, 0.0);
    const double filling = std::min(untilFull, interval);
    if (filling > 0) simulate(s, filling, s.updatedAt, true);
    if (s.babyMeltdown == true) return;
    s.bowelFullness = std::min(s.bowelFullness + filling / T::babyBowelSecondsPerPoint, 100.0);
    if (interval >= untilFull) {
        engine.soilBabyDiaper();
        if (interval > untilFull) simulate(s, interval - untilFull, s.updatedAt + untilFull, true);
    }
}

// Care actions, step by step.

// Actions the engine knows by name: waking ends a nap, and sitting idle, waking and a poop are no
// time together.
constexpr std::string_view wakeAction = "wake";
constexpr std::array<std::string_view, 3> noTimeTogether{"idle", "wake", "poop"};
// The one activity of the pet's own that counts: a nap.
constexpr std::string_view napActivity = "nap";

// The effect of an action: from the species' care actions, else from its manual actions.
CareEffect effectOf(CompanionSpecies species, std::string_view actionID) {
    const std::string_view speciesID = rawValue(species);
    if (auto action = CompanionCatalog::action(speciesID, actionID, true)) return action->careEffect;
    if (auto action = CompanionCatalog::action(speciesID, actionID, false)) return action->careEffect;
    return CareEffect::none;
}

// One care action being applied, with the steps that answer it.
struct CareAction {
    using Result = CompanionCareEngine::CareResult;

    CompanionCareState& state;
    CompanionSpecies species;
    double now;
    bool earnsFamilyLove;
    int dutiesBefore;

    Result answer(CareEffect effect, CareOutcome outcome, bool changed) const {
        return {outcome, changed, std::string(careMessage(species, effect, outcome))};
    }

    bool coolingDown(const CareEffectRule& rule) const { return now - state.*rule.anchor < rule.cooldown; }

    bool refuses(const CareEffectRule& rule) const {
        if (!rule.onlyWhenRunDown) return coolingDown(rule);
        return (state.*rule.anchor != 0 && coolingDown(rule)) || !(state.health < T::runDown);
    }

    // What every success of the rule does: anchors, rest, meters and the day's duty.
    void takeEffect(const CareEffectRule& rule) const {
        state.*rule.anchor = now;
        if (rule.alsoMarks) state.*rule.alsoMarks = now;
        if (rule.rest > 0) state.restUntil = now + rule.rest;
        for (const auto& change : rule.changes) {
            if (!change.meter) continue;
            double& meter = state.*change.meter;
            meter = change.sets ? change.amount : clampMeter(meter + change.amount);
        }
        switch (rule.duty) {
        case CareDuty::none: break;
        case CareDuty::meal:
            state.mealsToday = std::min<std::int64_t>(state.mealsToday + 1, CompanionCareState::mealsCounted);
            break;
        case CareDuty::water: state.waterToday = true; break;
        case CareDuty::litter: state.litterToday = true; break;
        case CareDuty::play: state.playToday = true; break;
        case CareDuty::affection: state.affectionToday = true; break;
        }
    }

    // After a success: a Family Love point for the user's care, a completed care day when this
    // was the day's last duty, and neglect forgiven when the pet is comfortable again.
    Result complete(CareEffect effect) const {
        if (earnsFamilyLove) addSaturating(state.familyLovePoints);
        constexpr int completeDay = CompanionCareState::dutiesOfACompleteDay;
        if (dutiesBefore < completeDay && state.completedDuties() == completeDay &&
            state.lastCompletedCareDay < state.careDay) {
            if (state.completedCareDays < std::numeric_limits<std::int64_t>::max()) state.completedCareDays += 1;
            state.lastCompletedCareDay = state.careDay;
        }
        if (state.food >= T::food.comfort && state.water >= T::water.comfort &&
            state.cleanliness >= T::cleanliness.comfort && state.happiness >= T::happiness.comfort)
            state.neglectSeconds = std::max(state.neglectSeconds - T::neglectForgivenByCare, 0.0);
        return answer(effect, CareOutcome::done, true);
    }

    Result succeed(const CareEffectRule& rule) const {
        takeEffect(rule);
        return complete(rule.effect);
    }

    // An effect with a cooldown; play wakes a resting pet first.
    Result timed(const CareEffectRule& rule) const {
        bool woke = false;
        if (rule.wakes && state.restUntil > now) {
            state.restUntil = 0;
            woke = true;
        }
        if (refuses(rule)) return answer(rule.effect, CareOutcome::refused, woke);
        return succeed(rule);
    }

    // The litter box, the dog's toilet break or the baby's diaper change. A dog's toilet break
    // always empties it, and a soiled diaper is always changed; within the cooldown that is all.
    Result hygiene(const CareEffectRule& rule) const {
        const bool cooling = coolingDown(rule);
        switch (species) {
        case CompanionSpecies::dog: {
            const bool wasFull = state.bladderFullness > 0 || state.bowelFullness > 0;
            state.bladderFullness = 0;
            state.bowelFullness = 0;
            if (!cooling) return succeed(rule);
            if (wasFull) return answer(rule.effect, CareOutcome::partlyDone, true);
            return answer(rule.effect, CareOutcome::refused, false);
        }
        case CompanionSpecies::human: {
            const bool soiled = state.babyDiaperSoiled == true;
            if (cooling && !soiled) return answer(rule.effect, CareOutcome::refused, false);
            state.babyDiaperSoiled = false;
            state.bowelFullness = 0;
            if (!cooling) return succeed(rule);
            state.cleanliness = clampMeter(state.cleanliness + T::quickDiaperChange);
            return answer(rule.effect, CareOutcome::partlyDone, true);
        }
        case CompanionSpecies::cat: break;
        }
        if (cooling) return answer(rule.effect, CareOutcome::refused, false);
        return succeed(rule);
    }

    Result cleanUp() const {
        if (species != CompanionSpecies::dog || state.dogAccidents.empty()) return {};
        state.dogAccidents.clear();
        return complete(CareEffect::cleanup);
    }

    // An action without a care effect that the user chose: a point for time spent together, at
    // most one every timeTogetherSpacing.
    Result timeTogether(std::string_view actionID) const {
        const bool named = std::find(noTimeTogether.begin(), noTimeTogether.end(), actionID) != noTimeTogether.end();
        if (!earnsFamilyLove || named || !CompanionCatalog::action(rawValue(species), actionID, false)) return {};
        if (state.lastFamilyInteraction != 0 && now - state.lastFamilyInteraction < T::timeTogetherSpacing) return {};
        state.lastFamilyInteraction = now;
        addSaturating(state.familyLovePoints);
        return answer(CareEffect::none, CareOutcome::timeTogether, true);
    }
};

} // namespace

double CompanionCareEngine::MeterDecay::value(double hours) const {
    if (!(hours > 0)) return initial;
    double result = initial - hours * hourlyLoss;
    for (const auto& limit : limits) {
        if (limit.startsIn < hours) {
            const double ceiling =
                limit.startingValue - std::max(hourlyLoss, limit.hourlyLoss) * (hours - limit.startsIn);
            result = std::min(result, ceiling);
        }
    }
    return clampMeter(result);
}

double CompanionCareEngine::MeterDecay::hoursAbove(double threshold) const {
    double result = std::max((initial - threshold) / hourlyLoss, 0.0);
    for (const auto& limit : limits)
        result = std::min(result, limit.startsIn + std::max(limit.startingValue - threshold, 0.0) /
                                                       std::max(hourlyLoss, limit.hourlyLoss));
    return result;
}

void CompanionCareEngine::advance(double now, bool allowDecay, CompanionSpecies species,
                                  const std::optional<DogPlacement>& dogPlacement) {
    decayAllowed = allowDecay;
    if (!std::isfinite(now)) return;
    auto& s = state;
    const std::string today = CareCalendar::dayKey(now, calendar);
    if (now < s.updatedAt) return followClockBack(s, now, today, calendar);
    if (!careRuns(*this) || s.holiday) return standStill(s, now, today);
    if (s.careDay != today) startDay(s, today);

    if (species == CompanionSpecies::dog) {
        const double dogSeconds = std::max(now - std::max(s.updatedAt, s.dogNeedsSince), 0.0);
        advanceDogNeeds(s, std::min(dogSeconds, T::longestInterval), dogPlacement);
    }
    if (now == s.updatedAt) return;
    const double interval = std::min(now - s.updatedAt, T::longestInterval);
    if (species == CompanionSpecies::human)
        advanceBaby(*this, interval);
    else
        simulate(s, interval, s.updatedAt, false);
    s.updatedAt = now;
}

bool CompanionCareEngine::soilBabyDiaper() {
    if (!state.enabled || !decayAllowed || state.babyMeltdown == true || state.babyDiaperSoiled == true) return false;
    state.babyDiaperSoiled = true;
    state.bowelFullness = 100;
    state.cleanliness = clampMeter(state.cleanliness - T::soiledDiaperDirt);
    return true;
}

CareMood CompanionCareEngine::mood() const {
    const auto& s = state;
    if (!s.enabled || s.holiday || s.left || s.babyMeltdown == true) return CareMood::content;
    if (s.health < T::unwell) return CareMood::unwell;
    if (s.water < T::low || s.food < T::low) return CareMood::hungry;
    if (s.happiness < T::lonely) return CareMood::lonely;
    if (s.energy < T::low) return CareMood::tired;
    if (s.happiness > T::happy && s.health > T::healthy) return CareMood::happy;
    return CareMood::content;
}

CompanionCareEngine::CareResult CompanionCareEngine::applyCare(std::string_view actionID, CompanionSpecies species,
                                                               double now, bool earnsFamilyLove) {
    if (!careRuns(*this) || !std::isfinite(now)) return {};
    CareAction action{state, species, now, earnsFamilyLove, state.completedDuties()};
    if (actionID == wakeAction && state.restUntil > now) {
        state.restUntil = 0;
        return action.answer(CareEffect::none, CareOutcome::woke, true);
    }
    const CareEffect effect = effectOf(species, actionID);
    switch (effect) {
    case CareEffect::none: return action.timeTogether(actionID);
    case CareEffect::soilDiaper:
        if (soilBabyDiaper()) return action.answer(effect, CareOutcome::done, true);
        return action.answer(effect, CareOutcome::refused, false);
    case CareEffect::fuss: return action.answer(effect, CareOutcome::refused, false);
    case CareEffect::cleanup: return action.cleanUp();
    case CareEffect::hygiene: return action.hygiene(careEffectRule(effect));
    default: return action.timed(careEffectRule(effect));
    }
}

bool CompanionCareEngine::observeActivity(std::string_view activity, double now) {
    auto& s = state;
    if (!decayAllowed || !s.enabled || s.holiday || s.left || activity != napActivity || !std::isfinite(now))
        return false;
    if (now < s.restUntil || now - s.lastAutoNap < T::autoNapSpacing) return false;
    s.lastAutoNap = now;
    s.energy = clampMeter(s.energy + T::autoNapEnergy);
    return true;
}

} // namespace tumbletoe
