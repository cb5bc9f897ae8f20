// The dog's two games: fetch, which the behaviour runs itself (a ball is thrown, the dog runs to
// it, picks it up, carries it home and drops it), and the chases "squirrel" and "cat-chase",
// which a ChaseScene runs while the behaviour hands it the dog's position and walks where it says.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatBehaviorMath.h"
#include "app/behaviour/CatBehaviorTuning.h"

namespace tumbletoe {

using namespace cat_behavior_math;
namespace tuning = cat_behavior_tuning;

namespace {

constexpr double S = CatBehavior::depthScale;

// The headings to try for meeting the ball, in order: the throw's own, the four straight ones,
// then those that put the standing point exactly on an edge of the area.
std::vector<double> contactHeadings(double preferred, glm::dvec2 ball, const SafeArea& area, double reach,
                                    double reachY) {
    std::vector<double> headings{preferred, 0, pi / 2, pi, -pi / 2};
    for (const double u : {(ball.x - area.left) / reach, (ball.x - area.right) / reach}) {
        if (std::fabs(u) <= 1) {
            headings.push_back(std::asin(u));
            headings.push_back(pi - std::asin(u));
        }
    }
    for (const double v : {(ball.y - area.top) / reachY, (ball.y - area.bottom) / reachY}) {
        if (std::fabs(v) <= 1) {
            headings.push_back(std::acos(v));
            headings.push_back(-std::acos(v));
        }
    }
    return headings;
}

} // namespace

// MARK: - Fetch

// How far the mouth reaches in front of the standing point, in pixels.
double CatBehavior::fetchReach() const {
    return morphology().fetchReach() * tuning::fetch::reachScale * settings_.size;
}

void CatBehavior::setFetchPhase(FetchPhase next) {
    state_.fetchPhase = next;
    state_.fetchAge = 0;
    state_.changeNumber += 1;
}

// Throws the ball: the dog will stand at a spot one reach short of it, facing it.
void CatBehavior::prepareFetch() {
    namespace fetch = tuning::fetch;
    const double z = settings_.size;
    state_.fetchHome = state_.position;
    const double throwDistance = (fetch::throwLeast + fetch::throwSpread * draw()) * z;
    chooseTarget(std::min(fetch::longestThrowSeconds * locomotionPace(), throwDistance));
    fetchAim_.destination = state_.target;
    const double dx = state_.target.x - state_.position.x;
    const double dy = state_.target.y - state_.position.y;
    fetchAim_.heading = std::hypot(dx, dy / S) > 0.001 ? std::atan2(dx, dy / S) : state_.yaw;
    const double reach = fetchReach();
    const double mx = std::min(fetch::edgeShare * width_, fetch::edgeMargin * z + fetch::edgeMarginBase);
    const double my = std::min(fetch::edgeShare * height_, fetch::edgeMargin * z + fetch::edgeMarginBase);
    state_.fetchBall.x = bounded(state_.target.x + std::sin(fetchAim_.heading) * reach, mx, width_ - mx);
    state_.fetchBall.y = bounded(state_.target.y + std::cos(fetchAim_.heading) * reach * S, my, height_ - my);
    state_.fetchPhase = FetchPhase::throwing;
    state_.fetchAge = 0;
    // A ball the dog cannot reach from inside the area ends the game at once.
    if (!retargetFetchContact()) queueFollowingActivity();
    state_.gaze = state_.fetchBall;
    planTravel(0);
}

// Moves the standing point around the ball until it lies inside the safe area, keeping the
// heading nearest the throw's; false (and nothing changed) when no heading gives one.
bool CatBehavior::retargetFetchContact() {
    SafeArea area = safeArea();
    const double reach = fetchReach();
    const double reachY = reach * S;
    if (!(reach > 0) || !(reachY > 0) || !std::isfinite(reach)) return false;
    const glm::dvec2 ball = state_.fetchBall;
    const std::vector<double> headings = contactHeadings(fetchAim_.heading, ball, area, reach, reachY);
    const double slack = tuning::fetch::areaSlack;
    area.left -= slack;
    area.right += slack;
    area.top -= slack;
    area.bottom += slack;
    std::optional<double> best;
    double bestTurn = 0;
    glm::dvec2 bestPoint(0, 0);
    for (const double h : headings) {
        const glm::dvec2 stand(ball.x - std::sin(h) * reach, ball.y - std::cos(h) * reachY);
        if (stand.x < area.left || stand.x > area.right || stand.y < area.top || stand.y > area.bottom) continue;
        const double turn = std::fabs(wrap(h - fetchAim_.heading));
        if (!best || turn < bestTurn) {
            best = h;
            bestTurn = turn;
            bestPoint = stand;
        }
    }
    if (!best) return false;
    fetchAim_.destination = state_.target = bestPoint;
    fetchAim_.heading = *best;
    return true;
}

// After a resize or a settings change: the game's points back inside, the target where the phase
// walks to.
void CatBehavior::constrainFetchTargets() {
    if (state_.action != PetAction::fetch) return;
    const SafeArea area = safeArea();
    state_.fetchHome.x = bounded(state_.fetchHome.x, area.left, area.right);
    state_.fetchHome.y = bounded(state_.fetchHome.y, area.top, area.bottom);
    fetchAim_.destination.x = bounded(fetchAim_.destination.x, area.left, area.right);
    fetchAim_.destination.y = bounded(fetchAim_.destination.y, area.top, area.bottom);
    state_.fetchBall.x = bounded(state_.fetchBall.x, 0, width_);
    state_.fetchBall.y = bounded(state_.fetchBall.y, 0, height_);
    const auto phaseIs = [&](auto... phases) { return ((state_.fetchPhase == phases) || ...); };
    if (phaseIs(FetchPhase::throwing, FetchPhase::outbound)) {
        if (!retargetFetchContact() && state_.phase != CatPhase::settle) queueFollowingActivity();
    }
    if (phaseIs(FetchPhase::returning, FetchPhase::drop)) {
        state_.target = state_.fetchHome;
    } else if (!phaseIs(FetchPhase::done)) {
        state_.target = fetchAim_.destination;
    }
}

// The game's clock: each phase ends on its time or when the dog has arrived.
void CatBehavior::advanceFetch(double h) {
    namespace fetch = tuning::fetch;
    if (state_.action != PetAction::fetch || state_.phase == CatPhase::settle) return;
    state_.fetchAge += h;
    const auto stop = [&] {
        state_.velocity = {0, 0};
        state_.speed = 0;
    };
    switch (state_.fetchPhase) {
    case FetchPhase::throwing:
        if (state_.fetchAge >= fetch::throwSeconds) setFetchPhase(FetchPhase::outbound);
        break;
    case FetchPhase::outbound:
        if (hasArrived() && std::fabs(wrap(fetchAim_.heading - state_.yaw)) < fetch::headingTolerance) {
            setFetchPhase(FetchPhase::pickup);
            stop();
        }
        break;
    case FetchPhase::pickup:
        if (state_.fetchAge >= fetch::pickupSeconds) {
            setFetchPhase(FetchPhase::returning);
            state_.target = state_.fetchHome;
            planTravel(0);
        }
        break;
    case FetchPhase::returning:
        if (hasArrived()) {
            setFetchPhase(FetchPhase::drop);
            stop();
        }
        break;
    case FetchPhase::drop:
        if (state_.fetchAge >= fetch::dropSeconds) {
            state_.fetchPhase = FetchPhase::done;
            state_.fetchAge = fetch::dropSeconds;
            state_.changeNumber += 1;
            queueFollowingActivity();
        }
        break;
    case FetchPhase::done: break;
    }
}

// MARK: - Chase

void CatBehavior::startChase() {
    namespace chase = tuning::chase;
    const SafeArea area = safeArea();
    const double r = draw();
    const double x = state_.position.x;
    const bool mirror =
        std::fabs(x - width_ / 2) > chase::middleBand * width_ ? x > width_ / 2 : r < chase::mirrorChance;
    const bool enterFromBottom = state_.position.y < chase::enterFromBottomAbove * height_;
    chaseScene_ = std::make_unique<ChaseScene>(state_.position, glm::dvec2(width_, height_), area, settings_.size,
                                               state_.action == PetAction::catChase, mirror, enterFromBottom);
}

// Hands the scene the dog's position, walks where the scene wants the dog and looks at the
// visitor; while settling the visitor is asked to leave.
void CatBehavior::advanceChase(double h) {
    if (!chaseScene_) return;
    const glm::dvec2 dog = state_.position;
    if (state_.phase == CatPhase::settle) chaseScene_->requestExit(dog, false);
    chaseScene_->advance(h, dog);
    if (state_.phase != CatPhase::settle) retarget(chaseScene_->dogTarget);
    state_.gaze = glm::dvec2(chaseScene_->visitor.point);
}

ChaseScene::Stage CatBehavior::chasePoseStage() const {
    if (state_.phase == CatPhase::settle) return settle_.chaseStage;
    return chaseScene_ ? chaseScene_->stage : ChaseScene::Stage::finished;
}

double CatBehavior::chasePoseAge() const {
    if (state_.phase == CatPhase::settle) return settle_.chaseAge;
    return chaseScene_ ? chaseScene_->stageAge : 0;
}

} // namespace tumbletoe
