// The recommendation banner over a service on the manual loop (offscreen): what it shows, its
// height from the measured text, its artwork's size, and its two buttons.
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/windows/testing/RecordingAlertPresenter.h"
#include "framework/online/VantryAnnouncementService.h"
#include "framework/online/VantryRecommendationArtwork.h"
#include "framework/online/VantryRecommendationBannerView.h"
#include "framework/online/VantryRecommendationService.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "platform/scene/Image.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/online/RecommendationTesting.h"
#include "tests/support/TempFolder.h"
#include "tests/support/OffscreenMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using recommendation_test::product;

// The image defaults to the one the harness writes, so a test names another only when artwork
// matters. The shared summary makes every accessible name the title followed by "A summary."
VantryRecommendation titled(const std::string& id, const std::string& title, const std::string& image = "art") {
    return VantryRecommendation(id, title, "A summary.", image, "https://www.vantry.example/products/" + id);
}

// A banner in a host window 400 points wide, over a service whose artwork lies in a folder and
// which shares its switch with a real announcement service.
struct Harness {
    // Declared first so that the loop and clock outlive the services that are built on them.
    online_test::Time time;
    // Both services are given this same object, so they work on one set of preferences.
    VantryPreferences preferences{"example.vantry.Host", VantryPreferences::Dictionary{}};
    VantryAnnouncementService announcements{time.loop,
                                            online_test::product(),
                                            preferences,
                                            VantryFeedPolicy::legacyDesktop,
                                            std::make_shared<online_test::HeldTransport>(time.loop),
                                            time.clock,
                                            "6.1.0"};
    test_support::TempFolder folder{"banner"};
    VantryDiagnostics log;
    // There is no framework bundle here; the temporary folder plays the application's, so images
    // lie directly in it and need not be square.
    VantryRecommendationArtwork artwork{{std::nullopt, folder.path()}, log};
    platform::RecordingDesktopOpener opener;
    std::unique_ptr<VantryRecommendationService> service;
    QWidget host;
    VantryRecommendationBannerView* banner = nullptr;

    explicit Harness(std::vector<VantryRecommendation> list) {
        // The default image is on disk before any banner can ask for it.
        art("art", 64, 64);
        service = std::make_unique<VantryRecommendationService>(time.loop, product(), std::move(list), preferences,
                                                                &announcements, time.clock);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // Built without a parent; adding it to the layout makes it a child of the host.
        banner = new VantryRecommendationBannerView(*service, std::nullopt, &artwork, &opener);
        layout->addWidget(banner);
        // The stretch takes the spare height of the 300-point host, so the banner's height is its
        // own and not the window's.
        layout->addStretch();
        host.resize(400, 300);
        host.show();
        settle();
    }
    // Deleting a child widget takes it off its parent's list, so the host does not delete it a
    // second time.
    ~Harness() { delete banner; }

    void art(const std::string& name, int width, int height) {
        platform::RGBA8Image image(width, height);
        platform::writePng(folder / (name + ".png"), image);
    }
    // Handling one layout event can post another, hence several rounds. This runs Qt's events
    // only; the service's timers move with the harness's time.
    void settle() {
        for (int round = 0; round < 3; ++round) QApplication::processEvents();
    }
};

TEST(RecommendationBanner, HeightIsTheTextPlusThirtySixAndNeverBelowEightyEight) {
    // The sum is rounded up to a whole point: 52 + 36 is exactly the minimum of 88, 52.2 + 36 =
    // 88.2 becomes 89, and 120.5 + 36 = 156.5 becomes 157. For 30 the sum is 66, so the minimum
    // applies.
    const struct {
        double text;
        double height;
    } cases[] = {{0, 88}, {30, 88}, {52, 88}, {52.2, 89}, {53, 89}, {120.5, 157}};
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        EXPECT_EQ(VantryRecommendationBannerView::bannerHeight(expected.text), expected.height);
    }
    EXPECT_EQ(VantryRecommendationBannerView::textWidth(300), 240);
    EXPECT_EQ(VantryRecommendationBannerView::textWidth(100), 80);
}

TEST(RecommendationBanner, ShowsTheCurrentRecommendationAndGrowsWithItsText) {
    // Nineteen words of five characters each, spaces included, make a title of 95 characters,
    // which has to wrap in a host 400 points wide.
    std::string longTitle;
    for (int word = 0; word < 19; ++word) longTitle += "Word ";
    Harness harness({titled("short", "Short"), titled("long", longTitle)});
    // Until the service starts there is nothing to show, and the zero height in the size hint
    // keeps the layout from reserving room for it.
    EXPECT_TRUE(harness.banner->isHidden());
    EXPECT_EQ(harness.banner->sizeHint().height(), 0);

    harness.service->start();
    harness.settle();
    ASSERT_FALSE(harness.banner->isHidden());
    EXPECT_EQ(harness.banner->preferredHeight(), 88);
    EXPECT_EQ(harness.banner->height(), 88);
    EXPECT_EQ(harness.banner->productButton()->accessibleName(), "Short. A summary.");
    EXPECT_EQ(harness.banner->dismissButton()->size(), QSize(24, 24));
    EXPECT_EQ(harness.banner->dismissButton()->toolTip(), "Hide Vantry news and recommendations");

    // Thirty seconds bring up the second recommendation, and the banner must take a new height
    // without being built again.
    harness.time.advance(30);
    harness.settle();
    EXPECT_GT(harness.banner->preferredHeight(), 88);
    EXPECT_EQ(harness.banner->height(), harness.banner->preferredHeight());

    // Stopping hides the banner again and returns its hint to zero, as before the start.
    harness.service->stop();
    harness.settle();
    EXPECT_TRUE(harness.banner->isHidden());
    EXPECT_EQ(harness.banner->sizeHint().height(), 0);
}

