// The display environment over the real back ends: Qt's screens on a private Xvfb with two monitors,
// logind (a fake on a private system bus) and the Qt main loop.
#include "app/stage/CompanionDisplay.h"
#include "app/stage/DisplayEnvironment.h"
#include "platform/qt/QtDisplayList.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/session/QtSessionEvents.h"
#include "tests/session/LogindFake.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using tumbletoe::CompanionDisplay;
using tumbletoe::DisplayEnvironment;
using Change = DisplayEnvironment::Change;

namespace {

// Both are filled in on the way from main to the tests: this one points at a local of main, so it
// stays valid until the last test is done.
test_support::PrivateSystemBus* systemBus = nullptr;
const test_support::PrivateDisplay* privateDisplay = nullptr;

using test_support::waitFor;

} // namespace

// Drives one environment through sleep, lock, a monitor change and stop. Each signal is sent after
// the state from the one before has shown, so two opposite signals cannot pass unseen between two
// looks.
TEST(DisplayEnvironmentOnXvfb, FollowsSleepTheSessionAndAMonitorThatGoesAndComes) {
    ASSERT_TRUE(systemBus && !systemBus->address().empty()) << systemBus->error();
    test_support::LogindFake logind(systemBus->address(), QStringLiteral("7"));
    ASSERT_TRUE(logind.ok());
    setenv("XDG_SESSION_ID", "7", 1);

    platform::QtMainLoop loop;
    platform::QtDisplayList screens;
    std::vector<std::string> diagnostics;
    platform::QtSessionEvents session([&](std::string_view line) { diagnostics.emplace_back(line); });
    // The fake answers from this same thread's event loop, so the session lookup can finish only
    // while the wait keeps that loop turning.
    ASSERT_TRUE(waitFor([&] { return session.loginSessionKnown(); }));
    DisplayEnvironment environment(loop, screens, session);
    std::vector<Change> changes;
    std::vector<std::size_t> connectedAtChange; // the displays connected as each change was told
    // The displays are counted inside the callback, which shows that the new layout can already be
    // read at the moment the change is told.
    environment.onChange = [&](Change change) {
        changes.push_back(change);
        connectedAtChange.push_back(CompanionDisplay::connected(screens).size());
    };
    environment.start();
    EXPECT_FALSE(environment.computerAsleep());
    EXPECT_FALSE(environment.displaysAsleep()) << "Xvfb has no DPMS";
    EXPECT_FALSE(environment.sessionInactive());
    ASSERT_EQ(CompanionDisplay::connected(screens).size(), 2u);

    logind.prepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return environment.computerAsleep(); }));
    logind.prepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return !environment.computerAsleep(); }));
    logind.lock();
    ASSERT_TRUE(waitFor([&] { return environment.sessionInactive(); }));
    logind.unlock();
    ASSERT_TRUE(waitFor([&] { return !environment.sessionInactive(); }));
    // One activity change for each of the four signals: sleep, wake, lock and unlock. An extra or
    // a layout change among them would fail here.
    EXPECT_EQ(changes, std::vector<Change>(4, Change::activity));

    changes.clear();
    connectedAtChange.clear();
    ASSERT_TRUE(privateDisplay->removeMonitor("right"));
    // back() needs a non-empty vector, so that is tested first; the next wait can leave the test
    // out because nothing clears the vector in between. The waits look at the last count and not
    // at how many changes came, so one monitor change may be told in several steps.
    ASSERT_TRUE(waitFor([&] { return !connectedAtChange.empty() && connectedAtChange.back() == 1; }));
    ASSERT_TRUE(privateDisplay->addMonitor({"right", 960, 0, 960, 1080}));
    ASSERT_TRUE(waitFor([&] { return connectedAtChange.back() == 2; }));
    for (Change change : changes) EXPECT_EQ(change, Change::layout);

    // Stopped, it hears nothing more. The session's other observer, still registered, hears the
    // sleep and a lock sent after it as a marker: by then the environment has had its chance.
    std::vector<platform::SessionEvent> heard;
    session.addObserver([&](platform::SessionEvent event) { heard.push_back(event); });
    environment.stop();
    logind.prepareForSleep(true);
    logind.lock();
    ASSERT_TRUE(waitFor([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector{platform::SessionEvent::willSleep, platform::SessionEvent::sessionDidResignActive}));
    EXPECT_FALSE(environment.computerAsleep()) << "stopped";
    EXPECT_FALSE(environment.sessionInactive()) << "stopped";
    unsetenv("XDG_SESSION_ID");
}

// The bus address has to be in the environment before the application object exists. The two
// monitors are 960 wide and share the 1920 screen, the right one starting at x 960, where the test
// later puts it back.
int main(int argc, char** argv) {
    test_support::PrivateSystemBus bus;
    systemBus = &bus;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    return test_support::runTestsOnPrivateDisplay<QGuiApplication>(
        argc, argv,
        test_support::PrivateDisplayOptions{1920, 1080, {{"left", 0, 0, 960, 1080}, {"right", 960, 0, 960, 1080}}},
        &privateDisplay);
}
