#pragma once
// The maker's pages as the help menus list them.
#include "framework/foundation/VantryProduct.h"
#include "framework/online/VantryWebsiteDestination.h"

#include <vector>

namespace tumbletoe {

struct WebsiteMenuRow {
    VantryWebsiteDestination destination;
    const char* title;
    const char* symbol;
    bool separatorBefore = false; // the account pages form a group of their own
};

// The pages in menu order, leaving out those that offer other products when this product does not
// (recommendations forbidden, or a channel other than retail and development).
std::vector<WebsiteMenuRow> websiteMenuRows(const VantryProduct& product);

} // namespace tumbletoe
