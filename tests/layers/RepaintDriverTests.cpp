/*
 * Drives the repaint timing by hand: a manual loop moves time on, a manual clock follows it, and a
 * fake host counts how often the driver asks for a repaint. Changes go through a transaction,
 * which repaints once at its end; after that, frames come only while a timeline in the tree is
 * running. The tests count repaints over a stretch of loop time and check that ticking and timers
 * end when no running timeline is left. The last one runs several drivers on one loop to see their
 * frames spread over its turns.
 */
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/layers/LayerCompositor.h"
#include "platform/layers/RepaintDriver.h"
#include "platform/layers/TimelineLayer.h"
#include "tests/layers/LayerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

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

// Members are built in this order and destroyed in reverse, so the loop, clock, host and root
// exist before the driver that is given them and outlast it.
struct Fixture {
    ManualMainLoop loop{1000};
    ManualClock clock{1'700'000'000.0, 1000};
    std::shared_ptr<Layer> root = rootOf(64, 64);
    std::shared_ptr<TimelineLayer> timeline = std::make_shared<TimelineLayer>(clock);
    FakeHost host{root};
    RepaintDriver driver{loop, clock, host, root};

    Fixture() {
        // Loop and clock both start at 1000. Adding only the difference keeps them equal: with the
        // loop at 1000.5 and the clock at 1000, the clock moves by 0.5.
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
    // No timer may stay behind either, so an idle window does not wake the loop.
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

    // Pausing at the current local time stops the timeline where it stands. The transaction
    // repaints once more, so the count to compare with is read after it.
    f.driver.transaction([&] { f.timeline->pause(f.timeline->localTime()); });
    const int paused = f.host.repaints;
    f.loop.advance(2);
    EXPECT_EQ(f.host.repaints, paused);
    EXPECT_FALSE(f.driver.isTicking());
    EXPECT_EQ(f.loop.timerCount(), 0u);
}

TEST(RepaintDriver, FramesFollowTheShortestIntervalTheRunningTimelinesAskFor) {
    Fixture f;
    auto slow = std::make_shared<TimelineLayer>(f.clock);
    slow->setFrameInterval(1.0 / 15);
    f.root->addSublayer(slow);
    struct Step {
        const char* what;
        std::function<void()> change;
        int perTwoSeconds; // frames, give or take one
    };
    // The steps build on each other. Intervals of 1/15 give 30 frames in two seconds and the
    // default 1/30 gives 60; pausing the faster timeline falls back to 30, and hiding the slow one
    // leaves no timeline to draw for.
    const Step steps[] = {
        {"a slow timeline alone", [&] { slow->run(0); }, 30},
        {"with the default one", [&] { f.timeline->run(0); }, 60},
        {"the default one paused", [&] { f.timeline->pause(1); }, 30},
        {"the slow one hidden", [&] { slow->setHidden(true); }, 0},
    };
    for (const Step& step : steps) {
        f.driver.transaction(step.change);
        // Read after the transaction so that its own repaint is not counted as a frame.
        const int before = f.host.repaints;
        f.loop.advance(2);
        EXPECT_NEAR(f.host.repaints - before, step.perTwoSeconds, 1) << step.what;
        EXPECT_EQ(f.driver.isTicking(), step.perTwoSeconds > 0) << step.what;
    }
    // An interval that is no interval is the default.
    slow->setFrameInterval(0);
    EXPECT_EQ(slow->frameInterval(), TimelineLayer::defaultFrameInterval);
}

TEST(RepaintDriver, FramesStopOnceTheRunningTimelineLeavesTheTree) {
    Fixture f;
    f.driver.transaction([&] { f.timeline->run(0); });
    f.loop.advance(0.5);
    // Taken out without a transaction, so the driver has to notice by itself; the 0.1 seconds that
    // follow, about three frames, give it time before the count is read.
    f.timeline->removeFromSuperlayer();
    f.loop.advance(0.1);
    const int after = f.host.repaints;
    f.loop.advance(1);
    EXPECT_EQ(f.host.repaints, after);
    EXPECT_FALSE(f.driver.isTicking());
}

TEST(RepaintDriver, WindowsStartedInOneTransactionRepaintInDifferentTurns) {
    ManualMainLoop loop{1000};
    ManualClock clock{1'700'000'000.0, 1000};
    loop.onTimeChange([&](double time) { clock.advance(time - clock.uptime()); });
    // The driver is declared after the host it refers to, so it is destroyed first.
    struct Window {
        std::shared_ptr<Layer> root;
        std::shared_ptr<TimelineLayer> timeline;
        std::unique_ptr<FakeHost> host;
        std::unique_ptr<RepaintDriver> driver;
    };
    // One window more than there are slots, so the last has to share one.
    std::vector<Window> windows(RepaintDriver::phases + 1);
    const auto open = [&](Window& window) {
        window.root = rootOf(64, 64);
        window.timeline = std::make_shared<TimelineLayer>(clock);
        window.root->addSublayer(window.timeline);
        window.host = std::make_unique<FakeHost>(window.root);
        window.driver = std::make_unique<RepaintDriver>(loop, clock, *window.host, window.root);
    };
    for (Window& window : windows) {
        open(window);
        window.driver->transaction([&] { window.timeline->run(0); });
    }
    // Each turn of the loop (a millisecond here) repaints at most one window, but the fifth, which
    // shares the first one's slot.
    std::vector<int> before(windows.size());
    // A thousand turns of a millisecond make one second, so each window should get 30 frames
    // besides the repaint of its own transaction.
    for (int turn = 0; turn < 1000; ++turn) {
        for (std::size_t i = 0; i < windows.size(); ++i) before[i] = windows[i].host->repaints;
        loop.advance(0.001);
        std::vector<std::size_t> repainted;
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windows[i].host->repaints != before[i]) repainted.push_back(i);
        // Only the pair of windows 0 and 4 may repaint in one turn; another pair, or a third
        // window with them, fails below.
        if (repainted.size() == 2 && repainted[0] == 0 && repainted[1] == RepaintDriver::phases) continue;
        ASSERT_LE(repainted.size(), 1u) << "turn " << turn;
    }
    for (const Window& window : windows) EXPECT_NEAR(window.host->repaints, 1 + 30, 1);
    std::vector<int> phases;
    for (const Window& window : windows) phases.push_back(window.driver->phase());
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 2, 3, 0}));

    // A window whose frames stop gives its slot to the next that starts.
    windows[2].driver->transaction([&] { windows[2].timeline->pause(windows[2].timeline->localTime()); });
    // The old driver has to go before open runs, because open replaces the host first and the
    // driver would be left with a destroyed one.
    windows[2].driver.reset();
    open(windows[2]);
    windows[2].driver->transaction([&] { windows[2].timeline->run(0); });
    // Windows 0 and 4 share slot 0, while 1 and 3 hold theirs, so 2 is the only free slot.
    EXPECT_EQ(windows[2].driver->phase(), 2);
}
