#pragma once

#include <filesystem>

// The XDG base folders of the user's session. An unset, empty or relative variable falls back
// to the default below $HOME, as the XDG base directory rules say.
namespace platform::XdgPaths {

std::filesystem::path home();
std::filesystem::path configHome(); // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path dataHome();   // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path cacheHome();  // $XDG_CACHE_HOME or ~/.cache
std::filesystem::path runtimeDir(); // $XDG_RUNTIME_DIR, empty when unset

} // namespace platform::XdgPaths
