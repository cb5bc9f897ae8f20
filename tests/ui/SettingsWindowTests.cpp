// The settings window over the controller's fakes and the framework's hub: popups held open while
// refreshes tick and toolbar clicks wait, refreshes that write nothing back, the Activities and
// Desktop panes, and pictures of the panes for a person to look at.
#include "app/ui/SettingsActivitiesPane.h"
#include "app/ui/SettingsDesktopPane.h"
#include "app/ui/SettingsLayout.h"
#include "app/ui/SettingsMenuTracking.h"
#include "app/ui/SettingsPaneKit.h"
#include "app/ui/SettingsWindowController.h"
#include "framework/foundation/VantryHTTPClient.h"
#include "framework/imageresources/VantryGlyphs.h"
#include "framework/online/VantryMenuActions.h"
#include "framework/online/VantrySettingsPanes.h"
#include "platform/core/BundleInformation.h"
#include "tests/core/controller/ControllerTesting.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/TestPictures.h"
#include "tests/ui/MenuHubTesting.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tumbletoe;
using controller_testing::ControllerHarness;

namespace {

// The fixture and the tests that build their own window share this description, so the hub is set
// up from the same values everywhere.
VantryProduct product() {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "Pemberfold Tumbletoe", "Vantry",
                         "1.0", "1", "https://example.com/help", "https://example.com", false, std::nullopt,
                         "development", std::nullopt, false);
}

// Nothing but the harness exists until open() has run. Values that the controller must find at
// startup are therefore put into the harness's store first, and pane(), toolbarItem() and settings
// are used only afterwards.
class SettingsWindowTest : public ::testing::Test {
protected:
    ControllerHarness harness;
    // The window controller is built on a reference to the hub, so the hub has to outlive it.
    std::unique_ptr<VantryMenuActions> hub;
    std::unique_ptr<SettingsWindowController> settings;

    // Destroys the window before the hub it refers to, and both while the harness and its loop are
    // still whole.
    void TearDown() override {
        settings.reset();
        hub.reset();
    }

    // Builds from the inside out: the companion, then the hub over the same harness, then the
    // window over both. The loop is run once after show(), so work queued by showing is done
    // before a test looks. With nullopt the window picks the pane itself, from what is stored.
    SettingsWindowController& open(std::optional<SettingsPaneIdentifier> pane) {
        CompanionController& companion = harness.make();
        hub = uitesting::makeMenuHub(harness, product());
        settings = std::make_unique<SettingsWindowController>(companion, companion.care(), companion.editor(),
                                                              companion.icons(), *hub);
        settings->show(pane, nullptr);
        harness.loop.runPending();
        return *settings;
    }

    // The cast is to a reference, so asking for the wrong pane type throws std::bad_cast instead
    // of yielding null. The window must already have a host for the identifier.
    template <typename Pane> Pane& pane(SettingsPaneIdentifier identifier) {
        return dynamic_cast<Pane&>(*settings->host(identifier)->pane());
    }

    // Finds the action by its object name. findChild gives null when no action bears that name, so
    // a caller that triggers the result at once relies on the pane having a toolbar item.
    QAction* toolbarItem(SettingsPaneIdentifier identifier) {
        return settings->toolbar()->findChild<QAction*>(
            QString::fromStdString(SettingsPanes::itemIdentifier(identifier)));
    }

    // Moves the harness's loop forward without real waiting. While the window is shown, each
    // second brings at least one refresh.
    void tick(int seconds = 1) { harness.loop.advance(seconds); }
};

