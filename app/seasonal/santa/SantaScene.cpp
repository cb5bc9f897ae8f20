/*
 * Finds the Santa catalogue and scene file, proves that they belong together, imports the scene
 * and keeps one copy in a process-wide cache. The path runs from resourceFolder through decoding
 * and validate to the size and digest checks, and on to the import, which is given the same bytes
 * that were hashed. prepare() runs that chain as a background job and touches the cache only
 * outside the job, so the cache and its generation counter need no lock while their callers stay
 * on the main thread. A broken catalogue rule ends in refuse(), which throws SantaFlightProblem.
 */
#include "app/seasonal/santa/SantaScene.h"

#include "app/stage/AppResources.h"
#include "app/stage/PetBackgroundWork.h"
#include "platform/core/BundleInformation.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Sha256.h"
#include "platform/core/StrictJson.h"
#include "platform/core/WholeFile.h"
#include "platform/scene/SceneFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <unistd.h>

namespace tumbletoe {

// The description is built once here, so what() can be noexcept and just return a pointer. It
// reads message_, not the parameter, which has been moved from by then; this relies on message_
// being declared before description_.
SantaFlightProblem::SantaFlightProblem(std::string message)
    : message_(std::move(message)), description_("The Santa flight could not load: " + message_) {}

namespace SantaScene {

namespace {

namespace Format = SantaFormat;

const char* const incomplete = "the scene catalog is incomplete or unsupported.";
const char* const skeletonMismatch = "the reindeer skeleton does not match the gallop rig.";
const char* const formationInvalid = "the nine-reindeer formation is invalid.";
const char* const inconsistent = "the scene part or rein catalog is inconsistent.";
const char* const anchorMismatch = "a rein anchor does not match its sleigh or reindeer.";
const char* const sceneMismatch = "the bundled scene does not match its catalog.";

// Being noreturn lets resourceFolder end in a call to this without a return statement.
[[noreturn]] void refuse(std::string message) { throw SantaFlightProblem(std::move(message)); }

// Both ends are included, which is why the format's limits are written as the last accepted
// values.
template <class T> bool between(T value, T low, T high) { return value >= low && value <= high; }

// Exactly three components, each finite and below 100 in magnitude (a NaN fails the comparison).
bool isVector(const std::vector<float>& v) {
    return v.size() == 3 && std::all_of(v.begin(), v.end(), [](float c) { return std::fabs(c) < 100.0f; });
}

// Accepts lower-case hexadecimal only, because the digest is later compared as text, where a
// different case would count as a mismatch.
bool isDigestText(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool hasPart(const std::vector<SantaPart>& parts, std::string_view name) {
    return std::any_of(parts.begin(), parts.end(), [&](const SantaPart& part) { return part.name == name; });
}

std::int64_t triangleSum(const std::vector<SantaPart>& parts) {
    std::int64_t sum = 0;
    for (const SantaPart& part : parts) sum += part.triangles; // valid lists: at most 32 x 299,999
    return sum;
}

// The lambda takes unsigned char because std::tolower is undefined for a negative char value.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Runs first because the later checks index without testing sizes. It establishes that there are
// nine reindeer, fifteen reindeer joints and eleven rein joints, and that the bounds, the sleigh's
// position and the reindeer joints hold three-component vectors.
void checkStructure(const SantaManifest& m) {
    const bool holds = m.version == Format::version && m.contract == Format::contract && m.file == Format::sceneFile &&
                       m.forwardAxis == "X" && m.upAxis == "Y" &&
                       between(m.bytes, Format::minimumSceneBytes, Format::maximumSceneBytes) &&
                       isDigestText(m.sha256) && std::isfinite(m.width) && m.width > 18.0f && m.width < 35.0f &&
                       std::isfinite(m.height) && m.height > 3.0f && m.height < 9.0f && isVector(m.bounds.min) &&
                       isVector(m.bounds.max);
    if (!holds) refuse(incomplete);
    // Safe to index only now that isVector has passed for both corners. An axis of zero extent is
    // refused as well as an inverted one.
    for (std::size_t axis = 0; axis < 3; ++axis)
        if (!(m.bounds.max[axis] > m.bounds.min[axis])) refuse(incomplete);
    const float extentX = m.bounds.max[0] - m.bounds.min[0];
    const float extentY = m.bounds.max[1] - m.bounds.min[1];
    // Width is the extent along X, the forward axis, and height the extent along Y. Bounds from
    // -10 to 12 on X need a width within 0.001 of 22.
    const bool sized = std::fabs(m.width - extentX) < 0.001f && std::fabs(m.height - extentY) < 0.001f &&
                       between(m.triangles, Format::minimumTriangles, Format::maximumTriangles) &&
                       m.deer.size() == Format::deerCount && m.deerJoints.size() == Format::deerJointCount &&
                       m.sleigh.name == "Sleigh" && isVector(m.sleigh.position) && m.reins.name == "Reins" &&
                       m.reins.joints.size() == Format::reinJointCount && partsValid(m.deerParts) &&
                       partsValid(m.sleigh.parts) && partsValid(m.reins.parts) && hasPart(m.deerParts, "Coat") &&
                       hasPart(m.deerParts, "Nose") && jointsValid(m.deerJoints, {"body"});
    if (!sized) refuse(incomplete);
}

// The order must match as well as the spelling. Parent indices need no check of their own:
// jointsValid has already tied each one to the path in the joint's name.
void checkSkeleton(const SantaManifest& m) {
    for (std::size_t i = 0; i < Format::deerJointCount; ++i)
        if (m.deerJoints[i].name != Format::deerJointNames[i]) refuse(skeletonMismatch);
}

void checkFormation(const SantaManifest& m) {
    for (std::size_t i = 0; i < Format::deerCount; ++i) {
        const SantaDeer& deer = m.deer[i];
        const bool last = i == Format::deerCount - 1;
        // Reindeer 0 to 7 form pairs 0 to 3 by halving the index, so number 5 belongs to pair 2.
        // Number 8 stands alone with pair -1 and must be the only one with the rudolph flag.
        const bool valid = deer.name == Format::deerName(i) &&
                           deer.pair == (last ? -1 : static_cast<std::int64_t>(i / 2)) && deer.rudolph == last &&
                           isVector(deer.position) && std::isfinite(deer.phase) && deer.phase >= 0.0f &&
                           deer.phase < 6.3f;
        if (!valid) refuse(formationInvalid);
    }
}

void checkReins(const SantaManifest& m) {
    const auto& joints = m.reins.joints;
    // Two fixed names and nine reindeer make eleven, the joint count checkStructure has required,
    // so joints[k] stays in range. "Deer04" becomes "root/deer04".
    std::vector<std::string> expected{"root", "root/sleigh"};
    for (const SantaDeer& deer : m.deer) expected.push_back("root/" + lowerCased(deer.name));
    for (std::size_t k = 0; k < expected.size(); ++k)
        if (joints[k].name != expected[k]) refuse(inconsistent);
    if (!jointsValid(joints, {"root"})) refuse(inconsistent);
    // The reindeer parts are listed once but appear in each of the nine animals. With 5 reindeer
    // parts, 4 sleigh parts and 1 rein part the count must be 9 * 5 + 4 + 1 = 50; the triangles
    // add up the same way.
    const auto meshes =
        static_cast<std::int64_t>(9 * m.deerParts.size() + m.sleigh.parts.size() + m.reins.parts.size());
    if (m.meshCount != meshes) refuse(inconsistent);
    if (m.triangles != 9 * triangleSum(m.deerParts) + triangleSum(m.sleigh.parts) + triangleSum(m.reins.parts))
        refuse(inconsistent);
}

// Rein joint 0 must sit at the origin, joint 1 at the sleigh, and joint k from 2 on at the body of
// reindeer k - 2. For k = 5, a reindeer 3 at (4, 0, 1) with a body offset of (0, 1.5, 0) needs an
// anchor at (4, 1.5, 1), within 0.0001 in straight distance.
void checkAnchors(const SantaManifest& m) {
    const std::vector<float>& body = m.deerJoints[0].translation;
    for (std::size_t k = 0; k < m.reins.joints.size(); ++k) {
        std::array<float, 3> expected{0, 0, 0};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (k == 1) expected[axis] = m.sleigh.position[axis];
            if (k >= 2) expected[axis] = m.deer[k - 2].position[axis] + body[axis];
        }
        const std::vector<float>& t = m.reins.joints[k].translation;
        const float dx = t[0] - expected[0], dy = t[1] - expected[1], dz = t[2] - expected[2];
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < 0.0001f)) refuse(anchorMismatch);
    }
}

bool isReadableFile(const std::filesystem::path& path) { return access(path.c_str(), R_OK) == 0; }

// The view borrows the bytes, so the FileBytes must outlive every use of it.
std::string_view textOf(const platform::FileBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.bytes().data()), bytes.size()};
}

