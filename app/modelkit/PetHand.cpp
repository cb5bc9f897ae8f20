/*
 * Builds a hand from stretched spheres, then poses it without making new parts. The constructor
 * turns the constant tables into entities: the palm side hangs straight under the root, the finger
 * and thumb parts under pivots, and the builder keeps a list of the models. Later, curl turns the
 * finger pivots, and support goes through the builder's list to find the part nearest a plane and
 * moves the root away from it. Because support measures the current pose, the root must be placed
 * and the fingers curled before it is called.
 */
#include "app/modelkit/PetHand.h"

#include "app/modelkit/PetRigContact.h"
#include "platform/scene/SceneMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

namespace tumbletoe {

namespace {

// ---- The hand's numbers -------------------------------------------------------------------

enum class Mesh { sphere, medium, small };
// The values index the constructor's material array, whose length is that of materialRows, so each
// new value needs a row there.
enum class Skin { skin, lightSkin, nail, sleeve };

struct MaterialRow {
    Skin label;
    std::uint32_t rgb;
    float roughness;
};

// Base colour tints (sRGB) and roughness; metallic 0, no textures. Indexed by Skin.
constexpr std::array<MaterialRow, 4> materialRows{{
    {Skin::skin, 0xDEAA86, 0.68f},      // 222, 170, 134
    {Skin::lightSkin, 0xE8B99B, 0.74f}, // 232, 185, 155
    {Skin::nail, 0xEDC9B4, 0.35f},      // 237, 201, 180
    {Skin::sleeve, 0x5F8C88, 0.93f},    // 95, 140, 136
}};

// The spheres have radius 1, so scale holds half sizes: the palm's 0.28 makes it 0.56 wide.
// Position is relative to the parent entity.
struct PartRow {
    std::string_view name;
    Mesh mesh;
    Skin material;
    glm::vec3 position;
    glm::vec3 scale;
};

// Parts 1 to 4, under the root.
constexpr std::array<PartRow, 4> rootParts{{
    {"palm", Mesh::sphere, Skin::skin, {0.0f, 0.055f, -0.025f}, {0.28f, 0.095f, 0.34f}},
    {"thumb pad", Mesh::medium, Skin::lightSkin, {-0.12f, 0.01f, 0.04f}, {0.14f, 0.063f, 0.19f}},
    {"wrist", Mesh::medium, Skin::skin, {0.0f, 0.055f, -0.39f}, {0.18f, 0.09f, 0.23f}},
    {"sleeve cuff", Mesh::medium, Skin::sleeve, {0.0f, 0.065f, -0.64f}, {0.205f, 0.12f, 0.25f}},
}};

struct FingerRow {
    std::string_view name;
    // Stretches the finger parts along z only, so a longer finger is no thicker. The second
    // segment ends at 0.86 + 0.28 = 1.14 L, about 0.33 for the index finger.
    float length; // L
};

// Finger pivot i sits at (-0.195 + 0.13 i, 0.055, 0.23) under the root.
constexpr float fingerFirstX = -0.195f;
// Puts the pivots at x -0.195, -0.065, 0.065 and 0.195, centred on the hand.
constexpr float fingerSpacing = 0.13f;
constexpr float fingerY = 0.055f;
constexpr float fingerZ = 0.23f;
constexpr std::array<FingerRow, 4> fingerRows{{
    {"index finger", 0.29f},
    {"middle finger", 0.34f},
    {"ring finger", 0.31f},
    {"little finger", 0.24f},
}};

// A finger's parts under its pivot; the z of position and scale is the factor times L.
constexpr std::array<PartRow, 3> fingerParts{{
    {"first segment", Mesh::medium, Skin::skin, {0.0f, 0.0f, 0.39f}, {0.072f, 0.073f, 0.62f}},
    {"second segment", Mesh::medium, Skin::skin, {0.0f, -0.018f, 0.86f}, {0.065f, 0.062f, 0.28f}},
    {"nail", Mesh::small, Skin::nail, {0.0f, 0.038f, 0.94f}, {0.041f, 0.01f, 0.16f}},
}};

// The thumb pivot: position and the angles of Rz(z) * Ry(y) * Rx(x), radians.
constexpr glm::vec3 thumbPivotPosition{-0.245f, 0.045f, 0.015f};
constexpr glm::vec3 thumbPivotAngles{0.0f, -0.75f, 0.1f};

// Parts 17 and 18, under the thumb pivot.
constexpr std::array<PartRow, 2> thumbParts{{
    {"thumb", Mesh::medium, Skin::skin, {0.0f, 0.0f, 0.13f}, {0.085f, 0.081f, 0.21f}},
    {"thumb nail", Mesh::small, Skin::nail, {0.0f, 0.06f, 0.25f}, {0.047f, 0.011f, 0.065f}},
}};

// Finger i's bend: -(bend + rippleAmplitude * amount * sin(phaseStep * i + rippleRate * time)).
constexpr float rippleAmplitude = 0.045f;
constexpr float phaseStep = 0.22f;
// One full ripple takes 2 pi / 3.4, about 1.85 units of time.
constexpr float rippleRate = 3.4f;

// A normal no longer than this has no direction.
constexpr float shortestNormal = 0.000001f;

// ---------------------------------------------------------------------------------------------

const CatMesh& meshOf(const CatGeometry& geometry, Mesh mesh) {
    switch (mesh) {
    case Mesh::sphere: return geometry.sphere;
    case Mesh::medium: return geometry.mediumSphere;
    case Mesh::small: break;
    }
    return geometry.smallSphere;
}

platform::PhysicallyBasedMaterial makeMaterial(const MaterialRow& row) {
    platform::PhysicallyBasedMaterial material;
    material.baseColor = {platform::Color::rgb(row.rgb), nullptr};
    material.roughness = {row.roughness, nullptr};
    material.metallic = {0.0f, nullptr};
    return material;
}

} // namespace

PetHand::PetHand(const CatGeometry& geometry) : root_(std::make_shared<platform::Entity>(rootName)) {
    std::array<platform::PhysicallyBasedMaterial, materialRows.size()> materials;
    for (const MaterialRow& row : materialRows) materials[static_cast<std::size_t>(row.label)] = makeMaterial(row);

    // The row gives mesh and material, while position and scale come in separately because the
    // finger parts are first scaled by their length.
    const auto make = [&](const PartRow& row, platform::Entity& parent, std::string name, glm::vec3 position,
                          glm::vec3 scale) {
        auto model = builder_.model(meshOf(geometry, row.mesh), materials[static_cast<std::size_t>(row.material)],
                                    parent, position, scale);
        model->name = std::move(name);
    };

    for (const PartRow& row : rootParts) make(row, *root_, std::string(row.name), row.position, row.scale);

    for (std::size_t i = 0; i < fingerRows.size(); ++i) {
        const FingerRow& finger = fingerRows[i];
        auto pivot = std::make_shared<platform::Entity>(std::string(finger.name));
        pivot->setPosition({fingerFirstX + fingerSpacing * static_cast<float>(i), fingerY, fingerZ});
        root_->addChild(pivot);
        fingers_.push_back(pivot);
        const float length = finger.length;
        for (const PartRow& row : fingerParts) {
            make(row, *pivot, std::string(finger.name) + " " + std::string(row.name),
                 {row.position.x, row.position.y, row.position.z * length},
                 {row.scale.x, row.scale.y, row.scale.z * length});
        }
    }

    // Kept out of fingers_, so curl does not reach the thumb.
    auto thumb = std::make_shared<platform::Entity>("thumb joint");
    thumb->setPosition(thumbPivotPosition);
    thumb->setOrientation(PetModelBuilder::rotation(thumbPivotAngles.x, thumbPivotAngles.y, thumbPivotAngles.z));
    root_->addChild(thumb);
    for (const PartRow& row : thumbParts) make(row, *thumb, std::string(row.name), row.position, row.scale);
}

void PetHand::curl(float amount, float time, float bend) {
    for (std::size_t i = 0; i < fingers_.size(); ++i) {
        // With bend 0.1, amount 1 and time 0, the first finger gets -0.1 and the last -0.1 - 0.045
        // * sin(0.66), about -0.128.
        const float angle =
            -bend - rippleAmplitude * amount * std::sin(phaseStep * static_cast<float>(i) + rippleRate * time);
        const glm::quat orientation = platform::quaternion(angle, {1.0f, 0.0f, 0.0f});
        if (fingers_[i]->orientation() != orientation) fingers_[i]->setOrientation(orientation);
    }
}

float PetHand::support(glm::vec3 point, glm::vec3 normal, const platform::Entity& reference, float clearance) {
    const float length = glm::length(normal);
    if (!std::isfinite(length) || !(length > shortestNormal)) return 0.0f;
    const glm::vec3 u = normal / length;

    // Each part is the unit sphere under its matrix: its extent along u is the length of the
    // axes' components along u.
    float smallest = std::numeric_limits<float>::infinity();
    for (const auto& model : builder_.models()) {
        const glm::mat4 m = model->transformMatrix(&reference);
        const glm::vec3 extent(glm::dot(glm::vec3(m[0]), u), glm::dot(glm::vec3(m[1]), u),
                               glm::dot(glm::vec3(m[2]), u));
        // Signed distance from the plane to the part's nearest point, negative when the part
        // reaches through. An unturned sleeve cuff centred 0.065 above the plane, with half
        // thickness 0.12, gives -0.055.
        const float gap = glm::dot(glm::vec3(m[3]) - point, u) - glm::length(extent);
        // A NaN gap fails this test, so such a part is passed over.
        if (gap < smallest) smallest = gap;
    }
    // Infinity is left over when no part gave a usable gap; the hand then stays put.
    if (!std::isfinite(smallest)) return 0.0f;

    // A clearance that is not finite gives no usable place either.
    const float push = std::max(0.0f, clearance - smallest);
    // std::max returns its first argument, 0, when the other is NaN, so a NaN clearance ends here
    // as no push, while an infinite one needs the second test.
    if (!(push > 0.0f) || !std::isfinite(push)) return 0.0f;
    const glm::vec3 origin = PetRigContact::point({0.0f, 0.0f, 0.0f}, *root_, reference);
    // u has length 1, so every gap grows by push: from a smallest gap of -0.055 with clearance
    // 0.01 the hand moves 0.065, and its nearest part ends at the clearance.
    root_->setPosition(origin + u * push, &reference);
    return push;
}

} // namespace tumbletoe
