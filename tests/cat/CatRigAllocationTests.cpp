// The desktop cat's frame update allocates nothing once an action has settled in: a rig driven by
// a real behaviour through several actions, with the heap allocations of rig.update counted.
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/CatCoat.h"
#include "platform/scene/Entity.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace tumbletoe {
namespace {

using test_support::AllocationCounter;

constexpr double frameStep = 1.0 / 60.0;
// Frames of each action left uncounted: the first frames of an entry may size the rig's storage.
constexpr int warmUpFrames = 30;
// Frames counted per action (fewer when the action ends sooner).
constexpr int countedFrames = 240;

TEST(AllocationCounter, SeesEveryFormOnItsOwnThreadOnly) {
    struct alignas(64) Wide {
        char bytes[64];
    };
    AllocationCounter outer;
    {
        AllocationCounter counter;
        auto plain = std::make_unique<int>(3);
        auto array = std::make_unique<int[]>(40);
        auto wide = std::make_unique<Wide>();
        auto wideArray = std::make_unique<Wide[]>(3);
        int* quiet = new (std::nothrow) int(4);
        Wide* quietWide = new (std::nothrow) Wide;
        delete quiet;
        delete quietWide;
        std::vector<int> grown;
        grown.reserve(100);
        EXPECT_EQ(counter.count(), 7);
        EXPECT_GE(counter.bytes(), static_cast<std::int64_t>(sizeof(int) * 141 + sizeof(Wide) * 5));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wideArray.get()) % 64, 0u);

        // Another thread's allocations are its own (the thread's start is counted here, so it is
        // measured on its own counter).
        std::int64_t before = counter.count();
        std::int64_t seenThere = -1;
        std::thread other([&] {
            std::vector<int> there(1000);
            seenThere = static_cast<std::int64_t>(there.size());
        });
        other.join();
        EXPECT_EQ(seenThere, 1000);
        EXPECT_LE(counter.count() - before, 2); // the thread's own state, not its vector
    }
    AllocationCounter after;
    EXPECT_EQ(after.count(), 0);
    EXPECT_GE(outer.count(), 7);
}

struct Drive {
    PetAction action;
    const char* name;
};

TEST(CatRigAllocation, SettledFramesOfEveryActionAllocateNothing) {
    platform::Entity scene("scene root");
    CatRig rig(scene, CatCoat::all().front(), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    CatBehavior behavior(7);
    behavior.resize(1200, 800);
    behavior.setPaused(false);

    const auto frame = [&] {
        rig.update(behavior, 1.0f, 1.0f, 0.0f, frameStep);
        behavior.update(frameStep);
    };

    const Drive drives[] = {
        {PetAction::idle, "idle"},   {PetAction::stroll, "stroll"}, {PetAction::yarn, "yarn"},
        {PetAction::groom, "groom"}, {PetAction::treat, "treat"},   {PetAction::butterfly, "butterfly"},
        {PetAction::box, "box"},     {PetAction::knead, "knead"},   {PetAction::nap, "nap"},
    };
    // CAT_ALLOCATION_BACKTRACE=1 prints where each counted allocation was made.
    if (std::getenv("CAT_ALLOCATION_BACKTRACE")) AllocationCounter::setListener(&AllocationCounter::printBacktrace);
    for (const Drive& drive : drives) {
        SCOPED_TRACE(drive.name);
        if (behavior.state().action != drive.action) {
            ASSERT_TRUE(behavior.queueAction(drive.action, false, std::nullopt));
        }
        // Until the action has begun and settled in.
        int waited = 0;
        while (behavior.state().action != drive.action && waited < 60 * 60) {
            frame();
            ++waited;
        }
        ASSERT_EQ(behavior.state().action, drive.action) << "never began";
        const std::int64_t entry = behavior.state().enterNumber;
        for (int i = 0; i < warmUpFrames; ++i) frame();

        std::int64_t allocations = 0, bytes = 0;
        int counted = 0;
        for (; counted < countedFrames && behavior.state().enterNumber == entry; ++counted) {
            {
                AllocationCounter counter;
                rig.update(behavior, 1.0f, 1.0f, 0.0f, frameStep);
                allocations += counter.count();
                bytes += counter.bytes();
            }
            behavior.update(frameStep);
        }
        EXPECT_GE(counted, 30) << "the action ended before it could be measured";
        EXPECT_EQ(allocations, 0) << bytes << " bytes over " << counted << " frames";
    }
    AllocationCounter::setListener(nullptr);
}

TEST(CatRigAllocation, VisitorFramesAllocateNothing) {
    platform::Entity scene("scene root");
    CatRig rig(scene, CatCoat::all().front(), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    const auto frame = [&](int i) {
        const float t = static_cast<float>(i) / 60.0f;
        const float turnRate = 2.0f * std::sin(t);
        rig.updateVisitor({200.0f + 250.0f * t, 420.0f + 30.0f * std::sin(t)}, 1200, 800, 0.0f, 0.52f, t,
                          static_cast<float>(frameStep), turnRate, 1.0f);
    };
    for (int i = 0; i < warmUpFrames; ++i) frame(i);
    AllocationCounter counter;
    for (int i = warmUpFrames; i < warmUpFrames + countedFrames; ++i) frame(i);
    EXPECT_EQ(counter.count(), 0) << counter.bytes() << " bytes";
}

} // namespace
} // namespace tumbletoe
