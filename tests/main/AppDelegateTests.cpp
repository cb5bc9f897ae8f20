// The application delegate over the controller's fakes: what launching shows, the quit question
// when the latest care could not be saved, the shutdown, and the status menu's queued commands.
#include "app/main/AppDelegate.h"
#include "tests/core/controller/ControllerTesting.h"
#include "platform/qt/QtStatusTray.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/OffscreenMain.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPoint>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;

// The maker's service as far as these tests go: requests are taken and never answered.
class SilentTransport final : public VantryHTTPTransport {
public:
    // The completion is dropped without being called, so no reply can arrive in the middle of a
    // test.
    VantryHTTPRequestHandle perform(VantryHTTPRequest, std::int64_t, VantryHTTPCompletion) override { return {}; }
};

// The result holds the addresses of the harness's loop, work and opener, so the harness must
// outlive whatever is built from it.
VantryMenuActions::Services frameworkServices(ControllerHarness& harness) {
    VantryMenuActions::Services services;
    services.loop = &harness.loop;
    services.work = &harness.work;
    services.opener = &harness.opener;
    services.transport = std::make_shared<SilentTransport>();
    // With this off the hub makes no crash report checker; MenuActionsTests covers both settings.
    services.makesCrashReports = false;
    return services;
}

class AppDelegateTest : public ::testing::Test {
protected:
    // Declared before the delegate and so destroyed after it: members go in reverse order, and the
    // delegate works with addresses inside the harness until its end.
    ControllerHarness harness;
    std::unique_ptr<AppDelegate> delegate;
    int terminations = 0;

    // Takes the delegate through both launch steps in the order the application would. Settings or
    // care that launching should find have to be put into the harness before this call.
    AppDelegate& launch() {
        AppDelegateEnvironment environment;
        // The preferences are moved out of the harness, so one harness can launch one delegate.
        environment.makePreferences = [this](const std::string&) { return std::move(harness.preferences); };
        environment.companion = harness.services();
        environment.framework = frameworkServices(harness);
        environment.recordsCrashes = false;
        // Quitting is only counted here; nothing ends. A test that wants the shutdown as well has
        // to call applicationWillTerminate() itself.
        environment.terminate = [this] { ++terminations; };
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        // Runs what launching queued, so each test starts from a settled program.
        harness.loop.runPending();
        return *delegate;
    }

    // Looks the store up afresh at each call. launch() must have run, as the delegate is null
    // before it.
    CompanionCareStore& store() { return delegate->companion()->care().activeCareStore(); }

    // Care given while the preference folder refuses writes: it stays unsaved.
    void careThatCannotBeSaved() {
        // The refusal comes before the care; the other way round the care could be saved at once
        // and nothing would be left pending. It lasts until a test calls failWrites(0).
        harness.failWrites();
        // The care goes straight to the store, past the menus, so no alert or window takes part in
        // it.
        store().applyCare("meal", "cat", harness.clock.now(), true);
        ASSERT_TRUE(store().hasUnsavedOwnerCare());
    }

    // The diary as the raw stored value, not parsed as storedDiary() gives it, so that two
    // readings can be compared for any change at all.
    std::optional<platform::PropertyListValue> storedDiaryText() {
        return harness.stored(ControllerHarness::diaryKey(false));
    }

    // Picks the questions out of the recorded alerts, so a plain notice does not disturb the
    // counts. The list is a fresh copy: call again after a further quit to see what that one
    // asked.
    std::vector<controller_testing::FakeAlerts::Alert> questions() const {
        std::vector<controller_testing::FakeAlerts::Alert> found;
        for (const auto& alert : harness.alerts.alerts)
            if (alert.question) found.push_back(alert);
        return found;
    }
};

