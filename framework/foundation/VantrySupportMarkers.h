#pragma once

#include <filesystem>
#include <string_view>

// The review markers of a crash record. A record the user sent or dismissed gets a sibling file
// named as the record's whole file name followed by ".submitted" or ".dismissed"; the crash
// recorder never offers a record with either marker again, whatever the marker holds.
enum class VantrySupportMarker { submitted, dismissed };

namespace VantrySupportMarkers {

// The marker's file name suffix: ".submitted" or ".dismissed".
std::string_view suffix(VantrySupportMarker marker);
// Its content: "Submitted\n" or "Dismissed\n" (10 bytes each).
std::string_view content(VantrySupportMarker marker);
// The marker file of `record`: beside it, named as the record's file name plus the suffix.
std::filesystem::path path(const std::filesystem::path& record, VantrySupportMarker marker);

// Writes the marker of `record` atomically (a temporary file beside it, then renamed into place),
// owner-only. False when it could not be written; an existing marker is replaced.
bool write(const std::filesystem::path& record, VantrySupportMarker marker);

} // namespace VantrySupportMarkers
