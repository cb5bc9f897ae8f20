/*
 * Answers property lookups from a dictionary built once out of the build constants, or from a
 * substitute that replaces it whole. A mutex guards the substitute, and lookups by key return
 * copies, so a value stays valid after the substitute changes. Apart from that, it finds the
 * running executable through /proc and, starting there, the folder with its resources.
 */
#include "platform/core/BundleInformation.h"

#include "platform/core/BuildConstants.h"

#include <mutex>

namespace platform::BundleInformation {
namespace {

// Built at first use, so it is ready even for a call made during static initialization.
std::mutex& substituteMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<PropertyListDictionary>& substituted() {
    static std::optional<PropertyListDictionary> dictionary;
    return dictionary;
}

} // namespace

const PropertyListDictionary& builtIn() {
    static const PropertyListDictionary dictionary = [] {
        PropertyListDictionary values{
            {"CFBundleIdentifier", BuildConstants::bundleIdentifier},
            {"CFBundleName", BuildConstants::displayName},
            {"CFBundleDisplayName", BuildConstants::displayName},
            {"CFBundleShortVersionString", BuildConstants::version},
            {"CFBundleVersion", BuildConstants::buildNumber},
            {"VantryBuildDate", BuildConstants::buildDate},
            {"VantryPrerelease", BuildConstants::prerelease},
            {"VantryServiceHost", BuildConstants::serviceHost},
        };
        // An empty channel leaves the key out, so looking it up gives none instead of an empty
        // text.
        if (*BuildConstants::distributionChannel) {
            values.emplace("VantryDistributionChannel", BuildConstants::distributionChannel);
        }
        return values;
    }();
    return dictionary;
}

std::optional<PropertyListValue> object(std::string_view key) {
    std::lock_guard lock(substituteMutex());
    // A substitute hides the built-in values completely: a key it lacks gives none.
    const auto& dictionary = substituted() ? *substituted() : builtIn();
    const auto found = dictionary.find(std::string(key));
    if (found == dictionary.end()) return std::nullopt;
    return found->second;
}

std::string bundleIdentifier() {
    const auto value = object("CFBundleIdentifier");
    // Unlike object(), this falls back to the constant when a substitute lacks the key or holds
    // something other than text.
    return value && value->isText() ? value->asText() : std::string(BuildConstants::bundleIdentifier);
}

void substitute(std::optional<PropertyListDictionary> dictionary) {
    std::lock_guard lock(substituteMutex());
    substituted() = std::move(dictionary);
}

std::optional<std::filesystem::path> executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::nullopt;
    return executable.parent_path();
}

std::optional<std::filesystem::path> resourceFolder() {
    const auto folder = executableFolder();
    if (!folder) return std::nullopt;
    std::error_code error;
    const auto buildTree = *folder / "resources";
    if (std::filesystem::is_directory(buildTree, error)) return buildTree;
    // An executable in /opt/app/bin leads to /opt/app/share plus the identifier. The ".." is
    // resolved in the text of the path, without following symbolic links.
    const auto installed = (*folder / ".." / "share" / BuildConstants::bundleIdentifier).lexically_normal();
    if (std::filesystem::is_directory(installed, error)) return installed;
    return std::nullopt;
}

} // namespace platform::BundleInformation
