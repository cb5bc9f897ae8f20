#pragma once

#include "platform/core/SystemLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform {

// While it exists, system-log lines are kept here ("<category>: <message>") instead of going to
// syslog. One at a time.
class RecordingSystemLog {
public:
    RecordingSystemLog() {
        SystemLog::substituteSink([this](SystemLog::Level, std::string_view category, std::string_view message) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(std::string(category) + ": " + std::string(message));
        });
    }
    ~RecordingSystemLog() { SystemLog::substituteSink(nullptr); }
    RecordingSystemLog(const RecordingSystemLog&) = delete;
    RecordingSystemLog& operator=(const RecordingSystemLog&) = delete;

    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace platform
