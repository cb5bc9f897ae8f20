#pragma once

#include "platform/core/MainLoop.h"

#include <map>
#include <memory>

class QObject;
class QTimer;

namespace platform {

// The main loop over Qt's event loop (a QCoreApplication must exist). Its timers are QTimers, so
// they fire in nested loops too (menus, modal dialogs, QEventLoop::exec). Destroy it on the main
// thread after every thread that posts to it has stopped.
class QtMainLoop final : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    void post(std::function<void()> work) override;
    TimerId scheduleOnce(double delay, std::function<void()> work, double tolerance = 0) override;
    TimerId scheduleRepeating(double interval, std::function<void()> work, double tolerance = 0) override;
    void cancel(TimerId timer) override;

private:
    TimerId schedule(double interval, bool repeating, std::function<void()> work, double tolerance);

    std::unique_ptr<QObject> context_;
    std::map<TimerId, QTimer*> timers_;
    TimerId nextId_ = 1;
};

} // namespace platform
