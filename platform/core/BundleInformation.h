#pragma once

#include "platform/core/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The application's information dictionary, made from the build's constants:
//   "CFBundleIdentifier", "CFBundleName", "CFBundleDisplayName", "CFBundleShortVersionString",
//   "CFBundleVersion", "VantryBuildDate" (ISO 8601 text), "VantryPrerelease" (Boolean),
//   "VantryDistributionChannel" (absent when the build names none), "VantryServiceHost".
namespace platform::BundleInformation {

// The value under key in the main bundle's information dictionary.
std::optional<PropertyListValue> object(std::string_view key);

// The main bundle's identifier ("CFBundleIdentifier").
std::string bundleIdentifier();

// The dictionary made from the build's constants.
const PropertyListDictionary& builtIn();

// Replaces the main bundle's information dictionary (nothing: back to the built-in one). For tests.
void substitute(std::optional<PropertyListDictionary> dictionary);

// The resource folder: <executable folder>/resources in the build tree, else
// <executable folder>/../share/<bundle identifier> for an installed program; nothing when
// neither exists.
std::optional<std::filesystem::path> resourceFolder();

// The folder of the running executable, from /proc/self/exe.
std::optional<std::filesystem::path> executableFolder();

} // namespace platform::BundleInformation
