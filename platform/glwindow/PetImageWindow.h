#pragma once

#include "platform/core/PointerService.h"
#include "platform/glwindow/PetImageCanvas.h"
#include "platform/qt/QtPointer.h"

#include <QBackingStore>
#include <QWindow>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::glwindow {

// The pet's window: a frameless, translucent (ARGB visual), click-through window that never takes
// the focus and stays out of the taskbar and the pager. It paints the latest image the renderer
// handed over, with the 2D layers (PetImageCanvas), into a raster backing store; it draws no 3D
// itself. It paints when a new image or new layers arrive (coalesced to one paint per turn of the
// event loop) and when the window system exposes it; an expose repaints the last image and asks
// the renderer for nothing. A new image repaints and flushes to the window system only what it and
// the image before it cover (or what the caller says changed), so the rest of a display-sized
// window costs nothing a frame; new layers, an expose or a resize repaint it all. Main thread only.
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
    // The renderer's newest image, premultiplied or not as it says, its bottom left corner offset
    // from the window's (device pixels, y up; PetImageCanvas); null shows nothing.
    void show(std::shared_ptr<const RGBA8Image> image, QPoint offset = {});
    // The same where the caller knows that, the image's size and offset unchanged, only `changed`
    // differs from the image shown before (device pixels of the image, y down from its top row).
    void showChanged(std::shared_ptr<const RGBA8Image> image, const QRegion& changed);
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
    // What the last paint drew and flushed to the window system, in logical pixels.
    const QRegion& lastFlushed() const { return lastFlushed_; }

    // Without a compositing manager (CompositorWatch) the window system shows a translucent window's
    // pixels with their alpha ignored: the transparent rest of a display-sized window would hide the
    // desktop in black. The window then takes an X shape (its bounding shape; the input shape stays
    // the empty one of a click-through window) of what its picture covers: the pixels of at least
    // half alpha. Each paint reshapes only the area it painted. What lies below that (soft shadows,
    // faint glows) is left out, and the covered pixels show their premultiplied colour, the picture
    // over black, which darkens only the edge pixels of partial cover. With a compositor the window
    // has no shape, as it then needs none. Follows the compositor as it starts and stops.
    bool isShaped() const { return shaped_; }

    // Stacking. A level in the stage's integer order, where 0 is the level of ordinary windows: a
    // level below 0 puts the window in the window manager's tier below ordinary windows
    // (_NET_WM_STATE_BELOW), one above 0 in the tier above them (_NET_WM_STATE_ABOVE), 0 among
    // them; a window never given a level keeps whatever states it has. Within a tier the pet
    // windows keep their levels' order: each ordering below restacks the other shown pet windows of
    // the tier so that a higher level lies over a lower one.
    enum class Tier { below, normal, above };
    static Tier tierOf(std::int64_t level);
    void setLevel(std::int64_t level);
    std::int64_t level() const { return level_; }
    // Shows the window at the front or at the back of its level.
    void orderFront();
    void orderBack();

    // One step of a restack: raise (to the top of the tier) or lower (to its bottom) a window.
    struct RestackStep {
        std::size_t window;
        bool raise;
        bool operator==(const RestackStep&) const = default;
    };
    // The steps that put window `moved` of the shown windows of one tier, whose levels are given in
    // their present order from the bottom up, at the front (or back) of its level while every
    // window keeps its level's place: the moved window first, then the windows of higher levels
    // raised, lowest level first (front), or those of lower levels lowered, highest level first
    // (back). Windows of one level keep their order.
    static std::vector<RestackStep> restackSteps(const std::vector<std::int64_t>& levels, std::size_t moved,
                                                 bool front);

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
    void invalidate(const QRegion& area);
    void notePixelSize();
    void order(bool front);
    void compositingChanged(bool compositing);
    void reshape(const QRegion& area);

    QBackingStore store_;
    PetImageCanvas canvas_;
    QtWindowPresence presence_;
    QSize lastPixelSize_;
    QRegion dirty_; // logical pixels to paint at the next paint
    QRegion lastFlushed_;
    int paints_ = 0;
    std::int64_t level_ = 0;
    // A level was set: the window's tier state is ours to write.
    bool leveled_ = false;
    bool mappedOnce_ = false;
    bool shaped_ = false;
    int compositorListener_ = 0;
    // Scratch for reshaping (xcb_rectangle_t's layout), kept between paints so that a frame
    // allocates nothing once they have grown.
    struct ShapeRect {
        std::int16_t x, y;
        std::uint16_t width, height;
    };
    std::vector<ShapeRect> covered_;
    std::vector<ShapeRect> uncovered_;
    // The least alpha of a pixel in the shape: half.
    static constexpr int kCoverAlpha = 128;
};

} // namespace platform::glwindow
