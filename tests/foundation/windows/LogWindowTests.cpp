// The "Debug Log" window on an X display: its refresh timer on a manual loop, saving through a
// scripted save panel, clearing, the toolbar and the Debug Mode switch over a preference fake.
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/windows/VantryLogWindow.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "framework/foundation/windows/testing/RecordingAlertPresenter.h"
#include "framework/foundation/windows/testing/ScriptedSaveChooser.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "tests/foundation/windows/WindowTesting.h"
#include "tests/support/TempFolder.h"

#include <QAction>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened also reads as an empty
// string, so an empty result alone does not prove that the file exists.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a fresh window for each test around a preference fake, a hand-driven loop and a scripted
// save panel. Time moves for the window's timer when a test calls loop.advance(), and the stored
// values, save answers and recorded alerts are reached through the members below.
class LogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs; resetting the null
        // window is harmless.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under scripts/headless";
        // The log is shared by the whole process, so lines from an earlier test would otherwise
        // show up in this one.
        VantryDiagnostics::shared().clear();
        auto fake = std::make_unique<platform::FakePreferenceDomain>();
        // Taken before the move leaves fake empty. The pointer does not own the domain; tests use
        // it to plant stored values and failures behind the preferences.
        domain = fake.get();
        preferences = std::make_unique<VantryPreferences>("example.vantry.test", std::move(fake));
        // The callback captures the fixture and counts how often a crash report check is asked
        // for.
        window = std::make_unique<VantryLogWindow>(
            *preferences, [this] { ++checks; }, loop);
        // Shared with the chooser that the window takes over, so a test can still change the
        // answer and read the requests afterwards.
        script = std::make_shared<ScriptedSaveChooser::Script>();
        window->setSaveChooser(std::make_unique<ScriptedSaveChooser>(script));
    }
    void TearDown() override {
        // The window goes first, while the loop, the preferences and the counter it was given
        // still exist.
        window.reset();
        VantryDiagnostics::shared().clear();
    }
    // Reads what the widget displays, which can lag behind the log until the next refresh.
    QString shown() const { return window->textView()->toPlainText(); }

    platform::ManualMainLoop loop;
    platform::FakePreferenceDomain* domain = nullptr;
    std::unique_ptr<VantryPreferences> preferences;
    int checks = 0;
    RecordingAlertPresenter alerts;
    std::shared_ptr<ScriptedSaveChooser::Script> script;
    std::unique_ptr<VantryLogWindow> window;
    test_support::TempFolder folder{"log-window"};
};

TEST_F(LogWindow, IsBuiltAsTheDebugLogWindow) {
    VantryWindow* shell = window->window();
    EXPECT_EQ(shell->windowTitle(), "Debug Log");
    EXPECT_EQ(shell->centralWidget()->size(), QSize(760, 560));
    QPlainTextEdit* text = window->textView();
    EXPECT_TRUE(text->isReadOnly());
    // The text view takes the column's spare height: the switch ends 20 points above the bottom.
    EXPECT_GE(text->height(), 420);
    // The layout settles once the window is shown and its events have run, so the switch's
    // position is measured after that.
    shell->show();
    QCoreApplication::processEvents();
    const QWidget* content = shell->centralWidget();
    const QRect box(window->debugCheckbox()->mapTo(content, QPoint()), window->debugCheckbox()->size());
    // QRect::bottom() is the last row inside the box, hence the extra 1: with a height of 560 and
    // a bottom of 539 the gap is 20. The bound of 22 leaves two pixels of slack.
    EXPECT_LE(content->height() - box.bottom() - 1, 22) << "empty band below the Debug Mode switch";
    shell->hide();
    // QFontInfo describes the font actually in use, while QFont holds just the request.
    EXPECT_TRUE(QFontInfo(text->font()).fixedPitch());
    EXPECT_EQ(text->font().pixelSize(), 11);
    EXPECT_EQ(window->debugCheckbox()->text(), "Debug Mode");
    EXPECT_TRUE(window->debugCheckbox()->isCheckable());
    EXPECT_FALSE(window->hasRefreshTimer()) << "no timer before the window is shown";
}

