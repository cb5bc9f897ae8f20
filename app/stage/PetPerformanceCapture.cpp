/*
 * Measures where the program's time goes for about a minute and writes a line of text at each
 * sample. start() publishes one capture for the whole process; hooks and scoped measurements find
 * it through current() and add to its counters under its own mutex. A repeating timer on the main
 * loop calls sample(), which takes the counters away, leaves zeros and turns them into rates over
 * the time since the previous sample. The first sample at or past the full duration also ends the
 * capture. Two locks are involved: one guards which capture is active, the other a capture's
 * counters.
 */
#include "app/stage/PetPerformanceCapture.h"

#include "app/stage/PetRendererEvents.h"
#include "framework/foundation/TextCut.h"
#include "platform/core/DecimalText.h"

#include <algorithm>
#include <cmath>

namespace tumbletoe {
namespace {

// Indexed by the numeric value of Section, so the order here must follow the enumerators; the
// names are also the labels in the report.
constexpr std::array<std::string_view, PetPerformanceCapture::sectionCount> sectionNames = {
    "frame", "behavior", "pose", "dogSkin", "visitorSetup", "seasonalTick", "sceneSubmit", "sleighSubmit"};

// The running capture; `running_` mirrors whether it is set, for the hooks' one cheap check.
std::mutex activeMutex;
// This reference keeps the capture alive between ticks, since the timer holds it weakly.
std::shared_ptr<PetPerformanceCapture> activeCapture;

// Outside text as it may appear in a report: control characters (line breaks, tabs) become spaces.
std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& character : line) {
        // Taken as unsigned, so bytes of multi-byte UTF-8 characters, 0x80 and up, are not
        // mistaken for negative control codes and pass unchanged.
        const auto code = static_cast<unsigned char>(character);
        if (code < 0x20 || code == 0x7F) character = ' ';
    }
    return line;
}

} // namespace

std::atomic<bool> PetPerformanceCapture::running_{false};

std::string_view PetPerformanceCapture::name(Section section) {
    return sectionNames[static_cast<std::size_t>(section)];
}

// The inverse of name(); matching is exact, so "Pose" gives none.
std::optional<PetPerformanceCapture::Section> PetPerformanceCapture::section(std::string_view name) {
    for (std::size_t index = 0; index < sectionCount; ++index) {
        if (sectionNames[index] == name) return static_cast<Section>(index);
    }
    return std::nullopt;
}

// The pieces are cut by graphemes, so a long text does not end in half a character. An empty piece
// is left out together with its parentheses.
std::string PetPerformanceCapture::driverText(std::string_view glRenderer, std::string_view fallbackReason) {
    constexpr std::size_t limit = 160;
    std::string text(PetSceneMessage::rendererName);
    if (!glRenderer.empty()) text += "(" + oneLine(TextCut::prefixGraphemes(glRenderer, limit)) + ")";
    if (!fallbackReason.empty()) text += "(fallback: " + oneLine(TextCut::prefixGraphemes(fallbackReason, limit)) + ")";
    return text;
}

PetPerformanceCapture::PetPerformanceCapture(Environment environment, Context context, Write write, Finished finished)
    : loop_(environment.loop), clock_(environment.clock), cpu_(environment.cpu), context_(std::move(context)),
      write_(std::move(write)), finished_(std::move(finished)) {
    // first_ stays fixed for the average at the end, while previous_ moves on with each written
    // sample.
    first_ = read();
    previous_ = first_;
}

// The timer is cancelled on the main loop before the last reference goes (sample(), abandon()),
// so a measurement ending on another thread never touches the loop here.
PetPerformanceCapture::~PetPerformanceCapture() = default;

// Returns false and calls nothing when a capture is already active; the callbacks passed in are
// then dropped.
bool PetPerformanceCapture::start(Environment environment, Context context, Write write, Finished finished) {
    std::shared_ptr<PetPerformanceCapture> capture;
    {
        // The lock ends before context_ and write_ are called: if either reached a hook, current()
        // would lock the same mutex again on this thread.
        const std::lock_guard lock(activeMutex);
        if (activeCapture) return false;
        capture.reset(
            new PetPerformanceCapture(environment, std::move(context), std::move(write), std::move(finished)));
        activeCapture = capture;
        running_.store(true, std::memory_order_release);
    }
    const SceneSnapshot snapshot = capture->context_ ? capture->context_(true) : SceneSnapshot{};
    if (capture->write_) {
        capture->write_("Performance capture started (60 seconds). CPU is percent of one core. Sections show calls / "
                        "thread CPU ms / wall ms / longest wall ms. Nested sections overlap. sceneUpdates/s counts "
                        "frames handed to the OpenGL render thread, whose drawing shows in processCPU and not in "
                        "mainThreadCPU. Activity and break times are simulation seconds summed across pets. " +
                        oneLine(snapshot.description));
    }
    // A strong reference here would make the capture own a timer that owns the capture, and
    // neither would go away.
    const std::weak_ptr<PetPerformanceCapture> weak = capture;
    capture->timer_ = platform::ScopedTimer(capture->loop_, capture->loop_.scheduleRepeating(
                                                                sampleInterval,
                                                                [weak] {
                                                                    if (const auto held = weak.lock()) held->sample();
                                                                },
                                                                sampleTolerance));
    return true;
}

