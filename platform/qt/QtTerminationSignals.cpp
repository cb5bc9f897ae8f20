/*
 * Carries process signals through a non-blocking pipe into the Qt main loop. The constructor makes
 * the pipe, publishes its write end, installs relay as the handler and then watches the read end;
 * the notifier runs drain, which hands each byte to onSignal_. The pipe ends and the previous
 * handlers are shared by the whole process, so an instance made while another is active stays
 * uninstalled and its destructor changes nothing.
 */
#include "platform/qt/QtTerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT};

// The write end is read by the handler; -1 while no instance is active.
std::atomic<int> writeEnd{-1};
int readEnd = -1;
struct sigaction previous[2];

void relay(int signal) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe drops the byte: the main loop has signals enough to read.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QtTerminationSignals::QtTerminationSignals(std::function<void(int signal)> onSignal) : onSignal_(std::move(onSignal)) {
    if (writeEnd.load() >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd = fds[0];
    // Published before the handlers go in, so relay has a pipe from its first signal.
    writeEnd.store(fds[1]);
    for (int i = 0; i < 2; ++i) {
        struct sigaction action {};
        action.sa_handler = relay;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(handledSignals[i], &action, &previous[i]) != 0) {
            // Only the handlers already replaced are put back.
            for (int j = 0; j < i; ++j) ::sigaction(handledSignals[j], &previous[j], nullptr);
            writeEnd.store(-1);
            ::close(fds[0]);
            ::close(fds[1]);
            readEnd = -1;
            return;
        }
    }
    notifier_ = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
    installed_ = true;
}

QtTerminationSignals::~QtTerminationSignals() {
    if (!installed_) return;
    // The handlers go back before the pipe closes, so that later signals no longer reach relay.
    for (int i = 0; i < 2; ++i) ::sigaction(handledSignals[i], &previous[i], nullptr);
    notifier_.reset();
    const int fd = writeEnd.exchange(-1);
    ::close(fd);
    ::close(readEnd);
    readEnd = -1;
}

void QtTerminationSignals::drain() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(readEnd, bytes, sizeof bytes);
        // The non-blocking read returns -1 once the pipe is empty, which ends the loop.
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i)
            if (onSignal_) onSignal_(bytes[i]);
    }
}

} // namespace platform
