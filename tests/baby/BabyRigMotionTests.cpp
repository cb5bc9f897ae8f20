// The baby driven by a real behaviour through every activity: settled frames allocate nothing,
// and half a minute of each leaves every transform of the scene finite.
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "app/behaviour/CatBehavior.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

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

} // namespace
} // namespace tumbletoe
