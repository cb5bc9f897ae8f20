#pragma once

#include "app/seasonal/SeasonalGeometry.h"
#include "app/seasonal/effects/SeasonalAnimationLayer.h"

#include "platform/layers/Layer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tumbletoe {

// The lit Christmas bulbs of one display, over the cord and the dim glass that the decoration view
// paints: one layer a bulb under a timeline, each showing at the timeline's time the opacity that
// SeasonalChristmasLights::opacity gives for its identifier and the seed. A bulb takes 0.6 s or more
// to brighten or fade, so the timeline asks its window for 15 frames a second, not 30.
class SeasonalLightPresentation {
public:
    static constexpr double frameInterval = 1.0 / 15.0;

    struct Light {
        int identifier = 0;
        std::shared_ptr<platform::layers::Layer> layer;
    };

    // Builds the bulbs for the size under a new timeline added to `parent`, paused at time 0.
    SeasonalLightPresentation(SeasonalSize size, std::uint64_t seed, platform::layers::Layer& parent,
                              const platform::Clock& clock = platform::SystemClock::shared());
    // Takes the timeline, and the bulbs with it, from its superlayer.
    ~SeasonalLightPresentation();
    SeasonalLightPresentation(const SeasonalLightPresentation&) = delete;
    SeasonalLightPresentation& operator=(const SeasonalLightPresentation&) = delete;

    const std::vector<Light>& lights() const { return lights_; }
    SeasonalAnimationLayer& timeline() { return timeline_; }
    const SeasonalAnimationLayer& timeline() const { return timeline_; }
    std::uint64_t seed() const { return seed_; }

    // Sets every bulb's opacity for a timeline time (what the timeline does before each composition).
    void showTime(double time);

private:
    std::vector<Light> lights_;
    SeasonalAnimationLayer timeline_;
    std::uint64_t seed_;
};

} // namespace tumbletoe
