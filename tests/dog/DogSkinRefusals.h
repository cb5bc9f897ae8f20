/*
 * Builds a table of single edits to a valid catalogue entry, paired with the exact text the
 * validation must answer. The messages are worked out from the untouched entry while the table is
 * built, and the edits run later on an entry the caller supplies, so the caller has to restore the
 * valid entry before it applies the next row. The rows follow the order of the validation's
 * stages, and the last ones combine two faults to pin that order. Structure faults carry a summary
 * of the entry as it looks after the edit, while later stages answer with fixed sentences.
 */
#pragma once

// One edit of a valid golden retriever entry per refusal class of a breed's validation, with the
// exact message it must give ("valid" for an edge that passes). The edits work on any valid entry
// (the small one the tests make, or the generated one): numbers they depend on are read from it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace dog_refusals {

using nlohmann::json;

// One row of the table. The edit changes the entry in place and does not undo itself. The message
// is compared as a whole, so a change of wording or punctuation in the validation has to be made
// here too.
struct Refusal {
    const char* name;
    std::function<void(json& entry)> edit;
    std::string message;
};

inline std::string structure(const std::string& breed, const std::string& actual) {
    return "the " + breed +
           " surface catalog is incomplete. Expected atlas-v1, 17 joints, 1\u201316 parts, valid face/belly "
           "landmarks, and matching 9\u2013129 tail samples. Actual: " +
           actual;
}

// The valid entry's summary with the given fields ("parts=0") changed.
inline std::string summary(const json& entry, std::initializer_list<std::string> changes = {}) {
    // The field order and separators are part of the expected message. The belly and face flags
    // are written as true without a check, so the entry passed in must be a valid one; a row that
    // breaks them says so through its changes.
    std::string text =
        "file=" + entry["file"].get<std::string>() + ", UV=" + entry["surfaceUV"].get<std::string>() +
        ", joints=" + std::to_string(entry["joints"].size()) + ", parts=" + std::to_string(entry["parts"].size()) +
        ", triangles=" + std::to_string(entry["totalTriangles"].get<long long>()) +
        ", bellyValid=true, faceValid=true, tailSamples=" + std::to_string(entry["tailCenterline"].size()) +
        ", tailRadii=" + std::to_string(entry["tailRadii"].size());
    // Each change replaces the field that starts with the same key and equals sign. With "parts=0"
    // the search is for "parts=", and the text from there up to the next comma is swapped, so
    // "parts=5, triangles=" becomes "parts=0, triangles=".
    for (const std::string& change : changes) {
        const auto at = text.find(change.substr(0, change.find('=') + 1));
        // The last field has no comma after it, so the search gives npos and the end of the text
        // is used instead.
        const auto end = std::min(text.find(',', at), text.size());
        // A key that is not in the summary leaves the position at npos, and replace then throws
        // out_of_range, so a misspelt change cannot pass unnoticed.
        text.replace(at, end - at, change);
    }
    return text;
}

// Returns a reference into the entry, so writing through it edits the catalogue itself. The
// reference must not be kept across a change to the list of joints, which may move its elements.
inline json& joint(json& entry, const std::string& name) {
    for (json& j : entry["joints"])
        if (j["name"] == name) return j;
    // Without this an edit aimed at a renamed joint would change nothing, and the test would then
    // report a misleading outcome.
    throw std::logic_error("no joint " + name);
}

// Sets part i's triangles and the total to keep their sum.
inline void setPartTriangles(json& entry, std::size_t i, long long triangles) {
    // The old count is read before it is overwritten, because the new total is the old total minus
    // this count plus the new one. With a total of 12,000 and a part going from 500 to 0, the
    // total becomes 11,500 and the sum still agrees, so the row tests the part's own limit and not
    // the sum.
    const long long old = entry["parts"][i]["triangles"].get<long long>();
    entry["parts"][i]["triangles"] = triangles;
    entry["totalTriangles"] = entry["totalTriangles"].get<long long>() - old + triangles;
}