// Ends the capture without a last line and without calling finished_. Does nothing when none is
// active.
void PetPerformanceCapture::abandon() {
    std::shared_ptr<PetPerformanceCapture> capture;
    {
        const std::lock_guard lock(activeMutex);
        capture = std::move(activeCapture);
        activeCapture.reset();
        running_.store(false, std::memory_order_release);
    }
    if (capture) capture->timer_.reset();
}

std::shared_ptr<PetPerformanceCapture> PetPerformanceCapture::current() {
    const std::lock_guard lock(activeMutex);
    return activeCapture;
}

PetPerformanceCapture::Reading PetPerformanceCapture::read() const {
    return Reading{clock_.uptime(), cpu_.processTime(), cpu_.threadTime()};
}

// Holds the capture it found for the length of the section, so one that is abandoned meanwhile
// still exists when the destructor adds to it. With no capture both ends do nothing.
PetPerformanceCapture::Measurement::Measurement(Section section) : capture_(current()), section_(section) {
    if (!capture_) return;
    startWall_ = capture_->clock_.uptime();
    startCPU_ = capture_->cpu_.threadTime();
}

PetPerformanceCapture::Measurement::~Measurement() {
    if (!capture_) return;
    // The end times are read before the lock is taken, so waiting for another thread is not
    // counted as part of the section.
    const std::optional<double> endCPU = capture_->cpu_.threadTime();
    const double wall = std::max(capture_->clock_.uptime() - startWall_, 0.0);
    const std::lock_guard lock(capture_->mutex_);
    Timing& timing = capture_->counts_.timings[static_cast<std::size_t>(section_)];
    ++timing.calls;
    // Processor time may be missing at either end. measuredCPU counts the calls that had both, and
    // sample() compares it with calls.
    if (startCPU_ && endCPU) {
        timing.cpu += std::max(*endCPU - *startCPU_, 0.0);
        ++timing.measuredCPU;
    }
    timing.total += wall;
    timing.longest = std::max(timing.longest, wall);
}

void PetPerformanceCapture::observe(std::string_view action, bool resting, double seconds) {
    // The atomic flag spares the mutex while nothing is captured. A value that is not finite is
    // refused because it would spoil the sum for the rest of the interval.
    if (!isActive() || !std::isfinite(seconds)) return;
    const auto capture = current();
    // The capture may have ended between the flag check and the lookup.
    if (!capture) return;
    const std::lock_guard lock(capture->mutex_);
    auto& sums = resting ? capture->counts_.breakSeconds : capture->counts_.activitySeconds;
    if (const auto found = sums.find(action); found != sums.end()) {
        found->second += seconds;
    } else {
        sums.emplace(std::string(action), seconds);
    }
}

void PetPerformanceCapture::observePetTick(std::optional<double> gap, bool early) {
    if (!isActive()) return;
    const auto capture = current();
    if (!capture) return;
    const std::lock_guard lock(capture->mutex_);
    Counts& counts = capture->counts_;
    ++counts.petTicks;
    if (early) ++counts.earlyTicks;
    // An absent gap still counts as a tick; it just has no say in the longest gap.
    if (gap && std::isfinite(*gap)) counts.longestTickGap = std::max(counts.longestTickGap, *gap);
}

void PetPerformanceCapture::addBusyFrame() {
    if (!isActive()) return;
    const auto capture = current();
    if (!capture) return;
    const std::lock_guard lock(capture->mutex_);
    ++capture->counts_.busyFrames;
}

// Keeps events that the snapshot's own count does not include; sample() adds the two together.
void PetPerformanceCapture::addRetiredSceneEvents(std::int64_t count) {
    if (!isActive()) return;
    const auto capture = current();
    if (!capture) return;
    const std::lock_guard lock(capture->mutex_);
    capture->counts_.retiredSceneEvents += count;
}

