#pragma once

#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"
#include "platform/glwindow/PetImageWindow.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerCompositor.h"
#include "platform/layers/RepaintDriver.h"

#include <QRect>

#include <memory>
#include <vector>

namespace platform::glwindow {

// A decoration window of the seasonal decorations: a pet image window (frameless, translucent with
// an ARGB visual, click-through, never focused, off the taskbar and the pager, on every workspace,
// levels restacked among the pet windows of its tier) that shows a layer tree. Each transaction of
// its owner (commit()) composes the tree once into the raster backing store, and while a timeline
// under the tree runs it is composed at the frames the timelines ask for instead (30 Hz unless
// they ask for less; a transaction then shows at the next frame); only what changed is drawn
// again. Main thread only.
class SeasonalWindow final : public PetImageWindow, public layers::LayerHost {
public:
    SeasonalWindow(MainLoop& loop, const Clock& clock, QScreen* screen = nullptr);
    ~SeasonalWindow() override;

    // The tree to show; its root fills the window. Null shows nothing.
    void setContent(std::shared_ptr<layers::Layer> root);
    const std::shared_ptr<layers::Layer>& content() const { return root_; }
    // The owner changed the layers: they are composed and shown now.
    void commit();
    // Compositions so far.
    int compositionCount() const { return compositions_; }
    bool isTicking() const { return driver_ && driver_->isTicking(); }

    // LayerHost.
    void repaint() override;

protected:
    // Also sticky (_NET_WM_STATE_STICKY) before each map: on every workspace, as the pager shows it.
    void showEvent(QShowEvent* event) override;

private:
    MainLoop& loop_;
    const Clock& clock_;
    std::shared_ptr<layers::Layer> root_;
    std::unique_ptr<layers::RepaintDriver> driver_;
    std::shared_ptr<layers::LayerCompositor> compositor_;
    std::vector<QRect> changed_; // scratch: the rectangles the last composition repainted
    int compositions_ = 0;
};

} // namespace platform::glwindow
