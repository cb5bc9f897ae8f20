#include <gtest/gtest.h>

#include "app/core/CompanionCatalog.h"

TEST(CompanionCatalog, TablesHaveTheirRows) {
    EXPECT_EQ(CompanionCatalog::allAppearances().size(), 27u);
    EXPECT_EQ(CompanionCatalog::appearances("cat").size(), 12u);
    EXPECT_EQ(CompanionCatalog::appearances("dog").size(), 14u);
    EXPECT_EQ(CompanionCatalog::appearances("human").size(), 1u);
    EXPECT_EQ(CompanionCatalog::manualActions("cat").size(), 15u);
    EXPECT_EQ(CompanionCatalog::manualActions("dog").size(), 17u);
    EXPECT_EQ(CompanionCatalog::manualActions("human").size(), 12u);
    EXPECT_EQ(CompanionCatalog::careActions("cat").size(), 5u);
    EXPECT_EQ(CompanionCatalog::careActions("dog").size(), 7u);
    EXPECT_EQ(CompanionCatalog::careActions("human").size(), 5u);
    EXPECT_EQ(CompanionCatalog::appearance("orange-tabby")->title, "Marmalade \xC2\xB7 orange tabby");
}

TEST(CompanionCatalog, AppearanceFromSettingsFallsBack) {
    struct Case {
        const char* species;
        const char* breed;
        const char* coat;
        const char* expected; // empty: none
    };
    const Case cases[] = {
        {"dog", "corgi", "golden", "dog-corgi-red-white"},
        {"dog", "poodle", "golden", "dog-golden-retriever-golden"},
        {"dog", "labrador", "chocolate", "dog-labrador-chocolate"},
        {"cat", "", "calico", "calico"},
        {"cat", "", "plaid", "orange-tabby"},
        {"human", "", "anything", "human-baby"},
        {"fish", "", "", ""},
    };
    for (const auto& c : cases) {
        auto found = CompanionCatalog::appearance(c.species, c.breed, c.coat);
        if (*c.expected == '\0')
            EXPECT_FALSE(found) << c.species;
        else
            EXPECT_EQ(found ? found->identifier : "<none>", c.expected) << c.species << " " << c.breed << " " << c.coat;
    }
    EXPECT_FALSE(CompanionCatalog::appearance("golden"));
    EXPECT_TRUE(CompanionCatalog::manualActions("fish").empty());
    EXPECT_TRUE(CompanionCatalog::careActions("fish").empty());
}

TEST(CompanionCatalog, ActionLookupSearchesOneList) {
    EXPECT_FALSE(CompanionCatalog::action("cat", "fetch", false));
    EXPECT_FALSE(CompanionCatalog::action("dog", "walk", false));
    auto walk = CompanionCatalog::action("dog", "walk", true);
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->careEffect, "play");
    EXPECT_EQ(CompanionCatalog::action("dog", "cleanup", true)->animationID, "");
    EXPECT_EQ(CompanionCatalog::action("dog", "stroll", false)->careEffect, "play");
    EXPECT_EQ(CompanionCatalog::action("cat", "stroll", false)->careEffect, "");
    EXPECT_EQ(CompanionCatalog::action("human", "water", true)->caption, "Give a bottle");
    EXPECT_EQ(CompanionCatalog::action("dog", "groom", false)->caption, "Have a scratch");
}
