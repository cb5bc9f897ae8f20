// The chase visitor's frame allocates nothing once a chase has begun: real squirrel and cat chases
// driven by the behaviour, with the heap allocations of the visitor's frame counted (the entry
// that makes a visitor is not).
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRigFactory.h"
#include "app/dog/DogVisitor.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "platform/scene/Entity.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

using test_support::AllocationCounter;

constexpr double frameStep = 1.0 / 60.0;
constexpr int warmUpFrames = 30; // the first frames of an entry measure and may size storage

TEST(DogVisitorAllocation, ChaseFramesAllocateNothing) {
    platform::Entity world("dog world");
    // A body-sized outline in the middle of the window, so that clearing has work to do.
    const std::vector<PetContact::Volume> outline{PetContact::Volume::ellipsoid({0, 1.5, 0}, {1.9, 0.9, 1000})};
    DogVisitor visitor(
        world, [&] { return std::span<const PetContact::Volume>(outline); },
        catRigFactory(programRigServices()).visitingCat);
    for (const PetAction action : {PetAction::squirrel, PetAction::catChase}) {
        SCOPED_TRACE(static_cast<int>(action));
        CatBehavior behavior(23);
        behavior.resize(1200, 800);
        behavior.configure({{"species", std::string("dog")}, {"autoPlay", false}});
        behavior.setPaused(false);
        ASSERT_TRUE(behavior.queueAction(action, false, std::nullopt));
        std::int64_t entry = -1;
        int framesInChase = 0;
        std::int64_t allocations = 0;
        for (int frame = 0; frame < 20 * 60; ++frame) {
            behavior.update(frameStep);
            if (behavior.state().enterNumber != entry) {
                entry = behavior.state().enterNumber;
                visitor.enter(behavior, CatGeometry::shared(), CatMaterialLibrary::shared());
            }
            const bool chasing = behavior.chaseScene() && behavior.state().action == action;
            if (chasing) ++framesInChase;
            if (chasing && framesInChase > warmUpFrames) {
                AllocationCounter counter;
                visitor.advance(behavior, static_cast<float>(frameStep), 1, 1);
                allocations += counter.count();
            } else {
                visitor.advance(behavior, static_cast<float>(frameStep), 1, 1);
            }
        }
        EXPECT_GT(framesInChase, 10 * 60);
        EXPECT_EQ(allocations, 0);
    }
}

} // namespace
} // namespace tumbletoe
