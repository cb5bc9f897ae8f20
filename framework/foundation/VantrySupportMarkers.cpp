/*
 * Builds a marker's path by appending a suffix to the crash record's whole file name, then writes
 * a short fixed text there in one atomic step.
 */
#include "framework/foundation/VantrySupportMarkers.h"

#include "platform/core/AtomicFile.h"

namespace VantrySupportMarkers {

std::string_view suffix(VantrySupportMarker marker) {
    return marker == VantrySupportMarker::submitted ? ".submitted" : ".dismissed";
}

std::string_view content(VantrySupportMarker marker) {
    return marker == VantrySupportMarker::submitted ? "Submitted\n" : "Dismissed\n";
}

std::filesystem::path path(const std::filesystem::path& record, VantrySupportMarker marker) {
    auto name = record.filename().string();
    name += suffix(marker);
    return record.parent_path() / name;
}

bool write(const std::filesystem::path& record, VantrySupportMarker marker) {
    // A path ending in a slash has no file name, which would leave a marker named by its suffix
    // alone.
    if (record.filename().empty()) return false;
    return bool(platform::writeFileAtomically(path(record, marker), content(marker)));
}

} // namespace VantrySupportMarkers
