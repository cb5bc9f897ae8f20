/*
 * Decodes the catalogue's JSON into plain records and checks the landmark groups that can be
 * judged on their own. Decoding runs from the top down: the manifest decoder runs the breed
 * decoder on each member of the breeds object, and that one hands nested values to the small
 * decoders. Lengths and ranges are left alone while decoding; the valid() methods test them
 * afterwards, with length tests placed before anything that indexes an array.
 */
#include "app/dog/DogSkinManifest.h"

#include "platform/core/StrictJson.h"

#include <algorithm>
#include <cmath>

namespace tumbletoe {

namespace DogSkinFormat {

std::string modelFile(std::string_view breed) { return std::string(breed) + ".usdz"; }

// The separator is "/" on every platform: breed "a" and coat "b" give "Coats/dog-a-b.png".
// DogSkinTemplates::surfaceOf takes the same pattern apart from a coat id, so the two must change
// together.
std::string coatTextureFile(std::string_view breed, std::string_view coat) {
    return std::string(coatsFolder) + "/dog-" + std::string(breed) + "-" + std::string(coat) + ".png";
}

} // namespace DogSkinFormat

namespace {

using platform::StrictJson;

// An empty array passes, so this says nothing about the length.
bool finite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

bool finiteTriple(const std::vector<float>& values) { return values.size() == 3 && finite(values); }

// Reads elements 0 to 2, so the caller must have checked the length.
float squaredLength(const std::vector<float>& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// Accepts lengths from about 0.71 to 1.22, which spares a square root. NaN and an overflow to
// infinity both fail.
bool unitish(const std::vector<float>& normal) {
    const float squared = squaredLength(normal);
    return squared > 0.5f && squared < 1.5f;
}

// Both limits are excluded and NaN fails, but an empty array passes; callers test the length
// first.
bool within(const std::vector<float>& values, float low, float high) {
    return std::all_of(values.begin(), values.end(), [&](float v) { return v > low && v < high; });
}

std::vector<std::vector<float>> triples(const StrictJson& value) {
    return value.array([](const StrictJson& element) { return element.numbers(); });
}

DogSkinCoatTexture decodeCoatTexture(const StrictJson& value) {
    DogSkinCoatTexture texture;
    texture.file = value["file"].string();
    texture.sha256 = value["sha256"].string();
    texture.bytes = value["bytes"].integer();
    return texture;
}

DogSkinJoint decodeJoint(const StrictJson& value) {
    DogSkinJoint joint;
    joint.name = value["name"].string();
    joint.parent = value["parent"].integer();
    joint.translation = value["translation"].numbers();
    joint.bindTranslation = value["bindTranslation"].numbers();
    return joint;
}

DogSkinPart decodePart(const StrictJson& value) {
    DogSkinPart part;
    part.name = value["name"].string();
    part.materialRole = value["materialRole"].string();
    part.vertices = value["vertices"].integer();
    part.triangles = value["triangles"].integer();
    part.bounds = decodeDogSkinBounds(value["bounds"]);
    return part;
}

// The steps value is not compared with the number of points here; valid() holds both to fixed
// constants.
DogSkinBellyPatch decodeBellyPatch(const StrictJson& value) {
    DogSkinBellyPatch patch;
    patch.steps = value["steps"].integer();
    patch.span = value["span"].number();
    patch.points = triples(value["points"]);
    patch.normals = triples(value["normals"]);
    return patch;
}

DogSkinEyeLandmark decodeEye(const StrictJson& value) {
    DogSkinEyeLandmark eye;
    eye.side = value["side"].integer();
    eye.center = value["center"].numbers();
    eye.normal = value["normal"].numbers();
    eye.halfSize = value["halfSize"].numbers();
    return eye;
}

// The eyes keep their catalogue order, so eyes[0] may be of either side; look at side, not at the
// index.
DogSkinFaceLandmarks decodeFace(const StrictJson& value) {
    DogSkinFaceLandmarks face;
    face.eyes = value["eyes"].array(decodeEye);
    const StrictJson nose = value["nose"];
    face.nose.position = nose["position"].numbers();
    face.nose.scale = nose["scale"].numbers();
    return face;
}

// The map's value type comes from the decoder's return type; decltype does not call it. Entries
// end up sorted by key, not in catalogue order, and emplace would keep the first of two equal
// keys.
template <class Decoder> auto dictionary(const StrictJson& value, Decoder decoder) {
    std::map<std::string, decltype(decoder(value))> decoded;
    for (const auto& [key, member] : value.members()) decoded.emplace(key, decoder(member));
    return decoded;
}

} // namespace

bool DogSkinEyeLandmark::valid() const {
    if (side != -1 && side != 1) return false;
    // These length tests must precede unitish, which indexes the normal.
    if (center.size() != 3 || normal.size() != 3 || halfSize.size() != 3) return false;
    if (!finite(center) || !finite(normal) || !finite(halfSize)) return false;
    if (!within(halfSize, 0.0f, 1.0f)) return false;
    return unitish(normal);
}

bool DogSkinFaceLandmarks::valid() const {
    // The size test short-circuits, so both elements exist when they are read.
    if (eyes.size() != 2 || !eyes[0].valid() || !eyes[1].valid()) return false;
    if (eyes[0].side == eyes[1].side) return false; // both valid, so the sides are -1 and 1 once each
    // The length has to be settled before the range test, which an empty scale would pass.
    if (!finiteTriple(nose.position) || !finiteTriple(nose.scale)) return false;
    return within(nose.scale, 0.0f, 2.0f);
}

bool DogSkinBellyPatch::valid() const {
    // Fixing steps at 9 bounds the index in DogSkinLandmarks::sample: the last row and column give
    // 8 x 9 + 8 = 80, the last of the 81 entries.
    if (steps != DogSkinFormat::bellySteps) return false;
    if (!std::isfinite(span) || !(span >= DogSkinFormat::minimumBellySpan && span <= DogSkinFormat::maximumBellySpan))
        return false;
    if (points.size() != DogSkinFormat::bellyEntries || normals.size() != DogSkinFormat::bellyEntries) return false;
    const auto triple = [](const std::vector<float>& entry) { return finiteTriple(entry); };
    // Every entry must be known to hold three numbers before unitish reads the normals below.
    if (!std::all_of(points.begin(), points.end(), triple) || !std::all_of(normals.begin(), normals.end(), triple))
        return false;
    return std::all_of(normals.begin(), normals.end(), unitish);
}

DogSkinBounds decodeDogSkinBounds(const StrictJson& value) {
    DogSkinBounds bounds;
    bounds.min = value["min"].numbers();
    bounds.max = value["max"].numbers();
    return bounds;
}

// If a key fails to decode, the exception discards the partly filled record, so a caller never
// receives half a breed.
DogSkinBreed decodeDogSkinBreed(const StrictJson& value) {
    DogSkinBreed breed;
    breed.file = value["file"].string();
    breed.sha256 = value["sha256"].string();
    breed.bytes = value["bytes"].integer();
    breed.surfaceUV = value["surfaceUV"].string();
    breed.coatTextures = dictionary(value["coatTextures"], decodeCoatTexture);
    breed.joints = value["joints"].array(decodeJoint);
    breed.parts = value["parts"].array(decodePart);
    breed.totalTriangles = value["totalTriangles"].integer();
    breed.headVisualScale = value["headVisualScale"].numbers();
    breed.jointInfluenceBounds = dictionary(value["jointInfluenceBounds"], decodeDogSkinBounds);
    breed.bellyPatch = decodeBellyPatch(value["bellyPatch"]);
    breed.faceLandmarks = decodeFace(value["faceLandmarks"]);
    breed.tailCenterline = triples(value["tailCenterline"]);
    breed.tailRadii = value["tailRadii"].numbers();
    return breed;
}

// The version is stored without being compared, so a catalogue with another number still decodes
// if its shape fits.
DogSkinManifest decodeDogSkinManifest(const StrictJson& value) {
    DogSkinManifest manifest;
    manifest.version = value["version"].integer();
    manifest.breeds = dictionary(value["breeds"], decodeDogSkinBreed);
    return manifest;
}

} // namespace tumbletoe
