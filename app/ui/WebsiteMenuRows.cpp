/*
 * Picks the web pages a product's help menu lists, by filtering a fixed table in menu order.
 */
#include "app/ui/WebsiteMenuRows.h"

namespace tumbletoe {

std::vector<WebsiteMenuRow> websiteMenuRows(const VantryProduct& product) {
    // Both conditions must hold: a retail build that forbids recommendations loses the product and
    // email subscription pages, and so does a permitted build on another channel.
    const bool offersProducts =
        product.allowsProductRecommendations() &&
        (product.distributionChannel() == "retail" || product.distributionChannel() == "development");
    struct Row {
        WebsiteMenuRow row;
        bool shown;
    };
    const Row rows[] = {
        {{VantryWebsiteDestination::website, "Vantry Website", "globe"}, true},
        {{VantryWebsiteDestination::products, "Other Vantry Apps", "square.grid.2x2"}, offersProducts},
        {{VantryWebsiteDestination::privacyPolicy, "Privacy Policy", "hand.raised"}, true},
        {{VantryWebsiteDestination::account, "Vantry Account…", "person.crop.circle", true}, true},
        {{VantryWebsiteDestination::createAccount, "Create Vantry Account…", "person.crop.circle.badge.plus"}, true},
        {{VantryWebsiteDestination::emailSubscriptions, "Email Subscriptions…", "envelope"}, offersProducts},
        {{VantryWebsiteDestination::deleteAccount, "Delete Vantry Account…", "person.crop.circle.badge.minus"}, true},
    };
    std::vector<WebsiteMenuRow> shown;
    // Skipping rows keeps the order. The separator sits on the account row, which is shown in
    // every case, so filtering cannot lose it.
    for (const Row& entry : rows)
        if (entry.shown) shown.push_back(entry.row);
    return shown;
}

} // namespace tumbletoe
