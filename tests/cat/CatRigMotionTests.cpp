// The cat driven by a real behaviour: nothing it shows passes below the floor in any action of its
// catalogue (nor does the visiting cat's, walking and running), the lowest vertex of every model
// under the root looked at in every frame; and the washing paw reaches the cheek.
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCatalog.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/CatCoat.h"
#include "platform/scene/ModelEntity.h"
#include "tests/cat/CatRigProbe.h"
#include "tests/support/LowestShown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

namespace tumbletoe {
namespace {

constexpr double frameStep = 1.0 / 60.0;
// The floor is the root's y = 0; a hair's breadth of the rig's units is allowed.
constexpr float tolerance = 0.004f;

using test_support::Lowest;

// The lowest point the rig shows, in the space of `in`.
void lowestShown(const platform::Entity& entity, const platform::Entity& in, Lowest& lowest) {
    std::vector<glm::mat4> joints;
    test_support::lowestShown(entity, in, 0.0f, lowest, joints);
}

// Every action the catalogue gives the cat, "leave" last: a cat that has left stays gone.
std::vector<PetAction> everyCatAction() {
    std::vector<PetAction> list;
    for (const PetAction action : PetCatalog::actions(CompanionSpecies::cat))
        if (action != PetAction::leave) list.push_back(action);
    list.push_back(PetAction::leave);
    return list;
}

struct Drive {
    platform::Entity scene{"scene root"};
    CatRig rig{scene, CatCoat::all().front(), false, CatGeometry::shared(), CatMaterialLibrary::shared()};
    CatBehavior behavior;

    explicit Drive(std::uint64_t seed) : behavior(seed) {
        behavior.configure({{"autoPlay", false}});
        behavior.resize(1200, 800);
        behavior.setPaused(false);
    }

    void frame() {
        behavior.update(frameStep);
        rig.update(behavior, 1.0f, 1.0f, 0.0f, frameStep);
    }

    // Queues the action and runs until a fresh entry of it has begun; false when none does.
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

TEST(CatRigMotion, NothingShownPassesBelowTheFloorInAnyAction) {
    for (const std::uint64_t seed : {5u, 61u, 2024u}) {
        Drive cat(seed);
        const platform::Entity& root = *CatRigProbe::parts(cat.rig).root;
        for (const PetAction action : everyCatAction()) {
            SCOPED_TRACE(std::string(rawValue(action)) + ", seed " + std::to_string(seed));
            ASSERT_TRUE(cat.begin(action));
            const std::int64_t entry = cat.behavior.state().enterNumber;
            Lowest worst;
            double worstAge = 0, worstWeight = 0;
            // The whole entry, or its first half minute (a nap lasts longer).
            for (int i = 0; i < 30 * 60 && cat.behavior.state().enterNumber == entry; ++i) {
                Lowest lowest;
                lowestShown(root, root, lowest);
                if (lowest.y < worst.y) {
                    worst = lowest;
                    worstAge = cat.behavior.state().age;
                    worstWeight = cat.behavior.state().weight;
                }
                cat.frame();
            }
            EXPECT_GE(worst.y, -tolerance)
                << "\"" << worst.model << "\" at " << worstAge << " s, weight " << worstWeight;
        }
    }
}

TEST(CatRigMotion, TheVisitingCatNeverPassesBelowTheFloor) {
    platform::Entity scene("scene root");
    CatRig rig(scene, CatCoat::all().front(), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    const platform::Entity& root = *CatRigProbe::parts(rig).root;
    // A walk, a run, and a run that weaves (turning one way and the other).
    struct Pace {
        const char* name;
        float pixelsPerSecond;
        float turnRate;
    };
    for (const Pace& pace : {Pace{"walk", 40, 0}, Pace{"run", 250, 0}, Pace{"weaving run", 250, 2}}) {
        SCOPED_TRACE(pace.name);
        rig.resetGait();
        Lowest worst;
        for (int i = 0; i < 8 * 60; ++i) {
            const float t = static_cast<float>(i * frameStep);
            rig.updateVisitor({100.0f + pace.pixelsPerSecond * t, 420.0f}, 1200, 800, 0.0f, 0.52f, t,
                              static_cast<float>(frameStep), pace.turnRate * std::sin(t), 1.0f);
            Lowest lowest;
            lowestShown(root, root, lowest);
            if (lowest.y < worst.y) worst = lowest;
        }
        EXPECT_GE(worst.y, -tolerance) << "\"" << worst.model << "\"";
    }
}

TEST(CatRigMotion, TheWashingPawWipesOverTheCheek) {
    // The left cheek on the skull below the eye (head space), and how far the paw model's centre
    // may be from it while the paw lies on it: the paw's half length.
    constexpr glm::vec3 cheek{-0.45f, -0.2f, 0.5f};
    constexpr float bound = 0.315f;
    for (const std::uint64_t seed : {5u, 61u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Drive cat(seed);
        ASSERT_TRUE(cat.begin(PetAction::groom));
        const auto& parts = CatRigProbe::parts(cat.rig);
        // The first wash: the paw rises from 1.1 s and the stroke holds at its end from 3.55 s to
        // 4.4 s (the cycle starts after the first second).
        float farthest = 0;
        int seen = 0;
        while (cat.behavior.state().action == PetAction::groom && cat.behavior.state().age < 4.4) {
            cat.frame();
            const double age = cat.behavior.state().age;
            if (age < 3.6 || age > 4.35) continue;
            const glm::vec3 paw = parts.legs[0].paw->convert(glm::vec3(0.0f), parts.root.get());
            const glm::vec3 target = parts.head->convert(cheek, parts.root.get());
            farthest = std::max(farthest, glm::distance(paw, target));
            ++seen;
        }
        ASSERT_GT(seen, 20);
        EXPECT_LT(farthest, bound);
    }
}

} // namespace
} // namespace tumbletoe
