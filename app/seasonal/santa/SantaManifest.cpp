/*
 * Turns the catalogue's JSON text into a SantaManifest and supplies two small helpers, one for the
 * formation's names and one for the middle of a bounding box. The decoders nest as the records do:
 * the top one reads its own keys and hands each sub-object or array element to the decoder for its
 * type. They settle only that keys exist and have the right kind, so lengths, ranges and names
 * stay unproven until SantaScene::validate has run.
 */
#include "app/seasonal/santa/SantaManifest.h"

#include "platform/core/StrictJson.h"

#include <cstdio>

namespace tumbletoe {

using platform::StrictJson;

namespace SantaFormat {

// Pads to two digits, so 3 gives "Deer03". checkFormation compares whole strings, so the padding
// and the capital D must match the catalogue's spelling.
std::string deerName(std::size_t index) {
    char name[16];
    std::snprintf(name, sizeof name, "Deer%02zu", index);
    return name;
}

} // namespace SantaFormat

// Stops at the shortest of min, max and three axes, so bounds that were never validated are not
// read past their end; an axis left out stays 0. With min 2 and max 6 an axis gives 4.
std::array<float, 3> SantaBounds::center() const {
    std::array<float, 3> mid{0, 0, 0};
    for (std::size_t axis = 0; axis < 3 && axis < min.size() && axis < max.size(); ++axis)
        mid[axis] = (min[axis] + max[axis]) * 0.5f;
    return mid;
}

namespace {

SantaBounds decodeBounds(const StrictJson& value) {
    SantaBounds bounds;
    bounds.min = value["min"].numbers();
    bounds.max = value["max"].numbers();
    return bounds;
}

SantaJoint decodeJoint(const StrictJson& value) {
    SantaJoint joint;
    joint.name = value["name"].string();
    // An index into the same joint list, or -1 for a root; jointsValid later requires it to point
    // to an earlier entry.
    joint.parent = value["parent"].integer();
    joint.translation = value["translation"].numbers();
    joint.bindTranslation = value["bindTranslation"].numbers();
    return joint;
}

SantaPart decodePart(const StrictJson& value) {
    SantaPart part;
    part.name = value["name"].string();
    part.vertices = value["vertices"].integer();
    part.triangles = value["triangles"].integer();
    return part;
}

SantaDeer decodeDeer(const StrictJson& value) {
    SantaDeer deer;
    deer.name = value["name"].string();
    deer.pair = value["pair"].integer();
    deer.rudolph = value["rudolph"].boolean();
    deer.position = value["position"].numbers();
    deer.phase = value["phase"].number();
    return deer;
}

SantaSleigh decodeSleigh(const StrictJson& value) {
    SantaSleigh sleigh;
    sleigh.name = value["name"].string();
    sleigh.position = value["position"].numbers();
    sleigh.parts = value["parts"].array(decodePart);
    return sleigh;
}

SantaReins decodeReins(const StrictJson& value) {
    SantaReins reins;
    reins.name = value["name"].string();
    reins.joints = value["joints"].array(decodeJoint);
    reins.parts = value["parts"].array(decodePart);
    return reins;
}

} // namespace

SantaManifest decodeSantaManifest(const StrictJson& value) {
    SantaManifest manifest;
    manifest.version = value["version"].integer();
    manifest.contract = value["contract"].string();
    manifest.file = value["file"].string();
    manifest.sha256 = value["sha256"].string();
    manifest.bytes = value["bytes"].integer();
    manifest.forwardAxis = value["forwardAxis"].string();
    manifest.upAxis = value["upAxis"].string();
    manifest.width = value["width"].number();
    manifest.height = value["height"].number();
    manifest.bounds = decodeBounds(value["bounds"]);
    manifest.triangles = value["triangles"].integer();
    manifest.meshCount = value["meshCount"].integer();
    manifest.deerJoints = value["deerJoints"].array(decodeJoint);
    manifest.deerParts = value["deerParts"].array(decodePart);
    manifest.deer = value["deer"].array(decodeDeer);
    manifest.sleigh = decodeSleigh(value["sleigh"]);
    manifest.reins = decodeReins(value["reins"]);
    return manifest;
}

// The parsed temporary lives until the full expression ends, so it outlasts the decoding that
// refers to it.
SantaManifest decodeSantaManifest(std::string_view text) { return decodeSantaManifest(StrictJson::parse(text)); }

} // namespace tumbletoe
