#include "platform/core/testing/ManualClock.h"
#include "platform/layers/LayerCompositor.h"
#include "platform/layers/TimelineLayer.h"
#include "tests/layers/LayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace platform;
using namespace platform::layers;
using namespace layers_test;

namespace {

// A timeline whose evaluator moves a dot across and fades it, as twinkles and snowfall are
// evaluated, and records the times it was asked for.
struct Scene {
    std::shared_ptr<Layer> root = rootOf(100, 40);
    std::shared_ptr<TimelineLayer> timeline;
    std::shared_ptr<Layer> dot = filled({0, 10, 6, 6}, Color(1, 1, 1, 1));
    std::vector<double> times;

    explicit Scene(const Clock& clock) : timeline(std::make_shared<TimelineLayer>(clock)) {
        timeline->setAnchorPoint({0, 0});
        timeline->setFrame({0, 0, 100, 40});
        timeline->addSublayer(dot);
        root->addSublayer(timeline);
        timeline->setEvaluator([this](double time) {
            times.push_back(time);
            dot->setPosition({10 + 7 * std::fmod(time, 10.0), 20});
            dot->setOpacity(0.5 + 0.5 * std::sin(time));
        });
    }
};

} // namespace

TEST(TimelineLayer, APausedTimelineDrawsAlikeAtAnyWallTime) {
    ManualClock clock;
    Scene scene(clock);
    scene.timeline->pause(2.5);
    LayerCompositor compositor;
    const RGBA8Image first = compositor.compose(*scene.root, 100, 40);
    for (const double later : {0.5, 60.0, 3600.0}) {
        clock.advance(later);
        EXPECT_EQ(compositor.compose(*scene.root, 100, 40).pixels, first.pixels) << later;
        EXPECT_EQ(composeOnce(*scene.root, 100, 40).pixels, first.pixels) << later;
    }
    clock.setNow(0);
    EXPECT_EQ(composeOnce(*scene.root, 100, 40).pixels, first.pixels);
    for (const double time : scene.times) EXPECT_EQ(time, 2.5);
}

TEST(TimelineLayer, ARunningTimelineShowsItsStartPlusTheTimeElapsed) {
    ManualClock clock;
    Scene scene(clock);
    scene.timeline->run(3);
    clock.advance(1.25);
    EXPECT_DOUBLE_EQ(scene.timeline->localTime(), 4.25);
    LayerCompositor compositor;
    const RGBA8Image shown = compositor.compose(*scene.root, 100, 40);
    ASSERT_FALSE(scene.times.empty());
    EXPECT_DOUBLE_EQ(scene.times.back(), 4.25);

    // The same as a twin paused at that time, and moved on from the first picture.
    ManualClock other;
    Scene twin(other);
    twin.timeline->pause(4.25);
    EXPECT_EQ(composeOnce(*twin.root, 100, 40).pixels, shown.pixels);
    twin.timeline->pause(3);
    EXPECT_NE(composeOnce(*twin.root, 100, 40).pixels, shown.pixels);

    // Setting the wall clock does not move it; pausing holds the given time.
    clock.setNow(0);
    EXPECT_DOUBLE_EQ(scene.timeline->localTime(), 4.25);
    scene.timeline->pause(7);
    clock.advance(5);
    EXPECT_DOUBLE_EQ(scene.timeline->localTime(), 7);
    EXPECT_FALSE(scene.timeline->isRunning());
    // A time that is not finite starts from 0.
    scene.timeline->run(std::nan(""));
    clock.advance(0.5);
    EXPECT_DOUBLE_EQ(scene.timeline->localTime(), 0.5);
}

TEST(TimelineLayer, OnlyARunningTimelineOutsideHiddenLayersCounts) {
    ManualClock clock;
    Scene scene(clock);
    EXPECT_FALSE(hasRunningTimeline(*scene.root));
    scene.timeline->run(0);
    EXPECT_TRUE(hasRunningTimeline(*scene.root));
    scene.root->setHidden(true);
    EXPECT_FALSE(hasRunningTimeline(*scene.root));
}
