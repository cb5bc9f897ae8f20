#include "app/behaviour/CatBehavior.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <span>

#include "app/behaviour/RawValueTable.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double S = CatBehavior::depthScale;
constexpr double restingYaw = 0.28;
constexpr double maximumStageSide = 32768;

double clamp01(double value) { return std::min(std::max(value, 0.0), 1.0); }
double smooth(double f) { return f * f * (3 - 2 * f); }
double wrap(double angle) { return std::atan2(std::sin(angle), std::cos(angle)); }
// Limits to lo...hi; when bounds derived from a tiny stage cross, hi wins.
double bounded(double value, double lo, double hi) { return std::min(std::max(value, lo), hi); }

bool contains(std::span<const PetAction> list, PetAction value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A whole number from a double that may be huge or not finite.
std::int64_t guardedInteger(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(bounded(value, -limit, limit));
}

// Actions that last exactly their length, without the random stretch.
bool isFixedLength(PetAction action) {
    using A = PetAction;
    constexpr A fixed[] = {A::fetch, A::cursor, A::meal, A::drink, A::brush, A::litter, A::toilet, A::poop};
    if (contains(fixed, action)) return true;
    const auto baby = PetCatalog::babyActivityLengths();
    return std::any_of(baby.begin(), baby.end(), [&](const auto& row) { return row.first == action; });
}

double lengthOf(PetAction action, double fallback) { return PetCatalog::length(action).value_or(fallback); }

using Actions = std::span<const PetAction>;

// What may follow `prev` as the next automatic activity; a name listed twice counts twice.
Actions candidateList(PetSpecies species, PetAction prev, bool low, double energy) {
    using A = PetAction;
    const auto is = [&](std::initializer_list<PetAction> actions) {
        return std::find(actions.begin(), actions.end(), prev) != actions.end();
    };
    if (species == PetSpecies::human) {
        static constexpr A feed[] = {A::idle, A::babySoother, A::babyGiggle, A::nap};
        static constexpr A after[] = {A::idle, A::babyToy, A::babyGiggle, A::nap};
        static constexpr A tired[] = {A::babySoother, A::nap, A::idle};
        static constexpr A lively[] = {A::stroll,     A::stroll,      A::babyToy, A::babyStand,
                                       A::babyGiggle, A::babySoother, A::nap,     A::poop};
        if (is({A::meal, A::drink})) return feed;
        if (is({A::stroll, A::babyStand})) return after;
        return low ? Actions(tired) : Actions(lively);
    }
    if (species == PetSpecies::dog) {
        static constexpr A fed[] = {A::groom, A::idle, A::playbow, A::poop};
        static constexpr A played[] = {A::idle, A::groom, A::curious, A::playbow};
        static constexpr A groomedTired[] = {A::nap, A::nap, A::idle};
        static constexpr A groomed[] = {A::stroll, A::curious, A::playbow, A::idle};
        static constexpr A tricksTired[] = {A::nap, A::groom, A::idle};
        static constexpr A tricks[] = {A::fetch, A::chew, A::stroll, A::curious};
        static constexpr A tired[] = {A::stroll, A::curious, A::groom, A::chew, A::nap, A::nap};
        static constexpr A lively[] = {A::stroll,   A::stroll,   A::curious, A::fetch, A::chew,
                                       A::squirrel, A::catChase, A::playbow, A::shake, A::nap};
        if (is({A::meal, A::drink, A::treat})) return fed;
        if (is({A::fetch, A::squirrel, A::catChase, A::cursor})) return played;
        if (is({A::groom, A::chew})) return low ? Actions(groomedTired) : Actions(groomed);
        if (is({A::playbow, A::shake, A::paw})) return low ? Actions(tricksTired) : Actions(tricks);
        return low ? Actions(tired) : Actions(lively);
    }
    static constexpr A fed[] = {A::groom, A::groom, A::idle, A::knead, A::poop};
    static constexpr A played[] = {A::curious, A::groom, A::groom, A::idle, A::knead};
    static constexpr A groomedTired[] = {A::knead, A::nap, A::nap, A::idle};
    static constexpr A groomed[] = {A::knead, A::curious, A::stroll, A::idle};
    static constexpr A kneadedTired[] = {A::nap, A::nap, A::groom};
    static constexpr A kneaded[] = {A::nap, A::groom, A::stroll, A::curious};
    static constexpr A tired[] = {A::stroll, A::curious, A::groom, A::knead, A::nap, A::nap, A::box};
    static constexpr A livelyPounce[] = {A::stroll,    A::stroll, A::curious, A::yarn, A::butterfly,
                                         A::butterfly, A::groom,  A::knead,   A::box,  A::pounce};
    static constexpr A livelyNap[] = {A::stroll,    A::stroll, A::curious, A::yarn, A::butterfly,
                                      A::butterfly, A::groom,  A::knead,   A::box,  A::nap};
    if (is({A::meal, A::drink, A::treat})) return fed;
    if (is({A::yarn, A::butterfly, A::pounce, A::cursor})) return played;
    if (is({A::groom})) return low ? Actions(groomedTired) : Actions(groomed);
    if (is({A::knead, A::box})) return low ? Actions(kneadedTired) : Actions(kneaded);
    if (low) return tired;
    return energy > 0.65 ? Actions(livelyPounce) : Actions(livelyNap);
}

constexpr RawValueTable<FetchPhase, 6> fetchPhaseNames{{{
    {FetchPhase::throwing, "throw"},
    {FetchPhase::outbound, "outbound"},
    {FetchPhase::pickup, "pickup"},
    {FetchPhase::returning, "return"},
    {FetchPhase::drop, "drop"},
    {FetchPhase::done, "done"},
}}};
static_assert(fetchPhaseNames.inCaseOrder());

} // namespace

std::string_view rawValue(FetchPhase phase) { return fetchPhaseNames.rawValue(phase); }

std::optional<FetchPhase> fetchPhaseFromRawValue(std::string_view rawValue) {
    return fetchPhaseNames.fromRawValue(rawValue);
}

// MARK: - Type-wide data

std::uint64_t CatBehavior::makeSeed() {
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> distribution(1, std::numeric_limits<std::uint64_t>::max());
    return distribution(device);
}

CatBehavior::CatBehavior(std::uint64_t seed) : random_{seed == 0 ? zeroSeedReplacement : seed} {}

CatBehavior::~CatBehavior() = default;

double CatBehavior::draw() { return random_.next(); }

