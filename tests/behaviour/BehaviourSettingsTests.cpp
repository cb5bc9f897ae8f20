// Settings merging, the generator, phases and the activity catalogue.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatSettings.h"
#include "app/behaviour/PetCatalog.h"
#include "tests/behaviour/BehaviourTestSupport.h"

namespace tumbletoe {

namespace {

// Checks the rules by which loose key and value updates become settings, and the fixed tables and
// texts those settings draw on. Merge tests start from default settings and apply one or more
// updates; where several follow each other, each step builds on the state the last one left. The
// other tests pin the random generator's exact output, the text of each closed set in both
// directions, and the catalogue's lengths, coats and appearance names. The helper here makes icon
// entries whose x grows by 1 per entry, so a target's x tells which entry it came from.
PetModelValue::DictionaryList iconEntries(int count, double x = 10, double y = 20) {
    PetModelValue::DictionaryList list;
    for (int i = 0; i < count; ++i) list.push_back({{"x", x + i}, {"y", y}});
    return list;
}

} // namespace

TEST(CatSettingsMerge, NumbersAreClampedAndNonFiniteIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        double value;
        double expected;
        // A pointer to member lets one loop read a different field of the settings for each row.
        double CatSettings::*field;
    };
    // Finite numbers are pulled to the nearest bound: size 5 becomes 1.8 and 0.1 becomes 0.6. NaN
    // and the infinities are ignored instead, so -inf leaves the rest time at its default 15 and
    // is not clamped to 0 as -3 is. A rest time of 1e12 passes unchanged.
    const Case cases[] = {
        {"size", 5, 1.8, &CatSettings::size},
        {"size", 0.1, 0.6, &CatSettings::size},
        {"size", nan, 1.0, &CatSettings::size},
        {"energy", -1, 0, &CatSettings::energy},
        {"energy", inf, 0.55, &CatSettings::energy},
        {"volume", 2, 1, &CatSettings::volume},
        {"activityRestSeconds", -3, 0, &CatSettings::activityRestSeconds},
        {"activityRestSeconds", 1e12, 1e12, &CatSettings::activityRestSeconds},
        {"activityRestSeconds", -inf, 15, &CatSettings::activityRestSeconds},
    };
    for (const auto& c : cases) {
        // Fresh settings for each row, so an ignored value shows up as the field's default and not
        // as a leftover from the row before.
        CatSettings settings;
        settings.merge({{c.key, c.value}});
        EXPECT_EQ(settings.*c.field, c.expected) << c.key << " " << c.value;
    }
}

TEST(CatSettingsMerge, WrongTypesAndUnknownNamesLeaveFieldsAlone) {
    CatSettings settings;
    // Two kinds of bad input in one update: values of the wrong type, such as the number 1.0 for a
    // flag, and texts of the right type that name no known choice. The whole object is compared,
    // so a change to an unrelated field would fail too.
    settings.merge({{"size", std::string("big")},
                    {"autoPlay", 1.0},
                    {"species", std::string("parrot")},
                    {"quality", std::string("ultra")},
                    {"careMood", std::string("grumpy")},
                    {"breed", std::string("poodle")},
                    {"name", 3.0}});
    EXPECT_EQ(settings, CatSettings{});
}

TEST(CatSettingsMerge, CoatIsJudgedAgainstTheSpeciesAndBreedOfTheSameUpdate) {
    CatSettings settings;
    settings.merge({{"species", std::string("dog")}, {"coat", std::string("black")}});
    EXPECT_EQ(settings.coat, "golden"); // "black" is no golden retriever coat; the old coat is re-validated

    // The species is not repeated: it is still dog from the update before, and the labrador named
    // in this update is what makes "black" acceptable.
    settings.merge({{"breed", std::string("labrador")}, {"coat", std::string("black")}});
    EXPECT_EQ(settings.breed, DogBreed::labrador);
    EXPECT_EQ(settings.coat, "black");

    // A new breed alone is enough to change the coat: "black" is no beagle coat, so it gives way
    // to "tricolor".
    settings.merge({{"breed", std::string("beagle")}});
    EXPECT_EQ(settings.coat, "tricolor");

    settings.merge({{"species", std::string("cat")}, {"coat", std::string("tuxedo")}});
    EXPECT_EQ(settings.coat, "tuxedo");
    EXPECT_EQ(settings.breed, DogBreed::beagle); // kept whatever the species

    settings.merge({{"species", std::string("human")}});
    EXPECT_EQ(settings.coat, "baby"); // without a coat key the coat is re-validated
    settings.merge({{"coat", std::string("tuxedo")}});
    EXPECT_EQ(settings.coat, "tuxedo"); // the cat coats are the baby's coat list
    // "golden" is refused for the baby, and the result is "baby", not the "tuxedo" of the step
    // before: a refused coat has the old one re-validated, just as an update without a coat does.
    settings.merge({{"coat", std::string("golden")}});
    EXPECT_EQ(settings.coat, "baby");
}

