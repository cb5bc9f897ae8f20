#include "platform/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform {
namespace {

int milliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 2'000'000'000.0));
}

} // namespace

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() {
    for (auto& [id, timer] : timers_) delete timer;
    timers_.clear();
}

void QtMainLoop::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), [work = std::move(work)] { if (work) work(); }, Qt::QueuedConnection);
}

TimerId QtMainLoop::schedule(double interval, bool repeating, std::function<void()> work, double tolerance) {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(context_.get());
    const int period = milliseconds(interval);
    timer->setInterval(repeating ? std::max(1, period) : period);
    timer->setSingleShot(!repeating);
    // Qt's coarse timers may be up to 5 % late; use them when the tolerance allows that much.
    const bool coarse = tolerance > 0 && tolerance >= 0.05 * interval;
    timer->setTimerType(coarse ? Qt::CoarseTimer : Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id, repeating, work = std::move(work)] {
        if (!repeating) {
            const auto found = timers_.find(id);
            if (found == timers_.end()) return;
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
