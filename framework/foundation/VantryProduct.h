#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The running product: identity, version, links, build facts and distribution channel. An
// immutable value, built once at launch and handed by value to every service that needs it.
//
// URLs are absolute URL texts (std::string) and compare as texts. `buildDate` is in seconds since
// 1970-01-01 00:00:00 UTC; absent when unknown.
struct VantryProduct {
    // The memberwise initialiser. Throws std::invalid_argument when `appStoreIdentifier` is
    // present and zero.
    VantryProduct(std::string bundleIdentifier, std::string displayName, std::string sku, std::string family,
                  std::string version, std::string buildNumber, std::string helpURL, std::string productURL,
                  bool isPrerelease, std::optional<double> buildDate, std::string distributionChannel,
                  std::optional<std::uint64_t> appStoreIdentifier, bool allowsProductRecommendations);

    const std::string& bundleIdentifier() const noexcept { return bundleIdentifier_; }
    const std::string& displayName() const noexcept { return displayName_; }
    const std::string& sku() const noexcept { return sku_; }
    const std::string& family() const noexcept { return family_; }
    const std::string& version() const noexcept { return version_; }
    const std::string& buildNumber() const noexcept { return buildNumber_; }
    const std::string& helpURL() const noexcept { return helpURL_; }
    const std::string& productURL() const noexcept { return productURL_; }
    bool isPrerelease() const noexcept { return isPrerelease_; }
    const std::optional<double>& buildDate() const noexcept { return buildDate_; }
    const std::string& distributionChannel() const noexcept { return distributionChannel_; }
    const std::optional<std::uint64_t>& appStoreIdentifier() const noexcept { return appStoreIdentifier_; }
    bool allowsProductRecommendations() const noexcept { return allowsProductRecommendations_; }

    // The App Store's public product page for `appStoreIdentifier`; absent without one.
    std::optional<std::string> appStoreProductURL() const;
    // The channel is exactly "appstore".
    bool isAppStoreDistribution() const noexcept;
    // Recommendations are allowed and the channel is exactly "retail" or "development".
    bool permitsExternalProductRecommendations() const noexcept;

    friend bool operator==(const VantryProduct&, const VantryProduct&) = default;

private:
    std::string bundleIdentifier_;
    std::string displayName_;
    std::string sku_;
    std::string family_;
    std::string version_;
    std::string buildNumber_;
    std::string helpURL_;
    std::string productURL_;
    bool isPrerelease_;
    std::optional<double> buildDate_;
    std::string distributionChannel_;
    std::optional<std::uint64_t> appStoreIdentifier_;
    bool allowsProductRecommendations_;
};
