#pragma once

#include <string_view>

// The system log (syslog), for the few lines that must outlive the in-memory diagnostics log.
namespace platform::SystemLog {

enum class Level { error, warning, notice, info, debug };

// Writes one line under the program's identity and the given category ("crash-recorder").
void write(Level level, std::string_view category, std::string_view message);

} // namespace platform::SystemLog