// The base must be a valid golden retriever entry with the coats cream and golden, the joints
// named below and at least two parts. It is read here and not kept: the edits capture no reference
// to it, so the table stays usable after the entry has changed.
inline std::vector<Refusal> breedRefusals(const json& base) {
    const std::string b = "golden-retriever";
    // Called without changes, this gives the valid entry's summary. Such rows break something the
    // summary does not show, for example the byte count, the digest or the head scale.
    const auto s = [&](std::initializer_list<std::string> changes = {}) {
        return structure(b, summary(base, changes));
    };
    // One less than the number of tail samples. A valid entry has as many radii as samples, so
    // this is also the count left when one radius is removed.
    const std::string tail = std::to_string(base["tailCenterline"].size() - 1);
    const long long total = base["totalTriangles"].get<long long>();
    const std::string bounds = "the golden-retriever surface bounds are invalid.";
    // The message strings are built at once, while the base is still unedited. That matters
    // because the caller may pass the very entry it is about to edit.
    return {
        // Stage 1, with the entry's summary.
        {"file of another name", [](json& e) { e["file"] = "golden.usdz"; }, s({"file=golden.usdz"})},
        {"64,000,000 model bytes", [](json& e) { e["bytes"] = 64'000'000; }, s()},
        {"no model bytes", [](json& e) { e["bytes"] = 0; }, s()},
        {"upper-case digest", [](json& e) { e["sha256"] = std::string(64, 'A'); }, s()},
        {"another layout", [](json& e) { e["surfaceUV"] = "atlas-v2"; }, s({"UV=atlas-v2"})},
        {"16 joints", [](json& e) { e["joints"].erase(e["joints"].size() - 1); }, s({"joints=16"})},
        {"no parts", [](json& e) { e["parts"] = json::array(); }, s({"parts=0"})},
        {"17 parts",
         [](json& e) {
             // Fills the list up to 17 parts, one over the limit, and keeps everything else in
             // order: names differ and the total follows. From 5 parts, 12 are added, and the
             // total grows by 12, which is the 17 - 5 in the expected message.
             while (e["parts"].size() < 17) {
                 // A copy, not a reference, because adding to the list below may move its
                 // elements.
                 json part = e["parts"][0];
                 // The current count makes the name unique, and the Coat_ prefix keeps it a
                 // permitted part name.
                 part["name"] = "Coat_Extra" + std::to_string(e["parts"].size());
                 part["triangles"] = 1;
                 e["parts"].push_back(part);
                 e["totalTriangles"] = e["totalTriangles"].get<long long>() + 1;
             }
         },
         s({"parts=17", "triangles=" + std::to_string(total + 17 - static_cast<long long>(base["parts"].size()))})},
        {"total off by one", [](json& e) { e["totalTriangles"] = e["totalTriangles"].get<long long>() + 1; },
         s({"triangles=" + std::to_string(total + 1)})},
        {"10,000 triangles in all",
         [=](json& e) { setPartTriangles(e, 0, e["parts"][0]["triangles"].get<long long>() - (total - 10'000)); },
         s({"triangles=10000"})},
        {"a part of 0 triangles", [](json& e) { setPartTriangles(e, 1, 0); },
         s({"triangles=" + std::to_string(total - base["parts"][1]["triangles"].get<long long>())})},
        {"span 0.3001", [](json& e) { e["bellyPatch"]["span"] = 0.3001; }, s({"bellyValid=false"})},
        {"span 0.3", [](json& e) { e["bellyPatch"]["span"] = 0.3; }, "valid"},
        {"span 0.19", [](json& e) { e["bellyPatch"]["span"] = 0.19; }, "valid"},
        {"8 belly steps", [](json& e) { e["bellyPatch"]["steps"] = 8; }, s({"bellyValid=false"})},
        {"a belly normal of 4 numbers", [](json& e) { e["bellyPatch"]["normals"][40].push_back(0); },
         s({"bellyValid=false"})},
        {"a belly normal too short",
         [](json& e) {
             // Squared length 0.49. The normal still has three numbers and the list keeps its
             // length, so shortness is the one fault.
             e["bellyPatch"]["normals"][3] = {0, -0.7, 0};
         },
         s({"bellyValid=false"})},
        {"80 belly points", [](json& e) { e["bellyPatch"]["points"].erase(0); }, s({"bellyValid=false"})},
        {"an eye half size of 0", [](json& e) { e["faceLandmarks"]["eyes"][0]["halfSize"][1] = 0; },
         s({"faceValid=false"})},
        {"an eye half size of 1", [](json& e) { e["faceLandmarks"]["eyes"][1]["halfSize"][2] = 1; },
         s({"faceValid=false"})},
        {"an eye normal of squared length 0.49",
         [](json& e) {
             // 0.7 squared is 0.49, which is refused; the next row's 0.8 squared is 0.64 and
             // passes, so the two rows enclose the limit.
             e["faceLandmarks"]["eyes"][0]["normal"] = {0.7, 0, 0};
         },
         s({"faceValid=false"})},
        {"an eye normal of squared length 0.64",
         [](json& e) {
             e["faceLandmarks"]["eyes"][0]["normal"] = {0.8, 0, 0};
         },
         "valid"},
        {"two eyes of one side",
         [](json& e) { e["faceLandmarks"]["eyes"][0]["side"] = e["faceLandmarks"]["eyes"][1]["side"]; },
         s({"faceValid=false"})},
        {"an eye of side 0", [](json& e) { e["faceLandmarks"]["eyes"][0]["side"] = 0; }, s({"faceValid=false"})},
        {"one eye", [](json& e) { e["faceLandmarks"]["eyes"].erase(1); }, s({"faceValid=false"})},
        {"nose scale (1, 1, 2)",
         [](json& e) {
             // A scale of exactly 2 is refused and the next row's 1.99 passes, so the upper limit
             // is exclusive. One bad component is enough.
             e["faceLandmarks"]["nose"]["scale"] = {1, 1, 2};
         },
         s({"faceValid=false"})},
        {"nose scale (1.99, 1, 1)",
         [](json& e) {
             e["faceLandmarks"]["nose"]["scale"] = {1.99, 1, 1};
         },
         "valid"},
        {"head scale of 2", [](json& e) { e["headVisualScale"][0] = 2; }, s()},
        {"head scale of 2 numbers", [](json& e) { e["headVisualScale"].erase(2); }, s()},
        {"a tail sample fewer",
         [](json& e) {
             // Samples and radii are shortened together so that their counts still match. From 9
             // samples this leaves 8, below the minimum, and the entry is refused; from a longer
             // tail the result is still valid, which is why the expected message depends on the
             // base.
             e["tailCenterline"].erase(0);
             e["tailRadii"].erase(0);
         },
         base["tailCenterline"].size() == 9 ? s({"tailSamples=8", "tailRadii=8"}) : "valid"},
        {"radii one short", [](json& e) { e["tailRadii"].erase(0); }, s({"tailRadii=" + tail})},
        {"a tail sample of 2 numbers", [](json& e) { e["tailCenterline"][4].erase(2); }, s()},
        {"a tail radius of 2", [](json& e) { e["tailRadii"][8] = 2; }, s()},
        // Stage 2.
        {"a coat missing", [](json& e) { e["coatTextures"].erase("cream"); },
         "the golden-retriever coat catalog does not match its breed. Expected cream,golden; actual golden."},
        {"a coat too many", [](json& e) { e["coatTextures"]["blue"] = e["coatTextures"]["golden"]; },
         "the golden-retriever coat catalog does not match its breed. Expected cream,golden; actual "
         "blue,cream,golden."},
        // Stage 3.
        {"a texture file of another name",
         [](json& e) { e["coatTextures"]["golden"]["file"] = "Coats/dog-golden-retriever-cream.png"; },
         "the golden-retriever coat texture catalog is invalid."},
        {"a texture of 32,000,001 bytes", [](json& e) { e["coatTextures"]["golden"]["bytes"] = 32'000'001; },
         "the golden-retriever coat texture catalog is invalid."},
        {"a texture of 32,000,000 bytes", [](json& e) { e["coatTextures"]["golden"]["bytes"] = 32'000'000; }, "valid"},
        {"a texture of no bytes", [](json& e) { e["coatTextures"]["golden"]["bytes"] = 0; },
         "the golden-retriever coat texture catalog is invalid."},
        {"a texture digest of 63 digits", [](json& e) { e["coatTextures"]["cream"]["sha256"] = std::string(63, 'a'); },
         "the golden-retriever coat texture catalog is invalid."},
        // Stage 4.
        {"a joint before its parent", [](json& e) { e["joints"][3]["parent"] = 3; },
         "the golden-retriever skeleton is invalid."},
        {"a duplicate joint name", [](json& e) { joint(e, "spine/tail")["name"] = "spine/head"; },
         "the golden-retriever skeleton is invalid."},
        {"a rest offset of 2 numbers", [](json& e) { joint(e, "spine/tail")["translation"].erase(0); },
         "the golden-retriever skeleton is invalid."},
        {"a second root", [](json& e) { joint(e, "spine/tail")["parent"] = -1; },
         "the golden-retriever joint hierarchy is invalid."},
        {"a name not under its parent", [](json& e) { joint(e, "spine/head/earL")["parent"] = 0; },
         "the golden-retriever joint hierarchy is invalid."},
        {"a root of another name", [](json& e) { e["joints"][0]["name"] = "root"; },
         "the golden-retriever joint hierarchy is invalid."},
        {"bind off by 0.0002",
         [](json& e) {
             // Moves the head's bind position in y and leaves its rest offset alone, so the two
             // poses no longer agree. The shift of 0.0002 is over the tolerance.
             json& at = joint(e, "spine/head")["bindTranslation"][1];
             at = at.get<double>() + 0.0002;
         },
         "the golden-retriever bind pose disagrees with its rest pose."},
        {"bind off by 0.00005",
         [](json& e) {
             // The same shift at 0.00005 is within the tolerance, so rounding of this size in a
             // catalogue does not refuse a breed.
             json& at = joint(e, "spine/head")["bindTranslation"][1];
             at = at.get<double>() + 0.00005;
         },
         "valid"},
        // Stage 5.
        {"a joint of another name", [](json& e) { joint(e, "spine/tail")["name"] = "spine/tails"; },
         "the golden-retriever joint names are invalid."},
        // Stage 6.
        {"a part not named Coat_", [](json& e) { e["parts"][1]["name"] = "Head"; }, bounds},
        {"a part of 0 vertices", [](json& e) { e["parts"][1]["vertices"] = 0; }, bounds},
        {"a duplicate part name", [](json& e) { e["parts"][1]["name"] = e["parts"][0]["name"]; }, bounds},
        {"an unknown material role", [](json& e) { e["parts"][1]["materialRole"] = "fur"; }, bounds},
        {"a part bound with max below min",
         [](json& e) { e["parts"][0]["bounds"]["max"][2] = e["parts"][0]["bounds"]["min"][2].get<double>() - 0.1; },
         bounds},
        {"a flat part bound", [](json& e) { e["parts"][0]["bounds"]["max"][2] = e["parts"][0]["bounds"]["min"][2]; },
         "valid"},
        // Stage 7.
        {"a joint bound with max below min",
         [](json& e) {
             // The nested braces become a JSON object with the keys min and max, because the
             // library reads a list of pairs that start with a string as an object. Assigning
             // through the key adds it if it is absent. The y range runs from 0 down to -1, which
             // makes the bound invalid.
             e["jointInfluenceBounds"]["spine/tailX"] = {{"min", {0, 0, 0}}, {"max", {0, -1, 0}}};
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
        {"a model one byte longer than its entry", [](json& e) { e["bytes"] = e["bytes"].get<long long>() - 1; },
         "the bundled golden-retriever surface does not match its catalog."},
        {"a model of another digest", [](json& e) { e["sha256"] = std::string(64, '0'); },
         "the bundled golden-retriever surface does not match its catalog."},
        // The earlier stage decides when two checks fail.
        {"a structure fault before a skeleton fault",
         [](json& e) {
             // A joint that is its own parent fails the skeleton stage, and the layout name below
             // fails the structure stage. The structure message must win although the skeleton
             // edit is made first.
             e["joints"][3]["parent"] = 3;
             e["surfaceUV"] = "x";
         },
         s({"UV=x"})},
        {"a skeleton fault before a parts fault",
         [](json& e) {
             // Either fault alone has its own row above. Together they must give the skeleton
             // message, since the parts are looked at later.
             e["joints"][3]["parent"] = 3;
             e["parts"][1]["name"] = "Head";
         },
         "the golden-retriever skeleton is invalid."},
    };
}

} // namespace dog_refusals
