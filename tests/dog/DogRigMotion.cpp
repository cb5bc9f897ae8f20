// The dog rig driven by a real behaviour through every dog action: settled frames allocate
// nothing, half a minute of each action, for a few breeds and seeds, leaves every transform of
// the scene finite, and nothing shown ever dips below the floor.
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRigFactory.h"
#include "app/dog/DogRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LowestShown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

namespace tumbletoe {
namespace {

using test_support::AllocationCounter;

constexpr double frameStep = 1.0 / 60.0;
constexpr int warmUpFrames = 30;
constexpr int countedFrames = 240;

// Every action the catalogue gives the dog, "leave" last: a dog that has left stays gone.
std::vector<PetAction> everyDogAction() {
    std::vector<PetAction> list;
    for (PetAction action : PetCatalog::dogActions())
        if (action != PetAction::leave) list.push_back(action);
    list.push_back(PetAction::leave);
    return list;
}
const std::vector<PetAction> dogActions = everyDogAction();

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

    // Queues the action and runs until a new entry of it has begun (the one running is not
    // reused, however little of it is left); false when it never does.
    bool begin(PetAction action) {
        const std::int64_t before = behavior.state().enterNumber;
        if (!behavior.queueAction(action, false, std::nullopt)) return false;
        auto begun = [&] { return behavior.state().action == action && behavior.state().enterNumber != before; };
        for (int i = 0; i < 60 * 60 && !begun(); ++i) frame();
        return begun();
    }
};

bool finite(const platform::Transform& t) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(t.translation[i]) || !std::isfinite(t.scale[i])) return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(t.rotation[i])) return false;
    return true;
}

// The first entity below (or at) entity with a transform, or a skinned mesh's joint transform,
// that is not finite; none when all are.
const platform::Entity* firstNotFinite(const platform::Entity& entity) {
    if (!finite(entity.transform)) return &entity;
    if (const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity))
        for (const platform::Transform& joint : model->jointTransforms)
            if (!finite(joint)) return &entity;
    for (const auto& child : entity.children())
        if (const platform::Entity* found = firstNotFinite(*child)) return found;
    return nullptr;
}

TEST(DogRigMotion, SettledFramesOfEveryActionAllocateNothing) {
    Drive dog(DogBreed::goldenRetriever, 7);
    if (std::getenv("DOG_ALLOCATION_BACKTRACE")) AllocationCounter::setListener(&AllocationCounter::printBacktrace);
    for (PetAction action : dogActions) {
        SCOPED_TRACE(std::string(rawValue(action)));
        ASSERT_TRUE(dog.begin(action)) << "never began";
        const std::int64_t entry = dog.behavior.state().enterNumber;
        for (int i = 0; i < warmUpFrames; ++i) dog.frame();

        std::int64_t allocations = 0, bytes = 0;
        int counted = 0;
        for (; counted < countedFrames && dog.behavior.state().enterNumber == entry; ++counted) {
            dog.behavior.update(frameStep);
            AllocationCounter counter;
            dog.rig.update(dog.behavior, 1.0f, 1.0f, 0.0f, frameStep);
            allocations += counter.count();
            bytes += counter.bytes();
        }
        EXPECT_GE(counted, 30) << "the action ended before it could be measured";
        EXPECT_EQ(allocations, 0) << bytes << " bytes over " << counted << " frames";
    }
    AllocationCounter::setListener(nullptr);
}

TEST(DogRigMotion, HalfAMinuteOfEveryActionKeepsEveryTransformFinite) {
    struct Run {
        DogBreed breed;
        std::uint64_t seed;
    };
    const Run runs[] = {
        {DogBreed::goldenRetriever, 3}, {DogBreed::corgi, 29}, {DogBreed::husky, 404}, {DogBreed::dachshund, 8}};
    for (const Run& run : runs) {
        Drive dog(run.breed, run.seed);
        SCOPED_TRACE(dog.rig.appearanceID());
        for (PetAction action : dogActions) {
            SCOPED_TRACE(std::string(rawValue(action)));
            ASSERT_TRUE(dog.begin(action));
            int inAction = 0;
            for (int i = 0; i < 30 * 60; ++i) {
                // Kept on the same action for the whole half minute, whatever the behaviour plans.
                if (dog.behavior.state().action != action) dog.begin(action);
                inAction += dog.behavior.state().action == action;
                dog.frame();
                if (i % 15 != 0) continue;
                const platform::Entity* bad = firstNotFinite(dog.scene);
                ASSERT_EQ(bad, nullptr) << "\"" << bad->name << "\" at frame " << i;
            }
            EXPECT_GT(inAction, 25 * 60);
        }
    }
}

using test_support::Lowest;
using test_support::lowestShown;

TEST(DogRigMotion, NothingShownPassesBelowTheFloorInAnyAction) {
    // The floor is the root's y = 0; a hair's breadth of the rig's units is allowed.
    constexpr float tolerance = 0.004f;
    struct Run {
        DogBreed breed;
        std::uint64_t seed;
    };
    const Run runs[] = {{DogBreed::goldenRetriever, 5}, {DogBreed::corgi, 61}, {DogBreed::dachshund, 2024}};
    std::vector<glm::mat4> joints;
    for (const Run& run : runs) {
        Drive dog(run.breed, run.seed);
        const platform::Entity& root = dog.rig.rootEntity();
        for (PetAction action : dogActions) {
            SCOPED_TRACE(std::string(rawValue(action)) + ", " + dog.rig.appearanceID() + ", seed " +
                         std::to_string(run.seed));
            ASSERT_TRUE(dog.begin(action));
            const std::int64_t entry = dog.behavior.state().enterNumber;
            Lowest worst;
            double worstAge = 0;
            // The whole entry, its settling included, up to a minute.
            for (int i = 0; i < 60 * 60 && dog.behavior.state().enterNumber == entry; ++i) {
                Lowest lowest;
                lowestShown(root, root, 0.0f, lowest, joints);
                if (lowest.y < worst.y) {
                    worst = lowest;
                    worstAge = dog.behavior.state().age;
                }
                dog.frame();
            }
            EXPECT_GE(worst.y, -tolerance) << "\"" << worst.model << "\" at " << worstAge << " s";
        }
    }
}

} // namespace
} // namespace tumbletoe
