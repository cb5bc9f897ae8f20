// The display environment over a scripted session and screen list, on the manual loop.
#include "app/stage/DisplayEnvironment.h"

#include "platform/core/testing/FakeSessionEvents.h"
#include "platform/core/testing/ManualDisplayList.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

using namespace tumbletoe;
using platform::DisplayDescription;
using platform::SessionEvent;
using Change = DisplayEnvironment::Change;

namespace {

// Builds a screen at height 0 whose visible frame is 30 shorter than the full one. The number may
// be missing, as for a screen the system cannot identify.
DisplayDescription screen(std::optional<std::uint32_t> number, double x, double width = 1920, double height = 1080) {
    DisplayDescription d;
    d.number = number;
    d.name = "Screen";
    d.frame = {x, 0, width, height};
    d.visibleFrame = {x, 0, width, height - 30};
    return d;
}

// Builds an environment over two screens but does not start it, so each test can arrange the
// system first. The loop, screens and session are declared before the environment and so outlive
// it.
struct Fixture : ::testing::Test {
    platform::ManualMainLoop loop;
    platform::ManualDisplayList screens;
    platform::FakeSessionEvents session{loop};
    std::unique_ptr<DisplayEnvironment> environment;
    std::vector<Change> changes;

    Fixture() {
        screens.screens = {screen(1, 0), screen(2, 1920)};
        environment = std::make_unique<DisplayEnvironment>(loop, screens, session);
        environment->onChange = [this](Change change) { changes.push_back(change); };
    }
    void send(SessionEvent event) {
        // The fake session only queues the notice; it reaches the environment when the loop runs.
        // Tests that need a notice still on its way call session.send() directly.
        session.send(event);
        loop.runPending();
    }
    bool active() const {
        return !environment->computerAsleep() && !environment->displaysAsleep() && !environment->sessionInactive();
    }
};

using DisplayEnvironmentStart = Fixture;
using DisplayEnvironmentActivity = Fixture;
using DisplayEnvironmentLayout = Fixture;
using DisplayEnvironmentStop = Fixture;

} // namespace

