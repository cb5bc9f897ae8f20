#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCatalog.h"
#include "platform/scene/Entity.h"
#include "tools/snapshot/MotionScene.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform;
using tumbletoe::BabyRig;
using tumbletoe::CatBehavior;
using tumbletoe::PetAction;

// One scripted strip: what the behaviour is asked to do, and the care state it is in.
struct Play {
    std::string name;
    PetAction action = PetAction::idle;
    bool meltdown = false; // begun by the setting, never asked for
    bool soiled = false;
};

// The activities in the order --list shows them: every one a baby can be asked for (named after
// it), the meltdown, and an idle with a soiled diaper ("soiled").
std::vector<Play> plays() {
    std::vector<Play> list;
    for (const PetAction action : tumbletoe::PetCatalog::actions(tumbletoe::CompanionSpecies::human))
        list.push_back({std::string(tumbletoe::rawValue(action)), action});
    list.push_back({"baby-meltdown", PetAction::babyMeltdown, true, false});
    list.push_back({"soiled", PetAction::idle, false, true});
    return list;
}

// One run of a script: a baby driven by a real behaviour on a fixed clock.
class Motion final : public snapshot::MotionRun {
public:
    Motion(Entity& parent, const Play& play, const snapshot::SceneTimeline& timeline, bool) {
        tumbletoe::CatSettings settings;
        settings.species = tumbletoe::CompanionSpecies::human;
        rig = std::make_unique<BabyRig>(parent, settings, tumbletoe::programBabyRigSources());
        behavior = snapshot::makeStageBehavior({{"species", std::string("human")},
                                                {"autoPlay", false},
                                                {"babyMeltdown", play.meltdown},
                                                {"babyDiaperSoiled", play.soiled}});
        if (play.meltdown)
            step(0.0); // the setting has begun it
        else
            snapshot::beginScriptedAction(*behavior, play.action, play.name, "baby", timeline,
                                          [this](double delta) { step(delta); });
    }

    void step(double delta) override {
        behavior->update(delta);
        rig->update(*behavior, 1.0f, 1.0f, 0.0f, delta);
    }

    const Entity& world() const override { return *rig->root; }
    const Entity& standing() const override { return *rig->root; }

private:
    std::unique_ptr<CatBehavior> behavior;
    std::unique_ptr<BabyRig> rig;
};

// The baby on the desktop stage: one activity of a real behaviour on a fixed clock, framed so that
// everything its pictures show is in view.
const snapshot::SceneRegistration registration = snapshot::registerMotionScene<Motion>(
    "baby-activities",
    "the baby playing one activity of its behaviour on a fixed clock (\"soiled\": idle with a soiled "
    "diaper); step it with --frames and --every",
    "baby motion", plays());

} // namespace
