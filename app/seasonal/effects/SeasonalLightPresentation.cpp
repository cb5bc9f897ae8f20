/*
 * Builds one sprite layer per bulb under a timeline layer, whose evaluator passes the timeline's
 * time to showTime. showTime recomputes each opacity from the stored identifier and seed, so times
 * may come in any order, while positions and pictures stay as built.
 */
#include "app/seasonal/effects/SeasonalLightPresentation.h"

#include "app/seasonal/artwork/SeasonalSpriteImages.h"
#include "app/seasonal/effects/SeasonalChristmasLights.h"

namespace tumbletoe {

using platform::layers::AffineTransform;
using platform::layers::Layer;

SeasonalLightPresentation::SeasonalLightPresentation(SeasonalSize size, std::uint64_t seed, Layer& parent,
                                                     const platform::Clock& clock)
    : timeline_(clock), seed_(seed) {
    const auto& timelineLayer = timeline_.layer();
    timelineLayer->setFrame({0, 0, size.width, size.height});
    timelineLayer->setFrameInterval(frameInterval);
    parent.addSublayer(timelineLayer);

    const auto bulbs = SeasonalChristmasLights::bulbs(size);
    lights_.reserve(bulbs.size());
    for (const auto& bulb : bulbs) {
        auto layer = std::make_shared<Layer>();
        const double side = SeasonalSpriteImages::christmasBulbSide;
        layer->setBounds({0, 0, side, side});
        // The socket sits at the anchor, the glass hangs below it.
        layer->setAnchorPoint({0.5, 7.0 / 12.0});
        layer->setPosition(bulb.point);
        layer->setContents(SeasonalSpriteImages::christmasBulb(bulb.color));
        layer->setContentsScale(SeasonalSpriteImages::pixelsPerPoint);
        layer->setTransform(AffineTransform::rotation(bulb.rotation));
        // Gives the bulb its look at time 0 at once, since the evaluator is set only after the
        // loop.
        layer->setOpacity(SeasonalChristmasLights::opacity(bulb.identifier, seed, 0));
        timelineLayer->addSublayer(layer);
        lights_.push_back({bulb.identifier, std::move(layer)});
    }
    timelineLayer->setEvaluator([this](double time) { showTime(time); });
}

SeasonalLightPresentation::~SeasonalLightPresentation() {
    // The evaluator captures a bare this and the layer is shared, so it may outlive this object;
    // clearing the callback first keeps it from reaching a destroyed lights_.
    timeline_.layer()->setEvaluator(nullptr);
    timeline_.layer()->removeFromSuperlayer();
}

void SeasonalLightPresentation::showTime(double time) {
    for (const Light& light : lights_)
        light.layer->setOpacity(SeasonalChristmasLights::opacity(light.identifier, seed_, time));
}

} // namespace tumbletoe
