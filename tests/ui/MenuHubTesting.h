#pragma once

// What the menu tests' framework hub is made of: the companion's product, a transport that never
// answers (no test reaches the maker's service) and no crash reports.
#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantryProduct.h"
#include "framework/online/VantryMenuActions.h"
#include "tests/core/controller/ControllerTesting.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace uitesting {

class SilentTransport final : public VantryHTTPTransport {
public:
    VantryHTTPRequestHandle perform(VantryHTTPRequest, std::int64_t, VantryHTTPCompletion) override { return {}; }
};

// The companion's product on a channel, with or without recommendations.
inline VantryProduct menuProduct(const std::string& channel = "retail", bool recommendations = false) {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "Pemberfold Tumbletoe",
                         "Pemberfold Tumbletoe", "1.0", "1", "https://example.invalid/help", "https://example.invalid/",
                         false, std::nullopt, channel, std::nullopt, recommendations);
}

// The hub over the harness's loop, work, opener and preferences.
inline std::unique_ptr<VantryMenuActions> makeMenuHub(tumbletoe::controller_testing::ControllerHarness& harness,
                                                      VantryProduct product = menuProduct()) {
    VantryMenuActions::Services services;
    services.loop = &harness.loop;
    services.work = &harness.work;
    services.opener = &harness.opener;
    services.transport = std::make_shared<SilentTransport>();
    services.makesCrashReports = false;
    return std::make_unique<VantryMenuActions>(std::move(product), *harness.preferences, false, nullptr, services);
}

} // namespace uitesting
