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

CatBehavior::CatBehavior(std::uint64_t seed) : random{seed == 0 ? zeroSeedReplacement : seed} {}

CatBehavior::~CatBehavior() = default;

double CatBehavior::draw() { return random.next(); }

bool CatBehavior::automaticPlayInForce() const { return settings.autoPlay && !settings.cursorPlay; }

bool CatBehavior::lowEnergy() const {
    return settings.energy < 0.35 || moodSlowsDown();
}

bool CatBehavior::moodSlowsDown() const {
    return settings.careMode && (settings.careMood == CareMood::tired || settings.careMood == CareMood::unwell);
}

const DogMorphology& CatBehavior::morphology() const { return DogMorphology::find(settings.breed); }

double CatBehavior::fetchReach() const { return morphology().fetchReach() * 57 * settings.size; }

PetMotion CatBehavior::currentMotion() const { return PetCatalog::motion(action); }

// MARK: - Actions

bool CatBehavior::queueAction(PetAction next, bool automatic, std::optional<PetAction> restAfter) {
    if (!PetCatalog::canPerform(settings.species, next) || departed || settings.babyMeltdown) return false;
    restingAfter = restAfter;
    restStartAge = 0;
    pending = next;
    pendingAutomatic = automatic;
    if (phase != CatPhase::settle) {
        settlingChaseStage = chaseScene ? chaseScene->stage : ChaseScene::Stage::finished;
        settlingChaseAge = chaseScene ? chaseScene->stageAge : 0;
        phase = CatPhase::settle;
        phaseAge = 0;
        settleStart = weight;
        changeNumber += 1;
    }
    return true;
}

void CatBehavior::begin(PetAction next) {
    currentAutomatic = pendingAutomatic;
    pendingAutomatic = false;
    action = next;
    pending.reset();
    phase = CatPhase::enter;
    age = phaseAge = weight = 0;
    changeNumber += 1;
    enterNumber += 1;
    if (!restingAfter) {
        duration = (0.85 + 0.3 * draw()) * lengthOf(action, 9);
    } else {
        duration = std::max(0.0, restStartAge + settings.activityRestSeconds);
    }
    if (action == PetAction::babyMeltdown) duration = 0;
    if (isFixedLength(action)) duration = lengthOf(action, 14);

    targetX = gazeX = x;
    targetY = gazeY = y;
    waypointPause = 0;
    waitingAtWaypoint = false;
    pursuitBeat = 0;
    fetchPhase = FetchPhase::done;
    fetchAge = 0;
    chaseScene.reset();
    filteredPointer.reset();
    planTravel(0);
    setUpAction();
}

void CatBehavior::setUpAction() {
    const double size = settings.size;
    if (action == PetAction::stroll || action == PetAction::butterfly) {
        chooseTarget(200 + 260 * draw());
    } else if (action == PetAction::nap) {
        const SafeArea area = safeArea();
        const double r1 = draw();
        const double r2 = draw();
        targetX = area.left + (area.right - area.left) * (0.08 + 0.84 * r1);
        targetY = area.top + (area.bottom - area.top) * (0.12 + 0.76 * r2);
        planTravel(18 * size);
        if (std::hypot(targetX - x, targetY - y) > 4) phase = CatPhase::approach;
    } else if (action == PetAction::pounce) {
        const double r = draw();
        chooseTarget((0.25 + 0.06 * r) * locomotionPace());
    } else if (action == PetAction::curious) {
        const auto& icons = settings.iconTargets;
        if (!icons.empty()) {
            const double count = static_cast<double>(icons.size());
            const std::size_t index = std::min(static_cast<std::size_t>(guardedInteger(std::floor(draw() * count))),
                                               icons.size() - 1);
            const glm::dvec2 icon = icons[index];
            const SafeArea area = safeArea();
            targetX = bounded(icon.x - 65 * size, area.left, area.right);
            targetY = bounded(icon.y + 100 * size, area.top, area.bottom);
            gazeX = icon.x;
            gazeY = icon.y;
            planTravel((draw() - 0.5) * 45 * size);
        } else {
            chooseTarget(130);
            gazeX = targetX;
            gazeY = targetY - 70 * size;
        }
    } else if (action == PetAction::cursor) {
        cursorStartedAt = clock;
    } else if (action == PetAction::leave) {
        prepareDeparture();
    } else if (action == PetAction::fetch) {
        prepareFetch();
    } else if (action == PetAction::squirrel || action == PetAction::catChase) {
        startChase();
    }
}

void CatBehavior::startChase() {
    const SafeArea area = safeArea();
    const double r = draw();
    const bool mirror = std::fabs(x - width / 2) > 0.12 * width ? x > width / 2 : r < 0.5;
    const bool enterFromBottom = y < 0.56 * height;
    chaseScene = std::make_unique<ChaseScene>(glm::dvec2(x, y), glm::dvec2(width, height), area, settings.size,
                                              action == PetAction::catChase, mirror, enterFromBottom);
}

