#include "app/dog/PetSquirrel.h"

#include "platform/scene/Color.h"
#include "platform/scene/Material.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tumbletoe {

namespace {

// ---- The numbers of the squirrel ----------------------------------------------------------------
// Positions and scales are local to the part's parent; the spheres have radius 1, so a scale is a
// half-extent. A paired part is written for side +1 and mirrored across x for side -1.

using Mesh = const CatMesh CatGeometry::*;

enum class Paint { fur, cream, dark, eyeBlack, earPink, glint };

// The three materials the squirrel makes for itself: sRGB tint, roughness; metallic 0, no texture.
struct MadeMaterialRow {
    std::uint32_t tint;
    float roughness;
};

struct PartRow {
    Mesh mesh;
    Paint paint;
    glm::vec3 position;
    glm::vec3 scale;
    float zTurn = 0;      // radians about z, mirrored with the side
    bool mirrored = true; // a paired part's x follows the side
};

// clang-format off

//                                  tint      roughness
constexpr MadeMaterialRow furPaint{   0x99745C, 0.96f};
constexpr MadeMaterialRow creamPaint{ 0xDCC8AD, 0.97f};
constexpr MadeMaterialRow darkPaint{  0x755545, 0.96f};

constexpr glm::vec3 headPosition{0.0f, 0.42f, 0.26f};
constexpr glm::vec3 tailPosition{0.0f, 0.25f, -0.4f};

// Children of body.
//                                        mesh                        paint         position               scale
constexpr std::array<PartRow, 2> bodyParts{{
    {&CatGeometry::torso,        Paint::fur,   {0, 0.24f, -0.1f},     {0.24f, 0.26f, 0.4f}},
    {&CatGeometry::mediumSphere, Paint::cream, {0, 0.23f, 0.17f},     {0.17f, 0.2f, 0.2f}},
}};
// Children of head.
constexpr std::array<PartRow, 3> headParts{{
    {&CatGeometry::skull,        Paint::fur,      {0, 0, 0},            {0.23f, 0.23f, 0.24f}},
    {&CatGeometry::muzzle,       Paint::cream,    {0, -0.06f, 0.2f},    {0.13f, 0.1f, 0.13f}},
    {&CatGeometry::smallSphere,  Paint::eyeBlack, {0, -0.045f, 0.31f},  {0.042f, 0.035f, 0.035f}},
}};
// Children of head, per side: ear, inner ear, eye, glint. The glint keeps its offset to the
// viewer's left on both eyes: only its 0.135 follows the side.
constexpr std::array<PartRow, 3> pairedHeadParts{{
    {&CatGeometry::mediumSphere, Paint::fur,      {0.14f, 0.22f, -0.03f},  {0.085f, 0.14f, 0.06f},   -0.14f},
    {&CatGeometry::smallSphere,  Paint::earPink,  {0.14f, 0.22f, 0.016f},  {0.048f, 0.088f, 0.012f}},
    {&CatGeometry::mediumSphere, Paint::eyeBlack, {0.14f, 0.025f, 0.19f},  {0.06f, 0.073f, 0.043f}},
}};
constexpr float glintSide = 0.135f;
constexpr PartRow glintPart{
     &CatGeometry::smallSphere,  Paint::glint,    {-0.013f, 0.055f, 0.227f}, {0.013f, 0.017f, 0.006f}, 0, false};

// Limb i sits at (+-0.15, 0.14, front or hind z): even i on the -x side, the first two in front.
constexpr float limbX = 0.15f;
constexpr float limbY = 0.14f;
constexpr float frontLimbZ = 0.14f;
constexpr float hindLimbZ = -0.27f;
// Children of each limb.
constexpr std::array<PartRow, 2> limbParts{{
    {&CatGeometry::mediumSphere, Paint::fur,   {0, -0.025f, 0},      {0.07f, 0.13f, 0.08f}},
    {&CatGeometry::paw,          Paint::cream, {0, -0.09f, 0.055f},  {0.073f, 0.047f, 0.11f}},
}};

// The tail: link i at u = i / 19, dark every fifth link.
constexpr int darkLinkEvery = 5;
constexpr float linkReach = 0.025f; // lower and upper lie this far along the tail either side of u
constexpr float linkLength = 0.18f; // the link's scale along its local y
constexpr float curvePi = 3.1415925f;

// clang-format on

platform::PhysicallyBasedMaterial makeMaterial(const MadeMaterialRow& row) {
    platform::PhysicallyBasedMaterial material;
    material.baseColor.tint = platform::Color::rgb(row.tint);
    material.roughness.scale = row.roughness;
    material.metallic.scale = 0;
    return material;
}

struct SquirrelMaterials {
    const CatMaterialLibrary& library;
    platform::PhysicallyBasedMaterial fur = makeMaterial(furPaint);
    platform::PhysicallyBasedMaterial cream = makeMaterial(creamPaint);
    platform::PhysicallyBasedMaterial dark = makeMaterial(darkPaint);

