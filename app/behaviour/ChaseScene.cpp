/*
 * Runs a scripted chase as a state machine, stepped with a time delta and the dog's position.
 * advance() picks a guide point on the current curve, moves the visitor toward it through
 * ChaseVisitorMotion, decides whether the stage is over and leaves the dog's destination in
 * dogTarget. resolveVisitor() feeds back where the visitor was drawn; a gap from the simulated
 * point counts as contact and drives the yielding logic. A cat runs runOut, farTurn, crossing,
 * nearTurn, returnRun and escape; a squirrel adds notice, tease, pounce and challenge. Contact and
 * progress ages count from the stage's start, so stages change through enter().
 */
#include "app/behaviour/ChaseScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include <glm/geometric.hpp>

#include "app/core/RawValueTable.h"

namespace tumbletoe {

namespace {

// The two turns come last because the rows follow the enum's declaration order; the build fails if
// inCaseOrder() returns false.
constexpr RawValueTable<ChaseScene::Stage, 12> stageNames{{{
    {ChaseScene::Stage::arrival, "arrival"},
    {ChaseScene::Stage::notice, "notice"},
    {ChaseScene::Stage::runOut, "runOut"},
    {ChaseScene::Stage::tease, "tease"},
    {ChaseScene::Stage::pounce, "pounce"},
    {ChaseScene::Stage::crossing, "crossing"},
    {ChaseScene::Stage::challenge, "challenge"},
    {ChaseScene::Stage::returnRun, "returnRun"},
    {ChaseScene::Stage::escape, "escape"},
    {ChaseScene::Stage::finished, "finished"},
    {ChaseScene::Stage::farTurn, "farTurn"},
    {ChaseScene::Stage::nearTurn, "nearTurn"},
}}};
static_assert(stageNames.inCaseOrder());

// The exit and drawn-movement measurements divide vertical distances by this, so 10 points down
// the stage count like about 35 sideways.
constexpr float projection = 0.28595221f;
constexpr double infinity = std::numeric_limits<double>::infinity();

double clamp01(double value) { return std::min(std::max(value, 0.0), 1.0); }
// Limits to lo...hi; when the bounds cross, hi wins.
double bounded(double value, double lo, double hi) { return std::min(std::max(value, lo), hi); }

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(glm::dvec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

glm::dvec2 widen(glm::vec2 v) { return {v.x, v.y}; }
glm::vec2 narrow(glm::dvec2 v) { return {static_cast<float>(v.x), static_cast<float>(v.y)}; }

} // namespace

std::string_view rawValue(ChaseScene::Stage stage) { return stageNames.rawValue(stage); }

std::optional<ChaseScene::Stage> ChaseScene::stageFromRawValue(std::string_view rawValue) {
    return stageNames.fromRawValue(rawValue);
}

// Arrival and escape are left out although both follow a route: they use the straight-line guide,
// and neither eases the pace nor counts standing time.
bool isRunning(ChaseScene::Stage stage) {
    using S = ChaseScene::Stage;
    return stage == S::runOut || stage == S::crossing || stage == S::returnRun || stage == S::farTurn ||
           stage == S::nearTurn;
}

bool isBarking(ChaseScene::Stage stage) {
    using S = ChaseScene::Stage;
    return stage == S::notice || stage == S::tease || stage == S::challenge;
}

ChaseScene::ChaseScene(glm::dvec2 dog, glm::dvec2 viewport_, SafeArea area_, double scale_, bool isCat_, bool mirror_,
                       bool enterFromBottom_)
    : dogTarget(dog), viewport(viewport_), area(area_), scale(scale_), isCat(isCat_), mirror(mirror_),
      enterFromBottom(enterFromBottom_), exitRadius(210 * scale_), followingClearance(170 * scale_), lastDog(dog) {
    const glm::dvec2 first = location(0.78, 0.17);
    // The start lies 2 points beyond the initial exitRadius, so at scale 1 it is x = -212, or the
    // width plus 212 when mirrored. The point must be set before the route, which begins at it.
    const double startX = mirror ? viewport.x + 210 * scale + 2 : -210 * scale - 2;
    visitor.point = narrow({startX, first.y});
    visitor.yaw = mirror ? -std::numbers::pi_v<float> / 2 : std::numbers::pi_v<float> / 2;
    lastPresentedPoint = visitor.point;
    setStraightRoute(narrow(first));
}

// The lower bound is never above the upper one, even on a tiny stage. A 1000 by 800 stage at scale
// 1 gives x from 80 to 920 and y from 135 to 745, so (0.78, 0.17) lands on (735.2, 238.7), or on x
// = 264.8 when mirrored.
glm::dvec2 ChaseScene::location(double x, double y) const {
    const double w = viewport.x;
    const double h = viewport.y;
    const double s = scale;
    const double mx = std::min(0.2 * w, 80 * s);
    const double e = std::min(0.55 * h, 135 * s);
    const double b = std::max(h - std::min(0.15 * h, 55 * s), e);
    const double xx = mirror ? 1 - x : x;
    const double yy = enterFromBottom ? 1 - y : y;
    return {(w - 2 * mx) * xx + mx, (b - e) * yy + e};
}

void ChaseScene::enter(Stage next) {
    stage = next;
    stageAge = 0;
    stageNumber += 1;
    // Infinity makes the first distance measured count as progress, and minus infinity below means
    // no contact yet. The route is left alone: runOut relies on this to continue along the arrival
    // line.
    bestRemaining = infinity;
    lastProgressAge = 0;
    yieldingDog = false;
    lastContactAge = -infinity;
    standingAge = 0;
}

glm::dvec2 ChaseScene::clampToArea(glm::dvec2 p) const {
    return {bounded(p.x, area.left, area.right), bounded(p.y, area.top, area.bottom)};
}

float ChaseScene::visitorScale() const { return static_cast<float>(scale * (isCat ? 0.52 : 0.88)); }
float ChaseScene::strides() const { return isCat ? 1.55f : 0.76f; }

void ChaseScene::setStraightRoute(glm::vec2 to) {
    raceProgress = 0;
    visitorTarget = to;
    routeStart = visitor.point;
    // With the control point halfway, the curve is a straight line covered evenly in u.
    routeControl = (routeStart + to) * 0.5f;
}

void ChaseScene::setRoute(glm::vec2 control, glm::vec2 to) {
    // The curve starts wherever the visitor stands, so a stage that ended short of its target
    // leads on without a jump.
    routeStart = visitor.point;
    routeControl = control;
    visitorTarget = to;
    raceProgress = 0;
}

void ChaseScene::setExitRoute() {
    // Aims 8 points beyond where advance() counts the visitor as gone. With exitRadius 210 and
    // width 1000 the right-hand target is x = 1218, and the visitor is gone past 1210.
    const double x = escapeSign < 0 ? -exitRadius - 8 : viewport.x + exitRadius + 8;
    setStraightRoute({static_cast<float>(x), visitor.point.y});
}

glm::vec2 ChaseScene::routePoint(float u) const {
    const float v = 1 - u;
    return v * v * routeStart + 2 * u * v * routeControl + u * u * visitorTarget;
}

glm::vec2 ChaseScene::routeTangent(float u) const {
    return 2.0f * (u * (visitorTarget - routeControl) + (1 - u) * (routeControl - routeStart));
}

double ChaseScene::escapeProgress() const {
    if (stage != Stage::escape && stage != Stage::finished) return 0;
    return completed ? 1 : furthestEscapeProgress;
}

bool ChaseScene::dogIsRunning() const {
    switch (stage) {
    case Stage::arrival:
    case Stage::runOut:
    case Stage::crossing:
    case Stage::returnRun:
    case Stage::farTurn:
    case Stage::nearTurn: return true;
    case Stage::escape: return chasingToEdge;
    default: return false;
    }
}

void ChaseScene::advance(double delta, glm::dvec2 dog) {
    // The negated test refuses NaN as well as zero and negative steps.
    if (!(delta > 0) || !std::isfinite(delta) || completed) return;
    // A long frame is cut to 0.05 s, which slows the scene instead of letting the visitor leap.
    const double dt = std::min(delta, 0.05);
    lastDog = dog;
    stageAge += dt;
    sceneAge += dt;
    if (sceneAge >= maximumRaceAge && stage != Stage::escape) requestExit(dog, true);

    const bool usesGuide = stage == Stage::arrival || stage == Stage::escape || isRunning(stage);
    // In a pause the visitor is guided to its own position, which makes propose() brake.
    const glm::vec2 heading = usesGuide ? guide() : visitor.point;
    const glm::vec2 from = visitor.point;

    float paceMultiplier = 1;
    if (dogHasJoinedTrail && isRunning(stage)) {
        const double gap = glm::length(widen(from) - dog);
        // The visitor slows when the dog falls behind. With a clearance of 170 and a width of 1000
        // the span is 180, so a gap of 260 gives 0.81 of the pace and 350 or more gives 0.62.
        const double span = std::max(followingClearance, 0.18 * viewport.x);
        paceMultiplier = static_cast<float>(1 - 0.38 * clamp01((gap - followingClearance) / span));
    }
    const float s = visitorScale();
    const float step = static_cast<float>(dt);
    const glm::vec2 next = visitor.propose(heading, s, step, stage == Stage::escape, paceMultiplier, strides());
    visitor.commit(next, s, step, !isCat);
    // stopTarget is set while the visitor brakes or stands; a step without it restarts the count,
    // so the stand must be unbroken.
    standingAge = isRunning(stage) && visitor.stopTarget ? standingAge + dt : 0;

    if (stage == Stage::escape) {
        if (chasingToEdge) followVisitorTrail(widen(from));
        const double x = visitor.point.x;
        // escapeSign makes movement toward the chosen edge positive on either side. Taking the
        // maximum below keeps progress from falling when the visitor is pushed back.
        double progress = (x - escapeStartX) * escapeSign;
        const double span = std::fabs(visitorTarget.x - escapeStartX);
        if (span >= 1) progress /= span;
        furthestEscapeProgress = std::max(furthestEscapeProgress, clamp01(progress));
        const bool gone = x + exitRadius < 0 || x - exitRadius > viewport.x;
        // A visitor held short of the exit point (stopped within its stop distance of it, or
        // gaining no ground for too long) has escaped as far as it ever will: the scene ends anyway.
        const glm::vec2 toExit(visitorTarget.x - visitor.point.x, (visitorTarget.y - visitor.point.y) / projection);
        const bool stoppedAtExit = visitor.stopTarget.has_value() && glm::length(toExit) <= 12 * std::max(s, 0.25f) + 1;
        const double headway = (x - escapeStartX) * escapeSign;
        // At scale 1 a gain must exceed 4 points to restart the stall clock, so jitter against the
        // dog does not hide a stall.
        if (headway > escapeHeadway + 4 * scale) {
            escapeHeadway = headway;
            escapeHeadwayAge = stageAge;
        }
        const bool heldBack = stageAge - escapeHeadwayAge >= maximumEscapeStall;
        if (gone || stoppedAtExit || heldBack) {
            completed = true;
            enter(Stage::finished);
        }
    } else if (usesGuide) {
        advanceRace(from, dog);
    } else {
        advanceSquirrelBeat();
    }
}

glm::vec2 ChaseScene::guide() {
    const glm::vec2 point = visitor.point;
    if (isRunning(stage)) {
        if (yieldingDog) return guideAroundDog();
        float u = raceProgress;
        glm::vec2 tangent = routeTangent(u);
        // Projects the visitor onto the tangent; dividing by the squared tangent length turns the
        // result into a step in u. The step is held to 0...0.2, so a push cannot rewind the route
        // and one call cannot skip a whole bend.
        float delta = glm::dot(tangent, point - routePoint(u));
        const float lengthSquared = glm::dot(tangent, tangent);
        if (lengthSquared >= 1) delta /= lengthSquared;
        u = std::min(u + std::clamp(delta, 0.0f, 0.2f), 1.0f);
        raceProgress = u;
        tangent = routeTangent(u);
        // Leads the visitor by roughly 56 points at scale 1; on a straight route of 560 points
        // that is 0.1 in u.
        const float ahead = std::min(u + static_cast<float>(56 * scale) / std::max(glm::length(tangent), 1.0f), 1.0f);
        return routePoint(ahead);
    }
    if (stage == Stage::arrival || stage == Stage::escape) {
        const glm::vec2 d = visitorTarget - routeStart;
        const float lengthSquared = glm::dot(d, d);
        if (lengthSquared <= 1) return visitorTarget;
        // A straight route needs no stored progress, as the position is projected onto it afresh.
        // The check above avoids dividing by a length near zero.
        const float along = std::clamp(glm::dot(point - routeStart, d) / lengthSquared, 0.0f, 1.0f);
        const float ahead = std::clamp(along + static_cast<float>(40 * scale) / std::sqrt(lengthSquared), 0.0f, 1.0f);
        return routePoint(ahead);
    }
    return point;
}

glm::vec2 ChaseScene::guideAroundDog() {
    const glm::vec2 point = visitor.point;
    const glm::vec2 toTarget = visitorTarget - point;
    const glm::vec2 n = contactNormal;
    // The dog counts as in the way if contact is recent and its push points away from the target.
    // The visitor then heads almost at right angles to the push, leaning slightly outward.
    if (stageAge - lastContactAge < 0.45 && glm::dot(toTarget, n) < 0) {
        // The side nearer the target is picked once and kept until yielding starts anew, so the
        // visitor does not waver. A push along (-1, 0) with the target at (100, 50) gives -1, and
        // at scale 1 a guide point offset by (-12, 80).
        if (wayAroundDog == 0) wayAroundDog = toTarget.y * n.x - toTarget.x * n.y >= 0 ? 1.0f : -1.0f;
        const float w = wayAroundDog;
        const float reach = static_cast<float>(80 * scale);
        return point + reach * glm::vec2(0.15f * n.x - w * n.y, 0.15f * n.y + w * n.x);
    }
    return visitorTarget;
}

void ChaseScene::advanceRace(glm::vec2 from, glm::dvec2 dog) {
    const double k = isCat ? 0.52 : 0.88;
    const double width = viewport.x;
    if (stage == Stage::arrival) {
        dogTarget = clampToArea(location(0.9, 0.94));
        const bool onScreen = mirror ? from.x <= width : from.x >= 0;
        bool ends = onScreen;
        if (!ends) {
            const double x = visitor.point.x;
            ends =
                std::fabs(visitorTarget.x - from.x) <= 12 * k * scale && x + exitRadius >= 0 && x - exitRadius <= width;
        }
        if (!ends) return;
        if (!isCat) {
            dogTarget = clampToArea(dog);
            enter(Stage::notice);
            return;
        }
        // A cat goes on below within the same step; a squirrel has already returned to its pause.
        enter(Stage::runOut);
    }

    followVisitorTrail(widen(from));

    if (!dogHasJoinedTrail) {
        // Mirroring flips the sign so that a positive lead means the visitor is ahead. Until it is
        // far enough ahead in runOut, the dog is sent toward the entry side. This must follow
        // followVisitorTrail(), which would overwrite that target.
        double lead = from.x - dog.x;
        if (mirror) lead = -lead;
        if (lead <= std::min(followingClearance, 0.18 * width)) {
            if (stage == Stage::runOut) {
                dogTarget = clampToArea(location(0, 0.94));
            } else {
                dogHasJoinedTrail = true;
            }
        } else {
            dogHasJoinedTrail = true;
        }
    }

    const double remaining = glm::length(widen(visitorTarget) - widen(from));
    if (remaining + 4 * scale < bestRemaining) {
        bestRemaining = remaining;
        lastProgressAge = stageAge;
    }
    // The dog gives way after more than 0.65 s without real progress, provided it touched the
    // visitor within the last 0.4 s. Clearing wayAroundDog lets the guide choose a side again.
    if (stageAge - lastProgressAge > 0.65 && stageAge - lastContactAge < 0.4 && !yieldingDog) {
        yieldingDog = true;
        remainingWhenYielding = remaining;
        wayAroundDog = 0;
    }
    bool arrivedEarly = false;
    if (yieldingDog) {
        // The dog goes to the corner of the area opposite the visitor's target, replacing the
        // trail target set above.
        dogTarget = {visitorTarget.x < width / 2 ? area.right : area.left,
                     visitorTarget.y < (area.top + area.bottom) / 2 ? area.bottom : area.top};
        // Yielding ends once contact has ceased and the visitor has gained 0.35 of the clearance,
        // 59.5 points for a clearance of 170. Late in a route, coming within half the clearance
        // counts as arrival instead.
        if (stageAge - lastContactAge > 0.65 && remaining < remainingWhenYielding - 0.35 * followingClearance) {
            yieldingDog = false;
            dogHasJoinedTrail = true;
        } else if ((stage == Stage::farTurn || stage == Stage::nearTurn || raceProgress > 0.65f) &&
                   remaining < 0.5 * followingClearance) {
            arrivedEarly = true;
        }
    }

    // On a 1000 by 800 stage at scale 1, 8% of the shorter side is 64, so the cap of 42 applies.
    // The floor follows the stop distance in propose().
    const double arrivalRadius = std::max(12 * k * scale, std::min(42 * scale, 0.08 * std::min(width, viewport.y)));
    const bool heldUp = standingAge >= maximumStandingAge;
    if (remaining > arrivalRadius && !arrivedEarly && !heldUp) return;

    switch (stage) {
    case Stage::runOut:
        if (isCat) {
            beginFarTurn();
        } else {
            dogTarget = clampToArea(dog);
            enter(Stage::tease);
        }
        break;
    case Stage::farTurn:
        enter(Stage::crossing);
        setRoute(narrow(location(0.5, 0.91)), narrow(location(0.22, 0.81)));
        break;
    case Stage::crossing:
        if (isCat) {
            beginNearTurn();
        } else {
            dogTarget = clampToArea(dog);
            enter(Stage::challenge);
        }
        break;
    case Stage::nearTurn:
        enter(Stage::returnRun);
        setRoute(narrow(location(0.58, 0.13)), narrow(location(0.94, 0.48)));
        break;
    case Stage::returnRun: requestExit(dog, true); break;
    default: break;
    }
}

void ChaseScene::beginFarTurn() {
    enter(Stage::farTurn);
    // The control point lies outside the layout because it pulls the curve only halfway: starting
    // from (0.78, 0.17), the middle of the bend reaches x = 1.01.
    setRoute(narrow(location(1.24, 0.5)), narrow(location(0.78, 0.84)));
}

void ChaseScene::beginNearTurn() {
    enter(Stage::nearTurn);
    setRoute(narrow(location(-0.24, 0.53)), narrow(location(0.22, 0.24)));
}

// These pauses end by time alone, and a cat enters none of them. After notice the visitor resumes
// the arrival route.
void ChaseScene::advanceSquirrelBeat() {
    switch (stage) {
    case Stage::notice:
        if (stageAge >= 0.9) enter(Stage::runOut);
        break;
    case Stage::tease:
        if (stageAge >= 0.84) enter(Stage::pounce);
        break;
    case Stage::pounce:
        if (stageAge >= 1.36) beginFarTurn();
        break;
    case Stage::challenge:
        if (stageAge >= 0.9) beginNearTurn();
        break;
    default: break;
    }
}

void ChaseScene::requestExit(glm::dvec2 dog, bool finishingRace) {
    // Set before the early return, so a repeated request during an escape can still change whether
    // the dog follows.
    chasingToEdge = finishingRace;
    if (stage == Stage::escape || stage == Stage::finished) return;
    dogTarget = clampToArea(dog);
    escapeSign = visitor.point.x < viewport.x / 2 ? -1 : 1;
    escapeStartX = visitor.point.x;
    furthestEscapeProgress = 0;
    escapeHeadway = 0;
    escapeHeadwayAge = 0;
    enter(Stage::escape);
    setExitRoute();
}

void ChaseScene::followVisitorTrail(glm::dvec2 p) {
    if (!visitorTrail.empty() && glm::length(p - visitorTrail.back()) < 6 * scale) return;
    visitorTrail.push_back(p);
    double remaining = followingClearance;
    for (std::size_t i = visitorTrail.size() - 1; i > 0; --i) {
        const glm::dvec2 newer = visitorTrail[i];
        const glm::dvec2 older = visitorTrail[i - 1];
        const double length = glm::length(older - newer);
        if (length >= remaining) {
            // Interpolates within the segment where the clearance runs out. With samples 6 apart
            // and a clearance of 170, 28 segments use up 168 and the spot lies a third of the way
            // along the next.
            const glm::dvec2 spot = length > 0 ? newer + (older - newer) * (remaining / length) : newer;
            dogTarget = clampToArea(spot);
            // Samples beyond the clearance are dropped. If the clearance grows later, the trail is
            // too short for a while and its oldest sample serves as the target.
            visitorTrail.erase(visitorTrail.begin(), visitorTrail.begin() + static_cast<std::ptrdiff_t>(i - 1));
            return;
        }
        remaining -= length;
    }
    dogTarget = clampToArea(visitorTrail.front());
}

void ChaseScene::resolveVisitor(glm::vec2 at, glm::dvec2 offset, double radius, float delta) {
    if (!finite(at) || !finite(offset) || !(radius > 0) || !std::isfinite(radius)) return;
    const double k = isCat ? 0.52 : 0.88;
    if (delta > 0 && std::isfinite(delta)) {
        const double t = std::min(static_cast<double>(delta), 0.05);
        const glm::dvec2 moved(at.x - lastPresentedPoint.x, (at.y - lastPresentedPoint.y) / projection);
        const double g = glm::length(moved) / std::max(57 * k * scale, 14.25);
        // The gait follows drawn movement, so being pushed counts as moving. The cycle gains at
        // most 3.2 a second, and a 0.05 s step closes about 39% of the gap to the wanted amount.
        presentedCycle += std::min(3.2 * t, g / strides());
        presentedAmount += static_cast<float>((1 - std::exp(-10 * t)) * (clamp01(g / (0.8 * t)) - presentedAmount));
    }
    lastPresentedPoint = at;
    const glm::dvec2 push = widen(at) - widen(visitor.point);
    const double pushLength = glm::length(push);
    if (pushLength > 0.04 * scale && stage != Stage::escape && stage != Stage::finished) {
        lastContactAge = stageAge;
        contactNormal = narrow(push / pushLength);
        // Remembers the widest contact distance plus a margin, so the dog then trails farther
        // back.
        followingClearance = std::max(followingClearance, 24 * scale + glm::length(widen(at) - lastDog));
    }
    // A zero delta moves the visitor without changing its velocity or gait.
    visitor.commit(at, visitorScale(), 0, !isCat);
    envelopeOffset = {0, 0};
    exitRadius = std::max(exitRadius, radius + glm::length(offset) + 8);
    // The exit target depends on exitRadius, which may just have grown.
    if (stage == Stage::escape) setExitRoute();
}

void ChaseScene::resize(double width, double height, SafeArea newArea, double size) {
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return;
    if (!(viewport.x > 0) || !(viewport.y > 0)) return;
    const glm::dvec2 updated(width, height);
    const glm::dvec2 f = updated / viewport;
    // Needs the old viewport, so it must run before viewport is replaced.
    visitor.resize(narrow(viewport), narrow(updated));
    lastPresentedPoint *= narrow(f);
    dogTarget *= f;
    lastDog *= f;
    escapeStartX *= f.x;
    escapeHeadway *= f.x;
    if (std::isfinite(size)) {
        // These lengths follow the body's size, not the stage's; the floor avoids dividing by
        // zero.
        const double q = size / std::max(scale, 0.01);
        exitRadius *= q;
        followingClearance *= q;
        scale = size;
    }
    viewport = updated;
    area = newArea;
    dogTarget = clampToArea(dogTarget);
    if (stage == Stage::escape) {
        // The exit lies a set distance past the edge, so it is rebuilt from the new width and
        // exitRadius instead of being stretched.
        setExitRoute();
    } else {
        const glm::vec2 g = narrow(f);
        routeStart *= g;
        routeControl *= g;
        visitorTarget *= g;
        for (auto& sample : visitorTrail) sample *= f;
    }
}

} // namespace tumbletoe
