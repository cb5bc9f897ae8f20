/*
 * Checks CPU time readings on the real system clock, on clocks built over a fake reader and on the
 * manual clock, and the percentage worked out from two readings. A reading is optional throughout,
 * and a missing one has to end as "unavailable", never as a number. The real clock is tested by
 * burning CPU time in spin(), since sleeping would not move it.
 */
#include "platform/core/CpuClock.h"
#include "platform/core/Thread.h"
#include "platform/core/testing/ManualCpuClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace platform;

namespace {

// Keeps the calling thread busy until its CPU clock has moved by at least `seconds`.
double spin(const CpuClock& clock, double seconds) {
    const double start = clock.threadTime().value();
    // Volatile, so that the compiler cannot drop the square roots as unused work.
    volatile double sink = 0;
    double now = start;
    while (now - start < seconds) {
        for (int i = 0; i < 10'000; ++i) sink = sink + std::sqrt(double(i));
        const std::optional<double> reading = clock.threadTime();
        EXPECT_TRUE(reading);
        // EXPECT_TRUE does not leave the function, so this keeps an empty reading from being
        // dereferenced below.
        if (!reading) break;
        EXPECT_GE(*reading, now) << "the thread's CPU time went back";
        now = *reading;
    }
    // The last reading itself, not the time spent since start.
    return now;
}

} // namespace

TEST(SystemCpuClock, ReadsEachThreadsOwnTimeAndTheWholeProcess) {
    const SystemCpuClock& clock = SystemCpuClock::shared();
    const double mainBusy = spin(clock, 0.05);
    ASSERT_TRUE(std::isfinite(mainBusy));

    std::optional<double> otherThread;
    // join() comes before otherThread is read, so the two threads never touch it at once.
    startThread([&] { otherThread = clock.threadTime(); }).join();
    ASSERT_TRUE(otherThread);
    EXPECT_GE(*otherThread, 0);
    EXPECT_LT(*otherThread, mainBusy) << "a new thread reads the main thread's time";

    // The process clock counts the main thread's work too, though Linux may account it a little
    // later than the thread's own clock does.
    const std::optional<double> process = clock.processTime();
    ASSERT_TRUE(process);
    EXPECT_GT(*process, 0);
    // The thread's readings lie between the two process readings, so the process interval covers
    // all of the spin. Half is enough: 0.05 s spun must show as at least 0.025 s.
    const double threadBefore = clock.threadTime().value();
    const double threadAfter = spin(clock, 0.05);
    const std::optional<double> processAfter = clock.processTime();
    ASSERT_TRUE(processAfter);
    EXPECT_GE(*processAfter - *process, (threadAfter - threadBefore) / 2);
}

TEST(SystemCpuClock, AReadingTheSystemCannotGiveIsNone) {
    using Kind = SystemCpuClock::Kind;
    const SystemCpuClock failing([](Kind) -> std::optional<double> { return std::nullopt; });
    EXPECT_FALSE(failing.threadTime());
    EXPECT_FALSE(failing.processTime());
    // NaN and negative times count as no reading, even though the reader did return a value.
    const SystemCpuClock nonsense(
        [](Kind kind) -> std::optional<double> { return kind == Kind::thread ? std::nan("") : -1.0; });
    EXPECT_FALSE(nonsense.threadTime());
    EXPECT_FALSE(nonsense.processTime());
    const SystemCpuClock processOnly(
        [](Kind kind) -> std::optional<double> { return kind == Kind::process ? std::optional(2.5) : std::nullopt; });
    EXPECT_FALSE(processOnly.threadTime());
    EXPECT_EQ(processOnly.processTime(), 2.5);
}

TEST(CpuPercent, IsTheShareOfOneCoreOrUnavailable) {
    struct Case {
        std::optional<double> before, after;
        double seconds;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The share is (after - before) / seconds: 0.5 s of CPU time in 5 s gives 10.0%, and 0.04166 s
    // in 1 s rounds to 4.2%.
    const Case cases[] = {
        {1.0, 1.5, 5, "10.0%"},
        {1.0, 11.0, 5, "200.0%"}, // two cores busy
        {3.0, 3.0, 5, "0.0%"},
        {0.0, 0.04166, 1, "4.2%"},
        {std::nullopt, 1.0, 5, "unavailable"},
        {1.0, std::nullopt, 5, "unavailable"},
        {2.0, 1.0, 5, "unavailable"}, // the later reading is smaller
        {1.0, 2.0, 0, "unavailable"},
        {1.0, 2.0, -1, "unavailable"},
        {1.0, inf, 5, "unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cpuPercentText(c.before, c.after, c.seconds), c.text);
        EXPECT_EQ(cpuPercent(c.before, c.after, c.seconds).has_value(), std::string(c.text) != "unavailable");
    }
}

TEST(ManualCpuClock, MovesWhenWorkIsSpentAndFailsWhenTold) {
    ManualCpuClock clock;
    clock.spend(0.25);
    EXPECT_EQ(clock.threadTime(), 0.25);
    EXPECT_EQ(clock.processTime(), 0.25);
    // Only the thread's reading fails from here on; the process clock still moves, from 0.25 to
    // 0.5, which over 1 s makes the 25.0% below.
    clock.thread.reset();
    clock.spend(0.25);
    EXPECT_FALSE(clock.threadTime());
    EXPECT_EQ(cpuPercentText(0.25, clock.processTime(), 1), "25.0%");
}