TEST_F(SettingsWindowTest, PopupHeldOpenKeepsItsRowAndHoldsBackToolbarClicks) {
    SettingsWindowController& window = open(SettingsPaneIdentifier::desktop);
    auto& desktop = pane<SettingsDesktopPane>(SettingsPaneIdentifier::desktop);
    SettingsPopup& theme = *desktop.theme();
    EXPECT_EQ(SettingsLayout::value(theme), std::optional<std::string>("off"));

    theme.showPopup();
    ASSERT_TRUE(window.menuTracking().isTracking());
    // The edit bypasses the popup, so the setting is now "halloween" while the row still says
    // "off". The explicit request and three seconds of ticks both get their chance to overwrite
    // the row.
    harness->editor().editSettings([](CompanionSettings& s) { s.seasonalTheme = "halloween"; });
    window.scheduleRefresh();
    tick(3);
    EXPECT_EQ(SettingsLayout::value(theme), std::optional<std::string>("off")); // the open row stays
    theme.hidePopup();
    EXPECT_TRUE(window.menuTracking().isTracking()); // the end waits for the loop to come round
    // This turn runs the queued end of tracking and then the refresh that was held back, which is
    // why one call is enough for the new value to show.
    harness.loop.runPending();
    EXPECT_FALSE(window.menuTracking().isTracking());
    EXPECT_EQ(SettingsLayout::value(theme), std::optional<std::string>("halloween")); // refreshed once free

    // A toolbar click meanwhile switches once the popup has closed.
    theme.showPopup();
    // trigger() takes the path of a click. With a popup open, only the pending pane changes, and
    // the shown pane stays Desktop even after two seconds of ticks.
    toolbarItem(SettingsPaneIdentifier::activities)->trigger();
    tick(2);
    EXPECT_EQ(window.pane(), SettingsPaneIdentifier::desktop);
    EXPECT_EQ(window.pendingPane(), SettingsPaneIdentifier::activities);
    theme.hidePopup();
    harness.loop.runPending();
    EXPECT_EQ(window.pane(), SettingsPaneIdentifier::activities);
    EXPECT_EQ(window.window().windowTitle(), QStringLiteral("Activities"));
    EXPECT_TRUE(toolbarItem(SettingsPaneIdentifier::activities)->isChecked());
    // The switch also stores the pane by number: 6 is Activities, as 1 is Desktop in the tests
    // below.
    EXPECT_EQ(harness.stored("NativeSettingsPane"), platform::PropertyListValue(6));
}

TEST_F(SettingsWindowTest, AnEndOfTrackingOvertakenByANewerPopupOrShutdownDoesNothing) {
    SettingsWindowController& window = open(SettingsPaneIdentifier::desktop);
    auto& desktop = pane<SettingsDesktopPane>(SettingsPaneIdentifier::desktop);
    // A second popup opened before the first one's end has run: only the second's end counts.
    desktop.theme()->showPopup();
    // Hiding only queues the end of tracking. The next popup opens before the loop turns, so that
    // end arrives while another popup is already open and has to be ignored.
    desktop.theme()->hidePopup();
    desktop.placement()->showPopup();
    harness.loop.runPending();
    EXPECT_TRUE(window.menuTracking().isTracking());
    desktop.placement()->hidePopup();
    harness.loop.runPending();
    EXPECT_FALSE(window.menuTracking().isTracking());

    // shutdown() while a popup is open and a switch waits: nothing runs afterwards.
    desktop.theme()->showPopup();
    toolbarItem(SettingsPaneIdentifier::activities)->trigger();
    desktop.theme()->hidePopup();
    // Taken before shutdown, so that a refresh started by the queued end, the waiting switch or
    // the timer would show as a difference.
    const int refreshes = window.refreshes();
    // The order matters: the popup is already hidden but the loop has not turned, so the end of
    // tracking and the switch to Activities are both still outstanding when the window shuts down.
    window.shutdown();
    harness.loop.runPending();
    tick(5);
    EXPECT_EQ(window.pane(), SettingsPaneIdentifier::desktop);
    EXPECT_EQ(window.refreshes(), refreshes);
    EXPECT_FALSE(window.refreshTimerRunning());
    EXPECT_FALSE(window.window().isVisible());
}

