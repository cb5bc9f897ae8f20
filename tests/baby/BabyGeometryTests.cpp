// The baby's sculpted shapes, the face depth and the meshes made from them.
#include "app/baby/BabyGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tumbletoe {
namespace {

void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(BabyShape, RawValuesAreTheCaseNamesAndNothingElse) {
    EXPECT_EQ(BabyShape::fromRawValue("rightHand"), BabyShape(BabyShape::rightHand));
    EXPECT_EQ(BabyShape::fromRawValue("shorts"), BabyShape(BabyShape::shorts));
    EXPECT_EQ(BabyShape::fromRawValue("Head"), std::nullopt);
    EXPECT_EQ(BabyShape::fromRawValue("hand"), std::nullopt);
    EXPECT_EQ(BabyShape::fromRawValue(""), std::nullopt);
    for (BabyShape::Value value : BabyShape::all)
        EXPECT_EQ(BabyShape::fromRawValue(BabyShape(value).rawValue()), BabyShape(value));
}

// Points of the unit sphere and where each shape takes them, worked out by hand from the shapes'
// formulas.
TEST(BabyShape, SculptsTheUnitSphereIntoEachPart) {
    struct Case {
        BabyShape::Value shape;
        glm::vec3 point;
        glm::vec3 expected;
    };
    const float front = std::sqrt(0.75f);
    const Case cases[] = {
        // The head's back carries no relief; its side is widened at the cheeks' height.
        {BabyShape::head, {0, 0, -1}, {0, 0, -0.49f}},
        {BabyShape::head, {0, 1, 0}, {0, 0.565f, 0}},
        {BabyShape::head, {1, 0, 0}, {0.611036f, 0, 0}},
        // The front of the face: the radius plus the nose's and eye hollows' relief there.
        {BabyShape::head, {0, 0, 1}, {0, 0, 0.503285f}},
        {BabyShape::eye, {0.6f, -0.64f, 0.48f}, {0.6f, -0.64f, 0.48f}},
        {BabyShape::onesie, {0, 1, 0}, {0, 0.463f, 0}},
        {BabyShape::body, {0, -1, 0}, {0, -1, 0}},
        {BabyShape::diaper, {1, 0, 0}, {float(1.0 + 0.15 * std::exp(-(0.38 / 0.37) * (0.38 / 0.37))), 0, 0}},
        {BabyShape::rightHand, {0, 0, 1}, {-1.097e-5f, 0, 0.136514f}},
        {BabyShape::leftHand, {0, 0, 1}, {1.097e-5f, 0, 0.136514f}},
        // The sole is flattened, the heel's tip is not.
        {BabyShape::foot, {0, -1, 0}, {0, -0.091f, 0}},
        {BabyShape::foot,
         {0, -0.5f, front},
         {0, -0.049595f, 0.176f * front + 0.009f * (0.55f + 0.45f * std::cos(1.6f)) * std::pow(front, 5.0f)}},
        // The ear's front is pressed into a cup and sheared across by its height.
        {BabyShape::ear, {0, 1, 0}, {0.09f, 1, 0}},
        // The poles of a segment: its tips, half the rest length plus the end's radius out.
        {BabyShape::upperArm, {0, 1, 0}, {0, 0.195f + 0.118f, 0}},
        {BabyShape::upperArm, {0, -1, 0}, {0, -0.195f - 0.133f, 0}},
        {BabyShape::shin, {0, -1, 0}, {0, -0.215f - 0.142f, 0}},
        // The barrel's middle ring: the mean radius plus the bulge.
        {BabyShape::thigh, {1, 0, 0}, {(0.151f + 0.144f) / 2 + 0.015f, 0, 0}},
        {BabyShape::forearm, {0, 0, 1}, {0, 0, (0.116f + 0.081f) / 2 + 0.013f}},
        {BabyShape::sleeve, {-1, 0, 0}, {-((0.155f + 0.139f) / 2 + 0.008f), 0, 0}},
        {BabyShape::shorts, {0, 0, -1}, {0, 0, -((0.184f + 0.158f) / 2 + 0.009f)}},
        // Where the barrel meets the cap (|y| = 0.58) the ring has the end's radius.
        {BabyShape::shin, {std::sqrt(1 - 0.58f * 0.58f), 0.58f, 0}, {0.084f, 0.215f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(BabyShape(c.shape).rawValue()) + " at (" + std::to_string(c.point.x) + ", " +
                     std::to_string(c.point.y) + ", " + std::to_string(c.point.z) + ")");
        expectNear(BabyShape(c.shape).sculpt(c.point), c.expected);
    }
}

TEST(BabyShape, EveryShapeStaysFiniteOverTheWholeSphereIncludingThePoles) {
    for (BabyShape::Value value : BabyShape::all) {
        const BabyShape shape(value);
        for (int m = 0; m <= 20; ++m) {
            const float theta = 3.14159265f * float(m) / 20.0f;
            for (int i = 0; i <= 16; ++i) {
                const float phi = 6.2831853f * float(i) / 16.0f;
                const glm::vec3 p{std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta)};
                const glm::vec3 q = shape.sculpt(p);
                ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z))
                    << shape.rawValue() << " at ring " << m << ", slice " << i;
            }
        }
    }
}

