#pragma once

#include "framework/foundation/VantryProduct.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The maker's web pages that the menus offer, each at a fixed path on the service host.
enum class VantryWebsiteDestination {
    website,
    products,
    account,
    createAccount,
    privacyPolicy,
    emailSubscriptions,
    deleteAccount,
};

namespace VantryWebsiteDestinations {

// Every destination in menu order.
inline constexpr std::array<VantryWebsiteDestination, 7> allCases = {
    VantryWebsiteDestination::website,       VantryWebsiteDestination::products,
    VantryWebsiteDestination::account,       VantryWebsiteDestination::createAccount,
    VantryWebsiteDestination::privacyPolicy, VantryWebsiteDestination::emailSubscriptions,
    VantryWebsiteDestination::deleteAccount,
};

// The destination whose raw value is exactly text ("website", "emailSubscriptions", ...).
std::optional<VantryWebsiteDestination> fromRawValue(std::string_view text);
std::string_view rawValue(VantryWebsiteDestination destination);
// "https://<service host><path>".
std::string url(VantryWebsiteDestination destination);
std::string_view path(VantryWebsiteDestination destination);
std::string_view menuTitle(VantryWebsiteDestination destination);
std::string_view menuSymbolName(VantryWebsiteDestination destination);
// products and emailSubscriptions only where the product may recommend others (allowed, and the
// channel "retail" or "development"); the rest always.
bool isAvailable(VantryWebsiteDestination destination, const VantryProduct& product);

} // namespace VantryWebsiteDestinations

// The maker's own secure addresses, and the two host names links may name.
namespace VantryWebsiteURL {

// The service host ("www.vantry.example") and the same name without its first label.
const std::string& serviceHost();
const std::string& siteDomain();

// Whether host, folded to lower case, is one of the two.
bool isTrustedHost(std::string_view host);

// An absolute https address on one of the two hosts, without user, password, query or fragment,
// on no port or 443; any path. The text is read as it is (not trimmed).
bool isTrusted(std::string_view address);

} // namespace VantryWebsiteURL
