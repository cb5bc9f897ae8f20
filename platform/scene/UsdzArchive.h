#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A scene file that cannot be read or written; the message is one sentence for the user.
struct SceneFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The zip container of a scene file. We read and write only the plain form: every entry stored
// uncompressed and unencrypted, each entry's data starting at a multiple of 64 bytes from the start
// of the file, and the first entry the .usda text layer. Archives are read with libzip (which also
// checks each entry's CRC); the writer is our own so its output is byte-for-byte deterministic
// (no time stamps, no attributes).
namespace Usdz {

// Larger archives (and entries) are refused before anything is parsed.
inline constexpr std::size_t maximumArchiveBytes = 128u * 1024u * 1024u;

struct Entry {
    std::string name;
    std::string data;
};

// The name and content of the archive's first entry, which must be a ".usda" layer. Throws
// SceneFileError for anything outside the plain form above.
Entry readLayer(std::string_view archive);

// An archive of the entries in order, each aligned to 64 bytes. Throws SceneFileError for no
// entries, an empty, overlong or duplicate name, or an archive past maximumArchiveBytes.
std::string write(const std::vector<Entry>& entries);

} // namespace Usdz
} // namespace platform