// The verified asset and the scene file's bytes, mapped, for the import to read.
struct VerifiedScene {
    ValidatedAsset asset;
    std::shared_ptr<platform::FileBytes> bytes;
};

VerifiedScene verifiedScene(const std::vector<std::filesystem::path>& candidates, const std::stop_token& stop) {
    platform::throwIfStopRequested(stop);
    const std::filesystem::path folder = resourceFolder(candidates);

    // Both files are sized at opening and refused unread when their size is wrong.
    platform::OpenedFile catalog = platform::OpenedFile::open(folder / Format::manifestFile);
    if (catalog.size() > Format::maximumManifestBytes) refuse("the scene catalog is oversized.");
    const platform::FileBytes text = std::move(catalog).read();
    SantaManifest manifest = decodeSantaManifest(textOf(text));
    validate(manifest);

    const std::filesystem::path url = folder / Format::sceneFile;
    platform::OpenedFile scene = platform::OpenedFile::open(url);
    // Validation has limited manifest.bytes to a positive range, so the cast cannot turn a
    // negative number into a huge size.
    if (scene.size() != static_cast<std::uint64_t>(manifest.bytes)) refuse(sceneMismatch);
    auto bytes = std::make_shared<platform::FileBytes>(std::move(scene).read());
    if (platform::sha256Hex(bytes->bytes()) != manifest.sha256) refuse(sceneMismatch);
    return {{url, std::move(manifest)}, std::move(bytes)};
}

