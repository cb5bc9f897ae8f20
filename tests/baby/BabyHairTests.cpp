// The hair locks of every style, laid on the sculpted face surface.
#include "app/baby/BabyHair.h"

#include "app/baby/BabyGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tumbletoe {
namespace {

using Style = BabyProfile::HairStyle;

// The size check is an ASSERT, so a wrong number of locks ends the test before the indexing of
// tuft[1] and tuft[2] further down. For bald the expected count is 0, so the inner loop never runs
// and the other zeros in that row are not compared with anything.
TEST(BabyHair, EachStyleHasItsLocksOfItsPointsRadiusAndTip) {
    struct Case {
        Style style;
        std::size_t locks;
        std::size_t points;
        float radius;
        float tipScale;
    };
    const Case cases[] = {
        {Style::bald, 0, 0, 0, 0},
        {Style::sweptTuft, 3, 4, 0.038f, 0.16f},
        {Style::sidePart, 5, 4, 0.064f, 0.34f},
        {Style::curls, 7, 10, 0.045f, 0.62f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(BabyProfile::rawValue(c.style)));
        const auto locks = BabyHairGeometry::locks(c.style);
        ASSERT_EQ(locks.size(), c.locks);
        for (const auto& lock : locks) {
            EXPECT_EQ(lock.points.size(), c.points);
            EXPECT_FLOAT_EQ(lock.radius, c.radius);
            EXPECT_FLOAT_EQ(lock.tipScale, c.tipScale);
        }
    }
    // These two points are compared exactly, without a tolerance, so even a rounding difference in
    // how they are produced fails the test.
    const auto tuft = BabyHairGeometry::locks(Style::sweptTuft);
    EXPECT_EQ(tuft[1].points.front(), glm::vec3(-0.23f, 0.46f, 0.172f));
    EXPECT_EQ(tuft[2].points.back(), glm::vec3(0.29f, 0.548f, 0.142f));
}

TEST(BabyHair, TheSweptTuftsThreeStrandsLieApart) {
    // Sampled along their centre lines, no two strands come closer than their two radii: they
    // read as three strands, not one swoosh.
    const auto tuft = BabyHairGeometry::locks(Style::sweptTuft);
    // Each segment is sampled at k/32 from 0 to 31/32. Its far end is left to the next segment's
    // first sample, and the last point is added after the loop. A strand of 4 points gives 3 * 32
    // + 1 = 97 samples.
    const auto samples = [](const BabyHairGeometry::Lock& lock) {
        std::vector<glm::vec3> points;
        for (std::size_t i = 0; i + 1 < lock.points.size(); ++i)
            for (int k = 0; k < 32; ++k)
                points.push_back(glm::mix(lock.points[i], lock.points[i + 1], float(k) / 32.0f));
        points.push_back(lock.points.back());
        return points;
    };
    for (std::size_t a = 0; a < tuft.size(); ++a) {
        // Starting b at a + 1 visits each pair once and never measures a strand against itself,
        // which would give a distance of 0.
        for (std::size_t b = a + 1; b < tuft.size(); ++b) {
            float closest = 1e9f;
            for (const glm::vec3& p : samples(tuft[a]))
                for (const glm::vec3& q : samples(tuft[b])) closest = std::min(closest, glm::distance(p, q));
            // With both radii at 0.038 the centre lines must stay more than 0.076 apart. The full
            // radius is used along the whole strand; tipScale does not loosen the bound.
            EXPECT_GT(closest, tuft[a].radius + tuft[b].radius) << "strands " << a << " and " << b;
        }
    }
}

TEST(BabyHair, SidePartEndsTuckIntoTheScalpAndTheMiddleRidesAboveIt) {
    const auto locks = BabyHairGeometry::locks(Style::sidePart);
    // Heights relative to the face depth at the point's own x and y, in order along the lock: both
    // ends 0.019 below the surface, the two middle points 0.014 above it.
    const float offsets[] = {-0.019f, 0.014f, 0.014f, -0.019f};
    for (std::size_t i = 0; i < locks.size(); ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            const glm::vec3 p = locks[i].points[k];
            EXPECT_NEAR(p.z - BabyShape::faceDepth(p.x, p.y), offsets[k], 1e-6f) << "lock " << i << ", point " << k;
        }
    }
    EXPECT_EQ(locks[0].points[0].x, -0.1f);
    EXPECT_EQ(locks[4].points[3].y, 0.279f);
}

TEST(BabyHair, CurlsSpiralInwardsFromTurnedStartsOverTheSurface) {
    const auto locks = BabyHairGeometry::locks(Style::curls);
    // The order must match that of the locks, because centres[i] is paired with locks[i] below.
    const glm::vec2 centres[] = {{-0.32f, 0.404f}, {-0.17f, 0.465f},  {0.004f, 0.482f}, {0.17f, 0.462f},
                                 {0.316f, 0.402f}, {-0.088f, 0.407f}, {0.09f, 0.408f}};
    // The first curl starts at angle 0, so the whole 0.079 goes into x (-0.32 + 0.079 = -0.241)
    // and y stays at the centre's height.
    const glm::vec3 first = locks[0].points[0];
    EXPECT_NEAR(first.x, -0.32f + 0.079f, 1e-6f);
    EXPECT_NEAR(first.y, 0.404f, 1e-6f);
    EXPECT_NEAR(first.z, BabyShape::faceDepth(-0.32f + 0.079f, 0.404f) - 0.016f, 1e-6f);
    // Curls 0, 3 and 6 start at the same angle, 1 and 4 at 0.62, 2 and 5 at 1.24.
    for (std::size_t i = 0; i < 7; ++i) {
        const glm::vec3 start = locks[i].points[0];
        const float angle = std::atan2(start.y - centres[i].y, start.x - centres[i].x);
        EXPECT_NEAR(angle, 0.62f * float(i % 3), 1e-4f) << "curl " << i;
        EXPECT_NEAR(glm::length(glm::vec2(start) - centres[i]), 0.079f, 1e-5f);
        const glm::vec3 tip = locks[i].points[9];
        // The tip has wound in to a fifth of the starting distance: 0.079 * 0.2 = 0.0158.
        EXPECT_NEAR(glm::length(glm::vec2(tip) - centres[i]), 0.0158f, 1e-5f);
        // The tip ends a little over the surface: -0.016 + 0.069 sin(0.78 pi).
        EXPECT_NEAR(tip.z - BabyShape::faceDepth(tip.x, std::min(tip.y, 0.519f)), 0.028f, 1e-3f);
    }
    // A curl point above 0.519 keeps its height but takes the surface's depth at 0.519.
    bool sawHighPoint = false;
    for (const auto& lock : locks) {
        for (std::size_t k = 0; k < lock.points.size(); ++k) {
            const glm::vec3 p = lock.points[k];
            if (p.y <= 0.519f) continue;
            sawHighPoint = true;
            // Ten points make nine steps, so t runs from 0 at the start to 1 at the tip.
            const float t = float(k) / 9.0f;
            const float lift = -0.016f + 0.069f * std::sin(0.78f * 3.14159265f * t);
            EXPECT_NEAR(p.z, BabyShape::faceDepth(p.x, 0.519f) + lift, 1e-5f);
        }
    }
    // Without this check the loop would also pass if no point rose above 0.519, having compared
    // nothing.
    EXPECT_TRUE(sawHighPoint);
}

} // namespace
} // namespace tumbletoe
