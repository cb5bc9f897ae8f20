/*
 * Runs or pauses a timeline layer at a given local time, remembering the last state applied.
 */
#include "app/seasonal/effects/SeasonalAnimationLayer.h"

namespace tumbletoe {

SeasonalAnimationLayer::SeasonalAnimationLayer(const platform::Clock& clock)
    : layer_(std::make_shared<platform::layers::TimelineLayer>(clock)) {}

void SeasonalAnimationLayer::setRunning(bool running, double time) {
    if (running_ == running) return;
    // Leaves running_ unchanged, so the same request still takes effect once the layer is
    // attached.
    if (layer_->superlayer() == nullptr) return;
    if (running)
        layer_->run(time);
    else
        layer_->pause(time);
    running_ = running;
}

} // namespace tumbletoe
