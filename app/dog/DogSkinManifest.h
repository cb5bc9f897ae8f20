#pragma once

// The dog model catalogue: "PetModels/manifest.json" in the application's resources, which
// describes each breed's skinned model file, its coat textures, its 17-joint skeleton, its surface
// parts, the joints' influence boxes and the landmarks the dog rig places pieces and hands by.
//
// Folder layout below the resource folder (names exact, case-sensitive):
//   PetModels/manifest.json                        the catalogue, at most 1,999,999 bytes
//   PetModels/<breed>.usdz                         the breed's model, 1 to 63,999,999 bytes
//   PetModels/Coats/dog-<breed>-<coat>.png         one coat texture ("atlas-v1"), 1 to 32,000,000 bytes
// File names in the catalogue are relative to "PetModels". Breed and coat ids are those of the
// breed table (DogMorphology::all()).
//
// The records keep the catalogue as written: arrays stay arrays of any length, so that a record
// of the wrong shape decodes and is refused by the validation (DogSkinCatalog.h) with its own
// message. Coordinates are in the breed's model space (that of the model file's points and the
// skeleton's translations).
//
// Decoding is strict (platform/core/StrictJson.h): every key listed is required, null or a value
// of the wrong kind makes the whole catalogue undecodable, integers are whole and fit 64 bits,
// numbers are read as 32-bit floats; keys not listed are ignored. Nothing here writes a catalogue.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class StrictJson;
}

namespace tumbletoe {

namespace DogSkinFormat {

inline constexpr std::string_view folder = "PetModels";
inline constexpr std::string_view manifestFile = "manifest.json";
inline constexpr std::string_view coatsFolder = "Coats";
inline constexpr std::string_view surfaceLayout = "atlas-v1";

inline constexpr std::int64_t version = 1;
inline constexpr std::uint64_t maximumManifestBytes = 1'999'999;
inline constexpr std::int64_t maximumModelBytes = 63'999'999;
inline constexpr std::int64_t maximumTextureBytes = 32'000'000;

inline constexpr std::size_t jointCount = 17;
inline constexpr std::size_t maximumParts = 16;
inline constexpr std::int64_t minimumTotalTriangles = 10'001;
inline constexpr std::int64_t maximumTriangles = 999'999; // a part's, and the total
inline constexpr std::size_t minimumTailSamples = 9;
inline constexpr std::size_t maximumTailSamples = 129;
inline constexpr std::int64_t bellySteps = 9;
inline constexpr std::size_t bellyEntries = 81; // fixed, not computed from the steps
inline constexpr float minimumBellySpan = 0.19f;
inline constexpr float maximumBellySpan = 0.3f;
// |bindTranslation - parent's bindTranslation - translation| must be below this on every axis.
inline constexpr float bindTolerance = 0.0001f;
inline constexpr std::string_view partPrefix = "Coat_";

// The 17 joint paths: the root, head, ears and tail, then each hip with its knee and ankle, in the
// order a generator writes them (a catalogue may list them in any order that puts parents first).
inline constexpr std::array<std::string_view, jointCount> jointNames{
    "spine",
    "spine/head",
    "spine/head/earL",
    "spine/head/earR",
    "spine/tail",
    "spine/foreLHip",
    "spine/foreLHip/knee",
    "spine/foreLHip/knee/ankle",
    "spine/foreRHip",
    "spine/foreRHip/knee",
    "spine/foreRHip/knee/ankle",
    "spine/hindLHip",
    "spine/hindLHip/knee",
    "spine/hindLHip/knee/ankle",
    "spine/hindRHip",
    "spine/hindRHip/knee",
    "spine/hindRHip/knee/ankle",
};
inline constexpr std::array<std::string_view, 4> hipNames{"foreLHip", "foreRHip", "hindLHip", "hindRHip"};
inline constexpr std::array<std::string_view, 2> earJoints{"spine/head/earL", "spine/head/earR"};

inline constexpr std::array<std::string_view, 10> materialRoles{
    "body", "chest", "head", "muzzle", "ear", "earPink", "leg", "foot", "tail", "tailStripe",
};

// breed + ".usdz"
std::string modelFile(std::string_view breed);
// "Coats/dog-" + breed + "-" + coat + ".png"
std::string coatTextureFile(std::string_view breed, std::string_view coat);

} // namespace DogSkinFormat

// An axis-aligned box: "min" and "max", 3 finite numbers each, max >= min on every axis (a flat
// box is allowed). The centre and half extents the rig turns the ear boxes into are the landmark
// geometry's business.
struct DogSkinBounds {
    std::vector<float> min;
    std::vector<float> max;
    bool operator==(const DogSkinBounds&) const = default;
};

struct DogSkinCoatTexture {
    std::string file;   // "Coats/dog-<breed>-<coat>.png"
    std::string sha256; // 64 lower-case hexadecimal digits
    std::int64_t bytes = 0;
    bool operator==(const DogSkinCoatTexture&) const = default;
};

struct DogSkinJoint {
    std::string name;                   // a path: the parent's name, "/", a leaf; the root is "spine"
    std::int64_t parent = -1;           // index in "joints", smaller than the joint's own; -1 for the root
    std::vector<float> translation;     // offset from the parent at rest
    std::vector<float> bindTranslation; // position in model space in the bind pose
    bool operator==(const DogSkinJoint&) const = default;
};

struct DogSkinPart {
    std::string name;         // the part's mesh name in the model file, "Coat_..."
    std::string materialRole; // one of DogSkinFormat::materialRoles
    std::int64_t vertices = 0;
    std::int64_t triangles = 0;
    DogSkinBounds bounds; // in model space
    bool operator==(const DogSkinPart&) const = default;
};

// A 9 x 9 grid of belly points and outward normals, row after row (index = row x steps + column;
// columns along x, rows along z). Entry (r, c) belongs to the downward direction (u, -1, v) with
// u = -span + c x 2 span / (steps - 1) and v likewise from r.
struct DogSkinBellyPatch {
    std::int64_t steps = 0;
    float span = 0;
    std::vector<std::vector<float>> points;
    std::vector<std::vector<float>> normals;

