#include "app/care/CompanionCareSummary.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/care/CompanionCareEngine.h"
#include "app/care/RawValueTable.h"
#include "app/core/CompanionCatalog.h"

namespace {

constexpr RawValueTable<CareSummaryState, 7> stateNames{{
    {CareSummaryState::starting, "starting"},
    {CareSummaryState::babyMeltdown, "babyMeltdown"},
    {CareSummaryState::departed, "departed"},
    {CareSummaryState::relaxed, "relaxed"},
    {CareSummaryState::holiday, "holiday"},
    {CareSummaryState::active, "active"},
    {CareSummaryState::diaryError, "diaryError"},
}};

constexpr RawValueTable<CareUrgency, 3> urgencyNames{{
    {CareUrgency::okay, "okay"},
    {CareUrgency::soon, "soon"},
    {CareUrgency::urgent, "urgent"},
}};

constexpr RawValueTable<CareNeed, 9> needNames{{
    {CareNeed::food, "food"},
    {CareNeed::water, "water"},
    {CareNeed::litter, "litter"},
    {CareNeed::toilet, "toilet"},
    {CareNeed::cleanup, "cleanup"},
    {CareNeed::affection, "affection"},
    {CareNeed::play, "play"},
    {CareNeed::energy, "energy"},
    {CareNeed::health, "health"},
}};

} // namespace

std::string_view rawValue(CareSummaryState state) { return rawValueIn(stateNames, state); }
std::optional<CareSummaryState> careSummaryStateFromRawValue(std::string_view text) { return valueWithRawValue(stateNames, text); }
std::string_view rawValue(CareUrgency urgency) { return rawValueIn(urgencyNames, urgency); }
std::optional<CareUrgency> careUrgencyFromRawValue(std::string_view text) { return valueWithRawValue(urgencyNames, text); }
std::string_view rawValue(CareNeed need) { return rawValueIn(needNames, need); }
std::optional<CareNeed> careNeedFromRawValue(std::string_view text) { return valueWithRawValue(needNames, text); }

std::optional<CompanionCareSummary::MenuPriority> CompanionCareSummary::menuPriority(CompanionSpecies species) const {
    if (!active || urgency == CareUrgency::okay) return std::nullopt;
    const std::string_view speciesID = rawValue(species);
    MenuPriority priority;
    priority.level = urgency == CareUrgency::urgent ? MenuPriority::Level::urgent : MenuPriority::Level::soon;
    std::string caption = priority.level == MenuPriority::Level::urgent ? "Care now: " : "Care soon: ";
    auto action = CompanionCatalog::action(speciesID, actionID, true);
    if (!action) action = CompanionCatalog::action(speciesID, actionID, false);
    caption += action ? std::string(action->caption) : std::string("Allow time to recover");
    priority.caption = std::move(caption);
    return priority;
}

namespace {

std::string needList(const std::vector<std::string>& words) {
    if (words.size() == 1) return words[0];
    std::string text;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (i) text += ", ";
        text += words[i];
    }
    return text + " and " + words.back();
}

} // namespace

