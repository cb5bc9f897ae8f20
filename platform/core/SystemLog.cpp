#include "platform/core/SystemLog.h"

#include <string>
#include <syslog.h>

namespace platform::SystemLog {

void write(Level level, std::string_view category, std::string_view message) {
    int priority = LOG_INFO;
    switch (level) {
    case Level::error: priority = LOG_ERR; break;
    case Level::warning: priority = LOG_WARNING; break;
    case Level::notice: priority = LOG_NOTICE; break;
    case Level::info: priority = LOG_INFO; break;
    case Level::debug: priority = LOG_DEBUG; break;
    }
    const std::string line = std::string(category) + ": " + std::string(message);
    // "%s" keeps outside text from being read as a format.
    syslog(LOG_USER | priority, "%s", line.c_str());
}

} // namespace platform::SystemLog
