#include "platform/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define TUMBLETOE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TUMBLETOE_THREAD_SANITIZER 1
#endif
#endif
#ifdef TUMBLETOE_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

namespace platform {
namespace {

// Work posted from another thread reaches the main thread through Qt's event queue, whose locks
// ThreadSanitizer cannot see (Qt is not built with it). Under the sanitizer the hand-over is told
// to it once the work is stored in its event, so that what the posting thread did until then
// counts as done before the work runs.
void handOver([[maybe_unused]] QObject* context) {
#ifdef TUMBLETOE_THREAD_SANITIZER
    __tsan_release(context);
#endif
}
void takeOver([[maybe_unused]] QObject* context) {
#ifdef TUMBLETOE_THREAD_SANITIZER
    __tsan_acquire(context);
#endif
}

// Posted work: one event, delivered to the loop's context on the main thread.
const QEvent::Type postedWorkType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct PostedWork final : QEvent {
    explicit PostedWork(std::function<void()> work) : QEvent(postedWorkType), work(std::move(work)) {}
    std::function<void()> work;
};

// The object the loop's timers and posted work belong to.
class Context final : public QObject {
protected:
    bool event(QEvent* event) override {
        takeOver(this); // before the event is read: it may come from another thread
        if (event->type() != postedWorkType) return QObject::event(event);
        if (auto& work = static_cast<PostedWork*>(event)->work) work();
        return true;
    }
};

using Steady = std::chrono::steady_clock;

int milliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 2'000'000'000.0));
}

// A repeating timer needs a positive interval or it would never let the loop move on; one too long
// to fire is made merely very long.
double repeatingInterval(double interval) {
    if (!(interval >= 1e-6)) return 1e-6;
    return std::min(interval, 1e9);
}

// Without a timerfd, the runs of a repeating timer fall due at start + n * interval on the steady
// clock all the same: Qt's timers count whole milliseconds, and an interval rounded up to one
// (34 ms for 1/30 s) would slow the timer down, so each run starts a one-shot timer to the next of
// these deadlines instead. Runs that a busy loop missed are skipped rather than made up in a burst.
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

QtMainLoop::QtMainLoop() : context_(std::make_unique<Context>()) {}

QtMainLoop::~QtMainLoop() {
    // From here on nothing is queued: an event posted to the context while it goes would outlive
    // it in Qt's queue, its receiver gone.
    closing_ = true;
    for (auto& [id, timer] : timers_) release(timer, true);
    timers_.clear();
    // Deletes the posted work still waiting; what that posts is dropped.
    context_.reset();
}

void QtMainLoop::post(std::function<void()> work) {
    if (closing_) return;
    auto* event = new PostedWork(std::move(work));
    handOver(context_.get());
    QCoreApplication::postEvent(context_.get(), event);
}

// Stops a timer and deletes its Qt objects, later unless `now` (the loop goes): it may be the timer
// whose slot is running.
void QtMainLoop::release(Timer& timer, bool now) {
    if (timer.timer) {
        timer.timer->stop();
        if (now)
            delete timer.timer;
        else
            timer.timer->deleteLater();
    }
    if (timer.notifier) {
        timer.notifier->setEnabled(false);
        if (now)
            delete timer.notifier;
        else
            timer.notifier->deleteLater();
    }
    if (timer.fd >= 0) ::close(timer.fd);
    timer = {};
}

TimerId QtMainLoop::scheduleQtTimer(double interval, bool repeating, std::function<void()> work, double tolerance) {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(context_.get());
    const QtTimerPlan plan = planTimer(interval, repeating, tolerance);
    timer->setInterval(plan.interval);
    timer->setSingleShot(true);
    timer->setTimerType(plan.type);
    std::optional<RepeatingSchedule> schedule;
    if (repeating) schedule = RepeatingSchedule{Steady::now(), repeatingInterval(interval)};
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id, schedule]() mutable {
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;
        std::shared_ptr<std::function<void()>> work;
        if (schedule) {
            // Re-armed before running, so the work can cancel its own timer.
            found->second.timer->start(schedule->advance(Steady::now()));
            work = found->second.work;
        } else {
            work = std::move(found->second.work);
            release(found->second, false);
            timers_.erase(found);
        }
        (*work)();
    });
    timers_[id] = Timer{timer, nullptr, -1, std::make_shared<std::function<void()>>(std::move(work))};
    timer->start();
    return id;
}

TimerId QtMainLoop::scheduleTimerFd(double interval, std::function<void()>& work) {
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return 0;
    const auto nanoseconds = static_cast<long long>(std::llround(interval * 1e9));
    itimerspec spec{};
    spec.it_interval.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    spec.it_interval.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    spec.it_value = spec.it_interval; // the first run one interval from now
    if (timerfd_settime(fd, 0, &spec, nullptr) != 0) {
        ::close(fd);
        return 0;
    }
    const TimerId id = nextId_++;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, context_.get(), [this, id] {
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;
        // The number of runs due since the last read; those beyond one were missed and are skipped.
        std::uint64_t due = 0;
        if (::read(found->second.fd, &due, sizeof due) != static_cast<ssize_t>(sizeof due) || due == 0) return;
        const std::shared_ptr<std::function<void()>> work = found->second.work; // it may cancel its timer
        (*work)();
    });
    timers_[id] = Timer{nullptr, notifier, fd, std::make_shared<std::function<void()>>(std::move(work))};
    return id;
}

TimerId QtMainLoop::scheduleOnce(double delay, std::function<void()> work, double tolerance) {
    if (closing_) return 0;
    return scheduleQtTimer(delay, false, std::move(work), tolerance);
}

TimerId QtMainLoop::scheduleRepeating(double interval, std::function<void()> work, double tolerance) {
    if (closing_) return 0;
    interval = repeatingInterval(interval);
    if (const TimerId id = scheduleTimerFd(interval, work)) return id;
    return scheduleQtTimer(interval, true, std::move(work), tolerance);
}

void QtMainLoop::cancel(TimerId timer) {
    const auto found = timers_.find(timer);
    if (found == timers_.end()) return;
    release(found->second, false);
    timers_.erase(found);
}

} // namespace platform
