// The session back end against a logind fake on a private system bus, and the X server it runs on:
// a private Xvfb of its own (which has no DPMS; the workspace test writes its root window's
// properties), or the offscreen platform (no X11 at all).
#include "platform/session/QtSessionEvents.h"
#include "tests/session/LogindFake.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using platform::QtSessionEvents;
using platform::QtSessionEventsOptions;
using platform::SessionEvent;
using test_support::LogindFake;

namespace {

test_support::PrivateSystemBus* systemBus = nullptr;

bool onX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

using test_support::waitFor;

// Waits for an answer of the logind fake to a call made now on the program's system bus connection.
// The fake sends it after every signal it sent before, and the connection delivers in order, so by
// then the watchers have been told everything the fake has said so far.
bool heardAllLogindSaid() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(getpid());
    QDBusPendingCallWatcher answer(QDBusConnection::systemBus().asyncCall(call));
    // Told through the event loop, after what came before it (isFinished() may hold sooner).
    bool told = false;
    QObject::connect(&answer, &QDBusPendingCallWatcher::finished, [&] { told = true; });
    return waitFor([&] { return told; }) && !answer.isError();
}

struct Watch {
    std::vector<std::string> diagnostics;
    std::vector<SessionEvent> events;
    std::unique_ptr<QtSessionEvents> session;

    explicit Watch(QtSessionEventsOptions options = {}) {
        session = std::make_unique<QtSessionEvents>([this](std::string_view line) { diagnostics.emplace_back(line); },
                                                    std::move(options));
        session->addObserver([this](SessionEvent event) { events.push_back(event); });
    }
    bool known() {
        return waitFor([this] { return session->loginSessionKnown(); });
    }
    bool received(std::size_t count) {
        return waitFor([this, count] { return events.size() >= count; });
    }
    std::size_t linesWith(const std::string& text) const {
        std::size_t count = 0;
        for (const std::string& line : diagnostics)
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }
};

struct SessionID {
    explicit SessionID(const char* id) {
        if (id) {
            setenv("XDG_SESSION_ID", id, 1);
        } else {
            unsetenv("XDG_SESSION_ID");
        }
    }
    ~SessionID() { unsetenv("XDG_SESSION_ID"); }
};

struct QtSessionEventsTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(systemBus && !systemBus->address().empty()) << systemBus->error(); }
};

} // namespace

TEST_F(QtSessionEventsTest, ReportsSleepWakeLockUnlockAndTheSessionsActiveState) {
    LogindFake logind(systemBus->address(), QStringLiteral("7"));
    ASSERT_TRUE(logind.ok());
    const SessionID id("7");
    Watch watch;
    ASSERT_TRUE(watch.known());
    EXPECT_EQ(watch.session->sessionOnConsole(), true);
    EXPECT_TRUE(watch.events.empty()) << "an active session is no news";

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<SessionEvent> events; // what arrives, in order
    };
    const Step steps[] = {
        {"sleep", [&] { logind.prepareForSleep(true); }, {SessionEvent::willSleep}},
        {"wake", [&] { logind.prepareForSleep(false); }, {SessionEvent::didWake}},
        {"lock", [&] { logind.lock(); }, {SessionEvent::sessionDidResignActive}},
        {"unlock", [&] { logind.unlock(); }, {SessionEvent::sessionDidBecomeActive}},
        {"another session takes the console", [&] { logind.setActive(false); }, {SessionEvent::sessionDidResignActive}},
        // Locked while away, unlocked while still away: no news until the session is back.
        {"away, locked, unlocked, back",
         [&] {
             logind.lock();
             logind.unlock();
             logind.setActive(true);
         },
         {SessionEvent::sessionDidBecomeActive}},
        {"Active named as invalidated is read again",
         [&] { logind.setActive(false, true); },
         {SessionEvent::sessionDidResignActive}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        watch.events.clear();
        step.act();
        ASSERT_TRUE(watch.received(step.events.size()));
        ASSERT_TRUE(heardAllLogindSaid());
        EXPECT_EQ(watch.events, step.events);
    }
    EXPECT_EQ(watch.session->sessionOnConsole(), false);
    EXPECT_EQ(watch.linesWith("logind"), 0u);
}

TEST_F(QtSessionEventsTest, FindsItsSessionByProcessAndReportsOneThatStartsAway) {
    LogindFake logind(systemBus->address(), QStringLiteral("3"), false);
    ASSERT_TRUE(logind.ok());
    const SessionID id(nullptr);
    Watch watch;
    ASSERT_TRUE(watch.known());
    ASSERT_TRUE(watch.received(1));
    EXPECT_EQ(watch.events, std::vector<SessionEvent>{SessionEvent::sessionDidResignActive});
    EXPECT_EQ(watch.session->sessionOnConsole(), false);
    logind.setActive(true);
    ASSERT_TRUE(watch.received(2));
    EXPECT_EQ(watch.events.back(), SessionEvent::sessionDidBecomeActive);
}

