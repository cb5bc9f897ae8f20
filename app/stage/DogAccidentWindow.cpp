/*
 * Passes placement, frame and accidents on to its window just where they differ from what it has,
 * and reorders it when the placement is new or the window is hidden.
 */
#include "app/stage/DogAccidentWindow.h"

namespace tumbletoe {

// The window must not be null; it is used at once.
DogAccidentWindow::DogAccidentWindow(std::unique_ptr<DesktopSurfaceWindow> window) : window_(std::move(window)) {
    window_->setAlpha(1);
}

DogAccidentWindow::~DogAccidentWindow() { close(); }

void DogAccidentWindow::show(std::vector<DogAccident> accidents, const DisplayRect& in, const std::string& placement) {
    if (closed_) return;
    const bool changed = !placement_ || *placement_ != placement;
    if (changed) {
        placement_ = placement;
        window_->applyPlacement(placement);
    }
    if (!(window_->frame() == in)) window_->setFrame(in);
    if (view_.setAccidents(std::move(accidents))) window_->redrawAccidents(view_);
    if (!changed && window_->isVisible()) return;
    if (placement == "above-windows")
        window_->orderFront();
    else
        window_->orderBack();
}

void DogAccidentWindow::close() {
    if (closed_) return;
    // Set first, so the destructor's call after an explicit close() does nothing.
    closed_ = true;
    window_->orderOut();
    window_->close();
}

} // namespace tumbletoe
