// Reading the dog model catalogue and validating a breed: every refusal with its exact message, in
// the order the checks run, and the files sized before they are read.
#include "app/dog/DogSkinCatalog.h"

#include "platform/core/WholeFile.h"
#include "tests/dog/DogSkinCatalogFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace tumbletoe;
using dog_fixture::json;
using dog_fixture::triple;

const std::string golden = "golden-retriever";

std::string structure(const std::string& breed, const std::string& actual) {
    return "the " + breed +
           " surface catalog is incomplete. Expected atlas-v1, 17 joints, 1\u201316 parts, valid face/belly "
           "landmarks, and matching 9\u2013129 tail samples. Actual: " +
           actual;
}

// The fixture entry's summary with the given fields ("parts=0") changed.
std::string summary(std::initializer_list<std::string> changes = {}) {
    std::string text = "file=golden-retriever.usdz, UV=atlas-v1, joints=17, parts=2, triangles=11001, "
                       "bellyValid=true, faceValid=true, tailSamples=9, tailRadii=9";
    for (const std::string& change : changes) {
        const auto at = text.find(change.substr(0, change.find('=') + 1));
        const auto end = std::min(text.find(',', at), text.size());
        text.replace(at, end - at, change);
    }
    return text;
}

struct Catalogue : testing::Test {
    dog_fixture::Catalogue files;

    DogSkinCatalog::PreparedCatalog read() { return DogSkinCatalog::readCatalog({files.resources()}); }

    // The message of reading the catalogue and validating the breed, or "valid".
    std::string outcome(const std::string& breed = golden) {
        try {
            DogSkinCatalog::validatedDefinition(breed, read());
            return "valid";
        } catch (const DogSkinProblem& problem) {
            return problem.message();
        }
    }
};

struct Refusal {
    const char* name;
    std::function<void(json& entry)> edit;
    std::string message; // "valid" for an edge that passes
};

TEST_F(Catalogue, TheFixtureIsValidForEveryBreed) {
    for (const auto& row : DogMorphology::all()) EXPECT_EQ(outcome(std::string(rawValue(row.breed))), "valid");
    const auto catalog = read();
    EXPECT_EQ(catalog.folder, files.folder());
    EXPECT_EQ(catalog.manifest.breeds.size(), 6u);
    EXPECT_EQ(DogSkinCatalog::validatedDefinition(golden, catalog), catalog.manifest.breeds.at(golden))
        << "the entry comes back unchanged";
}

