/*
 * Follows desktop icon positions from the reader to the surfaces. A timer or a request starts a
 * read, settleWork() lets it finish, and the result is kept as shared positions, turned into local
 * targets for each surface and handed to its renderer in a new configuration. The edition and the
 * curiosity switch decide whether reading happens, and the status text changes along with each
 * step. Checks placed before settleWork() therefore see the state while a read is still open.
 */
#include "tests/core/controller/ControllerTesting.h"

#include <gtest/gtest.h>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;
using platform::PropertyListValue;

// These are desktop-wide points. localIconPositions() turns them into coordinates local to a
// display, with the primary screen's frame as reference.
const std::vector<glm::dvec2> icons{{100, 200}, {1800, 900}, {2500, 300}};

// Icon curiosity on, the pet ready.
void curious(ControllerHarness& h) {
    // The switch is stored before the start so that reading is on from the beginning; turning it
    // on later goes through editSettings() instead.
    h.store("CatIconCuriosity", PropertyListValue(true));
    h.start();
    h.readyAll();
}

TEST(ControllerIcons, EditionsWithoutTheFeatureNeverReadAndIgnoreResults) {
    for (const char* channel : {"appstore", "setapp"}) {
        SCOPED_TRACE(channel);
        ControllerHarness h;
        h.channel = channel;
        h.desktopItems->points = icons;
        curious(h);
        h->icons().readDesktopIcons();
        h.settleWork();
        EXPECT_EQ(h.desktopItems->reads, 0);
        EXPECT_FALSE(h->icons().iconReader().refreshTimer.isActive());
        EXPECT_EQ(h->icons().iconStatus(),
                  "Desktop icon curiosity is unavailable in this edition. Your pet can still explore normally.");
        // Forcing the retry flag on leaves the edition as the only reason to refuse access.
        h->icons().iconReader().canRetryRead = true;
        EXPECT_FALSE(h->icons().canRequestIconAccess());

        // A successful result is delivered by hand, past the reader that never ran. It must be
        // dropped on arrival, not just never requested.
        h->icons().iconReader().onCompletion(icons, std::nullopt);
        EXPECT_TRUE(h->icons().positions().empty());
        EXPECT_TRUE(h->surfaces().rendererConfiguration(h.surface(0)).iconTargets.empty());
    }
}

TEST(ControllerIcons, ReadPositionsBecomeEachSurfacesTargetsOnlyWhenTheyChange) {
    ControllerHarness h;
    h.addSecondScreen();
    h.store("CatDisplay", PropertyListValue("all"));
    h.desktopItems->points = icons;
    curious(h);
    EXPECT_TRUE(h->icons().iconReader().refreshTimer.isActive());
    int changes = 0;
    h->setOnChange([&] { ++changes; });
    // Starting and getting ready already configure the renderer, so the test counts from here and
    // expects exactly one more configuration for the new icons.
    const std::size_t configured = h.renderer(0).configurations.size();

    h.settleWork();
    EXPECT_EQ(h->icons().positions(), icons);
    EXPECT_EQ(h->icons().iconStatus(), "Icon positions updated. Files are never opened or moved.");
    ASSERT_EQ(h.renderer(0).configurations.size(), configured + 1);
    const DisplayRect primary = h.displays.screens[0].frame;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto expected = h.surface(i).display().localIconPositions(icons, primary);
        // Each surface must have some targets, or the comparison below could pass on two empty
        // lists.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(h.renderer(i).configurations.back().iconTargets, expected);
    }
    EXPECT_EQ(changes, 1);

    // The periodic read finds the same icons: nothing changes.
    h.loop.advance(DesktopIconReader::refreshInterval);
    h.settleWork();
    EXPECT_GE(h.desktopItems->reads, 2);
    EXPECT_EQ(h.renderer(0).configurations.size(), configured + 1);
    EXPECT_EQ(changes, 1);

    // An empty desktop clears the targets.
    h.desktopItems->points.clear();
    h->icons().readDesktopIcons();
    // The request changes the status at once; the result replaces it only after settleWork().
    EXPECT_EQ(h->icons().iconStatus(), "Reading icon positions\u2026");
    h.settleWork();
    EXPECT_TRUE(h->icons().positions().empty());
    EXPECT_EQ(h->icons().iconStatus(), "The desktop returned no icons.");
    EXPECT_TRUE(h.renderer(0).configurations.back().iconTargets.empty());
}