bool CatBehavior::automaticPlayInForce() const { return settings_.autoPlay && !settings_.cursorPlay; }

bool CatBehavior::lowEnergy() const {
    return settings_.energy < 0.35 || moodSlowsDown();
}

bool CatBehavior::moodSlowsDown() const {
    return settings_.careMode && (settings_.careMood == CareMood::tired || settings_.careMood == CareMood::unwell);
}

const DogMorphology& CatBehavior::morphology() const { return DogMorphology::find(settings_.breed); }

double CatBehavior::fetchReach() const { return morphology().fetchReach() * 57 * settings_.size; }

PetMotion CatBehavior::currentMotion() const { return PetCatalog::motion(state_.action); }

// MARK: - Actions

bool CatBehavior::queueAction(PetAction next, bool automatic, std::optional<PetAction> restAfter) {
    if (!PetCatalog::canPerform(settings_.species, next) || state_.departed || settings_.babyMeltdown) return false;
    state_.restingAfter = restAfter;
    choice_.restStartAge = 0;
    state_.pending = next;
    choice_.pendingAutomatic = automatic;
    if (state_.phase != CatPhase::settle) {
        settle_.chaseStage = chaseScene_ ? chaseScene_->stage : ChaseScene::Stage::finished;
        settle_.chaseAge = chaseScene_ ? chaseScene_->stageAge : 0;
        state_.phase = CatPhase::settle;
        state_.phaseAge = 0;
        settle_.startWeight = state_.weight;
        state_.changeNumber += 1;
    }
    return true;
}

void CatBehavior::begin(PetAction next) {
    choice_.currentAutomatic = choice_.pendingAutomatic;
    choice_.pendingAutomatic = false;
    state_.action = next;
    state_.pending.reset();
    state_.phase = CatPhase::enter;
    state_.age = state_.phaseAge = state_.weight = 0;
    state_.changeNumber += 1;
    state_.enterNumber += 1;
    if (!state_.restingAfter) {
        state_.duration = (0.85 + 0.3 * draw()) * lengthOf(state_.action, 9);
    } else {
        state_.duration = std::max(0.0, choice_.restStartAge + settings_.activityRestSeconds);
    }
    if (state_.action == PetAction::babyMeltdown) state_.duration = 0;
    if (isFixedLength(state_.action)) state_.duration = lengthOf(state_.action, 14);

    state_.target.x = state_.gaze.x = state_.position.x;
    state_.target.y = state_.gaze.y = state_.position.y;
    travel_.waypointPause = 0;
    travel_.waitingAtWaypoint = false;
    travel_.pursuitBeat = 0;
    state_.fetchPhase = FetchPhase::done;
    state_.fetchAge = 0;
    chaseScene_.reset();
    pointer_.filtered.reset();
    planTravel(0);
    setUpAction();
}

void CatBehavior::setUpAction() {
    const double size = settings_.size;
    if (state_.action == PetAction::stroll || state_.action == PetAction::butterfly) {
        chooseTarget(200 + 260 * draw());
    } else if (state_.action == PetAction::nap) {
        const SafeArea area = safeArea();
        const double r1 = draw();
        const double r2 = draw();
        state_.target.x = area.left + (area.right - area.left) * (0.08 + 0.84 * r1);
        state_.target.y = area.top + (area.bottom - area.top) * (0.12 + 0.76 * r2);
        planTravel(18 * size);
        if (std::hypot(state_.target.x - state_.position.x, state_.target.y - state_.position.y) > 4) state_.phase = CatPhase::approach;
    } else if (state_.action == PetAction::pounce) {
        const double r = draw();
        chooseTarget((0.25 + 0.06 * r) * locomotionPace());
    } else if (state_.action == PetAction::curious) {
        const auto& icons = settings_.iconTargets;
        if (!icons.empty()) {
            const double count = static_cast<double>(icons.size());
            const std::size_t index = std::min(static_cast<std::size_t>(guardedInteger(std::floor(draw() * count))),
                                               icons.size() - 1);
            const glm::dvec2 icon = icons[index];
            const SafeArea area = safeArea();
            state_.target.x = bounded(icon.x - 65 * size, area.left, area.right);
            state_.target.y = bounded(icon.y + 100 * size, area.top, area.bottom);
            state_.gaze.x = icon.x;
            state_.gaze.y = icon.y;
            planTravel((draw() - 0.5) * 45 * size);
        } else {
            chooseTarget(130);
            state_.gaze.x = state_.target.x;
            state_.gaze.y = state_.target.y - 70 * size;
        }
    } else if (state_.action == PetAction::cursor) {
        pointer_.cursorStartedAt = state_.clock;
    } else if (state_.action == PetAction::leave) {
        prepareDeparture();
    } else if (state_.action == PetAction::fetch) {
        prepareFetch();
    } else if (state_.action == PetAction::squirrel || state_.action == PetAction::catChase) {
        startChase();
    }
}

void CatBehavior::startChase() {
    const SafeArea area = safeArea();
    const double r = draw();
    const bool mirror = std::fabs(state_.position.x - width_ / 2) > 0.12 * width_ ? state_.position.x > width_ / 2 : r < 0.5;
    const bool enterFromBottom = state_.position.y < 0.56 * height_;
    chaseScene_ = std::make_unique<ChaseScene>(glm::dvec2(state_.position.x, state_.position.y), glm::dvec2(width_, height_), area, settings_.size,
                                              state_.action == PetAction::catChase, mirror, enterFromBottom);
}

// MARK: - Settings and stage

