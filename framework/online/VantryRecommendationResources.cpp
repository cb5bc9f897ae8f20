/*
 * Looks for the resource bundle by testing two folder names under each usable candidate path, and
 * remembers the outcome for the life of the process. bundle() passes its candidate to locate(),
 * which does the disk checks. A miss is remembered just like a hit, so a folder that appears later
 * goes unnoticed.
 */
#include "framework/online/VantryRecommendationResources.h"

#include "platform/core/BundleInformation.h"

#include <set>
#include <string>
#include <system_error>

namespace VantryRecommendationResources {

namespace fs = std::filesystem;

// The program's resource folder is its bundle: resources are never taken from outside it, so it is
// the only candidate.
const std::optional<fs::path>& bundle() {
    static const std::optional<fs::path> found = [] {
        std::vector<fs::path> candidates;
        if (auto folder = platform::BundleInformation::resourceFolder()) candidates.push_back(std::move(*folder));
        return locate(candidates);
    }();
    return found;
}

std::optional<fs::path> locate(const std::vector<fs::path>& candidates) {
    std::set<std::string> tried;
    for (const fs::path& candidate : candidates) {
        if (candidate.empty() || !candidate.is_absolute()) continue;
        fs::path normal = candidate.lexically_normal();
        // A trailing separator leaves an empty file name: /app/res/ becomes /app/res, so both
        // spellings count as one candidate. A bare root stays as it is.
        if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
        if (!tried.insert(normal.string()).second) continue;
        for (const std::string_view name : {bundleName, resourcesName}) {
            const fs::path folder = normal / fs::path(name);
            std::error_code error;
            // With an error_code a missing or unreadable path gives false instead of an exception.
            if (fs::is_directory(folder, error)) return folder;
        }
    }
    return std::nullopt;
}

} // namespace VantryRecommendationResources
