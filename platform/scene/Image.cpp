#include "platform/scene/Image.h"

#include "platform/core/AtomicFile.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {

RGBA8Image::RGBA8Image(int width, int height)
    : width(width), height(height),
      pixels(static_cast<std::size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 4, 0) {}

namespace {

// Four pixels as native words (GCC's and Clang's vector extension: plain SSE2 on x86-64).
using Words = std::uint32_t __attribute__((vector_size(16)));

// Bytes R, G, B, A read as a native word are 0xAABBGGRR on a little-endian host, where both
// directions swap the low and the third byte, and 0xRRGGBBAA on a big-endian one, where they
// rotate by a byte.
template <typename Word> Word reordered(Word word, bool toWords) {
    if constexpr (std::endian::native == std::endian::little)
        return (word & 0xFF00FF00u) | (word >> 16 & 0xFFu) | (word & 0xFFu) << 16;
    else
        return toWords ? (word >> 8 | word << 24) : (word << 8 | word >> 24);
}

} // namespace

void convertPixels(const std::uint8_t* from, ChannelOrder fromOrder, std::uint8_t* to, ChannelOrder toOrder,
                   std::size_t count) {
    if (fromOrder == toOrder) {
        if (from != to) std::memmove(to, from, count * 4);
        return;
    }
    const bool toWords = toOrder == ChannelOrder::argb32;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Words words;
        std::memcpy(&words, from + i * 4, sizeof words);
        words = reordered(words, toWords);
        std::memcpy(to + i * 4, &words, sizeof words);
    }
    for (; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, from + i * 4, 4);
        word = reordered(word, toWords);
        std::memcpy(to + i * 4, &word, 4);
    }
}

RGBA8Image withOrder(RGBA8Image image, ChannelOrder order) {
    convertPixels(image.pixels.data(), image.order, image.pixels.data(), order, image.pixels.size() / 4);
    image.order = order;
    return image;
}

namespace {

struct ReadState {
    std::span<const std::uint8_t> bytes;
    std::size_t offset;
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (state->offset + count > state->bytes.size()) png_error(png, "the file ends early");
    std::memcpy(out, state->bytes.data() + state->offset, count);
    state->offset += count;
}

[[noreturn]] void fail(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message ? message : "unknown error";
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// libpng's output: straight into the file's descriptor, whose writer flushes it when complete.
void writeBytes(png_structp png, png_bytep data, png_size_t count) {
    const int descriptor = *static_cast<int*>(png_get_io_ptr(png));
    if (const int error = writeFully(descriptor, {reinterpret_cast<const char*>(data), count}))
        png_error(png, std::strerror(error));
}

void flushNothing(png_structp) {}

} // namespace

namespace {

// Deflate expands its input at most 1,032-fold (a 258-byte match in two bits), and its stream's
// own headers cost a few bytes more: a picture's data cannot hold more than this.
constexpr std::uint64_t deflateExpansion = 1032;
constexpr std::uint64_t streamSlack = 4096;

// The first room a decoding picture gets; it doubles as rows arrive, up to what the picture needs.
constexpr std::size_t firstRoom = std::size_t{1} << 20;

// libpng's read and info structures, destroyed however decoding ends.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Appends a row of `count` bytes to `buffer` and returns where it starts. libpng copies a whole
// row of the picture's width there even when an interlaced pass's row is narrower, so the room
// reaches `reach` bytes past the start. Capacity grows by doubling up to `total`, so that what a
// file claims is allocated only as its rows decode.
std::uint8_t* appendRow(std::vector<std::uint8_t>& buffer, std::size_t count, std::size_t reach, std::size_t total) {
    const std::size_t start = buffer.size();
    if (start + reach > buffer.capacity())
        buffer.reserve(std::min(total, std::max({start + reach, buffer.capacity() * 2, firstRoom})));
    buffer.resize(start + count);
    return buffer.data() + start;
}

std::string sizeText(png_uint_32 width, png_uint_32 height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

} // namespace

RGBA8Image decodePng(std::span<const std::uint8_t> bytes, const PngLimits& limits) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) throw ImageFileError("The data is not a PNG image.");
    std::string error;
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, fail, ignoreWarning);
    if (!reader.png) throw ImageFileError("The PNG reader could not start.");
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) throw ImageFileError("The PNG reader could not start.");
    png_structp png = reader.png;
    png_infop info = reader.info;
    // Everything that a failure inside libpng may leave behind is made before this point.
    std::vector<std::uint8_t> decoded;
    ReadState state{bytes, 0};
    if (setjmp(png_jmpbuf(png))) throw ImageFileError("The PNG image could not be read: " + error + ".");
    png_set_read_fn(png, &state, readBytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);

    // What the file claims is checked before libpng sizes its row buffers by it.
    if (width > limits.maxWidth || height > limits.maxHeight || std::uint64_t{width} * height > limits.maxPixels) {
        error = "its " + sizeText(width, height) + " are more than this use allows";
        png_longjmp(png, 1);
    }
    const std::uint64_t pixelBits = std::uint64_t{width} * height * png_get_channels(png, info) * depth;
    if (pixelBits / 8 > bytes.size() * deflateExpansion + streamSlack) {
        error = "its " + std::to_string(bytes.size()) + " bytes cannot hold " + sizeText(width, height);
        png_longjmp(png, 1);
    }

    if (depth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // No interlace handling: libpng then gives an interlaced file's passes one after the other,
    // each a smaller picture of whole rows, which land in place once all have decoded. The
    // picture's memory thus grows only with the rows that decode, interlaced or not.
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "unsupported pixel layout");

    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    const std::size_t rowBytes = std::size_t{width} * 4;
    // Room for a last pass narrower than the picture, written at its full width.
    const std::size_t total = rowBytes * height + (interlaced ? rowBytes : 0);
    const int passes = interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 columns = interlaced ? PNG_PASS_COLS(width, pass) : width;
        const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        if (columns == 0 || rows == 0) continue; // libpng skips a pass without pixels
        for (png_uint_32 y = 0; y < rows; ++y)
            png_read_row(png, appendRow(decoded, std::size_t{columns} * 4, rowBytes, total), nullptr);
    }
    png_read_end(png, nullptr);

    RGBA8Image image;
    if (!interlaced) {
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.pixels = std::move(decoded);
        return image;
    }
    image = RGBA8Image(static_cast<int>(width), static_cast<int>(height));
    const std::uint8_t* from = decoded.data();
    for (int pass = 0; pass < 7; ++pass) {
        const png_uint_32 columns = PNG_PASS_COLS(width, pass);
        const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
        if (columns == 0) continue;
        for (png_uint_32 y = 0; y < rows; ++y) {
            const int row = static_cast<int>(PNG_ROW_FROM_PASS_ROW(y, pass));
            for (png_uint_32 x = 0; x < columns; ++x, from += 4)
                std::memcpy(image.pixel(static_cast<int>(PNG_COL_FROM_PASS_COL(x, pass)), row), from, 4);
        }
    }
    return image;
}

