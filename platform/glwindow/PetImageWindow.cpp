#include "platform/glwindow/PetImageWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QSurfaceFormat>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::glwindow {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Out of the taskbar and the pager, on every workspace: set on the window before it is mapped, as
// the window manager reads them then. The states already there (Qt's, the placement's) are kept;
// Qt merges its own into them when it maps the window.
void keepOffTaskbarsOnAllWorkspaces(WId window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t wanted[] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE) return;

    std::vector<xcb_atom_t> states;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    for (const xcb_atom_t atom : wanted)
        if (atom != XCB_ATOM_NONE && std::find(states.begin(), states.end(), atom) == states.end())
            states.push_back(atom);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    const std::uint32_t everyWorkspace = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyWorkspace);
    xcb_flush(connection);
}

} // namespace

PetImageWindow::PetImageWindow(QScreen* screen) : QWindow(screen), store_(this), presence_(this) {
    setSurfaceType(QSurface::RasterSurface);
    // An alpha channel makes the xcb platform pick a 32-bit ARGB visual.
    QSurfaceFormat format = requestedFormat();
    format.setAlphaBufferSize(8);
    setFormat(format);
    // A tool window keeps out of the taskbar; no frame, no shadow; clicks and the keyboard go to
    // whatever lies below.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowTransparentForInput |
             Qt::WindowDoesNotAcceptFocus);
}

PetImageWindow::~PetImageWindow() = default;

void PetImageWindow::show(std::shared_ptr<const RGBA8Image> image) {
    canvas_.setImage(std::move(image));
    requestUpdate();
}

void PetImageWindow::setLayers(std::vector<PetLayer> layers) {
    canvas_.setLayers(std::move(layers));
    requestUpdate();
}

QSize PetImageWindow::pixelSize() const {
    if (width() <= 0 || height() <= 0) return {};
    const qreal ratio = devicePixelRatio();
    const auto side = [&](int points) { return std::max(1, static_cast<int>(std::lround(points * ratio))); };
    return {side(width()), side(height())};
}

QImage PetImageWindow::grabBackingStore() const {
    if (paints_ == 0) return {};
    QPaintDevice* device = const_cast<QBackingStore&>(store_).paintDevice();
    if (!device || device->devType() != QInternal::Image) return {};
    return static_cast<const QImage*>(device)->copy();
}

void PetImageWindow::showEvent(QShowEvent* event) {
    // Sent before the window is mapped; the window manager may have cleared the states when it was
    // last hidden.
    keepOffTaskbarsOnAllWorkspaces(winId());
    QWindow::showEvent(event);
}

bool PetImageWindow::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest) {
        paintNow();
        return true;
    }
    return QWindow::event(event);
}

void PetImageWindow::exposeEvent(QExposeEvent*) {
    // The scale may have changed with the screen; the picture itself stays the last one.
    notePixelSize();
    paintNow();
}

void PetImageWindow::resizeEvent(QResizeEvent* event) {
    store_.resize(event->size());
    notePixelSize();
}

void PetImageWindow::notePixelSize() {
    const QSize size = pixelSize();
    if (size == lastPixelSize_) return;
    lastPixelSize_ = size;
    if (onPixelSizeChanged && !size.isEmpty()) onPixelSizeChanged(size);
}

void PetImageWindow::paintNow() {
    if (!isExposed()) return;
    const QRect area(QPoint(0, 0), size());
    if (area.isEmpty()) return;
    if (store_.size() != area.size()) store_.resize(area.size());
    store_.beginPaint(area);
    if (QPaintDevice* device = store_.paintDevice()) {
        QPainter painter(device);
        canvas_.paint(painter, area.size(), devicePixelRatio(), PetImageCanvas::Background::Clear);
    }
    store_.endPaint();
    store_.flush(area);
    ++paints_;
}

} // namespace platform::glwindow
