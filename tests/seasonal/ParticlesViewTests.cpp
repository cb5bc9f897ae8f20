/*
 * Checks the layer tree that a particle view builds for each theme and how time moves it.
 * configure() rebuilds particles, sprites, creatures and fireworks for a theme and size; advance()
 * then places them from a scene time and a motion time. The Christmas snow is the exception: its
 * sprites hang under a timeline layer that follows a clock, so those tests drive a ManualClock or
 * pause the timeline instead. Pictures are compared pixel by pixel, positions against
 * SeasonalParticleMotion.
 */
#include "app/seasonal/artwork/SeasonalSpriteImages.h"
#include "app/seasonal/effects/SeasonalEffectMetrics.h"
#include "app/seasonal/effects/SeasonalParticleView.h"

#include "platform/core/testing/ManualClock.h"
#include "platform/layers/LayerCompositor.h"
#include "platform/layers/TimelineLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tumbletoe {
namespace {

using Kind = SeasonalAmbientMotion::Kind;

constexpr SeasonalTheme allThemes[] = {SeasonalTheme::christmas,     SeasonalTheme::easter,
                                       SeasonalTheme::halloween,     SeasonalTheme::newYear,
                                       SeasonalTheme::stPatricksDay, SeasonalTheme::thanksgiving};
constexpr SeasonalSize fullHd{1920, 1080};
constexpr SeasonalSize small{640, 400};

// Draws the view's layer tree once into a bitmap of the view's size, cut to whole pixels, so that
// two views can be compared by their pixels.
platform::RGBA8Image compose(SeasonalParticleView& view) {
    return platform::layers::composeOnce(*view.layer(), static_cast<int>(view.size().width),
                                         static_cast<int>(view.size().height));
}

TEST(ParticlesView, WhatEachThemeBuilds) {
    SeasonalParticleView view(7);
    struct Case {
        SeasonalTheme theme;
        std::size_t sprites;
        std::size_t bats;
        std::size_t ghosts;
        std::size_t butterflies;
        bool bunny;
        bool visitor;
        std::size_t fireworks;
    };
    for (const Case& c : {Case{SeasonalTheme::christmas, 138, 0, 0, 0, false, false, 0},
                          Case{SeasonalTheme::easter, 43, 0, 0, 4, true, false, 0},
                          Case{SeasonalTheme::halloween, 31, 9, 3, 0, false, false, 0},
                          Case{SeasonalTheme::newYear, 86, 0, 0, 0, false, false, 2},
                          Case{SeasonalTheme::stPatricksDay, 31, 0, 0, 0, false, true, 0},
                          Case{SeasonalTheme::thanksgiving, 37, 0, 0, 0, false, true, 0},
                          Case{SeasonalTheme::off, 0, 0, 0, 0, false, false, 0}}) {
        const auto name = rawValue(c.theme);
        view.configure(c.theme, fullHd);
        EXPECT_EQ(view.sprites().size(), c.sprites) << name;
        EXPECT_EQ(view.particles().size(), c.sprites) << name;
        // Indexed by the kind's numeric value, so the three kinds have to be numbered 0 to 2.
        std::size_t counts[3] = {};
        for (const auto& actor : view.actors()) ++counts[static_cast<int>(actor.kind)];
        EXPECT_EQ(counts[static_cast<int>(Kind::butterfly)], c.butterflies) << name;
        EXPECT_EQ(counts[static_cast<int>(Kind::bat)], c.bats) << name;
        EXPECT_EQ(counts[static_cast<int>(Kind::ghost)], c.ghosts) << name;
        EXPECT_EQ(view.bunny() != nullptr, c.bunny) << name;
        EXPECT_EQ(view.visitor() != nullptr, c.visitor) << name;
        EXPECT_EQ(view.fireworks().size(), c.fireworks) << name;
        EXPECT_EQ(view.snowTimeline() != nullptr, c.theme == SeasonalTheme::christmas) << name;
        // Nothing of the theme before is left under the view's layer.
        std::size_t layers = 0;
        view.layer()->forEach([&](platform::layers::Layer&) { ++layers; });
        // The leading 1 is the view's own layer, all that remains for the off theme. Snow adds its
        // timeline's layer, a visitor one layer or three on St Patrick's Day, and each firework 1
        // + 9 + 72 + 2 = 84. New Year's therefore comes to 1 + 86 + 2 * 84 = 255.
        const std::size_t expected = 1 + c.sprites + view.actors().size() + (c.bunny ? 1 : 0) +
                                     (c.theme == SeasonalTheme::christmas ? 1 : 0) + c.fireworks * (1 + 9 + 72 + 2) +
                                     (c.theme == SeasonalTheme::stPatricksDay ? 3
                                      : c.visitor                             ? 1
                                                                              : 0);
        EXPECT_EQ(layers, expected) << name;
    }
    // The last theme was off, so clipping and size belong to the view's own layer and hold with
    // nothing in it.
    EXPECT_TRUE(view.layer()->masksToBounds());
    EXPECT_EQ(view.layer()->frame(), (SeasonalRect{0, 0, 1920, 1080}));
}

TEST(ParticlesView, EveryEleventhIsAStar) {
    SeasonalParticleView view(3);
    for (SeasonalTheme theme : allThemes) {
        view.configure(theme, fullHd);
        const auto style = SeasonalEffectMetrics::particleStyle(theme);
        for (std::size_t i = 0; i < view.sprites().size(); ++i) {
            const auto& p = view.particles()[i];
            const auto& sprite = *view.sprites()[i];
            EXPECT_EQ(sprite.contents(), SeasonalSpriteImages::particle(theme, p.color, i % 11 == 0))
                << rawValue(theme) << " " << i;
            // Sprites may share a picture; the particle's own radius scales it through the layer's
            // bounds.
            EXPECT_DOUBLE_EQ(sprite.bounds().width, style.baseSize * p.radius);
        }
    }
    // At Christmas the star is a picture of its own, whatever the flake's colour.
    view.configure(SeasonalTheme::christmas, fullHd);
    EXPECT_NE(view.sprites()[0]->contents(), view.sprites()[1]->contents());
    EXPECT_EQ(view.sprites()[0]->contents(), view.sprites()[11]->contents());
    // Larger flakes are more opaque: radii run from 0.8 to just under 2.6, so opacities run from
    // 0.48 to just under 0.75.
    for (std::size_t i = 0; i < view.sprites().size(); ++i)
        EXPECT_DOUBLE_EQ(view.sprites()[i]->opacity(), 0.36 + 0.15 * view.particles()[i].radius);
}

TEST(ParticlesView, NegativeMotionTimeFreezesParticlesAndHidesCreatures) {
    // Together these themes cover the flying actors, the bunny and the visitor; no single theme
    // has them all.
    for (SeasonalTheme theme : {SeasonalTheme::easter, SeasonalTheme::halloween, SeasonalTheme::thanksgiving}) {
        SeasonalParticleView view(11);
        view.configure(theme, small);
        const auto fall = SeasonalEffectMetrics::particleStyle(theme).fallSpeed;
        for (double motion : {-4.0, std::numeric_limits<double>::quiet_NaN()}) {
            // The scene time of 9 s is usable, so it is the motion time alone that has to freeze
            // the view.
            view.advance(9, motion);
            for (std::size_t i = 0; i < view.sprites().size(); ++i)
                ASSERT_EQ(view.sprites()[i]->position(),
                          SeasonalParticleMotion::position(view.particles()[i], fall, small, 0));
            for (const auto& actor : view.actors()) {
                EXPECT_EQ(actor.layer->opacity(), 0);
                EXPECT_EQ(actor.layer->position(), (SeasonalPoint{0, 0}));
            }
            if (view.bunny()) {
                EXPECT_EQ(view.bunny()->opacity(), 0);
            }
            if (view.visitor()) {
                EXPECT_EQ(view.visitor()->body()->opacity(), 0);
            }
        }
    }
}

TEST(ParticlesView, SameSeedSizeAndTimesComposeAlike) {
    for (SeasonalTheme theme : allThemes) {
        const auto name = rawValue(theme);
        // A New Year's firework is up at scene time 3; the walks and the bunny are on stage at 7.
        const double time = 3;
        const double motion = 7.3;
        SeasonalParticleView a(21);
        SeasonalParticleView b(21);
        SeasonalParticleView other(22);
        for (auto* view : {&a, &b, &other}) {
            view->configure(theme, small);
            view->advance(time, motion);
        }
        const auto picture = compose(a);
        EXPECT_TRUE(picture.pixels == compose(b).pixels) << name;
        EXPECT_FALSE(picture.pixels == compose(other).pixels) << name;
        // Configuring again rebuilds every layer, in place at the last times: the same picture.
        const auto before = a.sprites();
        a.configure(theme, small);
        // Compares the layers themselves: the first sprite must be a new object although the
        // picture stays the same. No advance() comes between, so the view has to remember its last
        // times.
        EXPECT_NE(a.sprites().front(), before.front()) << name;
        EXPECT_TRUE(compose(a).pixels == picture.pixels) << name;
        // Time moves them (all but the snow, which keeps to its timeline).
        a.advance(time + 0.5, motion + 0.5);
        // Compares two truth values: the pictures must be equal at Christmas and must differ under
        // the other themes.
        EXPECT_EQ(compose(a).pixels == picture.pixels, theme == SeasonalTheme::christmas) << name;
    }
}

TEST(ParticlesView, SnowFollowsItsTimelineOnly) {
    platform::ManualClock clock;
    SeasonalParticleView view(5, clock);
    view.configure(SeasonalTheme::christmas, small);
    auto* timeline = view.snowTimeline();
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(view.sprites()[0]->superlayer(), timeline->layer().get());
    // at() gives the places the flakes should have at motion time t, falling at 26 points a
    // second; shown() gives the places their layers have now.
    const auto at = [&](double t) {
        std::vector<SeasonalPoint> points;
        for (const auto& p : view.particles()) points.push_back(SeasonalParticleMotion::snowPosition(p, 26, small, t));
        return points;
    };
    const auto shown = [&] {
        std::vector<SeasonalPoint> points;
        for (const auto& sprite : view.sprites()) points.push_back(sprite->position());
        return points;
    };
    EXPECT_EQ(shown(), at(0));
    // advance() leaves the snow where its timeline holds it.
    view.advance(40, 40);
    compose(view);
    EXPECT_EQ(shown(), at(0));
    // The owner runs the timeline at the motion time: the flakes fall on with the clock.
    timeline->setRunning(true, 40);
    // The timeline was set to 40 with the clock where it stood, so 2.5 s later it reads 42.5.
    // compose() runs before the positions are read, to bring the layers up to that time.
    clock.advance(2.5);
    compose(view);
    EXPECT_EQ(shown(), at(42.5));
    // Stopping takes the time it is given, 43, not the 42.5 the clock had reached, and the 100 s
    // that follow add nothing.
    timeline->setRunning(false, 43);
    clock.advance(100);
    compose(view);
    EXPECT_EQ(shown(), at(43));
}

TEST(ParticlesView, SnowSwaysPastTheSideEdgesWithoutWrapping) {
    // On a narrow view many flakes sway beyond a side edge; each stays where its sway takes it (the
    // other themes' particles come round on the far side instead).
    platform::ManualClock clock;
    SeasonalParticleView view(3, clock);
    constexpr SeasonalSize narrow{100, 300};
    view.configure(SeasonalTheme::christmas, narrow);
    auto* timeline = view.snowTimeline();
    ASSERT_NE(timeline, nullptr);
    int beyond = 0;
    for (double t = 0; t < 60; t += 1.3) {
        // Puts the timeline at t by hand, so the clock never moves, and then places the flakes
        // without drawing a picture.
        timeline->layer()->pause(t);
        platform::layers::evaluateTimelines(*view.layer());
        for (std::size_t i = 0; i < view.sprites().size(); ++i) {
            const SeasonalParticle& p = view.particles()[i];
            // The two sways add up to at most 14 + 9 = 23 points, so a flake at home between 0 and
            // 100 may show anywhere from -23 to 123.
            const double x = 100 * p.x + 14 * std::sin(0.32 * t + p.phase) + 9 * std::sin(0.11 * t + p.phase);
            // Adds 1 for a flake more than 10 points outside the view, where position() would have
            // brought it round.
            beyond += x < -10 || x > 110;
            ASSERT_NEAR(view.sprites()[i]->position().x, x, 1e-9) << i << " at " << t;
            ASSERT_EQ(view.sprites()[i]->position().y, SeasonalParticleMotion::position(p, 26, narrow, t).y);
        }
    }
    // Guards the loop itself: unless enough of the 55 flakes, looked at 47 times, pass an edge, it
    // shows nothing about wrapping.
    EXPECT_GT(beyond, 50);
}

} // namespace
} // namespace tumbletoe