void CatBehavior::configure(const PetModelValues& values) {
    const double previousSize = settings_.size;
    const PetSpecies previousSpecies = settings_.species;
    const DogBreed previousBreed = settings_.breed;
    const bool previousCursorPlay = settings_.cursorPlay;
    const bool previousAutoPlay = settings_.autoPlay;
    const double previousTargetX = state_.target.x;
    const double previousTargetY = state_.target.y;
    settings_.merge(values);
    if (state_.departed) return;

    if (settings_.babyMeltdown) {
        if (state_.action == PetAction::babyMeltdown) return;
        state_.restingAfter.reset();
        choice_.pendingAutomatic = false;
        begin(PetAction::babyMeltdown);
        state_.phase = CatPhase::active;
        state_.weight = 1;
        state_.position.x = width_ / 2;
        state_.position.y = height_ / 2;
        state_.velocity.x = state_.velocity.y = state_.yaw = state_.speed = 0;
        return;
    }
    if (state_.action == PetAction::babyMeltdown) queueAction(PetAction::idle, false, std::nullopt);

    const bool inForce = automaticPlayInForce();
    const bool wasInForce = previousAutoPlay && !previousCursorPlay;
    if (inForce) {
        if (!wasInForce && state_.action == PetAction::idle && !state_.pending) {
            state_.restingAfter = PetAction::idle;
            choice_.restStartAge = state_.age;
        }
        if (state_.restingAfter) {
            if (!state_.pending) state_.duration = std::max(0.0, choice_.restStartAge + settings_.activityRestSeconds);
            if (settings_.activityRestSeconds == 0) {
                queueFollowingActivity();
            } else if (settings_.automaticActivities) {
                const PetAction resting = state_.pending ? *state_.pending : state_.action;
                if (!settings_.allowsAutomatically(resting) &&
                    (resting == PetAction::stroll || settings_.allowsAutomatically(PetAction::stroll))) {
                    const double elapsed = (state_.pending ? 0 : state_.age) - choice_.restStartAge;
                    queueAction(resting == PetAction::stroll ? PetAction::idle : PetAction::stroll, false, state_.restingAfter);
                    choice_.restStartAge = -std::max(elapsed, 0.0);
                }
            }
        }
    } else {
        state_.restingAfter.reset();
    }

    const bool speciesChanged = settings_.species != previousSpecies ||
                                (settings_.species == PetSpecies::dog && settings_.breed != previousBreed);
    if (speciesChanged && !state_.departed && state_.action != PetAction::leave && state_.pending != PetAction::leave &&
        !(state_.pending && PetCatalog::canPerform(settings_.species, *state_.pending))) {
        queueAction(PetAction::idle, false, inForce ? std::optional(PetAction::idle) : std::nullopt);
    }

    if (settings_.cursorPlay) {
        if (state_.action == PetAction::idle && !state_.pending) queueAction(PetAction::cursor, true, std::nullopt);
    } else if (previousCursorPlay && (state_.pending == PetAction::cursor || (!state_.pending && state_.action == PetAction::cursor))) {
        queueAction(PetAction::idle, false, settings_.autoPlay ? std::optional(PetAction::cursor) : std::nullopt);
    }

    if (inForce && settings_.automaticActivities) {
        const auto& allowed = *settings_.automaticActivities;
        std::optional<PetAction> activity;
        if (state_.pending) {
            if (choice_.pendingAutomatic) activity = *state_.pending;
        } else if (choice_.currentAutomatic) {
            activity = state_.action;
        }
        if (activity && !settings_.allowsAutomatically(*activity) && !(*activity == PetAction::idle && allowed.empty())) {
            queueAction(automaticAction(), true, std::nullopt);
        }
    }

    if (settings_.size != previousSize || speciesChanged) {
        const SafeArea area = safeArea();
        if (state_.action == PetAction::leave) {
            prepareDeparture();
        } else {
            state_.target.x = bounded(state_.target.x, area.left, area.right);
            state_.target.y = bounded(state_.target.y, area.top, area.bottom);
            constrainFetchTargets();
        }
        if (chaseScene_) chaseScene_->resize(width_, height_, area, settings_.size);
    }
    if (state_.target.x != previousTargetX || state_.target.y != previousTargetY) planTravel(travel_.pathBend);
}

void CatBehavior::resize(double newWidth, double newHeight) {
    if (!std::isfinite(newWidth) || !std::isfinite(newHeight) || !(newWidth > 0) || !(newHeight > 0)) return;
    newWidth = std::min(newWidth, maximumStageSide);
    newHeight = std::min(newHeight, maximumStageSide);
    if (initializedBounds_) {
        if (newWidth == width_ && newHeight == height_) return;
        const double fx = newWidth / width_;
        const double fy = newHeight / height_;
        const auto scale = [&](double& px, double& py) {
            px *= fx;
            py *= fy;
        };
        scale(state_.position.x, state_.position.y);
        scale(state_.target.x, state_.target.y);
        scale(state_.gaze.x, state_.gaze.y);
        scale(state_.fetchHome.x, state_.fetchHome.y);
        scale(fetchAim_.destination.x, fetchAim_.destination.y);
        scale(state_.fetchBall.x, state_.fetchBall.y);
        width_ = newWidth;
        height_ = newHeight;
    } else {
        width_ = newWidth;
        height_ = newHeight;
        state_.position.x = state_.target.x = state_.gaze.x = 0.53 * width_;
        state_.position.y = state_.target.y = state_.gaze.y = 0.8 * height_;
        initializedBounds_ = true;
    }
    const SafeArea area = safeArea();
    if (state_.action != PetAction::leave) {
        state_.position.x = bounded(state_.position.x, area.left, area.right);
        state_.target.x = bounded(state_.target.x, area.left, area.right);
    }
    state_.position.y = bounded(state_.position.y, area.top, area.bottom);
    state_.target.y = bounded(state_.target.y, area.top, area.bottom);
    if (state_.action == PetAction::leave) prepareDeparture();
    constrainFetchTargets();
    if (chaseScene_) chaseScene_->resize(width_, height_, area, settings_.size);
    pointer_.sample.reset();
    pointer_.filtered.reset();
    planTravel(travel_.pathBend);
}

// MARK: - Update

void CatBehavior::update(double deltaTime) {
    if (paused_ || state_.departed || !(deltaTime > 0) || !std::isfinite(deltaTime)) return;
    const double step = std::min(deltaTime, 0.05);
    if (settings_.babyMeltdown) {
        state_.clock += step;
        state_.age += step;
        return;
    }
    const int count = std::max(1, static_cast<int>(std::ceil(120 * step - 0.000001)));
    const double h = step / count;
    const std::int64_t startEnter = state_.enterNumber;
    for (int index = 0; index < count; ++index) {
        advanceMotion(h);
        if (state_.departed) return;
        if (state_.enterNumber != startEnter) {
            state_.clock += h * (count - index - 1);
            return;
        }
    }
}

void CatBehavior::setPaused(bool paused) { paused_ = paused; }

