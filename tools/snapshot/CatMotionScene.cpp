#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCatalog.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/CatCoat.h"
#include "platform/scene/Entity.h"
#include "tools/snapshot/SnapshotScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace {

using namespace platform;
using tumbletoe::CatBehavior;
using tumbletoe::CatCoat;
using tumbletoe::CatRig;
using tumbletoe::PetAction;
using tumbletoe::PetModelValues;

// The stage the behaviour walks on, in window points.
constexpr double stageWidth = 1200;
constexpr double stageHeight = 800;
constexpr std::uint64_t seed = 7;
// An action that has not begun after this long of scripted time is an error of the script.
constexpr double longestPreRoll = 60;

// The picture: the cat-coats scene's camera direction, field of view and studio lights, aimed at
// the middle of everything the pictures show, which sits where the coats' rows are centred.
const glm::vec3 lookCentre{0.0f, 1.0f, 0.0f};
const glm::vec3 cameraDirection{0.0f, 3.4f, 21.0f};
constexpr float fieldOfView = 24.0f;
constexpr float framingMargin = 0.08f;

// The desktop cat wears the default coat; the dog's visiting cat is always the grey tabby.
constexpr const char* desktopCoat = "orange-tabby";
constexpr const char* visitorCoat = "grey-tabby";

// The visiting cat: drawn at this share of a dog's size (as the dog's chase draws it), walking or
// running across the stage on one line, facing right.
constexpr float visitorSize = 0.52f;
constexpr double visitorLine = 560;
constexpr float visitorWalk = 40; // window points a second: a stroll
constexpr float visitorRun = 200; // a chase

// One scripted strip: what the behaviour is asked to do, or the visiting cat's pace.
struct Play {
    std::string name;
    PetAction action = PetAction::idle;
    bool care = false;    // the care mode on (the care actions are about it)
    double energy = 0.55; // the settings' default
    // A pointer held still at this offset from where the cat stands when it is asked ("cursor").
    std::optional<glm::dvec2> pointer;
    // The visiting cat instead of a behaviour: its pace in window points a second.
    std::optional<float> visitorPace;
};

// The actions in the order --list shows them: idle first (the default), then the scripted ones,
// every other action the cat can be asked for, and the visiting cat.
std::vector<Play> plays() {
    std::vector<Play> list;
    list.push_back({"idle", PetAction::idle, false, 0.55, std::nullopt, std::nullopt});
    list.push_back({"stroll", PetAction::stroll, false, 0.55, std::nullopt, std::nullopt});
    // Running after a pointer far to the right: seen from the side, at full energy.
    list.push_back({"run", PetAction::cursor, false, 1.0, glm::dvec2(430, 0), std::nullopt});
    // Turning round on the spot to a pointer behind and to its left, too near to walk to.
    list.push_back({"turn", PetAction::cursor, false, 0.55, glm::dvec2(-50, -40), std::nullopt});
    for (const PetAction action : tumbletoe::PetCatalog::actions(tumbletoe::CompanionSpecies::cat)) {
        if (action == PetAction::idle || action == PetAction::stroll || action == PetAction::cursor) continue;
        const bool care = action == PetAction::meal || action == PetAction::drink || action == PetAction::medicine ||
                          action == PetAction::brush || action == PetAction::litter || action == PetAction::poop;
        list.push_back({std::string(tumbletoe::rawValue(action)), action, care, 0.55, std::nullopt, std::nullopt});
    }
    list.push_back({"visitor", PetAction::idle, false, 0.55, std::nullopt, visitorWalk});
    list.push_back({"visitor-run", PetAction::idle, false, 0.55, std::nullopt, visitorRun});
    return list;
}

std::vector<std::string> playNames() {
    std::vector<std::string> names;
    for (const Play& play : plays()) names.push_back(play.name);
    return names;
}

// One run of a script: a desktop cat driven by a real behaviour on a fixed clock, or the visiting
// cat driven along its line. Two runs of the same script step alike (fixed seeds throughout).
class Motion {
public:
    // A run that reports tells of the rig's sound cues on the standard output.
    Motion(Entity& parent, const Play& play, const snapshot::SceneTimeline& timeline, bool reports)
        : play(play), reports(reports), coat(*CatCoat::find(play.visitorPace ? visitorCoat : desktopCoat)),
          span(timeline.lastStep() * timeline.delta) {
        rig = std::make_unique<CatRig>(parent, coat, play.visitorPace.has_value());
        if (play.visitorPace) {
            step(0.0);
            return;
        }
        behavior = std::make_unique<CatBehavior>(seed);
        behavior->resize(stageWidth, stageHeight);
        PetModelValues values{{"autoPlay", false}, {"careMode", play.care}, {"energy", play.energy}};
        behavior->configure(values);
        behavior->setPaused(false);
        if (play.pointer) pointer = behavior->state().position + *play.pointer;
        if (play.action != PetAction::idle && !behavior->queueAction(play.action, false, std::nullopt))
            throw std::runtime_error("the cat refused the action \"" + play.name + "\"");
        step(0.0); // the first frame poses the cat
        // The pictures begin at the action's age 0: once it has begun and any walk to its place is
        // over, so that the script's times are the action's own.
        const auto begun = [&] {
            const CatBehavior::State& state = behavior->state();
            return state.action == play.action &&
                   (state.phase == tumbletoe::CatPhase::enter || state.phase == tumbletoe::CatPhase::active);
        };
        for (double time = 0; !begun(); time += timeline.delta) {
            if (time > longestPreRoll) throw std::runtime_error("the cat never began \"" + play.name + "\"");
            step(timeline.delta);
        }
    }

