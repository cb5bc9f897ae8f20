#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// How the four bytes of a pixel hold its channels.
enum class ChannelOrder : std::uint8_t {
    // Bytes R, G, B, A in memory, on every host: PNG files, textures, the 2D painter.
    rgba,
    // One native-endian 32-bit word 0xAARRGGBB a pixel, as Qt's ARGB32 formats and 32-bit X
    // visuals keep them: bytes B, G, R, A on a little-endian host, A, R, G, B on a big-endian one.
    // The render thread's pictures come this way, so that a window paints them without converting.
    argb32,
};

// An 8-bit RGBA bitmap, sRGB. Row 0 is the top row; rows are packed (width * 4 bytes each). Its
// alpha is straight unless premultiplied says the colour components are already multiplied by it
// (as the 2D painter's and the renderer's images are). The bytes of a pixel are in R, G, B, A order
// unless order says otherwise: whatever reads pixels itself checks it (withOrder converts).
struct RGBA8Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool premultiplied = false;
    ChannelOrder order = ChannelOrder::rgba;

    RGBA8Image() = default;
    RGBA8Image(int width, int height); // transparent black

    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::uint8_t* pixel(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint8_t* pixel(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// The image with its pixels in the given order (converted in place of the argument's buffer).
RGBA8Image withOrder(RGBA8Image image, ChannelOrder order);
// Copies count pixels from one order into another; from and to may be the same pixels.
void convertPixels(const std::uint8_t* from, ChannelOrder fromOrder, std::uint8_t* to, ChannelOrder toOrder,
                   std::size_t count);

struct ImageFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a PNG file may claim. A picture wider, taller or larger than its use allows is refused
// before any of it is allocated, and so is one larger than its bytes could hold once inflated.
// The defaults suit any picture this program draws (its textures are 1024 x 1024).
struct PngLimits {
    std::uint32_t maxWidth = 8192;
    std::uint32_t maxHeight = 8192;
    std::uint64_t maxPixels = std::uint64_t{4096} * 4096;
};

// PNG files (any bit depth and colour type, interlaced or not; converted to RGBA8, in R, G, B, A
// order). The picture's memory grows only as its rows decode, so a file whose data ends early
// costs what it held. Throws ImageFileError with a sentence naming the file.
RGBA8Image readPng(const std::filesystem::path& path, const PngLimits& limits = {});
RGBA8Image decodePng(std::span<const std::uint8_t> bytes, const PngLimits& limits = {});
// Writes atomically (AtomicFile.h), with the mode any new file gets (0666 less the umask). The file
// holds straight alpha in R, G, B, A order: a premultiplied image is divided by its alpha on the
// way out, an image in another order converted.
void writePng(const std::filesystem::path& path, const RGBA8Image& image);

} // namespace platform
