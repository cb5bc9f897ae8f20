#include "app/main/PlatformChoice.h"

#include <cstdlib>

namespace tumbletoe {

namespace {
constexpr char platformVariable[] = "QT_QPA_PLATFORM";
}

std::optional<std::string> qtPlatformToAskFor(const std::function<const char*(const char*)>& environment) {
    const char* chosen = environment(platformVariable);
    if (chosen && *chosen) return std::nullopt;
    // A Wayland session without XWayland has no X display to go to: Qt's own choice then.
    const auto set = [&](const char* name) {
        const char* value = environment(name);
        return value && *value;
    };
    if (set("WAYLAND_DISPLAY") && !set("DISPLAY")) return std::nullopt;
    return "xcb";
}

std::function<void()> askForQtPlatform() {
    const auto platform = qtPlatformToAskFor([](const char* name) { return std::getenv(name); });
    if (!platform) return [] {};
    ::setenv(platformVariable, platform->c_str(), 1);
    // Qt has read it once the application is made; the browser and the other programs started
    // later make their own choice.
    return [] { ::unsetenv(platformVariable); };
}

} // namespace tumbletoe