RGBA8Image readPng(const std::filesystem::path& path, const PngLimits& limits) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImageFileError("The image file " + path.string() + " could not be opened.");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return decodePng(bytes, limits);
    } catch (const ImageFileError& error) {
        throw ImageFileError(path.string() + ": " + error.what());
    }
}

namespace {

// The straight-alpha bytes of a premultiplied image, as PNG files hold them.
RGBA8Image straightened(RGBA8Image straight) {
    straight.premultiplied = false;
    for (std::size_t i = 0; i + 3 < straight.pixels.size(); i += 4) {
        const unsigned a = straight.pixels[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c)
            straight.pixels[i + c] =
                a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (straight.pixels[i + c] * 255u + a / 2) / a));
    }
    return straight;
}

} // namespace

void writePng(const std::filesystem::path& path, const RGBA8Image& given) {
    if (given.isEmpty() || given.pixels.size() != static_cast<std::size_t>(given.width) * given.height * 4)
        throw ImageFileError("An empty or malformed image cannot be written to " + path.string() + ".");
    // A copy only when the file needs other bytes than the image holds.
    const bool asGiven = !given.premultiplied && given.order == ChannelOrder::rgba;
    RGBA8Image converted;
    if (!asGiven) {
        converted = withOrder(given, ChannelOrder::rgba);
        if (converted.premultiplied) converted = straightened(std::move(converted));
    }
    const RGBA8Image& image = asGiven ? given : converted;
    const auto encode = [&](int descriptor) {
        std::string error;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, fail, ignoreWarning);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        std::vector<png_bytep> rows(image.height);
        if (!png || !info || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            throw ImageFileError("The image file " + path.string() + " could not be written: " + error + ".");
        }
        png_set_write_fn(png, &descriptor, writeBytes, flushNothing);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < image.height; ++y) rows[y] = const_cast<png_bytep>(image.pixel(0, y));
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return 0;
    };
    // Readable by everyone the umask allows, as any new file.
    const auto written = writeFileAtomically(path, encode, {.mode = 0666});
    if (written.failedStep == AtomicWriteStep::create)
        throw ImageFileError("The image file " + path.string() + " could not be created: " + written.reason() + ".");
    if (!written)
        throw ImageFileError("The image file " + path.string() + " could not be written: " + written.reason() + ".");
}

} // namespace platform
