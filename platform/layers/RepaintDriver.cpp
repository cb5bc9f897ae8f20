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
    const double wanted = root_ ? runningTimelineInterval(*root_) : 0;
    if (wanted > 0 && (!frames_.isRunning() || wanted != interval_)) {
        stopFrames();
        startFrames(wanted);
    } else if (wanted == 0 && frames_.isRunning()) {
        stopFrames();
    }
}

void RepaintDriver::startFrames(double interval) {
    PhaseUse& use = phaseUse()[&loop_];
    phase_ = 0;
    for (int slot = 1; slot < phases; ++slot)
        if (use[slot] < use[phase_]) phase_ = slot;
    ++use[phase_];
    interval_ = interval;
    // The transaction has just been shown, so the frames begin at a moment on the uptime clock that
    // falls in the slot, at least half a period from now.
    const double offset = interval * phase_ / phases;
    const double now = clock_.uptime();
    double first = offset + (std::floor((now - offset) / interval) + 1) * interval;
    if (first - now < interval / 2) first += interval;
    frames_.startAt(interval, first, [this](const FrameTick&) {
        const double wanted = root_ ? runningTimelineInterval(*root_) : 0;
        if (wanted == 0) {
            stopFrames();
            return;
        }
        host_.repaint();
        // A timeline that asks for another pace now: the frames follow it from the next one.
        if (wanted != interval_) {
            stopFrames();
            startFrames(wanted);
        }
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