TEST(CatSettingsMerge, MeltdownOnlyForTheBaby) {
    CatSettings settings;
    // The default species is not human, so the flag is dropped. In the next update the species
    // arrives together with the flag and is taken into account, although it is listed after it.
    settings.merge({{"babyMeltdown", true}});
    EXPECT_FALSE(settings.babyMeltdown);
    settings.merge({{"babyMeltdown", true}, {"species", std::string("human")}});
    EXPECT_TRUE(settings.babyMeltdown);
    // The flag is not mentioned here; leaving the human species is what clears it.
    settings.merge({{"species", std::string("dog")}});
    EXPECT_FALSE(settings.babyMeltdown);
}

TEST(CatSettingsMerge, IconTargetsAreReadFromTheFirst256Entries) {
    CatSettings settings;
    settings.merge({{"iconTargets", iconEntries(300)}});
    ASSERT_EQ(settings.iconTargets.size(), 256u);
    // The last kept entry has index 255, so its x is 10 + 255 = 265. Entries 256 to 299 are cut
    // off.
    EXPECT_EQ(settings.iconTargets[255], glm::dvec2(265, 20));

    // The entries start at x 10, 11 and 12. The first is moved out of range and the second gets a
    // text in place of a number; the third keeps its place at (12, 20). The one resulting target
    // also shows that a merge replaces the earlier 256 targets and does not add to them.
    auto entries = iconEntries(3);
    entries[0]["x"] = 2000000.0;
    entries[1]["x"] = std::string("12");
    settings.merge({{"iconTargets", entries}});
    ASSERT_EQ(settings.iconTargets.size(), 1u);
    EXPECT_EQ(settings.iconTargets[0], glm::dvec2(12, 20));

    // An empty list is a valid value that clears the targets.
    settings.merge({{"iconTargets", PetModelValue::DictionaryList{}}});
    EXPECT_TRUE(settings.iconTargets.empty());
}

TEST(CatSettingsMerge, AllowedListAndNameAndBaby) {
    CatSettings settings;
    EXPECT_FALSE(settings.automaticActivities.has_value());
    // An empty list differs from no list: the optional then holds a value with nothing in it. Code
    // that reads this field must tell the two apart.
    settings.merge({{"automaticActivities", PetModelValue::List{}}});
    ASSERT_TRUE(settings.automaticActivities.has_value());
    EXPECT_TRUE(settings.automaticActivities->empty());
    settings.merge({});
    EXPECT_TRUE(settings.automaticActivities.has_value()); // never set back to none

    // Each é takes 2 bytes in UTF-8, so the name is 70 characters or 140 bytes long. The first 128
    // bytes are kept, which is 64 whole characters; substr counts bytes, and here the cut falls
    // between two characters.
    std::string longName;
    for (int i = 0; i < 70; ++i) longName += "\xC3\xA9"; // é
    settings.merge({{"name", longName}});
    EXPECT_EQ(settings.name, longName.substr(0, 128));

    BabyProfile baby;
    // An unknown skin inside the profile is replaced by "peach"; the profile as a whole is still
    // accepted.
    baby.skin = "green";
    settings.merge({{"baby", baby}});
    EXPECT_EQ(settings.baby.skin, "peach");
}

