#include "app/seasonal/effects/SeasonalChristmasLights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>

namespace tumbletoe {
namespace {

using Lights = SeasonalChristmasLights;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

std::map<int, int> bulbsPerEdge(const std::vector<Lights::Bulb>& bulbs) {
    std::map<int, int> counts;
    for (const auto& bulb : bulbs) ++counts[bulb.identifier / 1000];
    return counts;
}

TEST(LightsLayout, FullHdDisplay) {
    const auto bulbs = Lights::bulbs({1920, 1080});
    ASSERT_EQ(bulbs.size(), 182u);
    EXPECT_EQ(bulbsPerEdge(bulbs), (std::map<int, int>{{0, 58}, {1, 33}, {2, 58}, {3, 33}}));
    EXPECT_EQ(Lights::sags(1920 - 24), 10);
    EXPECT_EQ(Lights::sags(1080 - 24), 6);

    // In edge order, each edge counting up from its first bulb; colours step through the palette
    // and the glass points into the screen.
    std::size_t index = 0;
    for (int edge = 0; edge < 4; ++edge) {
        const int n = edge % 2 == 0 ? 57 : 32;
        for (int j = 0; j <= n; ++j, ++index) {
            const auto& bulb = bulbs[index];
            ASSERT_EQ(bulb.identifier, 1000 * edge + j);
            EXPECT_EQ(bulb.color, Lights::palette[(2 * edge + j) % 6]);
            EXPECT_DOUBLE_EQ(bulb.rotation, -edge * std::numbers::pi / 2);
        }
    }

    // The corners: hooked 12 points along and 9 in from the edge (no sag at a hook), and the last
    // bulb of an edge where the next edge's first one hangs.
    struct Case {
        std::size_t index;
        double x;
        double y;
    };
    for (const Case& c : {Case{0, 12, 1071}, Case{57, 1908, 1071}, Case{58, 1911, 1068}, Case{90, 1911, 12},
                          Case{91, 1908, 9}, Case{148, 12, 9}, Case{149, 9, 12}, Case{181, 9, 1068}}) {
        EXPECT_NEAR(bulbs[c.index].point.x, c.x, 1e-9) << c.index;
        EXPECT_NEAR(bulbs[c.index].point.y, c.y, 1e-9) << c.index;
    }
    // Halfway between the first two hooks of the top cord it sags the full 8 points.
    const auto sag = Lights::location(0, 0.05, {1920, 1080});
    EXPECT_NEAR(sag.x, 12 + 0.05 * 1896, 1e-9);
    EXPECT_NEAR(sag.y, 1080 - 9 - 8, 1e-9);
}

TEST(LightsLayout, SizeLimits) {
    EXPECT_EQ(Lights::bulbs({25, 25}).size(), 12u);
    EXPECT_EQ(bulbsPerEdge(Lights::bulbs({25, 25})), (std::map<int, int>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    for (auto size : {SeasonalSize{24, 500}, SeasonalSize{500, 24}, SeasonalSize{0, 0}, SeasonalSize{-100, 500},
                      SeasonalSize{nan, 500}, SeasonalSize{500, infinity}})
        EXPECT_TRUE(Lights::bulbs(size).empty()) << size.width << " x " << size.height;
    // However long an edge, at most 129 bulbs hang on it, and the cord's sags are capped too.
    for (double side : {40000.0, 1e12, 1e300})
        EXPECT_EQ(bulbsPerEdge(Lights::bulbs({side, side})),
                  (std::map<int, int>{{0, 129}, {1, 129}, {2, 129}, {3, 129}}));
    EXPECT_EQ(Lights::sags(40000 - 24), 228);
    EXPECT_EQ(Lights::sags(1e12), 10000);
    EXPECT_EQ(Lights::sags(1e300), 10000);
    EXPECT_EQ(Lights::sags(infinity), 10000);
    EXPECT_EQ(Lights::sags(nan), 1);
    EXPECT_EQ(Lights::sags(-3), 1);
}

TEST(LightsTwinkle, FirstBulbSpans) {
    // Bulb 0 with seed 0: period 3.5 s, phase 0. Dark until 0.13 of the period (0.455 s), rising
    // to fully lit at 0.31 (1.085 s), lit until 0.8 (2.8 s), then fading to dark at 3.5 s.
    EXPECT_DOUBLE_EQ(Lights::period(0), 3.5);
    EXPECT_DOUBLE_EQ(Lights::phase(0, 0), 0);
    for (double t : {0.0, 0.2, 0.45, 3.5, 7.0 + 0.3}) EXPECT_FLOAT_EQ(Lights::opacity(0, 0, t), 0) << t;
    for (double t : {1.09, 2.0, 2.79, 3.5 + 1.5}) EXPECT_FLOAT_EQ(Lights::opacity(0, 0, t), 1) << t;
    // The ramps are smoothsteps: halfway through the rise and the fall, half lit.
    EXPECT_NEAR(Lights::opacity(0, 0, 0.22 * 3.5), 0.5, 1e-6);
    EXPECT_NEAR(Lights::opacity(0, 0, 0.9 * 3.5), 0.5, 1e-6);
    EXPECT_GT(Lights::opacity(0, 0, 0.46), 0);
    EXPECT_LT(Lights::opacity(0, 0, 2.81), 1);
}

TEST(LightsTwinkle, PeriodsPhasesAndUnusableTimes) {
    // Period (7i mod 13) * 0.17 + 3.5; phase ((i mod 1009) * 137 + seed mod 997) mod 1009 / 1009.
    EXPECT_NEAR(Lights::period(1), 7 * 0.17 + 3.5, 1e-12);
    EXPECT_NEAR(Lights::period(1002), ((7 * 1002) % 13) * 0.17 + 3.5, 1e-12);
    EXPECT_NEAR(Lights::phase(1, 5), 142.0 / 1009, 1e-12);
    EXPECT_NEAR(Lights::phase(2000, 998), ((991 * 137 + 1) % 1009) / 1009.0, 1e-12);
    // The phase shifts the whole curve: bulb 1 at time t shows what the phase-free curve of its
    // period shows t + phase * period later (seed 872 cancels bulb 1's own 137).
    ASSERT_DOUBLE_EQ(Lights::phase(1, 872), 0);
    const double shift = Lights::phase(1, 5) * Lights::period(1);
    for (double t : {0.0, 0.7, 1.9, 4.4})
        EXPECT_NEAR(Lights::opacity(1, 5, t), Lights::opacity(1, 872, t + shift), 1e-5) << t;

    for (double t : {-1.0, -1e-9, nan, infinity, -infinity}) EXPECT_FLOAT_EQ(Lights::opacity(0, 0, t), 0.8f) << t;
    for (double t : {0.0, 0.6, 1.3, 3.0}) EXPECT_FLOAT_EQ(Lights::opacity(-7, 123, t), Lights::opacity(0, 123, t)) << t;
    // A huge time still gives a value of the curve.
    const float late = Lights::opacity(3, 9, 1e18);
    EXPECT_GE(late, 0);
    EXPECT_LE(late, 1);
}

} // namespace
} // namespace tumbletoe
