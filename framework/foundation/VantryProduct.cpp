/*
 * Builds the product value, refusing a zero store identifier, and derives from its fields the
 * store page address and the two decisions that depend on the distribution channel.
 */
#include "framework/foundation/VantryProduct.h"

#include <stdexcept>
#include <utility>

namespace {
constexpr const char* appStorePagePrefix = "https://apps.apple.com/app/id";
}

VantryProduct::VantryProduct(std::string bundleIdentifier, std::string displayName, std::string sku, std::string family,
                             std::string version, std::string buildNumber, std::string helpURL, std::string productURL,
                             bool isPrerelease, std::optional<double> buildDate, std::string distributionChannel,
                             std::optional<std::uint64_t> appStoreIdentifier, bool allowsProductRecommendations)
    : bundleIdentifier_(std::move(bundleIdentifier)), displayName_(std::move(displayName)), sku_(std::move(sku)),
      family_(std::move(family)), version_(std::move(version)), buildNumber_(std::move(buildNumber)),
      helpURL_(std::move(helpURL)), productURL_(std::move(productURL)), isPrerelease_(isPrerelease),
      buildDate_(buildDate), distributionChannel_(std::move(distributionChannel)),
      appStoreIdentifier_(appStoreIdentifier), allowsProductRecommendations_(allowsProductRecommendations) {
    // Tested on the member, since absence is valid and only a present zero is refused.
    // appStoreProductURL() can therefore append the number without checking it again.
    if (appStoreIdentifier_ && *appStoreIdentifier_ == 0)
        throw std::invalid_argument("VantryProduct: appStoreIdentifier must be non-zero");
}

std::optional<std::string> VantryProduct::appStoreProductURL() const {
    if (!appStoreIdentifier_) return std::nullopt;
    // The identifier is appended in decimal, so 123 gives an address ending in "id123".
    return std::string(appStorePagePrefix) + std::to_string(*appStoreIdentifier_);
}

bool VantryProduct::isAppStoreDistribution() const noexcept { return distributionChannel_ == "appstore"; }

// Both conditions must hold. The comparison is case-sensitive, so "Retail" gives false, as does
// "appstore" even when the flag is set.
bool VantryProduct::permitsExternalProductRecommendations() const noexcept {
    return allowsProductRecommendations_ && (distributionChannel_ == "retail" || distributionChannel_ == "development");
}
