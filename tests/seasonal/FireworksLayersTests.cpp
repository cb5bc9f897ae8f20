#include "app/seasonal/artwork/SeasonalSpriteImages.h"
#include "app/seasonal/effects/SeasonalFireworkLayers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tumbletoe {
namespace {

using platform::layers::Layer;

SeasonalFireworkFrame frameAt(double age, int palette = 2) {
    SeasonalFireworkFrame frame;
    frame.center = {500, 420};
    frame.launch = {460, -12};
    frame.radius = 110;
    frame.age = age;
    frame.paletteIndex = palette;
    frame.rotation = 0.3;
    frame.phase = 2.1;
    return frame;
}

struct Slot {
    std::shared_ptr<Layer> parent = std::make_shared<Layer>();
    SeasonalFireworkLayers layers{*parent};
};

TEST(FireworksLayers, TreeBackToFront) {
    Slot slot;
    const auto& container = slot.layers.container();
    ASSERT_EQ(slot.parent->sublayers().size(), 1u);
    EXPECT_EQ(slot.parent->sublayers()[0], container);
    EXPECT_EQ(container->opacity(), 0);
    EXPECT_EQ(slot.layers.stageName(), "hidden");
    EXPECT_EQ(slot.layers.paletteIndex(), -1);
    // Nine trails, 72 sparks, the flash, the rocket on top.
    const auto& below = container->sublayers();
    ASSERT_EQ(below.size(), 9u + 72u + 2u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(below[static_cast<std::size_t>(i)], slot.layers.trails()[i]);
    EXPECT_EQ(below[81], slot.layers.flash());
    EXPECT_EQ(below[82], slot.layers.rocket());
    EXPECT_EQ(slot.layers.rocket()->contents(), SeasonalSpriteImages::spark(0xFFE8AA));
    // Sparks of index 3k are the smaller inner ones.
    for (std::size_t i = 0; i < 72; ++i) {
        EXPECT_EQ(below[9 + i], slot.layers.sparks()[i]);
        EXPECT_EQ(slot.layers.sparks()[i]->bounds().width, i % 3 == 0 ? 17 : 21) << i;
    }
    for (const auto& trail : slot.layers.trails()) {
        EXPECT_EQ(trail->lineWidth(), 1.65);
        EXPECT_EQ(trail->lineCap(), platform::paint::LineCap::round);
        EXPECT_EQ(trail->shadowOpacity(), 0.6);
        EXPECT_EQ(trail->shadowOffset(), (SeasonalPoint{0, 0}));
        EXPECT_FALSE(trail->fillColor());
    }
}

TEST(FireworksLayers, StageSwitchAtOnePointFourFive) {
    Slot slot;
    const auto& layers = slot.layers;

    // Just before 1.45 s the rocket is all but at the centre, with its trail behind it.
    slot.layers.update(frameAt(1.45 - 1e-7));
    EXPECT_EQ(layers.stageName(), "rocket");
    EXPECT_EQ(layers.container()->opacity(), 1);
    EXPECT_EQ(layers.rocket()->opacity(), 1);
    EXPECT_NEAR(layers.rocket()->position().x, 500, 1e-3);
    EXPECT_NEAR(layers.rocket()->position().y, 420, 1e-3);
    EXPECT_EQ(layers.flash()->opacity(), 0);
    for (const auto& spark : layers.sparks()) EXPECT_EQ(spark->opacity(), 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(layers.trails()[i]->opacity(), i < 3 ? 0.78 - 0.24 * i : 0, 1e-12) << i;
    EXPECT_EQ(layers.trails()[0]->strokeColor(), platform::Color::rgb(0xFFE6AD));
    EXPECT_EQ(layers.trails()[0]->shadowColor(), platform::Color::rgb(0xE9BB72));

    // At 1.45 s it bursts: the rocket goes, the flash shows at its full 0.65 on the centre, and the
    // sparks and their trails in the palette's colours.
    slot.layers.update(frameAt(1.45));
    EXPECT_EQ(layers.stageName(), "burst");
    EXPECT_EQ(layers.rocket()->opacity(), 0);
    EXPECT_DOUBLE_EQ(layers.flash()->opacity(), 0.65);
    EXPECT_EQ(layers.flash()->position(), (SeasonalPoint{500, 420}));
    const auto& palette = SeasonalEffectMetrics::fireworkPalettes[2];
    EXPECT_EQ(layers.paletteIndex(), 2);
    EXPECT_EQ(layers.flash()->contents(), SeasonalSpriteImages::spark(palette[0]));
    for (std::size_t i = 0; i < 72; ++i) {
        EXPECT_EQ(layers.sparks()[i]->contents(), SeasonalSpriteImages::spark(palette[i % 3])) << i;
        EXPECT_EQ(layers.sparks()[i]->position(), (SeasonalPoint{500, 420})) << i;
        EXPECT_GT(layers.sparks()[i]->opacity(), 0.67) << i;
    }
    for (int j = 0; j < 9; ++j) {
        EXPECT_EQ(layers.trails()[j]->strokeColor(), platform::Color::rgb(palette[j % 3])) << j;
        EXPECT_NEAR(layers.trails()[j]->opacity(), SeasonalEffectMetrics::fireworkTrailOpacities[j / 3], 1e-12) << j;
    }
}

TEST(FireworksLayers, BurstFadesAndTrailsFollowTheSparks) {
    Slot slot;
    const auto& layers = slot.layers;
    const auto frame = frameAt(1.45 + 2.0, 4);
    slot.layers.update(frame);
    // 2 s after the burst the fade is 1 - 1.35 / 3.15.
    const double shown = std::pow(1 - 1.35 / 3.15, 1.25);
    EXPECT_NEAR(layers.flash()->opacity(), 0.65 * std::exp(-14), 1e-12);
    for (int i = 0; i < 72; ++i) {
        EXPECT_EQ(layers.sparks()[i]->position(), frame.sparkPosition(i));
        EXPECT_NEAR(layers.sparks()[i]->opacity(), shown * (0.84 + 0.16 * std::sin(1.7 * i + 12)), 1e-12);
    }
    // Trail 4 is the middle band of the sparks 1, 4, 7, ...: 24 curves from 0.32 s before to 0.15 s
    // before, through the position 0.235 s before.
    const auto& elements = layers.trails()[4]->path().elements();
    ASSERT_EQ(elements.size(), 48u);
    using Kind = platform::paint::Path::Element::Kind;
    EXPECT_EQ(elements[2].kind, Kind::move);
    EXPECT_EQ(elements[2].points[0], frame.sparkPosition(4, 0.32));
    EXPECT_EQ(elements[3].kind, Kind::quad);
    EXPECT_EQ(elements[3].points[0], frame.sparkPosition(4, 0.235));
    EXPECT_EQ(elements[3].points[1], frame.sparkPosition(4, 0.15));
    EXPECT_NEAR(layers.trails()[4]->opacity(), shown * 0.54, 1e-12);

    // At the end of the show the sparks are gone; then the tree hides, and shows again for the next
    // frame without losing its palette.
    slot.layers.update(frameAt(5.25 - 1e-9, 4));
    for (const auto& spark : layers.sparks()) EXPECT_NEAR(spark->opacity(), 0, 1e-8);
    slot.layers.update(std::nullopt);
    EXPECT_EQ(layers.container()->opacity(), 0);
    EXPECT_EQ(layers.stageName(), "hidden");
    EXPECT_EQ(layers.paletteIndex(), 4);
}

TEST(FireworksLayers, PaletteIndexOutsideTheTableWraps) {
    // A frame is a plain value: an index outside the five palettes picks one of them by its
    // non-negative remainder rather than reading past the table.
    struct Case {
        int index;
        int palette;
    };
    for (const Case& c : {Case{-1, 4}, Case{7, 2}, Case{-10, 0}, Case{5, 0}}) {
        Slot slot;
        slot.layers.update(frameAt(1.45 + 0.5, c.index));
        const auto& palette = SeasonalEffectMetrics::fireworkPalettes[static_cast<std::size_t>(c.palette)];
        EXPECT_EQ(slot.layers.paletteIndex(), c.palette) << c.index;
        EXPECT_EQ(slot.layers.flash()->contents(), SeasonalSpriteImages::spark(palette[0])) << c.index;
        EXPECT_EQ(slot.layers.sparks()[1]->contents(), SeasonalSpriteImages::spark(palette[1])) << c.index;
        EXPECT_EQ(slot.layers.trails()[2]->strokeColor(), platform::Color::rgb(palette[2])) << c.index;
    }
}

} // namespace
} // namespace tumbletoe
