#include "tests/core/controller/ControllerTesting.h"

#include <gtest/gtest.h>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;

TEST(Controller, ConstructionShowsNothingAndStartsNoTimer) {
    ControllerHarness h;
    h.withCare();
    CompanionController& controller = h.make();
    EXPECT_FALSE(controller.isStarted());
    EXPECT_TRUE(controller.isVaviVezActive());
    EXPECT_TRUE(controller.isHidden());
    EXPECT_TRUE(h.stage.windows.empty());
    EXPECT_EQ(h.loop.timerCount(), 0u);
}

} // namespace
} // namespace tumbletoe
