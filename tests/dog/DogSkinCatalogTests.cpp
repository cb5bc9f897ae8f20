// Reading the dog model catalogue and validating a breed: every refusal with its exact message, in
// the order the checks run, and the files sized before they are read.
#include "app/dog/DogSkinCatalog.h"

#include "platform/core/WholeFile.h"
#include "tests/dog/DogSkinCatalogFixture.h"
#include "tests/dog/DogSkinRefusals.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace tumbletoe;
using dog_fixture::json;

const std::string golden = "golden-retriever";

// GoogleTest makes a new object for each test, so a test may damage its files without affecting
// the next. This struct hides the fixture class of the same name, hence the full
// dog_fixture::Catalogue in the tests.
struct Catalogue : testing::Test {
    dog_fixture::Catalogue files;

    // Reads from disk on each call, so an edit to files.manifest counts only after files.write().
    DogSkinCatalog::PreparedCatalog read() { return DogSkinCatalog::readCatalog({files.resources()}); }

    // The message of reading the catalogue and validating the breed, or "valid".
    std::string outcome(const std::string& breed = golden) {
        // Reading happens inside the try as well, so refusals of the whole catalogue and of one
        // breed both come back as text. Other exceptions, such as platform::FileReadError, pass
        // through, and tests that expect one call DogSkinCatalog directly.
        try {
            DogSkinCatalog::validatedDefinition(breed, read());
            return "valid";
        } catch (const DogSkinProblem& problem) {
            // message() is the bare reason; what() puts "The dog model could not load: " before
            // it, as the test of the candidates shows.
            return problem.message();
        }
    }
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
    // The cases are built once, from the entry while it is still valid.
    const auto refusals = dog_refusals::breedRefusals(files.entry(golden));
    const json original = files.manifest;
    for (const dog_refusals::Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // Without this reset the edits would pile up, and an earlier case's fault could be
        // reported in place of the one under test.
        files.manifest = original;
        refusal.edit(files.entry(golden));
        files.write();
        EXPECT_EQ(outcome(), refusal.message);
        EXPECT_EQ(outcome("labrador"), "valid") << "a decodable but invalid entry fails only its own breed";
    }
}

TEST_F(Catalogue, ABreedTheCatalogueLacksIsMissingAndOneTheTableLacksGetsTheFirstBreedsCoats) {
    files.manifest["breeds"].erase(golden);
    // The copy keeps the labrador's coats, which is why they are the actual ones in the message
    // below, while the expected cream and golden are the golden retriever's. No poodle.usdz is
    // written, so the coats have to be compared before the model file is opened: a missing file
    // would throw a FileReadError, which outcome() does not catch.
    files.manifest["breeds"]["poodle"] = files.entry("labrador");
    files.manifest["breeds"]["poodle"]["file"] = "poodle.usdz";
    files.write();
    EXPECT_EQ(outcome(), dog_refusals::structure(golden, "breed entry missing"));
    EXPECT_EQ(outcome("poodle"), "the poodle coat catalog does not match its breed. Expected cream,golden; actual "
                                 "black,chocolate,yellow.");
}

// The edit gets the whole fixture and must bring its change to disk itself, by write(), by
// replacing the manifest's text or by removing the file. A message of "valid" marks a case that
// has to be accepted.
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
             // The loop below asks about other breeds than the one edited, so this shows that an
             // entry that cannot be decoded fails the whole catalogue, unlike one that decodes but
             // is invalid.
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
             // The largest 32-bit float is about 3.4e38, so 1e39 is a good JSON number and fits a
             // double but not the field.
             c.entry("corgi")["bellyPatch"]["span"] = 1e39;
             c.write();
         },
         decoding + "breeds.corgi.bellyPatch.span: 1e+39 does not fit a 32-bit float"},
        {"no JSON", [](dog_fixture::Catalogue& c) { dog_fixture::writeFile(c.manifestPath(), "{\"version\": 1,"); },
         decoding},
        {"1,999,999 bytes decode",
         [](dog_fixture::Catalogue& c) {
             // JSON allows spaces after the last brace, so padding changes the size and nothing
             // else. The dumped text has to be shorter than the target, because the unsigned
             // subtraction would wrap. With the next case this pins the limit: 1,999,999 bytes
             // pass and 2,000,000 do not.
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
        // Both the JSON and the file are restored before each edit, since the case before may have
        // overwritten the manifest's text without touching the JSON.
        files.manifest = original;
        files.write();
        refusal.edit(files);
        // No case edits either of these two breeds, so a refusal seen here belongs to the
        // catalogue as a whole.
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
    // A null is refused where a value is required, as in the joint bound case above, but under an
    // unknown key it is passed over.
    files.entry(golden)["joints"][4]["note"] = nullptr;
    files.entry(golden)["faceLandmarks"]["eyes"][0]["colour"] = {1, 2};
    files.write();
    EXPECT_EQ(outcome(), "valid");
}

TEST_F(Catalogue, TheFirstCandidateWithAReadableCatalogueIsTaken) {
    test_support::TempFolder empty("dog-empty");
    // The empty folder comes first and holds no manifest, so the search has to move on to the
    // second candidate.
    EXPECT_EQ(DogSkinCatalog::readCatalog({empty.path(), files.resources()}).resources, files.resources());
    try {
        // An empty list ends with the same message as a list in which no candidate has a manifest.
        DogSkinCatalog::readCatalog({});
        ADD_FAILURE() << "no candidates";
    } catch (const DogSkinProblem& problem) {
        EXPECT_STREQ(
            problem.what(),
            "The dog model could not load: PetModels/manifest.json is missing from the application resources.");
    }
    // A catalogue reported readable that cannot be read ends the search with the system's error.
    std::filesystem::remove(files.manifestPath());
    // A directory in the manifest's place exists but cannot be read as a file.
    std::filesystem::create_directory(files.manifestPath());
    test_support::TempFolder other("dog-other");
    // The second folder has no manifest, so had the search gone on, it would have ended in a
    // DogSkinProblem; the exception's type shows that it stopped at the first.
    EXPECT_THROW(DogSkinCatalog::readCatalog({files.resources(), other.path()}), platform::FileReadError);
}

TEST_F(Catalogue, AMissingModelFileIsTheSystemsError) {
    // A missing manifest gets a message of the catalogue's own, but a missing model file keeps the
    // system's error code.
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
    // The 1 is an off_t because shifting a plain int by 40 would go past its width. truncate()
    // lengthens the file to 1,099,511,627,776 bytes without writing data.
    constexpr off_t huge = off_t{1} << 40; // a terabyte of holes: never read it
    ASSERT_EQ(truncate(files.manifestPath().c_str(), huge), 0);
    EXPECT_EQ(outcome(), "the model catalog is oversized.");

    // Puts back a manifest of normal size, since writeFile truncates first; otherwise the beagle
    // would be refused for the catalogue's size and its model never reached.
    files.write();
    ASSERT_EQ(truncate((files.folder() / "beagle.usdz").c_str(), huge), 0);
    EXPECT_EQ(outcome("beagle"), "the bundled beagle surface does not match its catalog.");
}

} // namespace
