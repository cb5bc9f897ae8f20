#include "app/stage/PetPerformanceCapture.h"

#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualCpuClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tumbletoe {
namespace {

using Section = PetPerformanceCapture::Section;

// A capture on a manual loop and manual clocks. The wall clock moves only when a test moves it
// (work inside measured sections, or at()), so every interval is exactly what the script says;
// the loop only fires the sampler.
class PetPerformanceCaptureTest : public ::testing::Test {
protected:
    ~PetPerformanceCaptureTest() override { PetPerformanceCapture::abandon(); }

    bool start() {
        return PetPerformanceCapture::start(
            {loop, clock, cpu},
            [this](bool keepCounting) {
                flags.push_back(keepCounting);
                PetPerformanceCapture::SceneSnapshot snapshot{sceneEvents, description};
                sceneEvents = 0;
                return snapshot;
            },
            [this](const std::string& line) { lines.push_back(line); }, [this] { lines.push_back("<finished>"); });
    }

    // Brings both clocks to `seconds` after the test began, the wall clock first: the sampler
    // firing then sees the wall time of its own moment.
    void at(double seconds) {
        clock.advance(startUptime + seconds - clock.uptime());
        loop.advance(seconds - loop.now());
    }

    // Measured work that takes `wall` seconds and `thread` seconds of the calling thread's CPU.
    void work(Section section, double wall, double thread) {
        PetPerformanceCapture::measure(section, [&] {
            clock.advance(wall);
            cpu.spend(thread);
        });
    }

    std::string lastLine() const { return lines.empty() ? std::string() : lines.back(); }

    platform::ManualMainLoop loop;
    platform::ManualClock clock;
    platform::ManualCpuClock cpu;
    const double startUptime = clock.uptime();
    std::int64_t sceneEvents = 0;
    std::string description = "400x300pt driver=OpenGL(llvmpipe) visible=true";
    std::vector<bool> flags;
    std::vector<std::string> lines;
};

const std::string opening =
    "Performance capture started (60 seconds). CPU is percent of one core. Sections show calls / thread CPU ms / "
    "wall ms / longest wall ms. Nested sections overlap. sceneUpdates/s counts frames handed to the OpenGL render "
    "thread, whose drawing shows in processCPU and not in mainThreadCPU. Activity and break times are simulation "
    "seconds summed across pets. ";

// The value of `key=` in a report line.
std::string field(const std::string& line, const std::string& key) {
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos) return "<none>";
    const auto begin = at + key.size() + 2;
    return line.substr(begin, line.find(' ', begin) - begin);
}

TEST(PetPerformanceCaptureSection, NamesAreExactAndInReportOrder) {
    const char* names[] = {"frame",        "behavior",     "pose",        "dogSkin",
                           "visitorSetup", "seasonalTick", "sceneSubmit", "sleighSubmit"};
    for (std::size_t index = 0; index < PetPerformanceCapture::sectionCount; ++index) {
        const auto section = static_cast<Section>(index);
        EXPECT_EQ(PetPerformanceCapture::name(section), names[index]);
        EXPECT_EQ(PetPerformanceCapture::section(names[index]), section);
    }
    for (const char* other : {"Frame", "frame ", "", "dogskin", "sceneSubmit\n"}) {
        EXPECT_EQ(PetPerformanceCapture::section(other), std::nullopt) << other;
    }
}

TEST_F(PetPerformanceCaptureTest, StartsOnceWritingTheOpeningLine) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(PetPerformanceCapture::isActive());
    EXPECT_EQ(lines, std::vector<std::string>{opening + description});
    EXPECT_EQ(flags, std::vector<bool>{true});

    bool secondAsked = false;
    const bool second = PetPerformanceCapture::start(
        {loop, clock, cpu},
        [&](bool) {
            secondAsked = true;
            return PetPerformanceCapture::SceneSnapshot{};
        },
        [&](const std::string& line) { lines.push_back("second: " + line); }, [&] { lines.push_back("second"); });
    EXPECT_FALSE(second);
    EXPECT_FALSE(secondAsked);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(loop.timerCount(), 1u);
}