TEST_F(SettingsWindowTest, RefreshRequestsCoalesceAndStopWithTheWindow) {
    SettingsWindowController& window = open(SettingsPaneIdentifier::desktop);
    int refreshes = window.refreshes();
    // All five requests fall in one turn of the loop, so the count rises by exactly one, not five.
    for (int request = 0; request < 5; ++request) window.scheduleRefresh();
    harness.loop.runPending();
    EXPECT_EQ(window.refreshes(), refreshes + 1);

    // Closed by the user: the timer stops, the pane is stored, and requests do nothing.
    harness.domain->values.erase("NativeSettingsPane");
    window.window().close();
    EXPECT_FALSE(window.refreshTimerRunning());
    // The key was erased just before closing, so finding 1 here shows that the close itself stored
    // the pane and that the value is not left over from opening.
    EXPECT_EQ(harness.stored("NativeSettingsPane"), platform::PropertyListValue(1));
    refreshes = window.refreshes();
    window.scheduleRefresh();
    tick(3);
    EXPECT_EQ(window.refreshes(), refreshes);

    // Shown again: the same window and pane, ticking once more.
    window.show(std::nullopt, nullptr);
    EXPECT_TRUE(window.refreshTimerRunning());
    EXPECT_EQ(window.pane(), SettingsPaneIdentifier::desktop);
    refreshes = window.refreshes();
    tick(2);
    // A lower bound, because showing the window may add a refresh of its own to the two from the
    // timer.
    EXPECT_GE(window.refreshes(), refreshes + 2);
}

TEST_F(SettingsWindowTest, PopupsOfOtherWindowsAreNotTracked) {
    SettingsWindowController& window = open(SettingsPaneIdentifier::desktop);
    QWidget other;
    // The popup is of the same class as those in the panes, so the window it sits in is the only
    // thing that can keep it from being tracked. Its parent widget deletes it.
    auto* popup = new SettingsPopup(&other);
    popup->addItem(QStringLiteral("one"));
    other.show();
    popup->showPopup();
    EXPECT_FALSE(window.menuTracking().isTracking());
    popup->hidePopup();
}

// Showing a value in a control can round it or replace it with the nearest choice. This test makes
// sure that such a change stays in the control and never reaches the stored settings.
TEST_F(SettingsWindowTest, RefreshesWriteNothingBack) {
    // Values off the controls' steps and a display that is not connected.
    harness.store("CatSize", platform::PropertyListValue(1.2345));
    harness.store("CatEnergy", platform::PropertyListValue(0.4321));
    harness.store("CatDisplay", platform::PropertyListValue("Maker / Model / 42"));
    harness.store("PetActivityRestSeconds", platform::PropertyListValue(17));
    SettingsWindowController& window = open(SettingsPaneIdentifier::desktop);
    // The first round visits the panes before the snapshot is taken, so whatever opening them for
    // the first time may store is not mistaken for a write by a refresh.
    for (SettingsPaneIdentifier identifier :
         {SettingsPaneIdentifier::activities, SettingsPaneIdentifier::pet, SettingsPaneIdentifier::desktop}) {
        toolbarItem(identifier)->trigger();
        harness.loop.runPending();
    }
    const auto before = harness.domain->values;
    // The revision also catches an edit that puts the same value back, which comparing the stored
    // values alone would miss.
    const int revision = harness->editor().settingsRevision();
    for (SettingsPaneIdentifier identifier :
         {SettingsPaneIdentifier::activities, SettingsPaneIdentifier::pet, SettingsPaneIdentifier::desktop}) {
        toolbarItem(identifier)->trigger();
        window.scheduleRefresh();
        tick(3);
    }
    // Switching panes stores the chosen pane, which is a legitimate write. The key is therefore
    // removed from both sides before they are compared.
    harness.domain->values.erase("NativeSettingsPane");
    auto expected = before;
    expected.erase("NativeSettingsPane");
    EXPECT_EQ(harness.domain->values, expected);
    EXPECT_EQ(harness->editor().settingsRevision(), revision);
}

