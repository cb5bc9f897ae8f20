#include "platform/layers/TimelineLayer.h"

#include <cmath>

namespace platform::layers {

namespace {

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

bool runsBeneath(const Layer& layer) {
    if (layer.isHidden()) return false;
    if (const auto* timeline = dynamic_cast<const TimelineLayer*>(&layer); timeline && timeline->isRunning())
        return true;
    for (const std::shared_ptr<Layer>& sublayer : layer.sublayers())
        if (runsBeneath(*sublayer)) return true;
    return false;
}

void evaluateBeneath(Layer& layer) {
    if (auto* timeline = dynamic_cast<TimelineLayer*>(&layer)) timeline->evaluate();
    // The evaluator may change properties only, so the list stays as it is.
    for (const std::shared_ptr<Layer>& sublayer : layer.sublayers()) evaluateBeneath(*sublayer);
}

} // namespace

TimelineLayer::TimelineLayer(const Clock& clock) : clock_(&clock) {}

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

void TimelineLayer::setEvaluator(Evaluator evaluator) {
    evaluator_ = std::move(evaluator);
    changed();
}

void TimelineLayer::evaluate() {
    if (evaluator_) evaluator_(localTime());
}

bool hasRunningTimeline(const Layer& root) { return runsBeneath(root); }

void evaluateTimelines(Layer& root) { evaluateBeneath(root); }

} // namespace platform::layers
