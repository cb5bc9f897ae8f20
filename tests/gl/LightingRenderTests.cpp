/*
 * Draws one white sphere under each lighting style in turn and compares the pictures by their
 * summed channel differences.
 */
#include "app/stage/PetLighting.h"
#include "tests/gl/RenderFixture.h"

#include <cstdlib>

namespace tumbletoe {

using LightingRender = RenderFixture;

namespace {

// Sums over channel values, not pixels: one pixel 10 steps off in red, green and blue adds 30. The
// loop runs to a's size, so b must be at least as large.
long difference(const platform::RGBA8Image& a, const platform::RGBA8Image& b) {
    long sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum;
}

} // namespace

TEST_F(LightingRender, TheThreeStylesLightTheSameSphereDifferently) {
    camera->look({0, 0, 0}, {0, 1, 9}, {0, 1, 0}, nullptr);
    PetLighting lighting(*root);
    root->addChild(sphere(matte(platform::Color::white())));

    // Drawn before any configure call, so the exact match with catAgain also pins the
    // constructor's style to the cat's.
    platform::RGBA8Image cat = draw();
    lighting.configure(CompanionSpecies::dog);
    platform::RGBA8Image dog = draw();
    lighting.configure(CompanionSpecies::human);
    platform::RGBA8Image baby = draw();
    lighting.configure(CompanionSpecies::cat);
    platform::RGBA8Image catAgain = draw();

    // Each style changes a fair share of the sphere's pixels, and the cat comes back exactly.
    const long noticeable = 96L * 96L / 4;
    // The bound is 2304 steps: 768 pixels one step off in three channels only equal it and fail.
    EXPECT_GT(difference(cat, dog), noticeable);
    EXPECT_GT(difference(cat, baby), noticeable);
    EXPECT_GT(difference(dog, baby), noticeable);
    EXPECT_EQ(difference(cat, catAgain), 0);
    EXPECT_EQ(at(cat, 48, 48).a, 255);
}

} // namespace tumbletoe
