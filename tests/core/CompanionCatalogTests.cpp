/*
 * Pins the companion catalog to fixed row counts, lookups and fallbacks, so an edit to its tables
 * shows up as a failed check. Species, breeds, coats and actions go in as plain strings, and a
 * lookup that finds nothing gives an empty optional or list. The closed sets are checked in both
 * directions, from enumerator to text and back.
 */
#include <gtest/gtest.h>

#include "app/core/CompanionCatalog.h"

namespace tumbletoe {

TEST(CompanionCatalog, TablesHaveTheirRows) {
    // The total must equal the three species counts, 12 + 14 + 1 = 27, so a row added for one
    // species changes two of these numbers.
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
    // The escaped bytes are the UTF-8 form of a middle dot. The space after them ends the hex
    // escape, which would otherwise run on into any hex digits that follow.
    EXPECT_EQ(CompanionCatalog::appearance("orange-tabby")->title, "Marmalade \xC2\xB7 orange tabby");
}

TEST(CompanionCatalog, AppearanceFromSettingsFallsBack) {
    struct Case {
        const char* species;
        const char* breed;
        const char* coat;
        const char* expected; // empty: none
    };
    // A known breed outranks the coat: corgi with golden gives the corgi. With an unknown breed
    // the coat decides, so poodle with golden gives the golden retriever. An unknown coat falls to
    // a species default, as plaid does to orange-tabby, but an unknown species has no default.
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
    // The last argument picks the list: true searches the care actions, false the manual ones. A
    // miss in one list does not go on to the other, so the dog's walk is found with true and not
    // with false.
    EXPECT_FALSE(CompanionCatalog::action("cat", "fetch", false));
    EXPECT_FALSE(CompanionCatalog::action("dog", "walk", false));
    auto walk = CompanionCatalog::action("dog", "walk", true);
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->careEffect, CareEffect::play);
    EXPECT_EQ(CompanionCatalog::action("dog", "cleanup", true)->animationID, "");
    EXPECT_EQ(CompanionCatalog::action("dog", "stroll", false)->careEffect, CareEffect::play);
    EXPECT_EQ(CompanionCatalog::action("cat", "stroll", false)->careEffect, CareEffect::none);
    EXPECT_EQ(CompanionCatalog::action("human", "water", true)->caption, "Give a bottle");
    EXPECT_EQ(CompanionCatalog::action("dog", "groom", false)->caption, "Have a scratch");
}

TEST(CompanionCatalog, ClosedSetsReadAndWriteTheirRawValues) {
    // Both arrays are read with the same index, so their order must match; reordering one alone
    // fails here.
    for (std::size_t i = 0; i < allCompanionSpecies.size(); ++i)
        EXPECT_EQ(rawValue(allCompanionSpecies[i]), CompanionCatalog::speciesIDs[i]);
    EXPECT_EQ(companionSpeciesFromRawValue("human"), CompanionSpecies::human);
    // The raw-value reader is strict and gives nullopt for unknown text or a wrong capital, while
    // companionSpecies turns such input into cat.
    EXPECT_EQ(companionSpeciesFromRawValue("baby"), std::nullopt);
    EXPECT_EQ(companionSpeciesFromRawValue("Cat"), std::nullopt);
    EXPECT_EQ(companionSpecies("dog"), CompanionSpecies::dog);
    EXPECT_EQ(companionSpecies("human"), CompanionSpecies::human);
    EXPECT_EQ(companionSpecies("Dog"), CompanionSpecies::cat);
    EXPECT_EQ(companionSpecies(""), CompanionSpecies::cat);

    const std::pair<CareEffect, const char*> effects[] = {
        {CareEffect::none, ""},
        {CareEffect::meal, "meal"},
        {CareEffect::water, "water"},
        {CareEffect::hygiene, "hygiene"},
        {CareEffect::cleanup, "cleanup"},
        {CareEffect::brush, "brush"},
        {CareEffect::affection, "affection"},
        {CareEffect::play, "play"},
        {CareEffect::nap, "nap"},
        {CareEffect::medicine, "medicine"},
        {CareEffect::treat, "treat"},
        {CareEffect::soilDiaper, "soil-diaper"},
        {CareEffect::fuss, "fuss"},
    };
    // The counts must match, so a new entry in allCareEffects needs a row above.
    ASSERT_EQ(std::size(effects), allCareEffects.size());
    for (const auto& [effect, text] : effects) {
        EXPECT_EQ(rawValue(effect), text);
        EXPECT_EQ(careEffectFromRawValue(text), effect) << text;
    }
    EXPECT_EQ(careEffectFromRawValue("soilDiaper"), std::nullopt);
}

TEST(CompanionCatalog, CareEffectsOfTheActions) {
    // Every action that carries an effect, per species; all others carry none.
    struct Case {
        const char* species;
        const char* action;
        bool careOnly;
        CareEffect effect;
    };
    using E = CareEffect;
    const Case cases[] = {
        {"cat", "meal", true, E::meal},
        {"dog", "water", true, E::water},
        {"human", "water", true, E::water},
        {"cat", "litter", true, E::hygiene},
        {"dog", "toilet", true, E::hygiene},
        {"human", "baby-diaper", true, E::hygiene},
        {"dog", "cleanup", true, E::cleanup},
        {"cat", "brush", true, E::brush},
        {"human", "baby-bath", true, E::brush},
        {"cat", "belly", false, E::affection},
        {"dog", "paw", false, E::affection},
        {"human", "baby-cuddle", true, E::affection},
        {"human", "baby-peekaboo", false, E::affection},
        {"cat", "box", false, E::play},
        {"dog", "cat-chase", false, E::play},
        {"human", "baby-toy", false, E::play},
        {"human", "cursor", false, E::play},
        {"dog", "nap", false, E::nap},
        {"dog", "medicine", true, E::medicine},
        {"cat", "treat", false, E::treat},
        {"human", "poop", false, E::soilDiaper},
        {"human", "baby-cry", false, E::fuss},
        {"cat", "poop", false, E::none},
        {"dog", "shake", false, E::none},
        {"human", "baby-soother", false, E::none},
        {"cat", "wake", false, E::none},
    };
    for (const auto& c : cases) {
        auto action = CompanionCatalog::action(c.species, c.action, c.careOnly);
        // A missing action ends the test here, before the optional is dereferenced, whereas a
        // wrong effect is reported and the loop goes on.
        ASSERT_TRUE(action) << c.species << " " << c.action;
        EXPECT_EQ(action->careEffect, c.effect) << c.species << " " << c.action;
    }
}

} // namespace tumbletoe
