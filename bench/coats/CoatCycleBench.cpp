// Changing coats while the pet keeps drawing: the renderer draws the shared mesh library offscreen
// at 30 frames a second on the main loop while the material library prepares each of the twelve cat
// coats in turn on background work; once a coat's palette is prepared its textures are uploaded
// ahead, frame by frame within the renderer's budget, and the meshes then wear it.
//
// Reported (one iteration runs the whole cycle):
//   firstFrameExtraMedianMs / WorstMs   how much longer the first frame turn wearing a new palette
//                          took than the four frame turns before it, median and worst over coats
//                          two to twelve
//   ordinaryFrameExtraMedianMs / WorstMs   the same figures for the frame fifteen turns after each
//                          swap: how much frames differ from their neighbours anyway
//   firstCoatExtraMs       the same for the first coat (it also pays llvmpipe's first compile of
//                          the textured shader variants)
//   steadyFrameMs          the median frame turn
//   longestTurnMs          the longest turn of the main loop that was not a frame (preparation steps,
//                          texture hand-overs, palette assembly)
//   longestFrameTurnMs     the longest frame turn after the first ten (which upload the meshes),
//                          uploading ahead included
//   peakRssMbAfter8/12     the process's peak resident memory after the eighth and after the twelfth
//                          coat (a flat figure means the palette cache bounds the memory; the
//                          first benchmark's figure, as the peak is the process's)
//   rssMbAfter8/12         the resident memory at those two moments
//   wornAtOnce_...         the same first-frame figures when the palette is worn at once and the
//                          frames upload its textures within their budget
//
// llvmpipe draws on the calling thread (LP_NUM_THREADS=0, as the program runs it, unless the
// environment says otherwise), so a frame is timed on that thread's CPU clock, from the render
// call to glFinish; turns of the loop likewise.
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Task.h"
#include "platform/core/Uuid.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/scene/ModelEntity.h"
#include "tools/snapshot/SnapshotScene.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using namespace tumbletoe;
using Clock = std::chrono::steady_clock;

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double residentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024.0) / 1024.0;
}

double peakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// A main loop that runs one piece of work a turn, so that each turn can be timed: the earliest due
// timer first, else the oldest posted work, else it waits.
class TurnLoop final : public platform::MainLoop {
public:
    void post(std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(std::move(work));
        }
        wake_.notify_one();
    }
    platform::TimerId scheduleOnce(double delay, std::function<void()> work, double = 0) override {
        return add(delay, 0, std::move(work));
    }
    platform::TimerId scheduleRepeating(double interval, std::function<void()> work, double = 0) override {
        return add(interval, interval, std::move(work));
    }
    void cancel(platform::TimerId timer) override { timers_.erase(timer); }

    // Runs one turn; gives its duration in milliseconds and whether it was a timer.
    std::pair<double, bool> runTurn() {
        const Clock::time_point now = Clock::now();
        auto due = std::min_element(timers_.begin(), timers_.end(),
                                    [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
        std::function<void()> work;
        bool timer = false;
        {
            std::unique_lock lock(mutex_);
            // A due timer goes first, except right after a timer turn when work is waiting: a
            // frame that takes longer than its interval must not starve the posted work.
            if (due != timers_.end() && due->second.due <= now && !(lastWasTimer_ && !posted_.empty())) {
                timer = true;
            } else if (!posted_.empty()) {
                work = std::move(posted_.front());
                posted_.pop_front();
            } else {
                const auto until = due != timers_.end() ? due->second.due : now + std::chrono::milliseconds(50);
                wake_.wait_until(lock, until);
                return {0.0, false};
            }
        }
        const double start = threadCpuMilliseconds();
        if (timer) {
            const platform::TimerId id = due->first;
            std::function<void()> fire = due->second.work;
            if (due->second.interval > 0)
                due->second.due +=
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due->second.interval));
            else
                timers_.erase(due);
            (void)id;
            fire();
        } else {
            work();
        }
        lastWasTimer_ = timer;
        return {threadCpuMilliseconds() - start, timer};
    }

private:
    struct Timer {
        Clock::time_point due;
        double interval;
        std::function<void()> work;
    };
    platform::TimerId add(double delay, double interval, std::function<void()> work) {
        const platform::TimerId id = nextId_++;
        timers_[id] = {Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay)),
                       interval, std::move(work)};
        return id;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
    std::map<platform::TimerId, Timer> timers_;
    platform::TimerId nextId_ = 1;
    bool lastWasTimer_ = false;
};

