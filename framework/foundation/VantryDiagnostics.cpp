/*
 * Keeps a bounded queue of time-stamped lines behind one mutex; readers get copies, so they hold
 * no reference into the queue.
 */
#include "framework/foundation/VantryDiagnostics.h"

#include "framework/foundation/TextCut.h"

#include <chrono>
#include <ctime>

namespace {

std::string isoTimestampNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // gmtime_r fills this local value, where gmtime would share one static buffer between threads.
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buffer, length);
}

} // namespace

VantryDiagnostics& VantryDiagnostics::shared() {
    static VantryDiagnostics log;
    return log;
}

void VantryDiagnostics::record(std::string_view message) {
    std::string line = isoTimestampNow();
    line += "  ";
    line += TextCut::prefixGraphemes(message, maximumMessageCharacters);
    // Stamping and cutting happen before the lock, which keeps it short; two threads may therefore
    // append slightly out of stamp order.
    std::lock_guard guard(lock);
    lines.push_back(std::move(line));
    while (lines.size() > maximumLines) lines.pop_front();
}

void VantryDiagnostics::clear() {
    std::lock_guard guard(lock);
    lines.clear();
}

std::string VantryDiagnostics::text() const {
    std::lock_guard guard(lock);
    std::string joined;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // No separator before index 0, so an empty log gives an empty string.
        if (index) joined += '\n';
        joined += lines[index];
    }
    return joined;
}

std::vector<std::string> VantryDiagnostics::lineList() const {
    std::lock_guard guard(lock);
    return std::vector<std::string>(lines.begin(), lines.end());
}
