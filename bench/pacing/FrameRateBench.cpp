// The pace the frame driver keeps under the real Qt main loop, on the system's clocks.
//
// BM_FrameDriver/<hz>: a driver with a pose interval of 1/<hz> s on a 60 Hz screen, run for
// PACING_BENCH_SECONDS (default 10) of wall time. Counters:
//   deliveredHz   ticks per second between the first tick and the last
//   stepsHz       ticks that stepped the scene, per second
//   sceneTimeRate scene seconds stepped per wall second (1 when the scene keeps up with the clock)
//   lateMsMax     the latest a tick called back after its deadline, in ms (the first tick, due
//                 at once, left out: it waits for the loop to start)
//   skipped       deadlines skipped because a tick came more than a period late
//   cpuPercent    process CPU over the run, percent of one core
// BM_RepeatingTimer/<hz>: a plain repeating timer of 1/<hz> s on the same loop: deliveredHz and
// cpuPercent as above.
//
// Run it headless: scripts/headless build/bin/bench_pacing_FrameRate
#include "platform/core/Clock.h"
#include "platform/core/FrameDriver.h"
#include "platform/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using namespace platform;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

double runSeconds() {
    const char* text = std::getenv("PACING_BENCH_SECONDS");
    const double seconds = text ? std::atof(text) : 10.0;
    return seconds > 0 ? seconds : 10.0;
}

double processCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// Runs the Qt event loop for `seconds` of wall time.
void runLoop(double seconds) {
    QEventLoop events;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &events, &QEventLoop::quit);
    events.exec();
}

void BM_FrameDriver(benchmark::State& state) {
    application();
    const double interval = 1.0 / static_cast<double>(state.range(0));
    const double seconds = runSeconds();
    const Clock& clock = SystemClock::shared();
    QtMainLoop loop;
    FrameDriver driver(loop, clock, 60);
    for (auto _ : state) {
        int ticks = 0, steps = 0, skipped = 0;
        double first = 0, last = 0, sceneTime = 0, lateMax = 0;
        driver.start(interval, [&](const FrameTick& tick) {
            const double now = clock.uptime();
            if (ticks == 0) first = now;
            last = now;
            ++ticks;
            if (ticks > 1) lateMax = std::max(lateMax, now - tick.time);
            if (tick.gap) skipped += static_cast<int>(std::lround(*tick.gap * driver.tickRate())) - 1;
            if (tick.step > 0) {
                ++steps;
                sceneTime += tick.step;
            }
        });
        const double cpu = processCpuSeconds();
        runLoop(seconds);
        driver.stop();
        const double span = last - first;
        state.counters["deliveredHz"] = span > 0 ? (ticks - 1) / span : 0;
        state.counters["stepsHz"] = span > 0 ? steps / span : 0;
        state.counters["sceneTimeRate"] = span > 0 ? sceneTime / span : 0;
        state.counters["lateMsMax"] = lateMax * 1000;
        state.counters["skipped"] = skipped;
        state.counters["cpuPercent"] = (processCpuSeconds() - cpu) * 100 / seconds;
    }
}
BENCHMARK(BM_FrameDriver)->Arg(30)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RepeatingTimer(benchmark::State& state) {
    application();
    const double interval = 1.0 / static_cast<double>(state.range(0));
    const double seconds = runSeconds();
    const Clock& clock = SystemClock::shared();
    QtMainLoop loop;
    for (auto _ : state) {
        int ticks = 0;
        double first = 0, last = 0;
        const TimerId timer = loop.scheduleRepeating(interval, [&] {
            const double now = clock.uptime();
            if (ticks == 0) first = now;
            last = now;
            ++ticks;
        });
        const double cpu = processCpuSeconds();
        runLoop(seconds);
        loop.cancel(timer);
        const double span = last - first;
        state.counters["deliveredHz"] = span > 0 ? (ticks - 1) / span : 0;
        state.counters["cpuPercent"] = (processCpuSeconds() - cpu) * 100 / seconds;
    }
}
BENCHMARK(BM_RepeatingTimer)->Arg(30)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
