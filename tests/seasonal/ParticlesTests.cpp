#include "app/seasonal/effects/SeasonalEffectMetrics.h"
#include "app/seasonal/effects/SeasonalParticles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tumbletoe {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(ParticlesCount, TableOfThemesAndSizes) {
    struct Case {
        SeasonalTheme theme;
        int fullHd; // 1920 x 1080
        int small;  // 100 x 100: the minimum
        int huge;   // 10^6 x 10^6: the area cap, then the maximum
    };
    for (const Case& c : {Case{SeasonalTheme::christmas, 138, 55, 210}, Case{SeasonalTheme::easter, 43, 20, 54},
                          Case{SeasonalTheme::halloween, 31, 22, 38}, Case{SeasonalTheme::newYear, 86, 40, 110},
                          Case{SeasonalTheme::stPatricksDay, 31, 16, 34}, Case{SeasonalTheme::thanksgiving, 37, 18, 42},
                          Case{SeasonalTheme::off, 0, 0, 0}}) {
        const auto name = rawValue(c.theme);
        EXPECT_EQ(SeasonalEffectMetrics::particleCount(c.theme, {1920, 1080}), c.fullHd) << name;
        EXPECT_EQ(SeasonalEffectMetrics::particleCount(c.theme, {100, 100}), c.small) << name;
        EXPECT_EQ(SeasonalEffectMetrics::particleCount(c.theme, {1e6, 1e6}), c.huge) << name;
        EXPECT_EQ(SeasonalEffectMetrics::particleCount(c.theme, {1e300, 1e300}), c.huge) << name;
        for (auto size :
             {SeasonalSize{0, 1080}, SeasonalSize{1920, -1}, SeasonalSize{nan, 1080}, SeasonalSize{1920, infinity}})
            EXPECT_EQ(SeasonalEffectMetrics::particleCount(c.theme, size), 0) << name;
    }
    // Between the limits the count is the area over the theme's divisor.
    EXPECT_EQ(SeasonalEffectMetrics::particleCount(SeasonalTheme::christmas, {3000, 500}), 100);
}

TEST(ParticlesMake, SeededDraws) {
    EXPECT_TRUE(SeasonalParticle::make(1, 0).empty());
    EXPECT_TRUE(SeasonalParticle::make(1, -5).empty());
    EXPECT_EQ(SeasonalParticle::make(1, 1000).size(), 260u);
    EXPECT_EQ(SeasonalParticle::make(0, 30), SeasonalParticle::make(0x9E3779B97F4A7C15ull, 30));
    EXPECT_NE(SeasonalParticle::make(1, 30), SeasonalParticle::make(2, 30));
    // A longer list starts with the shorter one: six draws a particle, in order.
    const auto many = SeasonalParticle::make(77, 260);
    const auto few = SeasonalParticle::make(77, 3);
    EXPECT_TRUE(std::equal(few.begin(), few.end(), many.begin()));
    int colors[6] = {};
    for (const auto& p : many) {
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, 1);
        EXPECT_GE(p.y, 0);
        EXPECT_LT(p.y, 1);
        EXPECT_GE(p.speed, 0.65);
        EXPECT_LT(p.speed, 1.35);
        EXPECT_GE(p.radius, 0.8);
        EXPECT_LT(p.radius, 2.6);
        EXPECT_GE(p.phase, 0);
        EXPECT_LT(p.phase, 2 * std::numbers::pi);
        ASSERT_GE(p.color, 0);
        ASSERT_LE(p.color, 5);
        ++colors[p.color];
    }
    for (int count : colors) EXPECT_GT(count, 20);
}

TEST(ParticlesMotion, FallingParticlesStayOnTheView) {
    // Falling (and rising) particles wrap from one edge to the other, 10 points beyond it, however
    // long the motion time grows.
    const SeasonalSize size{1920, 1080};
    const auto particles = SeasonalParticle::make(5, 60);
    for (double fallSpeed : {26.0, 13.0, 9.0, -12.0}) {
        for (double m = 0; m < 4000; m += 3.7) {
            for (const auto& p : particles) {
                const auto at = SeasonalParticleMotion::position(p, fallSpeed, size, m);
                ASSERT_GE(at.y, -10) << fallSpeed << " at " << m;
                ASSERT_LE(at.y, 1080 + 10) << fallSpeed << " at " << m;
                ASSERT_GE(at.x, -10) << fallSpeed << " at " << m;
                ASSERT_LT(at.x, 1920 + 20) << fallSpeed << " at " << m;
            }
        }
    }
}

