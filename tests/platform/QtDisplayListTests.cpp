#include "platform/qt/QtDisplayList.h"

#include "app/stage/CompanionDisplay.h"
#include "tests/support/PrivateDisplay.h"
#include "tests/support/Polling.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <chrono>
#include <memory>
#include <thread>

namespace platform {
namespace {

// A primary screen of 1920 by 1080 at Qt's (0, 0) and others around it: global points have their
// origin at the primary screen's bottom left, y up, whatever the primary's place in Qt's desktop.
TEST(DisplayRectFromQt, TwoScreensOfDifferentSizesAndOffsets) {
    struct Case {
        QRectF rect;
        QRectF primary;
        DisplayRect expected;
    };
    const Case cases[] = {
        // the primary itself, and its visible area below a 27-pixel top panel
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {{0, 27, 1920, 1053}, {0, 0, 1920, 1080}, {0, 0, 1920, 1053}},
        // a smaller screen to the right, its top 200 pixels lower than the primary's
        {{1920, 200, 1280, 1024}, {0, 0, 1920, 1080}, {1920, -144, 1280, 1024}},
        // a taller screen to the left, reaching 300 pixels above the primary
        {{-1440, -300, 1440, 2560}, {0, 0, 1920, 1080}, {-1440, -1180, 1440, 2560}},
        // the primary need not be at Qt's origin: here it sits right of and below a secondary
        {{1600, 540, 1920, 1080}, {1600, 540, 1920, 1080}, {0, 0, 1920, 1080}},
        {{0, 0, 1600, 900}, {1600, 540, 1920, 1080}, {-1600, 720, 1600, 900}},
        // fractional geometry of a scaled desktop passes through
        {{10.5, 20.25, 100, 50}, {0, 0, 1920, 1080}, {10.5, 1009.75, 100, 50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayRectFromQt(c.rect, c.primary), c.expected)
            << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x" << c.rect.height();
    }
}

TEST(PersistentDisplayIdentifier, NeedsASerialNumber) {
    struct Case {
        const char* manufacturer;
        const char* model;
        const char* serial;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"", "", "", std::nullopt},               // Xvfb
        {"DEL", "DELL U2720Q", "", std::nullopt}, // two of these would share it
        {"DEL", "DELL U2720Q", "  ", std::nullopt},
        {"DEL", "DELL U2720Q", "4CX1", "DEL / DELL U2720Q / 4CX1"},
        {" GSM ", "", "0042\n", "GSM / 0042"},
        {"", "", "SN1", "SN1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(persistentDisplayIdentifier(c.manufacturer, c.model, c.serial), c.expected) << c.serial;
    }
}

// Qt's screens on an Xvfb of our own whose one screen holds two monitors: the primary, 960 by 1200
// at (1600, 100), and 1600 by 900 at (0, 540), which lies left of and below the origin of global
// points. Its own display: the test changes the monitors.
class QtDisplayListOnXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = std::make_unique<test_support::PrivateDisplay>(test_support::PrivateDisplayOptions{
            2560, 1440, {{"right", 1600, 100, 960, 1200}, {"left", 0, 540, 1600, 900}}, false, false});
        if (!display_->ok()) return;
        display_->useInThisProcess();
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    static void TearDownTestSuite() {
        application_.reset();
        display_.reset();
    }
    void SetUp() override { ASSERT_TRUE(display_->ok()) << display_->error(); }

    // Lets Qt read the X server's news until `done` holds (with a net for a change that never
    // comes).
    template <class Done> static bool processEventsUntil(Done done) {
        return test_support::runUntil([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, done,
                                      std::chrono::milliseconds(test_support::kHangBoundMilliseconds),
                                      std::chrono::milliseconds(5));
    }

    static inline std::unique_ptr<test_support::PrivateDisplay> display_;
    static inline std::unique_ptr<QGuiApplication> application_;
};

TEST_F(QtDisplayListOnXvfb, TwoMonitorsInGlobalPointsPrimaryFirstWithTheFallbackIdentities) {
    QtDisplayList list;
    const std::vector<DisplayDescription> screens = list.displays();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].name, "right");
    EXPECT_EQ(screens[0].frame, (DisplayRect{0, 0, 960, 1200}));
    EXPECT_EQ(screens[0].visibleFrame, (DisplayRect{0, 0, 960, 1200}));
    EXPECT_EQ(screens[1].name, "left");
    // In Qt's pixels the primary's bottom edge is at 1300, the secondary's at 1440.
    EXPECT_EQ(screens[1].frame, (DisplayRect{-1600, -140, 1600, 900}));
    EXPECT_EQ(screens[1].visibleFrame, (DisplayRect{-1600, -140, 1600, 900}));
    for (const DisplayDescription& screen : screens) {
        EXPECT_EQ(screen.scale, 1);
        EXPECT_EQ(screen.number, std::nullopt);
        EXPECT_EQ(screen.persistentIdentifier, std::nullopt); // Xvfb reports no serial number
        EXPECT_EQ(screen.topInset, 0);
        EXPECT_TRUE(screen.refreshRate.has_value());
    }

    const std::vector<tumbletoe::CompanionDisplay> displays = tumbletoe::CompanionDisplay::connected(list);
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].identity, "screen:0");
    EXPECT_EQ(displays[1].identity, "screen:1");
    EXPECT_EQ(displays[1].displayID, 1u);
    EXPECT_EQ(displays[1].persistentIdentity, std::nullopt);
}

TEST_F(QtDisplayListOnXvfb, AMonitorRemovedAndAddedIsToldToObservers) {
    QtDisplayList list;
    int changes = 0;
    std::size_t screensSeen = 0; // by the observer, at its last call
    int removedObserverCalls = 0;
    list.addObserver([&] {
        ++changes;
        screensSeen = list.displays().size();
    });
    const DisplayList::ObserverId removed = list.addObserver([&] { ++removedObserverCalls; });
    list.removeObserver(removed);

    ASSERT_TRUE(display_->removeMonitor("left"));
    ASSERT_TRUE(processEventsUntil([&] { return list.displays().size() == 1; }));
    EXPECT_GE(changes, 1);
    EXPECT_EQ(list.displays()[0].frame, (DisplayRect{0, 0, 960, 1200}));
    EXPECT_EQ(screensSeen, 1u);

    changes = 0;
    ASSERT_TRUE(display_->addMonitor({"left", 0, 0, 800, 600}));
    ASSERT_TRUE(processEventsUntil([&] { return list.displays().size() == 2; }));
    EXPECT_GE(changes, 1);
    EXPECT_EQ(list.displays()[1].frame, (DisplayRect{-1600, 700, 800, 600}));
    EXPECT_EQ(screensSeen, 2u);
    EXPECT_EQ(removedObserverCalls, 0);
}

} // namespace
} // namespace platform
