/*
 * Maps each menu destination to its page, title and symbol through one fixed table, and decides
 * which addresses count as the maker's own. url() joins a table path to serviceHost(), and
 * isTrusted() accepts hosts equal to that name or to siteDomain(), which is cut from it. Both
 * names are worked out on first use and then kept.
 */
#include "framework/online/VantryWebsiteDestination.h"

#include "framework/foundation/VantryURLParts.h"
#include "platform/core/BuildConstants.h"

namespace {

struct Row {
    VantryWebsiteDestination destination;
    std::string_view rawValue;
    std::string_view path;
    std::string_view menuTitle;
    std::string_view symbol;
    bool needsRecommendations;
};

// The rows must stand in the order of the enum, because row() uses the enum's value as the index:
// account has the value 2 and takes the third row. Rows in another order would give a destination
// another one's page and title.
constexpr std::array<Row, 7> rows = {{
    {VantryWebsiteDestination::website, "website", "/", "Vantry Website", "globe", false},
    {VantryWebsiteDestination::products, "products", "/products/", "Other Vantry Apps", "square.grid.2x2", true},
    {VantryWebsiteDestination::account, "account", "/account/", "Vantry Account\u2026", "person.crop.circle", false},
    {VantryWebsiteDestination::createAccount, "createAccount", "/account/create.php", "Create Vantry Account\u2026",
     "person.crop.circle.badge.plus", false},
    {VantryWebsiteDestination::privacyPolicy, "privacyPolicy", "/privacy.php", "Privacy Policy", "hand.raised", false},
    {VantryWebsiteDestination::emailSubscriptions, "emailSubscriptions", "/account/unsubscribe.php",
     "Email Subscriptions\u2026", "envelope", true},
    {VantryWebsiteDestination::deleteAccount, "deleteAccount", "/account/delete.php", "Delete Vantry Account\u2026",
     "person.crop.circle.badge.minus", false},
}};

const Row& row(VantryWebsiteDestination destination) { return rows[static_cast<std::size_t>(destination)]; }

} // namespace

namespace VantryWebsiteDestinations {

std::optional<VantryWebsiteDestination> fromRawValue(std::string_view text) {
    for (const Row& each : rows)
        if (each.rawValue == text) return each.destination;
    return std::nullopt;
}

std::string_view rawValue(VantryWebsiteDestination destination) { return row(destination).rawValue; }

std::string url(VantryWebsiteDestination destination) {
    return "https://" + VantryWebsiteURL::serviceHost() + std::string(row(destination).path);
}

std::string_view path(VantryWebsiteDestination destination) { return row(destination).path; }

std::string_view menuTitle(VantryWebsiteDestination destination) { return row(destination).menuTitle; }

std::string_view menuSymbolName(VantryWebsiteDestination destination) { return row(destination).symbol; }

bool isAvailable(VantryWebsiteDestination destination, const VantryProduct& product) {
    return !row(destination).needsRecommendations || product.permitsExternalProductRecommendations();
}

} // namespace VantryWebsiteDestinations

namespace VantryWebsiteURL {

const std::string& serviceHost() {
    static const std::string host = VantryURLText::asciiLowercased(platform::BuildConstants::serviceHost);
    return host;
}

const std::string& siteDomain() {
    static const std::string domain = serviceHost().substr(serviceHost().find('.') + 1);
    return domain;
}

bool isTrustedHost(std::string_view host) {
    const std::string folded = VantryURLText::asciiLowercased(host);
    // Whole names are compared, so another subdomain such as "shop.vantry.example" is refused.
    return folded == serviceHost() || folded == siteDomain();
}

bool isTrusted(std::string_view address) {
    // Text that cannot be read as an address gives no parts and is refused before a field is used.
    const auto parts = VantryURLParts::read(address);
    if (!parts) return false;
    if (VantryURLText::asciiLowercased(parts->scheme) != "https") return false;
    if (parts->host.empty() || !isTrustedHost(parts->host)) return false;
    if (parts->hasCredentials()) return false;
    if (parts->port && *parts->port != "443") return false;
    return !parts->query && !parts->fragment;
}

} // namespace VantryWebsiteURL
