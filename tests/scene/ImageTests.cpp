// Images in both channel orders: the conversions between them and the PNG files they make.
#include "platform/scene/Image.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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