TEST(ControllerIcons, TheSameFailureIsLoggedOnce) {
    ControllerHarness h;
    h.desktopItems->failure = DesktopIconError::noSource;
    curious(h);
    h.settleWork();
    const std::string message = h->icons().message();
    // The expected log entry is built from this message, so an empty one would make the final
    // comparison meaningless.
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(h->icons().iconStatus(), message);
    // Two more periodic reads fail in the same way. With the first that makes at least three
    // reads, but still a single diagnostic line.
    for (int read = 0; read < 2; ++read) {
        h.loop.advance(DesktopIconReader::refreshInterval);
        h.settleWork();
    }
    EXPECT_GE(h.desktopItems->reads, 3);
    EXPECT_EQ(h.diagnosticsStartingWith("Desktop icon access: "),
              std::vector<std::string>{"Desktop icon access: " + message});
}

TEST(ControllerIcons, ALayoutChangeEmptiesTheTargetsUntilTheNextRead) {
    ControllerHarness h;
    h.desktopItems->points = icons;
    curious(h);
    h.settleWork();
    ASSERT_FALSE(h->icons().positions().empty());

    h.displays.screens[0].visibleFrame.height = 1000;
    // Positions are dropped as soon as the screens change, because they were read for the old
    // layout.
    h.screensChanged();
    EXPECT_TRUE(h->icons().positions().empty());
    EXPECT_EQ(h->icons().iconStatus(), "Icon positions will update automatically for the current displays.");
    // This carries the loop past the delayed rebuild, as the new window height shows. Without
    // settleWork() the next read has not been delivered, so the targets are still empty.
    h.loop.advance(0.3);
    EXPECT_TRUE(h.renderer(0).configurations.back().iconTargets.empty());
    EXPECT_EQ(h.window(0).frame.height, 1000);

    // The rebuild set the reader going again.
    EXPECT_TRUE(h->icons().iconReader().refreshTimer.isActive());
    h.settleWork();
    // The icons are the same as before the change, but they must be applied again because the
    // stored positions were cleared.
    EXPECT_EQ(h->icons().positions(), icons);
    EXPECT_FALSE(h.renderer(0).configurations.back().iconTargets.empty());
}

TEST(ControllerIcons, StatusAndAccessFollowTheSwitchAndTheReader) {
    ControllerHarness h;
    h.start();
    EXPECT_EQ(h->icons().iconStatus(), "Only positions are read; files stay untouched.");
    // A reader that could retry is not enough: with curiosity switched off, access still cannot be
    // requested.
    h->icons().iconReader().canRetryRead = true;
    EXPECT_FALSE(h->icons().canRequestIconAccess());
    h->editor().editSettings([](CompanionSettings& settings) { settings.iconCuriosity = true; });
    // Set again after the edit, so the check does not depend on what switching curiosity on did to
    // the reader.
    h->icons().iconReader().canRetryRead = true;
    EXPECT_TRUE(h->icons().canRequestIconAccess());

    // Access asks nobody here: a request reads.
    const int reads = h.desktopItems->reads;
    h->icons().requestIconAccess();
    h.settleWork();
    // Switching curiosity on may have caused reads already, so only growth since the request
    // counts.
    EXPECT_GT(h.desktopItems->reads, reads);
    EXPECT_TRUE(h.alerts.alerts.empty());

    // Were reading ever refused, the user is told where to allow it.
    h->icons().iconReader().canRetryRead = true;
    // Set by hand, since no read in this test is refused. This flag turns the request into an
    // alert, where the earlier request showed none.
    h->icons().iconReader().permissionWasDenied = true;
    h->icons().requestIconAccess();
    ASSERT_EQ(h.alerts.alerts.size(), 1u);
    EXPECT_EQ(h.alerts.alerts[0].message, "Allow Desktop Access");
    EXPECT_EQ(h.alerts.alerts[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(h.alerts.activations, 1);
}

} // namespace
} // namespace tumbletoe