struct Stage {
    Stage(platform::gl::Renderer& renderer, platform::gl::RenderTarget& target, snapshot::Scene& scene,
          bool uploadAhead)
        : renderer(renderer), target(target), scene(scene), uploadAhead(uploadAhead) {}

    platform::gl::Renderer& renderer;
    platform::gl::RenderTarget& target;
    snapshot::Scene& scene;
    std::vector<std::shared_ptr<platform::ModelEntity>> models;
    bool uploadAhead = true;

    // What the frames are doing.
    std::optional<CatPalette> incoming; // prepared, not yet worn
    std::vector<std::shared_ptr<platform::TextureResource>> incomingTextures;
    bool incomingResident = false; // uploaded ahead: worn from the next frame on
    bool firstFrameNext = false;
    int framesSinceSwap = 0;
    std::optional<platform::Continuation<void>> settled; // resumed 30 frames after a swap

    std::vector<double> turns;           // every frame turn, in order
    std::vector<std::size_t> firstTurns; // the indices of the first turns wearing a new palette
    int framesDrawn = 0;

    void wear(const CatPalette& palette) {
        std::vector<platform::PhysicallyBasedMaterial> materials;
        for (const auto& [role, material] : palette) materials.push_back(material);
        for (std::size_t i = 0; i < models.size(); ++i) {
            if (!models[i]->model) continue;
            models[i]->model->materials = {materials[i % materials.size()]};
        }
    }

    // One frame turn, as a scene driver runs it: a prepared look is uploaded ahead within the
    // frame budget while the old one is still drawn, and worn from the frame after the upload is
    // complete (or at once, without uploading ahead).
    void frame() {
        const double start = threadCpuMilliseconds();
        if (incoming && (incomingResident || !uploadAhead)) {
            wear(*incoming);
            incoming.reset();
            incomingTextures.clear();
            incomingResident = false;
            firstFrameNext = true;
            framesSinceSwap = 0;
        } else if (incoming) {
            incomingResident = renderer.uploadAhead(incomingTextures);
        }
        renderer.render(*scene.root, *scene.camera, target);
        renderer.functions().Finish();
        const double spent = threadCpuMilliseconds() - start;
        ++framesDrawn;
        if (std::getenv("COAT_BENCH_TRACE"))
            std::fprintf(stderr, "frame %.2f ms%s\n", spent, firstFrameNext ? " (first with a new palette)" : "");
        if (firstFrameNext) firstTurns.push_back(turns.size());
        firstFrameNext = false;
        turns.push_back(spent);
        if (++framesSinceSwap == 30 && settled) {
            settled->resume();
            settled.reset();
        }
    }

    // How much longer the turn `offset` frames after each swap took than the four turns before it:
    // offset 0 is the first turn wearing the new palette; a later offset gives the same figure for
    // ordinary frames, the noise to read the first one against.
    std::vector<double> turnExtras(std::size_t offset) const {
        std::vector<double> extras;
        for (std::size_t first : firstTurns) {
            const std::size_t index = first + offset;
            if (index < 4 || index >= turns.size()) continue;
            double before = 0;
            for (std::size_t k = index - 4; k < index; ++k) before += turns[k];
            extras.push_back(turns[index] - before / 4);
        }
        return extras;
    }
};

void collectModels(const std::shared_ptr<platform::Entity>& entity,
                   std::vector<std::shared_ptr<platform::ModelEntity>>& models) {
    if (auto model = std::dynamic_pointer_cast<platform::ModelEntity>(entity)) models.push_back(model);
    for (const auto& child : entity->children()) collectModels(child, models);
}

std::vector<std::shared_ptr<platform::TextureResource>> texturesOf(const CatPalette& palette) {
    std::vector<std::shared_ptr<platform::TextureResource>> textures;
    for (const auto& [role, material] : palette)
        for (const auto& texture : {material.baseColor.texture, material.roughness.texture, material.normal.texture})
            if (texture) textures.push_back(texture);
    return textures;
}

struct Figures {
    std::vector<double> rssAfterCoat;
    std::vector<double> residentAfterCoat;
    bool done = false;
    std::string error;
};

