#include "app/seasonal/effects/SeasonalVisitorPresentation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tumbletoe {
namespace {

using platform::layers::Layer;
using Kind = SeasonalVisitorFrame::Kind;
using Character = SeasonalSpriteImages::Character;

TEST(VisitorsLayers, RainbowSizesAndGoldMargin) {
    struct Case {
        SeasonalSize size;
        double side;
    };
    for (const Case& c : {Case{{1000, 400}, 280}, Case{{400, 300}, 192}, Case{{1600, 200}, 190}}) {
        for (bool leftToRight : {true, false}) {
            const auto place = SeasonalVisitorPresentation::decoration(leftToRight, c.size);
            EXPECT_DOUBLE_EQ(place.rainbowSide, c.side) << c.size.width;
            // The rainbow stands at the end of the walk, the gold beside it on the far side.
            const double x = leftToRight ? c.size.width - 0.52 * c.side : 0.52 * c.side;
            EXPECT_EQ(place.rainbowPosition, (SeasonalPoint{x, 0.47 * c.side}));
            EXPECT_EQ(place.goldPosition.y, 43);
            EXPECT_EQ(place.goldPosition.x > x, leftToRight);
        }
    }
    // Never closer than 40 points to a side edge, even where the rainbow would put it there.
    for (double width : {160.0, 170.0, 200.0, 260.0}) {
        for (bool leftToRight : {true, false}) {
            const auto gold = SeasonalVisitorPresentation::decoration(leftToRight, {width, 600}).goldPosition;
            EXPECT_GE(gold.x, 40) << width;
            EXPECT_LE(gold.x, width - 40) << width;
        }
    }
}

TEST(VisitorsLayers, LeprechaunWalksAndFadesInItsRainbow) {
    auto parent = std::make_shared<Layer>();
    auto presentation = std::make_unique<SeasonalVisitorPresentation>(Kind::leprechaun, 0, *parent);
    // The rainbow and the gold behind the body, all transparent until the walk.
    ASSERT_EQ(parent->sublayers().size(), 3u);
    EXPECT_EQ(parent->sublayers()[0], presentation->rainbow());
    EXPECT_EQ(parent->sublayers()[1], presentation->gold());
    EXPECT_EQ(parent->sublayers()[2], presentation->body());
    EXPECT_EQ(presentation->body()->bounds().width, 130);
    for (const auto& layer : parent->sublayers()) EXPECT_EQ(layer->opacity(), 0);
    EXPECT_EQ(presentation->walkingFrame(), -1);

    const SeasonalSize size{1000, 400};
    // Seed 0's first walk, left to right, 1.25 s in: the body in walking frame 3 (6 a second),
    // the rainbow half faded in at the right end.
    presentation->update(size, 7.25);
    EXPECT_EQ(presentation->walkingFrame(), 3);
    EXPECT_EQ(presentation->body()->contents(), SeasonalSpriteImages::character(Character::leprechaun, 3));
    EXPECT_EQ(presentation->body()->opacity(), 1);
    EXPECT_GT(presentation->body()->transform().a, 0);
    EXPECT_NEAR(presentation->rainbow()->opacity(), 0.5 * 0.66, 1e-6);
    EXPECT_NEAR(presentation->gold()->opacity(), 0.5, 1e-6);
    EXPECT_EQ(presentation->rainbow()->bounds().width, 280);
    EXPECT_NEAR(presentation->rainbow()->position().x, 1000 - 0.52 * 280, 1e-9);

    // The next walk goes right to left: the body mirrored, the rainbow on the left.
    presentation->update(size, 97);
    EXPECT_LT(presentation->body()->transform().a, 0);
    EXPECT_NEAR(presentation->body()->transform().a, -std::cos(0.025 * std::sin(7.2 * 11 / 2)), 1e-12);
    EXPECT_NEAR(presentation->rainbow()->position().x, 0.52 * 280, 1e-9);
    EXPECT_NEAR(presentation->rainbow()->opacity(), 0.66, 1e-6);

    // Off stage everything is transparent again; going, it takes its layers along.
    presentation->update(size, 50);
    for (const auto& layer : parent->sublayers()) EXPECT_EQ(layer->opacity(), 0);
    presentation.reset();
    EXPECT_TRUE(parent->sublayers().empty());
}

TEST(VisitorsLayers, TurkeyHasNoRainbow) {
    auto parent = std::make_shared<Layer>();
    SeasonalVisitorPresentation turkey(Kind::turkey, 0, *parent);
    EXPECT_EQ(parent->sublayers().size(), 1u);
    EXPECT_FALSE(turkey.rainbow());
    EXPECT_FALSE(turkey.gold());
    EXPECT_EQ(turkey.body()->bounds().width, 154);
    turkey.update({1000, 400}, 6.5);
    EXPECT_EQ(turkey.body()->opacity(), 1);
    EXPECT_EQ(turkey.body()->contents(), SeasonalSpriteImages::character(Character::turkey, 2));
}

} // namespace
} // namespace tumbletoe
