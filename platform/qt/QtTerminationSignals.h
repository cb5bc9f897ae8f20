#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

// SIGTERM and SIGINT brought to the Qt main loop: the handler only writes the signal's number
// into a pipe (async-signal-safe), and the main loop reads it and calls `onSignal` there. Only
// these two signals are taken, so the crash recorder's handlers of the fatal signals stay as
// they are. One at a time per process; the previous handlers come back when it goes away.
// Main thread only.
class QtTerminationSignals {
public:
    explicit QtTerminationSignals(std::function<void(int signal)> onSignal);
    ~QtTerminationSignals();
    QtTerminationSignals(const QtTerminationSignals&) = delete;
    QtTerminationSignals& operator=(const QtTerminationSignals&) = delete;

    // False when the pipe or a handler could not be set up (or another instance is active).
    bool installed() const { return installed_; }

private:
    void drain();

    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
};

} // namespace platform
