// The Santa sleigh on the render thread (llvmpipe here):
//  - BM_SleighRender1100x220: one frame of the whole generated scene (about 150,000 triangles) at
//    1100 x 220, a new pose each time, once the meshes' levels of detail are in: wall time per
//    frame, and the render thread's CPU time.
//  - BM_FlightMainLoop: a whole Christmas flight on the coordinator in real time over one
//    1920 x 1080 display whose windows compose their layer trees as the seasonal windows do (each
//    transaction, and 30 Hz while the snow and the bulbs run), the sleigh paced at 1/30 s and drawn
//    on the render thread: the longest turn of the main loop (it must stay under 16 ms).
#include "app/seasonal/coordinator/SeasonalCoordinator.h"
#include "app/seasonal/coordinator/SeasonalSantaSleigh.h"

#include "platform/core/CpuClock.h"
#include "platform/core/MemoryRetention.h"
#include "platform/core/testing/FakeSessionEvents.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualDisplayList.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/gl/MeshLevels.h"
#include "platform/gl/RenderView.h"
#include "platform/layers/LayerCompositor.h"
#include "platform/layers/RepaintDriver.h"
#include "platform/layers/TimelineLayer.h"
#include "platform/scene/SceneFile.h"
#include "tools/santagen/SantaSceneBuilder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace tumbletoe;
using Wall = std::chrono::steady_clock;

const SantaScene::Template& generated() {
    static const SantaScene::Template prepared = [] {
        SantaGen::Scene scene = SantaGen::build();
        return SantaScene::Template{platform::SceneFile::makeEntity(scene.layer), scene.manifest};
    }();
    return prepared;
}

double seconds(Wall::duration duration) { return std::chrono::duration<double>(duration).count(); }

void BM_SleighRender1100x220(benchmark::State& state) {
    platform::retainFreedMemory();
    platform::ManualMainLoop loop;
    platform::ManualClock clock;
    const auto thread = platform::gl::RenderThread::shared();
    SeasonalSantaPlacement placement;
    placement.parent = std::make_shared<platform::layers::Layer>();
    // The sleigh's stage and camera, kept out of view (so it draws nothing itself) and posed by
    // hand, drawn by a view of the bench's at exactly 1100 x 220.
    SeasonalSantaSleigh sleigh(std::move(placement), {&loop, &clock, thread, false},
                               SantaScene::Template{generated().entity->clone(true), generated().manifest});
    SantaFlightRig& rig = const_cast<SantaFlightRig&>(sleigh.rig());
    double cpu = 0;
    std::size_t triangles = 0, wholeTriangles = 0;
    std::string error;
    int frames = 0;
    platform::gl::RenderView view(thread, loop, [&](const platform::gl::RenderedFrame& frame) {
        cpu += frame.cpuSeconds;
        triangles = frame.statistics.triangles;
        wholeTriangles = frame.statistics.wholeTriangles;
        if (!frame.error.empty()) error = frame.error;
        ++frames;
    });
    double time = 12;
    const auto frame = [&] {
        time += 1.0 / 30.0;
        rig.update(time);
        const int before = frames;
        view.submit(sleigh.stage(), sleigh.camera(), 1100, 220);
        while (frames == before && error.empty()) {
            thread->waitUntilIdle();
            loop.runPending();
        }
    };
    // Untimed: a first frame, which asks for the meshes' levels of detail, and once the level
    // worker has made them the frame that puts them in.
    const auto levels = platform::gl::LevelWorker::shared(); // the one the render thread's cache takes
    frame();
    levels->waitUntilIdle(Wall::now() + std::chrono::minutes(2));
    frame();
    cpu = 0;
    frames = 0;
    for (auto _ : state) frame();
    if (!error.empty()) state.SkipWithError(error.c_str());
    state.counters["render_cpu_ms"] = frames ? 1000.0 * cpu / frames : 0;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["wholeTriangles"] = static_cast<double>(wholeTriangles);
}
BENCHMARK(BM_SleighRender1100x220)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);

