/*
 * Turns a dog skin manifest into the JSON text of the catalogue. manifestText walks the breeds and
 * hands each to breedObject, which builds the nested lists first and then places them in one
 * object. The float values pass through shortest, alone or by way of numbers and rows, while
 * counts and strings go in as they are. The JSON type keeps keys in the order they are inserted,
 * so the order of the assignments is the order in the text.
 */
#include "tools/dogmodels/DogModelBuilder.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdlib>
#include <string>

namespace tumbletoe::DogModels {

namespace {

using json = nlohmann::ordered_json;

// The double whose shortest text is the float's shortest text, so the catalogue reads the same
// float back.
double shortest(float value) {
    // For example 0.1f becomes "0.1" and then the double 0.1, where a plain widening would be
    // written as 0.10000000149011612.
    char text[32];
    // to_chars writes no terminator and strtod needs one; a float's shortest text is far below 32
    // characters, so there is room for it.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

json numbers(const std::vector<float>& values) {
    // Starting from an explicit array makes an empty vector come out as [] and not null.
    json list = json::array();
    for (float v : values) list.push_back(shortest(v));
    return list;
}

json rows(const std::vector<std::vector<float>>& values) {
    json list = json::array();
    for (const auto& row : values) list.push_back(numbers(row));
    return list;
}

json bounds(const DogSkinBounds& b) { return {{"min", numbers(b.min)}, {"max", numbers(b.max)}}; }

json breedObject(const DogSkinBreed& breed) {
    json coats = json::object();
    for (const auto& [id, texture] : breed.coatTextures)
        coats[id] = {{"file", texture.file}, {"sha256", texture.sha256}, {"bytes", texture.bytes}};
    json joints = json::array();
    // The parent is an index into this same list, negative for the root, so the joints must keep
    // their order.
    for (const DogSkinJoint& joint : breed.joints)
        joints.push_back({{"name", joint.name},
                          {"parent", joint.parent},
                          {"translation", numbers(joint.translation)},
                          {"bindTranslation", numbers(joint.bindTranslation)}});
    json parts = json::array();
    for (const DogSkinPart& part : breed.parts)
        parts.push_back({{"name", part.name},
                         {"materialRole", part.materialRole},
                         {"vertices", part.vertices},
                         {"triangles", part.triangles},
                         {"bounds", bounds(part.bounds)}});
    json influence = json::object();
    for (const auto& [joint, box] : breed.jointInfluenceBounds) influence[joint] = bounds(box);
    json eyes = json::array();
    for (const DogSkinEyeLandmark& eye : breed.faceLandmarks.eyes)
        eyes.push_back({{"side", eye.side},
                        {"center", numbers(eye.center)},
                        {"normal", numbers(eye.normal)},
                        {"halfSize", numbers(eye.halfSize)}});
    json object;
    object["file"] = breed.file;
    object["sha256"] = breed.sha256;
    object["bytes"] = breed.bytes;
    object["surfaceUV"] = breed.surfaceUV;
    object["coatTextures"] = std::move(coats);
    object["joints"] = std::move(joints);
    object["parts"] = std::move(parts);
    object["totalTriangles"] = breed.totalTriangles;
    object["headVisualScale"] = numbers(breed.headVisualScale);
    object["jointInfluenceBounds"] = std::move(influence);
    // The builder casts a 9 x 9 grid of rays, so steps 9 goes with 81 points and 81 normals, row
    // by row.
    object["bellyPatch"] = {{"steps", breed.bellyPatch.steps},
                            {"span", shortest(breed.bellyPatch.span)},
                            {"points", rows(breed.bellyPatch.points)},
                            {"normals", rows(breed.bellyPatch.normals)}};
    object["faceLandmarks"] = {{"eyes", std::move(eyes)},
                               {"nose",
                                {{"position", numbers(breed.faceLandmarks.nose.position)},
                                 {"scale", numbers(breed.faceLandmarks.nose.scale)}}}};
    // Entry i of the line and of the radii belong to the same place on the tail: the builder
    // samples t = i / 16, giving 17 of each.
    object["tailCenterline"] = rows(breed.tailCenterline);
    object["tailRadii"] = numbers(breed.tailRadii);
    return object;
}

} // namespace

std::string manifestText(const DogSkinManifest& manifest) {
    json breeds = json::object();
    for (const auto& [id, breed] : manifest.breeds) breeds[id] = breedObject(breed);
    json document;
    document["version"] = manifest.version;
    document["breeds"] = std::move(breeds);
    // Indents by one space a level and ends the text with a newline.
    return document.dump(1) + "\n";
}

} // namespace tumbletoe::DogModels
