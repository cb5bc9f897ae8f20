// Pemberfold Tumbletoe. For now the program prints the product record it would run as.

#include "app/stage/AppResources.h"
#include "framework/foundation/VantryProduct.h"
#include "platform/core/BuildConstants.h"
#include "platform/core/BundleInformation.h"
#include "platform/core/MemoryRetention.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

namespace {

std::optional<std::string> text(const char* key) {
    const auto value = platform::BundleInformation::object(key);
    if (value && value->isText()) return value->asText();
    return std::nullopt;
}

// "YYYY-MM-DDTHH:MM:SSZ" in seconds since 1970; nothing for any other form.
std::optional<double> parseBuildDate(const std::string& value) {
    std::tm parts{};
    char zone = 0;
    int consumed = 0;
    if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone, &consumed) != 7 ||
        zone != 'Z' || consumed != static_cast<int>(value.size())) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<double>(timegm(&parts));
}

VantryProduct makeProduct() {
    const std::string site = std::string("https://") + platform::BuildConstants::serviceHost + "/pemberfoldtumbletoe/";
    const auto prerelease = platform::BundleInformation::object("VantryPrerelease");
    const auto buildDate = text("VantryBuildDate");
    return VantryProduct(platform::BundleInformation::bundleIdentifier(), "Pemberfold Tumbletoe",
                         "Pemberfold Tumbletoe", "pemberfoldtumbletoe",
                         text("CFBundleShortVersionString").value_or("1.0"), text("CFBundleVersion").value_or("1"),
                         site + "help/", site, prerelease && prerelease->isBool() && prerelease->asBool(),
                         buildDate ? parseBuildDate(*buildDate) : std::nullopt, tumbletoe::AppDistribution::channel(),
                         std::nullopt, false);
}

} // namespace

int main() {
    platform::retainFreedMemory();
    const auto product = makeProduct();
    std::printf("bundleIdentifier: %s\n", product.bundleIdentifier().c_str());
    std::printf("displayName: %s\n", product.displayName().c_str());
    std::printf("sku: %s\n", product.sku().c_str());
    std::printf("family: %s\n", product.family().c_str());
    std::printf("version: %s\n", product.version().c_str());
    std::printf("buildNumber: %s\n", product.buildNumber().c_str());
    std::printf("helpURL: %s\n", product.helpURL().c_str());
    std::printf("productURL: %s\n", product.productURL().c_str());
    std::printf("isPrerelease: %s\n", product.isPrerelease() ? "true" : "false");
    if (product.buildDate()) {
        std::printf("buildDate: %s\n", text("VantryBuildDate").value_or("").c_str());
    } else {
        std::printf("buildDate: (none)\n");
    }
    std::printf("distributionChannel: %s\n", product.distributionChannel().c_str());
    std::printf("appStoreIdentifier: (none)\n");
    std::printf("allowsProductRecommendations: %s\n", product.allowsProductRecommendations() ? "true" : "false");
    return 0;
}
