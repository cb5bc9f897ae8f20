#pragma once

#include <functional>
#include <string_view>

// The system log (syslog), for the few lines that must outlive the in-memory diagnostics log.
namespace platform::SystemLog {

enum class Level { error, warning, notice, info, debug };

// Writes one line under the program's identity and the given category ("crash-recorder").
void write(Level level, std::string_view category, std::string_view message);

// Where lines go in place of syslog while one is set (the recording fake of tests); nothing: back
// to syslog. Any thread; the sink is called under a lock, so it must not write to the log itself.
using Sink = std::function<void(Level level, std::string_view category, std::string_view message)>;
void substituteSink(Sink sink);

} // namespace platform::SystemLog
