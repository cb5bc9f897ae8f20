/*
 * Hands each line either to a substituted sink or to syslog, never to both. One mutex covers
 * replacing the sink and calling it, so a replacement waits until a call in progress has returned.
 */
#include "platform/core/SystemLog.h"

#include <mutex>
#include <string>
#include <syslog.h>
#include <utility>

namespace platform::SystemLog {

namespace {
std::mutex sinkLock;
// Built on first use, so a write made during another file's static initialisation still finds a
// constructed sink.
Sink& substitute() {
    static Sink sink;
    return sink;
}
} // namespace

void substituteSink(Sink sink) {
    const std::lock_guard lock(sinkLock);
    substitute() = std::move(sink);
}

void write(Level level, std::string_view category, std::string_view message) {
    {
        const std::lock_guard lock(sinkLock);
        if (const Sink& sink = substitute()) {
            sink(level, category, message);
            return;
        }
    }
    int priority = LOG_INFO;
    switch (level) {
    case Level::error: priority = LOG_ERR; break;
    case Level::warning: priority = LOG_WARNING; break;
    case Level::notice: priority = LOG_NOTICE; break;
    case Level::info: priority = LOG_INFO; break;
    case Level::debug: priority = LOG_DEBUG; break;
    }
    // syslog needs a terminated string, which a string_view does not promise.
    const std::string line = std::string(category) + ": " + std::string(message);
    // "%s" keeps outside text from being read as a format.
    syslog(LOG_USER | priority, "%s", line.c_str());
}

} // namespace platform::SystemLog