TEST_F(PetPerformanceCaptureTest, ReportsEveryFiveSecondsAndClosesAfterTheTwelfth) {
    ASSERT_TRUE(start());
    at(4.9);
    EXPECT_EQ(lines.size(), 1u) << "nothing before the first 5 seconds";
    for (int sample = 1; sample <= 12; ++sample) {
        cpu.process = *cpu.process + 0.5;
        const std::size_t before = lines.size();
        at(5.0 * sample);
        ASSERT_EQ(lines.size(), before + (sample < 12 ? 1 : 3)) << "sample " << sample;
        EXPECT_EQ(lastLine().substr(0, 17), sample < 12 ? "Performance 5.00s" : "<finished>");
    }
    EXPECT_EQ(lines[lines.size() - 3].substr(0, 17), "Performance 5.00s");
    EXPECT_EQ(lines[lines.size() - 2], "Performance capture finished after 60.0s. Average process CPU 10.0%.");
    // Views keep counting scene updates until the last sample, which stops them.
    std::vector<bool> expectedFlags(12, true);
    expectedFlags.push_back(false);
    EXPECT_EQ(flags, expectedFlags);

    EXPECT_FALSE(PetPerformanceCapture::isActive());
    EXPECT_EQ(loop.timerCount(), 0u);
    const std::size_t closed = lines.size();
    work(Section::frame, 0.25, 0.125);
    PetPerformanceCapture::observePetTick(0.5, true);
    at(80);
    EXPECT_EQ(lines.size(), closed);

    // The next capture starts from nothing: what the hooks saw while none ran is not in it.
    lines.clear();
    ASSERT_TRUE(start());
    at(85);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "Performance 5.00s processCPU=0.0% mainThreadCPU=0.0% sceneUpdates/s=0.0 petFrames/s=0.0 " + description);
}

TEST_F(PetPerformanceCaptureTest, ASampleWithoutWallTimeIsSkippedAndItsCountsKept) {
    ASSERT_TRUE(start());
    for (int frame = 0; frame < 50; ++frame) work(Section::frame, 0, 0);
    loop.advance(5); // the wall clock stands still
    EXPECT_EQ(lines.size(), 1u);
    for (int frame = 0; frame < 50; ++frame) work(Section::frame, 0, 0);
    at(10);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 18), "Performance 10.00s");
    EXPECT_EQ(field(lines[1], "petFrames/s"), "10.0");
    EXPECT_EQ(field(lines[1], "frame"), "100/0.00/0.00/0.00");
}

// One interval of a scripted run, every figure known: 150 frames of 1/256 s wall and 1/512 s CPU,
// each with a nested behaviour update of half that; one pose whose CPU time could not be read;
// four ticks; two busy frames; scene updates from the views and from one that stopped; activities
// and rests; and CPU time the render thread spent outside the main thread.
TEST_F(PetPerformanceCaptureTest, TheLineOfAScriptedRun) {
    cpu.process = 10;
    cpu.thread = 2;
    ASSERT_TRUE(start());
    for (int frame = 0; frame < 150; ++frame) {
        PetPerformanceCapture::measure(Section::frame, [&] {
            clock.advance(1.0 / 512);
            cpu.spend(1.0 / 1024);
            work(Section::behavior, 1.0 / 512, 1.0 / 1024);
        });
    }
    PetPerformanceCapture::measure(Section::pose, [&] {
        clock.advance(1.0 / 128);
        cpu.thread.reset();
    });
    cpu.thread = 2.5;
    cpu.process = *cpu.process + 1.5;
    PetPerformanceCapture::observePetTick(std::nullopt, false);
    PetPerformanceCapture::observePetTick(0.0166, true);
    PetPerformanceCapture::observePetTick(0.0502, false);
    PetPerformanceCapture::observePetTick(std::numeric_limits<double>::quiet_NaN(), true);
    PetPerformanceCapture::addBusyFrame();
    PetPerformanceCapture::addBusyFrame();
    PetPerformanceCapture::addRetiredSceneEvents(15);
    sceneEvents = 135;
    PetPerformanceCapture::observe("nap", false, 2);
    PetPerformanceCapture::observe("fetch", false, 1.5);
    PetPerformanceCapture::observe("fetch", false, 0.25);
    PetPerformanceCapture::observe("nap", true, 0.5);
    PetPerformanceCapture::observe("bath", true, 1);
    PetPerformanceCapture::observe("groom", true, std::numeric_limits<double>::infinity());
    at(5);
    ASSERT_EQ(lines.size(), 2u);
    // Process: 150 / 512 s on the main thread and 1.5 s elsewhere over 5 s; the main thread went
    // from 2 s to 2.5 s.
    EXPECT_EQ(lines[1], "Performance 5.00s processCPU=35.9% mainThreadCPU=10.0% sceneUpdates/s=30.0 "
                        "petFrames/s=30.0 petTicks/s=0.8 tickGapMaxMs=50.2 earlyTicks=2 gpuBusyTicks=2 "
                        "frame=150/292.97/585.94/3.91 behavior=150/146.48/292.97/1.95 pose=1/unavailable/7.81/7.81 "
                        "activity.fetch=1.75s activity.nap=2.00s break.bath=1.00s break.nap=0.50s " +
                            description);

    // The next interval starts from zero; with no ticks there is no tick part.
    at(10);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2],
              "Performance 5.00s processCPU=0.0% mainThreadCPU=0.0% sceneUpdates/s=0.0 petFrames/s=0.0 " + description);
}