// Save, clear, a flexible space, check: the toolbar's one list; other identifiers give no item.
TEST_F(LogWindow, TheToolbarHoldsTheTableItemsInOrder) {
    const std::vector<std::string> expected = {"Vantry.DebugLog.Save", "Vantry.DebugLog.Clear", "Vantry.FlexibleSpace",
                                               "Vantry.DebugLog.CheckCrashReports"};
    EXPECT_EQ(VantryLogWindow::defaultItemIdentifiers(), expected);
    EXPECT_EQ(VantryLogWindow::allowedItemIdentifiers(), expected);
    // This is the toolbar's own object name, not an item. The flexible space is a listed
    // identifier but has no item to hand out either.
    EXPECT_EQ(window->itemForIdentifier("Vantry.DebugLog"), nullptr);
    EXPECT_EQ(window->itemForIdentifier("Vantry.FlexibleSpace"), nullptr);
    EXPECT_EQ(window->itemForIdentifier("Vantry.DebugLog.Print"), nullptr);

    auto* toolbar = window->window()->findChild<QToolBar*>("Vantry.DebugLog");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    const QList<QAction*> actions = toolbar->actions();
    ASSERT_EQ(actions.size(), 4);
    const struct {
        const char* identifier;
        const char* label;
    } items[] = {{"Vantry.DebugLog.Save", "Save Log…"},
                 {"Vantry.DebugLog.Clear", "Clear Log"},
                 {nullptr, nullptr},
                 {"Vantry.DebugLog.CheckCrashReports", "Check for Crash Reports…"}};
    for (int i = 0; i < 4; ++i) {
        if (!items[i].identifier) {
            // The spacer has no label to compare. Its expanding width is what pushes the crash
            // report item to the far end.
            EXPECT_EQ(toolbar->widgetForAction(actions[i])->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            continue;
        }
        SCOPED_TRACE(items[i].identifier);
        // The lookup returns the very action on the toolbar, so triggering it in the tests is the
        // same as pressing its button.
        EXPECT_EQ(actions[i], window->itemForIdentifier(items[i].identifier));
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(items[i].label));
        // Tool buttons display the icon text, so it is checked apart from the action's text.
        EXPECT_EQ(actions[i]->iconText(), QString::fromUtf8(items[i].label));
        EXPECT_EQ(actions[i]->toolTip(), QString::fromUtf8(items[i].label));
    }
    window->itemForIdentifier("Vantry.DebugLog.CheckCrashReports")->trigger();
    EXPECT_EQ(checks, 1);
}

// Presenting again replaces the timer; closing stops it; the window survives for the next present.
TEST_F(LogWindow, TwoPresentsLeaveOneRefreshTimerAndClosingStopsIt) {
    window->present();
    window->present();
    // A second timer left running would make this 2.
    EXPECT_EQ(loop.timerCount(), 1u);
    EXPECT_TRUE(window->hasRefreshTimer());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), test_support::kHangBoundMilliseconds));

    VantryDiagnostics::shared().record("after the second present");
    // One step of the loop is enough to bring the new line into the view.
    loop.advance(1);
    EXPECT_TRUE(shown().endsWith("after the second present"));

    window->window()->close();
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_FALSE(window->hasRefreshTimer());
    EXPECT_FALSE(window->window()->isVisible());
    // Recorded after the timer is gone, so even five steps must not bring it into the view.
    VantryDiagnostics::shared().record("while closed");
    loop.advance(5);
    EXPECT_FALSE(shown().contains("while closed"));

    window->present();
    EXPECT_EQ(loop.timerCount(), 1u);
    // No advance() comes between present() and this check, so the text cannot have come from a
    // tick.
    EXPECT_TRUE(shown().endsWith("while closed")) << "presenting shows the log at once";
}