    void step(double delta) {
        if (play.visitorPace) {
            // Centred on the stage half way through the pictures.
            clock += delta;
            const float x = float(stageWidth * 0.5) + *play.visitorPace * float(clock - span * 0.5);
            rig->updateVisitor({x, float(visitorLine)}, stageWidth, stageHeight, float(M_PI * 0.5), visitorSize,
                               float(clock), float(delta), 0.0f, 1.0f);
            return;
        }
        if (pointer) behavior->updatePointer(*pointer);
        behavior->update(delta);
        rig->update(*behavior, 1.0f, coat.bulk, 0.0f, delta);
        if (const auto cue = rig->takeContactCue(); cue && reports)
            std::printf("cat-motion: the rig cued \"%s\" at the action's age %.3f s\n", cue->c_str(),
                        behavior->state().age);
    }

    const CatRig& cat() const { return *rig; }

private:
    const Play play;
    const bool reports;
    const CatCoat coat;
    const double span; // seconds from the first picture to the last
    std::unique_ptr<CatBehavior> behavior;
    std::unique_ptr<CatRig> rig;
    std::optional<glm::dvec2> pointer;
    double clock = 0;
};

// The scene's root owns the run: the rig leaves the scene when it is dropped, so it lives exactly
// as long as the entities it built.
class CatMotionRoot final : public Entity {
public:
    CatMotionRoot() : Entity("cat motion") {}
    std::unique_ptr<Motion> motion;
};

// What each picture of the timeline shows, and where the cat stands in it (its root's origin), in
// the space of the stage's parent: a rehearsal of the whole run on a stage of its own, so that the
// camera can be set before the first picture.
struct Sighting {
    BoundingBox seen;
    glm::vec3 standing{0.0f};
};

std::vector<Sighting> rehearse(const Play& play, const snapshot::SceneTimeline& timeline) {
    Entity stage("rehearsal");
    Motion motion(stage, play, timeline, false);
    std::vector<Sighting> sightings;
    long long steps = 0;
    for (int frame = 0; frame < timeline.frames; ++frame) {
        for (const long long due = timeline.skip + static_cast<long long>(frame) * timeline.every; steps < due; ++steps)
            motion.step(timeline.delta);
        sightings.push_back({motion.cat().world->visualBounds(true, &stage, true),
                             motion.cat().root->convert(glm::vec3(0.0f), &stage)});
    }
    return sightings;
}

// A cat in motion on the desktop stage: one action of a real behaviour on a fixed clock, or the
// dog's visiting cat walking past, framed so that everything its pictures show is in view.
snapshot::Scene catMotionScene(const snapshot::SceneOptions& options) {
    const std::vector<Play> list = plays();
    const std::string wanted = options.action.empty() ? list.front().name : options.action;
    const auto play = std::find_if(list.begin(), list.end(), [&](const Play& p) { return p.name == wanted; });
    if (play == list.end()) throw std::runtime_error("the cat-motion scene has no action \"" + wanted + "\"");
    const snapshot::SceneTimeline& timeline = options.timeline;

    // Where the stage stands for each picture, turned by the options' turn: the middle of what the
    // picture shows (following) or of what they all show, at the look centre. framed is what the
    // camera must hold.
    // Following keeps the cat's standing point still, so that its travel goes but a hop, a leap
    // or a roll still shows.
    const std::vector<Sighting> sightings = rehearse(*play, timeline);
    const glm::quat turn = glm::angleAxis(glm::radians(options.turn), glm::vec3(0, 1, 0));
    BoundingBox all;
    for (const Sighting& sighting : sightings) {
        const glm::vec3 from = options.follow ? sighting.standing : glm::vec3(0.0f);
        if (!sighting.seen.isEmpty())
            all = all.unioned(BoundingBox(sighting.seen.min - from, sighting.seen.max - from));
    }
    BoundingBox framed;
    std::vector<glm::vec3> offsets;
    for (const Sighting& sighting : sightings) {
        const glm::vec3 from = options.follow ? sighting.standing : glm::vec3(0.0f);
        const glm::vec3 offset = lookCentre - turn * (from + all.center());
        offsets.push_back(offset);
        if (!sighting.seen.isEmpty())
            framed = framed.unioned(
                sighting.seen.transformed(glm::translate(glm::mat4(1.0f), offset) * glm::mat4_cast(turn)));
    }

    const auto root = std::make_shared<CatMotionRoot>();
    auto stage = std::make_shared<Entity>("stage");
    stage->setOrientation(turn);
    stage->setPosition(offsets.front());
    root->addChild(stage);
    root->motion = std::make_unique<Motion>(*stage, *play, timeline, true);

    snapshot::Scene scene;
    scene.root = root;
    scene.camera = snapshot::makeFramingCamera(framed, lookCentre, cameraDirection, fieldOfView,
                                               float(options.width) / float(options.height), framingMargin);
    snapshot::addStudioLights(*scene.root, 900000.0f, 60.0f, {4, 6, 14});
    // The stage moves to its next place on the step of each picture.
    Motion* motion = root->motion.get();
    Entity* moved = stage.get();
    scene.advance = [motion, moved, offsets, timeline, steps = 0LL](double delta) mutable {
        motion->step(delta);
        ++steps;
        if (steps < timeline.skip || (steps - timeline.skip) % timeline.every != 0) return;
        const long long picture = (steps - timeline.skip) / timeline.every;
        if (picture < static_cast<long long>(offsets.size())) moved->setPosition(offsets[std::size_t(picture)]);
    };
    return scene;
}

const snapshot::SceneRegistration
    registration("cat-motion",
                 "the desktop cat playing one action of its behaviour on a fixed clock, or the visiting cat walking "
                 "past; step it with --frames and --every",
                 playNames(), catMotionScene);

} // namespace
