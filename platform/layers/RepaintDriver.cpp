#include "platform/layers/RepaintDriver.h"

#include "platform/layers/TimelineLayer.h"

namespace platform::layers {

RepaintDriver::RepaintDriver(MainLoop& loop, const Clock& clock, LayerHost& host, std::shared_ptr<Layer> root)
    : host_(host), root_(std::move(root)), frames_(loop, clock) {}

RepaintDriver::~RepaintDriver() { frames_.stop(); }

void RepaintDriver::transaction(const std::function<void()>& changes) {
    if (changes) changes();
    commit();
}

void RepaintDriver::commit() {
    host_.repaint();
    const bool running = root_ && hasRunningTimeline(*root_);
    if (running && !frames_.isRunning()) {
        // The first tick comes on the next turn of the loop with no step; the transaction has
        // just been shown, so only later ticks repaint.
        frames_.start(frameInterval, [this](const FrameTick& tick) {
            if (!tick.gap) return;
            if (root_ && hasRunningTimeline(*root_)) {
                host_.repaint();
            } else {
                frames_.stop();
            }
        });
    } else if (!running && frames_.isRunning()) {
        frames_.stop();
    }
}

} // namespace platform::layers
