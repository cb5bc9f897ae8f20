/*
 * Builds still scenes of dog skins on plain joint trees, without the full dog rig: one dog a
 * breed, one dog a coat, and a single posed retriever. Each builder makes a root, adds its dogs
 * through addDog and hands the root to frame, which measures what is there to place the camera and
 * then adds the lights. All dogs must therefore be in place and posed before frame is called. The
 * root owns the skins, so the scene stays complete once the builder has returned.
 */
#include "app/behaviour/PetCatalog.h"
#include "app/dog/DogSkin.h"
#include "app/modelkit/DogAppearance.h"
#include "platform/scene/Entity.h"
#include "platform/scene/MeshResource.h"
#include "platform/scene/ModelEntity.h"
#include "tools/snapshot/SnapshotScene.h"

#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform;
using tumbletoe::CatCoat;
using tumbletoe::CatMaterialLibrary;
using tumbletoe::DogMorphology;
using tumbletoe::DogSkin;
using tumbletoe::DogSkinFormat::jointNames;

// One library for all the skins, made on first use and kept until the program ends, so it outlives
// the builders that lend it to a skin.
CatMaterialLibrary& library() {
    static CatMaterialLibrary shared;
    return shared;
}

// The scene's root owns the skins, which live as long as the entities they hang from.
class DogSkinsRoot final : public Entity {
public:
    DogSkinsRoot() : Entity("dog skins") {}
    std::vector<std::unique_ptr<DogSkin>> skins;
    // The joints of all the dogs together, held here as well as by their parents.
    std::vector<std::shared_ptr<Entity>> joints;
};

// One dog: the breed's skin bound to a bare joint tree at its rest places, with plain eyes and nose
// at the catalogue's face landmarks (the rig's own face is not part of the skin). pose turns the
// live joints before the first frame.
void addDog(DogSkinsRoot& root, Entity& place, const CatCoat& coat, const std::string& breed,
            const std::function<void(DogSkin::LiveJoints&)>& pose = {}) {
    // The skin comes first because it supplies the rest places and the parents of the joints.
    auto skin = std::make_unique<DogSkin>(breed, place);
    DogSkin::LiveJoints live;
    // Finds a parent by its index. This needs parents to come before their children in jointNames,
    // and that list to run in the same order as the definition's joints.
    std::vector<Entity*> byIndex;
    for (std::size_t i = 0; i < jointNames.size(); ++i) {
        const std::string name(jointNames[i]);
        auto joint = std::make_shared<Entity>(name);
        joint->setPosition(skin->jointPosition(name));
        // A negative parent marks a top joint, which hangs from place itself.
        const auto parent = skin->definition().joints[i].parent;
        (parent < 0 ? place : *byIndex[static_cast<std::size_t>(parent)]).addChild(joint);
        byIndex.push_back(joint.get());
        live[name] = joint.get();
        root.joints.push_back(joint);
    }
    // Binding waits for the whole tree, still at rest; a joint turned earlier would be bound in
    // its bent position.
    skin->bind(live, coat, library());

    Entity& head = *live.at("spine/head");
    // A sphere of radius 1 shared by all the dogs, so that the scales below are simply half sizes.
    static const auto sphere = MeshResource::generateSphere(1.0f);
    PhysicallyBasedMaterial black;
    black.baseColor.tint = Color(0.03f, 0.025f, 0.02f, 1.0f);
    black.roughness.scale = 0.25f;
    for (const auto& eye : skin->definition().faceLandmarks.eyes) {
        auto model = std::make_shared<ModelEntity>(sphere, std::vector<Material>{black});
        model->setPosition({eye.center[0], eye.center[1], eye.center[2]});
        // The eye is deepened along z to 1.6 times its landmark: a half size of 0.05 becomes 0.08.
        model->setScale({eye.halfSize[0], eye.halfSize[1], eye.halfSize[2] * 1.6f});
        head.addChild(model);
    }
    const auto& nose = skin->definition().faceLandmarks.nose;
    auto model = std::make_shared<ModelEntity>(sphere, std::vector<Material>{black});
    model->setPosition({nose.position[0], nose.position[1], nose.position[2]});
    model->setScale({nose.scale[0], nose.scale[1], nose.scale[2]});
    head.addChild(model);

    // Turning the joints does not by itself reach the skin, so update() follows the pose. A dog
    // without a pose stays as it was bound.
    if (pose) {
        pose(live);
        skin->update();
    }
    // Handed over last, since the pointer is used up to here.
    root.skins.push_back(std::move(skin));
}

snapshot::Scene frame(std::shared_ptr<DogSkinsRoot> root, float width, float height, float aspect) {
    snapshot::Scene scene;
    scene.root = root;
    // The bounds are taken before the lights join the scene. The point passed with them lies half
    // way up the given height: two rows of 2.7 give 2.7.
    scene.camera = snapshot::makeFramingCamera(root->visualBounds(true, nullptr), {0.0f, height * 0.5f, 0.0f},
                                               {0.0f, 0.35f, 1.0f}, 24.0f, aspect, 0.04f);
    (void)width;
    snapshot::addStudioLights(*scene.root, 900000.0f, 60.0f, {4, 6, 14});
    return scene;
}

