#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "app/modelkit/PetHand.h"
#include "app/modelkit/PetModelBuilder.h"
#include "platform/scene/ModelEntity.h"
#include "tools/snapshot/SnapshotScene.h"

#include <memory>
#include <vector>

namespace {

using namespace platform;
using tumbletoe::CatGeometry;
using tumbletoe::CatMaterialLibrary;
using tumbletoe::PetBowl;
using tumbletoe::PetCareProps;
using tumbletoe::PetHand;
using tumbletoe::PetModelBuilder;

// One item of the row: an entity, its turn and scale for the picture.
struct Item {
    std::shared_ptr<Entity> entity;
    glm::quat turn;
    float size;
};

// The care props side by side on one line, each turned a little towards the camera: the serving
// bowl at rest, the carer's hand, the medicine spoon, the brush, the cat's litter tray with its
// clumps, the scoop carrying a clump, the bin, and the dog's turf pad with its wet spot and dropping.
snapshot::Scene carePropsScene() {
    CatGeometry& geometry = CatGeometry::shared();
    CatMaterialLibrary& materials = CatMaterialLibrary::shared();

    snapshot::Scene scene;
    scene.root = std::make_shared<Entity>("care props");
    scene.camera = snapshot::makeCamera({0, 3.2f, 9}, 30.0f);

    PetBowl bowl(geometry, materials); // at rest: the empty bowl, its contents and jug hidden

    PetHand hand(geometry);
    hand.curl(0.65f, 0.0f);

    PetCareProps cat(geometry, materials, false);
    PetCareProps dog(geometry, materials, true);
    cat.carriedClump()->isEnabled = true;
    dog.toiletSpot()->setScale({0.22f, 0.02f, 0.18f});
    dog.dogDropping()->setPosition({0.35f, 0.06f, 0.3f}); // on the turf, beside the spot
    dog.dogDropping()->isEnabled = true;
    dog.pad()->addChild(dog.dogDropping());

    const glm::quat facing = PetModelBuilder::rotation(0.35f, -0.5f, 0.0f);
    const glm::quat flat = PetModelBuilder::rotation(0.0f, -0.35f, 0.0f);
    const std::vector<Item> items{
        {bowl.root(), flat, 1.0f},   {hand.root(), PetModelBuilder::rotation(0.0f, -2.2f, 0.0f), 1.4f},
        {cat.spoon(), facing, 2.2f}, {cat.brush(), PetModelBuilder::rotation(0.25f, -0.7f, 0.0f), 1.8f},
        {cat.tray(), flat, 1.0f},    {cat.scoop(), facing, 2.0f},
        {cat.bin(), flat, 1.0f},     {dog.pad(), flat, 1.0f},
    };

    // Laid out left to right by their bounds, with a gap between neighbours, centred on x = 0.
    constexpr float gap = 0.35f;
    std::vector<BoundingBox> bounds;
    float width = 0;
    for (const Item& item : items) {
        item.entity->removeFromParent();
        item.entity->isEnabled = true;
        item.entity->transform = Transform(glm::vec3(item.size), item.turn, glm::vec3(0.0f));
        scene.root->addChild(item.entity);
        bounds.push_back(item.entity->visualBounds(true, scene.root.get(), true)); // what is drawn
        width += bounds.back().extents().x;
    }
    width += gap * float(items.size() - 1);
    float left = -width * 0.5f;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const BoundingBox& box = bounds[i];
        items[i].entity->setPosition({left - box.min.x, -box.min.y, -box.center().z});
        left += box.extents().x + gap;
    }

    snapshot::addStudioLights(*scene.root, 900000.0f, 60.0f, {4, 6, 14});
    return scene;
}

const snapshot::SceneRegistration
    registration("care-props",
                 "the care props in a row: bowl, hand, spoon, brush, litter tray, scoop, bin and turf pad",
                 carePropsScene);

} // namespace
