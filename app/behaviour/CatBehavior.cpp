// The behaviour's life: creation, settings and the stage, requests, beginning actions, the update
// and its status. The automatic choice, travel, the games and the movement step have files of
// their own (CatBehaviorChoice.cpp, CatBehaviorTravel.cpp, CatBehaviorGames.cpp,
// CatBehaviorMovement.cpp); their numbers are in CatBehaviorTuning.h.
#include "app/behaviour/CatBehavior.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "app/behaviour/CatBehaviorMath.h"
#include "app/behaviour/CatBehaviorTuning.h"
#include "app/core/RawValueTable.h"

namespace tumbletoe {

using namespace cat_behavior_math;
namespace tuning = cat_behavior_tuning;

namespace {

constexpr RawValueTable<FetchPhase, 6> fetchPhaseNames{{{
    {FetchPhase::throwing, "throw"},
    {FetchPhase::outbound, "outbound"},
    {FetchPhase::pickup, "pickup"},
    {FetchPhase::returning, "return"},
    {FetchPhase::drop, "drop"},
    {FetchPhase::done, "done"},
}}};
// The template size and the row order both have to follow FetchPhase, so a new phase needs its row
// at the matching place and a larger count.
static_assert(fetchPhaseNames.inCaseOrder());

// Actions that last exactly their length, without the random stretch: these and the baby's own
// activities.
bool isFixedLength(PetAction action) {
    using A = PetAction;
    // plannedDuration replaces the stretched or rest length of these actions with the catalogue's
    // own, so an action listed here never runs for the rest time either.
    constexpr A fixed[] = {A::fetch, A::cursor, A::meal, A::drink, A::brush, A::litter, A::toilet, A::poop};
    if (std::find(std::begin(fixed), std::end(fixed), action) != std::end(fixed)) return true;
    const auto baby = PetCatalog::babyActivityLengths();
    return std::any_of(baby.begin(), baby.end(), [&](const auto& row) { return row.first == action; });
}

double lengthOf(PetAction action, double fallback) { return PetCatalog::length(action).value_or(fallback); }

} // namespace

std::string_view rawValue(FetchPhase phase) { return fetchPhaseNames.rawValue(phase); }

std::optional<FetchPhase> fetchPhaseFromRawValue(std::string_view rawValue) {
    return fetchPhaseNames.fromRawValue(rawValue);
}

// MARK: - Creation

std::uint64_t CatBehavior::makeSeed() {
    // Zero is left out of the range because the constructor swaps it for zeroSeedReplacement,
    // which would make that one seed come up twice as often.
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> distribution(1, std::numeric_limits<std::uint64_t>::max());
    return distribution(device);
}

// Only the generator is set here; everything else starts from the member defaults. One of them is
// paused_ = true, so update does nothing until setPaused(false).
CatBehavior::CatBehavior(std::uint64_t seed) : random_{seed == 0 ? zeroSeedReplacement : seed} {}

CatBehavior::~CatBehavior() = default;

// Every call moves the generator on, so adding, dropping or reordering a draw changes all later
// choices made from the same seed.
double CatBehavior::draw() { return random_.next(); }

// Cursor play outranks automatic play: with both switched on, the pet follows the pointer and
// neither rests nor picks activities.
bool CatBehavior::automaticPlayInForce() const { return settings_.autoPlay && !settings_.cursorPlay; }

bool CatBehavior::lowEnergy() const { return settings_.energy < tuning::choice::tiredEnergy || moodSlowsDown(); }

// The care mood counts only in care mode. Outside it, a tired or unwell mood left in the settings
// has no effect and energy alone decides.
bool CatBehavior::moodSlowsDown() const {
    return settings_.careMode && (settings_.careMood == CareMood::tired || settings_.careMood == CareMood::unwell);
}

// Being near the target is not enough: a pet still running through the spot has not arrived until
// its speed has dropped too.
bool CatBehavior::hasArrived() const {
    return distance(state_.position, state_.target) < tuning::arrival::distance &&
           state_.speed < tuning::arrival::standingSpeed;
}

const DogMorphology& CatBehavior::morphology() const { return DogMorphology::find(settings_.breed); }

// MARK: - Settings

void CatBehavior::configure(const PetModelValues& values) {
    // The old values are taken before the merge overwrites them. The steps below compare against
    // them, so that an update repeating the same settings does not restart anything.
    const double sizeBefore = settings_.size;
    const CompanionSpecies speciesBefore = settings_.species;
    const DogBreed breedBefore = settings_.breed;
    const bool cursorPlayBefore = settings_.cursorPlay;
    const bool autoPlayBefore = settings_.autoPlay;
    const glm::dvec2 targetBefore = state_.target;
    settings_.merge(values);
    // A pet that has left still takes the new settings but no longer reacts to them.
    if (state_.departed) return;

    // This comes before all other reactions, since queueAction refuses every request while the
    // meltdown is on.
    if (settings_.babyMeltdown) {
        enterMeltdown();
        return;
    }
    // The flag is off again, so requests are accepted and the crying settles into idle. The idle
    // now waiting also keeps the steps below from treating the pet as free.
    if (state_.action == PetAction::babyMeltdown) queueAction(PetAction::idle, false, std::nullopt);

    const bool inForce = automaticPlayInForce();
    followAutomaticPlay(inForce, autoPlayBefore && !cursorPlayBefore);
    // The breed matters only for dogs; a changed breed setting on another species is no change of
    // appearance to react to.
    const bool speciesChanged = settings_.species != speciesBefore ||
                                (settings_.species == CompanionSpecies::dog && settings_.breed != breedBefore);
    if (speciesChanged) followSpeciesChange(inForce);
    followCursorPlay(cursorPlayBefore);
    if (inForce && settings_.automaticActivities) replaceDisallowedActivity();
    if (settings_.size != sizeBefore || speciesChanged) refitToSafeArea();
    // Any of the steps above may have moved the target. The path is then planned anew with the
    // bend it already had, so the pet does not swing to a different curve.
    if (state_.target != targetBefore) planTravel(travel_.pathBend);
}

// The baby sits crying in the middle of the stage; only the clocks run.
void CatBehavior::enterMeltdown() {
    // Further settings updates during the meltdown must not restart it or set its age back to
    // zero.
    if (state_.action == PetAction::babyMeltdown) return;
    state_.restingAfter.reset();
    // begin copies this flag into currentAutomatic, so it is cleared first; otherwise the meltdown
    // could count as an activity the pet chose.
    choice_.pendingAutomatic = false;
    begin(PetAction::babyMeltdown);
    // begin leaves the action in its enter phase at weight 0, and update runs no movement step
    // during a meltdown that could raise it. The full pose is therefore set directly.
    state_.phase = CatPhase::active;
    state_.weight = 1;
    state_.position = {width_ / 2, height_ / 2};
    state_.velocity = {0, 0};
    state_.yaw = state_.speed = 0;
}

// With automatic play in force an idle pet rests, a changed rest time counts at once and a rest
// the allowed list no longer holds becomes the other rest; without it nothing rests.
void CatBehavior::followAutomaticPlay(bool inForce, bool wasInForce) {
    if (!inForce) {
        state_.restingAfter.reset();
        return;
    }
    // The rest counts from now, not from when the idle began. An idle already 3 s old with a rest
    // time of 10 s gets a start of 3 and ends at age 13.
    if (!wasInForce && state_.action == PetAction::idle && !state_.pending) {
        state_.restingAfter = PetAction::idle;
        choice_.restStartAge = state_.age;
    }
    if (!state_.restingAfter) return;
    // When an action waits, begin works out its duration instead, so the settling one keeps its
    // own.
    if (!state_.pending) state_.duration = restDuration();
    // Without rest time the current rest is over at once; queueFollowingActivity sees no rest due
    // and goes straight to an automatic choice.
    if (settings_.activityRestSeconds == 0) {
        queueFollowingActivity();
    } else if (settings_.automaticActivities) {
        const PetAction resting = state_.pending ? *state_.pending : state_.action;
        // Idle needs no permission as the other rest, but stroll does. If the list allows neither,
        // an idle rest stays.
        if (!settings_.allowsAutomatically(resting) &&
            (resting == PetAction::stroll || settings_.allowsAutomatically(PetAction::stroll))) {
            // The other rest keeps the time already rested.
            const double elapsed = (state_.pending ? 0 : state_.age) - choice_.restStartAge;
            queueAction(resting == PetAction::stroll ? PetAction::idle : PetAction::stroll, false, state_.restingAfter);
            // queueAction sets the start to 0, so this must come after it. The negative start
            // carries the rest over: after 4 s of a 10 s rest it is -4, and the new rest is
            // planned for 6 s.
            choice_.restStartAge = -std::max(elapsed, 0.0);
        }
    }
}

// A new species or breed settles into idle unless the pet is leaving or what waits suits it.
void CatBehavior::followSpeciesChange(bool inForce) {
    if (state_.departed || state_.action == PetAction::leave || state_.pending == PetAction::leave) return;
    // A waiting action the new species can perform is left alone, as it replaces the current one
    // soon anyway.
    if (state_.pending && PetCatalog::canPerform(settings_.species, *state_.pending)) return;
    queueAction(PetAction::idle, false, inForce ? std::optional(PetAction::idle) : std::nullopt);
}

// Cursor play takes over an idle pet; switched off, the pointer game settles into idle.
void CatBehavior::followCursorPlay(bool wasOn) {
    if (settings_.cursorPlay) {
        // Only an idle pet with nothing waiting is taken over here. Any other action runs its
        // time, after which queueFollowingActivity queues the pointer game.
        if (state_.action == PetAction::idle && !state_.pending) queueAction(PetAction::cursor, true, std::nullopt);
    } else if (wasOn &&
               (state_.pending == PetAction::cursor || (!state_.pending && state_.action == PetAction::cursor))) {
        // With automatic play on, the idle is a rest after the pointer game, so the next choice is
        // made from what may follow that game.
        queueAction(PetAction::idle, false, settings_.autoPlay ? std::optional(PetAction::cursor) : std::nullopt);
    }
}

// An automatic activity the allowed list no longer holds gives way to a new choice (an idle with
// an empty list stays).
void CatBehavior::replaceDisallowedActivity() {
    // What waits is judged before what runs, since the running action is already ending. Requested
    // actions and rests are queued as not automatic and so are left alone.
    std::optional<PetAction> activity;
    if (state_.pending) {
        if (choice_.pendingAutomatic) activity = *state_.pending;
    } else if (choice_.currentAutomatic) {
        activity = state_.action;
    }
    if (!activity || settings_.allowsAutomatically(*activity)) return;
    // An empty list makes the automatic choice fall back to idle, so replacing this idle would
    // only settle the pet into another one at each settings update.
    if (*activity == PetAction::idle && settings_.automaticActivities->empty()) return;
    queueAction(automaticAction(), true, std::nullopt);
}

// After the size or the species changed: the target back into the new safe area.
void CatBehavior::refitToSafeArea() {
    const SafeArea area = safeArea();
    // A leaving pet needs its way out worked out again; holding its target in the safe area would
    // keep it on the stage.
    if (state_.action == PetAction::leave) {
        prepareDeparture();
    } else {
        // Only the target is moved. The pet keeps its position and walks to the new spot rather
        // than jumping.
        state_.target.x = bounded(state_.target.x, area.left, area.right);
        state_.target.y = bounded(state_.target.y, area.top, area.bottom);
        constrainFetchTargets();
    }
    if (chaseScene_) chaseScene_->resize(width_, height_, area, settings_.size);
}

// MARK: - Stage and pause

void CatBehavior::resize(double newWidth, double newHeight) {
    // The negated comparisons also refuse NaN, for which every comparison is false. Letting zero
    // through would make the scale factors below divide by it on the next call.
    if (!std::isfinite(newWidth) || !std::isfinite(newHeight) || !(newWidth > 0) || !(newHeight > 0)) return;
    // The cap comes before the comparison with the current size, so repeating an oversized request
    // counts as no change.
    newWidth = std::min(newWidth, tuning::stage::largestSide);
    newHeight = std::min(newHeight, tuning::stage::largestSide);
    if (initializedBounds_) {
        if (newWidth == width_ && newHeight == height_) return;
        // Points keep their relative place on the stage: going from 1200 to 600 wide gives a
        // factor of 0.5 and moves x from 636 to 318.
        const double fx = newWidth / width_;
        const double fy = newHeight / height_;
        for (glm::dvec2* point : {&state_.position, &state_.target, &state_.gaze, &state_.fetchHome,
                                  &fetchAim_.destination, &state_.fetchBall}) {
            point->x *= fx;
            point->y *= fy;
        }
        width_ = newWidth;
        height_ = newHeight;
    } else {
        width_ = newWidth;
        height_ = newHeight;
        // The first real size does not scale the default points but places the pet afresh, at a
        // fixed fraction of the stage.
        state_.position.x = state_.target.x = state_.gaze.x = tuning::stage::firstPlacementX * width_;
        state_.position.y = state_.target.y = state_.gaze.y = tuning::stage::firstPlacementY * height_;
        initializedBounds_ = true;
    }
    const SafeArea area = safeArea();
    // A leaving pet's x stays free, since bounding it would pull the pet back onto the stage it is
    // walking off. Its y is still held.
    if (state_.action != PetAction::leave) {
        state_.position.x = bounded(state_.position.x, area.left, area.right);
        state_.target.x = bounded(state_.target.x, area.left, area.right);
    }
    state_.position.y = bounded(state_.position.y, area.top, area.bottom);
    state_.target.y = bounded(state_.target.y, area.top, area.bottom);
    if (state_.action == PetAction::leave) prepareDeparture();
    constrainFetchTargets();
    if (chaseScene_) chaseScene_->resize(width_, height_, area, settings_.size);
    // Stored pointer samples are in the old stage's pixels and would point to the wrong spot now.
    pointer_.sample.reset();
    pointer_.filtered.reset();
    planTravel(travel_.pathBend);
}

void CatBehavior::setPaused(bool paused) { paused_ = paused; }

// MARK: - Requests

bool CatBehavior::queueAction(PetAction next, bool automatic, std::optional<PetAction> restAfter) {
    // All refusals come before the first write, so a refused request leaves the current action,
    // its rest and anything waiting untouched.
    if (!PetCatalog::canPerform(settings_.species, next) || state_.departed || settings_.babyMeltdown) return false;
    state_.restingAfter = restAfter;
    // A queued rest counts from the start of its own action. Callers that carry rested time over
    // set this again afterwards.
    choice_.restStartAge = 0;
    state_.pending = next;
    choice_.pendingAutomatic = automatic;
    // A second request while settling only replaces what waits.
    if (state_.phase != CatPhase::settle) {
        // The chase's stage and age are noted when settling starts, so the pose can hold still;
        // without a chase it counts as finished.
        settle_.chaseStage = chaseScene_ ? chaseScene_->stage : ChaseScene::Stage::finished;
        settle_.chaseAge = chaseScene_ ? chaseScene_->stageAge : 0;
        state_.phase = CatPhase::settle;
        state_.phaseAge = 0;
        // Settling may start before the pose is fully reached, so the weight at this moment is
        // kept. A later request must not overwrite it, or the pose would jump.
        settle_.startWeight = state_.weight;
        state_.changeNumber += 1;
    }
    return true;
}

void CatBehavior::resetForAppearanceChangeWhilePaused() {
    // A running pet would visibly snap, as this skips settling altogether. A pet that is leaving
    // or about to leave is not called back.
    if (!paused_ || state_.departed || state_.action == PetAction::leave || state_.pending == PetAction::leave) {
        return;
    }
    state_.action = PetAction::idle;
    state_.pending.reset();
    choice_.pendingAutomatic = choice_.currentAutomatic = false;
    state_.phase = CatPhase::enter;
    settle_.startWeight = state_.speed = state_.turnRate = state_.age = state_.phaseAge = state_.weight = 0;
    state_.velocity = {0, 0};
    // The pet stays where it stands and keeps its heading; with the target on its own position
    // there is nowhere left to walk.
    state_.target = state_.gaze = state_.position;
    if (automaticPlayInForce()) {
        state_.restingAfter = PetAction::idle;
    } else {
        state_.restingAfter.reset();
    }
    choice_.restStartAge = 0;
    // Unlike begin, this takes the plain idle length without the random stretch, so the duration
    // uses up no draw.
    state_.duration =
        state_.restingAfter ? settings_.activityRestSeconds : lengthOf(PetAction::idle, tuning::lengths::fallback);
    state_.fetchPhase = FetchPhase::done;
    state_.fetchAge = 0;
    chaseScene_.reset();
    pointer_.sample.reset();
    pointer_.filtered.reset();
    // Minus infinity makes any time since the last sample endless, so an earlier pointer cannot
    // pass for a recent one.
    pointer_.seenAt = -std::numeric_limits<double>::infinity();
    travel_.waypointPause = 0;
    travel_.waitingAtWaypoint = false;
    planTravel(0);
    state_.changeNumber += 1;
    // An idle pet reset to idle has still begun anew; the raised number tells those watching it
    // so, just as begin does.
    state_.enterNumber += 1;
}

// MARK: - Beginning an action

void CatBehavior::begin(PetAction next) {
    // The flag moves from the waiting action to the running one, and must be copied before it is
    // cleared.
    choice_.currentAutomatic = choice_.pendingAutomatic;
    choice_.pendingAutomatic = false;
    state_.action = next;
    state_.pending.reset();
    state_.phase = CatPhase::enter;
    state_.age = state_.phaseAge = state_.weight = 0;
    state_.changeNumber += 1;
    state_.enterNumber += 1;
    // The action and restingAfter must be in place by now, as both decide the length. Its draw
    // also comes before those of setUpAction, which keeps the sequence for a seed.
    state_.duration = plannedDuration();

    // A fresh start where the pet stands.
    state_.target = state_.gaze = state_.position;
    travel_.waypointPause = 0;
    travel_.waitingAtWaypoint = false;
    travel_.pursuitBeat = 0;
    state_.fetchPhase = FetchPhase::done;
    state_.fetchAge = 0;
    chaseScene_.reset();
    pointer_.filtered.reset();
    planTravel(0);
    // This comes last because it may set a target, a path, the approach phase, a fetch or a chase,
    // all of which the lines above reset.
    setUpAction();
}

// A rest lasts the rest time; any other action its length, stretched unless it is fixed.
double CatBehavior::plannedDuration() {
    // The later lines override the earlier ones, so a fixed length wins even over a rest. Outside
    // a rest the stretch is drawn even when its result is then replaced.
    double duration = state_.restingAfter ? restDuration() : stretchedLength(state_.action);
    if (state_.action == PetAction::babyMeltdown) duration = 0;
    if (isFixedLength(state_.action)) duration = lengthOf(state_.action, tuning::lengths::fixedFallback);
    return duration;
}

double CatBehavior::stretchedLength(PetAction action) {
    return (tuning::lengths::stretchLeast + tuning::lengths::stretchSpread * draw()) *
           lengthOf(action, tuning::lengths::fallback);
}

// The start can be negative when rested time was carried over. With a start of -8 and a rest time
// cut to 5 s the sum is -3, which becomes 0: the rest is already over.
double CatBehavior::restDuration() const { return std::max(0.0, choice_.restStartAge + settings_.activityRestSeconds); }

void CatBehavior::setUpAction() {
    namespace setUps = tuning::setUps;
    // Actions not listed stay on the spot, since begin has put their target on the pet's own
    // position.
    switch (state_.action) {
    case PetAction::stroll:
    case PetAction::butterfly: chooseTarget(setUps::firstWaypointLeast + setUps::firstWaypointSpread * draw()); break;
    case PetAction::nap: setUpNap(); break;
    case PetAction::pounce: {
        const double r = draw();
        chooseTarget((setUps::pounceLeast + setUps::pounceSpread * r) * locomotionPace());
        break;
    }
    case PetAction::curious: setUpCurious(); break;
    // The start is kept in behaviour time, which does not restart with the action's age and stands
    // still while paused.
    case PetAction::cursor: pointer_.cursorStartedAt = state_.clock; break;
    case PetAction::leave: prepareDeparture(); break;
    case PetAction::fetch: prepareFetch(); break;
    case PetAction::squirrel:
    case PetAction::catChase: startChase(); break;
    default: break;
    }
}

// A spot somewhere in the safe area; a spot away from the pet is walked to first.
void CatBehavior::setUpNap() {
    namespace setUps = tuning::setUps;
    const SafeArea area = safeArea();
    // Two separate statements fix which draw serves which direction.
    const double r1 = draw();
    const double r2 = draw();
    state_.target.x = area.left + (area.right - area.left) * (setUps::napAcrossLeast + setUps::napAcrossSpread * r1);
    state_.target.y = area.top + (area.bottom - area.top) * (setUps::napDownLeast + setUps::napDownSpread * r2);
    planTravel(setUps::napBend * settings_.size);
    // Already close enough, the pet lies down in the enter phase that begin set.
    if (distance(state_.position, state_.target) > tuning::arrival::distance) state_.phase = CatPhase::approach;
}

// The pet walks to stand below and left of a desktop icon and looks at it; without icons it looks
// around a spot nearby.
void CatBehavior::setUpCurious() {
    namespace setUps = tuning::setUps;
    const double size = settings_.size;
    const auto& icons = settings_.iconTargets;
    if (icons.empty()) {
        chooseTarget(setUps::lookAroundRadius);
        state_.gaze = {state_.target.x, state_.target.y - setUps::lookAroundAbove * size};
        return;
    }
    // The icon is drawn first and the bend last; a swap would change what a seed produces.
    const glm::dvec2 icon = icons[pickIndex(draw(), icons.size())];
    const SafeArea area = safeArea();
    // Near an edge the standing spot is pushed back into the safe area, while the gaze stays on
    // the icon itself.
    state_.target.x = bounded(icon.x - setUps::iconLeft * size, area.left, area.right);
    state_.target.y = bounded(icon.y + setUps::iconBelow * size, area.top, area.bottom);
    state_.gaze = icon;
    // Taking 0.5 off lets the path curve to either side: a draw of 0.25 gives minus a quarter of
    // the range, 0.75 plus a quarter.
    planTravel((draw() - 0.5) * setUps::iconBendRange * size);
}

// MARK: - Update

void CatBehavior::update(double deltaTime) {
    if (paused_ || state_.departed || !(deltaTime > 0) || !std::isfinite(deltaTime)) return;
    // Time beyond the cap is dropped, not caught up later, so a long stall does not make the pet
    // leap ahead.
    const double span = std::min(deltaTime, tuning::update::longestSpan);
    if (settings_.babyMeltdown) {
        state_.clock += span;
        state_.age += span;
        return;
    }
    namespace update = tuning::update;
    // Rounding up keeps the sub-steps short enough, and the slack stops a product just above a
    // whole number from costing an extra step. At least one step always runs, so the division
    // below is never by zero.
    const int count = std::max(1, static_cast<int>(std::ceil(update::subStepsPerSecond * span - update::subStepSlack)));
    const double h = span / count;
    const std::int64_t startEnter = state_.enterNumber;
    for (int index = 0; index < count; ++index) {
        advanceMotion(h);
        if (state_.departed) return;
        // A new action starts at the beginning of a frame: the rest of this one only passes.
        if (state_.enterNumber != startEnter) {
            // The clock still passes for the steps not run, while the new action's age does not.
            // If an action begins in the second of four steps, index is 1 and two steps are added.
            state_.clock += h * (count - index - 1);
            return;
        }
    }
}

PetModelValues CatBehavior::status() const {
    // The position is reported in whole pixels, while the behaviour itself keeps the fractions.
    const auto whole = [](double value) { return guardedInteger(std::round(value)); };
    return {
        {"type", "status"},
        {"action", std::string(rawValue(state_.action))},
        {"phase", std::string(rawValue(state_.phase))},
        {"paused", paused_},
        {"name", settings_.name},
        {"coat", settings_.coat},
        {"x", whole(state_.position.x)},
        {"y", whole(state_.position.y)},
        {"species", std::string(rawValue(settings_.species))},
        {"breed", std::string(rawValue(settings_.breed))},
        {"cursorPlay", settings_.cursorPlay},
        {"fetchPhase", std::string(rawValue(state_.fetchPhase))},
        {"fetchAge", state_.fetchAge},
        {"chaseEscapeProgress", chaseScene_ ? chaseScene_->escapeProgress() : 0.0},
        {"autoPlay", settings_.autoPlay},
        {"departed", state_.departed},
        {"ready", true},
    };
}

} // namespace tumbletoe