CompanionCareSummary CompanionCareEngine::reminderSummary(CompanionSpecies species, double now) const {
    const auto& s = state;
    CompanionCareSummary summary;
    if (s.babyMeltdown == true) {
        summary.state = CareSummaryState::babyMeltdown;
        summary.summary = statusText(species);
        summary.nextMeal = "Care will resume after a baby reset.";
        return summary;
    }
    if (s.left) {
        summary.state = CareSummaryState::departed;
        summary.summary = "Your pet is safe and looking for a new home.";
        summary.nextMeal = "No meals are due. Adopt a new companion when you are ready.";
        return summary;
    }
    if (!s.enabled) {
        summary.state = CareSummaryState::relaxed;
        summary.summary = "Relaxed companion \u2014 no daily duties.";
        summary.nextMeal = "Meals and attention are optional.";
        return summary;
    }
    if (s.holiday) {
        summary.state = CareSummaryState::holiday;
        summary.summary = "Holiday care is on. Your pet is in good paws.";
        summary.nextMeal = "Meals and daily care are covered while you are away.";
        return summary;
    }
    // Decay withheld (the pet is hidden): nothing is due, the starting summary stands.
    if (!decayAllowed || !std::isfinite(now)) return summary;

    const bool baby = species == CompanionSpecies::human;
    const bool dog = species == CompanionSpecies::dog;
    const bool animal = species == CompanionSpecies::cat || dog;

    const double O = std::min(now - s.updatedAt, 0.0);
    const double L = s.lastMeal > 0 ? std::max(s.lastMeal + O, 1.0) : 0;
    const double C = std::max(s.careStartedAt + O, 1.0);
    const double U = s.updatedAt + O;
    const std::string today = CareCalendar::dayKey(now, calendar);
    const bool sameDay = s.careDay == today || now < s.updatedAt;

    summary.mealAvailableAt = s.lastMeal > 0 ? std::max(now, L + 10'800) : now;
    double schedule = std::max(C, L) + 43'200;
    if (sameDay && s.mealsToday >= 2) schedule = std::max(schedule, CareCalendar::nextDayStart(now, calendar));
    const double hunger = U + std::max(s.food - 25, 0.0) / 2.9 * 3'600;
    summary.nextMealDueAt = std::max(summary.mealAvailableAt, std::min(hunger, schedule));

    if (summary.nextMealDueAt <= now) {
        summary.nextMeal = "Next meal: ready now.";
    } else {
        const std::string caption = CareCalendar::timeCaption(summary.nextMealDueAt, now, calendar);
        if (s.food < 25 && summary.mealAvailableAt > now)
            summary.nextMeal = "Next meal: after " + caption + " \u2014 the last meal is still settling.";
        else
            summary.nextMeal = "Next meal: around " + caption + ".";
    }
    summary.mealsToday = sameDay ? static_cast<int>(std::clamp<std::int64_t>(s.mealsToday, 0, 2)) : 0;
    summary.careDay = today;

    auto overdue = [&](double anchor, bool flag) {
        if (sameDay && flag) return false;
        return now + 7'200 >= std::max(std::max(anchor, s.careStartedAt) + O, 1.0) + 86'400;
    };
    const bool soiled = s.babyDiaperSoiled == true;
    const bool medicineAvailable =
        animal && s.health < 40 && (s.lastMedicine == 0 || now - (s.lastMedicine + O) >= 43'200);
    const bool treatAvailable = s.lastTreat == 0 || now - (s.lastTreat + O) >= 1'200;
    const bool dogFull90 = dog && (s.bladderFullness >= 90 || s.bowelFullness >= 90);
    const bool dogFull75 = dog && (s.bladderFullness >= 75 || s.bowelFullness >= 75);
    const bool accidents = dog && !s.dogAccidents.empty();

    const bool foodDue = s.food < 25 || now + 7'200 >= summary.nextMealDueAt;
    const bool waterDue = s.water < 25 || overdue(s.lastWater, s.waterToday);
    const bool hygieneDue = soiled || s.cleanliness < 25 || overdue(s.lastLitter, s.litterToday);
    const bool toiletDue = hygieneDue || dogFull75;
    const bool affectionDue = s.happiness < 30 || overdue(s.lastAffection, s.affectionToday);
    const bool playDue = overdue(s.lastPlay, s.playToday);
    const bool energyDue = s.energy < 25 && s.restUntil + O <= now;
    const bool healthDue = s.health < 40;

    std::vector<CareNeed> keys;
    std::vector<std::string> words;
    auto need = [&](bool due, CareNeed key, std::string word) {
        if (!due) return;
        keys.push_back(key);
        words.push_back(std::move(word));
    };
    need(foodDue, CareNeed::food, now < summary.mealAvailableAt ? "a meal once the last one has settled" : "a meal");
    need(waterDue, CareNeed::water, baby ? "a bottle" : "fresh water");
    need(toiletDue, hygieneDue ? CareNeed::litter : CareNeed::toilet, dog ? "a toilet break" : baby ? "a diaper change" : "clean litter");
    need(accidents, CareNeed::cleanup, "a desktop cleanup");
    need(affectionDue, CareNeed::affection, "attention");
    need(playDue, CareNeed::play, dog ? "a walk or playtime" : "playtime");
    need(energyDue, CareNeed::energy, "a nap");
    need(healthDue, CareNeed::health, medicineAvailable ? "medicine" : "time to recover");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) summary.needKey += ',';
        summary.needKey += rawValue(keys[i]);
    }

    const bool urgent = soiled || dogFull90 || s.food < 12 || s.water < 12 || s.cleanliness < 12 || s.happiness < 15 ||
                        s.health < 30 ||
                        (s.neglectSeconds >= 129'600 &&
                         (s.food < 30 || s.water < 30 || s.cleanliness < 25 || s.happiness < 30));
    if (urgent) {
        summary.urgency = CareUrgency::urgent;
        summary.summary = words.empty() ? "Needs steady meals, water and attention now."
                                        : "Needs care now: " + needList(words) + ".";
    } else if (!words.empty()) {
        summary.urgency = CareUrgency::soon;
        summary.summary = "Care soon: " + needList(words) + ".";
    } else if (s.neglectSeconds >= 43'200) {
        summary.urgency = CareUrgency::soon;
        summary.summary = "Recovering \u2014 keep up regular meals, water and attention.";
    } else {
        summary.urgency = CareUrgency::okay;
        summary.summary = "Comfortable \u2014 no care is due yet.";
    }

    const std::string affectionAction = baby ? "baby-cuddle" : "belly";
    const std::string playAction = baby ? "baby-toy" : dog ? "fetch" : "yarn";
    const std::string hygieneAction = baby ? "baby-diaper" : dog ? "toilet" : "litter";
    const bool mealAccepted = now >= summary.mealAvailableAt;
    const std::pair<bool, std::string> candidates[] = {
        {soiled, hygieneAction},
        {s.water < 12, "water"},
        {s.food < 12 && mealAccepted, "meal"},
        {s.cleanliness < 12, hygieneAction},
        {s.happiness < 15, affectionAction},
        {medicineAvailable, "medicine"},
        {dogFull90, "toilet"},
        {s.water < 25, "water"},
        {s.food < 25 && mealAccepted, "meal"},
        {s.cleanliness < 25, hygieneAction},
        {s.happiness < 30, affectionAction},
        {animal && s.food < 25 && !mealAccepted && treatAvailable, "treat"},
        {dogFull75, "toilet"},
        {accidents, "cleanup"},
        {energyDue, "nap"},
        {foodDue && mealAccepted, "meal"},
        {waterDue, "water"},
        {hygieneDue, hygieneAction},
        {affectionDue, affectionAction},
        {playDue, playAction},
    };
    for (const auto& [holds, action] : candidates) {
        if (!holds) continue;
        if (summary.actionID.empty()) summary.actionID = action;
        summary.attentionActions.insert(action);
    }
    summary.active = true;
    summary.state = CareSummaryState::active;
    return summary;
}

