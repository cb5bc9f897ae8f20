/*
 * Builds a still picture that lays out the shared cat meshes so that their shapes can be judged by
 * eye. A table pairs each mesh with a tint and a size, one function turns a table index into a
 * grid position, and the builder hangs a tinted model for each entry under the scene's root. The
 * two ear parts follow the table by hand, since they share one cell. A static registration hands
 * the scene's function to the registry.
 */
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/PetModelBuilder.h"
#include "platform/scene/ModelEntity.h"
#include "tools/snapshot/SnapshotScene.h"

#include <cstdint>
#include <vector>

namespace {

using namespace platform;
using tumbletoe::CatGeometry;
using tumbletoe::CatMesh;
using tumbletoe::PetModelBuilder;

struct Cell {
    CatMesh mesh;
    std::uint32_t tint;
    float size;
};

PhysicallyBasedMaterial matte(std::uint32_t tint, float roughness = 0.7f) {
    PhysicallyBasedMaterial material;
    material.baseColor.tint = Color::rgb(tint);
    material.roughness.scale = roughness;
    return material;
}

// Every mesh of the shared library, two cached tubes and the cat ear's two parts, in a grid of five
// columns, each part turned a little so its shape reads, under a key and a fill light.
snapshot::Scene meshLibraryScene() {
    CatGeometry& geometry = CatGeometry::shared();
    const CatMesh tail = geometry.curve(
        "snapshot-tail", {{0, -0.8f, 0}, {0.2f, -0.2f, 0.1f}, {-0.1f, 0.4f, 0}, {0.4f, 0.8f, 0}}, 0.22f, 32, 12, 0.35f);
    const CatMesh whisker =
        geometry.curve("snapshot-whisker", {{-0.9f, 0, 0}, {0, 0.3f, 0.2f}, {0.9f, 0, 0}}, 0.05f, 16, 6, 0.5f);
    // The order here is the reading order of the grid, left to right and then down. A new row in
    // the table needs no other change to the layout, because the row count and the ear's cell come
    // from the table's size.
    const std::vector<Cell> cells{
        {geometry.sphere, 0xE8A25C, 0.8f},
        {geometry.mediumSphere, 0xD98E73, 0.8f},
        {geometry.smallSphere, 0xC7B48A, 0.8f},
        {geometry.tailSphere, 0xB5865A, 0.8f},
        {geometry.tailSegment, 0xB5865A, 0.8f},
        {geometry.torso, 0xE0B07A, 0.75f},
        {geometry.skull, 0xD9A066, 0.75f},
        {geometry.muzzle, 0xF2D2B6, 0.75f},
        {geometry.paw, 0xF0C8A8, 0.75f},
        {geometry.eyelid, 0x8A6A52, 0.8f},
        {geometry.cheekTuft, 0xC98F66, 1.6f},
        {geometry.heart, 0xE04F6A, 1.4f},
        {geometry.yarnRing, 0x6A8FD9, 2.2f},
        {geometry.bowl, 0xF4F1EA, 1.8f},
        {geometry.roundedCube, 0x7FB069, 1.0f},
        {geometry.shadowPlane, 0x4A4A4A, 1.5f},
        {tail, 0xA0522D, 1.0f},
        {whisker, 0xEEEEEE, 1.0f},
    };

    snapshot::Scene scene;
    scene.root = std::make_shared<Entity>("mesh library");
    // From about 26 units away a 30 degree field reaches some 7 units above and below the origin,
    // which holds four rows whose centres lie within 3.75.
    scene.camera = snapshot::makeCamera({0, 2.0f, 26}, 30.0f);

    constexpr int columns = 5;
    constexpr float spacing = 2.5f;
    const int cellCount = int(cells.size()) + 1; // the cat ear takes the last cell
    // Rounds up so that a partly filled last row counts: 18 entries and the ear make 19 cells, and
    // (19 + 4) / 5 gives 4 rows.
    const int rows = (cellCount + columns - 1) / columns;
    // Centres the grid on the origin with index 0 at the top left, at (-5, 3.75). The ear, index
    // 18, is column 3 of row 3 and lands at (2.5, -3.75).
    auto place = [&](int index) {
        const int column = index % columns, row = index / columns;
        return glm::vec3((float(column) - float(columns - 1) * 0.5f) * spacing,
                         (float(rows - 1) * 0.5f - float(row)) * spacing, 0.0f);
    };
    const glm::quat turn = PetModelBuilder::rotation(0.45f, -0.5f, 0.0f);

    PetModelBuilder builder;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        builder.model(cell.mesh, matte(cell.tint), *scene.root, place(int(i)), glm::vec3(cell.size), turn);
    }
    const glm::vec3 earAt = place(int(cells.size())) - glm::vec3(0, 0.4f, 0);
    const glm::quat earTurn = PetModelBuilder::rotation(0.1f, -0.35f, 0.0f);
    // Shell and lining must share position, size and turn, or one would shift against the other.
    builder.model(geometry.catEarShell, matte(0xC98F66), *scene.root, earAt, glm::vec3(1.3f), earTurn);
    builder.model(geometry.catEarLining, matte(0xF2B8B0, 0.5f), *scene.root, earAt, glm::vec3(1.3f), earTurn);

    snapshot::addStudioLights(*scene.root, 900000.0f, 60.0f, {6, 3, 20});
    return scene;
}

const snapshot::SceneRegistration registration("mesh-library", "the shared mesh library and tubes in a grid, lit",
                                               meshLibraryScene);

} // namespace
