/*
 * Checks how a breed and colour pair becomes a dog coat, and how that coat's id then selects the
 * fur profile for a body part. The first tests pin the coat table and its fallbacks, then hold it
 * against the two catalogues, so an id changed in one place and not the others fails here. The
 * later tests build coats with chosen ids and ask for profiles, which shows that the id alone
 * carries the texture from coat to fur. Exact equality is used throughout, so even a small change
 * to a colour or float shows up.
 */
#include "app/behaviour/PetCatalog.h"
#include "app/core/CompanionCatalog.h"
#include "app/modelkit/DogAppearance.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tumbletoe {

namespace {

using Flow = DogFurProfile::Flow;

// Builds an expected coat in the field order of CatCoat's aggregate initialisation. The last field
// is fixed at 1.0f because the dog coats in the table share that bulk; only id, name, the five
// colours and the pattern vary.
CatCoat dogCoat(std::string id, std::string name, std::uint32_t base, std::uint32_t light, std::uint32_t dark,
                std::uint32_t accent, std::uint32_t eye, std::string pattern) {
    return CatCoat{std::move(id), std::move(name), base, light, dark, accent, eye, std::move(pattern), 1.0f};
}

// Compares whole coats, so a wrong colour, name or pattern fails as surely as a wrong id. The
// trace names the pair, since the rows run in one loop.
TEST(DogAppearance, EveryBreedAndColourGivesItsCoat) {
    struct Case {
        std::string_view breed, color;
        CatCoat coat;
    };
    // Fourteen looks: two each for retriever, corgi, dachshund and beagle, three each for labrador
    // and husky. The catalogue test below expects the same number, so a new look needs a row here
    // and a new count there.
    const Case cases[] = {
        {"golden-retriever", "golden",
         dogCoat("dog-golden-retriever-golden", "Golden Retriever", 0xBA7836, 0xD9AD68, 0x80532A, 0xD69C4E, 0x865B38,
                 "dog-retriever")},
        {"golden-retriever", "cream",
         dogCoat("dog-golden-retriever-cream", "Golden Retriever", 0xDACCB0, 0xEBDFC8, 0xAA9472, 0xE3D5BB, 0x865B38,
                 "dog-retriever")},
        {"labrador", "yellow",
         dogCoat("dog-labrador-yellow", "Labrador", 0xD7BB84, 0xE7CEA1, 0xAA8756, 0xDFBF87, 0x865B38, "dog-solid")},
        {"labrador", "black",
         dogCoat("dog-labrador-black", "Labrador", 0x262C32, 0x47515B, 0x141B22, 0x303A43, 0x96774F, "dog-solid")},
        {"labrador", "chocolate",
         dogCoat("dog-labrador-chocolate", "Labrador", 0x73503D, 0x98745C, 0x443127, 0x88614B, 0x987650, "dog-solid")},
        {"corgi", "red-white",
         dogCoat("dog-corgi-red-white", "Corgi", 0xC17A45, 0xF7ECDD, 0x4A3326, 0xC18D58, 0x865B38, "dog-blaze")},
        {"corgi", "tricolor",
         dogCoat("dog-corgi-tricolor", "Corgi", 0x303034, 0xF7ECDD, 0x4A3326, 0xC18D58, 0x865B38, "dog-tricolor")},
        {"dachshund", "red",
         dogCoat("dog-dachshund-red", "Dachshund", 0xA35F3A, 0xC38A5B, 0x51352B, 0xBA7B46, 0x865B38, "dog-solid")},
        {"dachshund", "black-tan",
         dogCoat("dog-dachshund-black-tan", "Dachshund", 0x302B29, 0xBB8855, 0x51352B, 0xBA7B46, 0x865B38, "dog-tan")},
        {"beagle", "tricolor",
         dogCoat("dog-beagle-tricolor", "Beagle", 0xB88352, 0xF6EBDD, 0x2E2D31, 0xB88352, 0x865B38, "dog-saddle")},
        {"beagle", "lemon-white",
         dogCoat("dog-beagle-lemon-white", "Beagle", 0xD2B57D, 0xF6EBDD, 0xC4A46B, 0xD2B57D, 0x865B38, "dog-saddle")},
        {"husky", "silver-white",
         dogCoat("dog-husky-silver-white", "Husky", 0x82919C, 0xF3EEE5, 0x4C5964, 0xB0BBC1, 0x789DA9, "dog-mask")},
        {"husky", "black-white",
         dogCoat("dog-husky-black-white", "Husky", 0x3B434A, 0xF3EEE5, 0x20272E, 0x66727B, 0x789DA9, "dog-mask")},
        {"husky", "red-white",
         dogCoat("dog-husky-red-white", "Husky", 0xA9684F, 0xF3EEE5, 0x693F35, 0xC78F70, 0x789DA9, "dog-mask")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.breed) + " " + std::string(c.color));
        EXPECT_EQ(DogAppearance::coat(c.breed, c.color), c.coat);
        // Dog coats reuse the CatCoat type but must stay out of its lookup table; otherwise a dog
        // id could be resolved as a cat's coat.
        EXPECT_FALSE(CatCoat::find(c.coat.id)) << "a dog coat in the cat table";
    }
}