TEST_F(Catalogue, EachBreedRefusalHasItsStageMessage) {
    const std::string b = golden;
    const auto joint = [](json& entry, const std::string& name) -> json& {
        for (json& j : entry["joints"])
            if (j["name"] == name) return j;
        throw std::logic_error("no joint " + name);
    };
    const std::vector<Refusal> refusals{
        // Stage 1, with the entry's summary.
        {"file of another name", [](json& e) { e["file"] = "golden.usdz"; },
         structure(b, summary({"file=golden.usdz"}))},
        {"64,000,000 model bytes", [](json& e) { e["bytes"] = 64'000'000; }, structure(b, summary())},
        {"upper-case digest", [](json& e) { e["sha256"] = std::string(64, 'A'); }, structure(b, summary())},
        {"another layout", [](json& e) { e["surfaceUV"] = "atlas-v2"; }, structure(b, summary({"UV=atlas-v2"}))},
        {"16 joints", [](json& e) { e["joints"].erase(e["joints"].size() - 1); }, structure(b, summary({"joints=16"}))},
        {"no parts",
         [](json& e) {
             e["parts"] = json::array();
             e["totalTriangles"] = 11001;
         },
         structure(b, summary({"parts=0"}))},
        {"total off by one", [](json& e) { e["totalTriangles"] = 11002; }, structure(b, summary({"triangles=11002"}))},
        {"10,000 triangles in all",
         [](json& e) {
             e["parts"][0]["triangles"] = 8999;
             e["totalTriangles"] = 10000;
         },
         structure(b, summary({"triangles=10000"}))},
        {"a part of 0 triangles",
         [](json& e) {
             e["parts"][1]["triangles"] = 0;
             e["totalTriangles"] = 10000;
         },
         structure(b, summary({"triangles=10000"}))},
        {"span 0.3001", [](json& e) { e["bellyPatch"]["span"] = 0.3001; }, structure(b, summary({"bellyValid=false"}))},
        {"span 0.3", [](json& e) { e["bellyPatch"]["span"] = 0.3; }, "valid"},
        {"span 0.19", [](json& e) { e["bellyPatch"]["span"] = 0.19; }, "valid"},
        {"8 belly steps", [](json& e) { e["bellyPatch"]["steps"] = 8; }, structure(b, summary({"bellyValid=false"}))},
        {"a belly normal of 4 numbers", [](json& e) { e["bellyPatch"]["normals"][40].push_back(0); },
         structure(b, summary({"bellyValid=false"}))},
        {"a belly normal too short", [](json& e) { e["bellyPatch"]["normals"][3] = triple(0, -0.7f, 0); },
         structure(b, summary({"bellyValid=false"}))},
        {"80 belly points", [](json& e) { e["bellyPatch"]["points"].erase(0); },
         structure(b, summary({"bellyValid=false"}))},
        {"an eye half size of 0", [](json& e) { e["faceLandmarks"]["eyes"][0]["halfSize"][1] = 0; },
         structure(b, summary({"faceValid=false"}))},
        {"an eye half size of 1", [](json& e) { e["faceLandmarks"]["eyes"][1]["halfSize"][2] = 1; },
         structure(b, summary({"faceValid=false"}))},
        {"an eye normal of squared length 0.49",
         [](json& e) { e["faceLandmarks"]["eyes"][0]["normal"] = triple(0.7f, 0, 0); },
         structure(b, summary({"faceValid=false"}))},
        {"an eye normal of squared length 0.64",
         [](json& e) { e["faceLandmarks"]["eyes"][0]["normal"] = triple(0.8f, 0, 0); }, "valid"},
        {"two right eyes", [](json& e) { e["faceLandmarks"]["eyes"][0]["side"] = 1; },
         structure(b, summary({"faceValid=false"}))},
        {"an eye of side 0", [](json& e) { e["faceLandmarks"]["eyes"][0]["side"] = 0; },
         structure(b, summary({"faceValid=false"}))},
        {"nose scale (1, 1, 2)", [](json& e) { e["faceLandmarks"]["nose"]["scale"] = triple(1, 1, 2); },
         structure(b, summary({"faceValid=false"}))},
        {"nose scale (1.99, 1, 1)", [](json& e) { e["faceLandmarks"]["nose"]["scale"] = triple(1.99f, 1, 1); },
         "valid"},
        {"head scale of 2", [](json& e) { e["headVisualScale"][0] = 2; }, structure(b, summary())},
        {"8 tail samples",
         [](json& e) {
             e["tailCenterline"].erase(0);
             e["tailRadii"].erase(0);
         },
         structure(b, summary({"tailSamples=8", "tailRadii=8"}))},
        {"radii one short", [](json& e) { e["tailRadii"].erase(0); }, structure(b, summary({"tailRadii=8"}))},
        {"a tail sample of 2 numbers", [](json& e) { e["tailCenterline"][4].erase(2); }, structure(b, summary())},
        {"a tail radius of 2", [](json& e) { e["tailRadii"][8] = 2; }, structure(b, summary())},
        // Stage 2.
        {"a coat missing", [](json& e) { e["coatTextures"].erase("cream"); },
         "the golden-retriever coat catalog does not match its breed. Expected cream,golden; actual golden."},
        {"a coat too many", [](json& e) { e["coatTextures"]["blue"] = e["coatTextures"]["golden"]; },
         "the golden-retriever coat catalog does not match its breed. Expected cream,golden; actual blue,cream,golden."},
        // Stage 3.
        {"a texture file of another name",
         [](json& e) { e["coatTextures"]["golden"]["file"] = "Coats/dog-golden-retriever-cream.png"; },
         "the golden-retriever coat texture catalog is invalid."},
        {"a texture of 32,000,001 bytes", [](json& e) { e["coatTextures"]["golden"]["bytes"] = 32'000'001; },
         "the golden-retriever coat texture catalog is invalid."},
        {"a texture of 32,000,000 bytes", [](json& e) { e["coatTextures"]["golden"]["bytes"] = 32'000'000; }, "valid"},
        {"a texture digest of 63 digits", [](json& e) { e["coatTextures"]["cream"]["sha256"] = std::string(63, 'a'); },
         "the golden-retriever coat texture catalog is invalid."},
        // Stage 4.
        {"a joint before its parent", [](json& e) { e["joints"][3]["parent"] = 3; },
         "the golden-retriever skeleton is invalid."},
        {"a duplicate joint name", [&](json& e) { joint(e, "spine/tail")["name"] = "spine/head"; },
         "the golden-retriever skeleton is invalid."},
        {"a rest offset of 2 numbers", [&](json& e) { joint(e, "spine/tail")["translation"].erase(0); },
         "the golden-retriever skeleton is invalid."},
        {"a second root", [&](json& e) { joint(e, "spine/tail")["parent"] = -1; },
         "the golden-retriever joint hierarchy is invalid."},
        {"a name not under its parent", [&](json& e) { joint(e, "spine/head/earL")["parent"] = 0; },
         "the golden-retriever joint hierarchy is invalid."},
        {"a root of another name", [](json& e) { e["joints"][0]["name"] = "root"; },
         "the golden-retriever joint hierarchy is invalid."},
        {"bind off by 0.0002", [&](json& e) { joint(e, "spine/head")["bindTranslation"][1] = 1.0002; },
         "the golden-retriever bind pose disagrees with its rest pose."},
        {"bind off by 0.00005", [&](json& e) { joint(e, "spine/head")["bindTranslation"][1] = 1.00005; }, "valid"},
        // Stage 5.
        {"a joint of another name", [&](json& e) { joint(e, "spine/tail")["name"] = "spine/tails"; },
         "the golden-retriever joint names are invalid."},
        // Stage 6.
        {"a part not named Coat_", [](json& e) { e["parts"][1]["name"] = "Head"; },
         "the golden-retriever surface bounds are invalid."},
        {"a part of 0 vertices", [](json& e) { e["parts"][1]["vertices"] = 0; },
         "the golden-retriever surface bounds are invalid."},
        {"a duplicate part name", [](json& e) { e["parts"][1]["name"] = "Coat_Body"; },
         "the golden-retriever surface bounds are invalid."},
        {"an unknown material role", [](json& e) { e["parts"][1]["materialRole"] = "fur"; },
         "the golden-retriever surface bounds are invalid."},
        {"a part bound with max below min", [](json& e) { e["parts"][0]["bounds"]["max"][2] = -0.6; },
         "the golden-retriever surface bounds are invalid."},
        {"a flat part bound", [](json& e) { e["parts"][0]["bounds"]["max"][2] = -0.5; }, "valid"},
        // Stage 7.
        {"a joint bound with max below min",
         [](json& e) {
             e["jointInfluenceBounds"]["spine/tail"] = {{"min", triple(0, 0, 0)}, {"max", triple(0, -1, 0)}};
         },
         "the golden-retriever joint bounds are invalid."},
        {"a joint bound of 4 numbers",
         [](json& e) { e["jointInfluenceBounds"]["spine/head/earL"]["min"].push_back(0); },
         "the golden-retriever joint bounds are invalid."},
        // Stage 8.
        {"no right ear bounds", [](json& e) { e["jointInfluenceBounds"].erase("spine/head/earR"); },
         "the golden-retriever ear attachment bounds are missing."},
        {"no joint bounds at all", [](json& e) { e["jointInfluenceBounds"] = json::object(); },
         "the golden-retriever ear attachment bounds are missing."},
        // Stage 9.
        {"a model one byte longer than its entry", [](json& e) { e["bytes"] = e["bytes"].get<int>() - 1; },
         "the bundled golden-retriever surface does not match its catalog."},
        {"a model of another digest", [](json& e) { e["sha256"] = std::string(64, '0'); },
         "the bundled golden-retriever surface does not match its catalog."},
        // An earlier stage decides when two checks fail.
        {"a structure fault before a skeleton fault",
         [](json& e) {
             e["joints"][3]["parent"] = 3;
             e["surfaceUV"] = "x";
         },
         structure(b, summary({"UV=x"}))},
    };
    const json original = files.manifest;
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        files.manifest = original;
        refusal.edit(files.entry(golden));
        files.write();
        EXPECT_EQ(outcome(), refusal.message);
        EXPECT_EQ(outcome("labrador"), "valid") << "a decodable but invalid entry fails only its own breed";
    }
}

