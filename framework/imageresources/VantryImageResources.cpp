/*
 * Finds the image folder and maps image names to files in it. Locating happens once for the
 * program; each later lookup checks the name, builds a path in the subfolder for its kind and
 * tests the disk afresh. A missing folder is no error to callers: lookups then give none.
 */
#include "framework/imageresources/VantryImageResources.h"

#include "framework/foundation/VantryDiagnostics.h"
#include "platform/core/BundleInformation.h"

#include <string>
#include <system_error>
#include <utility>

namespace {

// Keeps a lookup directly inside its subfolder. A slash would lead into another folder, and a NUL
// would cut the path short when it reaches the system, dropping the extension.
bool namesOneFile(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace

VantryImageResourceBundle::VantryImageResourceBundle(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)) {}

VantryImageResourceBundle VantryImageResourceBundle::locate(const std::optional<std::filesystem::path>& resourceFolder,
                                                            VantryDiagnostics& diagnostics) {
    if (resourceFolder) {
        const auto candidate = *resourceFolder / bundleName;
        // The overload taking an error code returns false on failure where the other would throw,
        // so an unreadable folder counts as missing.
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error)) return VantryImageResourceBundle(candidate);
    }
    diagnostics.record("unable to find bundle named VantryImageResources_VantryImageResources; menus and buttons "
                       "go without the framework's images.");
    return VantryImageResourceBundle(std::nullopt);
}

std::optional<std::filesystem::path> VantryImageResourceBundle::vector(std::string_view named) const {
    return file("SVG", named, ".svg");
}

std::optional<std::filesystem::path> VantryImageResourceBundle::bitmap(std::string_view named) const {
    return file("Templates", named, ".png");
}

std::optional<std::filesystem::path> VantryImageResourceBundle::file(std::string_view subfolder, std::string_view named,
                                                                     std::string_view extension) const {
    if (!folder_ || !namesOneFile(named)) return std::nullopt;
    auto path = *folder_ / subfolder / (std::string(named) + std::string(extension));
    std::error_code error;
    // Nothing is cached, so a file added or removed later changes the next answer. A folder with a
    // matching name gives none.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

namespace VantryImageResources {

const VantryImageResourceBundle& bundle() {
    // A function-local static runs locate once, so a missing bundle is reported once here, not at
    // each lookup.
    static const VantryImageResourceBundle located =
        VantryImageResourceBundle::locate(platform::BundleInformation::resourceFolder(), VantryDiagnostics::shared());
    return located;
}

std::optional<std::filesystem::path> vector(std::string_view named) { return bundle().vector(named); }

std::optional<std::filesystem::path> bitmap(std::string_view named) { return bundle().bitmap(named); }

} // namespace VantryImageResources
