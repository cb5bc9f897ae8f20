// The appearance pictures: one background load per identifier, missing and single-density files,
// names that could leave the folder, a cache gone before its load ends, and the pictures as icons.
#include "app/core/controller/AppearanceArtworkCache.h"
#include "app/ui/AppearanceArtworkImages.h"

#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "tests/support/TempFolder.h"
#include "tests/support/OffscreenMain.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace tumbletoe;

namespace {

// Side and red value together identify a file: later checks read the size and colour back to tell
// which picture was loaded. Alpha stays 255 so that the colour comes back unblended.
void writePicture(const std::filesystem::path& path, int side, std::uint8_t red) {
    platform::RGBA8Image image(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[0] = red, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    platform::writePng(path, image);
}

// Member order matters. The work is built on the loop, and the cache, attached to the work, is
// destroyed before both; the folder outlives them all.
struct Pictures : ::testing::Test {
    Pictures() {
        std::filesystem::create_directories(folder.path() / "Coats");
        cache.attach(work, folder.path());
        cache.setOnImageLoaded([this](const std::string& id) { loaded.push_back(id); });
    }
    // Runs the queued loads first, then what is pending on the loop, so that a completion posted
    // by a load is delivered within the same call.
    void settle() {
        work.runAll();
        loop.runPending();
    }
    test_support::TempFolder folder{"artwork"};
    platform::ManualMainLoop loop;
    platform::ManualBackgroundWork work{loop};
    AppearanceArtworkCache cache;
    std::vector<std::string> loaded;
};

} // namespace

TEST_F(Pictures, OneLoadAtATimeThenKept) {
    writePicture(folder.path() / "Coats/calico.png", 4, 200);
    writePicture(folder.path() / "Coats/calico@2x.png", 8, 100);
    EXPECT_FALSE(cache.image("calico"));
    // A second request while the first is still queued must join it, so the count below stays at
    // 1.
    EXPECT_FALSE(cache.image("calico"));
    EXPECT_EQ(work.queuedCount(), 1u);
    settle();
    EXPECT_EQ(loaded, std::vector<std::string>{"calico"});
    const AppearanceArtwork* picture = cache.image("calico");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->image.width, 4);
    ASSERT_TRUE(picture->doubleDensity);
    EXPECT_EQ(picture->doubleDensity->width, 8);
    // The lookup after settling was served from the cache; a fresh load would have made this 1.
    EXPECT_EQ(work.queuedCount(), 0u);

    const QIcon icon = artworkIcon(*picture);
    // 4 logical pixels at ratio 2 need 8 device pixels, which the @2x file has. Red 100 below
    // shows that it was used, not the 4-pixel picture scaled up.
    EXPECT_EQ(icon.pixmap(QSize(4, 4), 2.0).toImage().size(), QSize(8, 8));
    EXPECT_EQ(icon.pixmap(QSize(4, 4), 2.0).toImage().pixelColor(1, 1), QColor(100, 0, 0));
    EXPECT_EQ(icon.pixmap(QSize(4, 4), 1.0).toImage().pixelColor(1, 1), QColor(200, 0, 0));
}

TEST_F(Pictures, MissingFileGivesNothingAndIsTriedAgain) {
    EXPECT_FALSE(cache.image("tuxedo"));
    settle();
    EXPECT_TRUE(loaded.empty());
    // A failed load must also clear its loading state, or the next request would wait for a load
    // that is no longer running.
    EXPECT_FALSE(cache.isLoading("tuxedo"));
    writePicture(folder.path() / "Coats/tuxedo.png", 4, 10); // no @2x file
    // The failure is not kept as an answer: this call still returns null but queues a new load,
    // which finds the file just written.
    EXPECT_FALSE(cache.image("tuxedo"));
    EXPECT_EQ(work.queuedCount(), 1u);
    settle();
    const AppearanceArtwork* picture = cache.image("tuxedo");
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->doubleDensity);
}

TEST_F(Pictures, NamesOutsideTheFolderStartNothing) {
    // These names hold a separator or a parent step. The queue stays empty, so they are refused
    // before any background work starts.
    for (const char* name : {"../calico", "a/b", ".."}) {
        EXPECT_FALSE(cache.image(name)) << name;
        EXPECT_EQ(work.queuedCount(), 0u) << name;
    }
}

TEST(PicturesLifetime, CacheGoneBeforeItsLoadEnds) {
    test_support::TempFolder folder("artwork");
    std::filesystem::create_directories(folder.path() / "Coats");
    writePicture(folder.path() / "Coats/calico.png", 4, 200);
    platform::ManualMainLoop loop;
    platform::ManualBackgroundWork work(loop);
    bool called = false;
    {
        AppearanceArtworkCache cache;
        cache.attach(work, folder.path());
        cache.setOnImageLoaded([&](const std::string&) { called = true; });
        EXPECT_FALSE(cache.image("calico"));
    }
    // The cache is already destroyed with its load still queued, while work and loop live on. The
    // load and its completion run now and must not reach the callback.
    work.runAll();
    loop.runPending();
    EXPECT_FALSE(called);
}

TEST(PicturesUnattached, LoadNothing) {
    AppearanceArtworkCache cache;
    // Without attach() there is neither work nor folder, so the request must simply return null.
    EXPECT_FALSE(cache.image("calico"));
}

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QGuiApplication>(argc, argv); }
