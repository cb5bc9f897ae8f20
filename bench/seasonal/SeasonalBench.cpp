// The seasonal decorations of one 1920 x 1080 display, timed with the real views over one kept
// compositor, as a window would repaint them at 30 Hz:
//   Christmas: the decoration view (the cord and the dim glass as its picture, 182 lit bulbs
//     twinkling on its timeline) under the particle view's 138 flakes falling on theirs; each
//     frame the clock moves 1/30 s and the frame is composed.
//   New Year: the decoration view (balloons, streamers, stars) under the particle view's 86 pieces
//     of confetti and its two fireworks slots, advanced 1/30 s a frame through a burst of the
//     first slot; and the same with the second slot's tree showing a burst as well, the worst a
//     frame could hold.
//   Tick: what one scene tick changes in the layers, without composing: advance() of the particle
//     view for each theme, and for Christmas the timelines' evaluation (bulbs and flakes).
// Process CPU time is what counts (the compositor may use more than one thread).
#include <benchmark/benchmark.h>

#include "app/seasonal/artwork/SeasonalDecorationView.h"
#include "app/seasonal/effects/SeasonalFireworks.h"
#include "app/seasonal/effects/SeasonalParticleView.h"

#include "platform/core/testing/ManualClock.h"
#include "platform/layers/LayerCompositor.h"
#include "platform/layers/TimelineLayer.h"

#include <memory>
#include <optional>

namespace tumbletoe {

namespace {

using platform::layers::Layer;

constexpr SeasonalSize display{1920, 1080};
constexpr double frameStep = 1.0 / 30.0;

// A display's two views under one root, on a clock the bench moves.
struct Display {
    platform::ManualClock clock;
    std::shared_ptr<Layer> root = std::make_shared<Layer>();
    SeasonalDecorationView decorations{1, clock};
    SeasonalParticleView particles{0, clock};
    platform::layers::LayerCompositor compositor;

    explicit Display(SeasonalTheme theme) {
        root->setFrame({0, 0, display.width, display.height});
        decorations.configure(theme, display, 0);
        particles.configure(theme, display);
        root->addSublayer(decorations.layer());
        root->addSublayer(particles.layer());
    }

    // Runs every timeline (the bulbs' and the snow's) from the time.
    void runTimelines(double time) {
        root->forEach([&](Layer& layer) {
            if (auto* timeline = dynamic_cast<platform::layers::TimelineLayer*>(&layer)) timeline->run(time);
        });
    }

    void compose() {
        const auto& image =
            compositor.compose(*root, static_cast<int>(display.width), static_cast<int>(display.height));
        benchmark::DoNotOptimize(image.pixels.data());
    }
};

// A time at which slot 0 of seed 0's view has just burst.
double firstBurst() {
    for (double t = 0; t < 24; t += 0.01) {
        const auto frame = SeasonalFireworkFrame::make(SeasonalParticleView::fireworkSeedOffset, 0, t, display);
        if (frame && frame->isBurst()) return t;
    }
    return 0;
}

void report(benchmark::State& state, const Display& screen) {
    const auto& stats = screen.compositor.lastStats();
    state.counters["repaintedPixels"] = static_cast<double>(stats.repaintedPixels);
    state.counters["regions"] = stats.regions;
    state.counters["layersDrawn"] = stats.layersDrawn;
}

void BM_ChristmasFrame(benchmark::State& state) {
    Display screen(SeasonalTheme::christmas);
    screen.runTimelines(10);
    screen.compose();
    for (auto _ : state) {
        screen.clock.advance(frameStep);
        screen.compose();
    }
    state.counters["sprites"] = static_cast<double>(screen.particles.sprites().size());
    report(state, screen);
}
BENCHMARK(BM_ChristmasFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void newYearFrames(benchmark::State& state, bool bothSlots) {
    Display screen(SeasonalTheme::newYear);
    const double start = firstBurst();
    // Slot 0's frame, drawn on slot 1's tree as well, moved to the other side of the display.
    const auto mirrorSlot = [&](double time) {
        auto frame = SeasonalFireworkFrame::make(SeasonalParticleView::fireworkSeedOffset, 0, time, display);
        if (frame) frame->center.x = display.width - frame->center.x;
        screen.particles.fireworks()[1]->update(frame);
    };
    double time = start;
    screen.particles.advance(time, time);
    screen.compose();
    for (auto _ : state) {
        time += frameStep;
        if (time > start + 3.7) time = start; // the burst lasts 3.8 s
        screen.particles.advance(time, time);
        if (bothSlots) mirrorSlot(time);
        screen.compose();
    }
    state.counters["sprites"] = static_cast<double>(screen.particles.sprites().size());
    report(state, screen);
}

void BM_NewYearFrame(benchmark::State& state) { newYearFrames(state, false); }
BENCHMARK(BM_NewYearFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_NewYearFrameTwoBursts(benchmark::State& state) { newYearFrames(state, true); }
BENCHMARK(BM_NewYearFrameTwoBursts)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_Tick(benchmark::State& state) {
    const auto theme = static_cast<SeasonalTheme>(state.range(0));
    Display screen(theme);
    const double start = theme == SeasonalTheme::newYear ? firstBurst() : 10;
    double time = start;
    screen.runTimelines(time);
    for (auto _ : state) {
        time += frameStep;
        // New Year keeps to the first slot's burst, as the frames do; left to run on, most ticks
        // would find both fireworks trees hidden.
        if (theme == SeasonalTheme::newYear && time > start + 3.7) time = start;
        if (theme == SeasonalTheme::christmas) {
            screen.clock.advance(frameStep);
            platform::layers::evaluateTimelines(*screen.root);
        } else {
            screen.particles.advance(time, time);
        }
    }
    state.SetLabel(std::string(rawValue(theme)));
}
BENCHMARK(BM_Tick)
    ->Arg(static_cast<int>(SeasonalTheme::christmas))
    ->Arg(static_cast<int>(SeasonalTheme::easter))
    ->Arg(static_cast<int>(SeasonalTheme::halloween))
    ->Arg(static_cast<int>(SeasonalTheme::newYear))
    ->Arg(static_cast<int>(SeasonalTheme::stPatricksDay))
    ->Arg(static_cast<int>(SeasonalTheme::thanksgiving))
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace tumbletoe
