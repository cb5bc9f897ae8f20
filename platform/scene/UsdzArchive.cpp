/*
 * Reads the text layer out of a zip archive held in memory and builds such archives, both limited
 * to stored entries whose data starts on a 64-byte boundary. Reading goes through libzip, with a
 * second walk over the raw headers because the alignment check needs data positions; the two views
 * must agree on the entry count before they are combined by index. Writing uses no library: it
 * appends each local record to the output while collecting the directory separately, then joins
 * the two and adds the end record. The first entry is the one read back as the layer, so callers
 * put the .usda text first. Failures on either side are thrown as SceneFileError.
 */
#include "platform/scene/UsdzArchive.h"

#include <zip.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>

namespace platform::Usdz {
namespace {

constexpr std::size_t alignment = 64;
constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
// Sizes of the fixed parts only; names, extra fields and comments follow them with lengths given
// inside the record.
constexpr std::size_t localHeaderBytes = 30;
constexpr std::size_t centralHeaderBytes = 46;
constexpr std::size_t endRecordBytes = 22;

// Table-driven CRC-32 as zip uses it: bits reflected, starting from all ones and inverted at the
// end. The table is built on the first call and then reused.
std::uint32_t crc32(std::string_view data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : data) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Little-endian reads without a bounds check, so callers first make sure that the whole field lies
// inside the archive. The unsigned char casts keep bytes from 0x80 up from being sign-extended
// into the higher bits.
std::uint32_t read16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
std::uint32_t read32(std::string_view bytes, std::size_t at) { return read16(bytes, at) | read16(bytes, at + 2) << 16; }
void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

[[noreturn]] void fail(const std::string& message) { throw SceneFileError(message); }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The offset of each entry's data, in central directory order, from the headers themselves:
// libzip does not tell where an entry's data lies.
std::vector<std::size_t> dataOffsets(std::string_view archive) {
    if (archive.size() < endRecordBytes) fail("The scene file is not a zip archive.");
    // The end record may be followed by a comment of up to 65535 bytes, so its signature is
    // searched backwards from the last possible place. For 70000 bytes the search runs from 69978
    // down to 4443; in a short archive it stops at 0, before the unsigned position could wrap.
    const std::size_t lowest = archive.size() > endRecordBytes + 0xFFFF ? archive.size() - endRecordBytes - 0xFFFF : 0;
    std::size_t end = archive.size() - endRecordBytes;
    while (read32(archive, end) != endSignature) {
        if (end == lowest) fail("The scene file is not a zip archive.");
        --end;
    }
    const std::size_t count = read16(archive, end + 10);
    std::size_t at = read32(archive, end + 16);
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < count; ++i) {
        // Testing the position against the size first keeps the subtraction from wrapping. It also
        // covers a previous entry whose lengths led past the end.
        if (at > archive.size() || archive.size() - at < centralHeaderBytes || read32(archive, at) != centralSignature)
            fail("The scene file's zip directory is damaged.");
        const std::size_t nameLength = read16(archive, at + 28);
        const std::size_t extraLength = read16(archive, at + 30);
        const std::size_t commentLength = read16(archive, at + 32);
        const std::size_t local = read32(archive, at + 42);
        if (local > archive.size() || archive.size() - local < localHeaderBytes ||
            read32(archive, local) != localSignature)
            fail("The scene file's zip directory is damaged.");
        // The lengths must come from the local header, since its extra field can differ from the
        // directory's: write pads only the local one. A header at 0 with a 10-byte name and 24
        // bytes of extra field puts the data at 64.
        offsets.push_back(local + localHeaderBytes + read16(archive, local + 26) + read16(archive, local + 28));
        at += centralHeaderBytes + nameLength + extraLength + commentLength;
    }
    return offsets;
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

Entry readLayer(std::string_view archive) {
    if (archive.size() > maximumArchiveBytes)
        fail("The scene file is larger than " + std::to_string(maximumArchiveBytes / (1024 * 1024)) + " MiB.");
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads from it in place and does not free it,
    // so the archive bytes must stay alive while the zip is open.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        fail("The scene file could not be opened as a zip archive.");
    }
    std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    // A successful open takes over the source, but a failed one leaves it to be freed here. The
    // reason is copied before the error is finalised, because the text belongs to the error
    // object.
    if (!zip) {
        zip_source_free(source);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        fail("The scene file is not a readable zip archive (" + reason + ").");
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count <= 0) fail("The scene file's archive is empty.");
    const std::vector<std::size_t> offsets = dataOffsets(archive);
    // Equal counts also keep the index into offsets below in range.
    if (offsets.size() != static_cast<std::size_t>(count)) fail("The scene file's zip directory is damaged.");