TEST_F(DisplayEnvironmentStart, ReadsTheDisplaysAndTheSessionFromTheSystem) {
    struct Case {
        const char* name;
        std::vector<DisplayDescription> screens;
        std::set<std::uint32_t> asleep;
        // Empty when the system gives no answer, which must count as an active session.
        std::optional<bool> onConsole;
        bool displaysAsleep;
        bool sessionInactive;
    };
    // The displays count as asleep when there is at least one numbered screen and all the numbered
    // ones are asleep. With screen 1 asleep beside an unnumbered one the result is true; with no
    // numbered screen it is false, whatever the asleep set holds.
    const Case cases[] = {
        {"no screens", {}, {1, 2}, true, false, false},
        {"every numbered screen asleep", {screen(1, 0), screen(2, 1920)}, {1, 2}, true, true, false},
        {"one of two asleep", {screen(1, 0), screen(2, 1920)}, {2}, true, false, false},
        {"a screen without a number is passed over",
         {screen(1, 0), screen(std::nullopt, 1920)},
         {1},
         true,
         true,
         false},
        {"no numbers at all", {screen(std::nullopt, 0)}, {0, 1}, true, false, false},
        {"session off the console", {screen(1, 0)}, {}, false, false, true},
        {"the system cannot say", {screen(1, 0)}, {}, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens.screens = c.screens;
        session.asleepDisplays = c.asleep;
        session.onConsole = c.onConsole;
        // The fixture's own environment is never started here, so the timer count below belongs to
        // this one alone.
        DisplayEnvironment fresh(loop, screens, session);
        fresh.onChange = [this](Change change) { changes.push_back(change); };
        fresh.start();
        EXPECT_FALSE(fresh.computerAsleep());
        EXPECT_EQ(fresh.displaysAsleep(), c.displaysAsleep);
        EXPECT_EQ(fresh.sessionInactive(), c.sessionInactive);
        // The poll runs exactly while active.
        EXPECT_EQ(loop.timerCount(), c.displaysAsleep || c.sessionInactive ? 0u : 1u);
        fresh.stop();
        EXPECT_EQ(loop.timerCount(), 0u);
    }
    EXPECT_TRUE(changes.empty()) << "starting reports nothing";
}

TEST_F(DisplayEnvironmentStart, ASecondStartWhileStartedDoesNothing) {
    environment->start();
    session.asleepDisplays = {1, 2};
    environment->start();
    // Both displays were put to sleep between the two starts, so a second reading would have
    // turned this true.
    EXPECT_FALSE(environment->displaysAsleep()) << "not read again";
    EXPECT_EQ(session.observerCount(), 1u);
    EXPECT_EQ(screens.observerCount(), 1u);
    EXPECT_EQ(loop.timerCount(), 1u);
}

TEST_F(DisplayEnvironmentActivity, SleepAndWakeStopAndRestartThePoll) {
    environment->start();
    send(SessionEvent::willSleep);
    EXPECT_TRUE(environment->computerAsleep());
    EXPECT_EQ(changes, std::vector<Change>{Change::activity});
    EXPECT_EQ(loop.timerCount(), 0u);

    // Asleep: a changed layout is not noticed, and a second reason to be inactive changes nothing.
    screens.screens.pop_back();
    // Long enough for five ticks, had the poll been running.
    loop.advance(5);
    send(SessionEvent::displaysDidSleep);
    send(SessionEvent::sessionDidResignActive);
    EXPECT_TRUE(environment->displaysAsleep()) << "the flag is stored even so";
    EXPECT_EQ(changes, std::vector<Change>{Change::activity});

    send(SessionEvent::didWake);
    send(SessionEvent::displaysDidWake);
    // Two of the three reasons to be inactive are gone. The change is reported when the last one
    // goes, since only the step between active and inactive is news.
    EXPECT_EQ(changes, std::vector<Change>{Change::activity}) << "the session is still away";
    send(SessionEvent::sessionDidBecomeActive);
    EXPECT_TRUE(active());
    EXPECT_EQ(changes, (std::vector<Change>{Change::activity, Change::activity}));
    EXPECT_EQ(loop.timerCount(), 1u);
    // The layout compared is still the one taken at start: the screen that went is reported at the
    // next tick of the new poll.
    loop.advance(1);
    EXPECT_EQ(changes, (std::vector<Change>{Change::activity, Change::activity, Change::layout}));
}

TEST_F(DisplayEnvironmentActivity, RepeatedNoticesGiveOneChangeAndAWorkspaceChangeIsReportedEachTime) {
    environment->start();
    send(SessionEvent::willSleep);
    send(SessionEvent::willSleep);
    send(SessionEvent::didWake);
    send(SessionEvent::didWake);
    send(SessionEvent::workspaceDidChange);
    send(SessionEvent::workspaceDidChange);
    EXPECT_EQ(changes, (std::vector<Change>{Change::activity, Change::activity, Change::space, Change::space}));
}

TEST_F(DisplayEnvironmentLayout, ThePollReportsOnlyADifferenceAtItsNextTick) {
    environment->start();
    loop.advance(3);
    EXPECT_TRUE(changes.empty());

    // Several changes between two ticks come as one report, at the tick.
    loop.advance(0.25);
    screens.screens.push_back(screen(3, 3840));
    loop.advance(0.25);
    screens.screens[0].visibleFrame.height -= 10;
    // The poll ticks once a second. The three parts add up to 0.99 s since the last tick, so the
    // 0.01 s below reaches the next one and both edits arrive together.
    loop.advance(0.49);
    EXPECT_TRUE(changes.empty());
    loop.advance(0.01);
    EXPECT_EQ(changes, std::vector<Change>{Change::layout});
    loop.advance(5);
    EXPECT_EQ(changes, std::vector<Change>{Change::layout});

    struct Case {
        const char* name;
        std::function<void(std::vector<DisplayDescription>&)> change;
        bool reported;
    };
    const Case cases[] = {
        {"the backing scale alone", [](auto& s) { s[1].scale = 2; }, true},
        {"a number that goes", [](auto& s) { s[1].number.reset(); }, true},
        {"a frame moved", [](auto& s) { s[2].frame.x += 1; }, true},
        {"the order of two screens", [](auto& s) { std::swap(s[0], s[1]); }, true},
        {"a visible frame of no height still counts", [](auto& s) { s[2].visibleFrame.height = 0; }, true},
        {"only the name", [](auto& s) { s[0].name = "Renamed"; }, false},
        {"only the refresh rate", [](auto& s) { s[0].refreshRate = 75; }, false},
    };
    // Rows build on each other: each edits the list the previous one left, including the third
    // screen added above, and the poll compares with the layout it last saw.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        c.change(screens.screens);
        loop.advance(1);
        EXPECT_EQ(changes.size(), c.reported ? 1u : 0u);
    }
}