TEST_F(Catalogue, ABreedTheCatalogueLacksIsMissingAndOneTheTableLacksGetsTheFirstBreedsCoats) {
    files.manifest["breeds"].erase(golden);
    files.manifest["breeds"]["poodle"] = files.entry("labrador");
    files.manifest["breeds"]["poodle"]["file"] = "poodle.usdz";
    files.write();
    EXPECT_EQ(outcome(), structure(golden, "breed entry missing"));
    EXPECT_EQ(outcome("poodle"), "the poodle coat catalog does not match its breed. Expected cream,golden; actual "
                                 "black,chocolate,yellow.");
}

struct CatalogueRefusal {
    const char* name;
    std::function<void(dog_fixture::Catalogue&)> edit;
    std::string message;
};

TEST_F(Catalogue, EachCatalogueRefusalFailsEveryBreed) {
    const std::string decoding = "PetModels/manifest.json could not be decoded: ";
    const std::vector<CatalogueRefusal> refusals{
        {"version 2",
         [](dog_fixture::Catalogue& c) {
             c.manifest["version"] = 2;
             c.write();
         },
         "the model catalog version is unsupported."},
        {"a string for a number in one breed",
         [](dog_fixture::Catalogue& c) {
             c.entry("corgi")["bytes"] = "12";
             c.write();
         },
         decoding + "breeds.corgi.bytes: expected a number, found a string"},
        {"a breed without tail radii",
         [](dog_fixture::Catalogue& c) {
             c.entry("husky").erase("tailRadii");
             c.write();
         },
         decoding + "breeds.husky.tailRadii: the required key is missing"},
        {"a parent of 1.5",
         [](dog_fixture::Catalogue& c) {
             c.entry("beagle")["joints"][2]["parent"] = 1.5;
             c.write();
         },
         decoding + "breeds.beagle.joints[2].parent: 1.5 is not a whole number"},
        {"a null in a joint bound",
         [](dog_fixture::Catalogue& c) {
             c.entry("corgi")["jointInfluenceBounds"]["spine/head/earL"]["min"][1] = nullptr;
             c.write();
         },
         decoding + "breeds.corgi.jointInfluenceBounds[\"spine/head/earL\"].min[1]: null where a value is required"},
        {"a number past the float range",
         [](dog_fixture::Catalogue& c) {
             c.entry("corgi")["bellyPatch"]["span"] = 1e39;
             c.write();
         },
         decoding + "breeds.corgi.bellyPatch.span: 1e+39 does not fit a 32-bit float"},
        {"no JSON", [](dog_fixture::Catalogue& c) { dog_fixture::writeFile(c.manifestPath(), "{\"version\": 1,"); },
         decoding},
        {"1,999,999 bytes decode",
         [](dog_fixture::Catalogue& c) {
             std::string text = c.manifest.dump();
             text.append(1'999'999 - text.size(), ' ');
             dog_fixture::writeFile(c.manifestPath(), text);
         },
         "valid"},
        {"2,000,000 bytes are oversized",
         [](dog_fixture::Catalogue& c) {
             std::string text = c.manifest.dump();
             text.append(2'000'000 - text.size(), ' ');
             dog_fixture::writeFile(c.manifestPath(), text);
         },
         "the model catalog is oversized."},
        {"no manifest", [](dog_fixture::Catalogue& c) { std::filesystem::remove(c.manifestPath()); },
         "PetModels/manifest.json is missing from the application resources."},
    };
    const json original = files.manifest;
    for (const CatalogueRefusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        files.manifest = original;
        files.write();
        refusal.edit(files);
        for (const std::string breed : {"golden-retriever", "dachshund"}) {
            const std::string message = outcome(breed);
            // A parse error's own text follows the prefix; it is the parser's.
            if (refusal.message == decoding)
                EXPECT_TRUE(message.starts_with(decoding + "the data is not valid JSON")) << message;
            else
                EXPECT_EQ(message, refusal.message);
        }
    }
}

