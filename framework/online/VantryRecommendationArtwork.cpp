/*
 * Turns a recommendation into a decoded image. image() builds a cache key and answers from the
 * cache when it can. Otherwise resourceURL() finds a file, which is read either through the checks
 * of bundledPNGData() or whole, and then decoded. The outcome is cached whether it is an image or
 * a failure, so a failed lookup also costs file access once while its entry lasts. A second set,
 * separate from the cache, remembers which failures were logged.
 */
#include "framework/online/VantryRecommendationArtwork.h"

#include "framework/online/VantryRecommendationResources.h"
#include "platform/core/BundleInformation.h"
#include "platform/core/WholeFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Sixteen bytes long, so the width that follows them in a PNG starts at offset 16, where
// bundledPNGData() reads it.
constexpr std::array<std::uint8_t, 16> pngStart = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                                   0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};
// Compared with the file's last twelve bytes, so a PNG with data appended after its end chunk is
// refused.
constexpr std::array<std::uint8_t, 12> pngEnd = {0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
                                                 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
// The order decides which file wins: with both logo.png and logo.pdf present, logo.png is taken.
// With logo.pdf and logo.jpg, the PDF is found and the JPEG is not looked for.
constexpr std::array<const char*, 8> applicationExtensions = {"png",  "pdf",  "icns", "jpg",
                                                              "jpeg", "tiff", "tif",  "heic"};

// The bytes are widened before shifting, so a first byte of 0x80 or more cannot overflow a signed
// int. Bytes 00 00 02 00 give 512.
std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// The error_code overload does not throw on a file system error; a path that cannot be queried
// counts as absent.
bool isPresent(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Folds ASCII letters without regard to locale, so "Logo.PNG" counts as a PNG.
bool isPNGName(const fs::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension == ".png";
}

// An undecodable file and an empty image both become none; exceptions of other types pass through.
std::optional<platform::RGBA8Image> decoded(std::span<const std::uint8_t> bytes) {
    try {
        platform::RGBA8Image image = platform::decodePng(bytes);
        if (image.isEmpty()) return std::nullopt;
        return image;
    } catch (const platform::ImageFileError&) {
        return std::nullopt;
    }
}

} // namespace

VantryRecommendationArtwork::VantryRecommendationArtwork(Bundles bundles, VantryDiagnostics& diagnostics)
    : bundles_(std::move(bundles)), diagnostics_(diagnostics) {}

VantryRecommendationArtwork& VantryRecommendationArtwork::shared() {
    static VantryRecommendationArtwork artwork(
        Bundles{VantryRecommendationResources::bundle(), platform::BundleInformation::resourceFolder()});
    return artwork;
}

std::optional<fs::path> VantryRecommendationArtwork::resourceURL(const VantryRecommendation& recommendation,
                                                                 const std::optional<fs::path>& bundle) const {
    const std::string& name = recommendation.imageResourceName();
    // A bundle passed by the caller overrides the recommendation's own choice, so this branch
    // needs both no bundle and a vantryKit recommendation.
    if (!bundle && recommendation.artworkBundle() == VantryRecommendationArtworkBundle::vantryKit) {
        if (!bundles_.framework) return std::nullopt;
        fs::path file = *bundles_.framework / "Recommendations" / (name + ".png");
        if (!isPresent(file)) return std::nullopt;
        return file;
    }
    const std::optional<fs::path>& folder = bundle ? bundle : bundles_.application;
    if (!folder) return std::nullopt;
    // Whatever follows the last dot counts as an extension: "logo.v2" is looked up exactly so, and
    // "logo.v2.png" is not tried.
    if (fs::path(name).has_extension()) {
        fs::path file = *folder / name;
        if (!isPresent(file)) return std::nullopt;
        return file;
    }
    for (const char* extension : applicationExtensions) {
        fs::path file = *folder / (name + "." + extension);
        if (isPresent(file)) return file;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> VantryRecommendationArtwork::bundledPNGData(const fs::path& file) {
    try {
        // Sized before a byte is read; the mapping closes the file on every path.
        platform::OpenedFile opened = platform::OpenedFile::open(file);
        if (opened.size() < minimumPNGBytes || opened.size() > maximumPNGBytes) return std::nullopt;
        const platform::FileBytes mapped = std::move(opened).read();
        const std::span<const std::uint8_t> bytes = mapped.bytes();
        // Tests the length actually mapped, because the code below reads bytes 0 to 23 and the
        // last twelve without further bounds checks.
        if (bytes.size() < minimumPNGBytes) return std::nullopt;
        if (std::memcmp(bytes.data(), pngStart.data(), pngStart.size()) != 0) return std::nullopt;
        if (std::memcmp(bytes.data() + bytes.size() - pngEnd.size(), pngEnd.data(), pngEnd.size()) != 0)
            return std::nullopt;
        const std::uint32_t width = bigEndian32(bytes.data() + 16);
        const std::uint32_t height = bigEndian32(bytes.data() + 20);
        // Equality is tested first, so limits on the width also bound the height: 512 by 512
        // passes, 512 by 256 does not.
        if (width != height || width < minimumSide || width > maximumSide) return std::nullopt;
        // Copied because the mapping ends with this function.
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    } catch (const platform::FileReadError&) {
        return std::nullopt;
    }
}

std::optional<platform::RGBA8Image> VantryRecommendationArtwork::image(const VantryRecommendation& recommendation,
                                                                       const std::optional<fs::path>& bundle) {
    const bool packaged = !bundle && recommendation.artworkBundle() == VantryRecommendationArtworkBundle::vantryKit;
    const std::optional<fs::path>& source = bundle ? bundle : packaged ? bundles_.framework : bundles_.application;
    // The kind is part of the key because the same folder and name are searched and checked
    // differently for each. Folder "/res" and name "logo" give "/res|custom|logo", or
    // "missing-bundle|custom|logo" without a folder.
    const std::string key = (source     ? source->string()
                             : packaged ? "missing-package-bundle"
                                        : "missing-bundle") +
                            (packaged ? "|Recommendations|" : "|custom|") + recommendation.imageResourceName();

    // A cached failure also ends here, so a file added later goes unnoticed until the cache has
    // been emptied.
    if (const auto cached = cache_.find(key); cached != cache_.end()) {
        if (const auto* loaded = std::get_if<platform::RGBA8Image>(&cached->second)) return *loaded;
        return std::nullopt;
    }

    std::optional<platform::RGBA8Image> accepted;
    if (const auto file = resourceURL(recommendation, bundle)) {
        if (packaged) {
            if (const auto bytes = bundledPNGData(*file)) accepted = decoded(*bytes);
        } else if (isPNGName(*file)) {
            // Other kinds are found but do not decode here: they count as unavailable.
            try {
                const platform::FileBytes bytes = platform::readWholeFile(*file);
                accepted = decoded(bytes.bytes());
            } catch (const platform::FileReadError&) {}
        }
    }

    // The key is inserted only on failure, and the insertion reports whether it was new, which
    // limits the log to one line per key.
    if (!accepted && reported_.insert(key).second)
        diagnostics_.record(unavailableLine + recommendation.imageResourceName() + ".");
    // Cleared before inserting: with 64 entries held, the next new key leaves just itself. Callers
    // hold copies, so their images survive.
    if (cache_.size() >= cacheLimit) cache_.clear();
    if (accepted)
        cache_.emplace(key, *accepted);
    else
        cache_.emplace(key, Unavailable{});
    return accepted;
}
