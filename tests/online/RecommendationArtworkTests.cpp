/*
 * Checks the artwork loader and the search for its resource folder against real files in temporary
 * folders. Test images are encoded by the platform's PNG writer and read back as bytes, and the
 * damaged ones are made by one edit to a good image. Tests that need both a framework and an
 * application folder share one fixture, and they judge a lookup by the image returned, the number
 * of cached entries and the lines in the log.
 */
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/online/VantryRecommendationArtwork.h"
#include "framework/online/VantryRecommendationResources.h"
#include "platform/core/WholeFile.h"
#include "platform/scene/Image.h"
#include "tests/online/RecommendationTesting.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using recommendation_test::recommendation;

// The image goes through a file in a temporary folder, and the bytes are copied out before that
// folder goes out of scope.
Bytes pngBytes(int width, int height) {
    test_support::TempFolder folder("png");
    platform::RGBA8Image image(width, height);
    // Four bytes make a pixel: this sets the first and the last, red and alpha.
    for (std::size_t at = 0; at < image.pixels.size(); at += 4) image.pixels[at] = image.pixels[at + 3] = 255;
    platform::writePng(folder / "image.png", image);
    const platform::FileBytes bytes = platform::readWholeFile(folder / "image.png");
    return {bytes.bytes().begin(), bytes.bytes().end()};
}