void CatBehavior::resetForAppearanceChangeWhilePaused() {
    if (!paused_ || state_.departed || state_.action == PetAction::leave || state_.pending == PetAction::leave) return;
    state_.action = PetAction::idle;
    state_.pending.reset();
    choice_.pendingAutomatic = choice_.currentAutomatic = false;
    state_.phase = CatPhase::enter;
    settle_.startWeight = state_.speed = state_.turnRate = state_.velocity.x = state_.velocity.y = state_.age = state_.phaseAge = state_.weight = 0;
    state_.target.x = state_.gaze.x = state_.position.x;
    state_.target.y = state_.gaze.y = state_.position.y;
    if (automaticPlayInForce()) {
        state_.restingAfter = PetAction::idle;
    } else {
        state_.restingAfter.reset();
    }
    choice_.restStartAge = 0;
    state_.duration = state_.restingAfter ? settings_.activityRestSeconds : lengthOf(PetAction::idle, 9);
    state_.fetchPhase = FetchPhase::done;
    state_.fetchAge = 0;
    chaseScene_.reset();
    pointer_.sample.reset();
    pointer_.filtered.reset();
    pointer_.seenAt = -std::numeric_limits<double>::infinity();
    travel_.waypointPause = 0;
    travel_.waitingAtWaypoint = false;
    planTravel(0);
    state_.changeNumber += 1;
    state_.enterNumber += 1;
}

