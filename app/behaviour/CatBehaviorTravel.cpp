// Where the pet may stand, where it walks next, along which curve and how fast, how it walks off
// the stage when it leaves, and how it follows the pointer.
#include <algorithm>
#include <cmath>

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatBehaviorMath.h"
#include "app/behaviour/CatBehaviorTuning.h"

namespace tumbletoe {

using namespace cat_behavior_math;
namespace tuning = cat_behavior_tuning;

namespace {

double paceOf(const tuning::Pace& pace, double energy, double size) {
    const double base = pace.perEnergy * energy + pace.base;
    return pace.scaledBySize ? base * size : base;
}

} // namespace

// MARK: - Safe area

SafeArea CatBehavior::safeArea() const {
    namespace margins = tuning::safeArea;
    double side = margins::side;
    double top = margins::top;
    if (settings_.species == CompanionSpecies::dog) {
        // A dog's margins follow its breed: the body and head stand above its feet.
        const DogMorphology& dog = morphology();
        const double ear = dog.uprightEars ? std::max(dog.earLength, margins::leastEar) : margins::leastEar;
        const double length = margins::dogTailShare * dog.tailLength + dog.bodyDepth + dog.headDepth + dog.muzzle;
        const double height = margins::dogHeadShare * dog.headHeight + dog.bodyHeight + ear;
        side = std::max(margins::dogSide, margins::dogSideBase + margins::dogSidePerLength * length);
        top = std::max(margins::top, margins::dogTopBase + margins::dogTopPerHeight * height);
    }
    const double z = settings_.size;
    const double ms = std::min(margins::largestSideShare * width_, side * z);
    const double mt = std::min(margins::largestTopShare * height_, top * z);
    const double mb = std::min(margins::largestBottomShare * height_, margins::bottom * z);
    // On a tiny stage the area shrinks to a line or a point but never inverts.
    return {ms, std::max(ms, width_ - ms), mt, std::max(mt, height_ - mb)};
}

// MARK: - Targets and the travel curve

void CatBehavior::chooseTarget(double radius) {
    namespace targets = tuning::targets;
    const glm::dvec2 p = state_.position;
    const double angle = state_.speed > targets::keepDirectionSpeed
                             ? std::atan2(state_.velocity.y, state_.velocity.x) + 2 * (draw() - 0.5)
                             : 2 * pi * draw();
    const SafeArea area = safeArea();
    const double depth = state_.action == PetAction::pounce ? targets::pounceDepth : targets::walkDepth;
    double tx = bounded(p.x + std::cos(angle) * radius, area.left, area.right);
    double ty = bounded(p.y + std::sin(angle) * radius * depth, area.top, area.bottom);
    if (std::hypot(tx - p.x, ty - p.y) < std::min(targets::blockedDistance, targets::blockedShare * radius)) {
        // It ran into the edge: the full radius toward the middle instead.
        tx = bounded(p.x < (area.left + area.right) / 2 ? p.x + radius : p.x - radius, area.left, area.right);
        ty = bounded(p.y, area.top, area.bottom);
    }
    state_.target = {tx, ty};
    const double bend = state_.action == PetAction::pounce ? 0 : (draw() - 0.5) * targets::bendRange * settings_.size;
    planTravel(bend);
}

// A new curve from the pet to its target, bent sideways by `bend`.
void CatBehavior::planTravel(double bend) {
    const glm::dvec2 p = state_.position;
    const glm::dvec2 t = state_.target;
    travel_.pathStart = p;
    const double dx = t.x - p.x;
    const double dy = t.y - p.y;
    const double length = std::hypot(dx, dy);
    const double largestBend = tuning::targets::largestBendShare * length;
    travel_.pathBend = bounded(bend, -largestBend, largestBend);
    double nx = 0;
    double ny = 0;
    if (length > 0.001) {
        nx = -dy / length;
        ny = dx / length;
    }
    travel_.pathControl = {(p.x + t.x) / 2 + nx * travel_.pathBend, (p.y + t.y) / 2 + ny * travel_.pathBend};
    if (state_.action != PetAction::leave) {
        const SafeArea area = safeArea();
        travel_.pathControl.x = bounded(travel_.pathControl.x, area.left, area.right);
        travel_.pathControl.y = bounded(travel_.pathControl.y, area.top, area.bottom);
    }
    if (state_.action != PetAction::curious && state_.action != PetAction::cursor) state_.gaze = t;
}

// Walks afresh to `spot` unless the current target is as good as there.
void CatBehavior::retarget(glm::dvec2 spot) {
    if (distance(state_.target, spot) > tuning::targets::retargetDistance) {
        state_.target = spot;
        planTravel(0);
    }
}

// The point of the curve the pet heads for now: a little ahead of where it stands, further ahead
// the faster it goes.
glm::dvec2 CatBehavior::travelGuide() const {
    const glm::dvec2 start = travel_.pathStart;
    const glm::dvec2 target = state_.target;
    const glm::dvec2 control = travel_.pathControl;
    const glm::dvec2 chord = target - start;
    const double chordSquared = chord.x * chord.x + chord.y * chord.y;
    if (chordSquared <= 1) return target;
    const glm::dvec2 offset = state_.position - start;
    const double t0 = clamp01((chord.x * offset.x + chord.y * offset.y) / chordSquared);
    const double lead = tuning::targets::guideLeadPerSpeed * state_.speed + tuning::targets::guideLead * settings_.size;
    const double t = clamp01(t0 + lead / std::sqrt(chordSquared));
    const double u = 1 - t;
    return u * u * start + 2 * u * t * control + t * t * target;
}

// MARK: - Pace and leaving

double CatBehavior::locomotionPace() const {
    namespace paces = tuning::paces;
    const double e = settings_.energy;
    const double z = settings_.size;
    const bool dog = settings_.species == CompanionSpecies::dog;
    if (settings_.species == CompanionSpecies::human) return paceOf(paces::baby, e, z);
    const PetAction action = state_.action;
    double pace;
    switch (action) {
    case PetAction::pounce: pace = paceOf(paces::pounce, e, z); break;
    case PetAction::butterfly: pace = paceOf(paces::butterfly, e, z); break;
    case PetAction::squirrel:
    case PetAction::catChase: pace = paceOf(paces::chase, e, z); break;
    case PetAction::fetch: pace = paceOf(paces::fetch, e, z); break;
    case PetAction::cursor: pace = paceOf(dog ? paces::dogCursor : paces::catCursor, e, z); break;
    default: pace = paceOf(dog ? paces::dog : paces::cat, e, z); break;
    }
    if (action == PetAction::cursor || action == PetAction::squirrel || action == PetAction::catChase) {
        const double leg = dog ? paces::dogLegScale * morphology().legLength : paces::catLeg;
        pace = std::min(pace, leg * z * paces::strideRate * paces::strideShare);
    }
    if (moodSlowsDown()) pace *= paces::moodShare;
    if (action == PetAction::leave) pace = std::max(pace, travel_.departurePace);
    return pace;
}

void CatBehavior::prepareDeparture() {
    const double beyond = tuning::departure::beyondEdge * settings_.size;
    state_.target.x = state_.position.x < width_ / 2 ? -beyond : width_ + beyond;
    // The walk ends on the pet's line, held inside the safe area's band so that the push back
    // into the area cannot keep it short of the end point for ever.
    const SafeArea area = safeArea();
    state_.target.y = bounded(state_.position.y, area.top, area.bottom);
    travel_.departurePace = std::fabs(state_.target.x - state_.position.x) / tuning::departure::walkSeconds;
    planTravel(0);
}

// MARK: - Pointer

bool CatBehavior::wantsPointerSample() const {
    if (paused_ || state_.departed) return false;
    return state_.pending == PetAction::cursor ||
           (state_.action == PetAction::cursor && state_.phase != CatPhase::settle);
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

// Follows a fresh pointer sample to stand a little short of it; a run without cursor play ends
// once the pointer has been gone for a while.
void CatBehavior::advanceCursor(double h) {
    namespace pointer = tuning::pointer;
    if (state_.action != PetAction::cursor || state_.phase == CatPhase::settle) return;
    const double last = std::max(pointer_.cursorStartedAt, pointer_.seenAt);
    const bool fresh = pointer_.sample && state_.clock - pointer_.seenAt <= pointer::staleAfter;
    if (!fresh) {
        if (!settings_.cursorPlay && state_.clock - last >= pointer::staleAfter) queueFollowingActivity();
        return;
    }
    const glm::dvec2 sample = *pointer_.sample;
    glm::dvec2 filtered = sample;
    if (pointer_.filtered) {
        filtered = *pointer_.filtered + (sample - *pointer_.filtered) * (1 - std::exp(-h / pointer::smoothing));
    }
    pointer_.filtered = filtered;
    state_.gaze = filtered;
    const double standOff =
        (settings_.species == CompanionSpecies::dog ? pointer::dogStandOff : pointer::catStandOff) * settings_.size;
    const glm::dvec2 d = filtered - state_.position;
    const double away = std::hypot(d.x, d.y);
    glm::dvec2 spot = state_.position;
    if (away > 0.001 && away > standOff + pointer::slack) spot = filtered - d / away * standOff;
    const SafeArea area = safeArea();
    retarget({bounded(spot.x, area.left, area.right), bounded(spot.y, area.top, area.bottom)});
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

} // namespace tumbletoe