TEST_F(SettingsWindowTest, DesktopPaneKeepsADisconnectedDisplaySelected) {
    harness.store("CatDisplay", platform::PropertyListValue("Maker / Model / 42"));
    open(SettingsPaneIdentifier::desktop);
    auto& desktop = pane<SettingsDesktopPane>(SettingsPaneIdentifier::desktop);
    SettingsPopup& displays = *desktop.displays();
    // Stops the test before the index count() - 1 is used on a list that is too short. The extra
    // row for the missing display comes last.
    ASSERT_GE(displays.count(), 3);
    EXPECT_EQ(displays.itemText(displays.count() - 1), QStringLiteral("Selected display (disconnected)"));
    EXPECT_EQ(displays.currentIndex(), displays.count() - 1);

    // The new screen carries the same identifier string as the stored setting. That match turns
    // the selection into the row named "Office", without the setting being edited.
    harness.addScreen("Office", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1000}, 2, "Maker / Model / 42");
    settings->scheduleRefresh();
    harness.loop.runPending();
    EXPECT_EQ(displays.currentText(), QStringLiteral("Office"));
    // Looks through the whole list, since the placeholder row must be gone and not merely
    // unselected.
    for (int index = 0; index < displays.count(); ++index)
        EXPECT_NE(displays.itemText(index), QStringLiteral("Selected display (disconnected)"));

    // Setting the index from code does not emit activated, which Qt keeps for choices by the user.
    // The signal is therefore sent by hand on the next line.
    displays.setCurrentIndex(0);
    emit displays.activated(0); // the user picks "Primary display"
    EXPECT_EQ(harness->editor().settings().displayID, "primary");
    EXPECT_NE(desktop.curiosity()->toolTip().indexOf(QStringLiteral("without opening or moving files")), -1);
}

// The login row for each state of the autostart entry the desktop can be in.
TEST(SettingsDesktopPaneLogin, TheLoginRowShowsTheEntrysState) {
    using Status = VantryLoginItemController::Status;
    // What lies at the entry's path: nothing, a file with the controller's own text, or a
    // directory in the file's place. The last case leaves the path empty and takes away the
    // program to start.
    enum class Entry { none, ours, folder, noProgram };
    // The expected row: on is the tick, enabled is whether the box can be clicked, and explained
    // is whether a status text is shown beside it.
    struct Case {
        Entry entry;
        Status status;
        bool on, enabled, explained;
    };
    // Being explained and being disabled are separate. A folder in the way does both, while a
    // missing program shows a text but leaves the box enabled.
    const Case cases[] = {
        {Entry::none, Status::notRegistered, false, true, false},
        {Entry::ours, Status::enabled, true, true, false},
        {Entry::folder, Status::unavailable, false, false, true},
        {Entry::noProgram, Status::notFound, false, true, true},
    };
    for (const Case& c : cases) {
        ControllerHarness harness;
        CompanionControllerServices services = harness.services();
        const auto entry = services.loginLocation->entryFile;
        // The stream below creates a file but no directories, so the parent has to exist first.
        std::filesystem::create_directories(entry.parent_path());
        if (c.entry == Entry::ours)
            std::ofstream(entry) << VantryLoginItemController::entryText("Pemberfold Tumbletoe",
                                                                         *services.loginLocation->executable);
        if (c.entry == Entry::folder) std::filesystem::create_directories(entry);
        // Changes this case's own services, which the controller receives in its constructor
        // below. Done later, it would come after the controller was built.
        if (c.entry == Entry::noProgram) services.loginLocation->executable.reset();
        // The controller is put into the harness before make() is called, so that the companion
        // works with the services prepared for this case.
        harness.controller = std::make_unique<CompanionController>(*harness.preferences, services);
        CompanionController& companion = harness.make();
        // An assertion, because the checks on the row mean nothing if the controller did not reach
        // the state the case is about.
        ASSERT_EQ(companion.editor().login().status(), c.status) << int(c.entry);
        auto hub = uitesting::makeMenuHub(harness, product());
        SettingsWindowController settings(companion, companion.care(), companion.editor(), companion.icons(), *hub);
        settings.show(SettingsPaneIdentifier::desktop, nullptr);
        harness.loop.runPending();
        auto& desktop = dynamic_cast<SettingsDesktopPane&>(*settings.host(SettingsPaneIdentifier::desktop)->pane());
        const std::string name = "entry " + std::to_string(int(c.entry));
        EXPECT_EQ(desktop.startAtLogin()->isChecked(), c.on) << name;
        EXPECT_EQ(desktop.startAtLogin()->isEnabled(), c.enabled) << name;
        // isHidden() tells whether the label itself was hidden, whatever its parents' state, so
        // the result does not depend on the window being on screen.
        EXPECT_EQ(!desktop.loginStatus()->isHidden(), c.explained) << name;
        EXPECT_EQ(desktop.loginStatus()->text().toStdString(),
                  c.explained ? companion.editor().login().statusText() : "")
            << name;
        EXPECT_TRUE(desktop.loginApproval()->isHidden()) << name << ": the desktop asks no one to approve";
    }
}