// A window that composes its tree at each transaction, and at 30 Hz while a timeline under it runs,
// as the seasonal window does.
class ComposingWindow final : public SeasonalSurfaceWindow, public platform::layers::LayerHost {
public:
    ComposingWindow(platform::DisplayRect frame, platform::MainLoop& loop, const platform::Clock& clock)
        : frame_(frame), loop_(loop), clock_(clock) {}
    platform::DisplayRect frame() const override { return frame_; }
    void setFrame(const platform::DisplayRect& frame) override { frame_ = frame; }
    std::int64_t level() const override { return level_; }
    void setLevel(std::int64_t level) override { level_ = level; }
    void setCollectionBehavior(std::uint64_t) override {}
    bool isVisible() const override { return visible_; }
    void orderFront() override { visible_ = true; }
    void orderBack() override { visible_ = true; }
    void orderOut() override { visible_ = false; }
    void setContent(std::shared_ptr<platform::layers::Layer> root) override {
        driver_.reset();
        root_ = std::move(root);
        if (root_) driver_ = std::make_unique<platform::layers::RepaintDriver>(loop_, clock_, *this, root_);
    }
    void commit() override {
        // As the seasonal window: while its frames run for a running timeline, the next frame
        // shows the change.
        if (!driver_ || (driver_->isTicking() && platform::layers::hasRunningTimeline(*root_))) return;
        driver_->commit();
    }
    void close() override { setContent(nullptr); }
    void repaint() override {
        if (!root_) return;
        const Wall::time_point before = Wall::now();
        compositor_.compose(*root_, static_cast<int>(frame_.width), static_cast<int>(frame_.height));
        const double took = seconds(Wall::now() - before);
        if (took > longestCompose) {
            longestPixels = static_cast<double>(compositor_.lastStats().repaintedPixels);
            longestLayers = compositor_.lastStats().layersDrawn;
            longestFull = compositor_.lastStats().full;
        }
        longestCompose = std::max(longestCompose, took);
        if (took > 0.012) ++slowComposes;
        if (compositor_.lastStats().full) ++fullComposes;
        ++composesThisTurn;
    }
    // Compositions in the loop's current turn, of any window.
    static inline int composesThisTurn = 0;
    static inline double longestCompose = 0;
    static inline double longestPixels = 0;
    static inline int longestLayers = 0;
    static inline bool longestFull = false;
    static inline int slowComposes = 0;
    static inline int fullComposes = 0;

private:
    platform::DisplayRect frame_;
    platform::MainLoop& loop_;
    const platform::Clock& clock_;
    std::int64_t level_ = 0;
    bool visible_ = false;
    std::shared_ptr<platform::layers::Layer> root_;
    platform::layers::LayerCompositor compositor_;
    std::unique_ptr<platform::layers::RepaintDriver> driver_;
};

class ComposingWindows final : public SeasonalWindowFactory {
public:
    ComposingWindows(platform::MainLoop& loop, const platform::Clock& clock) : loop_(loop), clock_(clock) {}
    std::unique_ptr<SeasonalSurfaceWindow> makeWindow(const platform::DisplayRect& frame) override {
        return std::make_unique<ComposingWindow>(frame, loop_, clock_);
    }

private:
    platform::MainLoop& loop_;
    const platform::Clock& clock_;
};

// The program's sleighs over the scene built in memory: as the program's scene, the rigs are made
// ahead on background work, the first before the scene counts as prepared.
class GeneratedScene final : public SeasonalSantaScene {
public:
    GeneratedScene(SeasonalSleighServices services, platform::BackgroundWork& work)
        : services_(std::move(services)), rigs_(&work) {}
    bool isPrepared() const override { return rigs_.isPrimed(generated()); }
    void prepare(std::stop_token, std::function<void(std::optional<std::string>)> done) override {
        rigs_.fill(generated(), [done](bool) { done({}); });
    }
    void release() override { rigs_.discard(); }
    std::unique_ptr<SeasonalSantaPresentation> present(SeasonalSantaPlacement placement) override {
        return std::make_unique<SeasonalSantaSleigh>(std::move(placement), services_, rigs_.take(generated()));
    }

private:
    SeasonalSleighServices services_;
    SantaRigSupply rigs_;
};