// An idle log leaves the view untouched; a new line shows at the next tick.
TEST_F(LogWindow, RefreshesOnlyWhenTheLogChanged) {
    VantryDiagnostics::shared().record("first");
    window->present();
    EXPECT_TRUE(shown().endsWith("first"));
    int changes = 0;
    // Connected after present(), so the first filling of the view is not counted.
    QObject::connect(window->textView(), &QPlainTextEdit::textChanged, [&] { ++changes; });
    loop.advance(3);
    // Setting the same text again would also emit textChanged, so zero means the view was not
    // written at all. That matters to a reader, whose selection and scroll position a rewrite
    // could disturb.
    EXPECT_EQ(changes, 0);
    VantryDiagnostics::shared().record("second");
    loop.advance(1);
    EXPECT_EQ(changes, 1);
    // Compares the whole text, so line separators and order must match the log as well.
    EXPECT_EQ(shown().toStdString(), VantryDiagnostics::shared().text());
}

// Clearing while lines keep arriving shows only those recorded after the clear.
TEST_F(LogWindow, ClearingShowsOnlyLinesRecordedAfterwards) {
    VantryDiagnostics::shared().record("before the clear");
    window->present();
    window->itemForIdentifier("Vantry.DebugLog.Clear")->trigger();
    // The view empties at once, without waiting for a tick.
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(VantryDiagnostics::shared().text().empty());
    VantryDiagnostics::shared().record("after the clear");
    loop.advance(1);
    EXPECT_FALSE(shown().contains("before the clear"));
    EXPECT_TRUE(shown().endsWith("after the clear"));
}

// The file holds the log's text exactly as UTF-8, replacing what was there; an empty log gives an
// empty file.
TEST_F(LogWindow, SaveWritesTheExactLogText) {
    const std::filesystem::path file = folder.path() / "saved.txt";
    { std::ofstream(file) << "an older file that is longer than the log"; }
    script->answer = file;
    // The order matters: the empty pass saves over the two lines written by the first pass, so
    // leftover bytes would show that the old contents were not replaced.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty log" : "two lines");
        VantryDiagnostics::shared().clear();
        if (!empty) {
            // The ö and ß take two bytes each in UTF-8, so saving in another encoding would change
            // the bytes compared below.
            VantryDiagnostics::shared().record("Größe: 5 kB");
            VantryDiagnostics::shared().record("a second line\twith a tab");
        }
        window->present();
        window->itemForIdentifier("Vantry.DebugLog.Save")->trigger();
        EXPECT_EQ(readFile(file), VantryDiagnostics::shared().text());
        if (empty) {
            // file_size() throws for a missing file, which readFile() would report as empty.
            EXPECT_EQ(std::filesystem::file_size(file), 0u);
        }
    }
    ASSERT_EQ(script->requests.size(), 2u);
    EXPECT_EQ(script->requests[0].window.data(), window->window());
    EXPECT_EQ(script->requests[0].suggestedName, "Vantry-Debug-Log.txt");
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(LogWindow, ACancelledSaveWritesNothing) {
    VantryDiagnostics::shared().record("a line");
    window->present();
    script->answer = std::nullopt;
    window->save();
    // An empty path counts as a cancel just like no answer. Both calls reach the panel, yet
    // neither leaves a file or raises an alert.
    script->answer = std::filesystem::path();
    window->save();
    EXPECT_EQ(script->requests.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_TRUE(alerts.alerts.empty());
}

// A failed write is an alert on the window; the window stays open and its text unchanged.
TEST_F(LogWindow, AFailedSaveShowsItsAlertAsASheet) {
    VantryDiagnostics::shared().record("kept");
    window->present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), test_support::kHangBoundMilliseconds));
    // The parent folder does not exist, so the file cannot be opened for writing.
    script->answer = folder.path() / "no such folder" / "log.txt";
    window->save();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Log Could Not Be Saved");
    // The alert gives the file's last path component and the system's reason, not the full path.
    EXPECT_EQ(alerts.alerts[0].informative, "“log.txt” could not be written: No such file or directory.");
    EXPECT_TRUE(alerts.alerts[0].sheet);
    EXPECT_EQ(alerts.alerts[0].window.data(), window->window());
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_TRUE(shown().endsWith("kept"));
    // A failed save must not create the missing folder on the way.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "no such folder"));
}

