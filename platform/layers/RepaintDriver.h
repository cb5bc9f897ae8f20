#pragma once

#include "platform/core/Clock.h"
#include "platform/core/FrameDriver.h"
#include "platform/core/MainLoop.h"
#include "platform/layers/Layer.h"
#include "platform/layers/TimelineLayer.h"

#include <functional>
#include <memory>

namespace platform::layers {

// Whatever shows a layer tree: a window, or a test's fake. It composes the tree and puts the
// picture on screen when told.
class LayerHost {
public:
    virtual ~LayerHost() = default;
    virtual void repaint() = 0;
};

// Tells a host when to repaint its tree. A transaction (one configuration or one tick of the
// owner) changes the layers and then ends with one repaint. While a timeline under the root runs,
// a frame driver repaints as well, at the shortest frame interval the running timelines ask for
// (30 Hz unless they ask for less); with no timeline running nothing repaints between
// transactions. The frames of the drivers on one loop are spread over the period in `phases`
// slots (a new run takes the one fewest others use), so windows whose timelines start in one
// transaction do not all repaint in the same turn of the loop. Main thread only.
class RepaintDriver {
public:
    static constexpr double frameInterval = TimelineLayer::defaultFrameInterval;
    static constexpr int phases = 4;

    RepaintDriver(MainLoop& loop, const Clock& clock, LayerHost& host, std::shared_ptr<Layer> root);
    ~RepaintDriver();
    RepaintDriver(const RepaintDriver&) = delete;
    RepaintDriver& operator=(const RepaintDriver&) = delete;

    // Runs the changes, then repaints once and starts or stops the frames for the timelines.
    void transaction(const std::function<void()>& changes);
    // Ends a transaction whose changes were made already.
    void commit();

    const std::shared_ptr<Layer>& root() const { return root_; }
    bool isTicking() const { return frames_.isRunning(); }
    // The interval of the frames while they run.
    double interval() const { return interval_; }
    // The slot of the period the frames fall in while they run (0 to phases - 1).
    int phase() const { return phase_; }

private:
    void startFrames(double interval);
    void stopFrames();

    MainLoop& loop_;
    const Clock& clock_;
    LayerHost& host_;
    std::shared_ptr<Layer> root_;
    FrameDriver frames_;
    int phase_ = 0;
    double interval_ = frameInterval;
};

} // namespace platform::layers