// Creates the parent folders first, so a path such as Recommendations/icon.png works in an empty
// folder. The stream is a temporary, closed at the end of its statement, so the file is complete
// on return.
void writeFile(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Names the framework's bundle, so the loader looks in its Recommendations folder and not in the
// application's.
VantryRecommendation packaged(const std::string& image) {
    return VantryRecommendation("sample", "Sample", "Summary", image, "https://www.vantry.example/products/sample",
                                VantryRecommendationArtworkBundle::vantryKit);
}

TEST(RecommendationArtwork, BundledPNGDataChecksTheBytesBeforeDecoding) {
    const Bytes square = pngBytes(16, 16);
    // Each edit works on its own copy of the good image, so a case fails for one reason alone.
    const auto changed = [&](std::function<void(Bytes&)> change) {
        Bytes bytes = square;
        change(bytes);
        return bytes;
    };
    // Both limits, 16 and 2,048, are included. A PNG has an 8-byte signature, then a 4-byte length
    // and the type IHDR at offset 12, and it ends with a 12-byte IEND chunk. Keeping the first 32
    // bytes and the last 12 gives the 44-byte case, and flipping the last byte spoils the checksum
    // of IEND.
    const struct {
        const char* name;
        Bytes bytes;
        bool passes;
    } cases[] = {
        {"16 square", square, true},
        {"2,048 square", pngBytes(2048, 2048), true},
        {"15 square", pngBytes(15, 15), false},
        {"2,049 square", pngBytes(2049, 2049), false},
        {"300 by 200", pngBytes(300, 200), false},
        {"44 bytes", changed([](Bytes& b) { b.erase(b.begin() + 32, b.end() - 12); }), false},
        {"a wrong signature", changed([](Bytes& b) { b[1] = 'Q'; }), false},
        {"IHDR not first", changed([](Bytes& b) { b[12] = 's'; }), false},
        {"bytes after IEND", changed([](Bytes& b) { b.push_back(0); }), false},
        {"no IEND", changed([](Bytes& b) { b.back() ^= 1; }), false},
    };
    test_support::TempFolder folder("artwork");
    for (const auto& checked : cases) {
        SCOPED_TRACE(checked.name);
        // Every case reuses one path. Opening for output truncates the file, so nothing of a
        // longer image before it remains.
        writeFile(folder / "art.png", checked.bytes);
        const auto data = VantryRecommendationArtwork::bundledPNGData(folder / "art.png");
        EXPECT_EQ(data.has_value(), checked.passes);
        if (data) {
            EXPECT_EQ(*data, checked.bytes);
        }
    }
    // A missing file and a folder both give an empty result and no exception.
    EXPECT_FALSE(VantryRecommendationArtwork::bundledPNGData(folder / "missing.png"));
    EXPECT_FALSE(VantryRecommendationArtwork::bundledPNGData(folder.path()));
}

// The folders and the log come before the artwork because it is built from them, and they outlive
// it in destruction. The framework's folder is the first of the pair.
struct Bundles {
    test_support::TempFolder framework{"kit"};
    test_support::TempFolder application{"app"};
    VantryDiagnostics log;
    VantryRecommendationArtwork artwork{{framework.path(), application.path()}, log};
};

TEST(RecommendationArtwork, PackagedArtworkIsTheCheckedPNGInTheRecommendationsFolder) {
    Bundles bundles;
    // The widths tell which file was opened: asking for icon.png adds another .png and finds the
    // 16-wide image, while icon finds the 32-wide one.
    writeFile(bundles.framework / "Recommendations/icon.png", pngBytes(32, 32));
    writeFile(bundles.framework / "Recommendations/icon.png.png", pngBytes(16, 16));
    writeFile(bundles.framework / "Recommendations/wide.png", pngBytes(64, 32));

    // The name is used as it is, even with an extension of its own.
    const auto found = bundles.artwork.image(packaged("icon.png"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->width, 16);
    const auto plain = bundles.artwork.image(packaged("icon"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, 32);
    EXPECT_FALSE(bundles.artwork.image(packaged("wide")));
    // Only the image that is not square is logged, yet it takes a cache entry as well, which makes
    // three.
    EXPECT_EQ(bundles.log.lineList().size(), 1u);
    EXPECT_EQ(bundles.artwork.cachedEntries(), 3u);
}

TEST(RecommendationArtwork, ApplicationArtworkKeepsTheExtensionOrderAndDecodesOnlyPNG) {
    Bundles bundles;
    writeFile(bundles.application / "badge.pdf", {'%', 'P', 'D', 'F'});
    writeFile(bundles.application / "badge.jpg", {0xFF, 0xD8});
    writeFile(bundles.application / "banner.png", pngBytes(512, 256));
    writeFile(bundles.application / "logo.jpg", {0xFF, 0xD8});

    // With both files present the PDF wins over the JPEG.
    EXPECT_EQ(bundles.artwork.resourceURL(recommendation("a", "badge")), bundles.application / "badge.pdf");
    EXPECT_EQ(bundles.artwork.resourceURL(recommendation("a", "logo.jpg")), bundles.application / "logo.jpg");
    // A name with its own extension is matched exactly, so logo.jpg does not stand in for it.
    EXPECT_FALSE(bundles.artwork.resourceURL(recommendation("a", "logo.png")));
    // The name resolves to the PDF, which is found but not decoded, so there is no image.
    EXPECT_FALSE(bundles.artwork.image(recommendation("a", "badge")));
    // Application artwork need not be square.
    const auto banner = bundles.artwork.image(recommendation("a", "banner"));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->width, 512);
    EXPECT_EQ(banner->height, 256);
    // A given bundle is used in place of the one the record names.
    test_support::TempFolder other("other");
    // The file lies directly in the given folder, not under Recommendations, although the record
    // is a packaged one.
    writeFile(other / "badge.png", pngBytes(20, 20));
    EXPECT_EQ(bundles.artwork.image(packaged("badge"), other.path())->width, 20);
}

TEST(RecommendationArtwork, MissingArtworkIsToldOncePerKeyEvenAfterTheCacheEmpties) {
    Bundles bundles;
    for (int call = 0; call < 3; ++call) EXPECT_FALSE(bundles.artwork.image(packaged("missing")));
    ASSERT_EQ(bundles.log.lineList().size(), 1u);
    EXPECT_NE(bundles.log.lineList()[0].find("A bundled Vantry recommendation image is unavailable: missing."),
              std::string::npos);

    // 63 more keys fill the cache; the 65th empties it to that one entry.
    for (int index = 1; index < 64; ++index) bundles.artwork.image(packaged("other-" + std::to_string(index)));
    EXPECT_EQ(bundles.artwork.cachedEntries(), 64u);
    bundles.artwork.image(packaged("the-65th"));
    EXPECT_EQ(bundles.artwork.cachedEntries(), 1u);

    // The emptied cache has lost this failure, so the lookup adds a second entry. The log does not
    // grow, so what was already told is remembered apart from the cache.
    const std::size_t lines = bundles.log.lineList().size();
    EXPECT_FALSE(bundles.artwork.image(packaged("missing")));
    EXPECT_EQ(bundles.log.lineList().size(), lines);
    EXPECT_EQ(bundles.artwork.cachedEntries(), 2u);
}

TEST(RecommendationArtwork, CachedArtworkIsNotReadAgain) {
    Bundles bundles;
    writeFile(bundles.framework / "Recommendations/icon.png", pngBytes(16, 16));
    ASSERT_TRUE(bundles.artwork.image(packaged("icon")));
    // With the file gone, only the cache can answer the second call.
    fs::remove(bundles.framework / "Recommendations/icon.png");
    EXPECT_TRUE(bundles.artwork.image(packaged("icon")));
}

TEST(RecommendationArtwork, NoFrameworkBundleMakesPackagedArtworkUnavailable) {
    VantryDiagnostics log;
    VantryRecommendationArtwork artwork({std::nullopt, std::nullopt}, log);
    EXPECT_FALSE(artwork.image(packaged("icon")));
    EXPECT_FALSE(artwork.image(recommendation("a", "icon")));
    // Both records name the same image, but the failure of one does not silence the other.
    EXPECT_EQ(log.lineList().size(), 2u);
}

TEST(RecommendationResources, LocateTakesTheFirstBundleFolderOfTheCandidates) {
    test_support::TempFolder first("first"), second("second");
    fs::create_directories(second / "VantryKit_VantryKit.resources");
    fs::create_directories(second / "VantryKit_VantryKit.bundle");
    // A plain file with the right name must not end the search, so the first folder is passed
    // over.
    std::ofstream(first / "VantryKit_VantryKit.bundle") << "a file is no bundle";
    EXPECT_EQ(VantryRecommendationResources::locate({"relative/folder", first.path(), second.path()}),
              second / "VantryKit_VantryKit.bundle");
    // While both folders existed the .bundle one was taken; the .resources one is used once it is
    // gone.
    fs::remove_all(second / "VantryKit_VantryKit.bundle");
    EXPECT_EQ(VantryRecommendationResources::locate({second.path()}), second / "VantryKit_VantryKit.resources");
    EXPECT_FALSE(VantryRecommendationResources::locate({first.path(), "", first / "."}));
}

} // namespace