PetModelValues CatBehavior::status() const {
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

// MARK: - Automatic choice

void CatBehavior::queueFollowingActivity() {
    if (settings_.cursorPlay) {
        queueAction(PetAction::cursor, true, std::nullopt);
        return;
    }
    if (!settings_.autoPlay) {
        queueAction(PetAction::idle, false, std::nullopt);
        return;
    }
    if (settings_.activityRestSeconds > 0 && (!state_.restingAfter || state_.pending)) {
        PetAction rest;
        const auto& allowed = settings_.automaticActivities;
        if (allowed && !settings_.allowsAutomatically(PetAction::stroll)) {
            rest = PetAction::idle;
        } else if (allowed && !settings_.allowsAutomatically(PetAction::idle)) {
            rest = PetAction::stroll;
        } else {
            rest = draw() < 0.5 ? PetAction::stroll : PetAction::idle;
        }
        if (rest == state_.action) {
            state_.restingAfter = state_.action;
            choice_.currentAutomatic = false;
            choice_.restStartAge = state_.age;
            state_.duration = state_.age + settings_.activityRestSeconds;
            if (rest == PetAction::stroll && std::hypot(state_.target.x - state_.position.x, state_.target.y - state_.position.y) <= 4) chooseTarget(200 + 260 * draw());
        } else {
            queueAction(rest, false, state_.action);
        }
        return;
    }
    const PetAction choice = automaticAction();
    if (!state_.pending && choice == state_.action && (state_.action == PetAction::idle || state_.restingAfter)) {
        state_.restingAfter.reset();
        choice_.currentAutomatic = true;
        state_.duration = state_.age + (0.85 + 0.3 * draw()) * lengthOf(choice, 9);
    } else {
        queueAction(choice, true, std::nullopt);
    }
}

PetAction CatBehavior::automaticAction() {
    const PetAction prev = state_.restingAfter ? *state_.restingAfter : state_.action;
    const auto& allowed = settings_.automaticActivities;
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
    if (allowed) {
        if (allowed->empty()) return PetAction::idle;
        if (prev != PetAction::idle && settings_.allowsAutomatically(PetAction::idle) && draw() < 0.3) {
            return PetAction::idle;
        }
        std::vector<PetAction> inList;
        for (const PetAction name : candidates) {
            if (settings_.allowsAutomatically(name)) inList.push_back(name);
        }
        // The allowed names the species can perform, in the list's order; unknown names drop out.
        std::vector<PetAction> performable;
        for (const auto& name : *allowed) {
            const auto known = petActionFromRawValue(name);
            if (known && PetCatalog::canPerform(settings_.species, *known)) performable.push_back(*known);
        }
        if (!inList.empty()) {
            candidates = draw() < 0.22 ? std::move(performable) : std::move(inList);
        } else {
            candidates = std::move(performable);
        }
        if (candidates.empty()) return PetAction::idle;
    }
    std::vector<PetAction> fresh;
    for (const PetAction name : candidates) {
        if (name != prev && name != choice_.previousAuto) fresh.push_back(name);
    }
    const std::vector<PetAction>& pool = fresh.empty() ? candidates : fresh;
    const double count = static_cast<double>(pool.size());
    const auto index = std::min(static_cast<std::size_t>(guardedInteger(std::floor(count * draw()))), pool.size() - 1);
    choice_.previousAuto = pool[index];
    return pool[index];
}

// MARK: - Travel

SafeArea CatBehavior::safeArea() const {
    double side = 150;
    double top = 215;
    if (settings_.species == PetSpecies::dog) {
        const DogMorphology& dog = morphology();
        const double ear = dog.uprightEars ? std::max(dog.earLength, 0.1) : 0.1;
        side = std::max(157.0, 12 + 48 * (0.6 * dog.tailLength + dog.bodyDepth + dog.headDepth + dog.muzzle));
        top = std::max(215.0, 25 + 57 * (1.84 * dog.headHeight + dog.bodyHeight + ear));
    }
    const double z = settings_.size;
    const double ms = std::min(0.42 * width_, side * z);
    const double mt = std::min(0.6 * height_, top * z);
    const double mb = std::min(0.18 * height_, 65 * z);
    return {ms, std::max(ms, width_ - ms), mt, std::max(mt, height_ - mb)};
}

void CatBehavior::chooseTarget(double radius) {
    const double angle = state_.speed > 15 ? std::atan2(state_.velocity.y, state_.velocity.x) + 2 * (draw() - 0.5) : 2 * pi * draw();
    const SafeArea area = safeArea();
    const double k = state_.action == PetAction::pounce ? 0.65 : 0.38;
    double tx = bounded(state_.position.x + std::cos(angle) * radius, area.left, area.right);
    double ty = bounded(state_.position.y + std::sin(angle) * radius * k, area.top, area.bottom);
    if (std::hypot(tx - state_.position.x, ty - state_.position.y) < std::min(25.0, 0.55 * radius)) {
        tx = bounded(state_.position.x < (area.left + area.right) / 2 ? state_.position.x + radius : state_.position.x - radius, area.left, area.right);
        ty = bounded(state_.position.y, area.top, area.bottom);
    }
    state_.target.x = tx;
    state_.target.y = ty;
    const double bend = state_.action == PetAction::pounce ? 0 : (draw() - 0.5) * 100 * settings_.size;
    planTravel(bend);
}

void CatBehavior::planTravel(double bend) {
    travel_.pathStart.x = state_.position.x;
    travel_.pathStart.y = state_.position.y;
    const double dx = state_.target.x - state_.position.x;
    const double dy = state_.target.y - state_.position.y;
    const double length = std::hypot(dx, dy);
    travel_.pathBend = bounded(bend, -0.28 * length, 0.28 * length);
    double nx = 0;
    double ny = 0;
    if (length > 0.001) {
        nx = -dy / length;
        ny = dx / length;
    }
    travel_.pathControl.x = (state_.position.x + state_.target.x) / 2 + nx * travel_.pathBend;
    travel_.pathControl.y = (state_.position.y + state_.target.y) / 2 + ny * travel_.pathBend;
    if (state_.action != PetAction::leave) {
        const SafeArea area = safeArea();
        travel_.pathControl.x = bounded(travel_.pathControl.x, area.left, area.right);
        travel_.pathControl.y = bounded(travel_.pathControl.y, area.top, area.bottom);
    }
    if (state_.action != PetAction::curious && state_.action != PetAction::cursor) {
        state_.gaze.x = state_.target.x;
        state_.gaze.y = state_.target.y;
    }
}

glm::dvec2 CatBehavior::travelGuide() const {
    const glm::dvec2 start(travel_.pathStart.x, travel_.pathStart.y);
    const glm::dvec2 target(state_.target.x, state_.target.y);
    const glm::dvec2 control(travel_.pathControl.x, travel_.pathControl.y);
    const glm::dvec2 chord = target - start;
    const double chordSquared = chord.x * chord.x + chord.y * chord.y;
    if (chordSquared <= 1) return target;
    const glm::dvec2 offset = glm::dvec2(state_.position.x, state_.position.y) - start;
    const double t0 = clamp01((chord.x * offset.x + chord.y * offset.y) / chordSquared);
    const double t = clamp01(t0 + (0.16 * state_.speed + 28 * settings_.size) / std::sqrt(chordSquared));
    const double u = 1 - t;
    return u * u * start + 2 * u * t * control + t * t * target;
}

double CatBehavior::locomotionPace() const {
    const double e = settings_.energy;
    const double z = settings_.size;
    const bool dog = settings_.species == PetSpecies::dog;
    if (settings_.species == PetSpecies::human) return (29 * e + 34) * z;
    double pace;
    if (state_.action == PetAction::pounce) {
        pace = (120 * e + 165) * z;
    } else if (state_.action == PetAction::butterfly) {
        pace = 100 * e + 210;
    } else if (state_.action == PetAction::squirrel || state_.action == PetAction::catChase) {
        pace = (55 * e + 180) * z;
    } else if (state_.action == PetAction::fetch) {
        pace = (95 * e + 150) * z;
    } else if (state_.action == PetAction::cursor) {
        pace = (70 * e + (dog ? 135 : 115)) * z;
    } else {
        pace = dog ? 64 * e + 60 : 52 * e + 48;
    }
    if (state_.action == PetAction::cursor || state_.action == PetAction::squirrel || state_.action == PetAction::catChase) {
        const double leg = dog ? 57 * 1.43 * morphology().legLength : 67.25999701023102;
        pace = std::min(pace, leg * z * 3.200000047683716 * 0.92);
    }
    if (moodSlowsDown()) pace *= 0.8;
    if (state_.action == PetAction::leave) pace = std::max(pace, travel_.departurePace);
    return pace;
}

void CatBehavior::prepareDeparture() {
    state_.target.x = state_.position.x < width_ / 2 ? -280 * settings_.size : width_ + 280 * settings_.size;
    // The walk ends on the pet's line, held inside the safe area's band so that the push back
    // into the area cannot keep it short of the end point for ever.
    const SafeArea area = safeArea();
    state_.target.y = bounded(state_.position.y, area.top, area.bottom);
    travel_.departurePace = std::fabs(state_.target.x - state_.position.x) / 165;
    planTravel(0);
}

// MARK: - Pointer

bool CatBehavior::wantsPointerSample() const {
    if (paused_ || state_.departed) return false;
    return state_.pending == PetAction::cursor || (state_.action == PetAction::cursor && state_.phase != CatPhase::settle);
}

void CatBehavior::updatePointer(std::optional<glm::dvec2> point) {
    if (!wantsPointerSample()) return;
    if (point && std::isfinite(point->x) && std::isfinite(point->y) && point->x >= 0 && point->y >= 0 &&
        point->x <= width_ && point->y <= height_) {
        pointer_.sample = point;
        pointer_.seenAt = state_.clock;
    } else {
        pointer_.sample.reset();
    }
}

void CatBehavior::advanceCursor(double h) {
    if (state_.action != PetAction::cursor || state_.phase == CatPhase::settle) return;
    const double last = std::max(pointer_.cursorStartedAt, pointer_.seenAt);
    if (pointer_.sample && state_.clock - pointer_.seenAt <= 1.2) {
        glm::dvec2 filtered = *pointer_.sample;
        if (pointer_.filtered) filtered = *pointer_.filtered + (*pointer_.sample - *pointer_.filtered) * (1 - std::exp(-h / 0.12));
        pointer_.filtered = filtered;
        state_.gaze.x = filtered.x;
        state_.gaze.y = filtered.y;
        const double standOff = (settings_.species == PetSpecies::dog ? 100 : 78) * settings_.size;
        const glm::dvec2 d = filtered - glm::dvec2(state_.position.x, state_.position.y);
        const double distance = std::hypot(d.x, d.y);
        glm::dvec2 spot(state_.position.x, state_.position.y);
        if (distance > 0.001 && distance > standOff + 6) spot = filtered - d / distance * standOff;
        const SafeArea area = safeArea();
        spot = {bounded(spot.x, area.left, area.right), bounded(spot.y, area.top, area.bottom)};
        if (std::hypot(spot.x - state_.target.x, spot.y - state_.target.y) > 3) {
            state_.target.x = spot.x;
            state_.target.y = spot.y;
            planTravel(0);
        }
    } else if (!settings_.cursorPlay && state_.clock - last >= 1.2) {
        queueFollowingActivity();
    }
}

// MARK: - Fetch

void CatBehavior::setFetchPhase(FetchPhase next) {
    state_.fetchPhase = next;
    state_.fetchAge = 0;
    state_.changeNumber += 1;
}

void CatBehavior::prepareFetch() {
    const double z = settings_.size;
    state_.fetchHome.x = state_.position.x;
    state_.fetchHome.y = state_.position.y;
    const double throwDistance = (160 + 80 * draw()) * z;
    chooseTarget(std::min(2.3 * locomotionPace(), throwDistance));
    fetchAim_.destination.x = state_.target.x;
    fetchAim_.destination.y = state_.target.y;
    const double dx = state_.target.x - state_.position.x;
    const double dy = state_.target.y - state_.position.y;
    fetchAim_.heading = std::hypot(dx, dy / S) > 0.001 ? std::atan2(dx, dy / S) : state_.yaw;
    const double reach = fetchReach();
    const double mx = std::min(0.1 * width_, 13.11 * z + 2);
    const double my = std::min(0.1 * height_, 13.11 * z + 2);
    state_.fetchBall.x = bounded(state_.target.x + std::sin(fetchAim_.heading) * reach, mx, width_ - mx);
    state_.fetchBall.y = bounded(state_.target.y + std::cos(fetchAim_.heading) * reach * S, my, height_ - my);
    state_.fetchPhase = FetchPhase::throwing;
    state_.fetchAge = 0;
    if (!retargetFetchContact()) queueFollowingActivity();
    state_.gaze.x = state_.fetchBall.x;
    state_.gaze.y = state_.fetchBall.y;
    planTravel(0);
}

bool CatBehavior::retargetFetchContact() {
    SafeArea area = safeArea();
    const double reach = fetchReach();
    const double reachY = reach * S;
    if (!(reach > 0) || !(reachY > 0) || !std::isfinite(reach)) return false;
    std::vector<double> headings{fetchAim_.heading, 0, pi / 2, pi, -pi / 2};
    for (const double u : {(state_.fetchBall.x - area.left) / reach, (state_.fetchBall.x - area.right) / reach}) {
        if (std::fabs(u) <= 1) {
            headings.push_back(std::asin(u));
            headings.push_back(pi - std::asin(u));
        }
    }
    for (const double v : {(state_.fetchBall.y - area.top) / reachY, (state_.fetchBall.y - area.bottom) / reachY}) {
        if (std::fabs(v) <= 1) {
            headings.push_back(std::acos(v));
            headings.push_back(-std::acos(v));
        }
    }
    constexpr double slack = 0.000001;
    area.left -= slack;
    area.right += slack;
    area.top -= slack;
    area.bottom += slack;
    std::optional<double> best;
    double bestTurn = 0;
    glm::dvec2 bestPoint(0, 0);
    for (const double h : headings) {
        const glm::dvec2 stand(state_.fetchBall.x - std::sin(h) * reach, state_.fetchBall.y - std::cos(h) * reachY);
        if (stand.x < area.left || stand.x > area.right || stand.y < area.top || stand.y > area.bottom) continue;
        const double turn = std::fabs(wrap(h - fetchAim_.heading));
        if (!best || turn < bestTurn) {
            best = h;
            bestTurn = turn;
            bestPoint = stand;
        }
    }
    if (!best) return false;
    fetchAim_.destination.x = state_.target.x = bestPoint.x;
    fetchAim_.destination.y = state_.target.y = bestPoint.y;
    fetchAim_.heading = *best;
    return true;
}

void CatBehavior::constrainFetchTargets() {
    if (state_.action != PetAction::fetch) return;
    const SafeArea area = safeArea();
    state_.fetchHome.x = bounded(state_.fetchHome.x, area.left, area.right);
    state_.fetchHome.y = bounded(state_.fetchHome.y, area.top, area.bottom);
    fetchAim_.destination.x = bounded(fetchAim_.destination.x, area.left, area.right);
    fetchAim_.destination.y = bounded(fetchAim_.destination.y, area.top, area.bottom);
    state_.fetchBall.x = bounded(state_.fetchBall.x, 0, width_);
    state_.fetchBall.y = bounded(state_.fetchBall.y, 0, height_);
    if (state_.fetchPhase == FetchPhase::throwing || state_.fetchPhase == FetchPhase::outbound) {
        if (!retargetFetchContact() && state_.phase != CatPhase::settle) queueFollowingActivity();
    }
    if (state_.fetchPhase == FetchPhase::returning || state_.fetchPhase == FetchPhase::drop) {
        state_.target.x = state_.fetchHome.x;
        state_.target.y = state_.fetchHome.y;
    } else if (state_.fetchPhase != FetchPhase::done) {
        state_.target.x = fetchAim_.destination.x;
        state_.target.y = fetchAim_.destination.y;
    }
}

void CatBehavior::advanceFetch(double h) {
    if (state_.action != PetAction::fetch || state_.phase == CatPhase::settle) return;
    state_.fetchAge += h;
    const double distance = std::hypot(state_.target.x - state_.position.x, state_.target.y - state_.position.y);
    if (state_.fetchPhase == FetchPhase::throwing) {
        if (state_.fetchAge >= 2.15) setFetchPhase(FetchPhase::outbound);
    } else if (state_.fetchPhase == FetchPhase::outbound) {
        if (distance < 4 && state_.speed < 0.5 && std::fabs(wrap(fetchAim_.heading - state_.yaw)) < 0.045) {
            setFetchPhase(FetchPhase::pickup);
            state_.velocity.x = state_.velocity.y = state_.speed = 0;
        }
    } else if (state_.fetchPhase == FetchPhase::pickup) {
        if (state_.fetchAge >= 1.8) {
            setFetchPhase(FetchPhase::returning);
            state_.target.x = state_.fetchHome.x;
            state_.target.y = state_.fetchHome.y;
            planTravel(0);
        }
    } else if (state_.fetchPhase == FetchPhase::returning) {
        if (distance < 4 && state_.speed < 0.5) {
            setFetchPhase(FetchPhase::drop);
            state_.velocity.x = state_.velocity.y = state_.speed = 0;
        }
    } else if (state_.fetchPhase == FetchPhase::drop) {
        if (state_.fetchAge >= 2.3) {
            state_.fetchPhase = FetchPhase::done;
            state_.fetchAge = 2.3;
            state_.changeNumber += 1;
            queueFollowingActivity();
        }
    }
}

// MARK: - Chase

void CatBehavior::advanceChase(double h) {
    if (!chaseScene_) return;
    const glm::dvec2 dog(state_.position.x, state_.position.y);
    if (state_.phase == CatPhase::settle) chaseScene_->requestExit(dog, false);
    chaseScene_->advance(h, dog);
    if (state_.phase != CatPhase::settle) {
        const glm::dvec2 wanted = chaseScene_->dogTarget;
        if (std::hypot(wanted.x - state_.target.x, wanted.y - state_.target.y) > 3) {
            state_.target.x = wanted.x;
            state_.target.y = wanted.y;
            planTravel(0);
        }
    }
    state_.gaze.x = chaseScene_->visitor.point.x;
    state_.gaze.y = chaseScene_->visitor.point.y;
}

ChaseScene::Stage CatBehavior::chasePoseStage() const {
    if (state_.phase == CatPhase::settle) return settle_.chaseStage;
    return chaseScene_ ? chaseScene_->stage : ChaseScene::Stage::finished;
}

double CatBehavior::chasePoseAge() const {
    if (state_.phase == CatPhase::settle) return settle_.chaseAge;
    return chaseScene_ ? chaseScene_->stageAge : 0;
}

// MARK: - Movement step

void CatBehavior::advanceMotion(double h) {
    const double size = settings_.size;
    // 1. Cursor play takes over an idle pet.
    if (settings_.cursorPlay && state_.action == PetAction::idle && !state_.pending && state_.phase != CatPhase::settle) {
        queueAction(PetAction::cursor, true, std::nullopt);
    }
    // 2-3. Clocks and pose state_.weight.
    state_.clock += h;
    state_.phaseAge += h;
    if (state_.phase == CatPhase::settle) {
        state_.weight = (1 - smooth(clamp01(state_.phaseAge / 0.9))) * settle_.startWeight;
    } else {
        state_.age += h;
        if (state_.phase == CatPhase::enter) {
            state_.weight = smooth(clamp01(state_.phaseAge / 0.9));
            if (state_.phaseAge >= 0.9) {
                state_.phase = CatPhase::active;
                state_.phaseAge = 0;
                state_.weight = 1;
                state_.changeNumber += 1;
            }
        } else if (state_.phase == CatPhase::approach) {
            state_.weight = 0;
        }
    }
    // 4. Hooks.
    advanceFetch(h);
    advanceCursor(h);
    advanceChase(h);

    // 5-7. Motion kind, lone pursuit beats, stroll pauses.
    const PetMotion motion = currentMotion();
    const bool settling = state_.phase == CatPhase::settle;
    const bool lonePursuit = motion == PetMotion::pursuit && !chaseScene_;
    if (lonePursuit && !settling && state_.age < state_.duration - 1.6) {
        const std::int64_t beat = guardedInteger(std::floor(state_.age / 4.6));
        if (beat != travel_.pursuitBeat) {
            travel_.pursuitBeat = beat;
            chooseTarget((120 + 180 * draw()) * size);
        }
    }
    if (travel_.waypointPause > 0 && !settling) travel_.waypointPause = std::max(0.0, travel_.waypointPause - h);

    // 8. Acceleration and response time.
    double a;
    double tau;
    if (state_.action == PetAction::pounce) {
        a = 1000 * size;
        tau = 0.055;
    } else if (lonePursuit) {
        a = 600;
        tau = 0.07;
    } else {
        a = settling ? 240 : 185;
        tau = settling ? 0.065 : 0.15;
    }
    if (chaseScene_) {
        a = 600;
        tau = 0.07;
    }
    if (motion == PetMotion::fetch) {
        a = 420 * size;
        tau = 0.09;
    }
    if (motion == PetMotion::pointer) {
        a = 280;
        tau = 0.13;
    }

    // 9-10. Travel and the way ahead.
    const bool moving = motion == PetMotion::wander || motion == PetMotion::pounce || motion == PetMotion::fetch ||
                        motion == PetMotion::pointer || motion == PetMotion::departure || lonePursuit ||
                        chaseScene_ != nullptr || state_.action == PetAction::curious || state_.phase == CatPhase::approach;
    const double dist = std::hypot(state_.target.x - state_.position.x, state_.target.y - state_.position.y);
    const glm::dvec2 guide = travelGuide();
    const double dx = guide.x - state_.position.x;
    const double dy = guide.y - state_.position.y;
    const double dLength = std::hypot(dx, dy);

    // 11. Aim.
    double aim;
    if (settling) {
        aim = restingYaw;
    } else if (state_.action == PetAction::cursor && pointer_.filtered) {
        aim = std::atan2(state_.gaze.x - state_.position.x, (state_.gaze.y - state_.position.y) / S + 0.12 * std::fabs(state_.gaze.x - state_.position.x));
    } else if (chaseScene_ && !chaseScene_->dogIsRunning()) {
        aim = std::atan2(state_.gaze.x - state_.position.x, (state_.gaze.y - state_.position.y) / S);
    } else if (state_.action == PetAction::fetch && (state_.fetchPhase == FetchPhase::throwing || state_.fetchPhase == FetchPhase::pickup ||
                                     (state_.fetchPhase == FetchPhase::outbound && dist < 12 * size))) {
        aim = fetchAim_.heading;
    } else if (state_.action == PetAction::fetch && (state_.fetchPhase == FetchPhase::drop || state_.fetchPhase == FetchPhase::done)) {
        aim = restingYaw;
    } else if (moving && dist > 3) {
        aim = travel_.waypointPause > 0 ? state_.yaw : std::atan2(dx, dy / S + 0.12 * std::fabs(dx));
    } else {
        aim = state_.yaw;
    }

    // 12. Turning.
    const double turn = std::clamp((1 - std::exp(-6 * h)) * wrap(aim - state_.yaw), -2.7 * h, 2.7 * h);
    state_.yaw += turn;
    state_.turnRate = turn / h;

    // 13. Wanted velocity.
    double wx = 0;
    double wy = 0;
    if (moving && !settling) {
        double pace = locomotionPace();
        if (state_.action == PetAction::stroll && state_.restingAfter && !state_.pending) pace *= 0.72;
        double factor = state_.phase == CatPhase::approach ? smooth(clamp01(state_.phaseAge / 0.9)) : state_.weight;
        if (state_.action == PetAction::pounce) {
            factor *= smooth(clamp01((state_.age - 1.4) / 0.12)) * (1 - smooth(clamp01((state_.age - 1.85) * 4)));
        } else if (state_.action == PetAction::stroll) {
        } else if (lonePursuit) {
            if (state_.age >= state_.duration - 1.6) {
                factor = 0;
            } else {
                const double u = std::fmod(state_.age, 4.6);
                factor *= smooth(clamp01((u - 1.1) / 0.3)) * (1 - smooth(clamp01((u - 2.35) / 0.45)));
            }
        } else if (chaseScene_) {
            if (!chaseScene_->dogIsRunning()) factor = 0;
        } else if (state_.action == PetAction::fetch) {
            if (state_.fetchPhase != FetchPhase::outbound && state_.fetchPhase != FetchPhase::returning) factor = 0;
        } else if (state_.action == PetAction::cursor) {
            if (!pointer_.sample || state_.clock - pointer_.seenAt > 0.2) factor = 0;
        }
        if (dist > 3 && dLength > 0.001) {
            const double braking = std::sqrt(std::max(0.0, 2 * a * 0.65 * std::max(0.0, dist - 3)));
            const double alignment = smooth(clamp01((1.35 - std::fabs(wrap(aim - state_.yaw))) / 0.95));
            const double wanted = travel_.waypointPause > 0 ? 0 : factor * std::min(braking, pace) * alignment;
            wx = dx / dLength * wanted;
            wy = dy / dLength * wanted;
            if (state_.action == PetAction::squirrel || state_.action == PetAction::catChase || state_.action == PetAction::cursor) {
                const double depth = dLength / std::max(dLength, std::hypot(dx, dy / S));
                wx *= depth;
                wy *= depth;
            }
        } else if (state_.action == PetAction::stroll && state_.duration - 3 > state_.age && state_.speed < 1) {
            if (!travel_.waitingAtWaypoint) {
                travel_.waitingAtWaypoint = true;
                travel_.waypointPause = 0.45 + 0.95 * draw();
            } else if (travel_.waypointPause <= 0) {
                travel_.waitingAtWaypoint = false;
                chooseTarget(160 + 260 * draw());
            }
        }
    }

    // 14. Back into the safe area.
    const SafeArea area = safeArea();
    if (state_.action != PetAction::leave) {
        if (state_.position.x < area.left) wx = std::max(wx, std::min(5 * (area.left - state_.position.x), 120.0));
        if (state_.position.x > area.right) wx = std::min(wx, -std::min(5 * (state_.position.x - area.right), 120.0));
    }
    if (state_.position.y < area.top) wy = std::max(wy, std::min(5 * (area.top - state_.position.y), 120.0));
    if (state_.position.y > area.bottom) wy = std::min(wy, -std::min(5 * (state_.position.y - area.bottom), 120.0));

    // 15. Integrate.
    const double cx = wx - state_.velocity.x;
    const double cy = wy - state_.velocity.y;
    const double change = std::hypot(cx, cy);
    if (change > 0) {
        const double k = std::min(a * h / change, 1 - std::exp(-h / tau));
        state_.velocity.x += cx * k;
        state_.velocity.y += cy * k;
    }
    const double oldX = state_.position.x;
    const double oldY = state_.position.y;
    state_.position.x += state_.velocity.x * h;
    state_.position.y += state_.velocity.y * h;
    if (state_.action != PetAction::leave) {
        if (state_.position.x < 0 || state_.position.x > width_) {
            state_.position.x = bounded(state_.position.x, 0, width_);
            state_.velocity.x = 0;
        }
        if (state_.position.y < 0 || state_.position.y > height_) {
            state_.position.y = bounded(state_.position.y, 0, height_);
            state_.velocity.y = 0;
        }
    }
    state_.speed = std::hypot(state_.velocity.x, state_.velocity.y);
    state_.gait += std::hypot(state_.position.x - oldX, state_.position.y - oldY) / (42 * size);

    // 16. Gaze.
    if (state_.action != PetAction::curious && state_.action != PetAction::cursor && !chaseScene_ && moving && !settling) {
        state_.gaze.x = guide.x;
        state_.gaze.y = guide.y;
    }
    if (state_.action == PetAction::fetch && (state_.fetchPhase == FetchPhase::throwing || state_.fetchPhase == FetchPhase::outbound || state_.fetchPhase == FetchPhase::pickup)) {
        state_.gaze.x = state_.fetchBall.x;
        state_.gaze.y = state_.fetchBall.y;
    }

    // 17. Phase ends.
    const double remaining = std::hypot(state_.target.x - state_.position.x, state_.target.y - state_.position.y);
    if (state_.phase == CatPhase::approach) {
        if (remaining < 4 && state_.speed < 0.5) {
            state_.phase = CatPhase::enter;
            state_.age = state_.phaseAge = 0;
            state_.changeNumber += 1;
        }
    } else if (state_.phase == CatPhase::settle) {
        if (state_.phaseAge >= 0.9 && state_.speed < 0.5 && (!chaseScene_ || chaseScene_->completed)) {
            state_.weight = state_.speed = state_.turnRate = state_.velocity.x = state_.velocity.y = 0;
            begin(state_.pending.value_or(PetAction::idle));
        }
    } else if (state_.action == PetAction::leave) {
        if (remaining < 4 && state_.speed < 0.5) {
            paused_ = true;
            state_.departed = true;
            state_.changeNumber += 1;
        }
    } else if (state_.phase == CatPhase::active) {
        if (chaseScene_) {
            if (chaseScene_->completed) queueFollowingActivity();
        } else if (state_.age >= state_.duration) {
            const bool waits =
                (state_.action == PetAction::cursor && settings_.cursorPlay) ||
                (state_.action == PetAction::fetch && (state_.fetchPhase == FetchPhase::pickup || state_.fetchPhase == FetchPhase::drop)) ||
                (state_.action == PetAction::idle && (!settings_.autoPlay ||
                                      (settings_.automaticActivities && settings_.automaticActivities->empty())));
            if (!waits) queueFollowingActivity();
        }
    }
}

// MARK: - Pointer coordinates

std::optional<glm::dvec2> PointerCoordinates::logicalPoint(glm::dvec2 point, Rect bounds, glm::dvec2 viewport,
                                                           bool flipped) {
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!finite(point.x) || !finite(point.y) || !finite(bounds.x) || !finite(bounds.y) || !finite(bounds.width) ||
        !finite(bounds.height) || !finite(viewport.x) || !finite(viewport.y)) {
        return std::nullopt;
    }
    if (!(bounds.width > 0) || !(bounds.height > 0) || !(viewport.x > 0) || !(viewport.y > 0)) return std::nullopt;
    const double maxX = bounds.x + bounds.width;
    const double maxY = bounds.y + bounds.height;
    if (!(point.x >= bounds.x && point.x < maxX && point.y >= bounds.y && point.y < maxY)) return std::nullopt;
    const double lx = viewport.x * (point.x - bounds.x) / bounds.width;
    double v = point.y - bounds.y;
    if (!flipped) v = bounds.height - v;
    const double ly = viewport.y * v / bounds.height;
    if (!finite(lx) || !finite(ly)) return std::nullopt;
    return glm::dvec2(lx, ly);
}
