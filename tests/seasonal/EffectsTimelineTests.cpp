#include "app/seasonal/effects/SeasonalChristmasLights.h"
#include "app/seasonal/effects/SeasonalLightPresentation.h"

#include "platform/core/testing/ManualClock.h"
#include "platform/layers/LayerCompositor.h"

#include <gtest/gtest.h>

namespace tumbletoe {
namespace {

using platform::layers::Layer;

// The lit bulbs of a small display over a root layer, on a clock that moves only when told.
struct Lights {
    static constexpr SeasonalSize size{240, 160};
    static constexpr std::uint64_t seed = 31;

    platform::ManualClock clock;
    std::shared_ptr<Layer> root = std::make_shared<Layer>();
    std::unique_ptr<SeasonalLightPresentation> presentation;

    Lights() {
        root->setFrame({0, 0, size.width, size.height});
        presentation = std::make_unique<SeasonalLightPresentation>(size, seed, *root, clock);
    }

    platform::RGBA8Image compose() { return platform::layers::composeOnce(*root, 240, 160); }

    // Each bulb's opacity is the twinkle at that time.
    void expectTwinkleAt(double time) {
        for (const auto& light : presentation->lights())
            ASSERT_FLOAT_EQ(static_cast<float>(light.layer->opacity()),
                            SeasonalChristmasLights::opacity(light.identifier, seed, time))
                << light.identifier << " at " << time;
    }
};

TEST(EffectsTimeline, BulbsSitOnTheCordUnderTheTimeline) {
    Lights lights;
    const auto bulbs = SeasonalChristmasLights::bulbs(Lights::size);
    ASSERT_EQ(lights.presentation->lights().size(), bulbs.size());
    ASSERT_EQ(lights.root->sublayers().size(), 1u);
    EXPECT_EQ(lights.root->sublayers()[0], lights.presentation->timeline().layer());
    for (std::size_t i = 0; i < bulbs.size(); ++i) {
        const auto& layer = *lights.presentation->lights()[i].layer;
        EXPECT_EQ(layer.superlayer(), lights.presentation->timeline().layer().get());
        EXPECT_EQ(layer.position(), bulbs[i].point);
        EXPECT_EQ(layer.anchorPoint(), (SeasonalPoint{0.5, 7.0 / 12.0}));
        EXPECT_EQ(layer.bounds(), (SeasonalRect{0, 0, 48, 48}));
    }
    // A bulb brightens or fades over 0.6 s or more: its window repaints the bulbs 15 times a second.
    EXPECT_DOUBLE_EQ(lights.presentation->timeline().layer()->frameInterval(), 1.0 / 15);
    // Before any composition the still picture is time 0.
    lights.expectTwinkleAt(0);
    EXPECT_FALSE(lights.presentation->timeline().isRunning());
    // The presentation takes its bulbs away with it.
    lights.presentation.reset();
    EXPECT_TRUE(lights.root->sublayers().empty());
}

TEST(EffectsTimeline, PausedTimelineDrawsAlikeAtAnyWallTime) {
    Lights lights;
    lights.presentation->timeline().setRunning(false, 1.3);
    const auto first = lights.compose();
    lights.expectTwinkleAt(1.3);
    lights.clock.advance(97.25);
    lights.clock.setNow(5e9);
    const auto later = lights.compose();
    lights.expectTwinkleAt(1.3);
    EXPECT_TRUE(first.pixels == later.pixels);
}

TEST(EffectsTimeline, RunningTimelineShowsStartPlusElapsed) {
    Lights lights;
    lights.presentation->timeline().setRunning(true, 2.0);
    lights.clock.advance(0.7);
    const auto running = lights.compose();
    lights.expectTwinkleAt(2.7);

    // The same picture as a timeline held at 2.7.
    Lights held;
    held.presentation->timeline().setRunning(false, 2.7);
    EXPECT_TRUE(running.pixels == held.compose().pixels);
    // ... and not the picture of the start time: the bulbs have moved on.
    Lights start;
    start.presentation->timeline().setRunning(false, 2.0);
    EXPECT_FALSE(running.pixels == start.compose().pixels);

    // Asking to run again leaves the clock of the first call alone; pausing holds it where it is
    // told.
    lights.presentation->timeline().setRunning(true, 50);
    lights.clock.advance(0.3);
    EXPECT_DOUBLE_EQ(lights.presentation->timeline().layer()->localTime(), 3.0);
    lights.presentation->timeline().setRunning(false, 3.4);
    lights.clock.advance(10);
    lights.compose();
    lights.expectTwinkleAt(3.4);
}

TEST(EffectsTimeline, DetachedTimelineIgnoresRunning) {
    SeasonalAnimationLayer timeline;
    timeline.setRunning(true, 4);
    EXPECT_FALSE(timeline.isRunning().has_value());
    EXPECT_FALSE(timeline.layer()->isRunning());
    Layer parent;
    parent.addSublayer(timeline.layer());
    timeline.setRunning(false, 4);
    EXPECT_EQ(timeline.isRunning(), false);
    EXPECT_DOUBLE_EQ(timeline.layer()->localTime(), 4);
}

} // namespace
} // namespace tumbletoe
