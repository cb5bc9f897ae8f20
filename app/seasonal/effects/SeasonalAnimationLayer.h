#pragma once

#include "platform/core/Clock.h"
#include "platform/layers/TimelineLayer.h"

#include <memory>
#include <optional>

namespace tumbletoe {

// A timeline layer whose clock the seasonal coordinator runs and pauses with its scene or particle
// clock, so that what moves beneath it (the Christmas bulbs' twinkle, the snowfall) resumes where
// that clock says it is. It starts paused at local time 0.
class SeasonalAnimationLayer {
public:
    explicit SeasonalAnimationLayer(const platform::Clock& clock = platform::SystemClock::shared());

    const std::shared_ptr<platform::layers::TimelineLayer>& layer() const { return layer_; }
    // None until the first setRunning that took effect.
    std::optional<bool> isRunning() const { return running_; }

    // Makes the local time `time` now, then lets it advance (running) or hold (paused). Asking for
    // the state it is in already does nothing, the time included; a layer without a superlayer
    // ignores the call.
    void setRunning(bool running, double time);

private:
    std::shared_ptr<platform::layers::TimelineLayer> layer_;
    std::optional<bool> running_;
};

} // namespace tumbletoe
