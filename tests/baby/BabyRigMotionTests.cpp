// The baby driven by a real behaviour through every activity: settled frames allocate nothing,
// half a minute of each leaves every transform of the scene finite, and nothing shown ever dips
// below the floor.
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCatalog.h"
#include "platform/scene/ModelEntity.h"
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

struct Activity {
    PetAction action;
    bool meltdown = false;
    bool soiled = false;
};

// Every activity of the baby, the meltdown (which the setting begins) and a soiled idle. The
// behaviour starts out idle, so a fresh idle follows the stroll.
const Activity activities[] = {
    {PetAction::idle},
    {PetAction::stroll},
    {PetAction::cursor},
    {PetAction::babyStand},
    {PetAction::nap},
    {PetAction::wake},
    {PetAction::babyCuddle},
    {PetAction::babyCry},
    {PetAction::babyMeltdown, true},
    {PetAction::babyGiggle},
    {PetAction::babyPeekaboo},
    {PetAction::babyToy},
    {PetAction::babySoother},
    {PetAction::drink},
    {PetAction::meal},
    {PetAction::poop},
    {PetAction::babyDiaper},
    {PetAction::babyBath},
    {PetAction::idle, false, true},
};

CatSettings babySettings() {
    CatSettings settings;
    settings.species = CompanionSpecies::human;
    return settings;
}

struct Drive {
    platform::Entity scene{"scene root"};
    BabyRig rig{scene, babySettings(), programBabyRigSources()};
    CatBehavior behavior;

    explicit Drive(std::uint64_t seed) : behavior(seed) {
        behavior.configure({{"species", std::string("human")}, {"autoPlay", false}});
        behavior.resize(1200, 800);
        behavior.setPaused(false);
    }

    void frame() {
        behavior.update(frameStep);
        rig.update(behavior, 1.0f, 1.0f, 0.0f, frameStep);
    }

    // Sets the care flags, queues the action and runs until a fresh entry of it has begun; false
    // when none does.
    bool begin(const Activity& activity) {
        behavior.configure({{"babyMeltdown", activity.meltdown}, {"babyDiaperSoiled", activity.soiled}});
        const std::int64_t before = behavior.state().enterNumber;
        const auto begun = [&] {
            return behavior.state().action == activity.action &&
                   (activity.meltdown || behavior.state().enterNumber != before);
        };
        for (int i = 0; i < 60 * 60 && !begun(); ++i) {
            if (!activity.meltdown) behavior.queueAction(activity.action, false, std::nullopt);
            frame();
        }
        return begun();
    }
};

std::string nameOf(const Activity& activity) {
    return std::string(rawValue(activity.action)) + (activity.soiled ? " (soiled)" : "");
}

bool finite(const platform::Transform& t) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(t.translation[i]) || !std::isfinite(t.scale[i])) return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(t.rotation[i])) return false;
    return true;
}

const platform::Entity* firstNotFinite(const platform::Entity& entity) {
    if (!finite(entity.transform)) return &entity;
    for (const auto& child : entity.children())
        if (const platform::Entity* found = firstNotFinite(*child)) return found;
    return nullptr;
}

TEST(BabyRigMotion, SettledFramesOfEveryActivityAllocateNothing) {
    Drive baby(7);
    if (std::getenv("BABY_ALLOCATION_BACKTRACE")) AllocationCounter::setListener(&AllocationCounter::printBacktrace);
    for (const Activity& activity : activities) {
        SCOPED_TRACE(nameOf(activity));
        ASSERT_TRUE(baby.begin(activity)) << "never began";
        const std::int64_t entry = baby.behavior.state().enterNumber;
        for (int i = 0; i < 30; ++i) baby.frame();

        std::int64_t allocations = 0, bytes = 0;
        int counted = 0;
        for (; counted < 240 && baby.behavior.state().enterNumber == entry; ++counted) {
            baby.behavior.update(frameStep);
            AllocationCounter counter;
            baby.rig.update(baby.behavior, 1.0f, 1.0f, 0.0f, frameStep);
            allocations += counter.count();
            bytes += counter.bytes();
        }
        EXPECT_GE(counted, 30) << "the activity ended before it could be measured";
        EXPECT_EQ(allocations, 0) << bytes << " bytes over " << counted << " frames";
    }
    AllocationCounter::setListener(nullptr);
}

TEST(BabyRigMotion, HalfAMinuteOfEveryActivityKeepsEveryTransformFinite) {
    for (const std::uint64_t seed : {3u, 404u}) {
        Drive baby(seed);
        for (const Activity& activity : activities) {
            SCOPED_TRACE(nameOf(activity));
            ASSERT_TRUE(baby.begin(activity));
            for (int i = 0; i < 30 * 60; ++i) {
                // Kept on the same activity for the whole half minute, whatever the behaviour plans.
                if (baby.behavior.state().action != activity.action) baby.begin(activity);
                baby.frame();
                if (i % 15 != 0) continue;
                const platform::Entity* bad = firstNotFinite(baby.scene);
                ASSERT_EQ(bad, nullptr) << "\"" << bad->name << "\" at frame " << i;
            }
        }
    }
}

using test_support::Lowest;

// The lowest point the rig shows, in the space of `in`.
void lowestShown(const platform::Entity& entity, const platform::Entity& in, float floor, Lowest& lowest) {
    std::vector<glm::mat4> joints;
    test_support::lowestShown(entity, in, floor, lowest, joints);
}

TEST(BabyRigMotion, NothingShownPassesBelowTheFloorInAnyActivity) {
    // The floor is the root's y = 0; a hair's breadth of the rig's units is allowed.
    constexpr float tolerance = 0.004f;
    std::vector<Activity> all;
    for (const PetAction action : PetCatalog::actions(CompanionSpecies::human)) all.push_back({action});
    all.push_back({PetAction::babyMeltdown, true});
    for (const std::uint64_t seed : {5u, 61u, 2024u}) {
        Drive baby(seed);
        for (const Activity& activity : all) {
            SCOPED_TRACE(nameOf(activity) + ", seed " + std::to_string(seed));
            ASSERT_TRUE(baby.begin(activity));
            const std::int64_t entry = baby.behavior.state().enterNumber;
            Lowest worst;
            double worstAge = 0;
            // The whole entry, or 20 seconds of a meltdown, which lasts as long as the setting.
            for (int i = 0; i < 20 * 60 && baby.behavior.state().enterNumber == entry &&
                            baby.behavior.state().action == activity.action;
                 ++i) {
                Lowest lowest;
                lowestShown(*baby.rig.root, *baby.rig.root, 0.0f, lowest);
                if (lowest.y < worst.y) {
                    worst = lowest;
                    worstAge = baby.behavior.state().age;
                }
                baby.frame();
            }
            EXPECT_GE(worst.y, -tolerance) << "\"" << worst.model << "\" at " << worstAge << " s";
        }
    }
}

} // namespace
} // namespace tumbletoe
