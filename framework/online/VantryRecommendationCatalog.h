#pragma once

#include "framework/foundation/VantryProduct.h"
#include "framework/online/VantryRecommendation.h"

#include <cstddef>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The catalogue of recommendations that ships in the framework's resource bundle
// (Recommendations/Catalog.json), read once per loader and kept, items or error, for its life:
// nothing retries. The program's loader is shared(); tests make loaders over files of their own.
//
// The file is UTF-8 JSON of at most 131,072 bytes (larger files are refused unread):
//   {"formatVersion": 1, "products": [{"id", "title", "summary", "imageResourceName", "url",
//    "productFamilies": ["..."]}, ...]}
// with at most 64 products and no repeated id. Each entry is a valid VantryRecommendation whose
// artwork lies in the framework's bundle, mapped to 1 to 8 product families whose products are
// not shown it.
class VantryRecommendationCatalog {
public:
    static constexpr std::size_t maximumBytes = 131'072;
    static constexpr std::size_t maximumProducts = 64;
    static constexpr std::size_t maximumFamilies = 8;
    static constexpr std::size_t maximumFamilyBytes = 80;

    static constexpr const char* unavailableMessage = "The bundled Vantry recommendation catalog is unavailable.";
    static constexpr const char* tooLargeMessage = "The bundled recommendation catalog is too large.";
    static constexpr const char* unsupportedMessage = "The bundled recommendation catalog has an unsupported format.";
    static constexpr const char* familyMessage = "A recommendation has an invalid product-family mapping.";

    // locate names the catalogue file (none: unavailable); it is asked on the first load only.
    explicit VantryRecommendationCatalog(std::function<std::optional<std::filesystem::path>()> locate);

    // The catalogue in the framework's resource bundle.
    static VantryRecommendationCatalog& shared();
    // Recommendations/Catalog.json in the framework's resource bundle, when both exist.
    static std::optional<std::filesystem::path> bundledFile();

    // The recommendations for product in catalogue order, those mapped to its family (compared in
    // lower case) left out. A product that does not allow recommendations, or whose channel is
    // neither "retail" nor "development", gets none and the file is not read. Otherwise the first
    // call loads the catalogue; a failed load throws its error, on this and every later call:
    // VantryError (invalid) for the rules above, platform::FileReadError for the file system,
    // platform::JsonDecodingError for the document (bad JSON, a missing key, a wrong type, a
    // "url" that is no absolute URL). Any thread.
    std::vector<VantryRecommendation> recommendations(const VantryProduct& excluding);

    // Whether a load ran.
    bool hasLoaded() const;

private:
    struct Item {
        VantryRecommendation recommendation;
        std::set<std::string> families;
    };

    static std::vector<Item> load(const std::optional<std::filesystem::path>& file);

    std::function<std::optional<std::filesystem::path>()> locate_;
    mutable std::once_flag once_;
    std::vector<Item> items_;
    std::exception_ptr error_;
    std::atomic<bool> loaded_ = false;
};