// The editions that read no icon positions show three labelled popups and the login row; the
// others add the curiosity row.
TEST(SettingsDesktopPaneRows, FourRowsWhereIconsAreNotRead) {
    for (const std::string channel : {"appstore", "setapp", "retail", "development"}) {
        platform::PropertyListDictionary information = platform::BundleInformation::builtIn();
        // The substituted information is shared by the whole process. It has to be in place before
        // the companion and the window are built, and it is taken back at the end of each round so
        // the next one starts from the built-in values.
        information["VantryDistributionChannel"] = platform::PropertyListValue(channel);
        platform::BundleInformation::substitute(information);
        ControllerHarness harness;
        harness.channel = channel;
        CompanionController& companion = harness.make();
        auto hub = uitesting::makeMenuHub(harness, product());
        SettingsWindowController settings(companion, companion.care(), companion.editor(), companion.icons(), *hub);
        settings.show(SettingsPaneIdentifier::desktop, nullptr);
        harness.loop.runPending();
        auto& desktop = dynamic_cast<SettingsDesktopPane&>(*settings.host(SettingsPaneIdentifier::desktop)->pane());
        // The two channels whose pane offers curiosity. For them the section has five views: three
        // popups, the curiosity row and the login row. The other two channels have four.
        const bool reads = channel == "retail" || channel == "development";
        ASSERT_EQ(desktop.sections().size(), 1u) << channel;
        EXPECT_EQ(desktop.sections()[0].views.size(), reads ? 5u : 4u) << channel;
        EXPECT_EQ(desktop.curiosity() != nullptr, reads) << channel;
        if (!reads) {
            // With four views, the last must be the one that holds the login checkbox, which shows
            // that curiosity is the row left out.
            EXPECT_TRUE(desktop.sections()[0].views.back()->isAncestorOf(desktop.startAtLogin())) << channel;
        }
        platform::BundleInformation::substitute(std::nullopt);
    }
}

// Turning curiosity on reads the icon positions at once; turning it off hides the icon status.
TEST_F(SettingsWindowTest, CuriosityStartsAReadAndOffHidesItsStatus) {
    open(SettingsPaneIdentifier::desktop);
    // Starting may read icon positions by itself. The work and the loop are drained here so that
    // such reads are over before the count is taken.
    harness->start();
    harness.work.runAll();
    harness.loop.runPending();
    auto& desktop = pane<SettingsDesktopPane>(SettingsPaneIdentifier::desktop);
    ASSERT_NE(desktop.curiosity(), nullptr);
    // Brings the box to off whatever its initial state, so that the click after the count is
    // certain to turn curiosity on.
    if (desktop.curiosity()->isChecked()) {
        desktop.curiosity()->click();
        tick();
    }
    const int before = harness.desktopItems->reads;
    desktop.curiosity()->click();
    EXPECT_TRUE(harness->editor().settings().iconCuriosity);
    // A read passes between the work queue and the loop, and finishing one side can queue
    // something on the other. Three rounds let such a chain run out.
    for (int turn = 0; turn < 3; ++turn) {
        harness.work.runAll();
        harness.loop.runPending();
    }
    EXPECT_GT(harness.desktopItems->reads, before);
    // The status line follows at a refresh, so one second has to pass before it is looked at. The
    // same holds after turning curiosity off.
    tick();
    EXPECT_FALSE(desktop.iconStatus()->isHidden());

    desktop.curiosity()->click();
    EXPECT_FALSE(harness->editor().settings().iconCuriosity);
    tick();
    EXPECT_TRUE(desktop.iconStatus()->isHidden());
}