// Each case has its own harness and delegate, since launching uses up the harness's preferences.
// The fixture is not used because the settings differ from case to case.
TEST(AppDelegate, LaunchingStartsTheCompanionAndShowsTheWelcomeWindowOnlyWhenWanted) {
    struct Case {
        const char* name;
        std::function<void(ControllerHarness&)> before;
        bool welcome;
    };
    const Case cases[] = {
        {"first launch", [](ControllerHarness&) {}, true},
        {"welcome turned off", [](ControllerHarness& h) { h.store("ShowWelcomeAtStartup", false); }, false},
        {"pet hidden", [](ControllerHarness& h) { h.setHidden(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness fresh;
        // The settings are changed before the delegate exists, so launching reads them as if they
        // were left from an earlier run.
        c.before(fresh);
        AppDelegateEnvironment environment;
        environment.makePreferences = [&](const std::string&) { return std::move(fresh.preferences); };
        environment.companion = fresh.services();
        environment.framework = frameworkServices(fresh);
        environment.recordsCrashes = false;
        // Declared after the harness and so destroyed first, while the harness it refers to is
        // still there.
        AppDelegate launched(std::move(environment));
        launched.applicationWillFinishLaunching();
        launched.applicationDidFinishLaunching();
        ASSERT_NE(launched.companion(), nullptr);
        EXPECT_TRUE(launched.companion()->isStarted());
        ASSERT_NE(launched.statusMenu(), nullptr);
        EXPECT_NE(launched.statusMenu()->tray(), nullptr);
        // The window may never have been made, or made and not shown; both count as no welcome.
        EXPECT_EQ(launched.welcomeWindow() != nullptr && launched.welcomeWindow()->window().isVisible(), c.welcome);
        // The settings window is made when first asked for, so after a launch there must be none.
        EXPECT_EQ(launched.settingsWindow(), nullptr);
        launched.applicationWillTerminate();
    }
}

// A tray that a tray host may or may not show.
class TestTray final : public platform::StatusTray {
public:
    explicit TestTray(bool hosted) : hosted_(hosted) {}
    void show() override { shown_ = true; }
    void hide() override { shown_ = false; }
    void setIcon(const QIcon&) override {}
    void setToolTip(const std::string& text) override { tip_ = text; }
    std::string toolTip() const override { return tip_; }
    // Both halves are needed: a tray that was never shown is not embedded even where a host runs,
    // and one that was shown without a host is not either.
    bool embedded() const override { return shown_ && hosted_; }

private:
    bool hosted_;
    bool shown_ = false;
    std::string tip_;
};

// With no tray host, one notification says how to reach Settings once the host has had its time;
// with one, nothing is said.
TEST(AppDelegateTray, WithoutATrayHostTheUserIsToldOnceHowToReachSettings) {
    for (const bool hosted : {true, false}) {
        SCOPED_TRACE(hosted ? "a tray host" : "no tray host");
        ControllerHarness fresh;
        AppDelegateEnvironment environment;
        environment.makePreferences = [&](const std::string&) { return std::move(fresh.preferences); };
        environment.companion = fresh.services();
        environment.framework = frameworkServices(fresh);
        environment.recordsCrashes = false;
        // Replaces the desktop's tray, so the outcome does not depend on whether the machine
        // running the test has a tray host.
        environment.makeTray = [hosted] { return std::make_unique<TestTray>(hosted); };
        AppDelegate launched(std::move(environment));
        launched.applicationWillFinishLaunching();
        launched.applicationDidFinishLaunching();
        // Counts by identifier, so other notifications posted during a launch do not matter. The
        // list is read anew at each call.
        const auto notices = [&] {
            return std::count_if(
                fresh.notificationCenter.adds.begin(), fresh.notificationCenter.adds.end(),
                [](const auto& add) { return add.request.identifier == AppDelegate::noTrayIdentifier; });
        };
        // The clock stops one second short of the wait, then goes two seconds on to one second
        // past it, then ten minutes further. Without a host the counts are 0, 1 and 1: the last
        // shows that the notice is not repeated.
        fresh.loop.advance(AppDelegate::trayWaitSeconds - 1);
        EXPECT_EQ(notices(), 0) << "the host gets its time";
        fresh.loop.advance(2);
        EXPECT_EQ(notices(), hosted ? 0 : 1);
        fresh.loop.advance(600);
        EXPECT_EQ(notices(), hosted ? 0 : 1);
        if (!hosted) {
            const auto& adds = fresh.notificationCenter.adds;
            const auto notice = std::find_if(adds.begin(), adds.end(), [](const auto& add) {
                return add.request.identifier == AppDelegate::noTrayIdentifier;
            });
            // Stops the test before an end iterator is read, should the notice be missing.
            ASSERT_NE(notice, adds.end());
            const auto& request = notice->request;
            // Only this part of the text is matched, so the rest of the wording can change without
            // breaking the test.
            EXPECT_NE(request.body.find("start Pemberfold Tumbletoe again"), std::string::npos) << request.body;
        }
        launched.applicationWillTerminate();
    }
}

TEST_F(AppDelegateTest, HidingThePetClosesTheWelcomeWindowAndReopeningOpensSettings) {
    launch();
    ASSERT_NE(delegate->welcomeWindow(), nullptr);
    ASSERT_TRUE(delegate->welcomeWindow()->window().isVisible());
    delegate->companion()->editor().toggleHidden();
    // The window is checked after the pending work has run, so it may close at once or on a later
    // turn of the loop.
    harness.loop.runPending();
    EXPECT_FALSE(delegate->welcomeWindow()->window().isVisible());

    // The pet is still hidden at this point, and that is the state in which starting the program
    // again has to lead to Settings.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->window().isVisible());
    // Closing the last window is not quitting.
    delegate->settingsWindow()->window().close();
    // The count comes from the terminate hook in launch(), so a quit asked for by the closing
    // window would show here.
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(delegate->companion()->isStarted());
}

TEST_F(AppDelegateTest, QuittingWithCareThatSavesNowAsksNothing) {
    harness.withCare();
    launch();
    careThatCannotBeSaved();
    // Writes work again, but the care is still pending: only a new attempt made by the quit itself
    // can save it.
    harness.failWrites(0);
    // The save is tried before any question is put. Here it succeeds, so the quit goes straight on
    // to the terminate hook.
    delegate->requestQuit();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(questions().empty());
    // Checked on both sides: the store no longer counts the care as pending, and the stored diary
    // holds a journal.
    EXPECT_FALSE(store().hasUnsavedOwnerCare());
    const auto diary = harness.storedDiary();
    ASSERT_TRUE(diary);
    EXPECT_FALSE(diary->journal.empty());
}

TEST_F(AppDelegateTest, QuittingWhenTheCareCannotBeSavedAsksAndStayOpenKeepsItAndAsksAgain) {
    harness.withCare();
    launch();
    careThatCannotBeSaved();
    // Taken after the failed save, so it is the diary without the new care. The end of the test
    // compares against it.
    const auto before = storedDiaryText();

    harness.alerts.answers = {0}; // "Stay Open"
    delegate->requestQuit();
    EXPECT_EQ(terminations, 0);
    // Fatal, because the lines below read the first question by index.
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(questions()[0].message, "Your latest care changes could not be saved.");
    EXPECT_EQ(questions()[0].informative,
              "Stay open to keep these changes and try again after checking disk space. Quitting without saving "
              "discards the pending changes.");
    EXPECT_EQ(questions()[0].buttons, (std::vector<std::string>{"Stay Open", "Quit Without Saving"}));
    EXPECT_EQ(questions()[0].style, CompanionAlerts::Style::warning);
    // The program has to come to the front for the question. The exact number of times is left
    // open.
    EXPECT_GE(harness.alerts.activations, 1);
    EXPECT_TRUE(store().hasUnsavedOwnerCare());
    EXPECT_TRUE(delegate->companion()->isStarted());
    // Staying open must leave this flag off; otherwise the next quit would drop the care without a
    // question.
    EXPECT_FALSE(delegate->discardUnsavedCareOnQuit());

    harness.alerts.answers = {1}; // "Quit Without Saving"
    delegate->requestQuit();
    // Two questions in all: the first answer was not remembered, and the second quit tried the
    // save and asked again.
    EXPECT_EQ(questions().size(), 2u);
    EXPECT_EQ(terminations, 1);
    // The answer is kept in this flag because the program ends later, in
    // applicationWillTerminate(), which has to know that the care was given up.
    EXPECT_TRUE(delegate->discardUnsavedCareOnQuit());

    // The folder is writable again by the time the program ends: the discarded care is not written.
    harness.failWrites(0);
    // This is the call that would write the care if the flag were ignored: writes succeed now, so
    // the stored diary would then differ from the copy taken earlier.
    delegate->applicationWillTerminate();
    EXPECT_EQ(storedDiaryText(), before);
    // Care given up by choice does not count as a failed save, unlike in
    // CareLostAtTheEndIsReportedNotPassedOver.
    EXPECT_FALSE(delegate->finalSaveFailed());
}

TEST_F(AppDelegateTest, ASignalEndsWithoutAskingAndSavesTheCareFirst) {
    harness.withCare();
    launch();
    careThatCannotBeSaved();
    harness.failWrites(0);
    // Unlike requestQuit(), this way out puts no question, as nobody may be there to answer it.
    delegate->terminateNow();
    EXPECT_EQ(terminations, 1);
    // The diary is read after both calls, so the test does not fix which of the two writes it.
    delegate->applicationWillTerminate();
    EXPECT_TRUE(questions().empty());
    EXPECT_FALSE(delegate->finalSaveFailed());
    const auto diary = harness.storedDiary();
    ASSERT_TRUE(diary);
    EXPECT_FALSE(diary->journal.empty());
    EXPECT_FALSE(delegate->companion()->isStarted());
}

// The same way out as for a signal, but the folder goes on refusing writes, so the last save fails
// with no one asked.
TEST_F(AppDelegateTest, CareLostAtTheEndIsReportedNotPassedOver) {
    harness.withCare();
    launch();
    careThatCannotBeSaved();
    delegate->terminateNow();
    delegate->applicationWillTerminate();
    EXPECT_TRUE(delegate->finalSaveFailed());
    // One diagnostic, though terminateNow() and applicationWillTerminate() both ran with the care
    // unsaved.
    EXPECT_EQ(harness.diagnosticsStartingWith("Your latest care changes could not be saved.").size(), 1u);
    // The loss must also reach the system log, apart from the program's own diagnostics.
    const auto lines = harness.systemLog.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("could not be saved") != std::string::npos;
    }));
}