// A grid of dogs, each turned three quarters towards the picture's right.
snapshot::Scene dogGrid(const std::vector<std::pair<std::string, CatCoat>>& dogs, int columns) {
    // Needs at least one dog and one column, as both the row count and the aspect come from
    // divisions.
    const auto root = std::make_shared<DogSkinsRoot>();
    // Rounds up, so a last row that is not full still counts: 14 dogs in 5 columns make 18 / 5 = 3
    // rows.
    const int rows = (static_cast<int>(dogs.size()) + columns - 1) / columns;
    constexpr float spacingX = 3.4f, spacingY = 2.7f;
    for (std::size_t i = 0; i < dogs.size(); ++i) {
        const int column = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        auto place = std::make_shared<Entity>(dogs[i].second.id);
        // Columns are centred on x = 0 and the first row is the highest. With 3 columns and 2
        // rows, x is -3.4, 0 or 3.4 and y is 2.7, then 0.
        place->setPosition({(static_cast<float>(column) - static_cast<float>(columns - 1) * 0.5f) * spacingX,
                            (static_cast<float>(rows - 1) - static_cast<float>(row)) * spacingY, 0.0f});
        place->setOrientation(glm::angleAxis(0.75f, glm::vec3(0, 1, 0)));
        root->addChild(place);
        addDog(*root, *place, dogs[i].second, dogs[i].first);
    }
    // The aspect follows the grid's counts and not its spacing: 3 columns by 2 rows give 1.5.
    return frame(root, 0, static_cast<float>(rows) * spacingY, static_cast<float>(columns) / static_cast<float>(rows));
}

snapshot::Scene breedsScene() {
    std::vector<std::pair<std::string, CatCoat>> dogs;
    // Each breed must list at least one coat, since front() is taken unchecked.
    for (const DogMorphology& breed : DogMorphology::all()) {
        const std::string id(tumbletoe::rawValue(breed.breed));
        dogs.emplace_back(id, tumbletoe::DogAppearance::coat(id, breed.coats.front()));
    }
    return dogGrid(dogs, 3);
}

snapshot::Scene coatsScene() {
    std::vector<std::pair<std::string, CatCoat>> dogs;
    for (const DogMorphology& breed : DogMorphology::all()) {
        const std::string id(tumbletoe::rawValue(breed.breed));
        // Coats of a breed follow one another, but the grid wraps every five dogs whatever the
        // breed.
        for (const std::string& color : breed.coats) dogs.emplace_back(id, tumbletoe::DogAppearance::coat(id, color));
    }
    return dogGrid(dogs, 5);
}

// One golden retriever posed on its bare joints: fore knee and hind hip bent, head turned and
// lowered, tail swung, seen from its left.
snapshot::Scene posedScene() {
    const auto root = std::make_shared<DogSkinsRoot>();
    auto place = std::make_shared<Entity>("posed");
    place->setOrientation(glm::angleAxis(1.1f, glm::vec3(0, 1, 0)));
    root->addChild(place);
    addDog(*root, *place, tumbletoe::DogAppearance::coat("golden-retriever", "golden"), "golden-retriever",
           [](DogSkin::LiveJoints& live) {
               // Angles are in radians and each joint turns within its parent, so they add up
               // along a leg: the fore ankle ends at -0.5 + 1.3 - 0.6 = 0.2 from the spine. A
               // joint name that does not exist makes at() throw.
               const auto turn = [](float angle, glm::vec3 axis) { return glm::angleAxis(angle, axis); };
               live.at("spine/foreLHip")->setOrientation(turn(-0.5f, {1, 0, 0}));
               live.at("spine/foreLHip/knee")->setOrientation(turn(1.3f, {1, 0, 0}));
               live.at("spine/foreLHip/knee/ankle")->setOrientation(turn(-0.6f, {1, 0, 0}));
               live.at("spine/hindLHip")->setOrientation(turn(0.55f, {1, 0, 0}));
               live.at("spine/hindLHip/knee")->setOrientation(turn(-0.9f, {1, 0, 0}));
               // The right-hand turn applies first: the head is tilted about x, then swung about
               // y.
               live.at("spine/head")->setOrientation(turn(0.6f, {0, 1, 0}) * turn(0.3f, {1, 0, 0}));
               live.at("spine/tail")->setOrientation(turn(0.5f, {0, 1, 0}));
               live.at("spine/head/earL")->setOrientation(turn(-0.4f, {0, 0, 1}));
           });
    return frame(root, 0, 1.2f, 1.0f);
}

// Each registration is given the builder itself, not a finished scene.
const snapshot::SceneRegistration breeds("dog-breeds", "the six dog breeds at rest in their first coats, bare joints",
                                         breedsScene);
const snapshot::SceneRegistration coats("dog-coats", "the fourteen dog coats at rest, bare joints", coatsScene);
const snapshot::SceneRegistration
    posed("dog-posed", "a golden retriever's skin with bent legs and a turned head on bare joints", posedScene);

} // namespace
