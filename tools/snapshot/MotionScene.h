#pragma once

// What the motion scenes (a pet playing one action of a real behaviour on a fixed clock) share: the
// desktop stage and its behaviour, the walk up to an action's start, and the scene itself, framed
// from a rehearsal of the whole run so that everything its pictures show is in view.

#include "app/behaviour/CatBehavior.h"
#include "platform/scene/Entity.h"
#include "tools/snapshot/SnapshotScene.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace snapshot {

// The stage the behaviour walks on, in window points.
constexpr double motionStageWidth = 1200;
constexpr double motionStageHeight = 800;

// One run of a motion scene's script, stepped on a fixed clock. Two runs of the same script step
// alike (fixed seeds throughout).
class MotionRun {
public:
    virtual ~MotionRun() = default;
    virtual void step(double delta) = 0;
    // Everything the rig draws, and the entity whose origin is where the pet stands.
    virtual const platform::Entity& world() const = 0;
    virtual const platform::Entity& standing() const = 0;
};

// Starts a run of the scene's script under parent. A run that reports tells of the rig's sound
// cues on the standard output.
using MotionRunMaker = std::function<std::unique_ptr<MotionRun>(platform::Entity& parent, bool reports)>;

// A behaviour on the stage with the scenes' fixed seed, configured with values and running.
std::unique_ptr<tumbletoe::CatBehavior> makeStageBehavior(const tumbletoe::PetModelValues& values);

// Asks the behaviour for the action (idle needs no asking), poses the first frame with step(0) and
// steps on until the action has begun and any walk to its place is over, so that the pictures
// begin at the action's age 0 and the script's times are the action's own. Throws when the
// behaviour refuses the action or has not begun it after a minute; `pet` and `name` say which.
void beginScriptedAction(tumbletoe::CatBehavior& behavior, tumbletoe::PetAction action, const std::string& name,
                         const std::string& pet, const SceneTimeline& timeline,
                         const std::function<void(double)>& step);

// Tells of a sound cue that a run's rig gave (none: nothing) on the standard output, with the
// action's age, in a run that reports; scene names the scene.
void reportCue(bool reports, const std::string& scene, const std::optional<std::string>& cue,
               const tumbletoe::CatBehavior& behavior);

// The scene of a run made by makeRun, its root named rootName: the stage is turned by the options'
// turn and set for each picture so that the middle of what the picture shows (following) or of
// what they all show sits at the look centre, and the camera holds all of it.
Scene motionScene(const SceneOptions& options, const std::string& rootName, const MotionRunMaker& makeRun);

// The script of plays (anything with a name) that the options' action names, the first when it
// names none. sceneName is the scene's registered name, for the error.
template <class Play>
const Play& chosenPlay(const std::vector<Play>& plays, const SceneOptions& options, const std::string& sceneName) {
    const std::string wanted = options.action.empty() ? plays.front().name : options.action;
    const auto play = std::find_if(plays.begin(), plays.end(), [&](const Play& p) { return p.name == wanted; });
    if (play == plays.end()) throw std::runtime_error("the " + sceneName + " scene has no action \"" + wanted + "\"");
    return *play;
}

template <class Play> std::vector<std::string> playNames(const std::vector<Play>& plays) {
    std::vector<std::string> names;
    for (const Play& play : plays) names.push_back(play.name);
    return names;
}

// Registers the motion scene `name` whose actions are the plays, in their order: a scene built for
// a play runs Run(parent, play, timeline, reports), a MotionRun, under a root named rootName.
template <class Run, class Play>
SceneRegistration registerMotionScene(const std::string& name, const std::string& description,
                                      const std::string& rootName, const std::vector<Play>& plays) {
    return SceneRegistration(name, description, playNames(plays), [=](const SceneOptions& options) {
        const Play& play = chosenPlay(plays, options, name);
        return motionScene(options, rootName, [&](platform::Entity& parent, bool reports) {
            return std::make_unique<Run>(parent, play, options.timeline, reports);
        });
    });
}

} // namespace snapshot
