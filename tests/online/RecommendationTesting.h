/*
 * Builds a product and a recommendation from defaults that suit most tests, so a call names just
 * what it is about.
 */
#pragma once

// What the recommendation tests share: products that may be shown recommendations, and records.
#include "framework/foundation/VantryProduct.h"
#include "framework/online/VantryRecommendation.h"

#include <string>
#include <utility>

namespace recommendation_test {

// The defaults permit recommendations, and the family matches none in the test catalogues, so
// nothing is filtered out.
inline VantryProduct product(std::string family = "PemberfoldTumbletoe", std::string channel = "retail",
                             bool allows = true) {
    return VantryProduct("example.vantry.Host", "Host", "host-linux", std::move(family), "1.0", "1",
                         "https://www.vantry.example/help/", "", false, std::nullopt, std::move(channel), std::nullopt,
                         allows);
}

// The id also ends the page address.
inline VantryRecommendation recommendation(const std::string& id, const std::string& image = "art") {
    return VantryRecommendation(id, "Title of " + id, "Summary of " + id, image,
                                "https://www.vantry.example/products/" + id);
}

} // namespace recommendation_test