// The selected toolbar item under the pointer keeps the text colour: a white icon on the light
// toolbar looked disabled.
TEST_F(SettingsWindowTest, TheSelectedToolbarItemKeepsTheTextColourUnderThePointer) {
    // The symbols come from the glyph bundle among the generated resources, which a build without
    // them (the sanitizer pass's) lacks.
    if (!VantryGlyphs::image("gearshape", 24, "Settings")) GTEST_SKIP() << "no glyph bundle in this build";
    open(SettingsPaneIdentifier::updates);
    QAction* item = toolbarItem(SettingsPaneIdentifier::updates);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isChecked());
    const QColor text = settings->toolbar()->palette().color(QPalette::ButtonText);
    // Qt asks for the Active mode when the pointer is over an item, and QIcon::On is the state of
    // a checked one. Normal is measured as well, so both looks are held to the same colour.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active}) {
        const QImage icon = item->icon().pixmap(QSize(24, 24), 1.0, mode, QIcon::On).toImage();
        ASSERT_FALSE(icon.isNull());
        double lightness = 0;
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (const QColor pixel = icon.pixelColor(x, y); pixel.alpha() > 200) {
                    lightness += pixel.lightnessF();
                    ++opaque;
                }
        // An icon with nothing solid in it fails here, before the division by the count.
        ASSERT_GT(opaque, 0);
        // Lightness runs from 0 to 1. With black text at 0, a white icon averages 1.0 and misses
        // the tolerance of 0.15 by far, while small differences in drawing pass.
        EXPECT_NEAR(lightness / opaque, text.lightnessF(), 0.15) << "mode " << int(mode);
    }
}

// The Updates pane: the window ends below its last section (no empty band above the help button),
// and its switches use the font of the rows beside them.
TEST_F(SettingsWindowTest, TheUpdatesPaneFitsItsSectionsInOneFont) {
    open(SettingsPaneIdentifier::updates);
    settings->window().show();
    harness.loop.runPending();
    SettingsPaneHost* host = settings->host(SettingsPaneIdentifier::updates);
    ASSERT_NE(host, nullptr);
    // The pane sits two levels down: the host's content is the framework's view, and that view's
    // content is the pane with the sections. Each step is checked before the next uses it.
    auto* view = dynamic_cast<VantrySettingsHostView*>(host->content());
    ASSERT_NE(view, nullptr);
    auto* pane = dynamic_cast<VantrySettingsPane*>(view->content());
    ASSERT_NE(pane, nullptr);
    QGroupBox* last = pane->privacySection();
    // Both edges are mapped into the host's coordinates, since the section and the button have
    // different parents. If the section ends at 400, a button starting at 440 passes and one at
    // 441 fails.
    const int sectionsEnd = last->mapTo(host, QPoint(0, last->height())).y();
    const int helpTop = host->helpButton()->mapTo(host, QPoint()).y();
    // The pane's margin and the help button's spacing, and no more.
    EXPECT_LE(helpTop - sectionsEnd, 40) << "empty band above the help button";
    // QFontInfo gives the font really used, so sizes can be compared in pixels even where one font
    // was set in points.
    const QFontInfo rows(pane->versionLabel()->font());
    EXPECT_EQ(QFontInfo(pane->automaticSwitch()->font()).pixelSize(), rows.pixelSize());
    EXPECT_EQ(QFontInfo(pane->newsSwitch()->font()).pixelSize(), rows.pixelSize());
}

