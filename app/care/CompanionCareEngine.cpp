#include "app/care/CompanionCareEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/care/CareTuning.h"
#include "app/care/LegacyJSON.h"
#include "app/care/RawValueTable.h"
#include "app/core/CompanionCatalog.h"

namespace {

namespace T = CareTuning;
using CareTuning::clampMeter;
using MeterDecay = CompanionCareEngine::MeterDecay;

constexpr RawValueTable<CareMood, 6> moodNames{{
    {CareMood::content, "content"},
    {CareMood::unwell, "unwell"},
    {CareMood::hungry, "hungry"},
    {CareMood::lonely, "lonely"},
    {CareMood::tired, "tired"},
    {CareMood::happy, "happy"},
}};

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
        if (!placement || placement->displayID.empty() || !std::isfinite(placement->x) || !std::isfinite(placement->y) ||
            !std::isfinite(placement->size) || !(placement->size > 0)) {
            fullness = 100;
            return;
        }
        const double x = std::clamp(placement->x, 0.0, 1.0);
        const double y = std::clamp(placement->y, 0.0, 1.0);
        const bool already = std::any_of(s.dogAccidents.begin(), s.dogAccidents.end(), [&](const DogAccident& a) {
            return a.kind == kind && a.displayID == placement->displayID && std::fabs(a.x - x) < T::sameSpot &&
                   std::fabs(a.y - y) < T::sameSpot;
        });
        if (!already) s.dogAccidents.push_back({makeUUIDText(), kind, placement->displayID, x, y, placement->size});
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
        comfortable = std::min({well, d.food.hoursAbove(T::food.comfort), d.water.hoursAbove(T::water.comfort),
                                d.cleanliness.hoursAbove(T::cleanliness.comfort),
                                d.happiness.hoursAbove(T::happiness.comfort)});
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
    health -= T::cleanliness.healthLossPerHour * std::max(p.decaying - d.cleanliness.hoursAbove(T::cleanliness.well), 0.0);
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
    const MeterDecay neglectedHappiness = decayFor(T::happiness, s, decays.happiness.value(p.well),
                                                   T::neglectedHappinessLoss, start, p.well);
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

} // namespace

std::string_view rawValue(CareMood mood) { return rawValueIn(moodNames, mood); }
std::optional<CareMood> careMoodFromRawValue(std::string_view text) { return valueWithRawValue(moodNames, text); }

