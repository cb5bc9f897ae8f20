/*
 * Sets up a still scene of two simple shapes with contrasting roughness under the studio lights
 * and registers it as "sphere". It is registered without a moving builder, so the tool refuses
 * options such as --frames for it.
 */
#include "platform/scene/ModelEntity.h"
#include "tools/snapshot/SnapshotScene.h"

namespace {

using namespace platform;

// A lit matte sphere beside a glossy box under a key and a fill light: the renderer's own check.
snapshot::Scene sphereScene() {
    snapshot::Scene scene;
    scene.root = std::make_shared<Entity>("sphere scene");
    scene.camera = snapshot::makeCamera({0, 1.2f, 9}, 30.0f);

    PhysicallyBasedMaterial coat;
    coat.baseColor.tint = Color::rgb(0xE8A25C);
    coat.roughness.scale = 0.85f;
    auto sphere = std::make_shared<ModelEntity>(MeshResource::generateSphere(1.0f), std::vector<Material>{coat});
    sphere->name = "sphere";
    sphere->setPosition({-0.6f, 0, 0});
    scene.root->addChild(sphere);

    PhysicallyBasedMaterial glaze;
    glaze.baseColor.tint = Color::rgb(0x5C8FE8);
    glaze.roughness.scale = 0.25f;
    auto box = std::make_shared<ModelEntity>(MeshResource::generateBox({0.9f, 0.9f, 0.9f}, 0.12f),
                                             std::vector<Material>{glaze});
    box->name = "box";
    // The centre is 0.55 down and half the height is 0.45, so the box's bottom sits at -1, level
    // with the bottom of the sphere of radius 1.
    box->setPosition({1.1f, -0.55f, 0.4f});
    box->setOrientation(quaternion(0.6f, {0, 1, 0}));
    scene.root->addChild(box);

    snapshot::addStudioLights(*scene.root, 270000.0f, 22.0f, {4, 2, 7});
    return scene;
}

const snapshot::SceneRegistration registration("sphere", "a lit sphere and a rounded box", sphereScene);

} // namespace
