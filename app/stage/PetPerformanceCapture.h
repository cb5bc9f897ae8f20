#pragma once

#include "platform/core/Clock.h"
#include "platform/core/CpuClock.h"
#include "platform/core/MainLoop.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tumbletoe {

// A 60-second diagnostic recording of what the pets cost. While it runs, the hot paths (scene
// steps, behaviour updates, rig poses, dog skin work, visitor setup, seasonal ticks and frame
// submissions) measure themselves into named sections, paced ticks and busy frames are counted,
// and the simulation time each pet spends per activity and per rest is summed. Every 5 seconds one
// report line goes to the sink; after 60 seconds a closing line follows and `finished` runs.
//
// One capture at most runs in the process. The timer, the sampling and the three callbacks run on
// the main loop. The hooks (measure, observe..., add...) may be called from any thread: with no
// capture running each costs one atomic load; while one runs, a measured call costs two uptime and
// two thread-CPU readings and one update under a lock, and allocates nothing.
//
// A report line reads, for example:
//   Performance 5.00s processCPU=41.2% mainThreadCPU=12.0% sceneUpdates/s=30.0 petFrames/s=30.0
//   petTicks/s=60.0 tickGapMaxMs=17.1 earlyTicks=150 gpuBusyTicks=0 frame=150/310.52/320.00/4.10
//   ... activity.fetch=4.00s break.nap=1.00s <the context's description>
// Sections show calls / thread CPU ms / wall ms / longest wall ms; the CPU figure is "unavailable"
// when any call's thread CPU time could not be read. CPU percentages are of one core. Drawing
// happens on the OpenGL render thread, so it shows in processCPU and not in mainThreadCPU, and
// sceneSubmit measures only the hand-over of a frame to that thread.
//
// Outside text (descriptions, action ids, renderer names) is never used as a format string: lines
// are built by concatenation, numbers are written in the C locale whatever the process's locale,
// and line breaks in outside text become spaces so that each report stays one line.
class PetPerformanceCapture {
public:
    // Listed, and reported, in this order.
    enum class Section { frame, behavior, pose, dogSkin, visitorSetup, seasonalTick, sceneSubmit, sleighSubmit };
    static constexpr std::size_t sectionCount = 8;
    static std::string_view name(Section section);
    // The section whose name is exactly `name`.
    static std::optional<Section> section(std::string_view name);

    // What the application reports at the start and at every sample.
    struct SceneSnapshot {
        // Scene updates counted since the previous snapshot.
        std::int64_t sceneEvents = 0;
        // The displays and pets, appended to each line.
        std::string description;
    };
    // Asked for a snapshot; the flag says whether the views should go on counting scene updates.
    using Context = std::function<SceneSnapshot(bool keepCounting)>;
    using Write = std::function<void(const std::string& line)>;
    using Finished = std::function<void()>;

    // Where a capture gets its time. The clocks must outlive the capture.
    struct Environment {
        platform::MainLoop& loop;
        const platform::Clock& clock = platform::SystemClock::shared();
        const platform::CpuClock& cpu = platform::SystemCpuClock::shared();
    };

    static constexpr double duration = 60;
    static constexpr double sampleInterval = 5;
    static constexpr double sampleTolerance = 0.2;

    // Starts the capture and writes its opening line; false, writing nothing, when one already runs.
    static bool start(Environment environment, Context context, Write write, Finished finished);
    // Whether a capture runs.
    static bool isActive() { return running_.load(std::memory_order_acquire); }
    // Drops a running capture without a closing line or `finished`, for shutting down before it
    // ends (its timer and clocks go with the program). Main loop only.
    static void abandon();

    // Runs work and returns what it returns. While a capture runs, the calling thread's CPU time
    // and the wall time of the work are added to the section of the capture that ran when the work
    // began, also when the work throws.
    template <class Work> static decltype(auto) measure(Section section, Work&& work) {
        if (!isActive()) return std::forward<Work>(work)();
        const Measurement measurement(section);
        return std::forward<Work>(work)();
    }

    // Simulation seconds a pet spent in `action`, or resting after it. Seconds that are not finite
    // are ignored.
    static void observe(std::string_view action, bool resting, double seconds);
    // One paced pet tick: the seconds since the previous tick (none on the first), and whether no
    // step was due on it.
    static void observePetTick(std::optional<double> gap, bool early);
    // A tick that found the pet's previous frame still being drawn.
    static void addBusyFrame();
    // Scene updates counted by views and deliveries that stopped before they could report them.
    static void addRetiredSceneEvents(std::int64_t count);

    // What renderer lines print after "driver=": "OpenGL(" and the GL_RENDERER string the render
    // thread's context reported, e.g. "OpenGL(llvmpipe (LLVM 15.0.6, 256 bits))", or "OpenGL"
    // alone while the renderer string is not yet known; followed directly by "(fallback: ", the
    // reason and ")" when the renderer could not draw the way it meant to. Both texts are cut to
    // 160 characters and kept on one line.
    static std::string driverText(std::string_view glRenderer, std::string_view fallbackReason = {});

    PetPerformanceCapture(const PetPerformanceCapture&) = delete;
    PetPerformanceCapture& operator=(const PetPerformanceCapture&) = delete;
    ~PetPerformanceCapture();

private:
    struct Reading {
        double wall = 0;
        std::optional<double> process;
        std::optional<double> main;
    };
    struct Timing {
        std::int64_t calls = 0;
        double cpu = 0;               // thread CPU seconds
        std::int64_t measuredCPU = 0; // calls whose thread CPU time could be read
        double total = 0;             // wall seconds
        double longest = 0;           // longest call, wall seconds
    };
    // What is counted between two samples.
    struct Counts {
        std::array<Timing, sectionCount> timings{};
        std::map<std::string, double, std::less<>> activitySeconds;
        std::map<std::string, double, std::less<>> breakSeconds;
        std::int64_t retiredSceneEvents = 0;
        std::int64_t petTicks = 0;
        std::int64_t earlyTicks = 0;
        std::int64_t busyFrames = 0;
        double longestTickGap = 0;
    };

    // One measured call, from construction to destruction.
    class Measurement {
    public:
        explicit Measurement(Section section);
        ~Measurement();
        Measurement(const Measurement&) = delete;
        Measurement& operator=(const Measurement&) = delete;

    private:
        std::shared_ptr<PetPerformanceCapture> capture_;
        Section section_;
        double startWall_ = 0;
        std::optional<double> startCPU_;
    };

    PetPerformanceCapture(Environment environment, Context context, Write write, Finished finished);
    Reading read() const;
    void sample();
    static std::shared_ptr<PetPerformanceCapture> current();

    platform::MainLoop& loop_;
    const platform::Clock& clock_;
    const platform::CpuClock& cpu_;
    Context context_;
    Write write_;
    Finished finished_;
    platform::ScopedTimer timer_;
    Reading first_;
    Reading previous_;
    std::mutex mutex_; // guards counts_
    Counts counts_;

    static std::atomic<bool> running_;
};

} // namespace tumbletoe
