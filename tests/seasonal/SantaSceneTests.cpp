/*
 * Checks the Santa scene's catalogue from the rules on its values up to the cached scene that the
 * flight uses. A generated catalogue is the starting point: tests change copies of it in memory,
 * edit its JSON text, or write it to a temporary folder beside a scene file whose size and digest
 * it then carries. Validation, decoding and file verification report failure by exceptions, which
 * small helpers turn into strings so that an expectation can name the exact outcome. The last
 * tests prepare the scene asynchronously on a loop and a work queue that move only when the test
 * drives them, and they clear the shared cache before and after.
 */
#include "app/seasonal/santa/SantaScene.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Sha256.h"
#include "platform/core/StrictJson.h"
#include "platform/core/WholeFile.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/scene/SceneFile.h"
#include "tests/support/TempFolder.h"
#include "tools/santagen/SantaSceneBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tumbletoe;

namespace {

namespace fs = std::filesystem;

// One message per group of rules, so a test can tell which group refused. Where a change breaks
// several groups, the expected message is that of the earliest one.
const std::string incomplete = "the scene catalog is incomplete or unsupported.";
const std::string skeleton = "the reindeer skeleton does not match the gallop rig.";
const std::string formation = "the nine-reindeer formation is invalid.";
const std::string inconsistent = "the scene part or rein catalog is inconsistent.";
const std::string anchor = "a rein anchor does not match its sleigh or reindeer.";
const std::string mismatch = "the bundled scene does not match its catalog.";

// The generated catalogue, with a size and digest of its own (they belong to no file here).
SantaManifest generated() {
    // The builder runs once, on the first call. The return by value gives each caller its own
    // copy, so a test may damage it without affecting the next.
    static const SantaManifest manifest = [] {
        SantaManifest m = SantaGen::build().manifest;
        m.bytes = 123'456;
        m.sha256 = std::string(64, 'a');
        return m;
    }();
    return manifest;
}

// Gives "valid" or the refusal's message. An exception of another type is not caught here and
// fails the test that called.
std::string validation(const SantaManifest& manifest) {
    try {
        SantaScene::validate(manifest);
    } catch (const SantaFlightProblem& problem) {
        return problem.message();
    }
    return "valid";
}

// Moves the scene's triangle count to total, taking the difference up in the sleigh's parts.
void setTriangles(SantaManifest& m, std::int64_t total) {
    // The parts have to follow the total, because a total that differs from their sum is refused
    // with the group 4 message and would hide the limit under test.
    std::int64_t difference = total - m.triangles;
    m.triangles = total;
    for (SantaPart& part : m.sleigh.parts) {
        // The step keeps a part between 1 and 299,999 triangles, inside the limits for a single
        // part. With a difference of -20,000, a part of 10,000 can give up only 9,999; it keeps 1,
        // and -10,001 is left for the next part.
        const std::int64_t step = std::clamp<std::int64_t>(difference, 1 - part.triangles, 299'999 - part.triangles);
        part.triangles += step;
        difference -= step;
    }
    // Anything left over means the sleigh's parts could not absorb the change, so the total would
    // not be their sum.
    ASSERT_EQ(difference, 0);
}

// The reindeer joints with the hind legs listed before the fore legs, parents renumbered: still a
// valid parent-first list.
std::vector<SantaJoint> hindLegsFirst(const std::vector<SantaJoint>& joints) {
    // Entry i is the old index of the joint that moves to place i. The list needs all 15 joints,
    // since it reads up to index 14.
    const std::vector<std::size_t> order{0, 1, 2, 9, 10, 11, 12, 13, 14, 3, 4, 5, 6, 7, 8};
    // The inverse of order: it maps an old index to the new one. As order[3] is 9, place[9]
    // becomes 3, and a joint whose parent was 9 gets parent 3.
    std::vector<std::size_t> place(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) place[order[i]] = i;
    std::vector<SantaJoint> out;
    for (std::size_t old : order) {
        SantaJoint joint = joints[old];
        // A root has parent -1, which is no index and must stay as it is. Without the renumbering
        // the general joint rules could refuse the list before the skeleton is compared.
        if (joint.parent >= 0) joint.parent = static_cast<std::int64_t>(place[static_cast<std::size_t>(joint.parent)]);
        out.push_back(joint);
    }
    return out;
}

// One row of the rule table: change is applied to a fresh valid catalogue, and expected is either
// "valid" or the message of the group that must refuse it.
struct Case {
    const char* what;
    std::function<void(SantaManifest&)> change;
    std::string expected;
};

} // namespace

TEST(SantaScene, TheGeneratedCatalogueIsValid) {
    const SantaManifest m = generated();
    EXPECT_EQ(validation(m), "valid");
    // Both bounds are strict, so 150,002 to 150,016 pass. That is just above 150,001, the smallest
    // total the rules accept.
    EXPECT_GT(m.triangles, 150'001);
    EXPECT_LT(m.triangles, 150'017);
    EXPECT_NEAR(m.bounds.center()[0], (m.bounds.min[0] + m.bounds.max[0]) / 2, 1e-6f);
}

// Each rule broken once, at its edges where it has them, in the generated catalogue.
TEST(SantaScene, EachRuleRefusesWithItsGroupsMessage) {
    // The explicit reference return type matters: with a deduced type the lambda would return a
    // copy, and the changes made through it would be lost.
    const auto part = [](std::vector<SantaPart>& parts, std::size_t i) -> SantaPart& { return parts[i]; };
    // Neighbouring rows pin down limits that are themselves excluded: 100,000 bytes are refused
    // and 100,001 accepted, 79,999,999 accepted and 80,000,000 refused. The width may differ from
    // its bounds by 0.0005 but not by 0.002. NaN gets rows of its own because every ordered
    // comparison with it is false, so a check written as "too small or too large" would let it
    // through.
    const std::vector<Case> cases{
        // Group 1: the structure.
        {"version 2", [](SantaManifest& m) { m.version = 2; }, incomplete},
        {"another contract", [](SantaManifest& m) { m.contract = "reindeer-gallop-v2"; }, incomplete},
        {"another file", [](SantaManifest& m) { m.file = "santa.usdz"; }, incomplete},
        {"forward axis Z", [](SantaManifest& m) { m.forwardAxis = "Z"; }, incomplete},
        {"up axis Z", [](SantaManifest& m) { m.upAxis = "Z"; }, incomplete},
        {"bytes 100,000", [](SantaManifest& m) { m.bytes = 100'000; }, incomplete},
        {"bytes 100,001", [](SantaManifest& m) { m.bytes = 100'001; }, "valid"},
        {"bytes 79,999,999", [](SantaManifest& m) { m.bytes = 79'999'999; }, "valid"},
        {"bytes 80,000,000", [](SantaManifest& m) { m.bytes = 80'000'000; }, incomplete},
        {"upper-case digest", [](SantaManifest& m) { m.sha256 = std::string(64, 'A'); }, incomplete},
        {"digest of 63", [](SantaManifest& m) { m.sha256 = std::string(63, 'a'); }, incomplete},
        {"digest of 65", [](SantaManifest& m) { m.sha256 = std::string(65, 'a'); }, incomplete},
        {"digest with g", [](SantaManifest& m) { m.sha256[10] = 'g'; }, incomplete},
        {"width 18", [](SantaManifest& m) { m.width = 18; }, incomplete},
        {"width 35", [](SantaManifest& m) { m.width = 35; }, incomplete},
        {"width NaN", [](SantaManifest& m) { m.width = NAN; }, incomplete},
        {"height 3", [](SantaManifest& m) { m.height = 3; }, incomplete},
        {"height 9", [](SantaManifest& m) { m.height = 9; }, incomplete},
        {"height infinite", [](SantaManifest& m) { m.height = INFINITY; }, incomplete},
        {"min of four", [](SantaManifest& m) { m.bounds.min.push_back(0); }, incomplete},
        {"max of two", [](SantaManifest& m) { m.bounds.max.pop_back(); }, incomplete},
        {"min at -100", [](SantaManifest& m) { m.bounds.min[2] = -100; }, incomplete},
        {"max not above min on z", [](SantaManifest& m) { m.bounds.max[2] = m.bounds.min[2]; }, incomplete},
        {"width off its bounds", [](SantaManifest& m) { m.width += 0.002f; }, incomplete},
        {"height off its bounds", [](SantaManifest& m) { m.height -= 0.002f; }, incomplete},
        {"width just within its bounds", [](SantaManifest& m) { m.width += 0.0005f; }, "valid"},
        {"triangles 150,000", [](SantaManifest& m) { setTriangles(m, 150'000); }, incomplete},
        {"triangles 150,001", [](SantaManifest& m) { setTriangles(m, 150'001); }, "valid"},
        {"triangles 599,999", [](SantaManifest& m) { setTriangles(m, 599'999); }, "valid"},
        {"triangles 600,000", [](SantaManifest& m) { setTriangles(m, 600'000); }, incomplete},
        {"eight reindeer", [](SantaManifest& m) { m.deer.pop_back(); }, incomplete},
        {"fourteen reindeer joints", [](SantaManifest& m) { m.deerJoints.pop_back(); }, incomplete},
        {"sleigh misnamed", [](SantaManifest& m) { m.sleigh.name = "sleigh"; }, incomplete},
        {"sleigh position of two", [](SantaManifest& m) { m.sleigh.position.pop_back(); }, incomplete},
        {"sleigh at x 100", [](SantaManifest& m) { m.sleigh.position[0] = 100; }, incomplete},
        {"reins misnamed", [](SantaManifest& m) { m.reins.name = "Rein"; }, incomplete},
        {"ten rein joints", [](SantaManifest& m) { m.reins.joints.pop_back(); }, incomplete},
        {"two parts of one name", [&](SantaManifest& m) { part(m.deerParts, 2).name = "Eyes"; }, incomplete},
        {"a part name with /", [&](SantaManifest& m) { part(m.sleigh.parts, 0).name = "Body/Seat"; }, incomplete},
        {"a part name of 64 bytes", [&](SantaManifest& m) { part(m.reins.parts, 0).name = std::string(64, 'r'); },
         incomplete},
        {"a part name of 63 bytes", [&](SantaManifest& m) { part(m.reins.parts, 0).name = std::string(63, 'r'); },
         "valid"},
        {"a part name of 64 bytes in two-byte characters",
         [&](SantaManifest& m) {
             // Each of these characters takes two bytes in UTF-8, so 32 of them reach 64 bytes. A
             // limit that counted characters would accept the name.
             std::string name;
             for (int i = 0; i < 32; ++i) name += "\u00e9";
             part(m.reins.parts, 0).name = name;
         },
         incomplete},
        {"an empty part name", [&](SantaManifest& m) { part(m.sleigh.parts, 1).name = ""; }, incomplete},
        {"no vertices", [&](SantaManifest& m) { part(m.deerParts, 1).vertices = 0; }, incomplete},
        {"200,000 vertices", [&](SantaManifest& m) { part(m.deerParts, 1).vertices = 200'000; }, incomplete},
        {"300,000 triangles in a part",
         [&](SantaManifest& m) {
             // The total is set to 599,000, below its own limit of 600,000, so that the limit for
             // one part is what refuses. The parts no longer add up to it, but that is a group 4
             // rule and would give a different message.
             part(m.sleigh.parts, 0).triangles = 300'000;
             m.triangles = 599'000;
         },
         incomplete},
        {"33 parts",
         [](SantaManifest& m) {
             // The added names all differ and their counts are 1, the smallest allowed, so neither
             // the rule on repeated names nor the one on counts is broken along with the number of
             // parts.
             for (int i = 0; i < 28; ++i) m.sleigh.parts.push_back({"Extra" + std::to_string(i), 1, 1});
         },
         incomplete},
        {"no parts", [](SantaManifest& m) { m.reins.parts.clear(); }, incomplete},
        {"no Nose", [&](SantaManifest& m) { part(m.deerParts, 1).name = "Snout"; }, incomplete},
        {"no Coat", [&](SantaManifest& m) { part(m.deerParts, 0).name = "Fur"; }, incomplete},
        {"a joint translation of two", [](SantaManifest& m) { m.deerJoints[4].translation.pop_back(); }, incomplete},
        {"a joint named twice", [](SantaManifest& m) { m.deerJoints[4].name = m.deerJoints[3].name; }, incomplete},
        {"a parent after its child", [](SantaManifest& m) { m.deerJoints[4].parent = 5; }, incomplete},
        {"a parent below -1", [](SantaManifest& m) { m.deerJoints[0].parent = -2; }, incomplete},
        {"a second root", [](SantaManifest& m) { m.deerJoints[1].parent = -1; }, incomplete},
        {"a root of another name", [](SantaManifest& m) { m.deerJoints[0].name = "torso"; }, incomplete},
        {"a child not below its parent", [](SantaManifest& m) { m.deerJoints[2].name = "body/head"; }, incomplete},
        {"a bind position off its rest", [](SantaManifest& m) { m.deerJoints[7].bindTranslation[1] += 0.001f; },
         incomplete},
        // Group 2: the reindeer skeleton.
        {"hind legs first", [](SantaManifest& m) { m.deerJoints = hindLegsFirst(m.deerJoints); }, skeleton},
        // Group 3: the formation.
        {"the first two swapped", [](SantaManifest& m) { std::swap(m.deer[0].name, m.deer[1].name); }, formation},
        {"the first in pair 1", [](SantaManifest& m) { m.deer[0].pair = 1; }, formation},
        {"Rudolph in a pair", [](SantaManifest& m) { m.deer[8].pair = 4; }, formation},
        {"the ninth not Rudolph", [](SantaManifest& m) { m.deer[8].rudolph = false; }, formation},
        {"a second Rudolph", [](SantaManifest& m) { m.deer[3].rudolph = true; }, formation},
        {"a position of two", [](SantaManifest& m) { m.deer[5].position.pop_back(); }, formation},
        {"phase 2 pi", [](SantaManifest& m) { m.deer[0].phase = 6.2832f; }, "valid"},
        {"phase -0", [](SantaManifest& m) { m.deer[0].phase = -0.0f; }, "valid"},
        {"phase 6.3", [](SantaManifest& m) { m.deer[0].phase = 6.3f; }, formation},
        {"phase negative", [](SantaManifest& m) { m.deer[0].phase = -0.001f; }, formation},
        {"phase NaN", [](SantaManifest& m) { m.deer[0].phase = NAN; }, formation},
        // Group 4: the reins and the inventory.
        {"rein joints in another order", [](SantaManifest& m) { std::swap(m.reins.joints[2], m.reins.joints[3]); },
         inconsistent},
        {"a rein joint off its bind", [](SantaManifest& m) { m.reins.joints[4].bindTranslation[0] += 0.001f; },
         inconsistent},
        {"a mesh too many", [](SantaManifest& m) { m.meshCount += 1; }, inconsistent},
        {"a triangle too many", [](SantaManifest& m) { m.triangles += 1; }, inconsistent},
        // Group 5: the anchors.
        {"an anchor 0.001 off its reindeer",
         [](SantaManifest& m) {
             // The rest and bind positions move together. Moving only one would break the rule
             // that they agree, and the refusal would come from group 4 instead of the anchor
             // check.
             m.reins.joints[5].translation[2] += 0.001f;
             m.reins.joints[5].bindTranslation[2] += 0.001f;
         },
         anchor},
        {"the sleigh anchor off",
         [](SantaManifest& m) {
             // The same paired move for the joint that is compared with the sleigh.
             m.reins.joints[1].translation[1] += 0.01f;
             m.reins.joints[1].bindTranslation[1] += 0.01f;
         },
         anchor},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that one row's damage cannot decide the result of the
        // next.
        SantaManifest m = generated();
        c.change(m);
        EXPECT_EQ(validation(m), c.expected) << c.what;
    }
    // Both lists' rules on their own.
    EXPECT_TRUE(SantaScene::jointsValid({}, {}));
    // An expected name that the list cannot supply is enough to refuse it, whether the list is
    // empty, as here, or filled, as in the next call.
    EXPECT_FALSE(SantaScene::jointsValid({}, {"body"}));
    EXPECT_FALSE(SantaScene::jointsValid(generated().deerJoints, {"body", "root"}));
    // Unlike the joints, where an empty list can be valid, a list of parts needs at least one
    // entry.
    EXPECT_FALSE(SantaScene::partsValid({}));
}

// The decoder's own errors pass through; keys it does not ask for are ignored.
TEST(SantaScene, CataloguesThatDoNotDecodeFailWithTheDecodersError) {
    const std::string text = SantaGen::manifestText(generated());
    // Replaces the first occurrence only. Keys such as "phase" repeat for each reindeer, so the
    // edit lands in the first one, which is why the expected paths name deer[0].
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string out = text;
        const std::size_t at = out.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // replace throws when given npos, so a pattern that is not found is reported above and the
        // text is returned unedited.
        if (at != std::string::npos) out.replace(at, from.size(), to);
        return out;
    };
    // The path is text that the error's own path must contain, which ties the failure to the
    // edited key. 9223372036854775808 is 2 to the power of 63, one more than the largest signed
    // 64-bit integer. The last row cuts the text off before the outer object closes.
    const struct {
        const char* what;
        std::string text;
        std::string path;
    } cases[] = {
        {"a missing key", edited("\"meshCount\"", "\"meshTotal\""), "meshCount"},
        {"a null", edited("\"phase\": 0", "\"phase\": null"), "deer[0].phase"},
        {"a string for a number", edited("\"version\": 1", "\"version\": \"1\""), "version"},
        {"a fraction for an integer", edited("\"pair\": 0", "\"pair\": 0.5"), "deer[0].pair"},
        {"a number for a Boolean", edited("\"rudolph\": false", "\"rudolph\": 0"), "deer[0].rudolph"},
        {"an integer past 64 bits", edited("\"bytes\": 123456", "\"bytes\": 9223372036854775808"), "bytes"},
        {"not JSON", text.substr(0, text.size() - 3), ""},
    };
    for (const auto& c : cases) {
        try {
            decodeSantaManifest(c.text);
            ADD_FAILURE() << c.what << " decoded";
        } catch (const platform::JsonDecodingError& error) {
            EXPECT_NE(error.path.find(c.path), std::string::npos) << c.what << ": " << error.what();
        }
    }
    // The first opening brace followed by a line break is that of the outer object, so the unknown
    // key is added at the top level. The checks below show that the rest still decodes, down to
    // the last reindeer.
    const SantaManifest commented = decodeSantaManifest(edited("{\n", "{\n  \"comment\": \"made by santagen\",\n"));
    EXPECT_EQ(validation(commented), "valid");
    EXPECT_EQ(commented.deer[8].name, "Deer08");
}

namespace {

// A resource folder with a catalogue and, by default, a scene file that matches it. The scene
// file is any bytes here: verification never parses it.
struct SeasonalFiles {
    test_support::TempFolder temp{"santa"};
    // The folder that is handed to verification as a candidate. The code under test looks for
    // Seasonal/manifest.json below it, so the names used here must match the ones it expects.
    fs::path resources() const { return temp.path() / "Resources"; }
    fs::path folder() const { return resources() / "Seasonal"; }
    fs::path scene() const { return folder() / "santa-flight.usdz"; }
    fs::path catalogue() const { return folder() / "manifest.json"; }

    // Replaces the whole file. The stream is a temporary that closes at the end of the statement,
    // so the bytes are written out before a test goes on to read them.
    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    explicit SeasonalFiles(std::string sceneBytes = std::string()) {
        fs::create_directories(folder());
        // The default content is 200,000 bytes, within the size range the catalogue rules accept,
        // with values from 0 to 250: 0, 138, 25 and so on. The largest product, 199,999 times
        // 7919, is 1,583,792,081 and still fits a 32-bit int.
        if (sceneBytes.empty())
            for (int i = 0; i < 200'000; ++i) sceneBytes.push_back(static_cast<char>((i * 7919) % 251));
        // Size and digest are taken from the very bytes that are written, so the pair matches
        // until a test alters one side.
        SantaManifest m = generated();
        m.bytes = static_cast<std::int64_t>(sceneBytes.size());
        m.sha256 = platform::sha256Hex({reinterpret_cast<const std::uint8_t*>(sceneBytes.data()), sceneBytes.size()});
        write(scene(), sceneBytes);
        write(catalogue(), SantaGen::manifestText(m));
    }

    std::string text() const {
        std::ifstream in(catalogue(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // What verification ends with: "verified", a problem's message, or the kind of error.
    std::string outcome() const {
        // Cancellation is not among the handled errors, so the test for it calls verifiedAsset
        // directly.
        try {
            const SantaScene::ValidatedAsset asset = SantaScene::verifiedAsset({resources()});
            return asset.url == scene() ? "verified" : "verified elsewhere";
        } catch (const SantaFlightProblem& problem) {
            return problem.message();
        } catch (const platform::JsonDecodingError&) {
            return "decoding error";
        } catch (const platform::FileReadError&) {
            return "read error";
        }
    }
};

} // namespace

TEST(SantaScene, TheSceneFileMustHaveTheCataloguesSizeAndDigest) {
    // The untouched pair has to pass first; otherwise the refusals below would prove nothing about
    // the single change each one makes.
    EXPECT_EQ(SeasonalFiles().outcome(), "verified");
    {
        SeasonalFiles files;
        std::ofstream(files.scene(), std::ios::binary | std::ios::app) << 'x';
        EXPECT_EQ(files.outcome(), mismatch) << "one byte longer";
    }
    {
        SeasonalFiles files;
        // One less than the 200,000 bytes that the catalogue records.
        fs::resize_file(files.scene(), 199'999);
        EXPECT_EQ(files.outcome(), mismatch) << "one byte shorter";
    }
    {
        SeasonalFiles files;
        // Opening for reading as well as writing keeps the existing content; writing alone would
        // truncate it. The byte at offset 100 was 246, and 0xFF is above every value in the
        // pattern, so the content surely changes while the size stays the same. Only the digest
        // can reveal it.
        std::fstream(files.scene(), std::ios::binary | std::ios::in | std::ios::out).seekp(100) << '\xff';
        EXPECT_EQ(files.outcome(), mismatch) << "one byte changed";
    }
    {
        SeasonalFiles files;
        // The catalogue is still valid, so the failure comes from reading the scene file and is
        // reported as a read error, not as a mismatch.
        fs::remove(files.scene());
        EXPECT_EQ(files.outcome(), "read error") << "no scene file";
    }
    {
        // Refused by the catalogue's rules before the scene file, which is gone, is opened.
        SeasonalFiles files;
        fs::remove(files.scene());
        std::string text = files.text();
        // 19 is the length of the quoted name: 17 characters and two quotation marks.
        text.replace(text.find("\"santa-flight.usdz\""), 19, "\"other-flight.usdz\"");
        SeasonalFiles::write(files.catalogue(), text);
        EXPECT_EQ(files.outcome(), incomplete) << "another file named";
    }
}

TEST(SantaScene, TheCatalogueIsFoundReadAndSizedFirst) {
    {
        SeasonalFiles files;
        fs::remove_all(files.folder());
        EXPECT_EQ(files.outcome(), "Seasonal/manifest.json is missing from the application resources.");
        try {
            SantaScene::verifiedAsset({files.resources()});
        } catch (const SantaFlightProblem& problem) {
            // message() holds the bare reason, while what() puts a general sentence in front of
            // it.
            EXPECT_EQ(std::string(problem.what()),
                      "The Santa flight could not load: Seasonal/manifest.json is missing from the application "
                      "resources.");
        }
        // The first folder has no catalogue, so the search must go on to the second. That one
        // belongs to a temporary object, which lives until the end of the full expression and so
        // outlasts the call.
        EXPECT_EQ(SantaScene::verifiedAsset({files.resources(), SeasonalFiles().resources()}).manifest.deer.size(), 9u)
            << "the next candidate";
        EXPECT_THROW(SantaScene::verifiedAsset({}), SantaFlightProblem) << "no resource folder";
    }
    {
        // Padded with spaces, still valid JSON: 299,999 bytes are read, 300,000 are not.
        SeasonalFiles files;
        const std::string text = files.text();
        // The padding fills the file to an exact size: a text of 9,000 bytes would get 290,999
        // spaces. The text must be shorter than the target, because the subtraction is unsigned.
        SeasonalFiles::write(files.catalogue(), text + std::string(299'999 - text.size(), ' '));
        EXPECT_EQ(files.outcome(), "verified");
        SeasonalFiles::write(files.catalogue(), text + std::string(300'000 - text.size(), ' '));
        EXPECT_EQ(files.outcome(), "the scene catalog is oversized.");
    }
    {
        SeasonalFiles files;
        // Small enough to pass the size check, so it is the decoder that refuses it.
        SeasonalFiles::write(files.catalogue(), "{\"version\": 1,");
        EXPECT_EQ(files.outcome(), "decoding error");
    }
    {
        std::stop_source stop;
        // The stop is requested before the call, so a folder that would otherwise verify must end
        // in cancellation.
        stop.request_stop();
        SeasonalFiles files;
        EXPECT_THROW(SantaScene::verifiedAsset({files.resources()}, stop.get_token()), platform::CancellationError);
    }
}

// A file of the wrong size is refused before it is mapped: with the address space held to what
// the process uses plus 512 MiB, an 8 GiB catalogue or scene file could not even be mapped, so a
// reading that mapped first would end in a read error instead.
TEST(SantaScene, FilesOfTheWrongSizeAreRefusedUnread) {
    // The limit applies to the process that sets it, so it is set in a forked child and the test
    // process keeps its own address space. The two share no variables after the fork, so the
    // result comes back as an exit code.
    const auto inChild = [](const SeasonalFiles& files) {
        const pid_t child = fork();
        if (child == 0) {
            long pages = 0;
            // The first number in statm is the size of the process's address space in pages, so it
            // is multiplied by the page size to get bytes.
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
            const rlimit limit{used + (512u << 20), used + (512u << 20)};
            setrlimit(RLIMIT_AS, &limit);
            const std::string outcome = files.outcome();
            // _exit ends the child at once, without exit handlers and without flushing output
            // buffers copied from the parent. Code 10 stands for an oversized catalogue, 11 for a
            // mismatch and 12 for any other outcome.
            _exit(outcome == "the scene catalog is oversized." ? 10 : outcome == mismatch ? 11 : 12);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child that was ended by a signal has no exit code; -1 matches none of the expected
        // ones.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // 8,589,934,592 bytes, sixteen times the headroom the child is given. The ull suffix is needed
    // because the value does not fit a 32-bit integer.
    constexpr std::uintmax_t huge = 8ull << 30;
    {
        SeasonalFiles files;
        fs::resize_file(files.catalogue(), huge); // sparse
        EXPECT_EQ(inChild(files), 10);
    }
    {
        SeasonalFiles files;
        // The catalogue still records 200,000 bytes, so comparing sizes is enough to refuse the
        // file.
        fs::resize_file(files.scene(), huge);
        EXPECT_EQ(inChild(files), 11);
    }
}

namespace {

// The generated scene written for real, and a loop and background work driven by hand.
struct Preparation : ::testing::Test {
    test_support::TempFolder temp{"santa-prepare"};
    // The order of these members matters: the work queue is built on the loop, and the environment
    // holds pointers to both, so they must be declared before it.
    platform::ManualMainLoop loop;
    platform::ManualBackgroundWork work{loop};
    platform::TaskEnvironment environment{&loop, &work};
    int jobsRun = 0;

    fs::path resources() const { return temp.path() / "Resources"; }

    void SetUp() override {
        // The prepared template is shared by the whole process, so one left by an earlier test
        // would let prepare() succeed without running a job.
        SantaScene::clearTemplate();
        const fs::path folder = resources() / "Seasonal";
        fs::create_directories(folder);
        // Preparation builds entities from the scene file, so arbitrary bytes as in SeasonalFiles
        // would not do. The size and digest are filled in only after the archive exists, since
        // they describe its final bytes.
        SantaGen::Scene scene = SantaGen::build();
        const std::string archive = platform::UsdzWriter::archive(scene.layer, "santa.usda");
        SeasonalFiles::write(folder / "santa-flight.usdz", archive);
        scene.manifest.bytes = static_cast<std::int64_t>(archive.size());
        scene.manifest.sha256 =
            platform::sha256Hex({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
        SeasonalFiles::write(folder / "manifest.json", SantaGen::manifestText(scene.manifest));
    }
    void TearDown() override { SantaScene::clearTemplate(); }

    // Starting the task queues no background job yet; that happens when the loop next runs.
    platform::TaskHandle<void> prepare() {
        return platform::startTask(environment, SantaScene::prepare({resources()}));
    }
    // Alternates between the loop and the queued jobs until a pass of the loop leaves no job
    // waiting. For a first preparation, pass one queues the job, which is counted and run, and
    // pass two delivers its result and stops. The count is read before runAll, which empties the
    // queue.
    void drive() {
        for (;;) {
            loop.runPending();
            if (work.queuedCount() == 0) break;
            jobsRun += static_cast<int>(work.queuedCount());
            work.runAll();
        }
    }
    static std::string outcome(const platform::TaskHandle<void>& handle) {
        // Checked first, because result() is meant for a finished task. The general handler comes
        // last, so that cancellation and flight problems keep their own texts.
        if (!handle.isFinished()) return "waiting";
        try {
            handle.result();
            return "ready";
        } catch (const platform::CancellationError&) {
            return "cancelled";
        } catch (const SantaFlightProblem& problem) {
            return problem.message();
        } catch (const std::exception& error) {
            return std::string("error ") + error.what();
        }
    }
};

} // namespace

TEST_F(Preparation, FillsTheCacheOnceAndThenTouchesNoFile) {
    auto first = prepare();
    drive();
    EXPECT_EQ(outcome(first), "ready");
    EXPECT_EQ(jobsRun, 1);
    const auto& prepared = SantaScene::preparedTemplate();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->manifest.deer.size(), 9u);
    // This copy of the pointer keeps the entity alive, so the comparison at the end cannot be met
    // by a new entity at a reused address.
    const std::shared_ptr<platform::Entity> entity = prepared->entity;
    EXPECT_NE(entity->findEntity("Deer08"), nullptr);

    // With the files gone, a second preparation that looked for them would end with the
    // missing-catalogue message. The unchanged job count shows that it did not even queue work.
    fs::remove_all(resources());
    auto second = prepare();
    drive();
    EXPECT_EQ(outcome(second), "ready");
    EXPECT_EQ(jobsRun, 1);
    EXPECT_EQ(SantaScene::preparedTemplate()->entity, entity);
}

// The blocks share one fixture, and each must leave the cache empty, or the next preparation would
// be answered from it.
TEST_F(Preparation, AFailedCancelledOrOutdatedPreparationKeepsNothing) {
    {
        auto cancelled = prepare();
        loop.runPending(); // started: its job waits
        ASSERT_EQ(work.queuedCount(), 1u);
        // The job is queued but has not run. Driving on afterwards shows that a late job cannot
        // fill the cache.
        cancelled.cancel();
        drive();
        EXPECT_EQ(outcome(cancelled), "cancelled");
        EXPECT_FALSE(SantaScene::preparedTemplate());
    }
    {
        // Cancelled after the job has run, before its result is taken: nothing is kept.
        auto cancelled = prepare();
        loop.runPending();
        // Runs the job directly and leaves its result waiting for the loop, which gives the test a
        // moment between the two.
        work.runAll();
        cancelled.cancel();
        drive();
        EXPECT_EQ(outcome(cancelled), "cancelled");
        EXPECT_FALSE(SantaScene::preparedTemplate());
    }
    {
        // The cache emptied while the job ran (the theme changed): the result is dropped.
        auto outdated = prepare();
        loop.runPending();
        work.runAll();
        // Nobody cancels this task. Emptying the cache alone makes it finish as cancelled, so an
        // old result cannot refill a cache that was cleared on purpose.
        SantaScene::clearTemplate();
        drive();
        EXPECT_EQ(outcome(outdated), "cancelled");
        EXPECT_FALSE(SantaScene::preparedTemplate());
    }
    {
        // This block comes last because the earlier ones need the files that it deletes.
        fs::remove_all(resources() / "Seasonal");
        auto failed = prepare();
        drive();
        EXPECT_EQ(outcome(failed), "Seasonal/manifest.json is missing from the application resources.");
        EXPECT_FALSE(SantaScene::preparedTemplate());
    }
}
