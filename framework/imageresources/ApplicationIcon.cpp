/*
 * Composes icon paths in the hicolor theme layout. The overloads that take a folder only build a
 * path; those without one find the program's resource folder, build the same path and pass it
 * through existing(), so a missing folder or file gives none.
 */
#include "framework/imageresources/ApplicationIcon.h"

#include "platform/core/BuildConstants.h"
#include "platform/core/BundleInformation.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace ApplicationIcon {

namespace {

const std::filesystem::path themeFolder = std::filesystem::path("Icons") / "hicolor";

// The extension brings its own dot and is appended, because replace_extension() would cut a dotted
// identifier at its last dot.
std::string iconFileName(const char* extension) {
    return std::string(platform::BuildConstants::bundleIdentifier) + extension;
}

std::optional<std::filesystem::path> existing(std::optional<std::filesystem::path> file) {
    // With an error code, a failed lookup counts as no file instead of throwing.
    std::error_code error;
    if (!file || !std::filesystem::is_regular_file(*file, error)) return std::nullopt;
    return file;
}

} // namespace

std::optional<std::filesystem::path> bitmapFile(const std::filesystem::path& resourceFolder, int pixelSize) {
    // 48 leads to 48x48/apps, while 50 gives none.
    if (std::find(pixelSizes.begin(), pixelSizes.end(), pixelSize) == pixelSizes.end()) return std::nullopt;
    const std::string size = std::to_string(pixelSize);
    return resourceFolder / themeFolder / (size + "x" + size) / "apps" / iconFileName(".png");
}

std::filesystem::path vectorFile(const std::filesystem::path& resourceFolder) {
    return resourceFolder / themeFolder / "scalable" / "apps" / iconFileName(".svg");
}

std::optional<std::filesystem::path> bitmapFile(int pixelSize) {
    const auto folder = platform::BundleInformation::resourceFolder();
    if (!folder) return std::nullopt;
    return existing(bitmapFile(*folder, pixelSize));
}

std::optional<std::filesystem::path> vectorFile() {
    const auto folder = platform::BundleInformation::resourceFolder();
    if (!folder) return std::nullopt;
    return existing(vectorFile(*folder));
}

} // namespace ApplicationIcon
