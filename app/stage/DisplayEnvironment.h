#pragma once

#include "platform/core/DisplayList.h"
#include "platform/core/MainLoop.h"
#include "platform/core/SessionEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tumbletoe {

// Tells its owner when the machine or its displays go to sleep or wake, when the user's login
// session leaves or returns to the console, when the workspace changes and when the screens change
// (the system's notices plus a one-second comparison of the screens while the machine is active).
// One instance, main thread only; the owner sets onChange before start().
class DisplayEnvironment {
public:
    enum class Change {
        activity, // the machine became active or inactive
        layout,   // the screens changed
        space,    // the workspace changed
    };

    DisplayEnvironment(platform::MainLoop& loop, platform::DisplayList& displays, platform::SessionEvents& session);
    ~DisplayEnvironment();
    DisplayEnvironment(const DisplayEnvironment&) = delete;
    DisplayEnvironment& operator=(const DisplayEnvironment&) = delete;

    // The machine announced that it goes to sleep and has not woken since.
    bool computerAsleep() const { return computerAsleep_; }
    // Every display is asleep.
    bool displaysAsleep() const { return displaysAsleep_; }
    // The user's login session is not on the console.
    bool sessionInactive() const { return sessionInactive_; }

    std::function<void(Change)> onChange;

    // Reads the session's state and the screens and starts watching; does nothing when started.
    void start();
    // Stops watching and drops onChange; notices still on their way are ignored, even after a
    // later start().
    void stop();

    // The interval of the screen comparison, in seconds.
    static constexpr double layoutPollInterval = 1.0;
    static constexpr double layoutPollTolerance = 0.2;

private:
    // What the comparison looks at of one screen.
    struct ScreenLayout {
        std::optional<std::uint32_t> number;
        platform::DisplayRect frame;
        platform::DisplayRect visibleFrame;
        double backingScale = 1;
        bool operator==(const ScreenLayout&) const = default;
    };
    enum class Flag { computerAsleep, displaysAsleep, sessionInactive };

    bool started() const { return sessionObserver_ != 0 || displaysObserver_ != 0; }
    bool inactive() const { return computerAsleep_ || displaysAsleep_ || sessionInactive_; }
    std::vector<ScreenLayout> currentLayout() const;
    void handle(platform::SessionEvent event);
    void screensChanged();
    void setFlag(Flag flag, bool value);
    void updateLayoutPoll();
    void pollLayout(std::uint64_t poll);
    void report(Change change);

    platform::MainLoop& loop_;
    platform::DisplayList& displays_;
    platform::SessionEvents& session_;
    bool computerAsleep_ = false;
    bool displaysAsleep_ = false;
    bool sessionInactive_ = false;
    platform::SessionEvents::ObserverId sessionObserver_ = 0;
    platform::DisplayList::ObserverId displaysObserver_ = 0;
    // Captured by every observation; renewed on stop so that late notices are ignored.
    std::uint64_t observationID_ = 1;
    platform::ScopedTimer layoutTimer_;
    // Which poll the running timer is; a tick of an earlier one does nothing.
    std::uint64_t layoutPoll_ = 0;
    std::vector<ScreenLayout> lastLayout_;
    // Held weakly by the observations and the poll: they do nothing once the environment is gone.
    std::shared_ptr<DisplayEnvironment*> self_;
};

} // namespace tumbletoe
