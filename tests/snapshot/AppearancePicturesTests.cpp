// The gallery's pictures that the build draws into the resource folder "Coats": one pair for every
// look of the catalogue, at their sizes, the look on a transparent ground, and the same bytes from
// a second drawing.
#include "app/core/CompanionCatalog.h"
#include "app/stage/AppResources.h"
#include "platform/core/BundleInformation.h"
#include "platform/scene/Image.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

// Lists the looks species by species, in the catalogue's order within each.
std::vector<CompanionAppearance> everyLook() {
    std::vector<CompanionAppearance> looks;
    for (const std::string_view species : {"cat", "dog", "human"})
        for (const CompanionAppearance& look : CompanionCatalog::appearances(species)) looks.push_back(look);
    return looks;
}

std::filesystem::path picture(const CompanionAppearance& look, bool sharper) {
    const auto path = AppResources::url("Coats", std::string(look.identifier) + (sharper ? "@2x.png" : ".png"));
    return path ? *path : std::filesystem::path();
}

// Binary mode keeps every byte as it is on disk. A file that cannot be opened reads as an empty
// string.
std::string bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(AppearancePictures, EveryLookHasBothPicturesOnATransparentGround) {
    const auto looks = everyLook();
    // An empty catalogue would let the loop below pass without checking anything; the fixed count
    // rules that out and also notices a look that was added or dropped.
    ASSERT_EQ(looks.size(), 27u);
    for (const CompanionAppearance& look : looks) {
        for (const bool sharper : {false, true}) {
            SCOPED_TRACE(std::string(look.identifier) + (sharper ? "@2x" : ""));
            const std::filesystem::path path = picture(look, sharper);
            ASSERT_TRUE(std::filesystem::exists(path)) << path;
            const platform::RGBA8Image image = platform::readPng(path);
            // The sharper picture has exactly twice the width and height of the plain one.
            EXPECT_EQ(image.width, sharper ? 264 : 132);
            EXPECT_EQ(image.height, sharper ? 216 : 108);
            // Index 3 is the alpha value: 0 in all four corners means the ground shows through,
            // and 255 in the middle means the look itself is solid there.
            for (const auto& [x, y] :
                 {std::pair{0, 0}, {image.width - 1, 0}, {0, image.height - 1}, {image.width - 1, image.height - 1}})
                EXPECT_EQ(image.pixel(x, y)[3], 0) << x << "," << y;
            EXPECT_EQ(image.pixel(image.width / 2, image.height / 2)[3], 255);
        }
    }
}

// Runs the snapshot program, which stands in the folder of this test's executable, for one look of
// each species and compares the result with the picture in the resources.
TEST(AppearancePictures, ASecondDrawingGivesTheSameBytes) {
    const auto folder = platform::BundleInformation::executableFolder();
    ASSERT_TRUE(folder);
    test_support::TempFolder temp{"pictures"};
    for (const char* id : {"calico", "dog-beagle-tricolor", "human-baby"}) {
        SCOPED_TRACE(id);
        const auto look = CompanionCatalog::appearance(id);
        ASSERT_TRUE(look);
        const std::filesystem::path again = temp.path() / "again.png";
        // The size is that of the sharper picture, because that is the one compared below. Each
        // round writes over the again.png of the round before.
        const std::string command = (*folder / "snapshot").string() + " --appearance " + id + " --size 264x216 --out " +
                                    again.string() + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(bytes(again), bytes(picture(*look, true)));
        // After a successful run no half-written file may be left beside the finished picture.
        EXPECT_FALSE(std::filesystem::exists(temp.path() / "again.png.partial"));
    }
}

} // namespace
} // namespace tumbletoe