TEST_F(PetPerformanceCaptureTest, MeasuredWorkReturnsItsResultAndCountsWhenItThrows) {
    ASSERT_TRUE(start());
    int value = 41;
    int& same = PetPerformanceCapture::measure(Section::dogSkin, [&]() -> int& { return value; });
    EXPECT_EQ(&same, &value);
    EXPECT_EQ(PetPerformanceCapture::measure(Section::dogSkin, [] { return std::string("skin"); }), "skin");
    EXPECT_THROW(PetPerformanceCapture::measure(Section::visitorSetup,
                                                [&] {
                                                    clock.advance(0.25);
                                                    cpu.spend(0.125);
                                                    throw std::runtime_error("no squirrel");
                                                }),
                 std::runtime_error);
    at(5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[1], "dogSkin"), "2/0.00/0.00/0.00");
    EXPECT_EQ(field(lines[1], "visitorSetup"), "1/125.00/250.00/250.00");
}

// Work that is still running when the capture ends is counted in the capture it began in, which
// stays alive for it, and not in the next one.
TEST_F(PetPerformanceCaptureTest, WorkOutlastingTheCaptureCountsInItsOwn) {
    ASSERT_TRUE(start());
    at(55);
    PetPerformanceCapture::measure(Section::frame, [&] {
        at(60);
        ASSERT_EQ(lastLine(), "<finished>");
        lines.clear();
        ASSERT_TRUE(start());
        clock.advance(0.5);
    });
    at(65);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[1], "frame"), "<none>");
}

// Failed CPU readings read "unavailable" in the line, as does a process time that went back, and
// a reading that follows a failed one (there is nothing to compare it with).
TEST_F(PetPerformanceCaptureTest, CpuFiguresAreUnavailableWhenTheClockFails) {
    cpu.process = 10;
    cpu.thread = 4;
    ASSERT_TRUE(start());
    struct Step {
        std::optional<double> process, thread;
        const char* processText;
        const char* threadText;
    };
    const Step steps[] = {
        {std::nullopt, std::nullopt, "unavailable", "unavailable"},
        {10.5, 4.25, "unavailable", "unavailable"},
        {11.0, 4.5, "10.0%", "5.0%"},
        {10.0, 4.0, "unavailable", "unavailable"},
    };
    for (std::size_t index = 0; index < std::size(steps); ++index) {
        cpu.process = steps[index].process;
        cpu.thread = steps[index].thread;
        at(5.0 * static_cast<double>(index + 1));
        ASSERT_EQ(lines.size(), index + 2);
        EXPECT_EQ(field(lines.back(), "processCPU"), steps[index].processText) << "sample " << index + 1;
        EXPECT_EQ(field(lines.back(), "mainThreadCPU"), steps[index].threadText) << "sample " << index + 1;
    }

    // A section measured while the thread clock fails shows its counts and wall times only.
    cpu.thread.reset();
    work(Section::sceneSubmit, 0.5, 0);
    work(Section::sceneSubmit, 0.25, 0);
    cpu.process.reset();
    at(60);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(field(lines[lines.size() - 3], "sceneSubmit"), "2/unavailable/750.00/500.00");
    EXPECT_EQ(lines[lines.size() - 2], "Performance capture finished after 60.0s. Average process CPU unavailable.");
}

