/*
 * Answers two questions about the application bundle: which distribution channel it names, and
 * where a resource file lies. A resource path is built from a directory and a file name only after
 * both pass text checks, and is returned only if it still lies inside the resource folder once
 * links are resolved. Refusals come back as an empty optional.
 */
#include "app/stage/AppResources.h"

#include "platform/core/BundleInformation.h"

namespace tumbletoe {

namespace AppDistribution {

std::string channel() {
    const auto value = platform::BundleInformation::object("VantryDistributionChannel");
    if (value && value->isText()) return value->asText();
    return "development";
}

} // namespace AppDistribution

namespace AppResources {
namespace {

// Compares whole components, not characters, so "/a/Resources2" does not count as inside
// "/a/Resources". The folder itself counts as inside.
bool isInside(const std::filesystem::path& candidate, const std::filesystem::path& folder) {
    auto part = candidate.begin();
    for (auto root = folder.begin(); root != folder.end(); ++root, ++part) {
        if (root->empty()) continue; // a trailing separator
        if (part == candidate.end() || *part != *root) return false;
    }
    return true;
}

} // namespace

std::optional<std::filesystem::path> url(std::string_view directory, std::string_view filename,
                                         const std::filesystem::path& resourceFolder) {
    // Two dots are refused anywhere in the name, so "a..b" fails as well.
    if (filename.empty() || filename == "." || filename.find('/') != std::string_view::npos ||
        filename.find("..") != std::string_view::npos || filename.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    if (directory.empty() || directory.front() == '/' || directory.find("..") != std::string_view::npos ||
        directory.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::filesystem::path result = resourceFolder;
    std::size_t start = 0;
    // Splits at slashes and skips empty parts, so "a//b/" adds "a" and then "b". Moving start past
    // the end of the text ends the loop.
    while (start <= directory.size()) {
        const auto end = std::min(directory.find('/', start), directory.size());
        const auto part = directory.substr(start, end - start);
        if (part == ".") return std::nullopt;
        if (!part.empty()) result /= std::string(part);
        start = end + 1;
    }
    result /= std::string(filename);

    // A symbolic link inside the folder must not lead out of it either.
    std::error_code error;
    // weakly_canonical accepts a path whose tail does not exist, so a result does not prove that
    // the file is there; callers must test that themselves.
    const auto root = std::filesystem::weakly_canonical(resourceFolder, error);
    if (error) return std::nullopt;
    const auto resolved = std::filesystem::weakly_canonical(result, error);
    if (error || !isInside(resolved, root)) return std::nullopt;
    // Returns the path as built, not the resolved one, so links in it are kept.
    return result;
}

std::optional<std::filesystem::path> url(std::string_view directory, std::string_view filename) {
    const auto folder = platform::BundleInformation::resourceFolder();
    if (!folder) return std::nullopt;
    return url(directory, filename, *folder);
}

} // namespace AppResources

} // namespace tumbletoe
