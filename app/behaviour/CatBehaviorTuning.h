#pragma once

// The behaviour's tuning numbers, each named once, grouped by the part of the behaviour that uses
// them: the stage and the update, actions and their phases, the automatic choice, travel and the
// pointer, the fetch game and the chase, and the movement step. Distances are stage pixels and times
// seconds; a number marked "x size" is multiplied by the settings size where it is used. Only the
// behaviour's own sources include this.
#include "app/behaviour/CatBehaviorDetail.h"

namespace tumbletoe {

namespace cat_behavior_tuning {

// The stage and the update.
namespace stage {
inline constexpr double largestSide = 32768;
// Where the first stage size places the pet, as fractions of the width and the height.
inline constexpr double firstPlacementX = 0.53;
inline constexpr double firstPlacementY = 0.8;
} // namespace stage

namespace update {
// The longest span one update covers; longer gaps are lost, not caught up.
inline constexpr double longestSpan = 0.05;
// Sub-steps per second of span; a sub-step is at most 1/120 s.
inline constexpr double subStepsPerSecond = 120;
// Keeps a span of exactly four or six sub-steps from rounding up to one more.
inline constexpr double subStepSlack = 0.000001;
} // namespace update

// Actions and their phases.
namespace phases {
// The pose weight rises over this long when an action enters and falls over it while settling;
// an approach ramps its walk up over it, and a settle lasts at least this long.
inline constexpr double blendSeconds = 0.9;
// The heading a settling pet turns to, facing the viewer a little to the right.
inline constexpr double restingYaw = 0.28;
} // namespace phases

namespace lengths {
// An action that is not fixed lasts its nominal length stretched by least + spread x r.
inline constexpr double stretchLeast = 0.85;
inline constexpr double stretchSpread = 0.3;
// Lengths of actions the catalogue does not know: an ordinary one and a fixed-length one.
inline constexpr double fallback = 9;
inline constexpr double fixedFallback = 14;
} // namespace lengths

// The pet stands still below standingSpeed; it has arrived where it walked to when it also stands
// closer than `distance` to the target.
namespace arrival {
inline constexpr double standingSpeed = 0.5;
inline constexpr double distance = 4;
} // namespace arrival

// The automatic choice.
namespace choice {
// Below this energy the pet is tired and draws from the tired lists.
inline constexpr double tiredEnergy = 0.35;
// Above this energy a lively cat may pounce instead of napping.
inline constexpr double pouncingEnergy = 0.65;
// With an allowed list: the chance of an idle instead of a pick, and of picking from the whole
// list instead of the candidates it allows.
inline constexpr double idleChance = 0.3;
inline constexpr double wholeListChance = 0.22;
// With both rests allowed, the chance that a rest is a stroll.
inline constexpr double strollRestChance = 0.5;
} // namespace choice

// Travel, targets and the pointer.
namespace safeArea {
// Margins of a cat or the baby: each side, the top, the bottom (x size).
inline constexpr double side = 150;
inline constexpr double top = 215;
inline constexpr double bottom = 65;
// A dog's side margin: at least dogSide, else dogSideBase + dogSidePerLength x (tailShare x tail +
// body + head + muzzle) in model lengths (x size).
inline constexpr double dogSide = 157;
inline constexpr double dogSideBase = 12;
inline constexpr double dogSidePerLength = 48;
inline constexpr double dogTailShare = 0.6;
// A dog's top margin: at least `top`, else dogTopBase + dogTopPerHeight x (headShare x head
// height + body height + ear) (x size), the ear counting at least leastEar.
inline constexpr double dogTopBase = 25;
inline constexpr double dogTopPerHeight = 57;
inline constexpr double dogHeadShare = 1.84;
inline constexpr double leastEar = 0.1;
// No margin takes more than these shares of the stage: each side, the top, the bottom.
inline constexpr double largestSideShare = 0.42;
inline constexpr double largestTopShare = 0.6;
inline constexpr double largestBottomShare = 0.18;
} // namespace safeArea

namespace targets {
// A pet faster than this keeps its direction when it picks a target, within one radian either side.
inline constexpr double keepDirectionSpeed = 15;
// Depth foreshortening of a target's vertical offset: a pounce and every other walk.
inline constexpr double pounceDepth = 0.65;
inline constexpr double walkDepth = 0.38;
// A target closer than min(blockedDistance, blockedShare x radius) ran into the edge.
inline constexpr double blockedDistance = 25;
inline constexpr double blockedShare = 0.55;
// The sideways bend of a walk: up to half of this either side (x size).
inline constexpr double bendRange = 100;
// A bend never exceeds this share of the chord.
inline constexpr double largestBendShare = 0.28;
// The guide point runs ahead of the pet along the curve by guideLead x size + guideLeadPerSpeed
// x speed.
inline constexpr double guideLead = 28;
inline constexpr double guideLeadPerSpeed = 0.16;
// A new wanted target closer than this to the current one is not walked to afresh.
inline constexpr double retargetDistance = 3;
} // namespace targets

namespace setUps {
// A stroll's or a butterfly's first waypoint, and a waypoint for a rest that turns into a
// stroll: least + spread x r away.
inline constexpr double firstWaypointLeast = 200;
inline constexpr double firstWaypointSpread = 260;
// The nap spot, as shares of the safe area: left + (least + spread x r) x width, the same down.
inline constexpr double napAcrossLeast = 0.08;
inline constexpr double napAcrossSpread = 0.84;
inline constexpr double napDownLeast = 0.12;
inline constexpr double napDownSpread = 0.76;
inline constexpr double napBend = 18; // x size
// A pounce leaps (least + spread x r) of the walking pace.
inline constexpr double pounceLeast = 0.25;
inline constexpr double pounceSpread = 0.06;
// At a desktop icon the pet stands left of and below it (x size), walking a bend of up to half
// of iconBendRange either side (x size).
inline constexpr double iconLeft = 65;
inline constexpr double iconBelow = 100;
inline constexpr double iconBendRange = 45;
// Without icons it looks around a spot this far away, at a point above it (x size).
inline constexpr double lookAroundRadius = 130;
inline constexpr double lookAroundAbove = 70;
} // namespace setUps

// Walking pace: perEnergy x energy + base, x size where marked.
struct Pace {
    double perEnergy;
    double base;
    bool scaledBySize;
};

namespace paces {
inline constexpr Pace baby{29, 34, true};
inline constexpr Pace dog{64, 60, false};
inline constexpr Pace cat{52, 48, false};
inline constexpr Pace pounce{120, 165, true};
inline constexpr Pace butterfly{100, 210, false};
inline constexpr Pace chase{55, 180, true};
inline constexpr Pace fetch{95, 150, true};
inline constexpr Pace dogCursor{70, 135, true};
inline constexpr Pace catCursor{70, 115, true};
// Running after the pointer or a visitor, a pet takes at most strideRate strides of its leg
// length a second, at strideShare of the full rate. A dog's leg is dogLegScale x its breed's
// leg length; a cat's is catLeg. (3.2 and 67.26 are single-precision values, widened.)
inline constexpr double dogLegScale = 57 * 1.43;
inline constexpr double catLeg = 67.25999701023102;
inline constexpr double strideRate = 3.200000047683716;
inline constexpr double strideShare = 0.92;
// A tired or unwell pet in care mode walks at this share of its pace.
inline constexpr double moodShare = 0.8;
// A stroll that is a rest walks at this share of its pace.
inline constexpr double restingStrollShare = 0.72;
} // namespace paces

namespace departure {
// Leaving walks this far beyond the nearer side edge (x size) ...
inline constexpr double beyondEdge = 280;
// ... at least fast enough to get there in this long.
inline constexpr double walkSeconds = 165;
} // namespace departure

namespace pointer {
// A sample older than this no longer leads the pet; once the last sample (or the start of the
// run) is this old, a run without cursor play ends.
inline constexpr double staleAfter = 1.2;
// The pet walks only while the last sample is at most this old.
inline constexpr double walkingSampleAge = 0.2;
// Time constant of the smoothing of the samples.
inline constexpr double smoothing = 0.12;
// The pet stops this far short of the pointer (x size), and only walks when it is farther than
// that and `slack` more.
inline constexpr double dogStandOff = 100;
inline constexpr double catStandOff = 78;
inline constexpr double slack = 6;
} // namespace pointer

// The fetch game and the chase.
namespace fetch {
// Pixels per model unit of the breed's reach (x size).
inline constexpr double reachScale = 57;
// The throw: least + spread x r (x size), but at most this many seconds of the fetching pace.
inline constexpr double throwLeast = 160;
inline constexpr double throwSpread = 80;
inline constexpr double longestThrowSeconds = 2.3;
// The ball stays min(edgeShare x the stage side, edgeMargin x size + edgeMarginBase) inside the
// stage.
inline constexpr double edgeShare = 0.1;
inline constexpr double edgeMargin = 13.11;
inline constexpr double edgeMarginBase = 2;
// A standing point this far outside the safe area still counts as inside.
inline constexpr double areaSlack = 0.000001;
// Phase lengths.
inline constexpr double throwSeconds = 2.15;
inline constexpr double pickupSeconds = 1.8;
inline constexpr double dropSeconds = 2.3;
// The dog picks the ball up only when it faces it this closely, in radians.
inline constexpr double headingTolerance = 0.045;
// Within this distance of the ball on the way out it turns to face it (x size).
inline constexpr double faceBallDistance = 12;
} // namespace fetch

namespace chase {
// A pet within middleBand of the stage width from its middle lets a draw decide the side the
// visitor enters from (mirrorChance); one further out has it enter on its own side.
inline constexpr double middleBand = 0.12;
inline constexpr double mirrorChance = 0.5;
// A pet higher than this share of the stage height has the visitor enter from below.
inline constexpr double enterFromBottomAbove = 0.56;
} // namespace chase

// The movement step.
namespace pursuit {
// A pursuit without a chase scene runs in beats: a new target every beat, a dash in the middle of
// each, and none in the last quietTail seconds of the action.
inline constexpr double beatSeconds = 4.6;
inline constexpr double quietTail = 1.6;
// The dash rises from dashStart over dashRise and falls from dashEnd over dashFall.
inline constexpr double dashStart = 1.1;
inline constexpr double dashRise = 0.3;
inline constexpr double dashEnd = 2.35;
inline constexpr double dashFall = 0.45;
// Each beat's target is least + spread x r away (x size).
inline constexpr double targetLeast = 120;
inline constexpr double targetSpread = 180;
} // namespace pursuit

namespace pounce {
// The leap rises from leapStart over leapRise and falls from leapEnd at landingRate per second.
inline constexpr double leapStart = 1.4;
inline constexpr double leapRise = 0.12;
inline constexpr double leapEnd = 1.85;
inline constexpr double landingRate = 4;
} // namespace pounce

namespace responses {
using Response = cat_behavior_detail::Response;
inline constexpr Response pounce{1000, 0.055}; // acceleration x size
inline constexpr Response pursuit{600, 0.07};  // alone, or with a chase scene
inline constexpr Response walking{185, 0.15};
inline constexpr Response settling{240, 0.065};
inline constexpr Response fetch{420, 0.09}; // acceleration x size
inline constexpr Response pointer{280, 0.13};
} // namespace responses

namespace walk {
// Within this distance of the target the pet stops steering and walking.
inline constexpr double closeEnough = 3;
// Sideways headings lean toward the viewer by this much per pixel of sideways way.
inline constexpr double viewerLean = 0.12;
// Turning closes this share of the heading gap per second, at most maximumTurnRate radians a second.
inline constexpr double turnResponse = 6;
inline constexpr double maximumTurnRate = 2.7;
// The pet brakes using this share of its acceleration.
inline constexpr double brakingShare = 0.65;
// Full speed while the heading is within alignedWithin - alignmentFade radians of the aim, none
// beyond alignedWithin.
inline constexpr double alignedWithin = 1.35;
inline constexpr double alignmentFade = 0.95;
// One stride is this long (x size).
inline constexpr double strideLength = 42;
} // namespace walk

namespace waypoints {
// A stroll pauses at a waypoint reached slower than this, unless fewer than lastSeconds remain.
inline constexpr double stoppedSpeed = 1;
inline constexpr double lastSeconds = 3;
// The pause lasts least + spread x r; the next waypoint lies least + spread x r away.
inline constexpr double pauseLeast = 0.45;
inline constexpr double pauseSpread = 0.95;
inline constexpr double nextLeast = 160;
inline constexpr double nextSpread = 260;
} // namespace waypoints

namespace pushBack {
// A pet outside the safe area is pushed back at perPixel pixels per second for every pixel
// outside, at most `fastest`.
inline constexpr double perPixel = 5;
inline constexpr double fastest = 120;
} // namespace pushBack

} // namespace cat_behavior_tuning

} // namespace tumbletoe