// Outside text (the description, action ids, the renderer's name) goes into the line as it is:
// '%' and braces print literally, and a line break cannot split a report.
TEST_F(PetPerformanceCaptureTest, OutsideTextIsPrintedLiterally) {
    description = "100% {} %s%n%d {0} %@ \\n\nline\r\ntwo";
    ASSERT_TRUE(start());
    PetPerformanceCapture::observe("50%s{}", false, 1);
    PetPerformanceCapture::observe("%n{:>9}\n", true, 2);
    at(5);
    ASSERT_EQ(lines.size(), 2u);
    const std::string shown = R"(100% {} %s%n%d {0} %@ \n line  two)";
    EXPECT_EQ(lines[0], opening + shown);
    EXPECT_EQ(lines[1], "Performance 5.00s processCPU=0.0% mainThreadCPU=0.0% sceneUpdates/s=0.0 petFrames/s=0.0 "
                        "activity.50%s{}=1.00s break.%n{:>9} =2.00s " +
                            shown);
}

TEST(PetPerformanceCaptureDriver, TheDriverNamesOpenGLAndTheRenderer) {
    const std::string longName(200, 'x');
    struct Case {
        std::string renderer, reason, expected;
    };
    const Case cases[] = {
        {"", "", "OpenGL"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "", "OpenGL(llvmpipe (LLVM 15.0.6, 256 bits))"},
        {"llvmpipe", "The render thread could not make a context.",
         "OpenGL(llvmpipe)(fallback: The render thread could not make a context.)"},
        {"", "lost", "OpenGL(fallback: lost)"},
        {"%s %n {}", "50% {0}", "OpenGL(%s %n {})(fallback: 50% {0})"},
        {"two\nlines", "tab\there", "OpenGL(two lines)(fallback: tab here)"},
        {longName, longName, "OpenGL(" + longName.substr(0, 160) + ")(fallback: " + longName.substr(0, 160) + ")"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(PetPerformanceCapture::driverText(test.renderer, test.reason), test.expected) << test.renderer;
    }
}

// A render thread may measure its own work: calls from several threads all land in the section.
TEST_F(PetPerformanceCaptureTest, HooksFromOtherThreadsAllCount) {
    ASSERT_TRUE(start());
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([] {
            for (int call = 0; call < 2000; ++call) {
                PetPerformanceCapture::measure(Section::sceneSubmit, [] {});
                PetPerformanceCapture::addBusyFrame();
                PetPerformanceCapture::observePetTick(std::nullopt, false);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    at(5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[1], "sceneSubmit"), "8000/0.00/0.00/0.00");
    EXPECT_EQ(field(lines[1], "gpuBusyTicks"), "8000");
    EXPECT_EQ(field(lines[1], "petTicks/s"), "1600.0");
}

// The desktop session's locale is the process's (the toolkit sets it): the lines keep their points.
TEST_F(PetPerformanceCaptureTest, NumbersIgnoreTheLocale) {
    const auto comma = [] {
        const test_support::TempFolder scratch("capture-locale");
        return test_support::decimalCommaLocale(scratch.path());
    }();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    const auto previous = uselocale(comma);
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    EXPECT_STREQ(printed, "0,5"); // the locale is in force

    ASSERT_TRUE(start());
    cpu.process = *cpu.process + 0.25;
    work(Section::pose, 0.5, 0.125);
    at(5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 44), "Performance 5.00s processCPU=7.5% mainThread");
    EXPECT_EQ(field(lines[1], "pose"), "1/125.00/500.00/500.00");
    uselocale(previous);
    freelocale(comma);
}

// The hooks sit on every frame's path: with a capture or without, they allocate nothing once an
// action has been seen.
TEST_F(PetPerformanceCaptureTest, FrameHooksAllocateNothing) {
    const auto frame = [&] {
        PetPerformanceCapture::measure(Section::frame, [&] {
            PetPerformanceCapture::measure(Section::pose, [&] { clock.advance(0.001); });
            PetPerformanceCapture::observe("stroll", false, 1.0 / 30);
            PetPerformanceCapture::observePetTick(1.0 / 30, false);
            PetPerformanceCapture::addBusyFrame();
        });
    };
    {
        const test_support::AllocationCounter counter;
        for (int index = 0; index < 10; ++index) frame();
        EXPECT_EQ(counter.count(), 0) << "without a capture";
    }
    ASSERT_TRUE(start());
    frame();
    {
        const test_support::AllocationCounter counter;
        for (int index = 0; index < 10; ++index) frame();
        EXPECT_EQ(counter.count(), 0) << "with a capture";
    }
    at(5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[1], "activity.stroll"), "0.37s"); // 11 frames of 1/30 s
}

} // namespace
} // namespace tumbletoe