TEST(CatRandom, XorshiftStarSequenceAndZeroSeed) {
    CatRandom random{1};
    // x = 1 -> 1 ^ (1 << 25) = 0x2000001, then ^ (x >> 27) leaves it.
    const std::uint64_t state = 0x2000001ULL;
    // The product wraps at 64 bits. Its top 53 bits, times 2^-53, give a double of at least 0 and
    // at most 1 - 2^-53, so 1 itself cannot come out. The multiplied value is only the output; the
    // state kept for the next draw is the one before the multiplication.
    const double expected = static_cast<double>((state * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    EXPECT_EQ(random.next(), expected);
    EXPECT_EQ(random.state, state);
    for (int i = 0; i < 1000; ++i) {
        const double value = random.next();
        ASSERT_GE(value, 0.0);
        ASSERT_LT(value, 1.0);
    }
    // Shifts and xors turn a state of 0 into 0 again, so the generator would be stuck there. A
    // behaviour seeded with 0 must therefore draw the same numbers as one seeded with the
    // replacement.
    CatBehavior zero(0);
    CatBehavior replaced(CatBehavior::zeroSeedReplacement);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(CatBehaviorProbe::random(zero).next(), CatBehaviorProbe::random(replaced).next());
    }
    for (int i = 0; i < 64; ++i) EXPECT_NE(CatBehavior::makeSeed(), 0u);
}

// Every closed set keeps the texts the settings, the status and stored files hold.
TEST(RawValues, TextsRoundTripAndOthersAreRefused) {
    for (const auto phase : {CatPhase::enter, CatPhase::active, CatPhase::approach, CatPhase::settle}) {
        EXPECT_EQ(catPhaseFromRawValue(rawValue(phase)), phase);
    }
    // Reading a text is case-sensitive.
    EXPECT_FALSE(catPhaseFromRawValue("Enter").has_value());
    EXPECT_EQ(petMotionFromRawValue("departure"), PetMotion::departure);
    EXPECT_FALSE(petMotionFromRawValue("walk").has_value());
    EXPECT_EQ(ChaseScene::stageFromRawValue("returnRun"), ChaseScene::Stage::returnRun);
    EXPECT_FALSE(ChaseScene::stageFromRawValue("none").has_value());

    // Each action's text, in the order of the cases.
    const std::vector<std::string> actionTexts{
        "idle",        "stroll",       "treat",       "meal",         "drink",     "medicine",   "brush",
        "poop",        "litter",       "toilet",      "belly",        "yarn",      "butterfly",  "nap",
        "wake",        "groom",        "knead",       "box",          "pounce",    "curious",    "cursor",
        "leave",       "fetch",        "chew",        "squirrel",     "cat-chase", "playbow",    "shake",
        "paw",         "baby-soother", "baby-cry",    "baby-giggle",  "baby-toy",  "baby-stand", "baby-peekaboo",
        "baby-diaper", "baby-bath",    "baby-cuddle", "baby-meltdown"};
    // The index is cast to the action, so this list must follow the enum's order. Index 25, for
    // example, is "cat-chase". A case inserted in the middle of the enum needs its text at the
    // same place here.
    for (std::size_t index = 0; index < actionTexts.size(); ++index) {
        const auto action = static_cast<PetAction>(index);
        EXPECT_EQ(rawValue(action), actionTexts[index]);
        EXPECT_EQ(petActionFromRawValue(actionTexts[index]), action);
    }
    EXPECT_FALSE(petActionFromRawValue("catChase").has_value());
    EXPECT_FALSE(petActionFromRawValue("Idle").has_value());

    struct Case {
        std::string_view text;
        std::optional<std::string_view> parsed; // the text read back, none when refused
    };
    // One check serves all the sets: the parser passed in decides the type, and that type picks
    // the rawValue overload. A failed ASSERT leaves only this lambda, so the sets after it are
    // still checked.
    const auto check = [](const auto& cases, auto fromRawValue) {
        for (const Case& c : cases) {
            const auto value = fromRawValue(c.text);
            ASSERT_EQ(value.has_value(), c.parsed.has_value()) << c.text;
            if (value) {
                EXPECT_EQ(rawValue(*value), *c.parsed);
            }
        }
    };
    // An empty pair of braces as the second value means that the text must be refused.
    check(std::vector<Case>{{"cat", "cat"}, {"dog", "dog"}, {"human", "human"}, {"Dog", {}}, {"parrot", {}}},
          companionSpeciesFromRawValue);
    check(std::vector<Case>{{"golden-retriever", "golden-retriever"},
                            {"labrador", "labrador"},
                            {"corgi", "corgi"},
                            {"dachshund", "dachshund"},
                            {"beagle", "beagle"},
                            {"husky", "husky"},
                            {"poodle", {}},
                            {"goldenRetriever", {}}},
          dogBreedFromRawValue);
    check(std::vector<Case>{{"throw", "throw"},
                            {"outbound", "outbound"},
                            {"pickup", "pickup"},
                            {"return", "return"},
                            {"drop", "drop"},
                            {"done", "done"},
                            {"throwing", {}}},
          fetchPhaseFromRawValue);
    check(std::vector<Case>{{"happy", "happy"},
                            {"content", "content"},
                            {"hungry", "hungry"},
                            {"lonely", "lonely"},
                            {"tired", "tired"},
                            {"unwell", "unwell"},
                            {"grumpy", {}}},
          careMoodFromRawValue);
    check(std::vector<Case>{{"high", "high"},
                            {"balanced", "balanced"},
                            {"medium", "medium"},
                            {"low", "low"},
                            {"efficient", "efficient"},
                            {"economy", "economy"},
                            {"ultra", {}}},
          renderQualityFromRawValue);
    // The breed table's rows are the breeds in case order.
    for (std::size_t index = 0; index < DogMorphology::all().size(); ++index) {
        // Index and breed must agree so that a breed's number can serve as its row in the table.
        EXPECT_EQ(DogMorphology::all()[index].breed, static_cast<DogBreed>(index));
    }
}

TEST(PetCatalog, TablesAndLookups) {
    EXPECT_EQ(PetCatalog::activities().size(), 29u);
    EXPECT_EQ(PetCatalog::babyActivityLengths().size(), 9u);
    EXPECT_EQ(PetCatalog::catActions().size(), 21u);
    EXPECT_EQ(PetCatalog::dogActions().size(), 23u);
    EXPECT_EQ(PetCatalog::humanActions().size(), 17u);
    // The baby's cry has no activity row but still has a length, so a null row does not mean that
    // the action lacks one. The meltdown has no length at all, and callers must handle the empty
    // optional.
    EXPECT_EQ(PetCatalog::activity(PetAction::babyCry), nullptr);
    EXPECT_EQ(PetCatalog::length(PetAction::babyCry), 5);
    EXPECT_EQ(PetCatalog::length(PetAction::leave), 180);
    EXPECT_EQ(PetCatalog::length(PetAction::babyMeltdown), std::nullopt);
    EXPECT_EQ(PetCatalog::motion(PetAction::nap), PetMotion::approach);
    EXPECT_EQ(PetCatalog::motion(PetAction::babyBath), PetMotion::still);
    // Addresses are compared, so the lookup has to return the table's own row and not a copy.
    for (const PetActivity& row : PetCatalog::activities()) EXPECT_EQ(PetCatalog::activity(row.action), &row);

    // Unlike dogBreedFromRawValue, which refuses "poodle", this lookup falls back to the golden
    // retriever for an unknown or empty text and so has a row to give.
    EXPECT_EQ(DogMorphology::find("poodle").breed, DogBreed::goldenRetriever);
    EXPECT_EQ(DogMorphology::find("").breed, DogBreed::goldenRetriever);
    EXPECT_EQ(DogMorphology::find("husky").breed, DogBreed::husky);
    // The ball is taken at the mouth: ahead of the shoulder by more than the head's depth, and
    // further for the long-bodied dachshund than for the golden retriever.
    for (const DogMorphology& dog : DogMorphology::all()) {
        // Names the breed in the failure message, since the loop runs the same two checks for each
        // dog.
        SCOPED_TRACE(std::string(rawValue(dog.breed)));
        EXPECT_GT(dog.fetchReach(), dog.shoulder + dog.headDepth);
        EXPECT_LT(dog.fetchReach(), dog.shoulder + 2 * (dog.headDepth + dog.muzzle) + 0.5);
    }
    EXPECT_GT(DogMorphology::find("dachshund").fetchReach(), DogMorphology::find("golden-retriever").fetchReach());

    struct CoatCase {
        const char* coat;
        const char* species;
        const char* breed;
        const char* expected;
    };
    // An unknown breed is judged as a golden retriever, so "golden" stays for "poodle". A coat
    // that does not fit is replaced by one that does: "black" on a beagle becomes "tricolor", and
    // "golden" on a cat becomes "orange-tabby". "calico" turns into "baby" for the human but stays
    // for an unknown species.
    const CoatCase coats[] = {
        {"black", "dog", "labrador", "black"}, {"black", "dog", "beagle", "tricolor"},
        {"golden", "dog", "poodle", "golden"}, {"tuxedo", "cat", "", "tuxedo"},
        {"golden", "cat", "", "orange-tabby"}, {"calico", "human", "", "baby"},
        {"calico", "parrot", "", "calico"},
    };
    for (const auto& c : coats) EXPECT_EQ(PetCatalog::coat(c.coat, c.species, c.breed), c.expected) << c.coat;

    // Only the dog's name joins species, breed and coat. The cat's is the bare coat, with the
    // breed ignored, and the human's ignores both breed and coat.
    EXPECT_EQ(PetCatalog::appearanceID("dog", "corgi", "tricolor"), "dog-corgi-tricolor");
    EXPECT_EQ(PetCatalog::appearanceID("cat", "corgi", "calico"), "calico");
    EXPECT_EQ(PetCatalog::appearanceID("human", "corgi", "calico"), "human-baby");
    // The overloads that take enums must give the same answers as those that take texts.
    EXPECT_EQ(PetCatalog::appearanceID(CompanionSpecies::dog, DogBreed::goldenRetriever, "cream"),
              "dog-golden-retriever-cream");
    EXPECT_EQ(PetCatalog::coat("black", CompanionSpecies::dog, DogBreed::labrador), "black");
}

} // namespace tumbletoe
