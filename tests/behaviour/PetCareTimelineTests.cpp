#include "app/behaviour/PetCareTimeline.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <limits>
#include <numbers>

namespace tumbletoe {

namespace {

constexpr float tolerance = 1e-5f;

TEST(PetCareTimeline, ServingTimingAndWhatIsLeft) {
    // A short action never ends its eating before 4.2 s.
    EXPECT_FLOAT_EQ(PetCareTimeline::serving(4.1f, 6, false).consumed, 0);
    EXPECT_NEAR(PetCareTimeline::serving(4.15f, 6, false).consumed, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(PetCareTimeline::serving(4.2f, 6, false).consumed, 1);

    const auto water = PetCareTimeline::serving(14, 14, true);
    const auto food = PetCareTimeline::serving(16, 16, false);
    EXPECT_NEAR(water.level, 0.4f, tolerance);
    EXPECT_NEAR(food.level, 0.04f, tolerance);
    EXPECT_FLOAT_EQ(food.eating, 0);
    for (float age = 0; age < 20; age += 0.25f) EXPECT_GE(PetCareTimeline::serving(age, 16, false).level, 0);

    const auto pouring = PetCareTimeline::serving(2, 16, false);
    EXPECT_FLOAT_EQ(pouring.bowl, 1);
    EXPECT_FLOAT_EQ(pouring.vessel, 1);
    EXPECT_FLOAT_EQ(pouring.pour, 1);
    EXPECT_GT(pouring.fill, 0.4f);
    EXPECT_LT(pouring.fill, 0.6f);
    const auto put = PetCareTimeline::serving(3.5f, 16, false);
    EXPECT_FLOAT_EQ(put.vessel, 0);
    EXPECT_FLOAT_EQ(put.level, 1);
}

TEST(PetCareTimeline, BrushingContact) {
    const std::pair<float, float> cases[] = {{0.9f, 0},     {1.0f, 0},  {2, 1}, {11.2f, 1},
                                             {11.8f, 0.5f}, {12.4f, 0}, {13, 0}};
    for (auto [age, level] : cases) EXPECT_NEAR(PetCareTimeline::brushing(age, 13), level, tolerance) << age;
}

TEST(PetCareTimeline, LitterScoops) {
    auto at = [](float age) { return PetCareTimeline::litter(age); };
    EXPECT_EQ(at(0).index, 0);
    EXPECT_EQ(at(0).phase, 0);
    EXPECT_EQ(at(0).removed, 0);
    const float firstClump = 1.6f + 0.76f * 3.15f;
    EXPECT_EQ(at(firstClump - 0.01f).removed, 0);
    EXPECT_EQ(at(firstClump + 0.001f).removed, 1);
    EXPECT_EQ(at(firstClump + 0.001f).index, 0);
    EXPECT_EQ(at(6).index, 1);
    // An age that is not a number is the start, not undefined behaviour.
    EXPECT_EQ(at(std::nanf("")).index, 0);
    EXPECT_EQ(at(std::nanf("")).removed, 0);
    for (float age : {11.06f, 12.0f, 100.0f}) {
        EXPECT_EQ(at(age).index, 3);
        EXPECT_EQ(at(age).phase, 1);
        EXPECT_EQ(at(age).removed, 3);
    }
}

TEST(PetCareTimeline, LitterVisitDogPoopAndToilet) {
    const auto visit = PetCareTimeline::litterVisit(5.95f, 16);
    EXPECT_FLOAT_EQ(visit.scratch, 0);
    EXPECT_FLOAT_EQ(visit.tray, 1);
    EXPECT_FLOAT_EQ(PetCareTimeline::litterVisit(1, 16).sniff, 1);
    EXPECT_FLOAT_EQ(PetCareTimeline::litterVisit(16, 16).tray, 0);
    // The scratching rhythm peaks inside its window.
    const float peakAge = 5.95f + std::numbers::pi_v<float> / 8.5f;
    EXPECT_NEAR(PetCareTimeline::litterVisit(peakAge, 16).scratch, 1, 1e-4f);

    EXPECT_FLOAT_EQ(PetCareTimeline::dogPoop(5, 10).dropping, 1);
    EXPECT_FLOAT_EQ(PetCareTimeline::dogPoop(10, 10).dropping, 0);
    EXPECT_FLOAT_EQ(PetCareTimeline::dogPoop(4, 10).squat, 1);
    EXPECT_FLOAT_EQ(PetCareTimeline::toilet(5, 11), 1);
    EXPECT_FLOAT_EQ(PetCareTimeline::toilet(10.5f, 11), 0);
}

void expectSame(const PetCareTimeline::BoxMotion& a, const PetCareTimeline::BoxMotion& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.travel, b.travel, eps);
    EXPECT_NEAR(a.arc, b.arc, eps);
    EXPECT_NEAR(a.sink, b.sink, eps);
    EXPECT_NEAR(a.leap, b.leap, eps);
    EXPECT_NEAR(a.crouch, b.crouch, eps);
    EXPECT_NEAR(a.landing, b.landing, eps);
    EXPECT_NEAR(a.box, b.box, eps);
    EXPECT_NEAR(a.turn, b.turn, eps);
    EXPECT_NEAR(a.tuck, b.tuck, eps);
    EXPECT_NEAR(a.inside, b.inside, eps);
}

TEST(PetCareTimeline, BoxEntryAndLeaving) {
    const auto landed = PetCareTimeline::boxMotion(3.2f, std::nullopt);
    EXPECT_NEAR(landed.travel, 4.12f, tolerance);
    EXPECT_NEAR(landed.arc, 0, tolerance);
    EXPECT_NEAR(PetCareTimeline::boxMotion(2.76f, std::nullopt).arc, 1.42f, tolerance);

    // Leaving a settled cat: the settled pose, but the leap restarts and box and inside hold.
    const auto settled = PetCareTimeline::boxMotion(8, std::nullopt);
    auto leaving = PetCareTimeline::boxMotion(8, 0.0f);
    auto expected = settled;
    expected.leap = 0;
    expected.box = 1;
    expected.inside = 1;
    expectSame(leaving, expected);
    const auto gone = PetCareTimeline::boxMotion(8.9f, 0.9f);
    EXPECT_FLOAT_EQ(gone.box, 0);
    EXPECT_FLOAT_EQ(gone.inside, 0);
    EXPECT_NEAR(gone.travel, 0, tolerance);
    EXPECT_NEAR(gone.arc, 0, tolerance);

    // Leaving mid walk-up plays the entry backwards to the start.
    expectSame(PetCareTimeline::boxMotion(2.9f, 0.9f), PetCareTimeline::boxMotion(0, std::nullopt));
    const auto halfway = PetCareTimeline::boxMotion(2, 0.45f);
    expectSame(halfway, PetCareTimeline::boxMotion(2 * 0.5f, std::nullopt));
}

TEST(PetCareTimeline, BoxPawsFollowTheLeap) {
    PetCareTimeline::BoxMotion still;
    EXPECT_FLOAT_EQ(still.paw(true).reach, 0);
    EXPECT_FLOAT_EQ(still.paw(false).height, 0);
    const auto midLeap = PetCareTimeline::boxMotion(2.76f, std::nullopt);
    const auto front = midLeap.paw(true);
    const auto hind = midLeap.paw(false);
    // Both paws tucked up in the air, front reaching back, hind pushing forward.
    EXPECT_NEAR(front.height, midLeap.sink + midLeap.arc + 0.28f, 1e-4f);
    EXPECT_NEAR(front.reach, -0.28f, 1e-4f);
    EXPECT_NEAR(hind.height, midLeap.sink + midLeap.arc + 0.35f, 1e-4f);
    EXPECT_NEAR(hind.reach, 0.34f, 1e-4f);
}

TEST(CatYarnStroke, StrokesAndLean) {
    const CatYarnStroke early(0.5);
    EXPECT_EQ(early.index, 0);
    EXPECT_EQ(early.time, 0);
    // An age that is not finite or whose stroke count does not fit is no stroke, at a finite time
    // with the paw at rest.
    const double inf = std::numeric_limits<double>::infinity();
    for (const double age : {std::nan(""), inf, -inf, 1.0e300, 3.1 * 2147483647.0 + 2.0}) {
        const CatYarnStroke none(age);
        EXPECT_EQ(none.index, -1) << age;
        EXPECT_EQ(none.time, 0) << age;
        EXPECT_EQ(none.lean(), 0) << age;
    }
    EXPECT_EQ(CatYarnStroke(1.15 + 3.1 * 1000000.0 + 0.5).index, 1000000);
    const CatYarnStroke second(4.25);
    EXPECT_EQ(second.index, 1);
    EXPECT_NEAR(second.time, 0, 1e-6f);
    for (int stroke = 0; stroke < 3; ++stroke) {
        EXPECT_EQ(CatYarnStroke(1.15 + 3.1 * stroke + 1.94).lean(), 0);
        EXPECT_EQ(CatYarnStroke(1.15 + 3.1 * stroke + 2.5).lean(), 0);
        EXPECT_GT(CatYarnStroke(1.15 + 3.1 * stroke + 0.9).lean(), 0.99f);
    }
}

TEST(CatYarnStroke, PawSweepsAcrossTheBall) {
    const glm::vec3 rest{0.2f, 0, 0.4f}, ball{0, 0, 1.5f};
    auto at = [&](double strokeTime, float side) { return CatYarnStroke(1.15 + strokeTime).paw(rest, ball, side); };
    // At rest between strokes.
    const auto idle = at(2.5, 1);
    EXPECT_NEAR(glm::length(idle - rest), 0, 1e-6f);
    // Fully reached in (0.85 s to 1.1 s): at the ball's depth, sweeping across it toward the
    // other side, mirrored for the other paw.
    const auto in = at(0.9, 1);
    EXPECT_NEAR(in.z, 1.24f, 1e-5f);
    EXPECT_NEAR(in.y, 0.31f, 1e-5f);
    EXPECT_GT(in.x, 0);
    EXPECT_LT(at(1.1, 1).x, in.x);
    EXPECT_NEAR(at(0.9, -1).x, -in.x, 1e-5f);
    // A high lift on the way in.
    EXPECT_GT(at(0.45, 1).y, 0.45f);
}

TEST(PetCardboardBox, FittedPad) {
    const glm::vec3 half{0.05f, 0.02f, 0.05f};
    const glm::vec3 shoulder{0, 0.6f, 0};
    // Inside the box: lifted onto the floor.
    auto floor = PetCardboardBox::fittedPad({0.2f, 0, 0.1f}, shoulder, 1, half, false);
    EXPECT_NEAR(floor.y, 0.09f, tolerance);
    EXPECT_NEAR(floor.x, 0.2f, tolerance);
    // Over the wall but near: stands on the rim.
    auto rim = PetCardboardBox::fittedPad({0.95f, 0.3f, 0}, {0.9f, 0.8f, 0}, 1, half, false);
    EXPECT_NEAR(rim.y, 0.5985f, tolerance);
    EXPECT_NEAR(rim.x, 0.95f, tolerance);
    // Far away and not landed: unchanged but for the reach.
    auto away = PetCardboardBox::fittedPad({5, -1, 0}, {4.5f, 0, 0}, 0.5f, half, false);
    EXPECT_NEAR(glm::length(away - glm::vec3{4.5f, 0, 0}), 0.5f, tolerance);
    EXPECT_NEAR(away.y, -0.5f * (1 / std::sqrt(1.0f + 4.0f)) * 2, 1e-4f);
    // Landed: pulled inside whatever the request.
    auto pulled = PetCardboardBox::fittedPad({5, -1, 3}, {0, 0.6f, 0}, 20, half, true);
    EXPECT_NEAR(pulled.x, 0.9525f - 0.05f - 0.006f, tolerance);
    EXPECT_NEAR(pulled.z, 1.1925f - 0.05f - 0.006f, tolerance);
    EXPECT_NEAR(pulled.y, 0.09f, tolerance);
    // Out of reach after fitting: the result lies on the reach sphere.
    auto stretched = PetCardboardBox::fittedPad({0.5f, -2, 0}, {0.5f, 0.5f, 0}, 0.3f, half, true);
    EXPECT_NEAR(glm::length(stretched - glm::vec3{0.5f, 0.5f, 0}), 0.3f, 1e-4f);
    EXPECT_GE(stretched.y, 0.09f);
}

} // namespace

} // namespace tumbletoe