TEST_F(SettingsWindowTest, ActivitiesPaneTicksRestAndSpecies) {
    open(SettingsPaneIdentifier::activities);
    auto& activities = pane<SettingsActivitiesPane>(SettingsPaneIdentifier::activities);
    // Returns a copy of the row. If none matches, the failure is recorded and the first row stands
    // in, so the lambda still has something to return and the test can go on.
    const auto row = [&](std::string_view species, std::string_view identifier) {
        for (const auto& r : activities.rows())
            if (r.species == species && r.action.identifier == identifier) return r;
        ADD_FAILURE() << identifier;
        return activities.rows().front();
    };
    // The pane keeps rows for other species too and hides those that do not belong to the current
    // one, here the cat.
    for (const auto& r : activities.rows()) {
        SCOPED_TRACE(std::string(r.action.identifier));
        EXPECT_EQ(r.view->isHidden(), r.species != "cat");
        if (r.species != "cat") continue;
        // These four actions of the cat start unticked, and all its other rows start ticked.
        const bool off = r.action.identifier == "cursor" || r.action.identifier == "treat" ||
                         r.action.identifier == "belly" || r.action.identifier == "paw";
        EXPECT_EQ(r.checkbox->isChecked(), !off);
    }

    // Unticking stores the action in the species' list, and the box stays unticked.
    const auto first = activities.rows().front();
    ASSERT_EQ(first.species, "cat");
    // The first row's starting state is read, not assumed, and the later expectations are derived
    // from it.
    const bool wasOn = first.checkbox->isChecked();
    first.checkbox->click();
    const auto enabled = harness->editor().settings().automaticActivities("cat");
    // Counting, instead of just searching, also shows that ticking does not enter the action
    // twice: the count is 0 after unticking and exactly 1 after ticking.
    EXPECT_EQ(std::count(enabled.begin(), enabled.end(), first.action.identifier), wasOn ? 0 : 1);
    EXPECT_EQ(first.checkbox->isChecked(), !wasOn);

    // Typed whole seconds, then the stepper by one, never below 0.
    activities.restField()->setText(QStringLiteral("20"));
    // setText() does not emit editingFinished, so the signal that makes the pane take over the
    // typed value is sent by hand.
    emit activities.restField()->editingFinished();
    EXPECT_EQ(harness->editor().settings().activityRestSeconds, 20);
    activities.stepUp()->click();
    EXPECT_EQ(harness->editor().settings().activityRestSeconds, 21);
    EXPECT_EQ(activities.restField()->text(), QStringLiteral("21"));
    // Zero is set through the editor and then brought into the field by a refresh, so the step
    // down starts from 0 and must stay there instead of going to -1.
    harness->editor().editSettings([](CompanionSettings& s) { s.activityRestSeconds = 0; });
    settings->scheduleRefresh();
    harness.loop.runPending();
    activities.stepDown()->click();
    EXPECT_EQ(harness->editor().settings().activityRestSeconds, 0);
    // The parser gives no value for a fraction or a negative number, so neither is rounded or cut
    // off at 0.
    EXPECT_FALSE(SettingsActivitiesPane::restSeconds(QStringLiteral("2.5")));
    EXPECT_FALSE(SettingsActivitiesPane::restSeconds(QStringLiteral("-3")));

    // An emptied field is filled again at the next refresh.
    activities.restField()->clear();
    settings->scheduleRefresh();
    harness.loop.runPending();
    EXPECT_EQ(activities.restField()->text(), QStringLiteral("0"));

    // Another species shows its own rows with their own ticks.
    harness->editor().editSettings([](CompanionSettings& s) { s.speciesID = "human"; });
    settings->scheduleRefresh();
    harness.loop.runPending();
    EXPECT_TRUE(row("cat", first.action.identifier).view->isHidden());
    EXPECT_FALSE(row("human", "baby-peekaboo").view->isHidden());
    // Shows that a row takes its tick from its own species' list.
    EXPECT_FALSE(row("human", "baby-peekaboo").checkbox->isChecked());
    // The change of species must leave the cat's list as the click above left it.
    const auto catList = harness->editor().settings().automaticActivities("cat");
    EXPECT_EQ(std::count(catList.begin(), catList.end(), first.action.identifier), wasOn ? 0 : 1);
}