void BM_FlightMainLoop(benchmark::State& state) {
    platform::retainFreedMemory();
    for (auto _ : state) {
        platform::ManualMainLoop loop;
        platform::ManualClock clock;
        double loopTime = 0;
        loop.onTimeChange([&](double now) {
            clock.advance(now - loopTime);
            loopTime = now;
        });
        platform::ManualDisplayList displays;
        platform::DisplayDescription screen;
        screen.number = 1;
        screen.frame = {0, 0, 1920, 1080};
        screen.visibleFrame = {0, 0, 1920, 1056};
        displays.screens = {screen};
        platform::FakeSessionEvents session(loop);
        ComposingWindows windows(loop, clock);
        SeasonalCoordinatorServices services;
        services.loop = &loop;
        services.clock = &clock;
        services.displays = &displays;
        services.session = &session;
        services.windows = &windows;
        platform::ThreadPoolWork work(loop);
        services.santa = std::make_shared<GeneratedScene>(
            SeasonalSleighServices{&loop, &clock, platform::gl::RenderThread::shared()}, work);
        services.seed = [] { return std::uint64_t{7}; };
        SeasonalCoordinator coordinator(std::move(services));
        const platform::Uuid owner = platform::Uuid::random();
        coordinator.configure(owner, {{"seasonalTheme", "christmas"}}, nullptr);
        coordinator.setState(owner, true, false);
        coordinator.scheduler().remaining = 0.01;

        // The whole flight in real time (at most 40 s), the loop stepped a millisecond at a time.
        double longest = 0;
        int turns = 0;
        int over = 0;
        double longestAt = 0;
        double longestCpu = 0;
        // Turns that composed more than one window (the display's two), and those of them over 16 ms.
        int doubleTurns = 0;
        int overWithBoth = 0;
        const platform::CpuClock& cpu = platform::SystemCpuClock::shared();
        std::vector<double> durations;
        const Wall::time_point start = Wall::now();
        ComposingWindow::fullComposes = 0;
        ComposingWindow::longestCompose = 0;
        ComposingWindow::slowComposes = 0;
        bool flown = false;
        while (loopTime < 40.0 && !(flown && !coordinator.scheduler().flight)) {
            flown = flown || coordinator.scheduler().flight.has_value();
            const double real = seconds(Wall::now() - start);
            if (real <= loopTime) continue;
            const Wall::time_point before = Wall::now();
            const double cpuBefore = cpu.threadTime().value_or(0);
            ComposingWindow::composesThisTurn = 0;
            loop.advance(std::min(0.001, real - loopTime));
            const double took = seconds(Wall::now() - before);
            const bool both = ComposingWindow::composesThisTurn > 1;
            doubleTurns += both;
            overWithBoth += both && took > 0.016;
            longestCpu = std::max(longestCpu, cpu.threadTime().value_or(0) - cpuBefore);
            if (took > longest) longestAt = loopTime;
            longest = std::max(longest, took);
            over += took > 0.016;
            if (took > 0.002) durations.push_back(took);
            ++turns;
        }
        const auto* sleigh = dynamic_cast<const SeasonalSantaSleigh*>(coordinator.santa());
        state.counters["longest_turn_ms"] = 1000.0 * longest;
        state.counters["turns_over_16ms"] = over;
        state.counters["turns_composing_two"] = doubleTurns;
        state.counters["turns_over_16ms_composing_two"] = overWithBoth;
        state.counters["longest_compose_ms"] = 1000.0 * ComposingWindow::longestCompose;
        state.counters["composes_over_12ms"] = ComposingWindow::slowComposes;
        state.counters["whole_composes"] = ComposingWindow::fullComposes;
        state.counters["longest_compose_pixels"] = ComposingWindow::longestPixels;
        state.counters["longest_compose_layers"] = ComposingWindow::longestLayers;
        state.counters["longest_compose_full"] = ComposingWindow::longestFull;
        state.counters["longest_at_s"] = longestAt;
        // The same turn's main-thread CPU time: a wall time far above it is the machine's load.
        state.counters["longest_turn_cpu_ms"] = 1000.0 * longestCpu;
        std::sort(durations.begin(), durations.end());
        state.counters["busy_turns"] = static_cast<double>(durations.size());
        state.counters["busy_median_ms"] = durations.empty() ? 0 : 1000.0 * durations[durations.size() / 2];
        state.counters["sleigh_frames"] = sleigh ? static_cast<double>(sleigh->frames()) : 0;
        state.counters["scene_s"] = coordinator.sceneTime();
        coordinator.remove(owner);
        platform::gl::RenderThread::shared()->waitUntilIdle();
        loop.runPending();
    }
}
BENCHMARK(BM_FlightMainLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