void PetPerformanceCapture::sample() {
    // A tick of a capture that was abandoned, or followed by another, writes nothing.
    if (current().get() != this) return;
    const Reading now = read();
    const double interval = now.wall - previous_.wall;
    // Rates divide by the interval. When the clock has not advanced, previous_ and the counters
    // are kept, and the next sample covers the longer span.
    if (!(interval > 0)) return;
    const double elapsed = now.wall - first_.wall;

    // Called before the counters are taken and without a lock, so anything it reports through the
    // hooks still falls into this sample. The argument is false on the closing call.
    const SceneSnapshot snapshot = context_ ? context_(elapsed < duration) : SceneSnapshot{};
    Counts counts;
    {
        const std::lock_guard lock(mutex_);
        // A swap keeps the lock short: the text is built from the local copy while other threads
        // already count for the next interval.
        std::swap(counts, counts_);
    }
    const std::int64_t sceneEvents = snapshot.sceneEvents + counts.retiredSceneEvents;
    const std::int64_t frames = counts.timings[static_cast<std::size_t>(Section::frame)].calls;

    // 120 scene events over 2 seconds come out as 60.0 updates a second; the real interval is
    // used, not the timer's nominal one.
    std::string line = "Performance " + platform::fixedDecimal(interval, 2) +
                       "s processCPU=" + platform::cpuPercentText(previous_.process, now.process, interval) +
                       " mainThreadCPU=" + platform::cpuPercentText(previous_.main, now.main, interval) +
                       " sceneUpdates/s=" + platform::fixedDecimal(static_cast<double>(sceneEvents) / interval, 1) +
                       " petFrames/s=" + platform::fixedDecimal(static_cast<double>(frames) / interval, 1);
    if (counts.petTicks > 0) {
        line += " petTicks/s=" + platform::fixedDecimal(static_cast<double>(counts.petTicks) / interval, 1) +
                " tickGapMaxMs=" + platform::fixedDecimal(counts.longestTickGap * 1000, 1) +
                " earlyTicks=" + std::to_string(counts.earlyTicks) +
                " gpuBusyTicks=" + std::to_string(counts.busyFrames);
    }
    for (std::size_t index = 0; index < sectionCount; ++index) {
        const Timing& timing = counts.timings[index];
        if (timing.calls == 0) continue;
        // One call without processor time makes the whole figure unavailable, since a partial sum
        // beside the full number of calls would read too low.
        const std::string cpuText =
            timing.measuredCPU == timing.calls ? platform::fixedDecimal(timing.cpu * 1000, 2) : "unavailable";
        // Seconds become milliseconds: 3 calls of pose with 0.0045 s CPU, 0.006 s in all and 0.003
        // s at most give "pose=3/4.50/6.00/3.00".
        line += " " + std::string(sectionNames[index]) + "=" + std::to_string(timing.calls) + "/" + cpuText + "/" +
                platform::fixedDecimal(timing.total * 1000, 2) + "/" + platform::fixedDecimal(timing.longest * 1000, 2);
    }
    for (const auto& [action, seconds] : counts.activitySeconds) {
        line += " activity." + oneLine(action) + "=" + platform::fixedDecimal(seconds, 2) + "s";
    }
    for (const auto& [action, seconds] : counts.breakSeconds) {
        line += " break." + oneLine(action) + "=" + platform::fixedDecimal(seconds, 2) + "s";
    }
    line += " " + oneLine(snapshot.description);
    if (write_) write_(line);
    previous_ = now;

    if (elapsed < duration) return;
    // Cancelled here, on the main loop, since the last reference may later go on another thread.
    timer_.reset();
    {
        const std::lock_guard lock(activeMutex);
        // write_ or context_ may have abandoned this capture and started another; that one must
        // stay active.
        if (activeCapture.get() == this) {
            activeCapture.reset();
            running_.store(false, std::memory_order_release);
        }
    }
    if (write_) {
        // Measured from the very first reading, so it is the average over the real length and not
        // a mean of the written lines.
        write_("Performance capture finished after " + platform::fixedDecimal(elapsed, 1) + "s. Average process CPU " +
               platform::cpuPercentText(first_.process, now.process, elapsed) + ".");
    }
    // Called last, when no capture is registered any more, so the callback can start a new one.
    if (finished_) finished_();
}

} // namespace tumbletoe