TEST_F(SettingsWindowTest, StoredPaneOpensAndTheFormScrollViewSkipsGalleries) {
    // Only this nested value is stored, as the text "1", and no pane is asked for. The window has
    // to read the text as a pane number, open Desktop and then store the number 1 under its own
    // key.
    harness.store("WindowPreferences",
                  platform::PropertyListValue(platform::PropertyListDictionary{{"LastPane", "1"}}));
    SettingsWindowController& window = open(std::nullopt);
    EXPECT_EQ(window.pane(), SettingsPaneIdentifier::desktop);
    EXPECT_EQ(harness.stored("NativeSettingsPane"), platform::PropertyListValue(1));

    // A list view is itself a scroll area, so a search by widget type alone would find it. The
    // second base is what marks it as a gallery to be passed over.
    struct Gallery final : QListView, SettingsGalleryRow {
        int appearanceCount() const override { return 27; }
    };
    QWidget pane;
    auto* gallery = new Gallery;
    gallery->setParent(&pane);
    EXPECT_EQ(SettingsPaneHost::formScrollView(&pane), nullptr);
    // The gallery is the earlier child, so getting the form back shows that the search goes on
    // past it.
    auto* form = new QScrollArea(&pane);
    EXPECT_EQ(SettingsPaneHost::formScrollView(&pane), form);
}

TEST_F(SettingsWindowTest, FittingEndsAtTheFormsHeight) {
    SettingsWindowController& window = open(SettingsPaneIdentifier::desktop);
    SettingsPaneHost& host = *window.host(SettingsPaneIdentifier::desktop);
    // Qt's layout events and the harness's loop are separate queues, and handling one can fill the
    // other. The loop is therefore run both before and after Qt's events.
    harness.loop.runPending();
    QApplication::processEvents();
    harness.loop.runPending();
    // The form's document ends inside the viewport or fills it: no scrolling is left over.
    const auto measured = host.scrollMeasurement();
    ASSERT_TRUE(measured);
    // Half a pixel of travel is allowed for rounding in the layout.
    EXPECT_LE(measured->travel, 0.5);
    EXPECT_LE(window.window().width(), 640);
}

// Pictures of the panes (Desktop with a display that is not connected) for a person to look at.
TEST_F(SettingsWindowTest, PicturesOfThePanes) {
    harness.store("CatDisplay", platform::PropertyListValue("Maker / Model / 42"));
    SettingsWindowController& window = open(SettingsPaneIdentifier::activities);
    const QString folder = test_support::picturesFolder(QStringLiteral("ui")) + QStringLiteral("/settings");
    QDir().mkpath(folder);
    std::vector<QImage> shown;
    for (SettingsPaneIdentifier identifier : window.visiblePanes()) {
        std::string name(SettingsPanes::title(identifier));
        SCOPED_TRACE(name);
        toolbarItem(identifier)->trigger();
        SettingsPaneHost* host = window.host(identifier);
        ASSERT_NE(host, nullptr);
        // Triggering may only ask for the switch, so the picture waits until the pane is current,
        // no other is pending and its host is visible. Otherwise the previous pane could be
        // grabbed under this name.
        ASSERT_TRUE(test_support::waitFor([&] {
            harness.loop.runPending();
            return window.pane() == identifier && !window.pendingPane() && host->isVisible();
        }));
        const QImage picture = window.window().grab().toImage();
        ASSERT_FALSE(picture.isNull());
        // Spaces become hyphens for the file name only, so a title "One Two" would be saved as
        // One-Two.png.
        std::replace(name.begin(), name.end(), ' ', '-');
        EXPECT_TRUE(picture.save(folder + "/" + QString::fromStdString(name) + ".png"));
        // The pane's own content is drawn in the window, and each pane's picture is its own.
        EXPECT_GT(test_support::inkPixels(picture, test_support::regionOf(*host, window.window(), picture)), 1000);
        // Two equal pictures would mean that the title changed but the drawn pane did not. Each
        // one is compared with all those before it.
        for (const QImage& other : shown) EXPECT_NE(picture, other);
        shown.push_back(picture);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before the QApplication, which chooses its platform plugin when it is built. A
    // value already set is kept, so the tests can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // Widgets need a living application object, so it is created before the tests run and lasts
    // until they have finished.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