std::optional<Template>& cache() {
    static std::optional<Template> prepared;
    return prepared;
}

// Counts the times the cache was emptied: a preparation keeps its result only when no emptying
// came between its start and its end.
std::uint64_t& generation() {
    static std::uint64_t count = 0;
    return count;
}

} // namespace

std::vector<std::filesystem::path> resourceCandidates() {
    const auto folder = platform::BundleInformation::resourceFolder();
    if (!folder) return {};
    return {*folder};
}

// Earlier candidates win. Only the catalogue is looked for, so a folder that has it but lacks the
// scene file is still chosen, and later candidates are not tried. An empty list ends in the
// refusal.
std::filesystem::path resourceFolder(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& resources : candidates) {
        const auto path = AppResources::url(Format::folder, Format::manifestFile, resources);
        if (path && isReadableFile(*path)) return path->parent_path();
    }
    refuse("Seasonal/manifest.json is missing from the application resources.");
}

ValidatedAsset verifiedAsset(const std::vector<std::filesystem::path>& candidates, std::stop_token stop) {
    return verifiedScene(candidates, stop).asset;
}

// Names must be unique: three parts of which two are called "Coat" leave two names in the set and
// fail. A slash is refused in part names, while joint names use it to separate levels.
bool partsValid(const std::vector<SantaPart>& parts) {
    if (parts.empty() || parts.size() > 32) return false;
    std::set<std::string> names;
    for (const SantaPart& part : parts) names.insert(part.name);
    if (names.size() != parts.size()) return false;
    return std::all_of(parts.begin(), parts.end(), [](const SantaPart& part) {
        return !part.name.empty() && part.name.size() <= 63 && part.name.find('/') == std::string::npos &&
               between<std::int64_t>(part.vertices, 1, 199'999) && between<std::int64_t>(part.triangles, 1, 299'999);
    });
}

