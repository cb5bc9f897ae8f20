// What one paced tick of a pet renderer showing a real desktop cat costs the main thread: the
// frame driver's tick, the behaviour's and the rig's step, and the snapshot of the stage that the
// render thread would draw (taken here and compared with the last, as a view does; nothing is
// drawn). Automatic play is on, so the cat moves about; a tick is 1/30 s of virtual time.
//   BM_RendererTick   main-thread CPU per tick; steps and snapshots are counted per tick
// This machine is shared and its figures wander: compare the least of several runs
// (--benchmark_repetitions).

#include "app/cat/CatRigFactory.h"
#include "app/modelkit/PetRendererPreparation.h"
#include "app/stage/PetRenderer.h"
#include "platform/core/MemoryRetention.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/ManualPointer.h"
#include "platform/gl/SceneSnapshot.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <utility>

namespace {

using namespace tumbletoe;

[[maybe_unused]] const bool memoryRetained = platform::retainFreedMemory();

// A view that takes the snapshot a pet window's view takes, alternating two buffers.
class SnapshotView final : public PetRenderView {
public:
    platform::ManualViewPresence place;
    platform::gl::SceneSnapshot buffers[2];
    int filling = 0;
    std::int64_t snapshots = 0;
    std::int64_t unchanged = 0;

    const platform::PetViewPresence& presence() const override { return place; }
    bool drawFrame(const platform::Entity& stage, const platform::PerspectiveCamera& camera) override {
        buffers[filling].capture(stage, camera, 400, 300);
        if (buffers[filling].drawsSameAs(buffers[1 - filling])) ++unchanged;
        filling = 1 - filling;
        ++snapshots;
        return false;
    }
    void setShown(bool) override {}
    void setSize(double, double) override {}
};

platform::Task<std::optional<PetAppearancePreparation::Release>> nothingToPrepare(PetRendererConfiguration) {
    co_return std::nullopt;
}

void BM_RendererTick(benchmark::State& state) {
    platform::ManualMainLoop loop;
    platform::ManualClock clock(1'700'000'000.0, 0.0);
    loop.onTimeChange([&clock](double now) { clock.advance(now - clock.uptime()); });
    platform::ManualBackgroundWork work(loop);
    platform::ManualPointerService pointer;
    PetRendererServices services;
    services.tasks = {&loop, &work};
    services.clock = &clock;
    services.pointer = &pointer;
    services.rigs = catRigFactory(programRigServices());
    services.preparation = petRendererPreparation();
    services.preparation.prepare = nothingToPrepare;
    auto owned = std::make_unique<SnapshotView>();
    SnapshotView& view = *owned;
    PetRenderer renderer(std::move(owned), {400, 300}, std::move(services), [](const PetRendererEvent&) {});
    renderer.configure({});
    loop.runPending();
    renderer.setPaused(false);
    loop.advance(2); // the first steps and snapshots fill the buffers

    const std::int64_t snapshotsBefore = view.snapshots;
    const std::int64_t unchangedBefore = view.unchanged;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        loop.advance(1.0 / 30);
        ++ticks;
    }
    state.counters["snapshotsPerTick"] = static_cast<double>(view.snapshots - snapshotsBefore) / ticks;
    state.counters["unchangedPerTick"] = static_cast<double>(view.unchanged - unchangedBefore) / ticks;
    state.counters["failed"] = renderer.isFailed() ? 1 : 0;
}
BENCHMARK(BM_RendererTick)->Unit(benchmark::kMicrosecond);

} // namespace
