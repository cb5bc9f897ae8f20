/*
 * Turns the bytes of a RIFF WAVE file into its format and raw samples, refusing whatever it does
 * not support. Reading from a path loads the whole file into memory and hands it to the parser,
 * which walks the chunks in file order, checks the format chunk and stops at the first data chunk.
 * Frame count and duration are then worked out from the stored fields.
 */
#include "platform/audio/WavFile.h"

#include <fstream>
#include <iterator>

namespace platform {

namespace {

// Does no bounds check: the caller must know that four bytes exist from `at`. The bytes 44 AC 00
// 00 give 0xAC44, which is 44100.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

bool tag(std::span<const std::uint8_t> b, std::size_t at, const char* name) {
    for (int i = 0; i < 4; ++i)
        if (b[at + i] != std::uint8_t(name[i])) return false;
    return true;
}

std::optional<WavFile> fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return std::nullopt;
}

} // namespace

std::size_t WavFile::frameCount() const {
    // 16-bit stereo gives 2 * 16 / 8 = 4 bytes a frame, so 400 sample bytes are 100 frames. A
    // default-constructed WavFile gives 0 here, hence the guard on the division.
    const int frameBytes = channels * bitsPerSample / 8;
    return frameBytes > 0 ? samples.size() / std::size_t(frameBytes) : 0;
}

double WavFile::duration() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0; }

std::optional<WavFile> WavFile::parse(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.size() < 12 || !tag(bytes, 0, "RIFF") || !tag(bytes, 8, "WAVE"))
        return fail(error, "not a RIFF WAVE file");
    WavFile file;
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        // The loop condition keeps body within bytes.size(), so this subtraction cannot wrap.
        if (size > bytes.size() - body) return fail(error, "chunk runs past the end of the file");
        if (tag(bytes, at, "fmt ")) {
            if (size < 16) return fail(error, "format chunk too short");
            if (le16(bytes, body) != 1) return fail(error, "not uncompressed PCM");
            file.channels = le16(bytes, body + 2);
            file.sampleRate = int(le32(bytes, body + 4));
            file.bitsPerSample = le16(bytes, body + 14);
            const std::uint16_t blockAlign = le16(bytes, body + 12);
            if (file.channels < 1 || file.channels > 2 || file.sampleRate < 1000 || file.sampleRate > 192000 ||
                (file.bitsPerSample != 8 && file.bitsPerSample != 16) ||
                blockAlign != file.channels * file.bitsPerSample / 8)
                return fail(error, "unsupported sample format");
            haveFormat = true;
        } else if (tag(bytes, at, "data")) {
            // Before a format is accepted frameBytes would be 0, and the remainder below would
            // divide by it.
            if (!haveFormat) return fail(error, "data before format");
            const std::size_t frameBytes = std::size_t(file.channels * file.bitsPerSample / 8);
            if (size == 0 || size % frameBytes != 0) return fail(error, "data chunk is empty or cut inside a frame");
            file.samples.assign(bytes.begin() + body, bytes.begin() + body + size);
            return file;
        }
        // Chunks start at even offsets: a 5-byte body is followed by a pad byte that size leaves
        // out, so the next header is 6 bytes after body.
        at = body + size + (size & 1);
    }
    return fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

std::optional<WavFile> WavFile::read(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "file cannot be opened");
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse(bytes, error);
}

} // namespace platform
