#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCatalog.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/CatCoat.h"
#include "platform/scene/Entity.h"
#include "tools/snapshot/MotionScene.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace platform;
using tumbletoe::CatBehavior;
using tumbletoe::CatCoat;
using tumbletoe::CatRig;
using tumbletoe::PetAction;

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

// One run of a script: a desktop cat driven by a real behaviour on a fixed clock, or the visiting
// cat driven along its line.
class Motion final : public snapshot::MotionRun {
public:
    Motion(Entity& parent, const Play& play, const snapshot::SceneTimeline& timeline, bool reports)
        : play(play), reports(reports), coat(*CatCoat::find(play.visitorPace ? visitorCoat : desktopCoat)),
          span(timeline.lastStep() * timeline.delta) {
        rig = std::make_unique<CatRig>(parent, coat, play.visitorPace.has_value(), tumbletoe::CatGeometry::shared(),
                                       tumbletoe::CatMaterialLibrary::shared());
        if (play.visitorPace) {
            step(0.0);
            return;
        }
        behavior = snapshot::makeStageBehavior({{"autoPlay", false}, {"careMode", play.care}, {"energy", play.energy}});
        if (play.pointer) pointer = behavior->state().position + *play.pointer;
        snapshot::beginScriptedAction(*behavior, play.action, play.name, "cat", timeline,
                                      [this](double delta) { step(delta); });
    }

    void step(double delta) override {
        if (play.visitorPace) {
            // Centred on the stage half way through the pictures.
            clock += delta;
            const float x = float(snapshot::motionStageWidth * 0.5) + *play.visitorPace * float(clock - span * 0.5);
            rig->updateVisitor({x, float(visitorLine)}, snapshot::motionStageWidth, snapshot::motionStageHeight,
                               float(M_PI * 0.5), visitorSize, float(clock), float(delta), 0.0f, 1.0f);
            return;
        }
        if (pointer) behavior->updatePointer(*pointer);
        behavior->update(delta);
        rig->update(*behavior, 1.0f, coat.bulk, 0.0f, delta);
        snapshot::reportCue(reports, "cat-motion", rig->takeContactCue(), *behavior);
    }

    const Entity& world() const override { return rig->world(); }
    const Entity& standing() const override { return rig->root(); }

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

// A cat in motion on the desktop stage: one action of a real behaviour on a fixed clock, or the
// dog's visiting cat walking past, framed so that everything its pictures show is in view.
const snapshot::SceneRegistration registration = snapshot::registerMotionScene<Motion>(
    "cat-motion",
    "the desktop cat playing one action of its behaviour on a fixed clock, or the visiting cat walking "
    "past; step it with --frames and --every",
    "cat motion", plays());

} // namespace
