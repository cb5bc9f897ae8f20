#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRig.h"
#include "app/core/CompanionCatalog.h"
#include "app/dog/DogRig.h"
#include "app/dog/DogSkinTemplates.h"
#include "app/modelkit/PetAssetPreparation.h"
#include "platform/scene/Entity.h"
#include "tools/snapshot/SnapshotScene.h"

#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace platform;
using tumbletoe::CompanionAppearance;
using tumbletoe::CompanionCatalog;

// The behaviour's seed and the one step the rest pose is taken at: every build draws the same.
constexpr std::uint64_t seed = 7;
constexpr double restStep = 1.0 / 30.0;
// Turned from facing the camera towards the picture's right, so that face, flank and tail read.
constexpr float yaw = 0.6f;

// Where each species is seen from: one camera for all its looks, so that a corgi shows smaller
// than a husky and the pictures of a species line up in the gallery. Centre and distance were
// set by eye on the largest looks at rest (the husky, the ragdoll, the baby), so that they fill
// the picture with a little room on every side.
struct SpeciesCamera {
    glm::vec3 centre;
    glm::vec3 offset; // from the centre to the camera
    float fieldOfView;
};

SpeciesCamera cameraFor(tumbletoe::CompanionSpecies species) {
    switch (species) {
    case tumbletoe::CompanionSpecies::dog: return {{0.05f, 0.85f, 0.0f}, {0.0f, 1.4f, 7.4f}, 24.0f};
    case tumbletoe::CompanionSpecies::human: return {{0.05f, 0.8f, 0.0f}, {0.0f, 1.2f, 7.2f}, 24.0f};
    case tumbletoe::CompanionSpecies::cat: break;
    }
    return {{0.2f, 1.1f, 0.0f}, {0.0f, 1.6f, 8.6f}, 24.0f};
}

// The root owns the rig: a rig leaves the scene when it is dropped, so it lives exactly as long as
// the entities it built.
class AppearanceRoot final : public Entity {
public:
    AppearanceRoot() : Entity("appearance picture") {}
    std::unique_ptr<tumbletoe::PetRig> rig;
};

std::vector<std::string> appearanceIDs() {
    std::vector<std::string> ids;
    for (const std::string_view species : {"cat", "dog", "human"})
        for (const CompanionAppearance& look : CompanionCatalog::appearances(species))
            ids.emplace_back(look.identifier);
    return ids;
}

// One look of the catalogue at rest, built by its species' rig as the desktop builds it, with its
// props hidden, under the studio lights and on a transparent background.
snapshot::Scene appearanceScene(const snapshot::SceneOptions& options) {
    const std::string id = options.action.empty() ? "orange-tabby" : options.action;
    const std::optional<CompanionAppearance> look = CompanionCatalog::appearance(id);
    if (!look) throw std::runtime_error("the catalogue has no appearance \"" + id + "\"");
    const tumbletoe::CompanionSpecies species = tumbletoe::companionSpecies(look->speciesID);

    tumbletoe::CatSettings settings;
    settings.merge({{"species", std::string(look->speciesID)},
                    {"breed", std::string(look->breedID.empty() ? "golden-retriever" : look->breedID)},
                    {"coat", std::string(look->coatID)},
                    {"autoPlay", false},
                    {"audio", false}});

    const auto root = std::make_shared<AppearanceRoot>();
    auto place = std::make_shared<Entity>(id);
    root->addChild(place);
    tumbletoe::CatBehavior behavior(seed); // paused, idle: the rest pose
    float bulk = 1.0f;
    if (species == tumbletoe::CompanionSpecies::cat) {
        const std::optional<tumbletoe::CatCoat> coat = tumbletoe::CatCoat::find(look->coatID);
        if (!coat) throw std::runtime_error("the cat coat table has no \"" + std::string(look->coatID) + "\"");
        bulk = coat->bulk;
        auto rig = std::make_unique<tumbletoe::CatRig>(*place, *coat, false, tumbletoe::CatGeometry::shared(),
                                                       tumbletoe::CatMaterialLibrary::shared());
        rig->update(behavior, 1.0f, bulk, 0.0f, restStep);
        // The frame update stands the pet on the stage; here it stands at the origin instead.
        rig->holdStill(yaw);
        root->rig = std::move(rig);
    } else if (species == tumbletoe::CompanionSpecies::dog) {
        tumbletoe::DogSkinTemplates::installAsBreedSurfacePreparation();
        auto rig =
            std::make_unique<tumbletoe::DogRig>(*place, settings, tumbletoe::programRigServices(),
                                                tumbletoe::DogSkinTemplates::shared(), tumbletoe::VisitingCat::Maker());
        if (rig->appearanceID() != id) throw std::runtime_error("the dog rig drew \"" + rig->appearanceID() + "\"");
        rig->update(behavior, 1.0f, bulk, 0.0f, restStep);
        rig->rootEntity().transform =
            Transform(glm::vec3(1.0f), glm::angleAxis(yaw, glm::vec3(0, 1, 0)), glm::vec3(0.0f));
        root->rig = std::move(rig);
    } else {
        behavior.configure({{"species", std::string("human")}, {"autoPlay", false}});
        auto rig = std::make_unique<tumbletoe::BabyRig>(*place, settings, tumbletoe::programBabyRigSources());
        rig->update(behavior, 1.0f, bulk, 0.0f, restStep);
        rig->root->transform = Transform(glm::vec3(1.0f), glm::angleAxis(yaw, glm::vec3(0, 1, 0)), glm::vec3(0.0f));
        root->rig = std::move(rig);
    }
    if (auto error = root->rig->takeError()) throw std::runtime_error(*error);

    snapshot::Scene scene;
    scene.root = root;
    const SpeciesCamera view = cameraFor(species);
    scene.camera = std::make_shared<PerspectiveCamera>();
    scene.camera->camera.fieldOfViewInDegrees = view.fieldOfView;
    scene.camera->look(view.centre, view.centre + view.offset, {0, 1, 0}, nullptr);
    snapshot::addStudioLights(*scene.root, 900000.0f, 60.0f, {4, 6, 14});
    return scene;
}

const snapshot::SceneRegistration registration(
    "appearance",
    "one look of the catalogue at rest as the gallery's picture (the look's identifier as the action), one "
    "camera per species on a transparent background",
    appearanceIDs(), appearanceScene);

} // namespace