platform::Task<void> cycleCoats(Stage* stage, Figures* figures) {
    CatMaterialLibrary* library = co_await CatMaterialLibrary::prepareShared();
    std::optional<platform::Uuid> held;
    for (const CatCoat& coat : CatCoat::all()) {
        const platform::Uuid reservation = platform::Uuid::random();
        library->paletteReservations[reservation] = {coat.id};
        co_await library->preparePalette(coat);
        const CatPalette palette = library->palette(coat);
        stage->incoming = palette;
        stage->incomingTextures = texturesOf(palette);
        auto wait = [stage](platform::Continuation<void> resume) { stage->settled = resume; };
        co_await platform::withContinuation<void>(std::move(wait));
        if (held && library->paletteReservations.erase(*held)) library->trimPaletteCache();
        held = reservation;
        figures->rssAfterCoat.push_back(peakRssMegabytes());
        figures->residentAfterCoat.push_back(residentMegabytes());
        if (std::getenv("COAT_BENCH_TRACE"))
            std::fprintf(stderr, "coat %s: %zu palettes, resident %.1f MB, peak %.1f MB\n", coat.id.c_str(),
                         library->palettes().size(), figures->residentAfterCoat.back(), figures->rssAfterCoat.back());
    }
    figures->done = true;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void runCycle(benchmark::State& state, bool uploadAhead) {
    setenv("LP_NUM_THREADS", "0", 0);
    auto context = platform::gl::OffscreenContext::create();
    platform::gl::Renderer renderer(context->loader());
    const snapshot::SceneEntry* entry = snapshot::SceneRegistry::shared().find("mesh-library");
    if (!entry) {
        state.SkipWithError("no mesh-library scene");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        CatMaterialLibrary::setCached(nullptr);
        snapshot::Scene scene = entry->build();
        renderer.settings.environment = scene.environment;
        renderer.settings.environmentIntensityExponent = scene.environmentIntensityExponent;
        platform::gl::RenderTarget target(context->functions(), 400, 400);
        Stage stage(renderer, target, scene, uploadAhead);
        collectModels(scene.root, stage.models);
        TurnLoop loop;
        Figures figures;
        double longestTurn = 0;
        {
            platform::ThreadPoolWork work(loop, 2);
            state.ResumeTiming();
            auto cycle = platform::startTask({&loop, &work}, cycleCoats(&stage, &figures));
            loop.scheduleRepeating(1.0 / 30.0, [&] { stage.frame(); });
            while (!cycle.isFinished()) {
                const auto [ms, wasFrame] = loop.runTurn();
                if (!wasFrame) longestTurn = std::max(longestTurn, ms);
            }
            cycle.result(); // rethrows what went wrong
            state.PauseTiming();
        }
        const std::string prefix = uploadAhead ? "" : "wornAtOnce_";
        const std::vector<double> extras = stage.turnExtras(0);
        const std::vector<double> ordinary = stage.turnExtras(15);
        if (extras.size() == 12 && ordinary.size() == 12) {
            state.counters[prefix + "firstCoatExtraMs"] = extras[0];
            const std::vector<double> later(extras.begin() + 1, extras.end());
            state.counters[prefix + "firstFrameExtraMedianMs"] = median(later);
            state.counters[prefix + "firstFrameExtraWorstMs"] = *std::max_element(later.begin(), later.end());
            state.counters[prefix + "ordinaryFrameExtraMedianMs"] = median(ordinary);
            state.counters[prefix + "ordinaryFrameExtraWorstMs"] = *std::max_element(ordinary.begin(), ordinary.end());
        }
        state.counters["steadyFrameMs"] = median(stage.turns);
        double longestFrame = 0;
        for (std::size_t i = 10; i < stage.turns.size(); ++i) longestFrame = std::max(longestFrame, stage.turns[i]);
        state.counters["longestFrameTurnMs"] = longestFrame;
        state.counters["longestTurnMs"] = longestTurn;
        if (figures.rssAfterCoat.size() == 12) {
            state.counters["peakRssMbAfter8"] = figures.rssAfterCoat[7];
            state.counters["peakRssMbAfter12"] = figures.rssAfterCoat[11];
            state.counters["rssMbAfter8"] = figures.residentAfterCoat[7];
            state.counters["rssMbAfter12"] = figures.residentAfterCoat[11];
        }
        state.ResumeTiming();
    }
}

void BM_CoatCycleUploadedAhead(benchmark::State& state) { runCycle(state, true); }
void BM_CoatCycleWornAtOnce(benchmark::State& state) { runCycle(state, false); }

BENCHMARK(BM_CoatCycleUploadedAhead)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CoatCycleWornAtOnce)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
