/*
 * Gives a layer subtree its own time and finds how often it needs repainting. run and pause store
 * a base time, localTime adds the uptime since run, and evaluate hands the result to the
 * evaluator. The free functions walk the tree recursively.
 */
#include "platform/layers/TimelineLayer.h"

#include <algorithm>
#include <cmath>

namespace platform::layers {

namespace {

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// The shortest interval of the running timelines beneath, or `shortest` when none is shorter; a
// hidden layer hides what lies beneath it.
double intervalBeneath(const Layer& layer, double shortest) {
    if (layer.isHidden()) return shortest;
    // 0 stands for no running timeline so far, so the first one found replaces it: 0, then 0.1,
    // then 0.05 ends at 0.05.
    if (const auto* timeline = dynamic_cast<const TimelineLayer*>(&layer); timeline && timeline->isRunning())
        shortest = shortest > 0 ? std::min(shortest, timeline->frameInterval()) : timeline->frameInterval();
    for (const std::shared_ptr<Layer>& sublayer : layer.sublayers()) shortest = intervalBeneath(*sublayer, shortest);
    return shortest;
}

void evaluateBeneath(Layer& layer) {
    // Hidden layers are evaluated too, unlike in intervalBeneath.
    if (auto* timeline = dynamic_cast<TimelineLayer*>(&layer)) timeline->evaluate();
    // The evaluator may change properties only, so the list stays as it is.
    for (const std::shared_ptr<Layer>& sublayer : layer.sublayers()) evaluateBeneath(*sublayer);
}

} // namespace

// Only the address is kept, so the clock must outlive the layer.
TimelineLayer::TimelineLayer(const Clock& clock) : clock_(&clock) {}

// After run(5) at uptime 100, a call at uptime 103 gives 5 + (103 - 100) = 8.
double TimelineLayer::localTime() const { return running_ ? base_ + (clock_->uptime() - started_) : base_; }

void TimelineLayer::run(double fromTime) {
    running_ = true;
    base_ = finiteOrZero(fromTime);
    started_ = clock_->uptime();
    changed();
}

void TimelineLayer::pause(double atTime) {
    running_ = false;
    base_ = finiteOrZero(atTime);
    changed();
}

void TimelineLayer::setFrameInterval(double seconds) {
    frameInterval_ = std::isfinite(seconds) && seconds > 0 ? seconds : defaultFrameInterval;
}

void TimelineLayer::setEvaluator(Evaluator evaluator) {
    evaluator_ = std::move(evaluator);
    changed();
}

void TimelineLayer::evaluate() {
    if (evaluator_) evaluator_(localTime());
}

// Relies on setFrameInterval storing only values above 0.
bool hasRunningTimeline(const Layer& root) { return runningTimelineInterval(root) > 0; }

double runningTimelineInterval(const Layer& root) { return intervalBeneath(root, 0); }

void evaluateTimelines(Layer& root) { evaluateBeneath(root); }

} // namespace platform::layers
