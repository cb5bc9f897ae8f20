/*
 * Finds the dog model catalogue on disk, decodes it and decides whether one breed's entry and
 * model file may be used. readCatalog turns the first readable manifest into a PreparedCatalog,
 * which validatedDefinition then takes through the checks for one breed. Each check throws at its
 * first failure, and later ones lean on what earlier ones established, so their order matters. The
 * checks on decoded values come first; opening and hashing the model file comes last.
 */
#include "app/dog/DogSkinCatalog.h"

#include "app/behaviour/PetCatalog.h"
#include "app/stage/AppResources.h"
#include "platform/core/BundleInformation.h"
#include "platform/core/Sha256.h"
#include "platform/core/StrictJson.h"
#include "platform/core/WholeFile.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace tumbletoe {

// message_ is declared before description_ and so is initialised first; description_ must read the
// member, as the parameter has been moved from by then.
DogSkinProblem::DogSkinProblem(std::string message)
    : message_(std::move(message)), description_("The dog model could not load: " + message_) {}

namespace DogSkinCatalog {

namespace {

namespace Format = DogSkinFormat;

// Being noreturn, it can end a function that returns a value, as in readCatalog, and callers need
// no return after it.
[[noreturn]] void refuse(std::string message) { throw DogSkinProblem(std::move(message)); }

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ",";
        text += item;
    }
    return text;
}

// Refuses NaN and both infinities. An empty list passes, so callers check the size themselves.
bool finite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The sizes are tested before the loop indexes the vectors. A flat box, with max equal to min on
// an axis, is valid.
bool validBox(const DogSkinBounds& bounds) {
    if (bounds.min.size() != 3 || bounds.max.size() != 3 || !finite(bounds.min) || !finite(bounds.max)) return false;
    for (int axis = 0; axis < 3; ++axis)
        if (!(bounds.max[axis] >= bounds.min[axis])) return false;
    return true;
}

// ---- Stage 1, structure ----

bool partTrianglesAddUp(const DogSkinBreed& entry) {
    std::int64_t sum = 0;
    for (const DogSkinPart& part : entry.parts) {
        // Each count is checked before it is added, so a negative one cannot offset a large one.
        // Parts of 600 and 400 triangles need a total of exactly 1000.
        if (part.triangles < 1 || part.triangles > Format::maximumTriangles) return false;
        sum += part.triangles; // at most 16 parts of at most 999,999: no overflow
    }
    return sum == entry.totalTriangles;
}

// Returns false instead of throwing, so that the caller can attach a summary of the entry. The
// number of parts is limited before partTrianglesAddUp runs, whose sum depends on that limit.
bool structureHolds(const DogSkinBreed& entry, std::string_view breed) {
    const auto between = [](auto value, auto low, auto high) { return value >= low && value <= high; };
    if (entry.file != Format::modelFile(breed)) return false;
    if (!between(entry.bytes, std::int64_t{1}, Format::maximumModelBytes)) return false;
    if (!isDigestText(entry.sha256)) return false;
    if (entry.surfaceUV != Format::surfaceLayout) return false;
    if (entry.joints.size() != Format::jointCount) return false;
    if (!between(entry.parts.size(), std::size_t{1}, Format::maximumParts)) return false;
    if (!between(entry.totalTriangles, Format::minimumTotalTriangles, Format::maximumTriangles)) return false;
    if (!partTrianglesAddUp(entry)) return false;
    if (!entry.bellyPatch.valid() || !entry.faceLandmarks.valid()) return false;
    const auto& scale = entry.headVisualScale;
    if (scale.size() != 3 || !std::all_of(scale.begin(), scale.end(), [](float v) { return v > 0 && v < 2; }))
        return false; // a NaN fails both comparisons, an infinity the second
    if (!between(entry.tailCenterline.size(), Format::minimumTailSamples, Format::maximumTailSamples)) return false;
    // Each centreline sample needs its own radius, so the lengths must match before either list is
    // used in pairs.
    if (entry.tailRadii.size() != entry.tailCenterline.size()) return false;
    for (const auto& sample : entry.tailCenterline)
        if (sample.size() != 3 || !finite(sample)) return false;
    return std::all_of(entry.tailRadii.begin(), entry.tailRadii.end(), [](float r) { return r > 0 && r < 2; });
}

std::string summary(const DogSkinBreed& entry) {
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    return "file=" + entry.file + ", UV=" + entry.surfaceUV + ", joints=" + std::to_string(entry.joints.size()) +
           ", parts=" + std::to_string(entry.parts.size()) + ", triangles=" + std::to_string(entry.totalTriangles) +
           ", bellyValid=" + flag(entry.bellyPatch.valid()) + ", faceValid=" + flag(entry.faceLandmarks.valid()) +
           ", tailSamples=" + std::to_string(entry.tailCenterline.size()) +
           ", tailRadii=" + std::to_string(entry.tailRadii.size());
}

