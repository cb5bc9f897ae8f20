#pragma once

// The Santa scene catalogue: "Seasonal/manifest.json" in the application's resources, beside the
// scene file "Seasonal/santa-flight.usdz" it describes. It names the animation contract the scene
// was made for, the scene file's exact size and SHA-256 digest, the scene's axes, size and bounds,
// its surfaces and triangles, the reindeer skeleton, the formation of nine reindeer, the sleigh and
// the reins with their skeleton. The program only reads it; tools/santagen writes it with the scene.
//
// The records keep the catalogue as written (arrays of any length), so that a record of the wrong
// shape decodes and is refused by the validation (SantaScene.h) with its own message. Decoding is
// strict (platform/core/StrictJson.h): every key is required, null or a value of the wrong kind
// fails with the decoder's JsonDecodingError, integers are whole and fit 64 bits, numbers are read
// as 32-bit floats; keys not listed are ignored. Lengths are in scene units, angles in radians.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class StrictJson;
}

namespace tumbletoe {

namespace SantaFormat {

inline constexpr std::string_view folder = "Seasonal";
inline constexpr std::string_view manifestFile = "manifest.json";
inline constexpr std::string_view sceneFile = "santa-flight.usdz";
inline constexpr std::string_view contract = "reindeer-gallop-v1";
inline constexpr std::int64_t version = 1;

inline constexpr std::uint64_t maximumManifestBytes = 299'999;
inline constexpr std::int64_t minimumSceneBytes = 100'001;
inline constexpr std::int64_t maximumSceneBytes = 79'999'999;
inline constexpr std::int64_t minimumTriangles = 150'001;
inline constexpr std::int64_t maximumTriangles = 599'999;

inline constexpr std::size_t deerCount = 9;
inline constexpr std::size_t deerJointCount = 15;
inline constexpr std::size_t reinJointCount = 11;

// The reindeer skeleton, in catalogue order: body, neck and head, then hip, knee and hoof of the
// legs foreL, foreR, hindL and hindR.
inline constexpr std::array<std::string_view, deerJointCount> deerJointNames{
    "body",       "body/neck",       "body/neck/head",       "body/foreL", "body/foreL/knee", "body/foreL/knee/hoof",
    "body/foreR", "body/foreR/knee", "body/foreR/knee/hoof", "body/hindL", "body/hindL/knee", "body/hindL/knee/hoof",
    "body/hindR", "body/hindR/knee", "body/hindR/knee/hoof",
};
inline constexpr std::array<std::int64_t, deerJointCount> deerJointParents{-1, 0, 1, 0,  3, 4,  0, 6,
                                                                           7,  0, 9, 10, 0, 12, 13};

// "Deer00" to "Deer08", and the rein joint that follows each ("root/deer00"...).
std::string deerName(std::size_t index);

} // namespace SantaFormat

struct SantaBounds {
    std::vector<float> min;
    std::vector<float> max;
    // The midpoint of the first three components of min and max.
    std::array<float, 3> center() const;
};

struct SantaJoint {
    std::string name;
    std::int64_t parent = -1;
    std::vector<float> translation;
    std::vector<float> bindTranslation;
};

struct SantaPart {
    std::string name;
    std::int64_t vertices = 0;
    std::int64_t triangles = 0;
};

struct SantaDeer {
    std::string name;
    std::int64_t pair = -1;
    bool rudolph = false;
    std::vector<float> position;
    float phase = 0;
};

struct SantaSleigh {
    std::string name;
    std::vector<float> position;
    std::vector<SantaPart> parts;
};

struct SantaReins {
    std::string name;
    std::vector<SantaJoint> joints;
    std::vector<SantaPart> parts;
};

struct SantaManifest {
    std::int64_t version = 0;
    std::string contract;
    std::string file;
    std::string sha256;
    std::int64_t bytes = 0;
    std::string forwardAxis;
    std::string upAxis;
    float width = 0;
    float height = 0;
    SantaBounds bounds;
    std::int64_t triangles = 0;
    std::int64_t meshCount = 0;
    std::vector<SantaJoint> deerJoints;
    std::vector<SantaPart> deerParts;
    std::vector<SantaDeer> deer;
    SantaSleigh sleigh;
    SantaReins reins;
};

// Each reads its keys in field order. Throws platform::JsonDecodingError.
SantaManifest decodeSantaManifest(const platform::StrictJson& value);
SantaManifest decodeSantaManifest(std::string_view text);

} // namespace tumbletoe