TEST_F(AppDelegateTest, TheShutdownRunsOnceAndThenNoWindowOpens) {
    launch();
    delegate->applicationWillTerminate();
    EXPECT_TRUE(delegate->shuttingDown());
    EXPECT_FALSE(delegate->companion()->isStarted());
    // The tray itself is given up in the shutdown, while the status menu and the welcome window
    // stay as objects and can still be asked about their state.
    EXPECT_EQ(delegate->statusMenu()->tray(), nullptr);
    EXPECT_FALSE(delegate->welcomeWindow()->window().isVisible());
    // Counted after the first shutdown, so any write made by the second one shows as a difference.
    const int writes = harness.writes();
    delegate->applicationWillTerminate();
    EXPECT_EQ(harness.writes(), writes);

    // No settings window had been made before the shutdown, so a null one afterwards proves that
    // this call made none.
    delegate->showSettings(std::nullopt, nullptr);
    EXPECT_EQ(delegate->settingsWindow(), nullptr);
    // The callback is still set after the shutdown. The first brackets below fetch it and the
    // second run it; false tells the caller that nothing opened.
    ASSERT_TRUE(delegate->companion()->onOpenCareSettings());
    EXPECT_FALSE(delegate->companion()->onOpenCareSettings()());
}

TEST_F(AppDelegateTest, RecordingPerformanceRunsOneCaptureAndASecondRequestOpensTheLog) {
    // Stored before launching, so the setting is there when the menus are set up.
    harness.store("ShowDebugMenu", true);
    launch();
    ASSERT_TRUE(delegate->statusMenu()->onRecordPerformance);
    ASSERT_TRUE(delegate->applicationMenu()->onRecordPerformance);
    delegate->recordPerformance();
    // The capture's state belongs to the whole process, not to a delegate: one left running would
    // still be active in the next test.
    EXPECT_TRUE(PetPerformanceCapture::isActive());
    const auto opening = harness.diagnosticsStartingWith("Performance capture started (60 seconds).");
    ASSERT_EQ(opening.size(), 1u);
    // The match ends at the opening bracket, which leaves the display's own values out of the
    // check.
    EXPECT_NE(opening[0].find("mode=automatic rest=15.0s season=off displays=1 display1=["), std::string::npos)
        << opening[0];
    // The first request starts the capture without opening the log; that is left to the second.
    EXPECT_EQ(delegate->services()->logWindow(), nullptr);

    delegate->recordPerformance();
    ASSERT_NE(delegate->services()->logWindow(), nullptr);
    // Still one opening line, so the second request did not start the capture over.
    EXPECT_EQ(harness.diagnosticsStartingWith("Performance capture started").size(), 1u);

    // Quitting leaves no capture behind to sample what is gone.
    delegate->applicationWillTerminate();
    EXPECT_FALSE(PetPerformanceCapture::isActive());
}

