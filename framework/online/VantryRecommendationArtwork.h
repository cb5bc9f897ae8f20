#pragma once

#include "framework/foundation/VantryDiagnostics.h"
#include "framework/online/VantryRecommendation.h"
#include "platform/scene/Image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

// The artwork of recommendations: found in a bundle (a folder), checked and decoded once, and
// cached under the bundle, the kind of request and the image name. Catalogue artwork is a square
// PNG of 16 to 2,048 pixels in the framework bundle's Recommendations folder; application artwork
// lies at the top of the application's resource folder, where only PNG files decode.
//
// The cache holds at most 64 entries: a new entry that would exceed that empties it first. Missing
// artwork is told to the diagnostics log once per cache key for the cache's life, even after it
// was emptied. Main thread only.
class VantryRecommendationArtwork {
public:
    static constexpr std::size_t cacheLimit = 64;
    static constexpr std::size_t minimumPNGBytes = 45;
    static constexpr std::size_t maximumPNGBytes = 2'097'152;
    static constexpr std::uint32_t minimumSide = 16;
    static constexpr std::uint32_t maximumSide = 2'048;
    static constexpr const char* unavailableLine = "A bundled Vantry recommendation image is unavailable: ";

    // The bundles a recommendation's artworkBundle names (none: not there).
    struct Bundles {
        std::optional<std::filesystem::path> framework;
        std::optional<std::filesystem::path> application;
    };

    explicit VantryRecommendationArtwork(Bundles bundles, VantryDiagnostics& diagnostics = VantryDiagnostics::shared());

    // Over the framework's resource bundle and the program's resource folder.
    static VantryRecommendationArtwork& shared();

    // A copy of the recommendation's artwork, or none when it is unavailable. bundle: where to
    // look (none: the bundle the recommendation's artworkBundle names).
    std::optional<platform::RGBA8Image> image(const VantryRecommendation& recommendation,
                                              const std::optional<std::filesystem::path>& bundle = std::nullopt);

    // The artwork's file, or none. In the framework's bundle: Recommendations/<name>.png (the
    // name as it is, even with an extension of its own). Elsewhere: <name> at the bundle's top
    // when the name has an extension, else the first of <name>.png, .pdf, .icns, .jpg, .jpeg,
    // .tiff, .tif and .heic there.
    std::optional<std::filesystem::path>
    resourceURL(const VantryRecommendation& recommendation,
                const std::optional<std::filesystem::path>& bundle = std::nullopt) const;

    // The file's bytes when it is a PNG of 45 to 2,097,152 bytes that begins with the signature and
    // the header chunk, ends with the standard end chunk, and is square, 16 to 2,048 pixels a side.
    // Nothing else of it (other chunks, CRCs) is examined: the decoder reads it next.
    static std::optional<std::vector<std::uint8_t>> bundledPNGData(const std::filesystem::path& file);

    std::size_t cachedEntries() const { return cache_.size(); }

private:
    struct Unavailable {};
    using Entry = std::variant<platform::RGBA8Image, Unavailable>;

    Bundles bundles_;
    VantryDiagnostics& diagnostics_;
    std::map<std::string, Entry> cache_;
    std::set<std::string> reported_;
};
