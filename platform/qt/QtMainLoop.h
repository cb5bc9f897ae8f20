#pragma once

#include "platform/core/MainLoop.h"

#include <map>
#include <memory>

class QObject;
class QSocketNotifier;
class QTimer;

namespace platform {

// The main loop over Qt's event loop (a QCoreApplication must exist). Its timers fire in nested
// loops too (menus, modal dialogs, QEventLoop::exec). Destroy it on the main thread after every
// thread that posts to it has stopped. Work still queued then is dropped unrun; what its dropping
// posts or schedules (a dropped continuation answers its task) is dropped too.
//
// A repeating timer is a timerfd watched by the event loop: its runs fall due at start + n *
// interval to the nanosecond, missed runs are skipped, and a run allocates nothing. Should the
// system refuse a timerfd, it falls back to a QTimer re-armed to each deadline.
class QtMainLoop final : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    void post(std::function<void()> work) override;
    TimerId scheduleOnce(double delay, std::function<void()> work, double tolerance = 0) override;
    TimerId scheduleRepeating(double interval, std::function<void()> work, double tolerance = 0) override;
    void cancel(TimerId timer) override;

private:
    struct Timer {
        QTimer* timer = nullptr;             // a one-shot timer, or a repeating one without a timerfd
        QSocketNotifier* notifier = nullptr; // watches the timerfd of a repeating timer
        int fd = -1;                         // that timerfd
        // Shared so a run can hold it while the work cancels its own timer.
        std::shared_ptr<std::function<void()>> work;
    };

    TimerId scheduleQtTimer(double interval, bool repeating, std::function<void()> work, double tolerance);
    TimerId scheduleTimerFd(double interval, std::function<void()>& work);
    static void release(Timer& timer, bool now);

    bool closing_ = false;
    std::unique_ptr<QObject> context_;
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
};

} // namespace platform
