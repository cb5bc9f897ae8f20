#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The samples of an uncompressed PCM WAV file (8 or 16 bits, one or two channels).
struct WavFile {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    // Interleaved sample bytes as stored in the file's data chunk.
    std::vector<std::uint8_t> samples;

    std::size_t frameCount() const;
    double duration() const;

    // None (with the reason in `error` when given) for anything but a well-formed PCM file.
    static std::optional<WavFile> parse(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
    static std::optional<WavFile> read(const std::filesystem::path& file, std::string* error = nullptr);
};

} // namespace platform
