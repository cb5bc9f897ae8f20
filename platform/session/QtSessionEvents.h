#pragma once

#include "platform/core/SessionEvents.h"

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace platform {

struct QtSessionEventsOptions {
    // The bus logind is on; the system bus when none is given.
    std::optional<QDBusConnection> bus;
    // How often the displays' power state is read, in seconds (the X server sends no notice).
    double displayPowerPollInterval = 2;
};

// The session's notices on Linux: sleep and wake from logind's PrepareForSleep, the login
// session's Active and LockedHint properties (only Booleans count) and its Lock and Unlock
// signals, the displays' power from the X
// server's DPMS state, and workspace changes from the root window's _NET_CURRENT_DESKTOP.
// Where a source is missing the machine counts as awake and the session as active, and
// `diagnostics` is told so once. Needs a QGuiApplication; main thread only.
class QtSessionEvents final : public SessionEvents {
public:
    explicit QtSessionEvents(std::function<void(std::string_view)> diagnostics, QtSessionEventsOptions options = {});
    ~QtSessionEvents() override;
    QtSessionEvents(const QtSessionEvents&) = delete;
    QtSessionEvents& operator=(const QtSessionEvents&) = delete;

    bool isDisplayAsleep(std::uint32_t number) const override;
    std::optional<bool> sessionOnConsole() const override;
    ObserverId addObserver(std::function<void(SessionEvent)> observer) override;
    void removeObserver(ObserverId observer) override;

    // Logind has said whether the login session is active, or is known to be missing.
    bool loginSessionKnown() const;

private:
    class Sources;
    std::unique_ptr<Sources> sources_;
};

} // namespace platform
