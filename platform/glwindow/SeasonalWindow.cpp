#include "platform/glwindow/SeasonalWindow.h"

#include "platform/glwindow/X11WindowStates.h"
#include "platform/layers/TimelineLayer.h"

namespace platform::glwindow {

SeasonalWindow::SeasonalWindow(MainLoop& loop, const Clock& clock, QScreen* screen)
    : PetImageWindow(screen), loop_(loop), clock_(clock) {
    // A new size (or scale) is composed at once, not at the owner's next transaction.
    onPixelSizeChanged = [this](QSize) { repaint(); };
}

SeasonalWindow::~SeasonalWindow() { driver_.reset(); }

void SeasonalWindow::setContent(std::shared_ptr<layers::Layer> root) {
    driver_.reset();
    root_ = std::move(root);
    compositor_.reset();
    if (!root_) {
        show(nullptr);
        return;
    }
    driver_ = std::make_unique<layers::RepaintDriver>(loop_, clock_, *this, root_);
}

void SeasonalWindow::showEvent(QShowEvent* event) {
    PetImageWindow::showEvent(event);
    addStatesBeforeMap(winId(), {"_NET_WM_STATE_STICKY"});
}

void SeasonalWindow::commit() {
    if (!driver_) return;
    // While the frames run for a running timeline the next one (within its interval) shows the
    // change: a second composition in the same period would only cost the main thread.
    if (driver_->isTicking() && layers::hasRunningTimeline(*root_)) return;
    driver_->commit();
}

void SeasonalWindow::repaint() {
    if (!root_) return;
    const QSize size = pixelSize();
    if (size.isEmpty()) return;
    const double scale = devicePixelRatio() > 0 ? devicePixelRatio() : 1.0;
    if (!compositor_ || compositor_->deviceScale() != scale) {
        compositor_ = std::make_shared<layers::LayerCompositor>(scale);
        // In the backing store's own word order, so neither the compositor nor each paint has to
        // convert the picture's pixels.
        compositor_->setOutputOrder(ChannelOrder::argb32);
    }
    compositor_->compose(*root_, size.width(), size.height());
    ++compositions_;
    // The canvas keeps the compositor's own image, valid until its next composition, which only
    // this window makes (and then hands over again); the compositor lives as long as the canvas
    // holds the picture. Only the tiles the compositor repainted are painted and flushed again.
    changed_.clear();
    for (const layers::ImageRect& rect : compositor_->lastRepainted())
        changed_.emplace_back(rect.x, rect.y, rect.width, rect.height);
    QRegion changed;
    changed.setRects(changed_.data(), static_cast<int>(changed_.size()));
    showChanged(std::shared_ptr<const RGBA8Image>(compositor_, &compositor_->image()), changed);
}

} // namespace platform::glwindow