// The limits are written out in this text, while structureHolds compares against the Format
// constants; a change to one of those needs the same change here.
[[noreturn]] void refuseStructure(std::string_view breed, const std::string& actual) {
    refuse("the " + std::string(breed) +
           " surface catalog is incomplete. Expected atlas-v1, 17 joints, 1\u201316 parts, valid face/belly "
           "landmarks, and matching 9\u2013129 tail samples. Actual: " +
           actual);
}

// ---- Stage 2, coat catalogue; stage 3, coat texture entries ----

void checkCoats(const DogSkinBreed& entry, std::string_view breed) {
    const DogMorphology& row = DogMorphology::find(breed);
    // Copied because it has to be sorted; both lists are then in the same order and differ only if
    // the coats do. The row's own breed is compared as well, so a row for another breed is refused
    // even when its coats match.
    std::vector<std::string> expected = row.coats;
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> actual;
    for (const auto& [coat, texture] : entry.coatTextures) actual.push_back(coat); // a map: sorted
    if (rawValue(row.breed) != breed || expected != actual)
        refuse("the " + std::string(breed) + " coat catalog does not match its breed. Expected " + joined(expected) +
               "; actual " + joined(actual) + ".");

    for (const auto& [coat, texture] : entry.coatTextures) {
        const bool valid = texture.file == Format::coatTextureFile(breed, coat) && texture.bytes >= 1 &&
                           texture.bytes <= Format::maximumTextureBytes && isDigestText(texture.sha256);
        if (!valid) refuse("the " + std::string(breed) + " coat texture catalog is invalid.");
    }
}

// ---- Stages 4 and 5, skeleton ----

void checkSkeleton(const DogSkinBreed& entry, std::string_view breed) {
    const std::string name(breed);
    std::set<std::string> seen;
    const auto& joints = entry.joints;
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const DogSkinJoint& joint = joints[i];
        const auto index = static_cast<std::int64_t>(i);
        // A parent must come earlier in the list: joint 3 may name -1, 0, 1 or 2. This rules out
        // cycles and means the parent looked up below has already passed these checks, so its name
        // and bind translation can be used.
        const bool sound = !seen.contains(joint.name) && joint.parent >= -1 && joint.parent < index &&
                           joint.translation.size() == 3 && joint.bindTranslation.size() == 3 &&
                           finite(joint.translation) && finite(joint.bindTranslation);
        if (!sound) refuse("the " + name + " skeleton is invalid.");
        seen.insert(joint.name);

        const DogSkinJoint* parent = joint.parent == -1 ? nullptr : &joints[static_cast<std::size_t>(joint.parent)];
        // A joint's name is its parent's path plus one more step. Under "spine" the prefix is
        // "spine/", so "spine/head" fits, while "spine/head/ear" is refused for the second slash.
        // Only the first joint may lack a parent, and it must be "spine".
        const std::string prefix = parent ? parent->name + "/" : std::string();
        const bool placed = joint.name.starts_with(prefix) &&
                            joint.name.find('/', prefix.size()) == std::string::npos &&
                            (parent || (i == 0 && joint.name == "spine"));
        if (!placed) refuse("the " + name + " joint hierarchy is invalid.");

        for (int axis = 0; axis < 3; ++axis) {
            // bindTranslation is measured from the skeleton's origin and translation from the
            // parent. With the parent bound at 0.5 and the joint at 0.75, translation must be 0.25
            // within the tolerance. The negated comparison also refuses a NaN, should the
            // subtraction overflow.
            const float from = parent ? parent->bindTranslation[axis] : 0.0f;
            const float off = joint.bindTranslation[axis] - from - joint.translation[axis];
            if (!(std::fabs(off) < Format::bindTolerance))
                refuse("the " + name + " bind pose disagrees with its rest pose.");
        }
    }

    // Compared as sets, so the catalogue may list the joints in any order that puts parents first.
    const std::set<std::string> expected(Format::jointNames.begin(), Format::jointNames.end());
    if (seen != expected) refuse("the " + name + " joint names are invalid.");
}

// ---- Stages 6 to 8, parts and bounds ----

void checkParts(const DogSkinBreed& entry, std::string_view breed) {
    std::set<std::string> names;
    for (const DogSkinPart& part : entry.parts) {
        // insert doubles as the duplicate test: second is false when an earlier part has the same
        // name.
        const bool valid = part.name.starts_with(Format::partPrefix) && part.vertices >= 1 && part.triangles >= 1 &&
                           names.insert(part.name).second &&
                           std::find(Format::materialRoles.begin(), Format::materialRoles.end(), part.materialRole) !=
                               Format::materialRoles.end() &&
                           validBox(part.bounds);
        if (!valid) refuse("the " + std::string(breed) + " surface bounds are invalid.");
    }
    for (const auto& [joint, bounds] : entry.jointInfluenceBounds)
        if (!validBox(bounds)) refuse("the " + std::string(breed) + " joint bounds are invalid.");
    // The loop above has checked the boxes that exist, so for the ears only presence is left to
    // test.
    for (std::string_view ear : Format::earJoints)
        if (!entry.jointInfluenceBounds.contains(std::string(ear)))
            refuse("the " + std::string(breed) + " ear attachment bounds are missing.");
}

