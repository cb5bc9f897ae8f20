/*
 * Lights three balls of different tints the way a pet is lit, so that a species' lighting can be
 * judged on plain shapes. The three registrations differ only in the species name, which picks the
 * configuration of PetLighting; the environment, the balls and the extra key light are the same
 * for all.
 */
#include "app/stage/PetLighting.h"
#include "platform/scene/ModelEntity.h"
#include "tools/snapshot/SnapshotScene.h"

#include <string>

namespace {

using namespace platform;
using tumbletoe::PetLighting;

// Three matte balls (pale, ginger, dark) under a pet's light rig, the studio sky and the extra key
// light the pet view adds, as a pet scene is lit.
snapshot::Scene lightingScene(const std::string& species) {
    snapshot::Scene scene;
    scene.root = std::make_shared<Entity>("lighting scene");
    scene.camera = snapshot::makeCamera({0, 1.5f, 12}, 20.0f);
    // A uniformly white picture gives the same light from every direction, so shading differences
    // come from the lamps.
    RGBA8Image white(128, 64);
    for (auto& byte : white.pixels) byte = 255;
    scene.environment = EnvironmentResource::generate(white, "");
    scene.environmentIntensityExponent = -0.8f;

    const std::uint32_t tints[] = {0xF2EEE8, 0xE0904A, 0x3A3230};
    for (int i = 0; i < 3; ++i) {
        PhysicallyBasedMaterial fur;
        fur.baseColor.tint = Color::rgb(tints[i]);
        fur.roughness.scale = 0.94f;
        fur.specular.scale = 0.3f;
        auto ball = std::make_shared<ModelEntity>(MeshResource::generateSphere(0.9f), std::vector<Material>{fur});
        // The centres lie at x = -2, 0 and 2; with a radius of 0.9 that leaves 0.2 between
        // neighbours.
        ball->setPosition({(i - 1) * 2.0f, 0, 0});
        scene.root->addChild(ball);
    }
    auto lighting = std::make_shared<PetLighting>(*scene.root);
    lighting->configure(tumbletoe::companionSpecies(species));
    auto key = std::make_shared<DirectionalLight>();
    key->light.intensity = 1650.0f;
    // Without a shadow setting this light only brightens the balls and casts nothing.
    key->shadow.reset();
    key->look({0, 0, 0}, {-4, 7, 5}, {0, 1, 0}, nullptr);
    scene.root->addChild(key);
    return scene;
}

const snapshot::SceneRegistration cat("lighting-cat", "three balls in the cat's light",
                                      [] { return lightingScene("cat"); });
const snapshot::SceneRegistration dog("lighting-dog", "three balls in the dog's light",
                                      [] { return lightingScene("dog"); });
const snapshot::SceneRegistration baby("lighting-baby", "three balls in the baby's light",
                                       [] { return lightingScene("human"); });

} // namespace