    // steps 9; span finite within [0.19, 0.3]; 81 points and 81 normals of 3 finite numbers each;
    // every normal's squared length strictly between 0.5 and 1.5. NaN fails every comparison.
    bool valid() const;
    bool operator==(const DogSkinBellyPatch&) const = default;
};

struct DogSkinEyeLandmark {
    std::int64_t side = 0; // -1 or 1
    std::vector<float> center;
    std::vector<float> normal;   // squared length strictly between 0.5 and 1.5
    std::vector<float> halfSize; // each strictly between 0 and 1

    bool valid() const;
    bool operator==(const DogSkinEyeLandmark&) const = default;
};

struct DogSkinNoseLandmark {
    std::vector<float> position;
    std::vector<float> scale; // each strictly between 0 and 2
    bool operator==(const DogSkinNoseLandmark&) const = default;
};

struct DogSkinFaceLandmarks {
    std::vector<DogSkinEyeLandmark> eyes; // two, of sides -1 and 1
    DogSkinNoseLandmark nose;

    bool valid() const;
    bool operator==(const DogSkinFaceLandmarks&) const = default;
};

// One breed's entry, fields in catalogue order.
struct DogSkinBreed {
    std::string file;   // breed + ".usdz"
    std::string sha256; // of the model file
    std::int64_t bytes = 0;
    std::string surfaceUV;                                  // "atlas-v1"
    std::map<std::string, DogSkinCoatTexture> coatTextures; // by coat id
    std::vector<DogSkinJoint> joints;
    std::vector<DogSkinPart> parts;
    std::int64_t totalTriangles = 0;
    std::vector<float> headVisualScale;
    std::map<std::string, DogSkinBounds> jointInfluenceBounds; // by joint path
    DogSkinBellyPatch bellyPatch;
    DogSkinFaceLandmarks faceLandmarks;
    std::vector<std::vector<float>> tailCenterline; // 9 to 129 samples of 3 numbers
    std::vector<float> tailRadii;                   // one per sample

    bool operator==(const DogSkinBreed&) const = default;
};

struct DogSkinManifest {
    std::int64_t version = 0;
    std::map<std::string, DogSkinBreed> breeds; // by breed id

    bool operator==(const DogSkinManifest&) const = default;
};

// Strict decoders; each throws platform::JsonDecodingError naming the key path.
DogSkinManifest decodeDogSkinManifest(const platform::StrictJson& value);
DogSkinBreed decodeDogSkinBreed(const platform::StrictJson& value);
DogSkinBounds decodeDogSkinBounds(const platform::StrictJson& value);

} // namespace tumbletoe