TEST_F(Catalogue, UnknownKeysAreIgnoredWhereverTheyStand) {
    files.manifest["comment"] = "made by hand";
    files.entry(golden)["joints"][4]["note"] = nullptr;
    files.entry(golden)["faceLandmarks"]["eyes"][0]["colour"] = {1, 2};
    files.write();
    EXPECT_EQ(outcome(), "valid");
}

TEST_F(Catalogue, TheFirstCandidateWithAReadableCatalogueIsTaken) {
    test_support::TempFolder empty("dog-empty");
    EXPECT_EQ(DogSkinCatalog::readCatalog({empty.path(), files.resources()}).resources, files.resources());
    try {
        DogSkinCatalog::readCatalog({});
        ADD_FAILURE() << "no candidates";
    } catch (const DogSkinProblem& problem) {
        EXPECT_STREQ(
            problem.what(),
            "The dog model could not load: PetModels/manifest.json is missing from the application resources.");
    }
    // A catalogue reported readable that cannot be read ends the search with the system's error.
    std::filesystem::remove(files.manifestPath());
    std::filesystem::create_directory(files.manifestPath());
    test_support::TempFolder other("dog-other");
    EXPECT_THROW(DogSkinCatalog::readCatalog({files.resources(), other.path()}), platform::FileReadError);
}

TEST_F(Catalogue, AMissingModelFileIsTheSystemsError) {
    std::filesystem::remove(files.folder() / "corgi.usdz");
    try {
        DogSkinCatalog::validatedDefinition("corgi", read());
        ADD_FAILURE() << "validated without its model file";
    } catch (const platform::FileReadError& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

// Files are sized before they are read: a huge (sparse) file over its limit, or not of the size the
// entry gives, is refused at once, however long reading it would take.
TEST_F(Catalogue, OversizedFilesAreRefusedUnread) {
    constexpr off_t huge = off_t{1} << 40; // a terabyte of holes: never read it
    ASSERT_EQ(truncate(files.manifestPath().c_str(), huge), 0);
    EXPECT_EQ(outcome(), "the model catalog is oversized.");

    files.write();
    ASSERT_EQ(truncate((files.folder() / "beagle.usdz").c_str(), huge), 0);
    EXPECT_EQ(outcome("beagle"), "the bundled beagle surface does not match its catalog.");
}

} // namespace
