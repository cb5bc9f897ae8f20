// The Qt platform the program asks for, over a table of sessions' environments.
#include "app/main/PlatformChoice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

// Each row's variables reach qtPlatformToAskFor through a lookup callback, so the result does not
// depend on the environment the test itself runs in.
TEST(PlatformChoice, X11UnlessTheUserChoseAPlatformOrThereIsNoXDisplay) {
    struct Case {
        const char* session;
        std::map<std::string, std::string> environment;
        // Empty when the program should ask for no platform, as when QT_QPA_PLATFORM already names
        // one.
        std::optional<std::string> asked;
    };
    // A missing X display alone does not rule out xcb: with nothing set it is still expected, and
    // only with WAYLAND_DISPLAY set does an absent or empty DISPLAY give nullopt.
    const std::vector<Case> cases = {
        {"X11", {{"DISPLAY", ":0"}}, "xcb"},
        {"Wayland with XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "xcb"},
        {"Wayland without XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt},
        {"Wayland, an empty X display", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ""}}, std::nullopt},
        {"nothing set", {}, "xcb"},
        {"an empty choice", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", ""}}, "xcb"},
        {"the user's Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, std::nullopt},
        {"the user's X11", {{"QT_QPA_PLATFORM", "xcb"}}, std::nullopt},
        {"offscreen", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto asked = qtPlatformToAskFor([&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            // Like getenv, null means unset and "" means set but empty; the rows with empty values
            // need that difference.
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(asked, c.asked) << c.session;
    }
}

} // namespace
} // namespace tumbletoe
