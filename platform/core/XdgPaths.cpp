/*
 * Resolves the config, data and cache folders from their variables or else from a subfolder of
 * home(), while the runtime folder has no fallback and may come back empty.
 */
#include "platform/core/XdgPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform::XdgPaths {
namespace {

// An empty path stands for unset, empty and relative alike, so callers need only test empty().
std::filesystem::path absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path underHome(const char* variable, const char* fallback) {
    auto path = absoluteVariable(variable);
    return path.empty() ? home() / fallback : path;
}

} // namespace

std::filesystem::path home() {
    auto path = absoluteVariable("HOME");
    if (!path.empty()) return path;
    // Without a usable HOME the user database entry is tried, and /tmp is the last resort.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/tmp";
}

std::filesystem::path configHome() { return underHome("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path dataHome() { return underHome("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path cacheHome() { return underHome("XDG_CACHE_HOME", ".cache"); }
std::filesystem::path runtimeDir() { return absoluteVariable("XDG_RUNTIME_DIR"); }

} // namespace platform::XdgPaths
