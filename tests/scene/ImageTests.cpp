// Images in both channel orders: the conversions between them and the PNG files they make; PNG
// files the decoder reads and those it refuses.
#include "platform/scene/Image.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// Seven pixels, one row: more than a block of four and a few over, every channel its own value.
RGBA8Image distinctPixels() {
    RGBA8Image image(7, 1);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(17 + 9 * i);
    return image;
}

std::uint32_t wordAt(const RGBA8Image& image, int x) {
    std::uint32_t word;
    std::memcpy(&word, image.pixel(x, 0), 4);
    return word;
}

} // namespace

// In words, each pixel reads as 0xAARRGGBB on this host, whatever its byte order; back in bytes it
// is the picture it was.
TEST(ImageOrder, WordsHoldEachPixelAsAlphaRedGreenBlue) {
    const RGBA8Image bytes = distinctPixels();
    const RGBA8Image words = withOrder(bytes, ChannelOrder::argb32);
    EXPECT_EQ(words.order, ChannelOrder::argb32);
    for (int x = 0; x < bytes.width; ++x) {
        const std::uint8_t* p = bytes.pixel(x, 0);
        const std::uint32_t expected =
            std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]);
        EXPECT_EQ(wordAt(words, x), expected) << "pixel " << x;
    }
    const RGBA8Image back = withOrder(words, ChannelOrder::rgba);
    EXPECT_EQ(back.order, ChannelOrder::rgba);
    EXPECT_EQ(back.pixels, bytes.pixels);
    EXPECT_EQ(withOrder(bytes, ChannelOrder::rgba).pixels, bytes.pixels);
}

// A PNG file holds R, G, B, A bytes with straight alpha, whichever order and alpha the image had.
TEST(ImageOrder, PngFilesOfEitherOrderHoldTheSamePicture) {
    const test_support::TempFolder folder("image-order");
    for (const bool premultiplied : {false, true}) {
        SCOPED_TRACE(premultiplied ? "premultiplied" : "straight");
        RGBA8Image bytes = distinctPixels();
        bytes.premultiplied = premultiplied;
        if (premultiplied)
            for (std::size_t i = 0; i < bytes.pixels.size(); i += 4)
                for (int c = 0; c < 3; ++c)
                    bytes.pixels[i + c] = static_cast<std::uint8_t>(bytes.pixels[i + c] * bytes.pixels[i + 3] / 255);
        writePng(folder / "bytes.png", bytes);
        writePng(folder / "words.png", withOrder(bytes, ChannelOrder::argb32));
        const RGBA8Image fromBytes = readPng(folder / "bytes.png");
        const RGBA8Image fromWords = readPng(folder / "words.png");
        EXPECT_EQ(fromWords.order, ChannelOrder::rgba);
        EXPECT_EQ(fromWords.pixels, fromBytes.pixels);
        if (!premultiplied) {
            EXPECT_EQ(fromWords.pixels, bytes.pixels);
        }
    }
}

namespace {

void appendOutput(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void flushNothing(png_structp) {}

// A PNG file as libpng writes it. `packed` holds the rows at the file's bit depth (empty: rows
// of zeros). `padding` bytes of a private chunk come before the pixel data. With a claimed height
// above the height, the header then claims that many rows, so that the file's data ends after the
// first ones.
struct PngPlan {
    png_uint_32 width = 1;
    png_uint_32 height = 1;
    int colorType = PNG_COLOR_TYPE_RGBA;
    int depth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> packed;
    std::size_t padding = 0;
    png_uint_32 claimedHeight = 0;
};

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::vector<std::uint8_t> encoded(const PngPlan& plan) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the test picture";
        return {};
    }
    png_set_write_fn(png, &out, appendOutput, flushNothing);
    png_set_IHDR(png, info, plan.width, plan.height, plan.depth, plan.colorType,
                 plan.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (plan.padding > 0) {
        const std::vector<std::uint8_t> filler(plan.padding, 0x55);
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("prVt"), filler.data(), filler.size());
    }
    const int passes = png_set_interlace_handling(png);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < plan.height; ++y)
            png_write_row(png, plan.packed.empty() ? zeros.data() : plan.packed.data() + y * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (plan.claimedHeight > 0) {
        // The header chunk follows the 8-byte signature: length, "IHDR", width, height, ..., CRC.
        putBigEndian(out.data() + 20, plan.claimedHeight);
        putBigEndian(out.data() + 29, crc32(out.data() + 12, 17));
    }
    return out;
}