// The switch is stored for the next start and says so; turned off, it says logging ends.
TEST_F(LogWindow, DebugModeIsStoredWithItsRestartAlert) {
    window->present();
    auto* checkbox = window->debugCheckbox();
    EXPECT_FALSE(checkbox->isChecked());
    struct Step {
        bool on;
        const char* informative;
    };
    // The steps depend on each other: the box starts unchecked, the first click turns it on and
    // the second turns it off again.
    for (const Step& step : {Step{true, "Restart the app to begin detailed logging."},
                             Step{false, "Restart the app to end detailed logging."}}) {
        SCOPED_TRACE(step.informative);
        // Drops the previous step's alert so that the count of one below belongs to this click.
        alerts.alerts.clear();
        QTest::mouseClick(checkbox, Qt::LeftButton);
        EXPECT_EQ(checkbox->isChecked(), step.on);
        // The fallback is the opposite of the expected value. When switching on, a value that was
        // never stored would read as false and fail.
        EXPECT_EQ(preferences->boolValue("ShowDebugMenu", !step.on), step.on);
        ASSERT_EQ(alerts.alerts.size(), 1u);
        EXPECT_EQ(alerts.alerts[0].message, "Restart to Apply Debug Mode");
        EXPECT_EQ(alerts.alerts[0].informative, step.informative);
        EXPECT_EQ(alerts.alerts[0].window.data(), window->window());
    }
}

// A write that does not last puts the stored value back on the checkbox, with its alert.
TEST_F(LogWindow, AFailedDebugModeWriteRestoresTheCheckbox) {
    // Gives the checkbox a stored value to return to.
    domain->values["ShowDebugMenu"] = platform::PropertyListValue(false);
    window->present();
    auto* checkbox = window->debugCheckbox();
    // Makes the next synchronization fail once. The click checks the box, the write does not hold,
    // and the box must go back to unchecked.
    domain->failingSynchronizations = 1;
    QTest::mouseClick(checkbox, Qt::LeftButton);
    EXPECT_FALSE(checkbox->isChecked());
    // With true as the fallback, reading false shows that the earlier value is still stored.
    EXPECT_FALSE(preferences->boolValue("ShowDebugMenu", true));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Debug Mode Could Not Be Saved");
    EXPECT_EQ(alerts.alerts[0].informative, "Try changing this setting again.");
    EXPECT_TRUE(alerts.alerts[0].sheet);
    EXPECT_EQ(alerts.alerts[0].window.data(), window->window());
}

TEST_F(LogWindow, PresentShowsTheStoredDebugMode) {
    domain->values["ShowDebugMenu"] = platform::PropertyListValue(true);
    window->present();
    EXPECT_TRUE(window->debugCheckbox()->isChecked());
    // Changed behind the window's back while it is open: presenting again must reread the
    // preference, not just raise the window.
    domain->values["ShowDebugMenu"] = platform::PropertyListValue(false);
    window->present();
    EXPECT_FALSE(window->debugCheckbox()->isChecked());
}

// A picture of the window for a person to look at, in the build folder's pictures (or the folder
// TUMBLETOE_WINDOW_PICTURES names).
TEST_F(LogWindow, Picture) {
    const QString pictures = windowtesting::picturesFolder();
    VantryDiagnostics::shared().record("Desktop pet started");
    VantryDiagnostics::shared().record("Display environment: no logind session; awake and active");
    VantryDiagnostics::shared().record("Pet renderer: driver=OpenGL(llvmpipe) quality=balanced 1/30 s");
    window->present();
    // The picture is taken once the window is really on the display, so layout and fonts are in
    // place.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), test_support::kHangBoundMilliseconds));
    const QImage shot = window->window()->grab().toImage();
    EXPECT_TRUE(shot.save(pictures + "/debug-log-window.png")) << pictures.toStdString();
    // The three records' lines in the text view.
    const QRect text = test_support::regionOf(*window->textView(), *window->window(), shot);
    // Asks for more than 600 inked pixels, about 200 for each of the three lines, so an empty text
    // view fails even though a picture was saved.
    EXPECT_GT(test_support::inkPixels(shot, text), 3 * 200);
}

} // namespace

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is built before the tests and outlives them. It also
    // removes the options Qt recognizes from argv before GoogleTest reads the rest.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