TEST(ParticlesMotion, FallSwayAndWrap) {
    SeasonalParticle p;
    p.x = 0.5;
    p.y = 0.5;
    p.speed = 1;
    p.phase = 0;
    const SeasonalSize size{1000, 480};
    // At time 0 the particle is at its home: half the width, half of the height plus 20, less 10.
    const auto start = SeasonalParticleMotion::position(p, 20, size, 0);
    EXPECT_NEAR(start.x, 500, 1e-9);
    EXPECT_NEAR(start.y, 240, 1e-9);
    // It falls 20 points a second, swaying by 14 sin(0.32 t) + 9 sin(0.11 t).
    const auto later = SeasonalParticleMotion::position(p, 20, size, 5);
    EXPECT_NEAR(later.y, 140, 1e-9);
    EXPECT_NEAR(later.x, 500 + 14 * std::sin(1.6) + 9 * std::sin(0.55), 1e-9);
    // 15 s on it has fallen 300 points from 240, 50 past the bottom edge's -10: it comes in again
    // 50 points below the top's 490.
    EXPECT_NEAR(SeasonalParticleMotion::position(p, 20, size, 15).y, 440, 1e-9);
    // An ember rising 12 points a second leaves at the top and comes back below the bottom.
    const auto risen = SeasonalParticleMotion::position(p, -12, size, 260.0 / 12);
    EXPECT_NEAR(risen.y, 240 + 260 - 500, 1e-9);

    // Sway past the left edge comes round on the right (beyond -10 points).
    p.x = 0;
    p.phase = -std::numbers::pi / 2;
    const auto swayed = SeasonalParticleMotion::position(p, 20, size, 0);
    EXPECT_NEAR(swayed.x, 1020 - 23, 1e-9);
    // The snow sways alike but only its fall wraps: a flake near the left edge swaying to -15 stays
    // at -15, where the others come round at W + 5.
    p.x = 0.008;
    p.phase = 1.5 * std::numbers::pi;
    for (double t : {0.0, 15.0}) {
        const auto flake = SeasonalParticleMotion::snowPosition(p, 20, size, t);
        const auto other = SeasonalParticleMotion::position(p, 20, size, t);
        EXPECT_EQ(flake.y, other.y) << t;
        if (t == 0) {
            EXPECT_NEAR(flake.x, -15, 1e-9);
            EXPECT_NEAR(other.x, 1005, 1e-9);
        } else {
            EXPECT_NEAR(flake.x, 8 + 14 * std::sin(4.8 + p.phase) + 9 * std::sin(1.65 + p.phase), 1e-9);
        }
    }

    // A negative or non-finite motion time freezes the particle at its start; so does any time on a
    // size that is not usable, at the origin.
    p = SeasonalParticle{0.3, 0.8, 1.2, 1, 2, 0};
    for (double t : {-1.0, -1e9, nan, infinity})
        EXPECT_EQ(SeasonalParticleMotion::position(p, 20, size, t), SeasonalParticleMotion::position(p, 20, size, 0))
            << t;
    for (auto bad : {SeasonalSize{0, 480}, SeasonalSize{nan, 480}, SeasonalSize{1000, infinity}})
        EXPECT_EQ(SeasonalParticleMotion::position(p, 20, bad, 3), (SeasonalPoint{0, 0}));
    for (double t : {-1.0, nan})
        EXPECT_EQ(SeasonalParticleMotion::snowPosition(p, 26, size, t),
                  SeasonalParticleMotion::snowPosition(p, 26, size, 0))
            << t;
    EXPECT_EQ(SeasonalParticleMotion::snowPosition(p, 26, {nan, 480}, 3), (SeasonalPoint{0, 0}));
}

} // namespace
} // namespace tumbletoe
