#include "platform/layers/RepaintDriver.h"

#include "platform/layers/TimelineLayer.h"

#include <array>
#include <cmath>
#include <unordered_map>

namespace platform::layers {
namespace {

// How many running drivers of each loop use each slot.
using PhaseUse = std::array<int, RepaintDriver::phases>;

// Never destroyed: drivers owned by objects that outlive main() still stop their frames.
std::unordered_map<const MainLoop*, PhaseUse>& phaseUse() {
    static auto* use = new std::unordered_map<const MainLoop*, PhaseUse>();
    return *use;
}

} // namespace

RepaintDriver::RepaintDriver(MainLoop& loop, const Clock& clock, LayerHost& host, std::shared_ptr<Layer> root)
    : loop_(loop), clock_(clock), host_(host), root_(std::move(root)), frames_(loop, clock) {}

RepaintDriver::~RepaintDriver() { stopFrames(); }

void RepaintDriver::transaction(const std::function<void()>& changes) {
    if (changes) changes();
    commit();
}

void RepaintDriver::commit() {
    host_.repaint();
    const bool running = root_ && hasRunningTimeline(*root_);
    if (running && !frames_.isRunning())
        startFrames();
    else if (!running && frames_.isRunning())
        stopFrames();
}

void RepaintDriver::startFrames() {
    PhaseUse& use = phaseUse()[&loop_];
    phase_ = 0;
    for (int slot = 1; slot < phases; ++slot)
        if (use[slot] < use[phase_]) phase_ = slot;
    ++use[phase_];
    // The transaction has just been shown, so the frames begin at a moment on the uptime clock that
    // falls in the slot, at least half a period from now.
    const double offset = frameInterval * phase_ / phases;
    const double now = clock_.uptime();
    double first = offset + (std::floor((now - offset) / frameInterval) + 1) * frameInterval;
    if (first - now < frameInterval / 2) first += frameInterval;
    frames_.startAt(frameInterval, first, [this](const FrameTick&) {
        if (root_ && hasRunningTimeline(*root_))
            host_.repaint();
        else
            stopFrames();
    });
}

void RepaintDriver::stopFrames() {
    if (!frames_.isRunning()) return;
    frames_.stop();
    const auto use = phaseUse().find(&loop_);
    if (use == phaseUse().end()) return;
    --use->second[phase_];
    for (const int count : use->second)
        if (count > 0) return;
    phaseUse().erase(use);
}

} // namespace platform::layers
