#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/layers/LayerCompositor.h"
#include "platform/layers/RepaintDriver.h"
#include "platform/layers/TimelineLayer.h"
#include "tests/layers/LayerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace platform;
using namespace platform::layers;
using namespace layers_test;

namespace {

// A host that composes its tree on every repaint, as a window would, and counts them.
class FakeHost final : public LayerHost {
public:
    explicit FakeHost(std::shared_ptr<Layer> root) : root_(std::move(root)) {}
    void repaint() override {
        ++repaints;
        compositor.compose(*root_, 64, 64);
    }
    int repaints = 0;
    LayerCompositor compositor;

private:
    std::shared_ptr<Layer> root_;
};

struct Fixture {
    ManualMainLoop loop{1000};
    ManualClock clock{1'700'000'000.0, 1000};
    std::shared_ptr<Layer> root = rootOf(64, 64);
    std::shared_ptr<TimelineLayer> timeline = std::make_shared<TimelineLayer>(clock);
    FakeHost host{root};
    RepaintDriver driver{loop, clock, host, root};

    Fixture() {
        loop.onTimeChange([this](double time) { clock.advance(time - clock.uptime()); });
        root->addSublayer(timeline);
    }
};

} // namespace

TEST(RepaintDriver, ATransactionRepaintsOnceAndNothingFollowsWithoutARunningTimeline) {
    Fixture f;
    f.driver.transaction([&] { f.root->addSublayer(filled({4, 4, 8, 8}, Color(1, 0, 0, 1))); });
    EXPECT_EQ(f.host.repaints, 1);
    f.loop.advance(2);
    EXPECT_EQ(f.host.repaints, 1);
    EXPECT_FALSE(f.driver.isTicking());
    EXPECT_EQ(f.loop.timerCount(), 0u);
}

TEST(RepaintDriver, RepaintsAt30HzOnlyWhileATimelineRuns) {
    Fixture f;
    f.driver.transaction([&] { f.timeline->run(0); });
    EXPECT_EQ(f.host.repaints, 1);
    EXPECT_TRUE(f.driver.isTicking());
    f.loop.advance(2);
    // Sixty frames in two seconds, give or take the first.
    EXPECT_GE(f.host.repaints, 1 + 59);
    EXPECT_LE(f.host.repaints, 1 + 61);

    f.driver.transaction([&] { f.timeline->pause(f.timeline->localTime()); });
    const int paused = f.host.repaints;
    f.loop.advance(2);
    EXPECT_EQ(f.host.repaints, paused);
    EXPECT_FALSE(f.driver.isTicking());
    EXPECT_EQ(f.loop.timerCount(), 0u);
}

TEST(RepaintDriver, FramesStopOnceTheRunningTimelineLeavesTheTree) {
    Fixture f;
    f.driver.transaction([&] { f.timeline->run(0); });
    f.loop.advance(0.5);
    f.timeline->removeFromSuperlayer();
    f.loop.advance(0.1);
    const int after = f.host.repaints;
    f.loop.advance(1);
    EXPECT_EQ(f.host.repaints, after);
    EXPECT_FALSE(f.driver.isTicking());
}