// MARK: - Settings and stage

void CatBehavior::configure(const PetModelValues& values) {
    const double previousSize = settings.size;
    const PetSpecies previousSpecies = settings.species;
    const DogBreed previousBreed = settings.breed;
    const bool previousCursorPlay = settings.cursorPlay;
    const bool previousAutoPlay = settings.autoPlay;
    const double previousTargetX = targetX;
    const double previousTargetY = targetY;
    settings.merge(values);
    if (departed) return;

    if (settings.babyMeltdown) {
        if (action == PetAction::babyMeltdown) return;
        restingAfter.reset();
        pendingAutomatic = false;
        begin(PetAction::babyMeltdown);
        phase = CatPhase::active;
        weight = 1;
        x = width / 2;
        y = height / 2;
        vx = vy = yaw = speed = 0;
        return;
    }
    if (action == PetAction::babyMeltdown) queueAction(PetAction::idle, false, std::nullopt);

    const bool inForce = automaticPlayInForce();
    const bool wasInForce = previousAutoPlay && !previousCursorPlay;
    if (inForce) {
        if (!wasInForce && action == PetAction::idle && !pending) {
            restingAfter = PetAction::idle;
            restStartAge = age;
        }
        if (restingAfter) {
            if (!pending) duration = std::max(0.0, restStartAge + settings.activityRestSeconds);
            if (settings.activityRestSeconds == 0) {
                queueFollowingActivity();
            } else if (settings.automaticActivities) {
                const PetAction resting = pending ? *pending : action;
                if (!settings.allowsAutomatically(resting) &&
                    (resting == PetAction::stroll || settings.allowsAutomatically(PetAction::stroll))) {
                    const double elapsed = (pending ? 0 : age) - restStartAge;
                    queueAction(resting == PetAction::stroll ? PetAction::idle : PetAction::stroll, false, restingAfter);
                    restStartAge = -std::max(elapsed, 0.0);
                }
            }
        }
    } else {
        restingAfter.reset();
    }

    const bool speciesChanged = settings.species != previousSpecies ||
                                (settings.species == PetSpecies::dog && settings.breed != previousBreed);
    if (speciesChanged && !departed && action != PetAction::leave && pending != PetAction::leave &&
        !(pending && PetCatalog::canPerform(settings.species, *pending))) {
        queueAction(PetAction::idle, false, inForce ? std::optional(PetAction::idle) : std::nullopt);
    }

    if (settings.cursorPlay) {
        if (action == PetAction::idle && !pending) queueAction(PetAction::cursor, true, std::nullopt);
    } else if (previousCursorPlay && (pending == PetAction::cursor || (!pending && action == PetAction::cursor))) {
        queueAction(PetAction::idle, false, settings.autoPlay ? std::optional(PetAction::cursor) : std::nullopt);
    }

    if (inForce && settings.automaticActivities) {
        const auto& allowed = *settings.automaticActivities;
        std::optional<PetAction> activity;
        if (pending) {
            if (pendingAutomatic) activity = *pending;
        } else if (currentAutomatic) {
            activity = action;
        }
        if (activity && !settings.allowsAutomatically(*activity) && !(*activity == PetAction::idle && allowed.empty())) {
            queueAction(automaticAction(), true, std::nullopt);
        }
    }

    if (settings.size != previousSize || speciesChanged) {
        const SafeArea area = safeArea();
        if (action == PetAction::leave) {
            prepareDeparture();
        } else {
            targetX = bounded(targetX, area.left, area.right);
            targetY = bounded(targetY, area.top, area.bottom);
            constrainFetchTargets();
        }
        if (chaseScene) chaseScene->resize(width, height, area, settings.size);
    }
    if (targetX != previousTargetX || targetY != previousTargetY) planTravel(pathBend);
}

void CatBehavior::resize(double newWidth, double newHeight) {
    if (!std::isfinite(newWidth) || !std::isfinite(newHeight) || !(newWidth > 0) || !(newHeight > 0)) return;
    newWidth = std::min(newWidth, maximumStageSide);
    newHeight = std::min(newHeight, maximumStageSide);
    if (initializedBounds) {
        if (newWidth == width && newHeight == height) return;
        const double fx = newWidth / width;
        const double fy = newHeight / height;
        const auto scale = [&](double& px, double& py) {
            px *= fx;
            py *= fy;
        };
        scale(x, y);
        scale(targetX, targetY);
        scale(gazeX, gazeY);
        scale(fetchHomeX, fetchHomeY);
        scale(fetchDestinationX, fetchDestinationY);
        scale(fetchBallX, fetchBallY);
        width = newWidth;
        height = newHeight;
    } else {
        width = newWidth;
        height = newHeight;
        x = targetX = gazeX = 0.53 * width;
        y = targetY = gazeY = 0.8 * height;
        initializedBounds = true;
    }
    const SafeArea area = safeArea();
    if (action != PetAction::leave) {
        x = bounded(x, area.left, area.right);
        targetX = bounded(targetX, area.left, area.right);
    }
    y = bounded(y, area.top, area.bottom);
    targetY = bounded(targetY, area.top, area.bottom);
    if (action == PetAction::leave) prepareDeparture();
    constrainFetchTargets();
    if (chaseScene) chaseScene->resize(width, height, area, settings.size);
    pointerPoint.reset();
    filteredPointer.reset();
    planTravel(pathBend);
}

