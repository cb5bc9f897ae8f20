// What the pet does next when an action has run its time: with automatic play it alternates
// between activities it picks itself and short rests ("idle" or "stroll"); with cursor play it
// goes back to the pointer; with neither it idles.
#include <algorithm>
#include <initializer_list>
#include <span>

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatBehaviorMath.h"
#include "app/behaviour/CatBehaviorTuning.h"

namespace tumbletoe {

using namespace cat_behavior_math;
namespace tuning = cat_behavior_tuning;

namespace {

using Actions = std::span<const PetAction>;

// What may follow `prev` as the next automatic activity; a name listed twice counts twice.
Actions candidateList(CompanionSpecies species, PetAction prev, bool tired, double energy) {
    using A = PetAction;
    const auto is = [&](std::initializer_list<PetAction> actions) {
        return std::find(actions.begin(), actions.end(), prev) != actions.end();
    };
    if (species == CompanionSpecies::human) {
        static constexpr A fed[] = {A::idle, A::babySoother, A::babyGiggle, A::nap};
        static constexpr A moved[] = {A::idle, A::babyToy, A::babyGiggle, A::nap};
        static constexpr A sleepy[] = {A::babySoother, A::nap, A::idle};
        static constexpr A lively[] = {A::stroll,     A::stroll,      A::babyToy, A::babyStand,
                                       A::babyGiggle, A::babySoother, A::nap,     A::poop};
        if (is({A::meal, A::drink})) return fed;
        if (is({A::stroll, A::babyStand})) return moved;
        return tired ? Actions(sleepy) : Actions(lively);
    }
    if (species == CompanionSpecies::dog) {
        static constexpr A fed[] = {A::groom, A::idle, A::playbow, A::poop};
        static constexpr A played[] = {A::idle, A::groom, A::curious, A::playbow};
        static constexpr A groomedTired[] = {A::nap, A::nap, A::idle};
        static constexpr A groomed[] = {A::stroll, A::curious, A::playbow, A::idle};
        static constexpr A tricksTired[] = {A::nap, A::groom, A::idle};
        static constexpr A tricks[] = {A::fetch, A::chew, A::stroll, A::curious};
        static constexpr A sleepy[] = {A::stroll, A::curious, A::groom, A::chew, A::nap, A::nap};
        static constexpr A lively[] = {A::stroll,   A::stroll,   A::curious, A::fetch, A::chew,
                                       A::squirrel, A::catChase, A::playbow, A::shake, A::nap};
        if (is({A::meal, A::drink, A::treat})) return fed;
        if (is({A::fetch, A::squirrel, A::catChase, A::cursor})) return played;
        if (is({A::groom, A::chew})) return tired ? Actions(groomedTired) : Actions(groomed);
        if (is({A::playbow, A::shake, A::paw})) return tired ? Actions(tricksTired) : Actions(tricks);
        return tired ? Actions(sleepy) : Actions(lively);
    }
    static constexpr A fed[] = {A::groom, A::groom, A::idle, A::knead, A::poop};
    static constexpr A played[] = {A::curious, A::groom, A::groom, A::idle, A::knead};
    static constexpr A groomedTired[] = {A::knead, A::nap, A::nap, A::idle};
    static constexpr A groomed[] = {A::knead, A::curious, A::stroll, A::idle};
    static constexpr A kneadedTired[] = {A::nap, A::nap, A::groom};
    static constexpr A kneaded[] = {A::nap, A::groom, A::stroll, A::curious};
    static constexpr A sleepy[] = {A::stroll, A::curious, A::groom, A::knead, A::nap, A::nap, A::box};
    static constexpr A livelyPounce[] = {A::stroll,    A::stroll, A::curious, A::yarn, A::butterfly,
                                         A::butterfly, A::groom,  A::knead,   A::box,  A::pounce};
    static constexpr A livelyNap[] = {A::stroll,    A::stroll, A::curious, A::yarn, A::butterfly,
                                      A::butterfly, A::groom,  A::knead,   A::box,  A::nap};
    if (is({A::meal, A::drink, A::treat})) return fed;
    if (is({A::yarn, A::butterfly, A::pounce, A::cursor})) return played;
    if (is({A::groom})) return tired ? Actions(groomedTired) : Actions(groomed);
    if (is({A::knead, A::box})) return tired ? Actions(kneadedTired) : Actions(kneaded);
    if (tired) return sleepy;
    return energy > tuning::choice::pouncingEnergy ? Actions(livelyPounce) : Actions(livelyNap);
}

} // namespace

void CatBehavior::queueFollowingActivity() {
    if (settings_.cursorPlay) {
        queueAction(PetAction::cursor, true, std::nullopt);
        return;
    }
    if (!settings_.autoPlay) {
        queueAction(PetAction::idle, false, std::nullopt);
        return;
    }
    const bool restDue = settings_.activityRestSeconds > 0 && (!state_.restingAfter || state_.pending);
    if (restDue) {
        startRest();
    } else {
        continueWith(automaticAction());
    }
}

// A rest follows the action: the action itself when it is the rest activity, else the rest is
// queued.
void CatBehavior::startRest() {
    const PetAction rest = chooseRest();
    if (rest != state_.action) {
        queueAction(rest, false, state_.action);
        return;
    }
    state_.restingAfter = state_.action;
    choice_.currentAutomatic = false;
    choice_.restStartAge = state_.age;
    state_.duration = state_.age + settings_.activityRestSeconds;
    if (rest == PetAction::stroll && distance(state_.position, state_.target) <= tuning::arrival::distance) {
        chooseTarget(tuning::setUps::firstWaypointLeast + tuning::setUps::firstWaypointSpread * draw());
    }
}

// The rest the allowed list leaves, or a draw between the two.
PetAction CatBehavior::chooseRest() {
    if (settings_.automaticActivities) {
        if (!settings_.allowsAutomatically(PetAction::stroll)) return PetAction::idle;
        if (!settings_.allowsAutomatically(PetAction::idle)) return PetAction::stroll;
    }
    return draw() < tuning::choice::strollRestChance ? PetAction::stroll : PetAction::idle;
}

// An idle or a rest that is chosen again simply goes on as the automatic activity.
void CatBehavior::continueWith(PetAction choice) {
    if (!state_.pending && choice == state_.action && (state_.action == PetAction::idle || state_.restingAfter)) {
        state_.restingAfter.reset();
        choice_.currentAutomatic = true;
        state_.duration = state_.age + stretchedLength(choice);
        return;
    }
    queueAction(choice, true, std::nullopt);
}

PetAction CatBehavior::automaticAction() {
    const PetAction prev = state_.restingAfter ? *state_.restingAfter : state_.action;
    // A nap is followed by waking, and waking by a stroll, without a draw.
    if (prev == PetAction::nap && settings_.allowsAutomatically(PetAction::wake)) {
        choice_.previousAuto = PetAction::wake;
        return PetAction::wake;
    }
    if (prev == PetAction::wake && settings_.allowsAutomatically(PetAction::stroll)) {
        choice_.previousAuto = PetAction::stroll;
        return PetAction::stroll;
    }
    const Actions listed = candidateList(settings_.species, prev, lowEnergy(), settings_.energy);
    std::vector<PetAction> candidates(listed.begin(), listed.end());
    if (settings_.automaticActivities) {
        candidates = allowedCandidates(prev, std::move(candidates));
        if (candidates.empty()) return PetAction::idle;
    }
    // Avoid repeating what just ran or was picked last, unless nothing else is left.
    std::vector<PetAction> fresh;
    for (const PetAction name : candidates) {
        if (name != prev && name != choice_.previousAuto) fresh.push_back(name);
    }
    const std::vector<PetAction>& pool = fresh.empty() ? candidates : fresh;
    choice_.previousAuto = pool[pickIndex(draw(), pool.size())];
    return *choice_.previousAuto;
}

// The candidates narrowed to the allowed list, or now and then the whole list as far as the
// species can perform it. Empty where the pet should idle instead (the draws happen in this order).
std::vector<PetAction> CatBehavior::allowedCandidates(PetAction prev, std::vector<PetAction> candidates) {
    const auto& allowed = *settings_.automaticActivities;
    if (allowed.empty()) return {};
    if (prev != PetAction::idle && settings_.allowsAutomatically(PetAction::idle) &&
        draw() < tuning::choice::idleChance) {
        return {};
    }
    std::vector<PetAction> inList;
    for (const PetAction name : candidates) {
        if (settings_.allowsAutomatically(name)) inList.push_back(name);
    }
    // The allowed names the species can perform, in the list's order; unknown names drop out.
    std::vector<PetAction> performable;
    for (const auto& name : allowed) {
        const auto known = petActionFromRawValue(name);
        if (known && PetCatalog::canPerform(settings_.species, *known)) performable.push_back(*known);
    }
    if (inList.empty()) return performable;
    return draw() < tuning::choice::wholeListChance ? performable : inList;
}

} // namespace tumbletoe