TEST_F(AppDelegateTest, TheStatusMenuHoldsItsCommandsUntilItHasClosed) {
    harness.withCare();
    launch();
    StatusMenuController& menu = *delegate->statusMenu();
    // Both flags start as true, the wrong answer, so the test also fails if the lambda below never
    // gets as far as setting them.
    bool hiddenWhileOpen = true;
    bool careMenuWhileOpen = true;
    // Queued before the menu opens, because openMenu() returns only once the menu has closed. The
    // timer fires inside the menu's own event loop, while the menu is up.
    QTimer::singleShot(0, [&] {
        QMenu* open = menu.trackedMenu();
        ASSERT_NE(open, nullptr);
        const auto actions = open->actions();
        const auto hide =
            std::find_if(actions.begin(), actions.end(), [](QAction* action) { return action->text() == "Hide Pet"; });
        ASSERT_NE(hide, actions.end());
        (*hide)->trigger();
        // The action has been triggered, yet the setting must still be unchanged: the command is
        // held, not run.
        hiddenWhileOpen = delegate->companion()->editor().settings().hidden;
        // False here means that the request was turned down because a menu is already open. Below,
        // with the pet hidden and no menu up, the same call answers true.
        careMenuWhileOpen = menu.showCareMenu();
        // Ends the menu's event loop, which lets openMenu() return.
        open->close();
    });
    // A fixed point stands in for the mouse, so the menu does not depend on where the real pointer
    // is.
    menu.pointer = [] { return QPoint(100, 100); };
    menu.openMenu();
    EXPECT_FALSE(hiddenWhileOpen);
    EXPECT_FALSE(careMenuWhileOpen);
    EXPECT_FALSE(menu.isTracking());
    // The command runs on a later turn of the loop, not as the menu returns.
    EXPECT_FALSE(delegate->companion()->editor().settings().hidden);
    // The held command runs in this turn, and the setting changes from false to true.
    harness.loop.runPending();
    EXPECT_TRUE(delegate->companion()->editor().settings().hidden);
    // Hidden: asking for the care menu opens nothing and says so.
    EXPECT_TRUE(menu.showCareMenu());
}

