#include "platform/glwindow/SeasonalWindow.h"

#include "platform/layers/TimelineLayer.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::glwindow {
namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

// Adds a state to a window that is not mapped yet, keeping the others.
void addStateBeforeMap(WId window, const char* name) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t wanted = atom(connection, name);
    if (state == XCB_ATOM_NONE || wanted == XCB_ATOM_NONE) return;
    std::vector<xcb_atom_t> states;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    if (std::find(states.begin(), states.end(), wanted) != states.end()) return;
    states.push_back(wanted);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    xcb_flush(connection);
}

} // namespace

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
    addStateBeforeMap(winId(), "_NET_WM_STATE_STICKY");
}

void SeasonalWindow::commit() {
    if (!driver_) return;
    // While the frames run for a running timeline the next one (within 1/30 s) shows the change:
    // a second composition in the same period would only cost the main thread.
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
    // holds the picture.
    show(std::shared_ptr<const RGBA8Image>(compositor_, &compositor_->image()));
}

} // namespace platform::glwindow
