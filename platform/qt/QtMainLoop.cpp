#include "platform/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

namespace platform {
namespace {

using Steady = std::chrono::steady_clock;

int milliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 2'000'000'000.0));
}

// The runs of a repeating timer fall due at start + n * interval on the steady clock: Qt's timers
// count whole milliseconds, and an interval rounded up to one (34 ms for 1/30 s) would slow the
// timer down, so each run starts a one-shot timer to the next of these deadlines instead. Runs
// that a busy loop missed are skipped rather than made up in a burst.
struct RepeatingSchedule {
    Steady::time_point start;
    double interval;         // seconds
    std::uint64_t index = 1; // of the next deadline

    double secondsUntil(std::uint64_t n, Steady::time_point now) const {
        return std::chrono::duration<double>(start - now).count() + static_cast<double>(n) * interval;
    }
    // Milliseconds from now to the next deadline after the one that has just run.
    int advance(Steady::time_point now) {
        const double passed = std::floor(std::chrono::duration<double>(now - start).count() / interval);
        index = std::max(index + 1, static_cast<std::uint64_t>(std::max(passed, 0.0)) + 1);
        return milliseconds(secondsUntil(index, now));
    }
};

// How a timer is started on Qt so that it never runs before its time.
struct QtTimerPlan {
    int interval; // milliseconds
    Qt::TimerType type;
};

// Qt moves a coarse timer by up to 5 % of its interval, either way, and to a whole millisecond;
// below 20 ms it keeps one precise, and from 20 s on makes it very coarse (whole seconds). So a
// one-shot timer whose tolerance allows it is started as a coarse timer about 5 % later than
// asked, which Qt may then move earlier but never before the time asked for. A repeating timer
// stays precise, each run aimed at its own deadline (RepeatingSchedule): a coarse one would have
// its runs moved like those of a one-shot timer.
QtTimerPlan planTimer(double seconds, bool repeating, double tolerance) {
    const int asked = milliseconds(seconds);
    if (repeating) return {asked, Qt::PreciseTimer};
    const double coarse = std::ceil(asked * 20.0 / 19.0) + 2;
    const double latest = coarse + std::max(coarse / 20.0, 3.0) + 1;
    if (asked > 20 && coarse < 20'000 && latest - asked <= tolerance * 1000.0)
        return {static_cast<int>(coarse), Qt::CoarseTimer};
    return {asked, Qt::PreciseTimer};
}

} // namespace

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() {
    for (auto& [id, timer] : timers_) delete timer;
    timers_.clear();
}

void QtMainLoop::post(std::function<void()> work) {
    QMetaObject::invokeMethod(
        context_.get(),
        [work = std::move(work)] {
            if (work) work();
        },
        Qt::QueuedConnection);
}

TimerId QtMainLoop::schedule(double interval, bool repeating, std::function<void()> work, double tolerance) {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(context_.get());
    const QtTimerPlan plan = planTimer(interval, repeating, tolerance);
    timer->setInterval(plan.interval);
    timer->setSingleShot(true);
    timer->setTimerType(plan.type);
    std::optional<RepeatingSchedule> schedule;
    // A repeating timer needs a positive interval or it would never let the loop move on.
    if (repeating) schedule = RepeatingSchedule{Steady::now(), std::max(interval, 1e-6)};
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id, schedule, work = std::move(work)]() mutable {
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;
        if (schedule) {
            // Re-armed before running, so the work can cancel its own timer.
            found->second->start(schedule->advance(Steady::now()));
        } else {
            found->second->deleteLater();
            timers_.erase(found);
        }
        auto run = work; // the timer may be cancelled (and its slot released) while this runs
        run();
    });
    timers_[id] = timer;
    timer->start();
    return id;
}

TimerId QtMainLoop::scheduleOnce(double delay, std::function<void()> work, double tolerance) {
    return schedule(delay, false, std::move(work), tolerance);
}

TimerId QtMainLoop::scheduleRepeating(double interval, std::function<void()> work, double tolerance) {
    return schedule(interval, true, std::move(work), tolerance);
}

void QtMainLoop::cancel(TimerId timer) {
    const auto found = timers_.find(timer);
    if (found == timers_.end()) return;
    found->second->stop();
    found->second->deleteLater(); // it may be the timer whose slot is running now
    timers_.erase(found);
}

} // namespace platform
