#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCatalog.h"
#include "app/cat/CatRigFactory.h"
#include "app/dog/DogRig.h"
#include "app/dog/DogSkinTemplates.h"
#include "platform/scene/Entity.h"
#include "tools/snapshot/MotionScene.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform;
using tumbletoe::CatBehavior;
using tumbletoe::DogBreed;
using tumbletoe::DogRig;
using tumbletoe::PetAction;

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

// One run of a script: a dog driven by a real behaviour on a fixed clock.
class Motion final : public snapshot::MotionRun {
public:
    Motion(Entity& parent, const Play& play, const snapshot::SceneTimeline& timeline, bool reports)
        : play(play), reports(reports) {
        tumbletoe::CatSettings settings;
        settings.species = tumbletoe::CompanionSpecies::dog;
        settings.breed = play.breed;
        rig = std::make_unique<DogRig>(parent, settings, tumbletoe::programRigServices(),
                                       tumbletoe::DogSkinTemplates::shared(),
                                       tumbletoe::catRigFactory(tumbletoe::programRigServices()).visitingCat);
        behavior = snapshot::makeStageBehavior({{"species", std::string("dog")},
                                                {"breed", std::string(tumbletoe::rawValue(play.breed))},
                                                {"autoPlay", false},
                                                {"careMode", play.care}});
        snapshot::beginScriptedAction(*behavior, play.action, play.name, "dog", timeline,
                                      [this](double delta) { step(delta); });
    }

    void step(double delta) override {
        behavior->update(delta);
        rig->update(*behavior, 1.0f, 1.0f, 0.0f, delta);
        snapshot::reportCue(reports, "dog-motion", rig->takeContactCue(), *behavior);
    }

    const Entity& world() const override { return rig->worldEntity(); }
    const Entity& standing() const override { return rig->rootEntity(); }

private:
    const Play play;
    const bool reports;
    std::unique_ptr<CatBehavior> behavior;
    std::unique_ptr<DogRig> rig;
};

// A dog in motion on the desktop stage: one action of a real behaviour on a fixed clock, framed so
// that everything its pictures show is in view.
const snapshot::SceneRegistration registration = snapshot::registerMotionScene<Motion>(
    "dog-motion",
    "a golden retriever or a corgi playing one action of its behaviour on a fixed clock; step it with "
    "--frames and --every",
    "dog motion", plays());

} // namespace
