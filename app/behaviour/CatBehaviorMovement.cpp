// The movement step: one sub-step of at most 1/120 s at the normal frame rate. It advances the
// phase clock and the pose weight, lets the fetch, pointer and chase hooks run, picks how hard the
// pet accelerates and where it aims, turns it, works out the velocity it wants, keeps it inside
// the safe area, moves it, points its gaze and ends phases whose conditions are met, in that order.
#include <algorithm>
#include <cmath>

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatBehaviorMath.h"
#include "app/behaviour/CatBehaviorTuning.h"

namespace tumbletoe {

using namespace cat_behavior_math;
namespace tuning = cat_behavior_tuning;

namespace {

constexpr double S = CatBehavior::depthScale;

// The heading along a screen offset, depth foreshortened.
double headingAlong(double dx, double dy) { return std::atan2(dx, dy / S); }

// The same, leaning sideways headings a little toward the viewer.
double leaningHeading(double dx, double dy) {
    return std::atan2(dx, dy / S + tuning::walk::viewerLean * std::fabs(dx));
}

} // namespace

void CatBehavior::advanceMotion(double h) {
    takeOverIdleForCursorPlay();
    advancePhaseClock(h);
    advanceFetch(h);
    advanceCursor(h);
    advanceChase(h);

    const SubStep step = describeSubStep();
    advancePursuitBeat(step);
    countDownWaypointPause(step, h);
    const Response response = responseFor(step);
    const WayAhead way = wayAhead();
    const double aim = aimFor(step, way);
    turnToward(aim, h);
    const glm::dvec2 wanted = pushedIntoSafeArea(wantedVelocity(step, way, aim, response.acceleration));
    integrate(wanted, response, h);
    followGaze(step, way.guide);
    endPhase();
}

// Cursor play takes over an idle pet.
void CatBehavior::takeOverIdleForCursorPlay() {
    if (settings_.cursorPlay && state_.action == PetAction::idle && !state_.pending &&
        state_.phase != CatPhase::settle) {
        queueAction(PetAction::cursor, true, std::nullopt);
    }
}

// The clocks and the pose weight of the phase; an entering action becomes active once blended in.
void CatBehavior::advancePhaseClock(double h) {
    const double blend = tuning::phases::blendSeconds;
    state_.clock += h;
    state_.phaseAge += h;
    switch (state_.phase) {
    case CatPhase::settle: state_.weight = (1 - easeIn(state_.phaseAge, blend)) * settle_.startWeight; return;
    case CatPhase::enter:
        state_.age += h;
        state_.weight = easeIn(state_.phaseAge, blend);
        if (state_.phaseAge >= blend) {
            state_.phase = CatPhase::active;
            state_.phaseAge = 0;
            state_.weight = 1;
            state_.changeNumber += 1;
        }
        return;
    case CatPhase::approach:
        state_.age += h;
        state_.weight = 0;
        return;
    case CatPhase::active: state_.age += h; return;
    }
}

CatBehavior::SubStep CatBehavior::describeSubStep() const {
    SubStep step;
    step.motion = PetCatalog::motion(state_.action);
    step.settling = state_.phase == CatPhase::settle;
    step.lonePursuit = step.motion == PetMotion::pursuit && !chaseScene_;
    switch (step.motion) {
    case PetMotion::wander:
    case PetMotion::pounce:
    case PetMotion::fetch:
    case PetMotion::pointer:
    case PetMotion::departure: step.travelling = true; break;
    case PetMotion::still:
    case PetMotion::approach:
    case PetMotion::pursuit:
        step.travelling = step.lonePursuit || chaseScene_ != nullptr || state_.action == PetAction::curious ||
                          state_.phase == CatPhase::approach;
        break;
    }
    return step;
}

// A pursuit without a chase scene picks a new target at every beat while time remains.
void CatBehavior::advancePursuitBeat(const SubStep& step) {
    namespace pursuit = tuning::pursuit;
    if (!step.lonePursuit || step.settling || !(state_.age < state_.duration - pursuit::quietTail)) return;
    const std::int64_t beat = guardedInteger(std::floor(state_.age / pursuit::beatSeconds));
    if (beat == travel_.pursuitBeat) return;
    travel_.pursuitBeat = beat;
    chooseTarget((pursuit::targetLeast + pursuit::targetSpread * draw()) * settings_.size);
}

void CatBehavior::countDownWaypointPause(const SubStep& step, double h) {
    if (travel_.waypointPause > 0 && !step.settling) travel_.waypointPause = std::max(0.0, travel_.waypointPause - h);
}

// The base response of the action; a chase, the fetch game and the pointer each replace it, in
// that order.
CatBehavior::Response CatBehavior::responseFor(const SubStep& step) const {
    namespace responses = tuning::responses;
    const double size = settings_.size;
    Response response;
    if (state_.action == PetAction::pounce) {
        response = {responses::pounce.acceleration * size, responses::pounce.time};
    } else if (step.lonePursuit) {
        response = responses::pursuit;
    } else {
        response = step.settling ? responses::settling : responses::walking;
    }
    if (chaseScene_) response = responses::pursuit;
    if (step.motion == PetMotion::fetch) response = {responses::fetch.acceleration * size, responses::fetch.time};
    if (step.motion == PetMotion::pointer) response = responses::pointer;
    return response;
}

CatBehavior::WayAhead CatBehavior::wayAhead() const {
    WayAhead way;
    way.distance = distance(state_.position, state_.target);
    way.guide = travelGuide();
    way.toGuide = {way.guide.x - state_.position.x, way.guide.y - state_.position.y};
    way.toGuideLength = std::hypot(way.toGuide.x, way.toGuide.y);
    return way;
}

// The heading to turn to.
double CatBehavior::aimFor(const SubStep& step, const WayAhead& way) const {
    const glm::dvec2 toGaze = state_.gaze - state_.position;
    const FetchPhase fetchPhase = state_.fetchPhase;
    if (step.settling) return tuning::phases::restingYaw;
    if (state_.action == PetAction::cursor && pointer_.filtered) return leaningHeading(toGaze.x, toGaze.y);
    if (chaseScene_ && !chaseScene_->dogIsRunning()) return headingAlong(toGaze.x, toGaze.y);
    if (state_.action == PetAction::fetch) {
        // Facing the ball while it flies, while it is picked up and when the dog is nearly there.
        const bool nearBall = state_.fetchPhase == FetchPhase::outbound &&
                              way.distance < tuning::fetch::faceBallDistance * settings_.size;
        if (fetchPhase == FetchPhase::throwing || fetchPhase == FetchPhase::pickup || nearBall) {
            return fetchAim_.heading;
        }
        if (fetchPhase == FetchPhase::drop || fetchPhase == FetchPhase::done) return tuning::phases::restingYaw;
    }
    if (step.travelling && way.distance > tuning::walk::closeEnough) {
        return travel_.waypointPause > 0 ? state_.yaw : leaningHeading(way.toGuide.x, way.toGuide.y);
    }
    return state_.yaw;
}

// Turns part of the way toward the aim, no faster than the turning limit.
void CatBehavior::turnToward(double aim, double h) {
    const double limit = tuning::walk::maximumTurnRate * h;
    const double turn =
        std::clamp((1 - std::exp(-tuning::walk::turnResponse * h)) * wrap(aim - state_.yaw), -limit, limit);
    state_.yaw += turn;
    state_.turnRate = turn / h;
}

// The velocity the pet wants: along the way to the guide point at the action's speed, braking in
// time, and slow while it still faces away from its aim. A stroll at its waypoint pauses instead.
glm::dvec2 CatBehavior::wantedVelocity(const SubStep& step, const WayAhead& way, double aim, double acceleration) {
    namespace walk = tuning::walk;
    if (!step.travelling || step.settling) return {0, 0};
    double pace = locomotionPace();
    if (state_.action == PetAction::stroll && state_.restingAfter && !state_.pending) {
        pace *= tuning::paces::restingStrollShare;
    }
    const double factor = speedFactor(step);
    if (!(way.distance > walk::closeEnough && way.toGuideLength > 0.001)) {
        if (state_.action == PetAction::stroll && state_.duration - tuning::waypoints::lastSeconds > state_.age &&
            state_.speed < tuning::waypoints::stoppedSpeed) {
            pauseAtWaypoint();
        }
        return {0, 0};
    }
    const double brakingRoom = std::max(0.0, way.distance - walk::closeEnough);
    const double braking = std::sqrt(std::max(0.0, 2 * acceleration * walk::brakingShare * brakingRoom));
    const double alignment = easeIn(walk::alignedWithin - std::fabs(wrap(aim - state_.yaw)), walk::alignmentFade);
    const double speed = travel_.waypointPause > 0 ? 0 : factor * std::min(braking, pace) * alignment;
    glm::dvec2 wanted{way.toGuide.x / way.toGuideLength * speed, way.toGuide.y / way.toGuideLength * speed};
    const PetAction action = state_.action;
    if (action == PetAction::squirrel || action == PetAction::catChase || action == PetAction::cursor) {
        // Slower when the way leads into depth.
        const double depth =
            way.toGuideLength / std::max(way.toGuideLength, std::hypot(way.toGuide.x, way.toGuide.y / S));
        wanted.x *= depth;
        wanted.y *= depth;
    }
    return wanted;
}

// The share of its pace the action walks at just now.
double CatBehavior::speedFactor(const SubStep& step) const {
    namespace pursuit = tuning::pursuit;
    namespace pounce = tuning::pounce;
    const double age = state_.age;
    double factor =
        state_.phase == CatPhase::approach ? easeIn(state_.phaseAge, tuning::phases::blendSeconds) : state_.weight;
    if (state_.action == PetAction::pounce) {
        // The leap.
        factor *= easeIn(age - pounce::leapStart, pounce::leapRise) *
                  (1 - smooth(clamp01((age - pounce::leapEnd) * pounce::landingRate)));
    } else if (state_.action == PetAction::stroll) {
    } else if (step.lonePursuit) {
        // A dash in the middle of every beat, none at the end.
        if (age >= state_.duration - pursuit::quietTail) return 0;
        const double u = std::fmod(age, pursuit::beatSeconds);
        factor *=
            easeIn(u - pursuit::dashStart, pursuit::dashRise) * (1 - easeIn(u - pursuit::dashEnd, pursuit::dashFall));
    } else if (chaseScene_) {
        if (!chaseScene_->dogIsRunning()) return 0;
    } else if (state_.action == PetAction::fetch) {
        if (state_.fetchPhase != FetchPhase::outbound && state_.fetchPhase != FetchPhase::returning) return 0;
    } else if (state_.action == PetAction::cursor) {
        const bool sampled = pointer_.sample && !(state_.clock - pointer_.seenAt > tuning::pointer::walkingSampleAge);
        if (!sampled) return 0;
    }
    return factor;
}

// At a waypoint a stroll stands a moment, then walks on to the next one.
void CatBehavior::pauseAtWaypoint() {
    namespace waypoints = tuning::waypoints;
    if (!travel_.waitingAtWaypoint) {
        travel_.waitingAtWaypoint = true;
        travel_.waypointPause = waypoints::pauseLeast + waypoints::pauseSpread * draw();
    } else if (travel_.waypointPause <= 0) {
        travel_.waitingAtWaypoint = false;
        chooseTarget(waypoints::nextLeast + waypoints::nextSpread * draw());
    }
}

// A pet outside the safe area is pushed back, the further out the faster; a leaving pet only
// vertically.
glm::dvec2 CatBehavior::pushedIntoSafeArea(glm::dvec2 wanted) const {
    namespace pushBack = tuning::pushBack;
    const SafeArea area = safeArea();
    const glm::dvec2 p = state_.position;
    const auto push = [](double outside) { return std::min(pushBack::perPixel * outside, pushBack::fastest); };
    if (state_.action != PetAction::leave) {
        if (p.x < area.left) wanted.x = std::max(wanted.x, push(area.left - p.x));
        if (p.x > area.right) wanted.x = std::min(wanted.x, -push(p.x - area.right));
    }
    if (p.y < area.top) wanted.y = std::max(wanted.y, push(area.top - p.y));
    if (p.y > area.bottom) wanted.y = std::min(wanted.y, -push(p.y - area.bottom));
    return wanted;
}

// The velocity follows the wanted one within the response, the pet moves and stays on the stage
// (unless it is leaving), and the stride phase advances with the distance walked.
void CatBehavior::integrate(glm::dvec2 wanted, const Response& response, double h) {
    const glm::dvec2 change = wanted - state_.velocity;
    const double changeLength = std::hypot(change.x, change.y);
    if (changeLength > 0) {
        const double k = std::min(response.acceleration * h / changeLength, 1 - std::exp(-h / response.time));
        state_.velocity += change * k;
    }
    const glm::dvec2 before = state_.position;
    state_.position += state_.velocity * h;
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
    state_.gait += distance(before, state_.position) / (tuning::walk::strideLength * settings_.size);
}

// A walking pet looks where it heads; during the throw and on the way to the ball the dog watches
// the ball.
void CatBehavior::followGaze(const SubStep& step, glm::dvec2 guide) {
    const PetAction action = state_.action;
    if (action != PetAction::curious && action != PetAction::cursor && !chaseScene_ && step.travelling &&
        !step.settling) {
        state_.gaze = guide;
    }
    const FetchPhase fetchPhase = state_.fetchPhase;
    if (action == PetAction::fetch && (fetchPhase == FetchPhase::throwing || fetchPhase == FetchPhase::outbound ||
                                       fetchPhase == FetchPhase::pickup)) {
        state_.gaze = state_.fetchBall;
    }
}

// Phase ends, tested after moving.
void CatBehavior::endPhase() {
    if (state_.phase == CatPhase::approach) {
        // At the place of the action: it begins there.
        if (hasArrived()) {
            state_.phase = CatPhase::enter;
            state_.age = state_.phaseAge = 0;
            state_.changeNumber += 1;
        }
    } else if (state_.phase == CatPhase::settle) {
        // Faded out and standing, with any visitor gone: what waits begins.
        if (state_.phaseAge >= tuning::phases::blendSeconds && state_.speed < tuning::arrival::standingSpeed &&
            (!chaseScene_ || chaseScene_->completed)) {
            state_.weight = state_.speed = state_.turnRate = 0;
            state_.velocity = {0, 0};
            begin(state_.pending.value_or(PetAction::idle));
        }
    } else if (state_.action == PetAction::leave) {
        // Past the edge: the pet is gone for good.
        if (hasArrived()) {
            setPaused(true);
            state_.departed = true;
            state_.changeNumber += 1;
        }
    } else if (state_.phase == CatPhase::active) {
        if (chaseScene_) {
            if (chaseScene_->completed) queueFollowingActivity();
        } else if (state_.age >= state_.duration && !waitsPastItsEnd()) {
            queueFollowingActivity();
        }
    }
}

// Actions that stay past their time: the pointer game while cursor play is on, the fetch game
// while the ball is being picked up or dropped, and an idle that nothing may follow.
bool CatBehavior::waitsPastItsEnd() const {
    switch (state_.action) {
    case PetAction::cursor: return settings_.cursorPlay;
    case PetAction::fetch: return state_.fetchPhase == FetchPhase::pickup || state_.fetchPhase == FetchPhase::drop;
    case PetAction::idle:
        return !settings_.autoPlay || (settings_.automaticActivities && settings_.automaticActivities->empty());
    default: return false;
    }
}

} // namespace tumbletoe
