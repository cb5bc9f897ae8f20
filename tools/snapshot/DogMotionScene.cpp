#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCatalog.h"
#include "app/dog/DogRig.h"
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
using tumbletoe::DogBreed;
using tumbletoe::DogRig;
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

// One scripted strip: the breed, and what the behaviour is asked to do.
struct Play {
    std::string name;
    DogBreed breed = DogBreed::goldenRetriever;
    PetAction action = PetAction::idle;
    bool care = false; // the care mode on (the care actions are about it)
};

// The actions in the order --list shows them: every action a dog can be asked for, for a golden
// retriever (named after the action) and a corgi (the action's name after "corgi-").
std::vector<Play> plays() {
    std::vector<Play> list;
    for (const DogBreed breed : {DogBreed::goldenRetriever, DogBreed::corgi}) {
        const std::string prefix = breed == DogBreed::corgi ? "corgi-" : "";
        for (const PetAction action : tumbletoe::PetCatalog::actions(tumbletoe::CompanionSpecies::dog)) {
            const bool care = action == PetAction::meal || action == PetAction::drink ||
                              action == PetAction::medicine || action == PetAction::brush ||
                              action == PetAction::poop || action == PetAction::toilet;
            list.push_back({prefix + std::string(tumbletoe::rawValue(action)), breed, action, care});
        }
    }
    return list;
}

std::vector<std::string> playNames() {
    std::vector<std::string> names;
    for (const Play& play : plays()) names.push_back(play.name);
    return names;
}

// One run of a script: a dog driven by a real behaviour on a fixed clock. Two runs of the same
// script step alike (fixed seeds throughout).
class Motion {
public:
    // A run that reports tells of the rig's sound cues on the standard output.
    Motion(Entity& parent, const Play& play, const snapshot::SceneTimeline& timeline, bool reports)
        : play(play), reports(reports) {
        tumbletoe::CatSettings settings;
        settings.species = tumbletoe::CompanionSpecies::dog;
        settings.breed = play.breed;
        rig = std::make_unique<DogRig>(parent, settings);
        behavior = std::make_unique<CatBehavior>(seed);
        behavior->resize(stageWidth, stageHeight);
        PetModelValues values{{"species", std::string("dog")},
                              {"breed", std::string(tumbletoe::rawValue(play.breed))},
                              {"autoPlay", false},
                              {"careMode", play.care}};
        behavior->configure(values);
        behavior->setPaused(false);
        if (play.action != PetAction::idle && !behavior->queueAction(play.action, false, std::nullopt))
            throw std::runtime_error("the dog refused the action \"" + play.name + "\"");
        step(0.0); // the first frame poses the dog
        // The pictures begin at the action's age 0: once it has begun and any walk to its place is
        // over, so that the script's times are the action's own.
        const auto begun = [&] {
            const CatBehavior::State& state = behavior->state();
            return state.action == play.action &&
                   (state.phase == tumbletoe::CatPhase::enter || state.phase == tumbletoe::CatPhase::active);
        };
        for (double time = 0; !begun(); time += timeline.delta) {
            if (time > longestPreRoll) throw std::runtime_error("the dog never began \"" + play.name + "\"");
            step(timeline.delta);
        }
    }

    void step(double delta) {
        behavior->update(delta);
        rig->update(*behavior, 1.0f, 1.0f, 0.0f, delta);
        if (const auto cue = rig->takeContactCue(); cue && reports)
            std::printf("dog-motion: the rig cued \"%s\" at the action's age %.3f s\n", cue->c_str(),
                        behavior->state().age);
    }

    const DogRig& dog() const { return *rig; }

private:
    const Play play;
    const bool reports;
    std::unique_ptr<CatBehavior> behavior;
    std::unique_ptr<DogRig> rig;
};

// The scene's root owns the run: the rig leaves the scene when it is dropped, so it lives exactly
// as long as the entities it built.
class DogMotionRoot final : public Entity {
public:
    DogMotionRoot() : Entity("dog motion") {}
    std::unique_ptr<Motion> motion;
};

// What each picture of the timeline shows, and where the dog stands in it (its root's origin), in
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
        sightings.push_back({motion.dog().world->visualBounds(true, &stage, true),
                             motion.dog().root->convert(glm::vec3(0.0f), &stage)});
    }
    return sightings;
}

// A dog in motion on the desktop stage: one action of a real behaviour on a fixed clock, framed so
// that everything its pictures show is in view.
snapshot::Scene dogMotionScene(const snapshot::SceneOptions& options) {
    const std::vector<Play> list = plays();
    const std::string wanted = options.action.empty() ? list.front().name : options.action;
    const auto play = std::find_if(list.begin(), list.end(), [&](const Play& p) { return p.name == wanted; });
    if (play == list.end()) throw std::runtime_error("the dog-motion scene has no action \"" + wanted + "\"");
    const snapshot::SceneTimeline& timeline = options.timeline;

    // Where the stage stands for each picture, turned by the options' turn: the middle of what the
    // picture shows (following) or of what they all show, at the look centre. framed is what the
    // camera must hold.
    // Following keeps the dog's standing point still, so that its travel goes but a hop, a leap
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

    const auto root = std::make_shared<DogMotionRoot>();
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
    registration("dog-motion",
                 "a golden retriever or a corgi playing one action of its behaviour on a fixed clock; step it with "
                 "--frames and --every",
                 playNames(), dogMotionScene);

} // namespace
