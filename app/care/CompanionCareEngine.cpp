#include "app/care/CompanionCareEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/care/LegacyJSON.h"
#include "app/care/RawValueTable.h"
#include "app/core/CompanionCatalog.h"

namespace {

constexpr double leavingNeglect = 172'800;   // 48 hours
constexpr double longestInterval = 1'209'600; // 14 days
constexpr double bowelSecondsPerPoint = 432;  // 100 points in 12 hours

double clampMeter(double value) {
    if (!std::isfinite(value)) return 0;
    return std::clamp(value, 0.0, 100.0);
}

// A meter's ceiling: its anchor, grace in hours, the ceiling at the end of the grace and its fall.
struct Ceiling {
    double anchor;
    double graceHours;
    double value;
    double hourlyLoss;
};

CompanionCareEngine::MeterDecay::Limit limitFor(const Ceiling& c, double careStartedAt, double start, double hoursLater) {
    const double t = (std::max(c.anchor, careStartedAt) - start) / 3600.0 + c.graceHours - hoursLater;
    return {std::max(t, 0.0), c.value + std::min(t, 0.0) * c.hourlyLoss, c.hourlyLoss};
}

void addSaturating(std::uint64_t& points) {
    if (points != std::numeric_limits<std::uint64_t>::max()) ++points;
}

constexpr RawValueTable<CareMood, 6> moodNames{{
    {CareMood::content, "content"},
    {CareMood::unwell, "unwell"},
    {CareMood::hungry, "hungry"},
    {CareMood::lonely, "lonely"},
    {CareMood::tired, "tired"},
    {CareMood::happy, "happy"},
}};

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

bool CompanionCareEngine::careRuns() const {
    return state.enabled && !state.left && state.babyMeltdown != true && decayAllowed;
}

void CompanionCareEngine::advance(double now, bool allowDecay, CompanionSpecies species,
                                  const std::optional<DogPlacement>& dogPlacement) {
    decayAllowed = allowDecay;
    if (!std::isfinite(now)) return;
    auto& s = state;
    const double S = now;
    const std::string today = CareCalendar::dayKey(S, calendar);

    auto resetDay = [&] {
        s.careDay = today;
        s.mealsToday = 0;
        s.waterToday = s.litterToday = s.playToday = s.affectionToday = false;
    };

    if (S < s.updatedAt) {
        if (s.careDay == CareCalendar::dayKey(s.updatedAt, calendar))
            s.careDay = today;
        else if (s.careDay != today)
            resetDay();
        s.dogNeedsSince = std::min(s.dogNeedsSince, S);
        s.shiftAnchors(S - s.updatedAt);
        s.updatedAt = S;
        s.boundTiming(S);
        return;
    }

    if (!s.enabled || s.holiday || s.left || s.babyMeltdown == true || !decayAllowed) {
        s.careDay = today;
        if (S > s.updatedAt) {
            if (!s.left) s.shiftAnchors(S - s.updatedAt);
            s.updatedAt = S;
        }
        return;
    }

    if (s.careDay != today) resetDay();

    if (species == CompanionSpecies::dog)
        advanceDogNeeds(std::min(std::max(S - std::max(s.updatedAt, s.dogNeedsSince), 0.0), longestInterval), dogPlacement);

    if (S == s.updatedAt) return;
    const double E = std::min(S - s.updatedAt, longestInterval);

    if (species == CompanionSpecies::human) {
        if (s.babyDiaperSoiled == true) {
            simulate(E, s.updatedAt, true);
        } else {
            const double F = std::max((100 - s.bowelFullness) * bowelSecondsPerPoint, 0.0);
            const double P = std::min(F, E);
            if (P > 0) simulate(P, s.updatedAt, true);
            if (s.babyMeltdown != true) {
                s.bowelFullness = std::min(s.bowelFullness + P / bowelSecondsPerPoint, 100.0);
                if (E >= F) {
                    soilBabyDiaper();
                    if (E > F) simulate(E - F, s.updatedAt + F, true);
                }
            }
        }
    } else {
        simulate(E, s.updatedAt, false);
    }
    s.updatedAt = S;
}

void CompanionCareEngine::advanceDogNeeds(double seconds, const std::optional<DogPlacement>& placement) {
    auto need = [&](double& fullness, double fillSeconds, DogAccident::Kind kind) {
        const double B = fullness + seconds / fillSeconds * 100;
        if (B < 99.999999999) {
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
        const bool already = std::any_of(state.dogAccidents.begin(), state.dogAccidents.end(), [&](const DogAccident& a) {
            return a.kind == kind && a.displayID == placement->displayID && std::fabs(a.x - x) < 0.0001 &&
                   std::fabs(a.y - y) < 0.0001;
        });
        if (!already) state.dogAccidents.push_back({makeUUIDText(), kind, placement->displayID, x, y, placement->size});
        fullness = std::fmod(std::max(B, 100.0), 100.0);
    };
    need(state.bladderFullness, 28'800, DogAccident::Kind::pee);
    need(state.bowelFullness, 57'600, DogAccident::Kind::poop);
}

void CompanionCareEngine::simulate(double seconds, double start, bool baby) {
    auto& s = state;
    const double H = seconds / 3600.0;
    const double care = s.careStartedAt;
    const Ceiling affection{s.lastAffection, 24, 70, 2};
    const Ceiling play{s.lastPlay, 48, 50, 1.5};

    const MeterDecay food{s.food, 2.9, {limitFor({s.lastMeal, 24, 70, 3}, care, start, 0)}};
    const MeterDecay water{s.water, 2.7, {limitFor({s.lastWater, 24, 70, 3}, care, start, 0)}};
    const MeterDecay cleanliness{s.cleanliness, 1.6, {limitFor({s.lastLitter, 24, 70, 2}, care, start, 0)}};
    const MeterDecay happiness{s.happiness, 1.25, {limitFor(affection, care, start, 0), limitFor(play, care, start, 0)}};

    const double W = std::min({H, food.hoursAbove(12), water.hoursAbove(12), cleanliness.hoursAbove(12),
                               happiness.hoursAbove(15)});
    const double C = std::min({W, food.hoursAbove(30), water.hoursAbove(30), cleanliness.hoursAbove(25),
                               happiness.hoursAbove(30)});
    const double M = std::max(s.neglectSeconds - 3600 * (4 * C + 0.25 * (W - C)), 0.0);
    const double N = (H - W) * 3600;
    const double K = std::min(std::max(N, 0.0), std::max(leavingNeglect - M, 0.0));
    const double D = W + K / 3600;

    s.food = food.value(D);
    s.water = water.value(D);
    s.cleanliness = cleanliness.value(D);
    const double h1 = happiness.value(W);
    const MeterDecay neglected{h1, 1.75, {limitFor(affection, care, start, W), limitFor(play, care, start, W)}};
    s.happiness = neglected.value(K / 3600);

    const double R = std::min(std::max((s.restUntil - start) / 3600, 0.0), D);
    s.energy = clampMeter(s.energy + 18 * R);
    s.energy = clampMeter(s.energy - 0.65 * (D - R));

    double health = std::min(s.health + 1.8 * C, 100.0);
    health -= 3.0 * std::max(D - water.hoursAbove(12), 0.0);
    health -= 2.5 * std::max(D - food.hoursAbove(12), 0.0);
    health -= 1.0 * std::max(D - cleanliness.hoursAbove(12), 0.0);
    health -= 0.8 * std::max(K / 3600 - neglected.hoursAbove(15), 0.0);
    s.health = std::max(clampMeter(health), 1.0);

    s.neglectSeconds = std::min(M + std::max(N, 0.0), leavingNeglect);
    if (s.neglectSeconds >= leavingNeglect) {
        if (baby) {
            s.babyMeltdown = true;
        } else {
            s.left = true;
            s.familyLovePoints = 0;
            s.departureAcknowledged = false;
        }
    }
}

bool CompanionCareEngine::soilBabyDiaper() {
    if (!state.enabled || !decayAllowed || state.babyMeltdown == true || state.babyDiaperSoiled == true) return false;
    state.babyDiaperSoiled = true;
    state.bowelFullness = 100;
    state.cleanliness = clampMeter(state.cleanliness - 38);
    return true;
}

CareMood CompanionCareEngine::mood() const {
    const auto& s = state;
    if (!s.enabled || s.holiday || s.left || s.babyMeltdown == true) return CareMood::content;
    if (s.health < 30) return CareMood::unwell;
    if (s.water < 25 || s.food < 25) return CareMood::hungry;
    if (s.happiness < 30) return CareMood::lonely;
    if (s.energy < 25) return CareMood::tired;
    if (s.happiness > 75 && s.health > 70) return CareMood::happy;
    return CareMood::content;
}

CompanionCareEngine::CareResult CompanionCareEngine::applyCare(std::string_view actionID, CompanionSpecies species,
                                                               double now, bool earnsFamilyLove) {
    auto& s = state;
    if (!careRuns() || !std::isfinite(now)) return {};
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
    if (now < s.restUntil || now - s.lastAutoNap < 1'800) return false;
    s.lastAutoNap = now;
    s.energy = clampMeter(s.energy + 12);
    return true;
}