double CompanionCareEngine::MeterDecay::value(double hours) const {
    if (!(hours > 0)) return initial;
    double result = initial - hours * hourlyLoss;
    for (const auto& limit : limits) {
        if (limit.startsIn < hours) {
            const double ceiling = limit.startingValue - std::max(hourlyLoss, limit.hourlyLoss) * (hours - limit.startsIn);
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
    auto& s = state;
    if (!careRuns(*this) || !std::isfinite(now)) return {};
    const int dutiesBefore = s.completedDuties();

    CareEffect effect = CareEffect::none;
    const std::string_view speciesID = rawValue(species);
    if (auto action = CompanionCatalog::action(speciesID, actionID, true))
        effect = action->careEffect;
    else if (auto manual = CompanionCatalog::action(speciesID, actionID, false))
        effect = manual->careEffect;

    if (actionID == "wake" && s.restUntil > now) {
        s.restUntil = 0;
        return {"Awake and ready for a stretch.", true};
    }

    const bool baby = species == CompanionSpecies::human;
    const bool dog = species == CompanionSpecies::dog;
    auto add = [](double& meter, double amount) { meter = clampMeter(meter + amount); };
    auto coolingDown = [&](double anchor, double cooldown) { return now - anchor < cooldown; };

    auto complete = [&](std::string message) -> CareResult {
        if (earnsFamilyLove) addSaturating(s.familyLovePoints);
        if (dutiesBefore < 6 && s.completedDuties() == 6 && s.lastCompletedCareDay < s.careDay) {
            if (s.completedCareDays < std::numeric_limits<std::int64_t>::max()) s.completedCareDays += 1;
            s.lastCompletedCareDay = s.careDay;
        }
        if (s.food >= 30 && s.water >= 30 && s.cleanliness >= 25 && s.happiness >= 30)
            s.neglectSeconds = std::max(s.neglectSeconds - 7'200, 0.0);
        return {std::move(message), true};
    };

    if (effect == CareEffect::soilDiaper) {
        if (soilBabyDiaper()) return {"Time for a fresh diaper.", true};
        return {"The diaper already needs changing.", false};
    }
    if (effect == CareEffect::fuss) return {"A little fuss. Try a cuddle or check the diaper.", false};
    if (effect == CareEffect::meal) {
        if (coolingDown(s.lastMeal, 10'800))
            return {"The last meal is still settling. Try a cuddle or some play instead.", false};
        s.lastMeal = now;
        add(s.food, 65);
        add(s.energy, 5);
        add(s.happiness, 5);
        add(s.health, 2);
        s.mealsToday = std::min<std::int64_t>(s.mealsToday + 1, 2);
        return complete(baby  ? "A full tummy and a happy little smile."
                        : dog ? "Dinner is served. The chef receives one enthusiastic tail wag."
                              : "Dinner is served. The chef receives one approving purr.");
    }
    if (effect == CareEffect::water) {
        if (coolingDown(s.lastWater, 21'600))
            return {baby ? "The last bottle is still settling." : "The water is already fresh. Your tiny supervisor approves.",
                    false};
        s.lastWater = now;
        s.water = 100;
        add(s.health, 2);
        s.waterToday = true;
        return complete(baby ? "A bottle and some quiet snuggle time."
                             : "Fresh water, just how the household royalty likes it.");
    }
    if (effect == CareEffect::cleanup) {
        if (!dog || s.dogAccidents.empty()) return {};
        s.dogAccidents.clear();
        return complete("All clean. Your dog has a fresh patch of desktop.");
    }
    if (effect == CareEffect::hygiene) {
        const bool cooling = coolingDown(s.lastLitter, 14'400);
        auto fullSuccess = [&] {
            s.lastLitter = now;
            add(s.cleanliness, 70);
            add(s.happiness, 8);
            add(s.health, 3);
            s.litterToday = true;
            return complete(baby  ? "Fresh diaper. Much better!"
                            : dog ? "A little toilet break and a comfortable, happy companion."
                                  : "A fresh litter box. Five-star facilities.");
        };
        if (dog) {
            const bool wasFull = s.bladderFullness > 0 || s.bowelFullness > 0;
            s.bladderFullness = 0;
            s.bowelFullness = 0;
            if (!cooling) return fullSuccess();
            if (wasFull) return {"A quick toilet break. Your dog is comfortable again.", true};
            return {"That toilet break is still on the record. Time for something else.", false};
        }
        if (baby) {
            const bool soiled = s.babyDiaperSoiled == true;
            if (cooling && !soiled) return {"The diaper is still fresh.", false};
            s.babyDiaperSoiled = false;
            s.bowelFullness = 0;
            if (!cooling) return fullSuccess();
            add(s.cleanliness, 45);
            return {"Fresh diaper. Much better!", true};
        }
        if (cooling) return {"The litter box is already clean. Excellent housekeeping.", false};
        return fullSuccess();
    }
    if (effect == CareEffect::brush) {
        if (coolingDown(s.lastBrush, 7'200))
            return {baby ? "Still fresh from the last bath." : "That coat is already looking fabulous.", false};
        s.lastBrush = now;
        s.lastAffection = now;
        add(s.cleanliness, 12);
        add(s.happiness, 18);
        add(s.health, 2);
        s.affectionToday = true;
        return complete(baby ? "All clean after a little splash."
                             : "Brushed, adored, and a little more convinced they own you.");
    }
    if (effect == CareEffect::affection) {
        if (coolingDown(s.lastAffection, 900))
            return {baby ? "Still enjoying that cuddle." : "Still enjoying that cuddle. More belly rubs are always welcome.",
                    false};
        s.lastAffection = now;
        add(s.happiness, 24);
        s.affectionToday = true;
        return complete(baby  ? "A cosy cuddle and a happy baby."
                        : dog ? "Tail-wagging happiness. Your love has been officially noted."
                              : "Purr motor engaged. Your love has been officially noted.");
    }
    if (effect == CareEffect::play) {
        bool woke = false;
        if (s.restUntil > now) {
            s.restUntil = 0;
            woke = true;
        }
        if (coolingDown(s.lastPlay, 1'200))
            return {"That was a lovely play session. Let those little paws catch their breath.", woke};
        s.lastPlay = now;
        add(s.happiness, 26);
        add(s.energy, -7);
        add(s.food, -3);
        s.playToday = true;
        return complete(baby  ? "Little hands and big smiles. Playtime was a hit."
                        : dog ? "Good exercise, happy paws, and a very proud companion."
                              : "A good play session and a very proud little hunter.");
    }
    if (effect == CareEffect::nap) {
        if (coolingDown(s.lastNap, 3'600)) return {"The nap reservation is already confirmed.", false};
        s.lastNap = now;
        s.restUntil = now + 7'200;
        add(s.energy, 20);
        return complete("A cosy nap is on the agenda. Please hold all meetings.");
    }
    if (effect == CareEffect::medicine) {
        if ((s.lastMedicine != 0 && coolingDown(s.lastMedicine, 43'200)) || !(s.health < 40))
            return {"Medicine is for an unwell pet. Time, food, and fresh water help recovery.", false};
        s.lastMedicine = now;
        add(s.health, 20);
        return complete("Medicine taken. Keep the food and water bowls topped up while your pet recovers.");
    }
    if (effect == CareEffect::treat) {
        if (coolingDown(s.lastTreat, 1'200)) return {"That last treat was delicious. Meals still matter, though.", false};
        s.lastTreat = now;
        add(s.food, 6);
        add(s.happiness, 3);
        return complete("One tasty treat. It is a snack, not a meal.");
    }

    // Spending time together.
    if (!earnsFamilyLove || effect != CareEffect::none || actionID == "idle" || actionID == "wake" || actionID == "poop" ||
        !CompanionCatalog::action(speciesID, actionID, false))
        return {};
    if (s.lastFamilyInteraction != 0 && now - s.lastFamilyInteraction < 1'200) return {};
    s.lastFamilyInteraction = now;
    addSaturating(s.familyLovePoints);
    return {"A little time together.", true};
}

bool CompanionCareEngine::observeActivity(std::string_view activity, double now) {
    auto& s = state;
    if (!decayAllowed || !s.enabled || s.holiday || s.left || activity != "nap" || !std::isfinite(now)) return false;
    if (now < s.restUntil || now - s.lastAutoNap < T::autoNapSpacing) return false;
    s.lastAutoNap = now;
    s.energy = clampMeter(s.energy + T::autoNapEnergy);
    return true;
}