// MARK: - Update

void CatBehavior::update(double deltaTime) {
    if (paused || departed || !(deltaTime > 0) || !std::isfinite(deltaTime)) return;
    const double step = std::min(deltaTime, 0.05);
    if (settings.babyMeltdown) {
        clock += step;
        age += step;
        return;
    }
    const int count = std::max(1, static_cast<int>(std::ceil(120 * step - 0.000001)));
    const double h = step / count;
    const std::int64_t startEnter = enterNumber;
    for (int index = 0; index < count; ++index) {
        advanceMotion(h);
        if (departed) return;
        if (enterNumber != startEnter) {
            clock += h * (count - index - 1);
            return;
        }
    }
}

void CatBehavior::resetForAppearanceChangeWhilePaused() {
    if (!paused || departed || action == PetAction::leave || pending == PetAction::leave) return;
    action = PetAction::idle;
    pending.reset();
    pendingAutomatic = currentAutomatic = false;
    phase = CatPhase::enter;
    settleStart = speed = turnRate = vx = vy = age = phaseAge = weight = 0;
    targetX = gazeX = x;
    targetY = gazeY = y;
    if (automaticPlayInForce()) {
        restingAfter = PetAction::idle;
    } else {
        restingAfter.reset();
    }
    restStartAge = 0;
    duration = restingAfter ? settings.activityRestSeconds : lengthOf(PetAction::idle, 9);
    fetchPhase = FetchPhase::done;
    fetchAge = 0;
    chaseScene.reset();
    pointerPoint.reset();
    filteredPointer.reset();
    pointerSeenAt = -std::numeric_limits<double>::infinity();
    waypointPause = 0;
    waitingAtWaypoint = false;
    planTravel(0);
    changeNumber += 1;
    enterNumber += 1;
}

PetModelValues CatBehavior::status() const {
    const auto whole = [](double value) { return guardedInteger(std::round(value)); };
    return {
        {"type", "status"},
        {"action", std::string(rawValue(action))},
        {"phase", std::string(rawValue(phase))},
        {"paused", paused},
        {"name", settings.name},
        {"coat", settings.coat},
        {"x", whole(x)},
        {"y", whole(y)},
        {"species", std::string(rawValue(settings.species))},
        {"breed", std::string(rawValue(settings.breed))},
        {"cursorPlay", settings.cursorPlay},
        {"fetchPhase", std::string(rawValue(fetchPhase))},
        {"fetchAge", fetchAge},
        {"chaseEscapeProgress", chaseScene ? chaseScene->escapeProgress() : 0.0},
        {"autoPlay", settings.autoPlay},
        {"departed", departed},
        {"ready", true},
    };
}

// MARK: - Automatic choice

void CatBehavior::queueFollowingActivity() {
    if (settings.cursorPlay) {
        queueAction(PetAction::cursor, true, std::nullopt);
        return;
    }
    if (!settings.autoPlay) {
        queueAction(PetAction::idle, false, std::nullopt);
        return;
    }
    if (settings.activityRestSeconds > 0 && (!restingAfter || pending)) {
        PetAction rest;
        const auto& allowed = settings.automaticActivities;
        if (allowed && !settings.allowsAutomatically(PetAction::stroll)) {
            rest = PetAction::idle;
        } else if (allowed && !settings.allowsAutomatically(PetAction::idle)) {
            rest = PetAction::stroll;
        } else {
            rest = draw() < 0.5 ? PetAction::stroll : PetAction::idle;
        }
        if (rest == action) {
            restingAfter = action;
            currentAutomatic = false;
            restStartAge = age;
            duration = age + settings.activityRestSeconds;
            if (rest == PetAction::stroll && std::hypot(targetX - x, targetY - y) <= 4) chooseTarget(200 + 260 * draw());
        } else {
            queueAction(rest, false, action);
        }
        return;
    }
    const PetAction choice = automaticAction();
    if (!pending && choice == action && (action == PetAction::idle || restingAfter)) {
        restingAfter.reset();
        currentAutomatic = true;
        duration = age + (0.85 + 0.3 * draw()) * lengthOf(choice, 9);
    } else {
        queueAction(choice, true, std::nullopt);
    }
}