// ---- Stage 9, the model file ----

void checkModelFile(const DogSkinBreed& entry, std::string_view breed, const PreparedCatalog& catalog) {
    const auto path = file(catalog, entry.file);
    // A name that does not resolve inside the resource folder is reported as a file error, not as
    // a catalogue problem.
    if (!path)
        throw platform::FileReadError(catalog.folder / entry.file, std::make_error_code(std::errc::invalid_argument));
    // Size and contents come from the same opened file, so both checks concern one file even if
    // the path is replaced meanwhile.
    platform::OpenedFile opened = platform::OpenedFile::open(*path);
    const std::string mismatch = "the bundled " + std::string(breed) + " surface does not match its catalog.";
    // Sized before a byte is read: a file of another size is refused unread.
    if (opened.size() != static_cast<std::uint64_t>(entry.bytes)) refuse(mismatch);
    const platform::FileBytes bytes = std::move(opened).read();
    if (platform::sha256Hex(bytes.bytes()) != entry.sha256) refuse(mismatch);
}

// False for a missing file as well as for an unreadable one; readCatalog then tries the next
// candidate.
bool isReadableFile(const std::filesystem::path& path) { return access(path.c_str(), R_OK) == 0; }

} // namespace

bool isDigestText(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An empty list is no error here; readCatalog finds nothing to try and reports the manifest as
// missing.
std::vector<std::filesystem::path> resourceCandidates() {
    const auto folder = platform::BundleInformation::resourceFolder();
    if (!folder) return {};
    return {*folder};
}

std::optional<std::filesystem::path> file(const PreparedCatalog& catalog, std::string_view relative) {
    std::string directory(Format::folder);
    std::string_view leaf = relative;
    // Splits at the last slash: "Coats/dog-beagle-tan.png" becomes the subfolder "Coats" and the
    // leaf "dog-beagle-tan.png". A name without a slash is looked up directly in the catalogue
    // folder.
    if (const auto slash = relative.rfind('/'); slash != std::string_view::npos) {
        directory += "/";
        directory += relative.substr(0, slash);
        leaf = relative.substr(slash + 1);
    }
    return AppResources::url(directory, leaf, catalog.resources);
}

PreparedCatalog readCatalog(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& resources : candidates) {
        const auto path = AppResources::url(Format::folder, Format::manifestFile, resources);
        // Only this test moves on to the next folder. Once a manifest has been found readable, a
        // failure to open, size, decode or accept it ends the search, so a bad catalogue is not
        // hidden by a later one.
        if (!path || !isReadableFile(*path)) continue;

        platform::OpenedFile opened = platform::OpenedFile::open(*path);
        if (opened.size() > Format::maximumManifestBytes) refuse("the model catalog is oversized.");
        const platform::FileBytes bytes = std::move(opened).read();
        // data is a view into bytes, which therefore has to stay alive until parsing is done.
        const auto data = bytes.bytes();

        PreparedCatalog catalog;
        try {
            const auto document =
                platform::StrictJson::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
            catalog.manifest = decodeDogSkinManifest(document);
        } catch (const platform::JsonDecodingError& error) {
            refuse(std::string("PetModels/manifest.json could not be decoded: ") + error.what());
        }
        if (catalog.manifest.version != Format::version) refuse("the model catalog version is unsupported.");
        catalog.resources = resources;
        catalog.folder = path->parent_path();
        return catalog;
    }
    refuse("PetModels/manifest.json is missing from the application resources.");
}

DogSkinBreed validatedDefinition(std::string_view breed, const PreparedCatalog& catalog) {
    const auto found = catalog.manifest.breeds.find(std::string(breed));
    if (found == catalog.manifest.breeds.end()) refuseStructure(breed, "breed entry missing");
    const DogSkinBreed& entry = found->second;
    // Must come first: it bounds the list sizes and guarantees a byte count of at least 1, so the
    // conversion to unsigned in checkModelFile cannot wrap.
    if (!structureHolds(entry, breed)) refuseStructure(breed, summary(entry));
    checkCoats(entry, breed);
    checkSkeleton(entry, breed);
    checkParts(entry, breed);
    checkModelFile(entry, breed, catalog);
    // Returned by value, so the caller's definition does not depend on how long the catalogue
    // lives.
    return entry;
}

} // namespace DogSkinCatalog

} // namespace tumbletoe
