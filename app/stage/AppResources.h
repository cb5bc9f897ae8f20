#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tumbletoe {

// Which distribution channel this build belongs to.
namespace AppDistribution {

// The information dictionary's text under "VantryDistributionChannel", unchanged; "development"
// when the key is absent or holds something other than text. Read at every call.
std::string channel();

} // namespace AppDistribution

// Resource files inside the application's resource folder.
namespace AppResources {

// <resource folder>/<directory>/<filename>, or nothing when the resource folder is missing or the
// request could name anything outside it: a file name with "/" or "..", a directory with "..",
// an empty or absolute directory, "." or ".." as a path part, an empty file name, or a NUL.
// Whether the file exists is not tested.
std::optional<std::filesystem::path> url(std::string_view directory, std::string_view filename);

// The same below the given resource folder.
std::optional<std::filesystem::path> url(std::string_view directory, std::string_view filename,
                                         const std::filesystem::path& resourceFolder);

} // namespace AppResources

} // namespace tumbletoe
