#include "tools/snapshot/MotionScene.h"

#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace snapshot {

namespace {

using platform::BoundingBox;
using platform::Entity;

constexpr std::uint64_t seed = 7;
// An action that has not begun after this long of scripted time is an error of the script.
constexpr double longestPreRoll = 60;

// The picture: the cat-coats scene's camera direction, field of view and studio lights, aimed at
// the middle of everything the pictures show, which sits where the coats' rows are centred.
const glm::vec3 lookCentre{0.0f, 1.0f, 0.0f};
const glm::vec3 cameraDirection{0.0f, 3.4f, 21.0f};
constexpr float fieldOfView = 24.0f;
constexpr float framingMargin = 0.08f;

// The scene's root owns the run: the rig leaves the scene when it is dropped, so it lives exactly
// as long as the entities it built.
class MotionRoot final : public Entity {
public:
    explicit MotionRoot(const std::string& name) : Entity(name) {}
    std::unique_ptr<MotionRun> motion;
};

// What each picture of the timeline shows, and where the pet stands in it (its root's origin), in
// the space of the stage's parent: a rehearsal of the whole run on a stage of its own, so that the
// camera can be set before the first picture.
struct Sighting {
    BoundingBox seen;
    glm::vec3 standing{0.0f};
};

std::vector<Sighting> rehearse(const SceneTimeline& timeline, const MotionRunMaker& makeRun) {
    Entity stage("rehearsal");
    const std::unique_ptr<MotionRun> motion = makeRun(stage, false);
    std::vector<Sighting> sightings;
    long long steps = 0;
    for (int frame = 0; frame < timeline.frames; ++frame) {
        for (const long long due = timeline.skip + static_cast<long long>(frame) * timeline.every; steps < due; ++steps)
            motion->step(timeline.delta);
        sightings.push_back(
            {motion->world().visualBounds(true, &stage, true), motion->standing().convert(glm::vec3(0.0f), &stage)});
    }
    return sightings;
}

} // namespace

std::unique_ptr<tumbletoe::CatBehavior> makeStageBehavior(const tumbletoe::PetModelValues& values) {
    auto behavior = std::make_unique<tumbletoe::CatBehavior>(seed);
    behavior->resize(motionStageWidth, motionStageHeight);
    behavior->configure(values);
    behavior->setPaused(false);
    return behavior;
}

void beginScriptedAction(tumbletoe::CatBehavior& behavior, tumbletoe::PetAction action, const std::string& name,
                         const std::string& pet, const SceneTimeline& timeline,
                         const std::function<void(double)>& step) {
    if (action != tumbletoe::PetAction::idle && !behavior.queueAction(action, false, std::nullopt))
        throw std::runtime_error("the " + pet + " refused the action \"" + name + "\"");
    step(0.0); // the first frame poses the pet
    const auto begun = [&] {
        const tumbletoe::CatBehavior::State& state = behavior.state();
        return state.action == action &&
               (state.phase == tumbletoe::CatPhase::enter || state.phase == tumbletoe::CatPhase::active);
    };
    for (double time = 0; !begun(); time += timeline.delta) {
        if (time > longestPreRoll) throw std::runtime_error("the " + pet + " never began \"" + name + "\"");
        step(timeline.delta);
    }
}

void reportCue(bool reports, const std::string& scene, const std::optional<std::string>& cue,
               const tumbletoe::CatBehavior& behavior) {
    if (cue && reports)
        std::printf("%s: the rig cued \"%s\" at the action's age %.3f s\n", scene.c_str(), cue->c_str(),
                    behavior.state().age);
}

Scene motionScene(const SceneOptions& options, const std::string& rootName, const MotionRunMaker& makeRun) {
    const SceneTimeline& timeline = options.timeline;

    // Where the stage stands for each picture, turned by the options' turn: the middle of what the
    // picture shows (following) or of what they all show, at the look centre. framed is what the
    // camera must hold.
    // Following keeps the pet's standing point still, so that its travel goes but a hop, a leap
    // or a roll still shows.
    const std::vector<Sighting> sightings = rehearse(timeline, makeRun);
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

    const auto root = std::make_shared<MotionRoot>(rootName);
    auto stage = std::make_shared<Entity>("stage");
    stage->setOrientation(turn);
    stage->setPosition(offsets.front());
    root->addChild(stage);
    root->motion = makeRun(*stage, true);

    Scene scene;
    scene.root = root;
    scene.camera = makeFramingCamera(framed, lookCentre, cameraDirection, fieldOfView,
                                     float(options.width) / float(options.height), framingMargin);
    addStudioLights(*scene.root, 900000.0f, 60.0f, {4, 6, 14});
    // The stage moves to its next place on the step of each picture.
    MotionRun* motion = root->motion.get();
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

} // namespace snapshot