TEST(BabyShape, FaceDepthIsTheSculptedHeadsFrontSurface) {
    EXPECT_NEAR(BabyShape::faceDepth(0, 0), 0.503285f, 1e-5f);
    EXPECT_FLOAT_EQ(BabyShape::faceDepth(0, 0), 0.49f + BabyShape::faceRelief(0, 0));
    // Outside the head's outline.
    EXPECT_EQ(BabyShape::faceDepth(0.7f, 0), 0.0f);
    EXPECT_EQ(BabyShape::faceDepth(0, -0.6f), 0.0f);
    // The inverse of the sculpt: a front point of the head mesh lies at the depth of its x and y.
    const BabyShape head(BabyShape::head);
    for (const glm::vec3 p : {glm::vec3(0.3f, 0.2f, 0.0f), glm::vec3(-0.2f, -0.5f, 0.0f), glm::vec3(0.0f, -0.55f, 0.0f),
                              glm::vec3(0.45f, -0.3f, 0.0f)}) {
        const glm::vec3 onSphere{p.x, p.y, std::sqrt(1 - p.x * p.x - p.y * p.y)};
        const glm::vec3 surface = head.sculpt(onSphere);
        EXPECT_NEAR(BabyShape::faceDepth(surface.x, surface.y), surface.z, 2e-4f) << p.x << ", " << p.y;
    }
    // The mouth sits between the lip ridge and the chin, on the front of the face.
    EXPECT_GT(BabyShape::faceDepth(0, -0.286f), 0.4f);
}

TEST(BabyGeometry, EachShapeHasItsNamedMeshAtItsResolution) {
    struct Case {
        BabyShape::Value shape;
        const char* name;
        int slices;
        int rings;
    };
    const Case cases[] = {
        {BabyShape::head, "baby-head", 128, 80},
        {BabyShape::body, "baby-body", 88, 56},
        {BabyShape::onesie, "baby-onesie", 88, 56},
        {BabyShape::diaper, "baby-diaper", 88, 56},
        {BabyShape::ear, "baby-ear", 64, 40},
        {BabyShape::eye, "baby-eye", 64, 40},
        {BabyShape::rightHand, "baby-rightHand", 64, 40},
        {BabyShape::leftHand, "baby-leftHand", 64, 40},
        {BabyShape::foot, "baby-foot", 64, 40},
        {BabyShape::upperArm, "baby-upperArm", 48, 36},
        {BabyShape::forearm, "baby-forearm", 48, 36},
        {BabyShape::thigh, "baby-thigh", 48, 36},
        {BabyShape::shin, "baby-shin", 48, 36},
        {BabyShape::sleeve, "baby-sleeve", 48, 36},
        {BabyShape::shorts, "baby-shorts", 48, 36},
    };
    BabyGeometry geometry;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CatMesh mesh = geometry.mesh(c.shape);
        ASSERT_TRUE(mesh.resource);
        EXPECT_EQ(mesh.resource->name(), std::string(CatGeometry::namePrefix) + c.name);
        // A UV sphere: one triangle per slice in each pole ring, two per slice in the rings between.
        EXPECT_EQ(mesh.triangles, 2 * c.slices * (c.rings - 1));
        EXPECT_EQ(geometry.mesh(c.shape).resource, mesh.resource);
    }
}

} // namespace
} // namespace tumbletoe