TEST_F(DisplayEnvironmentLayout, AScaleThatIsNotANumberIsNotAChangeAtEveryTick) {
    // NaN is not equal to itself, so a plain comparison of this scale would find a new layout at
    // every tick. Infinity does equal itself and stands for the other value that is not finite.
    screens.screens[1].scale = std::numeric_limits<double>::quiet_NaN();
    screens.screens[0].frame.width = std::numeric_limits<double>::infinity();
    environment->start();
    loop.advance(5);
    EXPECT_TRUE(changes.empty());
}

TEST_F(DisplayEnvironmentLayout, TheSystemsNoticeIsReportedEvenWhenNothingDiffers) {
    environment->start();
    screens.changed();
    // Reported from within the notice, before the loop has moved.
    EXPECT_EQ(changes, std::vector<Change>{Change::layout});
    // The notice takes the new layout, so the poll does not report it a second time.
    screens.screens.pop_back();
    screens.changed();
    loop.advance(3);
    EXPECT_EQ(changes, (std::vector<Change>{Change::layout, Change::layout}));
}

TEST_F(DisplayEnvironmentStop, LateNoticesDoNothingEvenAfterALaterStart) {
    environment->start();
    session.send(SessionEvent::willSleep); // on its way
    environment->stop();
    EXPECT_EQ(session.observerCount(), 0u);
    EXPECT_EQ(screens.observerCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
    // stop() clears the callback, so it has to be set again before another start if changes are to
    // be heard.
    EXPECT_FALSE(environment->onChange) << "dropped";

    environment->onChange = [this](Change change) { changes.push_back(change); };
    environment->start();
    // The notice from before the stop comes up only now. It belongs to the earlier start and must
    // not be taken for one of the present observer's.
    loop.runPending();
    EXPECT_FALSE(environment->computerAsleep());
    EXPECT_TRUE(changes.empty());
    send(SessionEvent::willSleep);
    EXPECT_EQ(changes, std::vector<Change>{Change::activity}) << "notices of the new start arrive";
}

TEST_F(DisplayEnvironmentStop, ARestartReadsTheSystemAfreshAndThePollTakesANewLayout) {
    environment->start();
    environment->stop();
    screens.screens.pop_back();
    // Off the console, the second start runs no poll. The notice below makes the environment
    // active, and its poll compares with the layout read at that start.
    session.onConsole = false;
    environment->onChange = [this](Change change) { changes.push_back(change); };
    environment->start();
    EXPECT_TRUE(environment->sessionInactive());
    session.onConsole = true;
    send(SessionEvent::sessionDidBecomeActive);
    loop.advance(3);
    EXPECT_EQ(changes, std::vector<Change>{Change::activity}) << "the screen that went before start is not news";
}

TEST_F(DisplayEnvironmentStop, StoppingFromTheCallbackAndGoingAwayWithNoticesOnTheirWay) {
    environment->onChange = [this](Change change) {
        changes.push_back(change);
        // Clears onChange while that very callback is running, so nothing may follow it here. The
        // wake notice already queued must then be dropped.
        environment->stop();
    };
    environment->start();
    session.send(SessionEvent::willSleep);
    session.send(SessionEvent::didWake);
    loop.runPending();
    EXPECT_EQ(changes, std::vector<Change>{Change::activity});

    environment->onChange = [this](Change change) { changes.push_back(change); };
    environment->start();
    session.send(SessionEvent::workspaceDidChange);
    // Destroyed without stop() and with a notice still queued; running the loop afterwards must
    // not reach the freed object.
    environment.reset();
    loop.advance(3);
    EXPECT_EQ(changes, std::vector<Change>{Change::activity});
}
