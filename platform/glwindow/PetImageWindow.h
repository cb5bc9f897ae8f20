#pragma once

#include "platform/core/PointerService.h"
#include "platform/glwindow/PetImageCanvas.h"
#include "platform/qt/QtPointer.h"

#include <QBackingStore>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

namespace platform::glwindow {

// The pet's window: a frameless, translucent (ARGB visual), click-through window that never takes
// the focus and stays out of the taskbar and the pager. It paints the latest image the renderer
// handed over, with the 2D layers (PetImageCanvas), into a raster backing store; it draws no 3D
// itself. It paints when a new image or new layers arrive (coalesced to one paint per turn of the
// event loop) and when the window system exposes it; an expose repaints the last image and asks
// the renderer for nothing. Main thread only.
//
// One drawing path serves every pet on Linux, so there is no fallback view. The two views of the
// desktop version differ in how the scene reaches the screen: one renders off screen into the
// view's own drawables under a display link, the fallback lets the system's scene view render and
// paces steps from its update events. Here the frame driver paces steps on the main loop and the
// render thread draws every view off screen into images, whatever the window system is; the
// window only paints images, which needs no OpenGL and cannot fail the way a drawable can. Where
// OpenGL cannot start there is no second renderer that could, so the renderer reports its failure
// ("OpenGL graphics is unavailable.") instead of switching views.
class PetImageWindow : public QWindow, public PetViewPresence {
public:
    explicit PetImageWindow(QScreen* screen = nullptr);
    ~PetImageWindow() override;

    using QWindow::show;
    // The renderer's newest image, premultiplied or not as it says; null shows nothing.
    void show(std::shared_ptr<const RGBA8Image> image);
    void setLayers(std::vector<PetLayer> layers);
    const PetImageCanvas& canvas() const { return canvas_; }

    // The window's size in device pixels, each side rounded and at least 1: the size the renderer
    // draws at. Empty while the window has no size.
    QSize pixelSize() const;
    // Called when pixelSize() changes (a resize, or a move to a screen of another scale), so the
    // renderer can draw a frame of the new size without a step.
    std::function<void(QSize pixelSize)> onPixelSizeChanged;

    // Paints so far; a copy of the backing store's picture (null before the first paint, and on a
    // window system whose backing store is not an image).
    int paintCount() const { return paints_; }
    QImage grabBackingStore() const;

    // PetViewPresence: the view fills the window.
    bool isInWindow() const override { return true; }
    bool isWindowMinimised() const override { return presence_.isWindowMinimised(); }
    bool isHidden() const override { return presence_.isHidden(); }
    PointerPoint fromGlobal(PointerPoint global) const override { return presence_.fromGlobal(global); }
    std::optional<double> screenRefreshRate() const override { return presence_.screenRefreshRate(); }

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintNow();
    void notePixelSize();

    QBackingStore store_;
    PetImageCanvas canvas_;
    QtWindowPresence presence_;
    QSize lastPixelSize_;
    int paints_ = 0;
};

} // namespace platform::glwindow
