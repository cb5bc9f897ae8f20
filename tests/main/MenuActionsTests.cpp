// The framework hub: the manual crash report check's alerts, the crash window for a pending
// record, and the one debug log window.
#include "framework/foundation/windows/VantryLogWindow.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "framework/foundation/windows/testing/RecordingAlertPresenter.h"
#include "framework/online/VantryMenuActions.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "tests/support/TempFolder.h"
#include "tests/support/OffscreenMain.h"

#include "framework/foundation/VantryPreferences.h"

#include <QApplication>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// The first argument is also the name of the folder that crashFolder() builds, so the two have to
// stay the same.
VantryProduct product() {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "Pemberfold Tumbletoe",
                         "pemberfoldtumbletoe", "1.0", "1", "https://www.vantry.example/help/",
                         "https://www.vantry.example/", false, std::nullopt, "development", std::nullopt, false);
}

class MenuActions : public ::testing::Test {
protected:
    test_support::TempFolder data{"menu-actions"};
    platform::ManualMainLoop loop;
    // Built on the loop, so the loop has to be declared first.
    platform::ManualBackgroundWork work{loop};
    platform::RecordingDesktopOpener opener;
    VantryPreferences preferences{"example.vantry.PemberfoldTumbletoe",
                                  std::make_unique<platform::FakePreferenceDomain>()};
    // Takes the place of real alert boxes, which would otherwise block the test. It is never
    // passed to the hub.
    RecordingAlertPresenter alerts;

    // Points the data folder at the temporary one before a hub is made, so no test touches the
    // user's own crash reports. The final 1 replaces a value that is already set.
    void SetUp() override { ::setenv("XDG_DATA_HOME", data.path().c_str(), 1); }

    int activations = 0;

    // Filled by position, so the order must follow the fields of Services. No transport is given;
    // the last entry counts how often the program is brought to the front.
    VantryMenuActions::Services services(bool makesCrashReports = true) {
        return {&loop, &work, &opener, nullptr, makesCrashReports, [this] { ++activations; }};
    }
    // The path is put together here, apart from the hub, so a hub that looks elsewhere fails these
    // tests.
    std::filesystem::path crashFolder() const {
        return data.path() / "example.vantry.PemberfoldTumbletoe" / "Crash Reports";
    }
};

TEST_F(MenuActions, TheManualCheckSaysWhyThereIsNoReport) {
    struct Case {
        const char* name;
        bool recorder;
        bool folder;
        const char* message;
        const char* informative;
    };
    const Case cases[] = {
        {"no recorder", false, false, "Crash Reports Could Not Be Checked",
         "The application support folder is unavailable."},
        {"no folder yet", true, false, "Crash Reports Could Not Be Checked", "No such file or directory"},
        {"nothing pending", true, true, "Check for Crash Reports",
         "No pending crash reports were found for Pemberfold Tumbletoe."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one temporary folder, so what the last one left is removed. The second
        // case depends on the folder being absent, not merely empty.
        std::filesystem::remove_all(crashFolder());
        if (c.folder) std::filesystem::create_directories(crashFolder());
        alerts.alerts.clear();
        // A new hub for each case, made once the folder is in the state that the case calls for.
        VantryMenuActions hub(product(), preferences, false, nullptr, services(c.recorder));
        EXPECT_EQ(hub.crashReports() != nullptr, c.recorder);
        hub.checkForCrashReports();
        ASSERT_EQ(alerts.alerts.size(), 1u);
        EXPECT_EQ(alerts.alerts[0].message, QString(c.message));
        EXPECT_EQ(alerts.alerts[0].informative, QString(c.informative));
        EXPECT_FALSE(alerts.alerts[0].sheet);
        // With no report to look at, the check ends in the alert and makes no crash window.
        EXPECT_EQ(hub.crashWindow(), nullptr);
    }
}

TEST_F(MenuActions, APendingRecordIsReviewedInOneCrashWindowAndTheLogWindowIsMadeOnce) {
    std::filesystem::create_directories(crashFolder());
    // A short made-up record. It is written before the hub is made, so it counts as left by an
    // earlier run.
    std::ofstream(crashFolder() / "6F9619FF-8B86-4011-B42D-00C04FC964FF.report")
        << "Vantry crash diagnostic\nSignal: SIGSEGV\n\nEnd of diagnostic\n";
    VantryMenuActions hub(product(), preferences, false, nullptr, services());
    hub.showDebugLog();
    VantryLogWindow* log = hub.logWindow();
    ASSERT_NE(log, nullptr);
    hub.showDebugLog();
    // The same pointer shows that the second call reused the window.
    EXPECT_EQ(hub.logWindow(), log);
    EXPECT_TRUE(log->window()->isVisible());

    // The log window's "Check for Crash Reports…" goes through the hub.
    log->checkForCrashReports();
    // A record is pending, so the check opens the crash window and the "nothing found" alert must
    // not appear.
    EXPECT_TRUE(alerts.alerts.empty());
    VantrySupportWindow* window = hub.crashWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isReviewingIncident());

    // Checking again while it reviews brings the same window to the front, the program first.
    EXPECT_EQ(activations, 0);
    // The count goes from 0 to 1 here: opening the crash window did not activate the program, but
    // bringing it forward again does.
    hub.checkForCrashReports();
    EXPECT_EQ(hub.crashWindow(), window);
    EXPECT_EQ(activations, 1);

    // With nothing pending, the alert is a sheet on the log window.
    std::filesystem::remove(crashFolder() / "6F9619FF-8B86-4011-B42D-00C04FC964FF.report");
    // The record is gone from the folder, so this check finds nothing even though one was under
    // review a moment ago.
    hub.checkForCrashReports();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, QString("Check for Crash Reports"));
    // The log window is still open from above, so the alert attaches to it. In the test before
    // this one no window was open and the alert stood alone.
    EXPECT_EQ(alerts.alerts[0].window.data(), log->window());
}

} // namespace

// The log and crash windows are widgets, so this runner too needs a full QApplication.
int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