TEST_F(QtSessionEventsTest, WithoutLogindOrWithoutItsSessionTheMachineIsAwakeAndTheSessionActive) {
    {
        SCOPED_TRACE("no logind on the bus");
        const SessionID id("7");
        Watch watch;
        ASSERT_TRUE(watch.known());
        EXPECT_EQ(watch.session->sessionOnConsole(), std::nullopt);
        EXPECT_FALSE(watch.session->isDisplayAsleep(0));
        EXPECT_TRUE(watch.events.empty());
        EXPECT_EQ(watch.linesWith("logind is not on the system bus"), 1u);
        EXPECT_EQ(watch.linesWith("logind"), 1u) << "said once";
    }
    {
        SCOPED_TRACE("no system bus at all");
        Watch watch(QtSessionEventsOptions{
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")), 2});
        ASSERT_TRUE(watch.known());
        EXPECT_EQ(watch.session->sessionOnConsole(), std::nullopt);
        EXPECT_EQ(watch.linesWith("the system bus is unavailable"), 1u);
        EXPECT_EQ(watch.linesWith("logind"), 0u);
    }
    {
        SCOPED_TRACE("logind knows another session");
        LogindFake logind(systemBus->address(), QStringLiteral("7"));
        ASSERT_TRUE(logind.ok());
        const SessionID id("12");
        Watch watch;
        ASSERT_TRUE(watch.known());
        EXPECT_EQ(watch.session->sessionOnConsole(), std::nullopt);
        EXPECT_EQ(watch.linesWith("logind knows no login session of this program"), 1u);
        // The lock is sent first, so it would have come first.
        logind.lock();
        logind.prepareForSleep(true);
        ASSERT_TRUE(watch.received(1));
        EXPECT_EQ(watch.events, std::vector<SessionEvent>{SessionEvent::willSleep}) << "sleep is still watched";
    }
}

TEST_F(QtSessionEventsTest, ARemovedObserverHearsNothing) {
    LogindFake logind(systemBus->address(), QStringLiteral("7"));
    ASSERT_TRUE(logind.ok());
    const SessionID id("7");
    Watch watch;
    ASSERT_TRUE(watch.known());
    std::vector<SessionEvent> removedHeard;
    platform::SessionEvents::ObserverId self = 0;
    self = watch.session->addObserver([&](SessionEvent event) {
        removedHeard.push_back(event);
        watch.session->removeObserver(self);
    });
    const platform::SessionEvents::ObserverId other =
        watch.session->addObserver([&](SessionEvent event) { removedHeard.push_back(event); });
    watch.session->removeObserver(other);
    logind.prepareForSleep(true);
    logind.prepareForSleep(false);
    // A lock after them, as a marker: once the watch, still an observer, has it, the removed ones
    // have had every chance to hear the sleep and the wake.
    logind.lock();
    ASSERT_TRUE(watch.received(3));
    EXPECT_EQ(watch.events.back(), SessionEvent::sessionDidResignActive);
    EXPECT_EQ(removedHeard, std::vector<SessionEvent>{SessionEvent::willSleep}) << "only the first, to the first";
}

TEST_F(QtSessionEventsTest, AWorkspaceChangeOnTheRootWindowIsReported) {
    if (!onX11()) GTEST_SKIP() << "needs an X display";
    Watch watch;
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            other, xcb_intern_atom(other, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return value;
    };
    const auto set = [&](xcb_atom_t property, std::uint32_t value) {
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(other);
    };
    const xcb_atom_t currentDesktop = atom("_NET_CURRENT_DESKTOP");
    set(currentDesktop, 1);
    ASSERT_TRUE(watch.received(1));
    // Another root property is not a workspace change; the next desktop is.
    set(atom("_TUMBLETOE_UNRELATED"), 5);
    set(currentDesktop, 0);
    // The other property changed before the second desktop: had it counted, it would be here by now.
    ASSERT_TRUE(watch.received(2));
    EXPECT_EQ(watch.events,
              (std::vector<SessionEvent>{SessionEvent::workspaceDidChange, SessionEvent::workspaceDidChange}));
    xcb_delete_property(other, root, currentDesktop);
    xcb_flush(other);
    xcb_disconnect(other);
}

TEST_F(QtSessionEventsTest, AServerWithoutDisplayPowerOrNoX11LeavesTheDisplaysAwakeAndSaysSoOnce) {
    Watch watch;
    ASSERT_TRUE(watch.known());
    EXPECT_FALSE(watch.session->isDisplayAsleep(0));
    if (onX11()) {
        EXPECT_EQ(watch.linesWith("the X server reports no display power state (DPMS)"), 1u);
        EXPECT_EQ(watch.linesWith("no X11"), 0u);
    } else {
        EXPECT_EQ(watch.linesWith("there is no X11 display connection"), 1u);
        EXPECT_EQ(watch.linesWith("DPMS"), 0u);
    }
}

int main(int argc, char** argv) {
    test_support::PrivateSystemBus bus;
    systemBus = &bus;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    return test_support::runTestsOnPrivateDisplay<QGuiApplication>(argc, argv, {});
}
