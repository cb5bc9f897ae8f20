// The layer compositor on the two busiest seasonal frames at 1920 x 1080 points, device scale 1:
// the Christmas frame (the cord, 182 twinkling bulbs around the edge, 138 falling flakes) and the
// New Year frame (86 turning confetti, two fireworks bursting: 72 sparks, a flash and nine
// shadowed trails each). Every tick moves the frame on by 1/30 s.
//
//   *_Compose:     one tick's layer update and the composition that repaints what it changed
//   *_ComposeNative: the same, composed in the native word order a window shows as it is
//   *_ComposeFull: the whole frame drawn afresh
//   *_Update:      the tick's layer update alone (the timeline's evaluator, or the owner's tick)
#include "platform/layers/LayerCompositor.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TimelineLayer.h"
#include "platform/paint/Painter.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

using namespace platform;
using namespace platform::layers;

namespace {

// In points, which are also the pixels here: compose() casts these to int for the compositor's
// size, and the repainted share is taken against their product, 2,073,600. They are doubles so
// that the geometry below divides without truncating.
constexpr double width = 1920, height = 1080;
constexpr double tick = 1.0 / 30.0;
constexpr double pi = std::numbers::pi;

// Counts the CPU of all the process's threads, finished ones included, from an arbitrary start, so
// only the difference between two readings means anything.
double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A round sprite: a soft disc of the colour, side pixels square.
std::shared_ptr<const RGBA8Image> sprite(int side, Color color) {
    paint::Painter painter(side, side);
    paint::RadialGradient glow;
    glow.startCentre = glow.endCentre = {side / 2.0, side / 2.0};
    glow.endRadius = side / 2.0;
    // The last stop keeps the colour's own red, green and blue with alpha 0, so from 0.35 of the
    // radius outwards only the opacity falls.
    glow.stops = {{0, Color::white()}, {0.35, color}, {1, Color(color.red, color.green, color.blue, 0)}};
    painter.drawGradient(glow);
    return std::make_shared<const RGBA8Image>(painter.image());
}

// Reproducible unit draws.
class Draws {
public:
    double next() {
        // A linear congruential step; the unsigned product wraps modulo 2^64 by design. The low
        // bits of such a generator repeat after short periods, so the result takes the top 53, as
        // many as a double holds exactly, and scales them by 2^-53 into 0 up to but not including
        // 1.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// x and y are fractions of the travel area, not points; speed (0.65 to 1.35) and radius (0.8 to
// 2.6) are factors the frames multiply by their own constants, and phase is an angle in radians.
struct Particle {
    double x, y, speed, radius, phase;
};

// Each call starts a fresh Draws, so the pictures are the same in every run, and a shorter list
// equals the start of a longer one: the 86 confetti have the values of the first 86 flakes. The
// braces below evaluate left to right, which fixes which draw goes to which field.
std::vector<Particle> particles(int count) {
    Draws draws;
    std::vector<Particle> result;
    for (int i = 0; i < count; ++i)
        result.push_back(
            {draws.next(), draws.next(), 0.65 + 0.7 * draws.next(), 0.8 + 1.8 * draws.next(), 2 * pi * draws.next()});
    return result;
}

std::shared_ptr<Layer> rootLayer() {
    auto root = std::make_shared<Layer>();
    root->setAnchorPoint({0, 0});
    root->setFrame({0, 0, width, height});
    return root;
}

// A point on the cord: edge 0 to 3 (top, right, bottom, left), f from 0 to 1 along it.
Point cordPoint(int edge, double f) {
    // Each edge stops 12 points short of both corners, and a whole number of sags fits in between,
    // so the cord is back at its base line at both ends. The top is 1896 long: 1896 / 175 gives 10
    // sags, each 8 points deep. The y axis points up, and the edges run clockwise from the top
    // left.
    const double length = (edge % 2 == 0 ? width : height) - 24;
    const double sags = std::max(1.0, std::floor(length / 175));
    const double m = std::abs(std::sin(f * sags * pi)) * 8;
    const double a = length * f + 12;
    switch (edge) {
    case 0: return {a, height - 9 - m};
    case 1: return {width - 9 - m, height - a};
    case 2: return {width - a, 9 + m};
    default: return {9 + m, a};
    }
}

// Opacity of one bulb from 0 to 1. The identifier sets a period from 3.5 to 5.54 s and a starting
// phase, so neighbours do not blink together. Within a period x runs from 0 to 1: dark to 0.13,
// rising to 0.31, full to 0.8, then falling. The last line smooths the ramps: x = 0.22 gives c =
// 0.5 and 0.25 * 2 = 0.5, with no kink at either end. Time must not be negative, as fmod would
// then keep the sign.
double twinkle(int identifier, double time) {
    const double period = (7 * identifier % 13) * 0.17 + 3.5;
    const double phase = ((identifier % 1009) * 137 % 1009) / 1009.0;
    const double x = std::fmod(time / period + phase, 1.0);
    const double c = x < 0.13 ? 0 : x < 0.31 ? (x - 0.13) / 0.18 : x < 0.8 ? 1 : (1 - x) / 0.2;
    return c * c * (3 - 2 * c);
}

struct ChristmasFrame {
    std::shared_ptr<Layer> root = rootLayer();
    std::shared_ptr<TimelineLayer> bulbs = std::make_shared<TimelineLayer>();
    std::shared_ptr<TimelineLayer> snow = std::make_shared<TimelineLayer>();
    std::vector<std::pair<int, std::shared_ptr<Layer>>> lights;
    std::vector<std::pair<Particle, std::shared_ptr<Layer>>> flakes;
    double time = 0;

    ChristmasFrame() {
        auto cord = std::make_shared<ShapeLayer>();
        cord->setAnchorPoint({0, 0});
        cord->setFrame({0, 0, width, height});
        paint::Path path;
        for (int edge = 0; edge < 4; ++edge) {
            const double length = (edge % 2 == 0 ? width : height) - 24;
            const int segments = std::max(2, static_cast<int>(length / 5));
            // Every edge starts a subpath of its own, so no line is drawn across the corners. The
            // steps are about 5 points: 379 segments along the top, 211 down a side.
            path.moveTo(cordPoint(edge, 0));
            for (int i = 1; i <= segments; ++i) path.lineTo(cordPoint(edge, static_cast<double>(i) / segments));
        }
        cord->setPath(path);
        cord->setStrokeColor(Color::rgb(0x203C35, 0.86f));
        cord->setLineWidth(1.7);
        root->addSublayer(cord);

        const std::uint32_t palette[6] = {0xFFC96A, 0xF36B78, 0x73D6C4, 0x95BCFF, 0xFFDFA0, 0xD5A4EB};
        std::vector<std::shared_ptr<const RGBA8Image>> pictures;
        for (std::uint32_t colour : palette) pictures.push_back(sprite(96, Color::rgb(colour)));
        for (auto* timeline : {bulbs.get(), snow.get()}) {
            timeline->setAnchorPoint({0, 0});
            timeline->setFrame({0, 0, width, height});
            root->addSublayer(timeline->shared_from_this());
        }
        for (int edge = 0; edge < 4; ++edge) {
            const double length = (edge % 2 == 0 ? width : height) - 24;
            // Spacing is about 33 points, and j runs to n inclusive so that both ends carry a
            // bulb: 58 on the top and bottom, 33 on each side, 182 in all. The cap of 128 does not
            // come into play at this size.
            const int n = std::max(2, static_cast<int>(std::min(length / 33, 128.0)));
            for (int j = 0; j <= n; ++j) {
                auto bulb = std::make_shared<Layer>();
                bulb->setBounds({0, 0, 48, 48});
                bulb->setAnchorPoint({0.5, 7.0 / 12.0});
                bulb->setPosition(cordPoint(edge, static_cast<double>(j) / n));
                bulb->setContents(pictures[(2 * edge + j) % 6]);
                bulb->setContentsScale(2);
                bulb->setTransform(AffineTransform::rotation(-edge * pi / 2));
                bulbs->addSublayer(bulb);
                // No edge has anywhere near 1000 bulbs, so the identifiers stay distinct. They
                // feed twinkle(), so changing the numbering changes which bulbs are lit at a given
                // time.
                lights.emplace_back(1000 * edge + j, bulb);
            }
        }
        const auto flake = sprite(24, Color(0.95f, 0.97f, 1, 1));
        for (const Particle& p : particles(138)) {
            auto layer = std::make_shared<Layer>();
            // At most 11.7 points, so the shared 24 pixel sprite still has two pixels for each
            // point of the largest flake.
            const double side = 4.5 * p.radius;
            layer->setBounds({0, 0, side, side});
            layer->setContents(flake);
            layer->setContentsScale(2);
            layer->setOpacity(0.36 + 0.15 * p.radius);
            snow->addSublayer(layer);
            flakes.emplace_back(p, layer);
        }
        // Both evaluators capture this, so the frame must stay where it was built: a copy's or a
        // moved frame's timelines would still reach into the old object's lists.
        bulbs->setEvaluator([this](double t) {
            for (auto& [identifier, layer] : lights) layer->setOpacity(twinkle(identifier, t));
        });
        snow->setEvaluator([this](double t) {
            for (auto& [p, layer] : flakes) {
                // fmod keeps the sign of its first operand, so once a flake has fallen past its
                // start the result is negative and the next line adds 1. With p.y 0.2, speed 1 and
                // t 20 s: 0.2 - 520 / 1100 = -0.27, wrapped to 0.73, y about 790. The range is -10
                // to 1090, so the jump from bottom to top happens 10 points outside the picture.
                const double fall = std::fmod(p.y - 26 * p.speed * t / (height + 20), 1.0);
                const double y = (fall < 0 ? fall + 1 : fall) * (height + 20) - 10;
                const double sway = 14 * std::sin(0.32 * t + p.phase) + 9 * std::sin(0.11 * t + p.phase);
                layer->setPosition({p.x * width + sway, y});
            }
        });
        step();
    }

    void step() {
        // Time is counted in ticks, not read from a clock, so the same number of steps shows the
        // same pictures however slow the machine is.
        time += tick;
        bulbs->pause(time);
        snow->pause(time);
    }
};

struct Firework {
    std::shared_ptr<Layer> container = std::make_shared<Layer>();
    std::shared_ptr<Layer> flash = std::make_shared<Layer>();
    std::vector<std::shared_ptr<ShapeLayer>> trails;
    std::vector<std::shared_ptr<Layer>> sparks;
    Point centre;
    double radius = 210;

    Firework(Layer& parent, Point at) : centre(at) {
        // The container and the trails all span the whole frame from its origin, so a point from
        // spark() serves unchanged as a spark's position and as a path coordinate.
        container->setAnchorPoint({0, 0});
        container->setFrame({0, 0, width, height});
        parent.addSublayer(container);
        const Color palette[3] = {Color::rgb(0xFFD276), Color::rgb(0xFFF1CA), Color::rgb(0xDFE9FF)};
        // Nine trails are three age bands of three colours. Trail j has colour j % 3, like the
        // sparks it follows, and band j / 3, which show() uses for its age and opacity; the two
        // loops must agree on this numbering.
        for (int j = 0; j < 9; ++j) {
            auto trail = std::make_shared<ShapeLayer>();
            trail->setAnchorPoint({0, 0});
            trail->setFrame({0, 0, width, height});
            trail->setLineWidth(1.65);
            trail->setLineCap(paint::LineCap::round);
            trail->setShadowRadius(2);
            trail->setShadowOpacity(0.6);
            trail->setShadowOffset({0, 0});
            trail->setStrokeColor(palette[j % 3]);
            trail->setShadowColor(palette[j % 3]);
            container->addSublayer(trail);
            trails.push_back(trail);
        }
        std::shared_ptr<const RGBA8Image> pictures[3];
        for (int k = 0; k < 3; ++k) pictures[k] = sprite(42, palette[k]);
        for (int i = 0; i < 72; ++i) {
            auto spark = std::make_shared<Layer>();
            const double side = i % 3 == 0 ? 17 : 21;
            spark->setBounds({0, 0, side, side});
            spark->setContents(pictures[i % 3]);
            spark->setContentsScale(2);
            container->addSublayer(spark);
            sparks.push_back(spark);
        }
        flash->setBounds({0, 0, 58, 58});
        flash->setContents(sprite(116, palette[0]));
        flash->setContentsScale(2);
        flash->setPosition(centre);
        container->addSublayer(flash);
    }

    // Where spark i is, burst seconds after the start. It depends on nothing else, so show() can
    // ask for earlier moments to draw the trails without keeping a history. Every third spark
    // belongs to an inner ring. Spark 0 at 1 s is 0.43 * 210 * 0.788 = 71 points to the right of
    // the centre and 19 below it.
    Point spark(int i, double burst) const {
        const double theta = 2 * pi * i / 72 + 0.035 * std::sin(3.1 * i);
        const double distance =
            (0.16 * std::sin(2.7 * i) + (i % 3 == 0 ? 0.43 : 0.84)) * radius * (1 - std::exp(-1.55 * burst));
        return {centre.x + std::cos(theta) * distance, centre.y + std::sin(theta) * distance - 19 * burst * burst};
    }

    void show(double burst) {
        // Full until 0.65 s, then linear down to 0 at 0.65 + 3.15 = 3.8 s, the length of the cycle
        // in NewYearFrame::step(); change one and the burst would vanish early or be cut off while
        // still visible.
        const double fade = burst < 0.65 ? 1 : std::max(0.0, 1 - (burst - 0.65) / 3.15);
        flash->setOpacity(0.65 * std::exp(-7 * burst));
        for (int i = 0; i < 72; ++i) {
            sparks[i]->setPosition(spark(i, burst));
            sparks[i]->setOpacity(std::pow(fade, 1.25) * (0.84 + 0.16 * std::sin(1.7 * i + 6 * burst)));
        }
        // Neighbouring bands share an age, so the three streaks behind a spark join up while their
        // opacity drops from 0.92 to 0.24.
        const double ages[4] = {0.015, 0.15, 0.32, 0.55};
        const double opacities[3] = {0.92, 0.54, 0.24};
        for (int j = 0; j < 9; ++j) {
            const int band = j / 3;
            paint::Path path;
            for (int i = j % 3; i < 72; i += 3) {
                // The max holds early times at the start of the burst, where all sparks sit at the
                // centre. At burst 0.1 the first band runs from 0 (0.1 - 0.15 clamped) to 0.085,
                // and the oldest band is a single point.
                path.moveTo(spark(i, std::max(burst - ages[band + 1], 0.0)));
                path.quadTo(spark(i, std::max(burst - (ages[band] + ages[band + 1]) / 2, 0.0)),
                            spark(i, std::max(burst - ages[band], 0.0)));
            }
            trails[j]->setPath(std::move(path));
            trails[j]->setOpacity(std::pow(fade, 1.25) * opacities[band]);
        }
    }
};

struct NewYearFrame {
    std::shared_ptr<Layer> root = rootLayer();
    std::vector<std::pair<Particle, std::shared_ptr<Layer>>> confetti;
    std::vector<std::unique_ptr<Firework>> fireworks;
    double time = 0;

    NewYearFrame() {
        const Color colours[6] = {Color::rgb(0xFFD276), Color::rgb(0xF297C1), Color::rgb(0x74DDC0),
                                  Color::rgb(0xB9A1EF), Color::rgb(0x8BCBEE), Color::rgb(0xFFF1CA)};
        int index = 0;
        for (const Particle& p : particles(86)) {
            auto layer = std::make_shared<Layer>();
            const double side = 5.5 * p.radius;
            layer->setBounds({0, 0, side, side});
            layer->setContents(sprite(30, colours[index++ % 6]));
            layer->setContentsScale(2);
            layer->setOpacity(0.72);
            root->addSublayer(layer);
            confetti.emplace_back(p, layer);
        }
        fireworks.push_back(std::make_unique<Firework>(*root, Point{560, 700}));
        fireworks.push_back(std::make_unique<Firework>(*root, Point{1380, 640}));
        step();
    }

    // One tick of the owner: the confetti and both bursts moved on.
    void step() {
        time += tick;
        const double m = time;
        // The confetti wraps vertically as the flakes do. Sideways, a sum past 1940 comes back on
        // the left (1943 becomes 3), while a negative one keeps its sign and stays just outside
        // the left edge.
        for (auto& [p, layer] : confetti) {
            const double fall = std::fmod(p.y - 20 * p.speed * m / (height + 20), 1.0);
            const double y = (fall < 0 ? fall + 1 : fall) * (height + 20) - 10;
            const double sway = 14 * std::sin(0.32 * m + p.phase) + 9 * std::sin(0.11 * m + p.phase);
            layer->setPosition({std::fmod(sway + p.x * width, width + 20), y});
            // The width swings between 0.35 and 1 of its full size, which looks like a piece
            // turning over but never lets it shrink to nothing.
            layer->setTransform(AffineTransform::rotation(0.45 * m + p.phase) *
                                AffineTransform::scaling(std::abs(std::sin(1.1 * m + p.phase)) * 0.65 + 0.35, 1));
        }
        // Each burst from its start to its end and again.
        for (std::size_t k = 0; k < fireworks.size(); ++k)
            fireworks[k]->show(std::fmod(time + 1.3 * static_cast<double>(k), 3.8));
    }
};

template <class Frame> void compose(benchmark::State& state, bool full, ChannelOrder order = ChannelOrder::rgba) {
    Frame frame;
    LayerCompositor compositor;
    compositor.setOutputOrder(order);
    // The first composition has to draw everything, so it happens before the timing; the timed
    // ones then repaint only what a tick changed, unless full is set.
    compositor.compose(*frame.root, static_cast<int>(width), static_cast<int>(height));
    double pixels = 0;
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        frame.step();
        if (full) compositor.invalidate();
        benchmark::DoNotOptimize(compositor.compose(*frame.root, static_cast<int>(width), static_cast<int>(height)));
        // The statistics describe the latest composition only, so they are added up after each
        // one.
        pixels += static_cast<double>(compositor.lastStats().repaintedPixels);
    }
    const double iterations = static_cast<double>(state.iterations());
    // Qt may hand large fills to threads of its own: the whole process's CPU counts.
    state.counters["process CPU ms"] = (processCpuSeconds() - cpu) / iterations * 1e3;
    // A mean over all iterations, where 1 stands for the whole picture each tick.
    state.counters["repainted share"] = pixels / iterations / (width * height);
}

void ChristmasCompose(benchmark::State& state) { compose<ChristmasFrame>(state, false); }
void ChristmasComposeFull(benchmark::State& state) { compose<ChristmasFrame>(state, true); }
void NewYearCompose(benchmark::State& state) { compose<NewYearFrame>(state, false); }
// As a window takes them: in the native word order, with nothing to convert.
void ChristmasComposeNative(benchmark::State& state) { compose<ChristmasFrame>(state, false, ChannelOrder::argb32); }
void NewYearComposeNative(benchmark::State& state) { compose<NewYearFrame>(state, false, ChannelOrder::argb32); }
void NewYearComposeFull(benchmark::State& state) { compose<NewYearFrame>(state, true); }

void ChristmasUpdate(benchmark::State& state) {
    ChristmasFrame frame;
    for (auto _ : state) {
        frame.step();
        // ChristmasFrame::step() only hands the timelines their time, so the evaluators have to be
        // run explicitly here. NewYearFrame::step() moves its layers itself, and its benchmark
        // needs no such call.
        evaluateTimelines(*frame.root);
    }
}

void NewYearUpdate(benchmark::State& state) {
    NewYearFrame frame;
    for (auto _ : state) frame.step();
}

} // namespace

// The CPU column of these benchmarks covers the calling thread only; the "process CPU ms" counter
// from compose() is the one that includes other threads.
BENCHMARK(ChristmasCompose)->Unit(benchmark::kMillisecond);
BENCHMARK(ChristmasComposeNative)->Unit(benchmark::kMillisecond);
BENCHMARK(ChristmasComposeFull)->Unit(benchmark::kMillisecond);
BENCHMARK(ChristmasUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(NewYearCompose)->Unit(benchmark::kMillisecond);
BENCHMARK(NewYearComposeNative)->Unit(benchmark::kMillisecond);
BENCHMARK(NewYearComposeFull)->Unit(benchmark::kMillisecond);
BENCHMARK(NewYearUpdate)->Unit(benchmark::kMicrosecond);