PetAction CatBehavior::automaticAction() {
    const PetAction prev = restingAfter ? *restingAfter : action;
    const auto& allowed = settings.automaticActivities;
    if (prev == PetAction::nap && settings.allowsAutomatically(PetAction::wake)) {
        previousAuto = PetAction::wake;
        return PetAction::wake;
    }
    if (prev == PetAction::wake && settings.allowsAutomatically(PetAction::stroll)) {
        previousAuto = PetAction::stroll;
        return PetAction::stroll;
    }
    const Actions listed = candidateList(settings.species, prev, lowEnergy(), settings.energy);
    std::vector<PetAction> candidates(listed.begin(), listed.end());
    if (allowed) {
        if (allowed->empty()) return PetAction::idle;
        if (prev != PetAction::idle && settings.allowsAutomatically(PetAction::idle) && draw() < 0.3) {
            return PetAction::idle;
        }
        std::vector<PetAction> inList;
        for (const PetAction name : candidates) {
            if (settings.allowsAutomatically(name)) inList.push_back(name);
        }
        // The allowed names the species can perform, in the list's order; unknown names drop out.
        std::vector<PetAction> performable;
        for (const auto& name : *allowed) {
            const auto known = petActionFromRawValue(name);
            if (known && PetCatalog::canPerform(settings.species, *known)) performable.push_back(*known);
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
        if (name != prev && name != previousAuto) fresh.push_back(name);
    }
    const std::vector<PetAction>& pool = fresh.empty() ? candidates : fresh;
    const double count = static_cast<double>(pool.size());
    const auto index = std::min(static_cast<std::size_t>(guardedInteger(std::floor(count * draw()))), pool.size() - 1);
    previousAuto = pool[index];
    return pool[index];
}

// MARK: - Travel

SafeArea CatBehavior::safeArea() const {
    double side = 150;
    double top = 215;
    if (settings.species == PetSpecies::dog) {
        const DogMorphology& dog = morphology();
        const double ear = dog.uprightEars ? std::max(dog.earLength, 0.1) : 0.1;
        side = std::max(157.0, 12 + 48 * (0.6 * dog.tailLength + dog.bodyDepth + dog.headDepth + dog.muzzle));
        top = std::max(215.0, 25 + 57 * (1.84 * dog.headHeight + dog.bodyHeight + ear));
    }
    const double z = settings.size;
    const double ms = std::min(0.42 * width, side * z);
    const double mt = std::min(0.6 * height, top * z);
    const double mb = std::min(0.18 * height, 65 * z);
    return {ms, std::max(ms, width - ms), mt, std::max(mt, height - mb)};
}

void CatBehavior::chooseTarget(double radius) {
    const double angle = speed > 15 ? std::atan2(vy, vx) + 2 * (draw() - 0.5) : 2 * pi * draw();
    const SafeArea area = safeArea();
    const double k = action == PetAction::pounce ? 0.65 : 0.38;
    double tx = bounded(x + std::cos(angle) * radius, area.left, area.right);
    double ty = bounded(y + std::sin(angle) * radius * k, area.top, area.bottom);
    if (std::hypot(tx - x, ty - y) < std::min(25.0, 0.55 * radius)) {
        tx = bounded(x < (area.left + area.right) / 2 ? x + radius : x - radius, area.left, area.right);
        ty = bounded(y, area.top, area.bottom);
    }
    targetX = tx;
    targetY = ty;
    const double bend = action == PetAction::pounce ? 0 : (draw() - 0.5) * 100 * settings.size;
    planTravel(bend);
}

void CatBehavior::planTravel(double bend) {
    pathStartX = x;
    pathStartY = y;
    const double dx = targetX - x;
    const double dy = targetY - y;
    const double length = std::hypot(dx, dy);
    pathBend = bounded(bend, -0.28 * length, 0.28 * length);
    double nx = 0;
    double ny = 0;
    if (length > 0.001) {
        nx = -dy / length;
        ny = dx / length;
    }
    pathControlX = (x + targetX) / 2 + nx * pathBend;
    pathControlY = (y + targetY) / 2 + ny * pathBend;
    if (action != PetAction::leave) {
        const SafeArea area = safeArea();
        pathControlX = bounded(pathControlX, area.left, area.right);
        pathControlY = bounded(pathControlY, area.top, area.bottom);
    }
    if (action != PetAction::curious && action != PetAction::cursor) {
        gazeX = targetX;
        gazeY = targetY;
    }
}

glm::dvec2 CatBehavior::travelGuide() const {
    const glm::dvec2 start(pathStartX, pathStartY);
    const glm::dvec2 target(targetX, targetY);
    const glm::dvec2 control(pathControlX, pathControlY);
    const glm::dvec2 chord = target - start;
    const double chordSquared = chord.x * chord.x + chord.y * chord.y;
    if (chordSquared <= 1) return target;
    const glm::dvec2 offset = glm::dvec2(x, y) - start;
    const double t0 = clamp01((chord.x * offset.x + chord.y * offset.y) / chordSquared);
    const double t = clamp01(t0 + (0.16 * speed + 28 * settings.size) / std::sqrt(chordSquared));
    const double u = 1 - t;
    return u * u * start + 2 * u * t * control + t * t * target;
}

double CatBehavior::locomotionPace() const {
    const double e = settings.energy;
    const double z = settings.size;
    const bool dog = settings.species == PetSpecies::dog;
    if (settings.species == PetSpecies::human) return (29 * e + 34) * z;
    double pace;
    if (action == PetAction::pounce) {
        pace = (120 * e + 165) * z;
    } else if (action == PetAction::butterfly) {
        pace = 100 * e + 210;
    } else if (action == PetAction::squirrel || action == PetAction::catChase) {
        pace = (55 * e + 180) * z;
    } else if (action == PetAction::fetch) {
        pace = (95 * e + 150) * z;
    } else if (action == PetAction::cursor) {
        pace = (70 * e + (dog ? 135 : 115)) * z;
    } else {
        pace = dog ? 64 * e + 60 : 52 * e + 48;
    }
    if (action == PetAction::cursor || action == PetAction::squirrel || action == PetAction::catChase) {
        const double leg = dog ? 57 * 1.43 * morphology().legLength : 67.25999701023102;
        pace = std::min(pace, leg * z * 3.200000047683716 * 0.92);
    }
    if (moodSlowsDown()) pace *= 0.8;
    if (action == PetAction::leave) pace = std::max(pace, departurePace);
    return pace;
}

void CatBehavior::prepareDeparture() {
    targetX = x < width / 2 ? -280 * settings.size : width + 280 * settings.size;
    // The walk ends on the pet's line, held inside the safe area's band so that the push back
    // into the area cannot keep it short of the end point for ever.
    const SafeArea area = safeArea();
    targetY = bounded(y, area.top, area.bottom);
    departurePace = std::fabs(targetX - x) / 165;
    planTravel(0);
}

// MARK: - Pointer

bool CatBehavior::wantsPointerSample() const {
    if (paused || departed) return false;
    return pending == PetAction::cursor || (action == PetAction::cursor && phase != CatPhase::settle);
}

void CatBehavior::updatePointer(std::optional<glm::dvec2> point) {
    if (!wantsPointerSample()) return;
    if (point && std::isfinite(point->x) && std::isfinite(point->y) && point->x >= 0 && point->y >= 0 &&
        point->x <= width && point->y <= height) {
        pointerPoint = point;
        pointerSeenAt = clock;
    } else {
        pointerPoint.reset();
    }
}

void CatBehavior::advanceCursor(double h) {
    if (action != PetAction::cursor || phase == CatPhase::settle) return;
    const double last = std::max(cursorStartedAt, pointerSeenAt);
    if (pointerPoint && clock - pointerSeenAt <= 1.2) {
        glm::dvec2 filtered = *pointerPoint;
        if (filteredPointer) filtered = *filteredPointer + (*pointerPoint - *filteredPointer) * (1 - std::exp(-h / 0.12));
        filteredPointer = filtered;
        gazeX = filtered.x;
        gazeY = filtered.y;
        const double standOff = (settings.species == PetSpecies::dog ? 100 : 78) * settings.size;
        const glm::dvec2 d = filtered - glm::dvec2(x, y);
        const double distance = std::hypot(d.x, d.y);
        glm::dvec2 spot(x, y);
        if (distance > 0.001 && distance > standOff + 6) spot = filtered - d / distance * standOff;
        const SafeArea area = safeArea();
        spot = {bounded(spot.x, area.left, area.right), bounded(spot.y, area.top, area.bottom)};
        if (std::hypot(spot.x - targetX, spot.y - targetY) > 3) {
            targetX = spot.x;
            targetY = spot.y;
            planTravel(0);
        }
    } else if (!settings.cursorPlay && clock - last >= 1.2) {
        queueFollowingActivity();
    }
}

// MARK: - Fetch

void CatBehavior::setFetchPhase(FetchPhase next) {
    fetchPhase = next;
    fetchAge = 0;
    changeNumber += 1;
}

void CatBehavior::prepareFetch() {
    const double z = settings.size;
    fetchHomeX = x;
    fetchHomeY = y;
    const double throwDistance = (160 + 80 * draw()) * z;
    chooseTarget(std::min(2.3 * locomotionPace(), throwDistance));
    fetchDestinationX = targetX;
    fetchDestinationY = targetY;
    const double dx = targetX - x;
    const double dy = targetY - y;
    fetchHeading = std::hypot(dx, dy / S) > 0.001 ? std::atan2(dx, dy / S) : yaw;
    const double reach = fetchReach();
    const double mx = std::min(0.1 * width, 13.11 * z + 2);
    const double my = std::min(0.1 * height, 13.11 * z + 2);
    fetchBallX = bounded(targetX + std::sin(fetchHeading) * reach, mx, width - mx);
    fetchBallY = bounded(targetY + std::cos(fetchHeading) * reach * S, my, height - my);
    fetchPhase = FetchPhase::throwing;
    fetchAge = 0;
    if (!retargetFetchContact()) queueFollowingActivity();
    gazeX = fetchBallX;
    gazeY = fetchBallY;
    planTravel(0);
}

bool CatBehavior::retargetFetchContact() {
    SafeArea area = safeArea();
    const double reach = fetchReach();
    const double reachY = reach * S;
    if (!(reach > 0) || !(reachY > 0) || !std::isfinite(reach)) return false;
    std::vector<double> headings{fetchHeading, 0, pi / 2, pi, -pi / 2};
    for (const double u : {(fetchBallX - area.left) / reach, (fetchBallX - area.right) / reach}) {
        if (std::fabs(u) <= 1) {
            headings.push_back(std::asin(u));
            headings.push_back(pi - std::asin(u));
        }
    }
    for (const double v : {(fetchBallY - area.top) / reachY, (fetchBallY - area.bottom) / reachY}) {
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
        const glm::dvec2 stand(fetchBallX - std::sin(h) * reach, fetchBallY - std::cos(h) * reachY);
        if (stand.x < area.left || stand.x > area.right || stand.y < area.top || stand.y > area.bottom) continue;
        const double turn = std::fabs(wrap(h - fetchHeading));
        if (!best || turn < bestTurn) {
            best = h;
            bestTurn = turn;
            bestPoint = stand;
        }
    }
    if (!best) return false;
    fetchDestinationX = targetX = bestPoint.x;
    fetchDestinationY = targetY = bestPoint.y;
    fetchHeading = *best;
    return true;
}

void CatBehavior::constrainFetchTargets() {
    if (action != PetAction::fetch) return;
    const SafeArea area = safeArea();
    fetchHomeX = bounded(fetchHomeX, area.left, area.right);
    fetchHomeY = bounded(fetchHomeY, area.top, area.bottom);
    fetchDestinationX = bounded(fetchDestinationX, area.left, area.right);
    fetchDestinationY = bounded(fetchDestinationY, area.top, area.bottom);
    fetchBallX = bounded(fetchBallX, 0, width);
    fetchBallY = bounded(fetchBallY, 0, height);
    if (fetchPhase == FetchPhase::throwing || fetchPhase == FetchPhase::outbound) {
        if (!retargetFetchContact() && phase != CatPhase::settle) queueFollowingActivity();
    }
    if (fetchPhase == FetchPhase::returning || fetchPhase == FetchPhase::drop) {
        targetX = fetchHomeX;
        targetY = fetchHomeY;
    } else if (fetchPhase != FetchPhase::done) {
        targetX = fetchDestinationX;
        targetY = fetchDestinationY;
    }
}

void CatBehavior::advanceFetch(double h) {
    if (action != PetAction::fetch || phase == CatPhase::settle) return;
    fetchAge += h;
    const double distance = std::hypot(targetX - x, targetY - y);
    if (fetchPhase == FetchPhase::throwing) {
        if (fetchAge >= 2.15) setFetchPhase(FetchPhase::outbound);
    } else if (fetchPhase == FetchPhase::outbound) {
        if (distance < 4 && speed < 0.5 && std::fabs(wrap(fetchHeading - yaw)) < 0.045) {
            setFetchPhase(FetchPhase::pickup);
            vx = vy = speed = 0;
        }
    } else if (fetchPhase == FetchPhase::pickup) {
        if (fetchAge >= 1.8) {
            setFetchPhase(FetchPhase::returning);
            targetX = fetchHomeX;
            targetY = fetchHomeY;
            planTravel(0);
        }
    } else if (fetchPhase == FetchPhase::returning) {
        if (distance < 4 && speed < 0.5) {
            setFetchPhase(FetchPhase::drop);
            vx = vy = speed = 0;
        }
    } else if (fetchPhase == FetchPhase::drop) {
        if (fetchAge >= 2.3) {
            fetchPhase = FetchPhase::done;
            fetchAge = 2.3;
            changeNumber += 1;
            queueFollowingActivity();
        }
    }
}

// MARK: - Chase

void CatBehavior::advanceChase(double h) {
    if (!chaseScene) return;
    const glm::dvec2 dog(x, y);
    if (phase == CatPhase::settle) chaseScene->requestExit(dog, false);
    chaseScene->advance(h, dog);
    if (phase != CatPhase::settle) {
        const glm::dvec2 wanted = chaseScene->dogTarget;
        if (std::hypot(wanted.x - targetX, wanted.y - targetY) > 3) {
            targetX = wanted.x;
            targetY = wanted.y;
            planTravel(0);
        }
    }
    gazeX = chaseScene->visitor.point.x;
    gazeY = chaseScene->visitor.point.y;
}

ChaseScene::Stage CatBehavior::chasePoseStage() const {
    if (phase == CatPhase::settle) return settlingChaseStage;
    return chaseScene ? chaseScene->stage : ChaseScene::Stage::finished;
}

double CatBehavior::chasePoseAge() const {
    if (phase == CatPhase::settle) return settlingChaseAge;
    return chaseScene ? chaseScene->stageAge : 0;
}

// MARK: - Movement step

void CatBehavior::advanceMotion(double h) {
    const double size = settings.size;
    // 1. Cursor play takes over an idle pet.
    if (settings.cursorPlay && action == PetAction::idle && !pending && phase != CatPhase::settle) {
        queueAction(PetAction::cursor, true, std::nullopt);
    }
    // 2-3. Clocks and pose weight.
    clock += h;
    phaseAge += h;
    if (phase == CatPhase::settle) {
        weight = (1 - smooth(clamp01(phaseAge / 0.9))) * settleStart;
    } else {
        age += h;
        if (phase == CatPhase::enter) {
            weight = smooth(clamp01(phaseAge / 0.9));
            if (phaseAge >= 0.9) {
                phase = CatPhase::active;
                phaseAge = 0;
                weight = 1;
                changeNumber += 1;
            }
        } else if (phase == CatPhase::approach) {
            weight = 0;
        }
    }
    // 4. Hooks.
    advanceFetch(h);
    advanceCursor(h);
    advanceChase(h);

    // 5-7. Motion kind, lone pursuit beats, stroll pauses.
    const PetMotion motion = currentMotion();
    const bool settling = phase == CatPhase::settle;
    const bool lonePursuit = motion == PetMotion::pursuit && !chaseScene;
    if (lonePursuit && !settling && age < duration - 1.6) {
        const std::int64_t beat = guardedInteger(std::floor(age / 4.6));
        if (beat != pursuitBeat) {
            pursuitBeat = beat;
            chooseTarget((120 + 180 * draw()) * size);
        }
    }
    if (waypointPause > 0 && !settling) waypointPause = std::max(0.0, waypointPause - h);

    // 8. Acceleration and response time.
    double a;
    double tau;
    if (action == PetAction::pounce) {
        a = 1000 * size;
        tau = 0.055;
    } else if (lonePursuit) {
        a = 600;
        tau = 0.07;
    } else {
        a = settling ? 240 : 185;
        tau = settling ? 0.065 : 0.15;
    }
    if (chaseScene) {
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
                        chaseScene != nullptr || action == PetAction::curious || phase == CatPhase::approach;
    const double dist = std::hypot(targetX - x, targetY - y);
    const glm::dvec2 guide = travelGuide();
    const double dx = guide.x - x;
    const double dy = guide.y - y;
    const double dLength = std::hypot(dx, dy);

    // 11. Aim.
    double aim;
    if (settling) {
        aim = restingYaw;
    } else if (action == PetAction::cursor && filteredPointer) {
        aim = std::atan2(gazeX - x, (gazeY - y) / S + 0.12 * std::fabs(gazeX - x));
    } else if (chaseScene && !chaseScene->dogIsRunning()) {
        aim = std::atan2(gazeX - x, (gazeY - y) / S);
    } else if (action == PetAction::fetch && (fetchPhase == FetchPhase::throwing || fetchPhase == FetchPhase::pickup ||
                                     (fetchPhase == FetchPhase::outbound && dist < 12 * size))) {
        aim = fetchHeading;
    } else if (action == PetAction::fetch && (fetchPhase == FetchPhase::drop || fetchPhase == FetchPhase::done)) {
        aim = restingYaw;
    } else if (moving && dist > 3) {
        aim = waypointPause > 0 ? yaw : std::atan2(dx, dy / S + 0.12 * std::fabs(dx));
    } else {
        aim = yaw;
    }

    // 12. Turning.
    const double turn = std::clamp((1 - std::exp(-6 * h)) * wrap(aim - yaw), -2.7 * h, 2.7 * h);
    yaw += turn;
    turnRate = turn / h;

    // 13. Wanted velocity.
    double wx = 0;
    double wy = 0;
    if (moving && !settling) {
        double pace = locomotionPace();
        if (action == PetAction::stroll && restingAfter && !pending) pace *= 0.72;
        double factor = phase == CatPhase::approach ? smooth(clamp01(phaseAge / 0.9)) : weight;
        if (action == PetAction::pounce) {
            factor *= smooth(clamp01((age - 1.4) / 0.12)) * (1 - smooth(clamp01((age - 1.85) * 4)));
        } else if (action == PetAction::stroll) {
        } else if (lonePursuit) {
            if (age >= duration - 1.6) {
                factor = 0;
            } else {
                const double u = std::fmod(age, 4.6);
                factor *= smooth(clamp01((u - 1.1) / 0.3)) * (1 - smooth(clamp01((u - 2.35) / 0.45)));
            }
        } else if (chaseScene) {
            if (!chaseScene->dogIsRunning()) factor = 0;
        } else if (action == PetAction::fetch) {
            if (fetchPhase != FetchPhase::outbound && fetchPhase != FetchPhase::returning) factor = 0;
        } else if (action == PetAction::cursor) {
            if (!pointerPoint || clock - pointerSeenAt > 0.2) factor = 0;
        }
        if (dist > 3 && dLength > 0.001) {
            const double braking = std::sqrt(std::max(0.0, 2 * a * 0.65 * std::max(0.0, dist - 3)));
            const double alignment = smooth(clamp01((1.35 - std::fabs(wrap(aim - yaw))) / 0.95));
            const double wanted = waypointPause > 0 ? 0 : factor * std::min(braking, pace) * alignment;
            wx = dx / dLength * wanted;
            wy = dy / dLength * wanted;
            if (action == PetAction::squirrel || action == PetAction::catChase || action == PetAction::cursor) {
                const double depth = dLength / std::max(dLength, std::hypot(dx, dy / S));
                wx *= depth;
                wy *= depth;
            }
        } else if (action == PetAction::stroll && duration - 3 > age && speed < 1) {
            if (!waitingAtWaypoint) {
                waitingAtWaypoint = true;
                waypointPause = 0.45 + 0.95 * draw();
            } else if (waypointPause <= 0) {
                waitingAtWaypoint = false;
                chooseTarget(160 + 260 * draw());
            }
        }
    }

    // 14. Back into the safe area.
    const SafeArea area = safeArea();
    if (action != PetAction::leave) {
        if (x < area.left) wx = std::max(wx, std::min(5 * (area.left - x), 120.0));
        if (x > area.right) wx = std::min(wx, -std::min(5 * (x - area.right), 120.0));
    }
    if (y < area.top) wy = std::max(wy, std::min(5 * (area.top - y), 120.0));
    if (y > area.bottom) wy = std::min(wy, -std::min(5 * (y - area.bottom), 120.0));

    // 15. Integrate.
    const double cx = wx - vx;
    const double cy = wy - vy;
    const double change = std::hypot(cx, cy);
    if (change > 0) {
        const double k = std::min(a * h / change, 1 - std::exp(-h / tau));
        vx += cx * k;
        vy += cy * k;
    }
    const double oldX = x;
    const double oldY = y;
    x += vx * h;
    y += vy * h;
    if (action != PetAction::leave) {
        if (x < 0 || x > width) {
            x = bounded(x, 0, width);
            vx = 0;
        }
        if (y < 0 || y > height) {
            y = bounded(y, 0, height);
            vy = 0;
        }
    }
    speed = std::hypot(vx, vy);
    gait += std::hypot(x - oldX, y - oldY) / (42 * size);

    // 16. Gaze.
    if (action != PetAction::curious && action != PetAction::cursor && !chaseScene && moving && !settling) {
        gazeX = guide.x;
        gazeY = guide.y;
    }
    if (action == PetAction::fetch && (fetchPhase == FetchPhase::throwing || fetchPhase == FetchPhase::outbound || fetchPhase == FetchPhase::pickup)) {
        gazeX = fetchBallX;
        gazeY = fetchBallY;
    }

    // 17. Phase ends.
    const double remaining = std::hypot(targetX - x, targetY - y);
    if (phase == CatPhase::approach) {
        if (remaining < 4 && speed < 0.5) {
            phase = CatPhase::enter;
            age = phaseAge = 0;
            changeNumber += 1;
        }
    } else if (phase == CatPhase::settle) {
        if (phaseAge >= 0.9 && speed < 0.5 && (!chaseScene || chaseScene->completed)) {
            weight = speed = turnRate = vx = vy = 0;
            begin(pending.value_or(PetAction::idle));
        }
    } else if (action == PetAction::leave) {
        if (remaining < 4 && speed < 0.5) {
            paused = true;
            departed = true;
            changeNumber += 1;
        }
    } else if (phase == CatPhase::active) {
        if (chaseScene) {
            if (chaseScene->completed) queueFollowingActivity();
        } else if (age >= duration) {
            const bool waits =
                (action == PetAction::cursor && settings.cursorPlay) ||
                (action == PetAction::fetch && (fetchPhase == FetchPhase::pickup || fetchPhase == FetchPhase::drop)) ||
                (action == PetAction::idle && (!settings.autoPlay ||
                                      (settings.automaticActivities && settings.automaticActivities->empty())));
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
