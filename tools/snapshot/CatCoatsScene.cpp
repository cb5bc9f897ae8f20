#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/CatCoat.h"
#include "platform/scene/Entity.h"
#include "tools/snapshot/SnapshotScene.h"

#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>

namespace {

using namespace platform;
using tumbletoe::CatBehavior;
using tumbletoe::CatCoat;
using tumbletoe::CatRig;

// The picture's layout: coats in table order, left to right, top row first.
constexpr int columns = 6;
constexpr float columnSpacing = 3.9f;
constexpr float rowSpacing = 3.4f;
// Each cat turned from facing the camera (+z) towards the picture's right, so its face, one flank
// and the tail all read.
constexpr float yaw = 0.75f;

// The scene's root owns the rigs: a rig leaves the scene when it is dropped, so they live exactly as
// long as the entities they built.
class CatCoatsRoot final : public Entity {
public:
    CatCoatsRoot() : Entity("cat coats") {}
    std::vector<std::unique_ptr<CatRig>> rigs;
};

// The twelve cat coats at rest in two rows of six, each a whole desktop cat (its props built and
// hidden), under the studio lights.
snapshot::Scene catCoatsScene() {
    const auto root = std::make_shared<CatCoatsRoot>();
    snapshot::Scene scene;
    scene.root = root;

    const auto coats = CatCoat::all();
    const int rows = (int(coats.size()) + columns - 1) / columns;
    CatBehavior behavior(7); // paused, idle: the rest pose
    for (std::size_t i = 0; i < coats.size(); ++i) {
        const CatCoat& coat = coats[i];
        const int column = int(i) % columns, row = int(i) / columns;
        auto place = std::make_shared<Entity>(coat.id);
        place->setPosition({(float(column) - float(columns - 1) * 0.5f) * columnSpacing,
                            (float(rows - 1) * 0.5f - float(row)) * rowSpacing, 0.0f});
        root->addChild(place);

        auto rig = std::make_unique<CatRig>(*place, coat, false, tumbletoe::CatGeometry::shared(),
                                            tumbletoe::CatMaterialLibrary::shared());
        rig->update(behavior, 1.0f, coat.bulk, 0.0f, 1.0 / 30.0);
        // The frame update stands the cat on the stage; here it stands at its cell instead.
        rig->holdStill(yaw);
        root->rigs.push_back(std::move(rig));
    }

    // Framed on the rows' centre, a little from above as a desktop pet is seen.
    scene.camera = std::make_shared<PerspectiveCamera>();
    scene.camera->camera.fieldOfViewInDegrees = 24.0f;
    const glm::vec3 centre{0.0f, 1.0f, 0.0f};
    scene.camera->look(centre, centre + glm::vec3(0.0f, 3.4f, 21.0f), {0, 1, 0}, nullptr);

    snapshot::addStudioLights(*scene.root, 900000.0f, 60.0f, {4, 6, 14});
    return scene;
}

const snapshot::SceneRegistration registration("cat-coats", "the twelve cat coats at rest, in two rows of six",
                                               catCoatsScene);

} // namespace
