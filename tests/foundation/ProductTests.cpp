/*
 * Checks two value types: VantryProduct, whose channel text decides what the app may show, and
 * VantryError, which pairs a kind with a message. A helper builds a product from fixed texts, and
 * each test varies just the argument it is about. Nothing here is shared between tests or depends
 * on their order.
 */
#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantryProduct.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The defaults make two calls with the same channel equal, so an inequality can be traced to the
// one argument that differs.
VantryProduct product(std::string channel, bool allowsRecommendations = true,
                      std::optional<std::uint64_t> appStoreIdentifier = std::nullopt,
                      std::optional<double> buildDate = 1'700'000'000.0) {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "PTT", "Tumbletoe", "1.2", "42",
                         "https://www.vantry.example/help", "https://www.vantry.example/tumbletoe", false, buildDate,
                         std::move(channel), appStoreIdentifier, allowsRecommendations);
}

} // namespace

TEST(VantryProduct, ChannelRulesAreExactAndCaseSensitive) {
    struct Case {
        const char* channel;
        bool allows;
        bool appStore;
        bool permits;
    };
    // Recommendations need both the flag and one of the exact channels "retail" or "development";
    // the App Store channel refuses them even with the flag set. An unknown, empty or differently
    // capitalised channel gets neither property, so it falls on the restrictive side.
    const Case cases[] = {
        {"appstore", true, true, false}, {"appstore", false, true, false},   {"retail", true, false, true},
        {"retail", false, false, false}, {"development", true, false, true}, {"development", false, false, false},
        {"setapp", true, false, false},  {"AppStore", true, false, false},   {"Retail", true, false, false},
        {"", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        const auto p = product(c.channel, c.allows);
        EXPECT_EQ(p.isAppStoreDistribution(), c.appStore);
        EXPECT_EQ(p.permitsExternalProductRecommendations(), c.permits);
    }
}

TEST(VantryProduct, AppStoreURLOnlyWithIdentifier) {
    EXPECT_FALSE(product("appstore").appStoreProductURL());
    // This is 2^64 - 1, the largest identifier; a signed integer or a double on the way to the URL
    // would change its digits.
    EXPECT_EQ(product("appstore", true, 18'446'744'073'709'551'615ull).appStoreProductURL(),
              "https://apps.apple.com/app/id18446744073709551615");
    // Zero is a present value, unlike nullopt, and the constructor itself rejects it: no method is
    // called on the product here.
    EXPECT_THROW(product("appstore", true, 0u), std::invalid_argument);
}

TEST(VantryProduct, EqualityComparesEveryStoredField) {
    EXPECT_EQ(product("retail"), product("retail"));
    EXPECT_NE(product("retail"), product("retail", true, std::nullopt, std::nullopt));
    // Half a second is enough to differ, so build dates are not compared by whole seconds.
    EXPECT_NE(product("retail"), product("retail", true, std::nullopt, 1'700'000'000.5));
    EXPECT_NE(product("retail"), product("retail", true, 7u));
    EXPECT_NE(product("retail"), product("retail", false));
}

TEST(VantryError, KindMessageAndEquality) {
    const auto error = VantryError::storage("The value could not be saved.");
    EXPECT_EQ(error.kind(), VantryError::Kind::storage);
    EXPECT_EQ(error.errorDescription(), "The value could not be saved.");
    EXPECT_STREQ(error.what(), "The value could not be saved.");
    EXPECT_EQ(error, VantryError::storage("The value could not be saved."));
    // Kind and message both take part in equality; each of these two lines varies one of them.
    EXPECT_FALSE(VantryError::invalid("same") == VantryError::storage("same"));
    EXPECT_FALSE(VantryError::service("a") == VantryError::service("b"));
    try {
        throw VantryError::invalid("Refused.");
    } catch (const std::exception& caught) {
        // Caught as the standard base class, the error still gives its own message through what().
        EXPECT_STREQ(caught.what(), "Refused.");
    }
}
