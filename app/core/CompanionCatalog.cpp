/*
 * Holds the fixed tables of companion looks, manual actions and care actions, and answers lookups
 * by species and identifier. Action lookups first turn the species text into a CompanionSpecies
 * through speciesNames and then choose that species' list, while appearance lookups compare the
 * texts in the table directly. Text conversions for species and effects go through constexpr
 * tables that are checked during the build. Nothing here changes after start-up, apart from the
 * list allAppearances() builds on its first call.
 */
#include "app/core/CompanionCatalog.h"

#include <algorithm>

#include "app/core/RawValueTable.h"

namespace tumbletoe {

namespace {

using E = CareEffect;

// Constant-initialised, so that other tables built from it at start-up find it filled.
constexpr std::array<CompanionAppearance, 27> appearanceTable{{
    {"human-baby", "human", "", "baby", "Baby", "A little human with a big smile."},
    {"orange-tabby", "cat", "", "orange-tabby", "Marmalade \u00B7 orange tabby",
     "A plump orange tabby with warm stripes and cream paws."},
    {"black", "cat", "", "black", "Midnight \u00B7 black cat",
     "Deep charcoal fur, golden eyes and a little midnight charm."},
    {"snowball", "cat", "", "snowball", "Snowball \u00B7 fluffy white",
     "A rounded white cat with soft pale fur and clear blue eyes."},
    {"grey-tabby", "cat", "", "grey-tabby", "Silver \u00B7 grey tabby",
     "Cool silver fur with darker tabby markings and green eyes."},
    {"brown-tabby", "cat", "", "brown-tabby", "Maple \u00B7 brown tabby",
     "Warm brown fur, rich tabby stripes and a cream muzzle."},
    {"tuxedo", "cat", "", "tuxedo", "Tux \u00B7 black and white",
     "A dark coat with a white face blaze, bib and little socks."},
    {"calico", "cat", "", "calico", "Clementine \u00B7 calico", "Cream fur with distinct orange and charcoal patches."},
    {"tortoiseshell", "cat", "", "tortoiseshell", "Ember \u00B7 tortoiseshell",
     "Dark fur with warm copper mottling and a hint of a face blaze."},
    {"siamese", "cat", "", "siamese", "Miso \u00B7 Siamese",
     "A slender cream cat with dark face, ears, tail and paws."},
    {"ragdoll", "cat", "", "ragdoll", "Cloud \u00B7 Ragdoll",
     "A plush pale cat with blue eyes, a white blaze and white mitts."},
    {"russian-blue", "cat", "", "russian-blue", "Bluebell \u00B7 Russian Blue",
     "A slate-blue coat with silvery tones and bright green eyes."},
    {"cream", "cat", "", "cream", "Biscuit \u00B7 cream", "A soft biscuit-colored tabby with delicate, pale markings."},
    {"dog-golden-retriever-golden", "dog", "golden-retriever", "golden", "Golden retriever \u00B7 golden",
     "Warm golden fur, floppy ears and a generous feathered tail."},
    {"dog-golden-retriever-cream", "dog", "golden-retriever", "cream", "Golden retriever \u00B7 cream",
     "A pale cream retriever with a soft muzzle and feathery coat."},
    {"dog-labrador-yellow", "dog", "labrador", "yellow", "Labrador \u00B7 yellow",
     "A sunny yellow Labrador with a broad face and sturdy otter tail."},
    {"dog-labrador-black", "dog", "labrador", "black", "Labrador \u00B7 black",
     "A deep black Labrador with warm eyes and a smooth, dense coat."},
    {"dog-labrador-chocolate", "dog", "labrador", "chocolate", "Labrador \u00B7 chocolate",
     "Rich chocolate fur on a sturdy, cheerful Labrador."},
    {"dog-corgi-red-white", "dog", "corgi", "red-white", "Corgi \u00B7 red and white",
     "Short legs, upright ears, a white bib and a warm red coat."},
    {"dog-corgi-tricolor", "dog", "corgi", "tricolor", "Corgi \u00B7 tricolor",
     "Black, tan and white markings on a low, bright-eyed companion."},
    {"dog-dachshund-red", "dog", "dachshund", "red", "Dachshund \u00B7 red",
     "A long little red dachshund with short legs and soft hanging ears."},
    {"dog-dachshund-black-tan", "dog", "dachshund", "black-tan", "Dachshund \u00B7 black and tan",
     "A smooth black coat with tan eyebrows, muzzle and paws."},
    {"dog-beagle-tricolor", "dog", "beagle", "tricolor", "Beagle \u00B7 tricolor",
     "A white-tipped tail, long ears and classic black, tan and white markings."},
    {"dog-beagle-lemon-white", "dog", "beagle", "lemon-white", "Beagle \u00B7 lemon and white",
     "Soft lemon patches over white fur on an inquisitive little beagle."},
    {"dog-husky-silver-white", "dog", "husky", "silver-white", "Husky \u00B7 silver and white",
     "A silver mask, white cheeks, upright ears and a plush curled tail."},
    {"dog-husky-black-white", "dog", "husky", "black-white", "Husky \u00B7 black and white",
     "Bold dark markings frame the face above a soft white chest."},
    {"dog-husky-red-white", "dog", "husky", "red-white", "Husky \u00B7 red and white",
     "A warm copper-red coat with white cheeks and a generous fluffy tail."},
}};

// These vectors are filled during start-up, unlike the constexpr appearance table, so start-up
// code in other source files must not count on finding them ready. An identifier has to be unique
// within its list, because action() returns the first match.
const std::vector<CompanionAction> catManual{
    {"idle", "Sit Pretty", "pawprint", "idle", E::none},
    {"stroll", "Take a stroll", "figure.walk", "stroll", E::none},
    {"treat", "Give a treat", "gift", "treat", E::treat},
    {"belly", "Rub belly", "hand.draw", "belly", E::affection},
    {"cursor", "Chase Cursor", "cursorarrow", "cursor", E::play},
    {"yarn", "Play with yarn", "circle.dotted", "yarn", E::play},
    {"butterfly", "Chase a butterfly", "leaf", "butterfly", E::play},
    {"knead", "Make biscuits", "hand.draw", "knead", E::none},
    {"box", "Find a cardboard box", "shippingbox", "box", E::play},
    {"pounce", "Practice a pounce", "arrow.up.forward", "pounce", E::play},
    {"poop", "Take a poop", "pawprint.circle", "poop", E::none},
    {"nap", "Take a nap", "moon.zzz", "nap", E::nap},
    {"wake", "Wake and stretch", "sun.max", "wake", E::none},
    {"groom", "Have a wash", "sparkles", "groom", E::none},
    {"curious", "Inspect the desktop", "magnifyingglass", "curious", E::none},
};

// The same identifier can carry another title or effect than in the cat list: "stroll" counts as
// play here and has no effect for a cat. An identifier therefore means something only together
// with its species.
const std::vector<CompanionAction> dogManual{
    {"idle", "Sit Pretty", "pawprint", "idle", E::none},
    {"stroll", "Go for a walk", "figure.walk", "stroll", E::play},
    {"treat", "Give a treat", "gift", "treat", E::treat},
    {"belly", "Rub belly", "hand.draw", "belly", E::affection},
    {"cursor", "Chase Cursor", "cursorarrow", "cursor", E::play},
    {"fetch", "Play fetch", "tennisball", "fetch", E::play},
    {"chew", "Enjoy a chew toy", "puzzlepiece", "chew", E::play},
    {"squirrel", "Chase a squirrel", "leaf", "squirrel", E::play},
    {"playbow", "Invite a little play", "sparkles", "playbow", E::play},
    {"shake", "Shake it off", "wind", "shake", E::none},
    {"paw", "Offer a paw", "hand.raised", "paw", E::affection},
    {"cat-chase", "Chase a visiting cat", "pawprint", "cat-chase", E::play},
    {"poop", "Take a poop", "pawprint.circle", "poop", E::none},
    {"nap", "Take a nap", "moon.zzz", "nap", E::nap},
    {"wake", "Wake and stretch", "sun.max", "wake", E::none},
    {"groom", "Have a scratch", "sparkles", "groom", E::none},
    {"curious", "Inspect the desktop", "magnifyingglass", "curious", E::none},
};

// Here "poop" has the effect soilDiaper, while the cat and dog rows of that name have none. There
// is no "treat" row, so looking one up for a human among the manual actions finds nothing.
const std::vector<CompanionAction> babyManual{
    {"idle", "Sit and babble", "face.smiling", "idle", E::none},
    {"stroll", "Crawl around", "figure.crawl", "stroll", E::none},
    {"baby-soother", "Suck on a soother", "heart.circle", "baby-soother", E::none},
    {"poop", "Poop in diaper", "exclamationmark.circle", "poop", E::soilDiaper},
    {"baby-cry", "Have a little cry", "drop", "baby-cry", E::fuss},
    {"baby-giggle", "Giggle", "face.smiling", "baby-giggle", E::none},
    {"baby-toy", "Play with a rattle", "sparkles", "baby-toy", E::play},
    {"baby-stand", "Try standing", "figure.stand", "baby-stand", E::none},
    {"baby-peekaboo", "Play peekaboo", "eye", "baby-peekaboo", E::affection},
    {"nap", "Take a nap", "moon.zzz", "nap", E::nap},
    {"wake", "Wake and stretch", "sun.max", "wake", E::none},
    {"cursor", "Follow the cursor", "cursorarrow", "cursor", E::play},
};

// Rows used by more than one care list are defined once, so a change to one reaches each list that
// names it. The lists below copy them while being built, and objects in one source file are
// initialised from top to bottom, so these must stay above the lists.
const CompanionAction meal{"meal", "Feed a meal", "fork.knife", "meal", E::meal};
const CompanionAction animalWater{"water", "Fill water bowl", "drop", "drink", E::water};
const CompanionAction brush{"brush", "Brush fur", "heart", "brush", E::brush};
const CompanionAction medicine{"medicine", "Give medicine", "cross.case", "medicine", E::medicine};

const std::vector<CompanionAction> catCare{
    meal, animalWater, {"litter", "Clean litter box", "sparkles", "litter", E::hygiene}, brush, medicine,
};

// "walk" is a separate identifier from the manual "stroll", but both rows carry "stroll" as their
// fourth text and count as play. An identifier and that fourth text can differ, as they also do
// for "water" and "drink", so one must not be used in place of the other.
const std::vector<CompanionAction> dogCare{
    meal,
    animalWater,
    {"toilet", "Take a toilet break", "leaf", "toilet", E::hygiene},
    {"cleanup", "Clean up the mess", "sparkles", "", E::cleanup},
    {"walk", "Go for a walk", "figure.walk", "stroll", E::play},
    brush,
    medicine,
};

// The baby has its own "water" row with a different title but the same effect and fourth text as
// the animals' row. The bath reuses the brush effect, so code that looks only at the effect cannot
// tell a bath from brushing fur.
const std::vector<CompanionAction> babyCare{
    meal,
    {"water", "Give a bottle", "drop", "drink", E::water},
    {"baby-diaper", "Change diaper", "sparkles", "baby-diaper", E::hygiene},
    {"baby-bath", "Give a bath", "bathtub", "baby-bath", E::brush},
    {"baby-cuddle", "Cuddle the baby", "heart", "baby-cuddle", E::affection},
};

// The list functions return references, so an unknown species needs an empty list that outlives
// the call; a local vector would leave the caller with a dangling reference.
const std::vector<CompanionAction> noActions;

constexpr RawValueTable<CompanionSpecies, 3> speciesNames{{{
    {CompanionSpecies::cat, "cat"},
    {CompanionSpecies::dog, "dog"},
    {CompanionSpecies::human, "human"},
}}};
static_assert(speciesNames.inCaseOrder());

// Compares the public speciesIDs list with the names above, index by index, during the build. With
// "dog" and "cat" swapped in just one of the two, index 0 already differs, the result is false and
// the assertion below stops the build. A change to the order or spelling of one therefore has to
// be made in the other as well.
constexpr bool namesTheSpeciesIDs() {
    for (std::size_t index = 0; index < CompanionCatalog::speciesIDs.size(); ++index) {
        if (speciesNames.rows[index].second != CompanionCatalog::speciesIDs[index]) return false;
    }
    return true;
}
static_assert(namesTheSpeciesIDs());

// The text does not always equal the case name: soilDiaper is written "soil-diaper". Code that
// needs the text should go through rawValue() and not build it from the case name. The row count
// is part of the type, so a new effect needs both a row and a higher count.
constexpr RawValueTable<CareEffect, 13> effectNames{{{
    {E::none, ""},
    {E::meal, "meal"},
    {E::water, "water"},
    {E::hygiene, "hygiene"},
    {E::cleanup, "cleanup"},
    {E::brush, "brush"},
    {E::affection, "affection"},
    {E::play, "play"},
    {E::nap, "nap"},
    {E::medicine, "medicine"},
    {E::treat, "treat"},
    {E::soilDiaper, "soil-diaper"},
    {E::fuss, "fuss"},
}}};
static_assert(effectNames.inCaseOrder());

} // namespace

std::string_view rawValue(CompanionSpecies species) { return speciesNames.rawValue(species); }

std::optional<CompanionSpecies> companionSpeciesFromRawValue(std::string_view text) {
    return speciesNames.fromRawValue(text);
}

// Unknown text counts as a cat here, unlike in the action lists: "fox" gives cat from this
// function, but manualActions("fox") gives an empty list. Callers that must notice an unknown
// species should use companionSpeciesFromRawValue instead.
CompanionSpecies companionSpecies(std::string_view speciesID) {
    return companionSpeciesFromRawValue(speciesID).value_or(CompanionSpecies::cat);
}

std::string_view rawValue(CareEffect effect) { return effectNames.rawValue(effect); }

std::optional<CareEffect> careEffectFromRawValue(std::string_view text) { return effectNames.fromRawValue(text); }

// The vector is copied from the table on the first call and kept for the rest of the program, so
// the reference stays valid and later calls cost nothing. The language makes that first
// initialisation happen once even when several threads call at the same time.
const std::vector<CompanionAppearance>& CompanionCatalog::allAppearances() {
    static const std::vector<CompanionAppearance> rows(appearanceTable.begin(), appearanceTable.end());
    return rows;
}

// Keeps the table's order, so the first row returned for a species is also the one the three-part
// lookup below falls back to. "cat" gives 12 rows and "dog" 14; an unknown species gives an empty
// vector.
std::vector<CompanionAppearance> CompanionCatalog::appearances(std::string_view speciesID) {
    std::vector<CompanionAppearance> rows;
    for (const auto& row : appearanceTable)
        if (row.speciesID == speciesID) rows.push_back(row);
    return rows;
}

// Needs an exact identifier and has no fallback, unlike the lookup by species, breed and coat.
std::optional<CompanionAppearance> CompanionCatalog::appearance(std::string_view identifier) {
    for (const auto& row : appearanceTable)
        if (row.identifier == identifier) return row;
    return std::nullopt;
}

// Tries an exact match, then the first row of the breed, then the first row of the species. A
// corgi with an unknown coat becomes "dog-corgi-red-white", and a dog of an unknown breed becomes
// "dog-golden-retriever-golden". The order of the table thus decides the defaults, and moving rows
// changes them. Only an unknown species gives no result.
std::optional<CompanionAppearance> CompanionCatalog::appearance(std::string_view speciesID, std::string_view breedID,
                                                                std::string_view coatID) {
    // The three passes cannot be merged into one loop: a search for the black Labrador would then
    // stop at the golden retriever, the first dog in the table, before reaching the exact row.
    for (const auto& row : appearanceTable)
        if (row.speciesID == speciesID && row.breedID == breedID && row.coatID == coatID) return row;
    for (const auto& row : appearanceTable)
        if (row.speciesID == speciesID && row.breedID == breedID) return row;
    for (const auto& row : appearanceTable)
        if (row.speciesID == speciesID) return row;
    return std::nullopt;
}

const std::vector<CompanionAction>& CompanionCatalog::manualActions(std::string_view speciesID) {
    const auto species = companionSpeciesFromRawValue(speciesID);
    if (!species) return noActions;
    // The cat case leaves the switch and takes the return at the end, which gives every path a
    // value. A species added without its own case would get the cat list as well, here and in
    // careActions.
    switch (*species) {
    case CompanionSpecies::human: return babyManual;
    case CompanionSpecies::dog: return dogManual;
    case CompanionSpecies::cat: break;
    }
    return catManual;
}

const std::vector<CompanionAction>& CompanionCatalog::careActions(std::string_view speciesID) {
    const auto species = companionSpeciesFromRawValue(speciesID);
    if (!species) return noActions;
    switch (*species) {
    case CompanionSpecies::human: return babyCare;
    case CompanionSpecies::dog: return dogCare;
    case CompanionSpecies::cat: break;
    }
    return catCare;
}

// Searches one list only, even when the other holds the identifier: for a cat, "meal" is found
// only with careOnly set, and "treat" only without it. An unknown species searches the empty list
// and so gives no result. The row is returned as a copy, so the caller may change it without
// touching the tables.
std::optional<CompanionAction> CompanionCatalog::action(std::string_view speciesID, std::string_view identifier,
                                                        bool careOnly) {
    const auto& list = careOnly ? careActions(speciesID) : manualActions(speciesID);
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.identifier == identifier; });
    if (found == list.end()) return std::nullopt;
    return *found;
}

} // namespace tumbletoe