// Checks that the list is a forest whose roots are exactly the given names, with parents before
// children. An empty list passes only when no roots are asked for.
bool jointsValid(const std::vector<SantaJoint>& joints, const std::set<std::string>& roots) {
    if (joints.empty()) return roots.empty();
    std::set<std::string> seen, found;
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const SantaJoint& joint = joints[i];
        if (!seen.insert(joint.name).second) return false;
        if (!isVector(joint.translation) || !isVector(joint.bindTranslation)) return false;
        // Since the parent comes earlier in the list, its index is in range and its vectors have
        // already passed isVector when they are read below.
        if (joint.parent < -1 || joint.parent >= static_cast<std::int64_t>(i)) return false;
        std::array<float, 3> from{0, 0, 0};
        if (joint.parent == -1) {
            if (joint.name.find('/') != std::string::npos || !roots.contains(joint.name)) return false;
            found.insert(joint.name);
        } else {
            const SantaJoint& parent = joints[static_cast<std::size_t>(joint.parent)];
            // The name must be the parent's path plus one level. Under "body", "body/foreL"
            // passes, but "body/foreL/knee" fails because a slash remains after the prefix.
            const std::string prefix = parent.name + "/";
            if (!joint.name.starts_with(prefix) || joint.name.find('/', prefix.size()) != std::string::npos)
                return false;
            for (std::size_t axis = 0; axis < 3; ++axis) from[axis] = parent.bindTranslation[axis];
        }
        // bindTranslation is measured from the skeleton's origin and translation from the parent.
        // A parent bound at 1.5 and a child translation of 0.25 need a child bind value of 1.75.
        for (std::size_t axis = 0; axis < 3; ++axis)
            if (!(std::fabs(joint.bindTranslation[axis] - from[axis] - joint.translation[axis]) < 0.0001f))
                return false;
    }
    // Unlisted roots were refused above, so this catches a required root that never appeared.
    return found == roots;
}

// The order matters: checkAnchors reads three components of each reindeer position and rein joint,
// which checkFormation and checkReins have proved, and all of them rely on the sizes from
// checkStructure.
void validate(const SantaManifest& manifest) {
    checkStructure(manifest);
    checkSkeleton(manifest);
    checkFormation(manifest);
    checkReins(manifest);
    checkAnchors(manifest);
}

const std::optional<Template>& preparedTemplate() { return cache(); }

// The count rises even when the cache is already empty, so a preparation still under way is
// discarded too.
void clearTemplate() {
    cache().reset();
    ++generation();
}

platform::Task<void> prepare() { return prepare(resourceCandidates()); }

// The candidates are taken by value so that the coroutine owns them, whatever the caller does with
// its own list.
platform::Task<void> prepare(std::vector<std::filesystem::path> candidates) {
    if (cache()) co_return;
    // Read before the first suspension, so that an emptying at any moment of the wait shows as a
    // difference.
    const std::uint64_t started = generation();
    // Verification and import in one job: the import reads the very bytes whose digest matched.
    auto job = [candidates = std::move(candidates)](std::stop_token stop) {
        VerifiedScene scene = verifiedScene(candidates, stop);
        platform::throwIfStopRequested(stop);
        Template prepared{platform::SceneFile::loadArchive(textOf(*scene.bytes)), std::move(scene.asset.manifest)};
        return std::make_shared<Template>(std::move(prepared));
    };
    std::shared_ptr<Template> prepared = co_await PetBackgroundWork::run(std::move(job));
    co_await platform::checkCancellation();
    // Nothing suspends between this test and the assignment, so clearTemplate cannot run in
    // between on the same thread.
    if (generation() != started) throw platform::CancellationError();
    cache() = std::move(*prepared);
}

} // namespace SantaScene

} // namespace tumbletoe