TEST_F(AppDelegateTest, TheTrayMenuNamesThePetAsWrittenAndRunsCareThroughTheController) {
    harness.withCare();
    harness.store("CatName", "<b>Mochi</b> & co");
    launch();
    StatusMenuController& status = *delegate->statusMenu();
    // Nothing due yet: the tooltip is the program's name alone, as plain text.
    EXPECT_EQ(status.tray()->toolTip(), "Pemberfold Tumbletoe");
    // The model is built without opening a menu, so its items can be read and run directly.
    const MenuModel cared = status.buildMenu();
    ASSERT_FALSE(cared.items.empty());
    // The name is kept in the model as stored: neither the tags nor the ampersand are escaped or
    // removed.
    EXPECT_EQ(cared.items.front().title, "<b>Mochi</b> & co");
    const MenuItem* meal = cared.find("Feed a meal");
    ASSERT_NE(meal, nullptr);
    ASSERT_TRUE(meal->enabled);
    // The command is run directly, not held as in a menu that is open, so the diary can be read on
    // the next line without a turn of the loop.
    status.execute(*meal->commandAs<CompanionMenuCommand>(), nullptr);
    const auto diary = harness.storedDiary();
    ASSERT_TRUE(diary);
    ASSERT_FALSE(diary->journal.empty());
    EXPECT_EQ(diary->journal.back().action, "meal");
}