std::size_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

// Interlaced files are decoded a pass at a time: every pixel lands where an uninterlaced file of
// the same picture puts it, also in sizes where some passes hold no pixel at all, where the last
// pass is a narrow one, and in a picture whose memory grows while it decodes.
TEST(PngDecoding, InterlacedFilesGiveTheSamePicture) {
    struct Case {
        png_uint_32 width, height;
        int colorType, depth;
    };
    const Case cases[] = {
        {1, 1, PNG_COLOR_TYPE_RGBA, 8},  {3, 2, PNG_COLOR_TYPE_RGBA, 8},     {9, 7, PNG_COLOR_TYPE_RGBA, 8},
        {33, 17, PNG_COLOR_TYPE_RGB, 8}, {13, 11, PNG_COLOR_TYPE_GRAY, 2},   {2, 19, PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {3, 1, PNG_COLOR_TYPE_RGBA, 8},  {800, 800, PNG_COLOR_TYPE_RGBA, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", type " +
                     std::to_string(c.colorType) + ", depth " + std::to_string(c.depth));
        PngPlan plan;
        plan.width = c.width;
        plan.height = c.height;
        plan.colorType = c.colorType;
        plan.depth = c.depth;
        const int channels = c.colorType == PNG_COLOR_TYPE_RGBA   ? 4
                             : c.colorType == PNG_COLOR_TYPE_RGB  ? 3
                             : c.colorType == PNG_COLOR_TYPE_GRAY ? 1
                                                                  : 2;
        const std::size_t rowBytes = (std::size_t{c.width} * channels * c.depth + 7) / 8;
        plan.packed.resize(rowBytes * c.height);
        for (std::size_t i = 0; i < plan.packed.size(); ++i) plan.packed[i] = static_cast<std::uint8_t>(i * 7919 % 251);
        const RGBA8Image progressive = decodePng(encoded(plan));
        plan.interlaced = true;
        const RGBA8Image interlaced = decodePng(encoded(plan));
        ASSERT_EQ(interlaced.width, static_cast<int>(c.width));
        ASSERT_EQ(interlaced.height, static_cast<int>(c.height));
        EXPECT_EQ(interlaced.pixels, progressive.pixels);
        if (c.colorType == PNG_COLOR_TYPE_RGBA) {
            EXPECT_EQ(interlaced.pixels, plan.packed);
        }
    }
}

// A file that claims a huge picture fails with the decoder's error, and allocates only what its
// rows fill: under an address-space limit far below the claim, nothing runs out of memory.
TEST(PngDecoding, PictureClaimsBeyondTheUseOrTheDataFailWithoutAllocatingThem) {
    struct Case {
        const char* name;
        png_uint_32 side;
        png_uint_32 rowsHeld;
        bool interlaced;
        std::size_t padding;
        const char* failure; // in the decoder's error
    };
    const Case cases[] = {
        {"16384 x 16384 in a few hundred bytes", 16384, 1, false, 0,
         "its 16384 x 16384 pixels are more than this use allows"},
        {"4096 x 4096 in a few hundred bytes", 4096, 1, false, 0, "bytes cannot hold 4096 x 4096 pixels"},
        {"4096 x 4096 padded past the data bound, eight rows", 4096, 8, false, 70'000, "Not enough image data"},
        {"4096 x 4096 interlaced, padded, eight rows", 4096, 8, true, 70'000, "Not enough image data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PngPlan plan;
        plan.width = c.side;
        plan.height = c.rowsHeld;
        plan.claimedHeight = c.side;
        plan.interlaced = c.interlaced;
        plan.padding = c.padding;
        const std::vector<std::uint8_t> bomb = encoded(plan);
        ASSERT_LT(bomb.size(), 80'000u);
        // 0: the decoder's error; 1: a picture; 2: out of memory; 3: anything else; 4: another error.
        const pid_t child = fork();
        if (child == 0) {
            const rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            const rlim_t limit = addressSpaceInUse() + (48u << 20); // well below the 64 MiB claimed
            const rlimit space{limit, limit};
            setrlimit(RLIMIT_AS, &space);
            try {
                decodePng(bomb);
                _exit(1);
            } catch (const ImageFileError& error) {
                const bool expected = std::string(error.what()).find(c.failure) != std::string::npos;
                if (!expected) std::fprintf(stderr, "%s\n", error.what());
                _exit(expected ? 0 : 4);
            } catch (const std::bad_alloc&) {
                _exit(2);
            } catch (...) {
                _exit(3);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