    platform::Material operator[](Paint paint) const {
        switch (paint) {
        case Paint::fur: return fur;
        case Paint::cream: return cream;
        case Paint::dark: return dark;
        case Paint::eyeBlack: return library.eyeBlack;
        case Paint::earPink: return library.earPink;
        case Paint::glint: return library.glint;
        }
        return fur;
    }
};

// Smoothstep of x clamped to [0, 1]; not a number counts as 0.
double smoothstep(double x) {
    const double c = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    return c * c * (3 - 2 * c);
}

} // namespace

glm::vec3 PetSquirrel::tailCurve(float v) {
    return {0.0f, 0.09f + 0.72f * std::sin(0.78f * curvePi * v), -0.32f * std::sin(0.9f * curvePi * v)};
}

float PetSquirrel::tailRadius(float u) {
    const double x = u;
    const double pi = curvePi;
    return static_cast<float>((0.085 + 0.1 * std::sin(pi * x)) * (1 - 0.7 * smoothstep((x - 0.88) / 0.12)));
}

PetSquirrel::PetSquirrel(platform::Entity& parent, const CatGeometry& geometry, const CatMaterialLibrary& materials)
    : root(std::make_shared<platform::Entity>()), body(std::make_shared<platform::Entity>()),
      head(std::make_shared<platform::Entity>()), tail(std::make_shared<platform::Entity>()) {
    const SquirrelMaterials paints{materials};
    root->name = rootName;
    root->addChild(body, false);
    body->addChild(head, false);
    body->addChild(tail, false);

    const auto part = [&](const PartRow& row, platform::Entity& into, float side) {
        glm::vec3 position = row.position;
        if (row.mirrored) position.x *= side;
        return builder_.model(geometry.*row.mesh, paints[row.paint], into, position, row.scale,
                              PetModelBuilder::rotation(0, 0, row.zTurn * side));
    };

    for (const PartRow& row : bodyParts) part(row, *body, 1);
    head->setPosition(headPosition);
    for (const PartRow& row : headParts) part(row, *head, 1);
    for (const float side : {-1.0f, 1.0f}) {
        for (const PartRow& row : pairedHeadParts) part(row, *head, side);
        PartRow glint = glintPart;
        glint.position.x += glintSide * side;
        part(glint, *head, side);
    }

    limbs_.reserve(4);
    for (int i = 0; i < 4; ++i) {
        auto limb = std::make_shared<platform::Entity>();
        limb->setPosition({i % 2 == 0 ? -limbX : limbX, limbY, i < 2 ? frontLimbZ : hindLimbZ});
        body->addChild(limb, false);
        limbs_.push_back(limb);
        for (const PartRow& row : limbParts) part(row, *limb, 1);
    }

    tailLinks_.reserve(tailLinkCount);
    for (int i = 0; i < tailLinkCount; ++i) {
        TailLink link;
        link.u = static_cast<float>(i) / static_cast<float>(tailLinkCount - 1);
        link.lower = std::max(link.u - linkReach, 0.0f);
        link.upper = std::min(link.u + linkReach, 1.0f);
        const Paint paint = i % darkLinkEvery == 0 ? Paint::dark : Paint::fur;
        link.model = builder_.model(geometry.tailSphere, paints[paint], *tail, glm::vec3(0.0f), glm::vec3(1.0f));
        link.center = tailCurve(link.u);
        link.tangent = tailCurve(link.upper) - tailCurve(link.lower);
        const float radius = tailRadius(link.u);
        link.scale = {radius, linkLength, radius};
        tailLinks_.push_back(link);
    }

    tail->setPosition(tailPosition);
    root->isEnabled = false;
    parent.addChild(root, false);
}

} // namespace tumbletoe