// The main menu's keys in every window the program opens, pressed in each window itself (no
// window manager: the window is made the active one by hand). Ctrl+, opens Settings and Ctrl+Q
// asks to quit everywhere; Ctrl+W closes, and Ctrl+M minimises, the window the key was pressed in
// when it has that button (the news card has neither, most windows no minimise button).
TEST_F(AppDelegateTest, TheMainMenusKeysWorkInEveryWindowOfTheProgram) {
    harness.withCare();
    launch();
    VantryMenuActions& hub = *delegate->services();
    // The welcome window is already up from launching; the calls from here on open the others in
    // the table below.
    delegate->showSettings(std::nullopt, nullptr);
    hub.showDebugLog();
    hub.showSupport();
    hub.showAbout();
    hub.checkForUpdates();
    CompanionMenuCommand journal;
    journal.kind = CompanionMenuCommand::Kind::journal;
    // The journal has no call of its own here, so it is opened as the status menu would, through a
    // command.
    delegate->statusMenu()->execute(journal, nullptr);
    harness.loop.runPending();
    // A window that appears later (the pet's news card is a frameless tool window) gets them too.
    QWidget card(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    card.setWindowTitle("Pet News");
    card.show();

    std::vector<QWidget*> windows;
    std::vector<std::string> titles;
    // Qt gives every top-level widget the process has, hidden ones and popups included, so the
    // list has to be narrowed to real windows.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (!window->isVisible() || (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)) continue;
        // Windows that bypass the window manager are left out, as the table below has no entry for
        // them.
        if (window->windowFlags() & Qt::BypassWindowManagerHint) continue;
        windows.push_back(window);
        titles.push_back(window->windowTitle().toStdString());
    }
    // Qt promises no order for its widgets, and the map below runs through its keys in order. With
    // the titles sorted, the two lists can be compared as they are.
    std::sort(titles.begin(), titles.end());
    struct Expected {
        bool closes;
        bool minimises;
    };
    const std::map<std::string, Expected> expected{
        {"About Pemberfold Tumbletoe", {true, false}},
        {"Care Journal", {true, false}},
        {"Contact Support", {true, true}},
        {"Debug Log", {true, true}},
        {"Pet News", {false, false}},
        {"Software Update", {true, false}},
        {"Welcome to Pemberfold Tumbletoe", {true, false}},
        {"Your Tumbletoe", {true, false}},
    };
    std::vector<std::string> expectedTitles;
    for (const auto& entry : expected) expectedTitles.push_back(entry.first);
    // Fatal, because the loop looks each window up in the table by title. A new window opened
    // above needs an entry there with the buttons it has.
    ASSERT_EQ(titles, expectedTitles);

    QWidget& settings = delegate->settingsWindow()->window();
    for (QWidget* window : windows) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        // Shows the window again if an earlier step hid it, since a key has to reach a visible
        // window. The loop is run afterwards for commands that are only queued by the key.
        const auto press = [&](Qt::Key key) {
            if (!window->isVisible()) window->show();
            QApplication::setActiveWindow(window);
            QTest::keyClick(window, key, Qt::ControlModifier);
            harness.loop.runPending();
        };
        // Hidden first, so that seeing Settings afterwards proves this key opened it. When
        // Settings is itself the window under test it stays up, as the key is pressed in it.
        if (window != &settings) settings.hide();
        press(Qt::Key_Comma);
        EXPECT_TRUE(settings.isVisible()) << "Ctrl+, did not open Settings";
        // Compared with the count just before, because the hook only counts: the program goes on
        // running and each window adds one.
        const int before = terminations;
        press(Qt::Key_Q);
        EXPECT_EQ(terminations, before + 1) << "Ctrl+Q did not quit";
        const Expected& buttons = expected.at(window->windowTitle().toStdString());
        press(Qt::Key_M);
        EXPECT_EQ(window->isMinimized(), buttons.minimises) << "Ctrl+M";
        // Undoes the minimising before the next key. Ctrl+W comes last, as it takes the window off
        // the screen.
        window->showNormal();
        press(Qt::Key_W);
        // For the news card the expected result is the reverse: it has no close button, so it must
        // still be visible.
        EXPECT_EQ(window->isVisible(), !buttons.closes) << "Ctrl+W";
    }
}

} // namespace
} // namespace tumbletoe

// The tests make widgets, and Qt needs a full QApplication for those, so the runner is given that
// type.
int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
