// The welcome window over the controller's fakes.

#include "app/ui/WelcomeWindowController.h"

#include "tests/core/controller/ControllerTesting.h"
#include "tests/support/OffscreenMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;

// Members are destroyed in reverse order, so the window goes before the harness whose controller
// and preferences it was given. The window's callback captures this, so a Fixture must stay where
// it is once make() has run.
struct Fixture {
    ControllerHarness harness;
    std::unique_ptr<WelcomeWindowController> welcome;
    std::vector<QScreen*> settingsScreens;

    // Builds in order of need: change edits the services before the controller is made from them,
    // and the window comes last because it takes the started controller and its editor. An empty
    // change leaves the harness's services as they are.
    void make(const std::function<void(CompanionControllerServices&)>& change = {}) {
        CompanionControllerServices services = harness.services();
        if (change) change(services);
        harness.controller = std::make_unique<CompanionController>(*harness.preferences, services);
        harness.start();
        welcome =
            std::make_unique<WelcomeWindowController>(*harness, harness->editor(), *harness.preferences,
                                                      [this](QScreen* screen) { settingsScreens.push_back(screen); });
    }
};

TEST(Welcome, TheLoginRowFollowsTheLoginItem) {
    // An empty services or after function skips that step; the four flags are what the window must
    // show once presented.
    struct Case {
        const char* name;
        std::function<void(CompanionControllerServices&)> services;
        std::function<void(Fixture&)> after;
        bool checked, enabled, statusShown, approvalShown;
    };
    const std::vector<Case> cases{
        {"not registered", {}, {}, false, true, false, false},
        {"enabled",
         {},
         [](Fixture& f) { ASSERT_TRUE(f.harness->editor().login().setEnabled(true)); },
         true,
         true,
         false,
         false},
        {"no program to start",
         [](CompanionControllerServices& s) { s.loginLocation->executable = std::nullopt; },
         {},
         false,
         true,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.make(c.services);
        // The login item changes after the window object is built but before it is presented, so a
        // state read just at construction would be stale here.
        if (c.after) c.after(f);
        f.welcome->present();
        EXPECT_EQ(f.welcome->openAtLogin().isChecked(), c.checked);
        EXPECT_EQ(f.welcome->openAtLogin().isEnabled(), c.enabled);
        // isVisibleTo asks whether the label would show whenever the window does, so the answer
        // rests on the label's own hiding and not on the window being on screen.
        EXPECT_EQ(f.welcome->loginStatus().isVisibleTo(&f.welcome->window()), c.statusShown);
        EXPECT_EQ(f.welcome->loginApproval().isVisibleTo(&f.welcome->window()), c.approvalShown);
        EXPECT_EQ(f.welcome->loginStatus().text().toStdString(), f.harness->editor().login().statusText());
        f.welcome->close();
        f.harness->stop(true);
    }
}

TEST(Welcome, AFailedWriteFlipsTheBoxBackWithOneAlert) {
    Fixture f;
    f.make();
    f.welcome->present();
    ASSERT_TRUE(f.welcome->showAtStartup().isChecked());
    // Counting from here keeps alerts raised during start-up out of the result.
    const std::size_t before = f.harness.alerts.alerts.size();
    f.harness.failWrites();
    f.welcome->showAtStartup().click();
    EXPECT_TRUE(f.welcome->showAtStartup().isChecked());
    ASSERT_EQ(f.harness.alerts.alerts.size(), before + 1);
    EXPECT_EQ(f.harness.alerts.alerts.back().message, "Could not save the startup preference");
    EXPECT_EQ(f.harness.alerts.alerts.back().informative, "Check available disk space and try again.");
    // The box starts checked although nothing is stored, so on is the default, and the failed
    // click must not leave a value behind.
    EXPECT_FALSE(f.harness.stored(WelcomeWindowController::showAtStartupKey).has_value());

    // Writes succeed again. The box was flipped back to checked, so the same click now turns it
    // off and stores false, with no second alert.
    f.harness.domain->failingSynchronizations = 0;
    f.welcome->showAtStartup().click();
    EXPECT_FALSE(f.welcome->showAtStartup().isChecked());
    EXPECT_EQ(f.harness.alerts.alerts.size(), before + 1);
    ASSERT_TRUE(f.harness.stored(WelcomeWindowController::showAtStartupKey).has_value());
    EXPECT_FALSE(f.harness.stored(WelcomeWindowController::showAtStartupKey)->asBool());
}

TEST(Welcome, ReturnIsDoneAndOpenSettingsPassesItsScreen) {
    Fixture f;
    f.make();
    f.welcome->present();
    // The artwork cache has not loaded the picture: the application icon stands in.
    EXPECT_TRUE(f.welcome->showsApplicationIcon());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.welcome->window()));
    // The key goes to the check box, not to a button: Return must close the window from there
    // without opening the settings.
    QTest::keyClick(&f.welcome->showAtStartup(), Qt::Key_Return);
    EXPECT_FALSE(f.welcome->window().isVisible());
    EXPECT_TRUE(f.settingsScreens.empty());

    f.welcome->present();
    // Read before the click, which closes the window.
    QScreen* screen = f.welcome->window().screen();
    f.welcome->openSettingsButton().click();
    EXPECT_FALSE(f.welcome->window().isVisible());
    ASSERT_EQ(f.settingsScreens.size(), 1u);
    EXPECT_EQ(f.settingsScreens[0], screen);
    // The picture is optional and checks nothing; the click closed the window, so it is presented
    // again before the grab.
    if (const char* folder = std::getenv("TUMBLETOE_SHOTS")) {
        f.welcome->present();
        f.welcome->window().grab().save(QString::fromStdString(std::string(folder) + "/welcome.png"));
    }
}

} // namespace
} // namespace tumbletoe

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
