/*
 * Builds a small dog model catalogue in a temporary folder and keeps its JSON in memory, so that a
 * test can break one thing at a time. The Catalogue constructors write dummy model and texture
 * files and record their sizes and digests in the manifest; breedEntry makes up the joints, parts
 * and landmarks. Edits to the JSON stay in memory until write() puts them on disk. Changed file
 * bytes need a changed entry too, which replaceModel handles for models.
 */
#pragma once

// A small dog model catalogue on disk for the catalogue and template tests: a resource folder with
// PetModels/manifest.json describing all six breeds, each breed's model file and each coat's
// texture file, every entry valid. Tests edit the JSON (entries(), then write()) or the files.
#include "app/behaviour/PetCatalog.h"
#include "app/dog/DogSkinManifest.h"
#include "platform/core/Sha256.h"
#include "platform/scene/SceneFile.h"
#include "tests/support/TempFolder.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace dog_fixture {

using nlohmann::json;

inline std::string digest(const std::string& bytes) {
    return platform::sha256Hex(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Binary mode keeps the size on disk equal to bytes.size(), which the entries record, and trunc
// drops the tail of a longer earlier file. Parent folders are made first because opening an
// ofstream does not create them.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline json triple(float x, float y, float z) { return json::array({x, y, z}); }

// A scene file that imports: one Xform prim named after the breed.
inline std::string modelArchive(const std::string& breed) {
    platform::UsdLayer layer;
    platform::UsdPrim prim;
    prim.type = platform::UsdPrimType::xform;
    // A key such as golden-retriever has a hyphen, which an identifier may not hold, so its length
    // stands in and gives Dog_16. corgi and husky both give Dog_5, so the name does not tell
    // breeds apart.
    prim.name = "Dog_" + std::to_string(breed.size()); // identifiers only
    layer.prims.push_back(prim);
    return platform::UsdzWriter::archive(layer);
}

// A valid entry; the model and texture bytes go with it.
inline json breedEntry(const std::string& breed, const std::string& model,
                       const std::vector<std::pair<std::string, std::string>>& textures) {
    json joints = json::array();
    // Rest offsets and bind positions that add up exactly in float.
    std::vector<std::array<float, 3>> bind;
    // A joint's parent is its path up to the last slash: spine/head/earL hangs from spine/head.
    // Only earlier joints are searched, so jointNames has to list parents before children, and
    // bind then already holds the parent's position. A name without a slash keeps parent -1.
    for (std::size_t i = 0; i < tumbletoe::DogSkinFormat::jointNames.size(); ++i) {
        const std::string name(tumbletoe::DogSkinFormat::jointNames[i]);
        const auto slash = name.rfind('/');
        std::int64_t parent = -1;
        if (slash != std::string::npos) {
            const std::string parentName = name.substr(0, slash);
            for (std::size_t p = 0; p < i; ++p)
                if (tumbletoe::DogSkinFormat::jointNames[p] == parentName) parent = static_cast<std::int64_t>(p);
        }
        // If joint 1 hangs from joint 0, its offset (0.25, 0.5, -0.125) is added to the root's (0,
        // 0.5, -0.125) and gives the bind position (0.25, 1, -0.25).
        const std::array<float, 3> offset{0.25f * static_cast<float>(i % 3), 0.5f, -0.125f};
        std::array<float, 3> at = offset;
        if (parent >= 0)
            for (int a = 0; a < 3; ++a) at[a] += bind[static_cast<std::size_t>(parent)][a];
        bind.push_back(at);
        joints.push_back({{"name", name},
                          {"parent", parent},
                          {"translation", triple(offset[0], offset[1], offset[2])},
                          {"bindTranslation", triple(at[0], at[1], at[2])}});
    }
    const json box = {{"min", triple(-0.5f, 0, -0.5f)}, {"max", triple(0.5f, 1, 0.5f)}};
    // The triangles, 10000 and 1001, add up to the entry's totalTriangles of 11001, so the three
    // numbers change together.
    json parts = json::array({
        {{"name", "Coat_Body"}, {"materialRole", "body"}, {"vertices", 6000}, {"triangles", 10000}, {"bounds", box}},
        {{"name", "Coat_Head"}, {"materialRole", "head"}, {"vertices", 600}, {"triangles", 1001}, {"bounds", box}},
    });
    json points = json::array(), normals = json::array();
    // A 9 by 9 grid, in step with the 9 steps of bellyPatch. Point 40 has 40 % 9 = 4 and, in whole
    // numbers, 40 / 9 = 4, so it lies in the middle at (0.04, 0.2, 0.04).
    for (int i = 0; i < 81; ++i) {
        points.push_back(triple(0.01f * static_cast<float>(i % 9), 0.2f, 0.01f * static_cast<float>(i / 9)));
        normals.push_back(triple(0, -1, 0));
    }
    json centerline = json::array(), radii = json::array();
    // Each centre point has its own radius; z runs from -0.5 to -0.5 - 0.05 * 8 = -0.9.
    for (int i = 0; i < 9; ++i) {
        centerline.push_back(triple(0, 0.6f, -0.5f - 0.05f * static_cast<float>(i)));
        radii.push_back(0.06f);
    }
    json coats = json::object();
    for (const auto& [coat, bytes] : textures)
        coats[coat] = {{"file", tumbletoe::DogSkinFormat::coatTextureFile(breed, coat)},
                       {"sha256", digest(bytes)},
                       {"bytes", bytes.size()}};
    const json eye = {{"side", -1},
                      {"center", triple(-0.1f, 0.8f, 0.4f)},
                      {"normal", triple(0, 0, 1)},
                      {"halfSize", triple(0.04f, 0.04f, 0.02f)}};
    json otherEye = eye;
    otherEye["side"] = 1;
    otherEye["center"] = triple(0.1f, 0.8f, 0.4f);
    // A braced list becomes a JSON object only while each item is a pair led by a string; one item
    // of another shape would turn the whole entry into an array.
    return {
        {"file", breed + ".usdz"},
        {"sha256", digest(model)},
        {"bytes", model.size()},
        {"surfaceUV", "atlas-v1"},
        {"coatTextures", coats},
        {"joints", joints},
        {"parts", parts},
        {"totalTriangles", 11001},
        {"headVisualScale", triple(1, 1, 1)},
        {"jointInfluenceBounds", {{"spine/head/earL", box}, {"spine/head/earR", box}}},
        {"bellyPatch", {{"steps", 9}, {"span", 0.25f}, {"points", points}, {"normals", normals}}},
        {"faceLandmarks",
         {{"eyes", json::array({eye, otherEye})},
          {"nose", {{"position", triple(0, 0.75f, 0.6f)}, {"scale", triple(1, 1, 1)}}}}},
        {"tailCenterline", centerline},
        {"tailRadii", radii},
    };
}

// The catalogue folder: <temp>/resources/PetModels.
class Catalogue {
public:
    Catalogue() {
        for (const auto& row : tumbletoe::DogMorphology::all()) {
            const std::string breed(tumbletoe::rawValue(row.breed));
            const std::string model = modelArchive(breed);
            writeFile(folder() / (breed + ".usdz"), model);
            std::vector<std::pair<std::string, std::string>> textures;
            for (const std::string& coat : row.coats) {
                // The text names both breed and coat, so the textures differ from one another. The
                // same bytes go to the file and, through textures, into the entry's size and
                // digest.
                const std::string bytes = "texture of " + breed + " in " + coat;
                writeFile(folder() / tumbletoe::DogSkinFormat::coatTextureFile(breed, coat), bytes);
                textures.emplace_back(coat, bytes);
            }
            manifest["breeds"][breed] = breedEntry(breed, model, textures);
        }
        manifest["version"] = 1;
        write();
    }

    // The generated catalogue of the given PetModels folder, with a dummy model and dummy textures
    // of its own for each breed, the entries' sizes and digests made to match them.
    explicit Catalogue(const std::filesystem::path& generated) {
        std::ifstream in(generated / "manifest.json", std::ios::binary);
        manifest = json::parse(in);
        for (auto& [breed, entry] : manifest["breeds"].items()) {
            // This changes values under a breed that already exists, so the breeds object being
            // walked gains no key and the loop stays valid.
            replaceModel(breed, "dummy model of " + breed);
            for (auto& [coat, texture] : entry["coatTextures"].items()) {
                const std::string bytes = "dummy texture of " + breed + " in " + coat;
                writeFile(folder() / texture["file"].get<std::string>(), bytes);
                texture["bytes"] = bytes.size();
                texture["sha256"] = digest(bytes);
            }
        }
        // replaceModel wrote the manifest before that breed's textures were updated, so the last
        // breed's texture sizes and digests reach the disk only here.
        write();
    }

    std::filesystem::path resources() const { return temp / "resources"; }
    std::filesystem::path folder() const { return resources() / "PetModels"; }
    std::filesystem::path manifestPath() const { return folder() / "manifest.json"; }
    // Asking for a breed that is not there adds it with a null entry, so a test that erased a
    // breed must not call this for it before write().
    json& entry(const std::string& breed) { return manifest["breeds"][breed]; }
    void write() const { writeFile(manifestPath(), manifest.dump()); }

    // Rewrites a breed's model file and the entry's size and digest to match it.
    void replaceModel(const std::string& breed, const std::string& bytes) {
        // The path comes from the breed name; the entry's own file key is neither read nor
        // changed.
        writeFile(folder() / (breed + ".usdz"), bytes);
        entry(breed)["bytes"] = bytes.size();
        entry(breed)["sha256"] = digest(bytes);
        write();
    }

    test_support::TempFolder temp{"dog-catalogue"};
    json manifest;
};

} // namespace dog_fixture
