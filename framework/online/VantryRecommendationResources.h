#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// The framework's resource bundle: a folder named VantryKit_VantryKit.bundle (or .resources) in the
// program's resource folder, holding the recommendation catalogue and its artwork.
namespace VantryRecommendationResources {

inline constexpr std::string_view bundleName = "VantryKit_VantryKit.bundle";
inline constexpr std::string_view resourcesName = "VantryKit_VantryKit.resources";

// The bundle, looked for once per process in the resource folder; none when it is not there
// (the catalogue and the packaged artwork are then unavailable). Any thread.
const std::optional<std::filesystem::path>& bundle();

// The first bundle found in the candidates, in order: a candidate that is not an absolute path,
// or whose normalised path was tried already, is passed over; in each of the others
// VantryKit_VantryKit.bundle and then VantryKit_VantryKit.resources are looked for as folders.
std::optional<std::filesystem::path> locate(const std::vector<std::filesystem::path>& candidates);

} // namespace VantryRecommendationResources
