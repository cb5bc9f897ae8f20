/*
 * Checks the fixed table of cat coats and the lookup by identifier. One test feeds the lookup near
 * misses, one pins a whole row field by field, and one walks the table for the rules a new row has
 * to keep. The row count and the positions of some rows are asserted, so adding or moving a row
 * means changing the numbers here.
 */
#include "app/modelkit/CatCoat.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace tumbletoe {

namespace {

TEST(CatCoat, FindMatchesIdentifiersExactly) {
    struct Case {
        std::string_view id;
        bool found;
    };
    // The last entry is 12 bytes long: the ten letters, a NUL and an x. Its explicit length keeps
    // the tail, which a comparison that stops at the NUL would miss.
    const Case cases[] = {
        {"grey-tabby", true},
        {"orange-tabby", true},
        {"cream", true},
        {"Grey-tabby", false},
        {"grey-Tabby", false},
        {"GREY-TABBY", false},
        {"", false},
        {" grey-tabby", false},
        {"grey-tabby ", false},
        {"grey-tabb", false},
        {"grey-tabbyy", false},
        {"dog-", false},
        {"dog-beagle-tricolor", false},
        {"dog-grey-tabby", false},
        {std::string_view("grey-tabby\0x", 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id));
        const auto coat = CatCoat::find(c.id);
        // Asserted, since the next check dereferences the coat.
        ASSERT_EQ(coat.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(coat->id, c.id);
        }
    }
}

TEST(CatCoat, GreyTabbyIsTheFourthRow) {
    const auto coat = CatCoat::find("grey-tabby");
    ASSERT_TRUE(coat);
    ASSERT_EQ(CatCoat::all().size(), 12u);
    EXPECT_EQ(*coat, CatCoat::all()[3]);
    const CatCoat expected{
        "grey-tabby", "Silver \xC2\xB7 Grey tabby", 0x9CA7AF, 0xE8E6DE, 0x48525D, 0x9CA7AF, 0x93B58F, "tabby", 1.0f};
    EXPECT_EQ(*coat, expected);
}

TEST(CatCoat, TableHasTwelveUniqueCatCoats) {
    const auto coats = CatCoat::all();
    ASSERT_EQ(coats.size(), 12u);
    EXPECT_EQ(coats.front().id, "orange-tabby");
    EXPECT_EQ(coats.back().id, "cream");

    const std::set<std::string> catPatterns{"tabby", "solid", "tuxedo", "calico", "tortie", "point"};
    std::set<std::string> ids;
    for (const CatCoat& coat : coats) {
        SCOPED_TRACE(coat.id);
        EXPECT_TRUE(ids.insert(coat.id).second) << "duplicate id";
        EXPECT_FALSE(coat.id.starts_with("dog-"));
        EXPECT_TRUE(catPatterns.contains(coat.pattern)) << coat.pattern;
        // Given name, a middle dot in UTF-8 with a space each side, then the description.
        const auto dot = coat.name.find(" \xC2\xB7 ");
        ASSERT_NE(dot, std::string::npos) << coat.name;
        EXPECT_GT(dot, 0u);
        // The separator takes four bytes, a space, two for the dot and a space, so dot + 4 is
        // where the description starts and must lie inside the name.
        EXPECT_LT(dot + 4, coat.name.size());
        EXPECT_EQ(coat.name.find('\xC2', dot + 4), std::string::npos) << "one dot only";
        for (std::uint32_t colour : {coat.base, coat.light, coat.dark, coat.accent, coat.eye}) {
            // Colours are 0xRRGGBB, so the top byte stays empty.
            EXPECT_EQ(colour >> 24, 0u);
        }
        EXPECT_GT(coat.bulk, 0.8f);
        EXPECT_LT(coat.bulk, 1.2f);
        // find() returns the row itself.
        EXPECT_EQ(CatCoat::find(coat.id), coat);
    }
}

} // namespace

} // namespace tumbletoe