TEST(RecommendationBanner, ArtworkIsFortyEightPointsOnItsLongerSideAndUnavailableArtworkHidesTheBanner) {
    Harness harness({titled("wide", "Wide", "wide"), titled("none", "None", "missing")});
    // Written after the harness is built but before the start. No recommendation is shown until
    // then, so the artwork has not yet looked for this file and cached it as missing.
    harness.art("wide", 512, 256);
    harness.service->start();
    harness.settle();
    ASSERT_FALSE(harness.banner->isHidden());
    // The longer side, 512, is scaled to 48, and the same factor turns 256 into 24.
    EXPECT_EQ(harness.banner->artworkSize(), QSizeF(48, 24));

    harness.time.advance(30);
    harness.settle();
    // The service still counts this recommendation as current. Hiding is the banner's own decision
    // when the image cannot be had, and the failure is logged once.
    EXPECT_EQ(harness.service->currentRecommendation()->id(), "none");
    EXPECT_TRUE(harness.banner->isHidden());
    EXPECT_EQ(harness.log.lineList().size(), 1u);
}

TEST(RecommendationBanner, TheProductButtonOpensThePageAndSaysWhenItCannot) {
    Harness harness({titled("sample", "Sample")});
    harness.service->start();
    harness.settle();
    // The presenter is not handed to the banner, but the alert of the later click is recorded in
    // it, so it has to be alive before the clicks.
    RecordingAlertPresenter alerts;
    harness.banner->productButton()->click();
    EXPECT_EQ(harness.opener.openedURLs, std::vector<std::string>{"https://www.vantry.example/products/sample"});
    EXPECT_TRUE(alerts.alerts.empty());

    // The opener now refuses, so the same click leads to an alert. The successful click before it
    // must have raised none.
    harness.opener.accepts = false;
    harness.banner->productButton()->click();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Website Could Not Be Opened");
    EXPECT_EQ(alerts.alerts[0].informative, "Check that a web browser is installed, then try again.");
}

TEST(RecommendationBanner, TheCloseButtonHidesEveryBannerAndStopsTheAnnouncementChecks) {
    Harness harness({titled("sample", "Sample")});
    // Shares the service with the harness's banner, to show that closing one reaches the other
    // through the service.
    auto* second =
        new VantryRecommendationBannerView(*harness.service, std::nullopt, &harness.artwork, &harness.opener);
    harness.host.layout()->addWidget(second);
    harness.service->start();
    harness.settle();
    ASSERT_FALSE(harness.banner->isHidden());
    ASSERT_FALSE(second->isHidden());

    harness.banner->dismissButton()->click();
    harness.settle();
    EXPECT_TRUE(harness.banner->isHidden());
    EXPECT_TRUE(second->isHidden());
    // Closing goes further than the banners: the announcement service finds its checks switched
    // off as well.
    EXPECT_FALSE(harness.announcements.checksEnabled());
    delete second;
}

TEST(RecommendationBanner, ABannerWithoutAParentStaysHiddenUntilPlaced) {
    Harness harness({titled("one", "One"), titled("two", "Two")});
    const auto loose = [&] {
        return new VantryRecommendationBannerView(*harness.service, std::nullopt, &harness.artwork, &harness.opener);
    };
    // One built while nothing is shown, one while the service shows something: neither pops up as
    // a window of its own, not even when the recommendation changes.
    VantryRecommendationBannerView* banners[] = {loose(), nullptr};
    harness.service->start();
    harness.settle();
    ASSERT_TRUE(harness.banner->isVisible());
    // Built while the first recommendation is on show, so it must take its content from the
    // service's present state and not wait for the next change.
    banners[1] = loose();
    harness.time.advance(30);
    harness.settle();
    // Both follow the change to the second recommendation although they are not visible, so their
    // text is already right when they are placed.
    for (auto* banner : banners) {
        EXPECT_FALSE(banner->isVisible());
        EXPECT_EQ(banner->productButton()->accessibleName(), "Two. A summary.");
    }

    // Placed in the host, they show the recommendation there.
    for (auto* banner : banners) harness.host.layout()->addWidget(banner);
    harness.settle();
    for (auto* banner : banners) {
        EXPECT_TRUE(banner->isVisible());
        // Adding them to the layout gave them a parent, so they appear inside the host and not as
        // windows.
        EXPECT_FALSE(banner->isWindow());
        EXPECT_EQ(banner->height(), 88);
        delete banner;
    }
}

TEST(RecommendationBanner, AnObserverMayDeleteBannersDuringARound) {
    Harness harness({titled("sample", "Sample")});
    // Banners and observers that delete them all, interleaved in the service's round in some order:
    // whichever deleter comes first, the banners after it are not called.
    auto host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    // Each banner is registered next to an observer that destroys the host, so a round can meet a
    // deleter with banners still to come.
    for (int index = 0; index < 6; ++index) {
        layout->addWidget(
            new VantryRecommendationBannerView(*harness.service, std::nullopt, &harness.artwork, &harness.opener));
        // The host is captured by reference, and only a round that shows something resets it. The
        // first reset deletes all six banners; the later ones find an empty pointer and do
        // nothing.
        harness.service->addObserver([&host](const auto& shown) {
            if (shown) host.reset();
        });
    }
    host->show();
    harness.service->start();
    harness.settle();
    EXPECT_EQ(host, nullptr);
    // The harness's own banner lives in another window, so it survives and must still be told of
    // the recommendation in the same round.
    EXPECT_FALSE(harness.banner->isHidden());
}

} // namespace

// Widgets need a QApplication to exist before the first one is built, so the tests run under this
// main.
int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
