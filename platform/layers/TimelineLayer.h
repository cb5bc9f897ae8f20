#pragma once

#include "platform/core/Clock.h"
#include "platform/layers/Layer.h"

#include <functional>

namespace platform::layers {

// A layer with a local clock for what moves under it. The clock is paused at 0 at first; run(t)
// makes the local time t at that moment and then advances with the uptime of the given clock, and
// pause(t) holds it at t.
//
// What moves is not animated by the layers: the owner gives an evaluator, and before every
// composition the compositor calls it with the local time, and it sets the sublayers' properties
// for that time (a twinkle's opacities, a snowfall's positions). A paused timeline thus draws the
// same at any wall time, and a running one shows its start time plus the time elapsed since.
//
// While it runs, its host repaints every frame interval (by default 1/30 s): a timeline whose
// sublayers change slowly (a twinkle over seconds) may ask for a longer one.
class TimelineLayer : public Layer {
public:
    using Evaluator = std::function<void(double localTime)>;
    static constexpr double defaultFrameInterval = 1.0 / 30.0;

    explicit TimelineLayer(const Clock& clock = SystemClock::shared());

    double frameInterval() const { return frameInterval_; }
    // One that is not finite and above 0 counts as the default.
    void setFrameInterval(double seconds);

    bool isRunning() const { return running_; }
    // Local time in seconds now.
    double localTime() const;
    // A time that is not finite counts as 0.
    void run(double fromTime);
    void pause(double atTime);

    void setEvaluator(Evaluator evaluator);
    // Calls the evaluator with the local time, if there is one.
    void evaluate();

private:
    const Clock* clock_;
    bool running_ = false;
    double base_ = 0;    // local time at start_
    double started_ = 0; // uptime when it last ran
    Evaluator evaluator_;
    double frameInterval_ = defaultFrameInterval;
};

// Whether a timeline under (or at) the layer runs and is not hidden with an ancestor.
bool hasRunningTimeline(const Layer& root);
// The shortest frame interval of those timelines; 0 when none runs.
double runningTimelineInterval(const Layer& root);
// Evaluates every timeline under (or at) the layer, superlayers first.
void evaluateTimelines(Layer& root);

} // namespace platform::layers