// The fallback has two independent steps. An unknown breed becomes the golden retriever first, and
// the colour is then looked up among that breed's coats; an unknown colour takes the breed's first
// coat. So "poodle" with "cream" still gives the cream retriever, while "poodle" with "black"
// gives the golden one, as retrievers have no black.
TEST(DogAppearance, UnknownBreedsAndColoursFallToTheFirstCoat) {
    struct Case {
        std::string_view breed, color, id, pattern;
    };
    // Matching is exact: "Corgi" is an unknown breed and loses its tricolor, while "corgi" with
    // "Tricolor" keeps the breed and falls to red-white. A trailing space, as in "chocolate ",
    // also makes a colour unknown. Colours are scoped to their breed, so "golden" means nothing to
    // a labrador.
    const Case cases[] = {
        {"poodle", "black", "dog-golden-retriever-golden", "dog-retriever"},
        {"", "", "dog-golden-retriever-golden", "dog-retriever"},
        {"Corgi", "tricolor", "dog-golden-retriever-golden", "dog-retriever"},
        {"poodle", "cream", "dog-golden-retriever-cream", "dog-retriever"},
        {"corgi", "black", "dog-corgi-red-white", "dog-blaze"},
        {"corgi", "Tricolor", "dog-corgi-red-white", "dog-blaze"},
        {"corgi", "tricolor", "dog-corgi-tricolor", "dog-tricolor"},
        {"beagle", "tricolor", "dog-beagle-tricolor", "dog-saddle"},
        {"beagle", "", "dog-beagle-tricolor", "dog-saddle"},
        {"labrador", "golden", "dog-labrador-yellow", "dog-solid"},
        {"labrador", "chocolate ", "dog-labrador-yellow", "dog-solid"},
        {"dachshund", "black", "dog-dachshund-red", "dog-solid"},
        {"husky", "red", "dog-husky-silver-white", "dog-mask"},
        {"husky", "red-white", "dog-husky-red-white", "dog-mask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.breed) + " / " + std::string(c.color));
        const CatCoat coat = DogAppearance::coat(c.breed, c.color);
        EXPECT_EQ(coat.id, c.id);
        EXPECT_EQ(coat.pattern, c.pattern);
        EXPECT_EQ(coat.bulk, 1.0f);
    }
    // The name follows the fallback breed too, so the requested word "poodle" does not leak into
    // the coat.
    EXPECT_EQ(DogAppearance::coat("poodle", "black").name, "Golden Retriever");
}

// The coats follow the catalogue's looks: every dog look the user can choose is a coat of its own,
// and a breed's first look is where its unknown colours go.
TEST(DogAppearance, CoatsAgreeWithTheCatalogue) {
    // A set drops duplicates, so its final size counts distinct ids: two looks sharing one coat
    // would leave fewer than 14, even though each look passed its own checks.
    std::set<std::string> ids;
    for (const CompanionAppearance& look : CompanionCatalog::appearances("dog")) {
        SCOPED_TRACE(std::string(look.identifier));
        const CatCoat coat = DogAppearance::coat(look.breedID, look.coatID);
        EXPECT_EQ(coat.id, look.identifier);
        EXPECT_EQ(coat.name, DogMorphology::find(look.breedID).title);
        // The pet catalogue composes the same id by its own route from species, breed and colour,
        // so the two must be changed together.
        EXPECT_EQ(coat.id, PetCatalog::appearanceID("dog", look.breedID, look.coatID));
        ids.insert(coat.id);
    }
    EXPECT_EQ(ids.size(), 14u);
    for (const DogMorphology& breed : DogMorphology::all()) {
        SCOPED_TRACE(breed.title);
        // This has to be an ASSERT: it leaves the test before front() is called on an empty list,
        // which would be undefined behaviour.
        ASSERT_FALSE(breed.coats.empty());
        EXPECT_EQ(DogAppearance::coat(rawValue(breed.breed), "no-such-colour"),
                  DogAppearance::coat(rawValue(breed.breed), breed.coats.front()));
    }
}

// Crosses each row's ids with its kinds. There are 15 ids and 13 kinds in all, and each pair
// belongs to one row, so 195 profiles are compared. Any kind not listed as face, limb or
// lengthwise must act as body.
TEST(DogAppearance, FurProfileOfEveryTextureAndKind) {
    struct Row {
        std::vector<std::string> ids; // coats of the texture word
        std::vector<std::string_view> kinds;
        DogFurProfile profile;
    };
    const std::vector<std::string> silky{"dog-golden-retriever-golden", "dog-golden-retriever-cream"};
    const std::vector<std::string> doubleFur{"dog-husky-silver-white", "dog-husky-red-white", "dog-corgi-red-white",
                                             "dog-corgi-tricolor"};
    const std::vector<std::string> smooth{"dog-dachshund-red", "dog-dachshund-black-tan"};
    // Short fur is the default texture as well as that of labradors and beagles: a cat's id and a
    // breed without a texture of its own land here too.
    const std::vector<std::string> shortFur{"dog-labrador-yellow",    "dog-labrador-black", "dog-beagle-tricolor",
                                            "dog-beagle-lemon-white", "orange-tabby",       "",
                                            "dog-poodle-white"};
    // Kinds are matched exactly, so "Head", "head " and "EAR" count as body rather than as head or
    // ear. Feet share the legs' profile, but "paw" is not a known kind.
    const std::vector<std::string_view> face{"head", "muzzle"}, limb{"leg", "foot"}, lengthwise{"ear", "tail"},
        body{"body", "", "chest", "Head", "head ", "EAR", "paw"};
    // Fine roughness is the float sum of the texture's base and 0.025.
    const Row rows[] = {
        {silky, face, {"silky-fine-face", Flow::face, 4, 10, 0.8f + 0.025f, 0.9f, 0.25f}},
        {silky, limb, {"silky-fine-lengthwise", Flow::lengthwise, 4, 10, 0.8f + 0.025f, 0.9f, 0.25f}},
        {silky, lengthwise, {"silky-coat-lengthwise", Flow::lengthwise, 12, 31, 0.8f, 1.18f, 0.42f}},
        {silky, body, {"silky-coat-body", Flow::body, 12, 31, 0.8f, 1.18f, 0.42f}},
        {doubleFur, face, {"double-fine-face", Flow::face, 4, 10, 0.85f + 0.025f, 0.9f, 0.25f}},
        {doubleFur, limb, {"double-fine-lengthwise", Flow::lengthwise, 4, 10, 0.85f + 0.025f, 0.9f, 0.25f}},
        {doubleFur, lengthwise, {"double-coat-lengthwise", Flow::lengthwise, 7.5, 19, 0.85f, 1.45f, 0.42f}},
        {doubleFur, body, {"double-coat-body", Flow::body, 7.5, 19, 0.85f, 1.45f, 0.42f}},
        {smooth, face, {"smooth-fine-face", Flow::face, 4, 10, 0.61f + 0.025f, 0.9f, 0.25f}},
        {smooth, limb, {"smooth-fine-lengthwise", Flow::lengthwise, 4, 10, 0.61f + 0.025f, 0.9f, 0.25f}},
        {smooth, lengthwise, {"smooth-coat-lengthwise", Flow::lengthwise, 3.8, 9, 0.61f, 0.95f, 0.3f}},
        {smooth, body, {"smooth-coat-body", Flow::body, 3.8, 9, 0.61f, 0.95f, 0.3f}},
        {shortFur, face, {"short-fine-face", Flow::face, 4, 10, 0.67f + 0.025f, 0.9f, 0.25f}},
        {shortFur, limb, {"short-fine-lengthwise", Flow::lengthwise, 4, 10, 0.67f + 0.025f, 0.9f, 0.25f}},
        // The same key as the legs' with other stroke lengths: the key seeds the painter, and it
        // is kept as it is.
        {shortFur, lengthwise, {"short-fine-lengthwise", Flow::lengthwise, 3.8, 9, 0.67f + 0.025f, 0.9f, 0.25f}},
        {shortFur, body, {"short-fine-body", Flow::body, 3.8, 9, 0.67f + 0.025f, 0.9f, 0.25f}},
    };
    for (const Row& row : rows) {
        for (const std::string& id : row.ids) {
            // Only the id is replaced on a borrowed cat coat, so its colours and pattern stay a
            // cat's. A profile that looked at those fields would fail for the dog ids. The
            // dereference relies on "orange-tabby" being in the cat table.
            CatCoat coat = *CatCoat::find("orange-tabby");
            coat.id = id;
            for (std::string_view kind : row.kinds) {
                SCOPED_TRACE(id + " / " + std::string(kind));
                EXPECT_EQ(DogAppearance::furProfile(coat, kind), row.profile);
            }
        }
    }
}

// The breed prefix must match from the start of the id up to and including its closing hyphen.
// "dog-husky-" is enough for double fur, but "dog-huskyx-red" is not, nor is a retriever id
// without the final hyphen. What follows the prefix is ignored, as "dog-corgi-anything" shows.
TEST(DogAppearance, TextureWordComesFromTheWholeBreedPrefix) {
    struct Case {
        std::string_view id;
        std::string_view bodyKey;
    };
    const Case cases[] = {
        {"dog-golden-retriever-", "silky-coat-body"},
        {"dog-golden-retriever", "short-fine-body"},
        {"dog-husky-", "double-coat-body"},
        {"dog-huskyx-red", "short-fine-body"},
        {"dog-corgi-anything", "double-coat-body"},
        {"dog-dachshund-red", "smooth-coat-body"},
        {"Dog-dachshund-red", "short-fine-body"},
        {"x-dog-husky-red-white", "short-fine-body"},
        {"dog-", "short-fine-body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id));
        // Starting from a real husky coat means its other fields still say husky; the short
        // results prove that they do not take part in the choice.
        CatCoat coat = DogAppearance::coat("husky", "red-white");
        coat.id = c.id;
        EXPECT_EQ(DogAppearance::furProfile(coat, "body").key, c.bodyKey);
    }
    // A real coat of the texture, end to end.
    EXPECT_EQ(DogAppearance::furProfile(DogAppearance::coat("husky", "black-white"), "body"),
              (DogFurProfile{"double-coat-body", Flow::body, 7.5, 19, 0.85f, 1.45f, 0.42f}));
}

// Converts each flow to text and back, then pins the text itself, since a round trip alone would
// still pass if both directions were renamed together.
TEST(DogFurProfile, FlowRawValuesAreExact) {
    for (Flow flow : {Flow::body, Flow::face, Flow::lengthwise}) {
        EXPECT_EQ(dogFurFlowFromRawValue(rawValue(flow)), flow);
    }
    EXPECT_EQ(rawValue(Flow::body), "body");
    EXPECT_EQ(rawValue(Flow::face), "face");
    EXPECT_EQ(rawValue(Flow::lengthwise), "lengthwise");
    // Parsing is strict about case, surrounding whitespace and partial words, and gives an empty
    // result rather than a default flow.
    for (std::string_view text : {"Face", "BODY", "", " face", "face ", "length", "lengthwise\n", "coat"}) {
        EXPECT_FALSE(dogFurFlowFromRawValue(text)) << text;
    }
}

} // namespace

} // namespace tumbletoe
