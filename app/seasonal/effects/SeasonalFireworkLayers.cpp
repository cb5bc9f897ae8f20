/*
 * Draws one firework by moving and fading a fixed set of layers, built once and reused for each
 * show. update() hides the container when there is no frame; otherwise it swaps the sprites if the
 * palette changed and hands over to showRocket or showBurst. Those two share the layers, so each
 * must set the opacity of the rocket, flash, sparks and trails to undo what the other left.
 */
#include "app/seasonal/effects/SeasonalFireworkLayers.h"

#include "app/seasonal/artwork/SeasonalSpriteImages.h"

#include "platform/scene/Color.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tumbletoe {

using platform::Color;
using platform::layers::Layer;
using platform::layers::ShapeLayer;

namespace {

std::shared_ptr<Layer> spriteLayer(double side) {
    auto layer = std::make_shared<Layer>();
    layer->setBounds({0, 0, side, side});
    layer->setContentsScale(SeasonalSpriteImages::pixelsPerPoint);
    return layer;
}

// The palette a frame's index picks: its non-negative remainder, so no index reads past the table.
int paletteOf(int index) {
    // The C++ remainder keeps the dividend's sign: -1 % 5 is -1, and (-1 + 5) % 5 then gives 4.
    const int count = static_cast<int>(SeasonalEffectMetrics::fireworkPalettes.size());
    return (index % count + count) % count;
}

const std::array<std::uint32_t, 3>& palette(int index) {
    return SeasonalEffectMetrics::fireworkPalettes[static_cast<std::size_t>(paletteOf(index))];
}

} // namespace

SeasonalFireworkLayers::SeasonalFireworkLayers(Layer& parent)
    : container_(std::make_shared<Layer>()), rocket_(spriteLayer(rocketSide)), flash_(spriteLayer(flashSide)) {
    container_->setOpacity(0);
    parent.addSublayer(container_);
    for (auto& trail : trails_) {
        trail = std::make_shared<ShapeLayer>();
        trail->setLineWidth(1.65);
        trail->setLineCap(platform::paint::LineCap::round);
        trail->setShadowRadius(2);
        trail->setShadowOpacity(0.6);
        trail->setShadowOffset({0, 0});
        trail->setContentsScale(2);
        container_->addSublayer(trail);
    }
    // Sparks 0, 3, 6 and so on get the smaller sprite because sparkPosition puts them on the inner
    // ring.
    for (std::size_t i = 0; i < sparks_.size(); ++i) {
        sparks_[i] = spriteLayer(i % 3 == 0 ? innerSparkSide : outerSparkSide);
        container_->addSublayer(sparks_[i]);
    }
    container_->addSublayer(flash_);
    rocket_->setContents(SeasonalSpriteImages::spark(SeasonalEffectMetrics::rocketColor));
    container_->addSublayer(rocket_);
}

void SeasonalFireworkLayers::update(const std::optional<SeasonalFireworkFrame>& frame) {
    if (!frame) {
        container_->setOpacity(0);
        stageName_ = "hidden";
        return;
    }
    container_->setOpacity(1);
    // The frames of one show share a palette, so sprites are set only on a change; the initial -1
    // equals no remainder, so the first frame sets them.
    if (paletteOf(frame->paletteIndex) != paletteIndex_) {
        paletteIndex_ = paletteOf(frame->paletteIndex);
        const auto& colors = palette(paletteIndex_);
        flash_->setContents(SeasonalSpriteImages::spark(colors[0]));
        for (std::size_t i = 0; i < sparks_.size(); ++i)
            sparks_[i]->setContents(SeasonalSpriteImages::spark(colors[i % 3]));
    }
    if (frame->isBurst())
        showBurst(*frame);
    else
        showRocket(*frame);
}

void SeasonalFireworkLayers::showRocket(const SeasonalFireworkFrame& frame) {
    stageName_ = "rocket";
    rocket_->setOpacity(1);
    rocket_->setPosition(frame.climbPosition(frame.age));
    flash_->setOpacity(0);
    for (const auto& spark : sparks_) spark->setOpacity(0);
    for (int i = 0; i < trailCount; ++i) {
        ShapeLayer& trail = *trails_[static_cast<std::size_t>(i)];
        if (i >= 3) {
            trail.setOpacity(0);
            continue;
        }
        platform::paint::Path& path = trailPaths_[static_cast<std::size_t>(i)];
        path.clear();
        // Segment i covers the rocket's path from 0.12 * (i + 1) to 0.12 * i seconds ago, so the
        // three join into one tail with opacities 0.78, 0.54 and 0.30. Just after launch the
        // earlier ages are negative and climbPosition returns the launch point, which shortens the
        // tail.
        path.moveTo(frame.climbPosition(frame.age - 0.12 * (i + 1)));
        path.lineTo(frame.climbPosition(frame.age - 0.12 * i));
        trail.setPath(path);
        trail.setStrokeColor(Color::rgb(SeasonalEffectMetrics::rocketTrailColor));
        trail.setShadowColor(Color::rgb(SeasonalEffectMetrics::rocketTrailShadowColor));
        trail.setOpacity(0.78 - 0.24 * i);
    }
}

void SeasonalFireworkLayers::showBurst(const SeasonalFireworkFrame& frame) {
    stageName_ = "burst";
    const double b = frame.age - SeasonalEffectMetrics::climbDuration;
    rocket_->setOpacity(0);
    flash_->setPosition(frame.center);
    flash_->setOpacity(0.65 * std::exp(-7 * b));
    // Full brightness for 0.65 s, then a straight fall to 0 at 0.65 + 3.15 = 3.8 s, which equals
    // showDuration - climbDuration. Change these together, or the sparks are cut off or vanish
    // early.
    const double fade = b < 0.65 ? 1 : std::max(0.0, 1 - (b - 0.65) / 3.15);
    const double shown = std::pow(fade, 1.25);
    for (std::size_t i = 0; i < sparks_.size(); ++i) {
        Layer& spark = *sparks_[i];
        spark.setPosition(frame.sparkPosition(static_cast<int>(i)));
        // The index shifts each spark's twinkle, which scales the fade by 0.68 to 1.
        spark.setOpacity(shown * (0.84 + 0.16 * std::sin(1.7 * static_cast<double>(i) + 6 * b)));
    }
    const auto& colors = palette(frame.paletteIndex);
    const auto& ages = SeasonalEffectMetrics::fireworkTrailAges;
    for (int j = 0; j < trailCount; ++j) {
        // Trail j draws age band j / 3 for the sparks whose index leaves the remainder j % 3, in
        // that colour: j = 7 takes sparks 1, 4 up to 70 at ages 0.32 to 0.55 s. One path holds 24
        // strokes, so nine layers serve all 72 sparks.
        const auto band = static_cast<std::size_t>(j / 3);
        platform::paint::Path& path = trailPaths_[static_cast<std::size_t>(j)];
        path.clear();
        for (int i = j % 3; i < SeasonalEffectMetrics::sparkCount; i += 3) {
            path.moveTo(frame.sparkPosition(i, ages[band + 1]));
            path.quadTo(frame.sparkPosition(i, (ages[band] + ages[band + 1]) / 2), frame.sparkPosition(i, ages[band]));
        }
        ShapeLayer& trail = *trails_[static_cast<std::size_t>(j)];
        trail.setPath(path);
        const Color color = Color::rgb(colors[static_cast<std::size_t>(j % 3)]);
        trail.setStrokeColor(color);
        trail.setShadowColor(color);
        trail.setOpacity(shown * SeasonalEffectMetrics::fireworkTrailOpacities[band]);
    }
}

} // namespace tumbletoe
