#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// An 8-bit RGBA bitmap, sRGB. Row 0 is the top row; rows are packed (width * 4 bytes each). Its
// alpha is straight unless premultiplied says the colour components are already multiplied by it
// (as the 2D painter's and the renderer's images are).
struct RGBA8Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool premultiplied = false;

    RGBA8Image() = default;
    RGBA8Image(int width, int height); // transparent black

    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::uint8_t* pixel(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint8_t* pixel(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

struct ImageFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// PNG files (any bit depth and colour type; converted to RGBA8). Throws ImageFileError with a
// sentence naming the file.
RGBA8Image readPng(const std::filesystem::path& path);
RGBA8Image decodePng(const std::vector<std::uint8_t>& bytes);
// Writes atomically (AtomicFile.h), with the mode any new file gets (0666 less the umask). The file
// holds straight alpha: a premultiplied image is divided by its alpha on the way out.
void writePng(const std::filesystem::path& path, const RGBA8Image& image);

} // namespace platform