    zip_stat_t first{};
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // A stat field holds a value only when its valid bit is set, so the bits are tested before
        // the fields are used.
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_METHOD))
            fail("The scene file's zip directory is damaged.");
        const std::string name = stat.name;
        if (stat.comp_method != ZIP_CM_STORE)
            fail("The scene file's entry " + quoted(name) + " is compressed; only stored entries are read.");
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            fail("The scene file's entry " + quoted(name) + " is encrypted.");
        if (offsets[static_cast<std::size_t>(i)] % alignment != 0)
            fail("The scene file's entry " + quoted(name) + " is not aligned to 64 bytes.");
        if (i == 0) first = stat;
    }

    const std::string name = first.name;
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".usda") != 0)
        fail("The scene file's first entry " + quoted(name) + " is not a .usda text layer.");
    // A stored entry cannot be larger than the archive around it, so this bounds the allocation by
    // the real input size rather than by a number in a header.
    if (first.size > archive.size()) fail("The scene file's zip directory is damaged.");
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), 0, 0));
    if (!file) fail("The scene file's entry " + quoted(name) + " could not be opened.");
    std::string data(static_cast<std::size_t>(first.size), '\0');
    zip_int64_t got = data.empty() ? 0 : zip_fread(file.get(), data.data(), data.size());
    // One more read reaches the end, where libzip compares the CRC.
    char extra = 0;
    if (got != static_cast<zip_int64_t>(data.size()) || zip_fread(file.get(), &extra, 1) != 0)
        fail("The scene file's entry " + quoted(name) + " is damaged.");
    return {name, std::move(data)};
}

std::string write(const std::vector<Entry>& entries) {
    if (entries.empty()) fail("A scene archive needs at least one entry.");
    if (entries.size() > 0xFFFF) fail("A scene archive holds at most 65535 entries.");
    std::set<std::string> names;
    std::string out;
    std::string directory;
    for (const Entry& entry : entries) {
        // Name lengths are 16-bit fields in both headers. The insert doubles as the duplicate
        // test.
        if (entry.name.empty() || entry.name.size() > 0xFFFF || !names.insert(entry.name).second)
            fail("A scene archive entry needs a unique name of 1 to 65535 bytes.");
        if (entry.data.size() > maximumArchiveBytes || out.size() > maximumArchiveBytes)
            fail("A scene archive may not be larger than " + std::to_string(maximumArchiveBytes / (1024 * 1024)) +
                 " MiB.");
        const std::uint32_t crc = crc32(entry.data);
        const std::uint32_t size = static_cast<std::uint32_t>(entry.data.size());
        const std::size_t offset = out.size();
        // Pad the local header with an extra field (at least its 4-byte header) up to the alignment.
        std::size_t padding = (alignment - (offset + localHeaderBytes + entry.name.size()) % alignment) % alignment;
        // A 10-byte name at offset 0 ends at 40, so 24 bytes of padding bring the data to 64. A
        // 32-byte name ends at 62, and the 2 bytes left cannot hold an extra field's header, so
        // padding becomes 66 and the data starts at 128.
        if (padding != 0 && padding < 4) padding += alignment;
        // Writes the fields that both headers share, in the same order. The local header is then
        // complete at 30 bytes; the central one stands at 32 and gets its last 14 after the call.
        auto header = [&](std::string& to, bool central) {
            put32(to, central ? centralSignature : localSignature);
            if (central) put16(to, 20);         // made by: zip 2.0
            put16(to, 10);                      // needed: stored entries
            put16(to, 0);                       // flags
            put16(to, 0);                       // method: stored
            // A constant time and date make the archive's bytes depend on the entries alone.
            put16(to, 0);                       // time 00:00:00
            put16(to, (0 << 9) | (1 << 5) | 1); // date 1980-01-01
            put32(to, crc);
            // Compressed and uncompressed size, equal because the data is stored as it is.
            put32(to, size);
            put32(to, size);
            put16(to, static_cast<std::uint32_t>(entry.name.size()));
            put16(to, central ? 0 : static_cast<std::uint32_t>(padding));
        };
        header(out, false);
        out += entry.name;
        if (padding != 0) {
            put16(out, 0xA11C); // an extra field that only pads
            // The length field leaves out the extra field's own 4-byte header: 24 bytes of padding
            // are recorded as 20.
            put16(out, static_cast<std::uint32_t>(padding - 4));
            out.append(padding - 4, '\0');
        }
        out += entry.data;
        header(directory, true);
        put16(directory, 0); // comment length
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        // Points at the local header, not at the data; the reader adds the header, name and
        // padding itself.
        put32(directory, static_cast<std::uint32_t>(offset));
        directory += entry.name;
    }
    if (out.size() + directory.size() + endRecordBytes > maximumArchiveBytes)
        fail("A scene archive may not be larger than " + std::to_string(maximumArchiveBytes / (1024 * 1024)) + " MiB.");
    // Taken before the directory is appended, while the output's size is still the place where the
    // directory will start.
    const std::uint32_t directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, endSignature);
    put16(out, 0);
    put16(out, 0);
    // The entry count appears twice, for this disk and in total, which are the same in a
    // single-part archive.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directoryOffset);
    // With an empty archive comment the end record is exactly the last 22 bytes, so dataOffsets
    // finds it at its first try.
    put16(out, 0);
    return out;
}

} // namespace platform::Usdz
