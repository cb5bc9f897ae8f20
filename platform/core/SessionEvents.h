#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// What the desktop session announces about the machine, its displays, the user's login session and
// its workspaces.
enum class SessionEvent {
    willSleep,              // the machine is about to sleep
    didWake,                // the machine woke from sleep
    displaysDidSleep,       // the displays were powered down to save energy
    displaysDidWake,        // the displays were powered up again
    sessionDidResignActive, // the user's login session left the console (another session took it, or it locked)
    sessionDidBecomeActive, // the session is on the console again
    workspaceDidChange,     // the current workspace changed
};

// The machine's and the login session's state as the session reports it. Where a source is
// missing the machine counts as awake and the session as active. Main thread only.
class SessionEvents {
public:
    using ObserverId = std::uint64_t; // 0 is never a valid observer

    virtual ~SessionEvents() = default;

    // Whether the display with the system's number is powered down.
    virtual bool isDisplayAsleep(std::uint32_t number) const = 0;
    // Whether the user's login session is on the console; none while the system has not said.
    virtual std::optional<bool> sessionOnConsole() const = 0;

    // Calls `observer` on the main thread for each event. Observers may remove themselves (or
    // others) from within the call; a removed observer is not called again.
    virtual ObserverId addObserver(std::function<void(SessionEvent)> observer) = 0;
    virtual void removeObserver(ObserverId observer) = 0;
};

} // namespace platform
