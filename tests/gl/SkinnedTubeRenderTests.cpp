#include "app/stage/SkeletalSurfaceBinding.h"
#include "tests/gl/RenderFixture.h"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace tumbletoe {

using SkinnedTubeRender = RenderFixture;

namespace {

namespace binding = SkeletalSurfaceBinding;

constexpr float tubeRadius = 0.25f;
constexpr int rings = 17, segments = 24;

// An open tube along y from -1 to 1 on a two-joint chain: the root joint at the bottom end, its
// child at the middle. The lower half follows the root, the upper half the child, blended over
// a short band round the middle.
std::shared_ptr<platform::ModelEntity> skinnedTube() {
    platform::MeshDescriptor d("Tube");
    for (int k = 0; k < rings; ++k) {
        const float y = -1.0f + 2.0f * float(k) / float(rings - 1);
        const float tip = std::clamp((y + 0.125f) / 0.25f, 0.0f, 1.0f);
        for (int s = 0; s < segments; ++s) {
            const float angle = glm::two_pi<float>() * float(s) / float(segments);
            const glm::vec3 out(std::cos(angle), 0.0f, std::sin(angle));
            d.positions.push_back(out * tubeRadius + glm::vec3(0, y, 0));
            d.normals.push_back(out);
            d.textureCoordinates.push_back({float(s) / float(segments), float(k) / float(rings - 1)});
            d.jointIndices.push_back({0, 1, 0, 0});
            d.jointWeights.push_back({1.0f - tip, tip, 0.0f, 0.0f});
        }
    }
    for (int k = 0; k + 1 < rings; ++k)
        for (int s = 0; s < segments; ++s) {
            const auto a = std::uint32_t(k * segments + s), b = std::uint32_t(k * segments + (s + 1) % segments);
            const auto c = a + segments, e = b + segments;
            d.triangleIndices.insert(d.triangleIndices.end(), {a, c, b, b, c, e});
        }
    platform::MeshSkeleton skeleton{
        "Tube", {"Tube/root", "Tube/root/tip"}, {-1, 0}, {glm::translate(glm::mat4(1.0f), {0, 1, 0}), glm::mat4(1.0f)}};
    auto model = std::make_shared<platform::ModelEntity>(
        platform::MeshResource::generate({d}, skeleton),
        std::vector<platform::Material>{platform::UnlitMaterial(platform::Color::white())});
    model->name = "Tube_geo";
    return model;
}

// Covered pixels (alpha above half) in the image rectangle [x0, x1) x [y0, y1).
int covered(const platform::RGBA8Image& image, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) count += image.pixel(x, y)[3] > 127;
    return count;
}

} // namespace

TEST_F(SkinnedTubeRender, ATubeBoundThroughTheCatalogueBendsWithItsJoint) {
    // The catalogue names the joints without the importer's prefix, so the plan maps them.
    const std::vector<binding::Part> parts{{"Tube", 2 * segments * (rings - 1)}};
    const std::vector<binding::Joint> joints{{"root", -1}, {"root/tip", 0}};
    auto tube = skinnedTube();
    const binding::Plan plan = binding::resolve(parts, joints, {binding::inspect(*tube, "Tube")});
    ASSERT_EQ(plan.jointIndices, (std::vector<std::vector<std::size_t>>{{0, 1}}));
    root->addChild(tube);

    // The pose in catalogue order, written to the tube in its own joint order through the plan.
    auto pose = [&](float bend) {
        const std::vector<platform::Transform> catalogue{
            platform::Transform({1, 1, 1}, glm::quat(1, 0, 0, 0), {0, -1, 0}),
            platform::Transform({1, 1, 1}, glm::angleAxis(bend, glm::vec3(0, 0, 1)), {0, 1, 0})};
        tube->jointTransforms.clear();
        for (std::size_t j : plan.jointIndices[0]) tube->jointTransforms.push_back(catalogue[j]);
        return draw();
    };
    const platform::RGBA8Image straight = pose(0.0f);
    const platform::RGBA8Image bent = pose(glm::half_pi<float>());

    // One unit is about 22 pixels at this distance; the image centre is the middle joint. Above:
    // rows of y > 0.5 over the tube's axis. Aside: columns of x < -0.5 beside the middle.
    const int centre = 48, half = 11;
    const int above[4] = {centre - 8, 0, centre + 8, centre - half};
    const int aside[4] = {0, centre - 8, centre - half, centre + 8};
    auto in = [](const platform::RGBA8Image& image, const int(&r)[4]) {
        return covered(image, r[0], r[1], r[2], r[3]);
    };

    // Straight, the upper half stands above the middle and nothing lies aside.
    EXPECT_GT(in(straight, above), 100);
    EXPECT_EQ(in(straight, aside), 0);
    // Bent by a quarter turn about z, the upper half lies along -x: aside is covered, above is empty.
    EXPECT_EQ(in(bent, above), 0);
    EXPECT_GT(in(bent, aside), 100);
    // The lower half stays where it was.
    const int below[4] = {centre - 8, centre + half, centre + 8, 96};
    EXPECT_EQ(in(bent, below), in(straight, below));
}

} // namespace tumbletoe