std::string CompanionCareEngine::statusText(CompanionSpecies species) const {
    const auto& s = state;
    if (species == CompanionSpecies::human) {
        if (s.babyMeltdown == true)
            return s.enabled ? "The baby is in a meltdown. Reset Baby to start over, or turn off Real Tumbletoe to pause."
                             : "Real Tumbletoe is paused. The baby\u2019s care and Family Love are saved.";
        if (s.left) return "Gone to find a family with better room service.";
        if (!s.enabled) return "Relaxed companion \u2014 no daily duties.";
        if (s.holiday) return "Holiday care is on. The baby is looked after.";
        if (s.neglectSeconds >= 129'600) return "The baby is very upset and needs care soon.";
        if (s.babyDiaperSoiled == true) return "A fresh diaper would feel much better.";
        if (s.water < 25) return "A bottle would help.";
        if (s.neglectSeconds >= 43'200) return "Your pet needs some love and proper care soon.";
        if (s.food < 25) return "Hungry \u2014 a proper meal would be lovely.";
        if (s.cleanliness < 25) return "The baby needs a diaper change.";
    } else {
        if (s.left) return "Gone to find a family with better room service.";
        if (!s.enabled) return "Relaxed companion \u2014 no daily duties.";
        if (s.holiday) return "Holiday care is on. Your pet is in good paws.";
        if (s.neglectSeconds >= 129'600) return "Feeling very unloved. A new family is starting to sound tempting.";
        if (s.neglectSeconds >= 43'200) return "Your pet needs some love and proper care soon.";
        if (s.water < 25) return "Thirsty \u2014 please freshen the water bowl.";
        if (s.food < 25) return "Hungry \u2014 a proper meal would be lovely.";
        if (s.cleanliness < 25)
            return species == CompanionSpecies::dog ? "A toilet break would make those paws much more comfortable."
                                      : "The litter box needs your attention.";
    }
    if (s.happiness < 30) return "A little lonely \u2014 some love and play would help.";
    if (s.health < 40) return "Feeling run-down. Regular meals, water, and care will help.";
    if (s.energy < 25) return "Sleepy \u2014 a cosy nap would feel wonderful.";
    if (s.happiness > 75) return "Loved, content, and absolutely in charge of this desktop.";
    return "Settled in. A little daily care keeps this companion happy.";
}
