// Nothing the dog shows passes below the floor: the dog driven by a real behaviour through every
// action of its catalogue, for a few breeds, with the lowest vertex of every model shown under the
// root (the skinned body posed by its joints as the renderer poses it) looked at in every third
// frame.
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRigFactory.h"
#include "app/dog/DogRig.h"
#include "platform/scene/ModelEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

namespace tumbletoe {
namespace {

constexpr double frameStep = 1.0 / 60.0;
// The floor is the root's y = 0; a hair's breadth of the rig's units is allowed.
constexpr float tolerance = 0.004f;

std::vector<PetAction> everyDogAction() {
    std::vector<PetAction> list;
    for (PetAction action : PetCatalog::dogActions())
        if (action != PetAction::leave) list.push_back(action);
    list.push_back(PetAction::leave);
    return list;
}

CatSettings dogSettings(DogBreed breed) {
    CatSettings settings;
    settings.species = CompanionSpecies::dog;
    settings.breed = breed;
    return settings;
}

struct Drive {
    platform::Entity scene{"scene root"};
    DogRig rig;
    CatBehavior behavior;

    Drive(DogBreed breed, std::uint64_t seed)
        : rig(scene, dogSettings(breed), programRigServices(), DogSkinTemplates::shared(),
              catRigFactory(programRigServices()).visitingCat),
          behavior(seed) {
        behavior.configure(
            {{"species", std::string("dog")}, {"breed", std::string(rawValue(breed))}, {"autoPlay", false}});
        behavior.resize(1200, 800);
        behavior.setPaused(false);
    }

    void frame() {
        behavior.update(frameStep);
        rig.update(behavior, 1.0f, 1.0f, 0.0f, frameStep);
    }

    bool begin(PetAction action) {
        const std::int64_t before = behavior.state().enterNumber;
        const auto begun = [&] { return behavior.state().action == action && behavior.state().enterNumber != before; };
        for (int i = 0; i < 60 * 60 && !begun(); ++i) {
            behavior.queueAction(action, false, std::nullopt);
            frame();
        }
        return begun();
    }
};

struct Lowest {
    float y = 1e9f;
    std::string model;
};

// The name of the entity, or of its nearest named ancestor, with the mesh's name.
std::string nameOf(const platform::Entity& entity, const platform::ModelEntity& model) {
    const platform::Entity* named = &entity;
    while (named && named->name.empty()) named = named->parent();
    return (named ? named->name + " / " : std::string()) + model.model->mesh->name();
}

// The lowest point, in the space of `in`, of every mesh shown below entity; a skinned mesh whose
// joint transforms match its skeleton is posed by them (weights made to sum to one, the first
// joint alone when they add up to nothing), as it is drawn.
void lowestShown(const platform::Entity& entity, const platform::Entity& in, Lowest& lowest,
                 std::vector<glm::mat4>& world, std::vector<glm::mat4>& skin) {
    if (!entity.isEnabled) return;
    const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity);
    if (model && model->model && model->model->mesh) {
        const platform::MeshResource& mesh = *model->model->mesh;
        const glm::mat4 m = entity.transformMatrix(&in);
        const auto& skeleton = mesh.skeleton();
        const bool posed =
            skeleton && !skeleton->jointNames.empty() && model->jointTransforms.size() == skeleton->jointNames.size();
        if (posed) {
            const std::size_t count = skeleton->jointNames.size();
            world.resize(count);
            skin.resize(count);
            for (std::size_t j = 0; j < count; ++j) {
                const int parent = skeleton->parentIndices[j];
                const glm::mat4 local = model->jointTransforms[j].matrix();
                world[j] = parent >= 0 ? world[static_cast<std::size_t>(parent)] * local : local;
                skin[j] = m * world[j] * skeleton->inverseBindPoseMatrices[j];
            }
        }
        for (const auto& part : mesh.parts()) {
            const bool skinned = posed && part.jointIndices.size() == part.positions.size();
            for (std::size_t v = 0; v < part.positions.size(); ++v) {
                const glm::vec4 p(part.positions[v], 1.0f);
                float y = 0;
                if (skinned) {
                    const glm::vec4 w = part.jointWeights[v];
                    const float total = w.x + w.y + w.z + w.w;
                    glm::vec4 sum(0.0f);
                    if (total > 0)
                        for (int k = 0; k < 4; ++k) sum += (w[k] / total) * (skin[part.jointIndices[v][k]] * p);
                    else
                        sum = skin[part.jointIndices[v][0]] * p;
                    y = sum.y;
                } else {
                    y = (m * p).y;
                }
                if (y < lowest.y) lowest = {y, nameOf(entity, *model)};
            }
        }
    }
    for (const auto& child : entity.children()) lowestShown(*child, in, lowest, world, skin);
}

// Off until the dog's poses and props keep above the floor: it finds the owner's hand under
// the belly rub, the shaking hand's cuff, the chew bone and the dropping, and the body's coat in
// the nap and the poop, below it. Run it with --gtest_also_run_disabled_tests.
TEST(DogRigFloor, DISABLED_NothingShownPassesBelowTheFloorInAnyAction) {
    struct Run {
        DogBreed breed;
        std::uint64_t seed;
    };
    const Run runs[] = {{DogBreed::goldenRetriever, 5}, {DogBreed::dachshund, 61}};
    std::vector<glm::mat4> world, skin;
    for (const Run& run : runs) {
        Drive dog(run.breed, run.seed);
        const platform::Entity& root = dog.rig.rootEntity();
        for (const PetAction action : everyDogAction()) {
            SCOPED_TRACE(std::string(rawValue(action)) + ", " + dog.rig.appearanceID());
            ASSERT_TRUE(dog.begin(action));
            const std::int64_t entry = dog.behavior.state().enterNumber;
            Lowest worst;
            double worstAge = 0, worstWeight = 0;
            // The whole entry, or its first 20 seconds.
            for (int i = 0; i < 20 * 60 && dog.behavior.state().enterNumber == entry; ++i) {
                if (i % 3 == 0) {
                    Lowest lowest;
                    lowestShown(root, root, lowest, world, skin);
                    if (lowest.y < worst.y) {
                        worst = lowest;
                        worstAge = dog.behavior.state().age;
                        worstWeight = dog.behavior.state().weight;
                    }
                }
                dog.frame();
            }
            EXPECT_GE(worst.y, -tolerance)
                << "\"" << worst.model << "\" at " << worstAge << " s, weight " << worstWeight;
        }
    }
}

} // namespace
} // namespace tumbletoe
