#include "platform/glwindow/PetImageWindow.h"

#include "platform/glwindow/CompositorWatch.h"
#include "platform/glwindow/X11WindowStates.h"

#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QSurfaceFormat>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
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

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The states written on a window: its _NET_WM_STATE (`state`), none when it has none yet.
std::vector<xcb_atom_t> windowStates(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t state) {
    std::vector<xcb_atom_t> states;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    return states;
}

// The tier's state, and the one of the other tier to take away; none for the tier of ordinary
// windows.
struct TierStates {
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t wanted = XCB_ATOM_NONE;
    xcb_atom_t unwanted[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};
};

TierStates tierStates(xcb_connection_t* connection, PetImageWindow::Tier tier) {
    TierStates states;
    states.state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t below = internAtom(connection, "_NET_WM_STATE_BELOW");
    const xcb_atom_t above = internAtom(connection, "_NET_WM_STATE_ABOVE");
    if (tier == PetImageWindow::Tier::below) {
        states.wanted = below;
        states.unwanted[0] = above;
    } else if (tier == PetImageWindow::Tier::above) {
        states.wanted = above;
        states.unwanted[0] = below;
    } else {
        states.unwanted[0] = above;
        states.unwanted[1] = below;
    }
    return states;
}

// Before the window is mapped: the tier's state in the window's _NET_WM_STATE (the others kept),
// when the window was given a level; and the type of an ordinary window. Qt gives a tool window
// the utility type, and window managers (openbox among them) keep a utility window over every
// window of its program, whatever its state says: a pet placed below ordinary windows would lie
// over the program's own settings window.
void writeTierBeforeMap(WId window, std::optional<PetImageWindow::Tier> tier) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window);
    if (tier) {
        const TierStates tierAtoms = tierStates(connection, *tier);
        if (tierAtoms.state != XCB_ATOM_NONE) {
            std::vector<xcb_atom_t> states = windowStates(connection, id, tierAtoms.state);
            for (const xcb_atom_t unwanted : tierAtoms.unwanted)
                states.erase(std::remove(states.begin(), states.end(), unwanted), states.end());
            if (tierAtoms.wanted != XCB_ATOM_NONE &&
                std::find(states.begin(), states.end(), tierAtoms.wanted) == states.end())
                states.push_back(tierAtoms.wanted);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, tierAtoms.state, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(states.size()), states.data());
        }
    }
    const xcb_atom_t type = internAtom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normal = internAtom(connection, "_NET_WM_WINDOW_TYPE_NORMAL");
    if (type != XCB_ATOM_NONE && normal != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 1, &normal);
    xcb_flush(connection);
}

// A mapped window's states belong to the window manager: it is asked to change them (EWMH).
void requestTier(WId window, PetImageWindow::Tier tier) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const TierStates tierAtoms = tierStates(connection, tier);
    if (tierAtoms.state == XCB_ATOM_NONE) return;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) return;
    const auto send = [&](std::uint32_t action, xcb_atom_t first, xcb_atom_t second) {
        if (first == XCB_ATOM_NONE) return;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = static_cast<xcb_window_t>(window);
        message.type = tierAtoms.state;
        message.data.data32[0] = action; // 0 remove, 1 add
        message.data.data32[1] = first;
        message.data.data32[2] = second;
        message.data.data32[3] = 1; // an ordinary program asks
        xcb_send_event(connection, 0, screens.data->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    };
    send(0, tierAtoms.unwanted[0], tierAtoms.unwanted[1]);
    send(1, tierAtoms.wanted, XCB_ATOM_NONE);
    xcb_flush(connection);
}

// Qt makes a tool window with no parent of its own transient for the program's group when it maps
// it, which window managers treat as the utility type above; the hint is taken away once mapped.
void dropGroupTransience(WId window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    xcb_delete_property(connection, static_cast<xcb_window_t>(window), XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_flush(connection);
}

// Qt lists WM_TAKE_FOCUS in every window's WM_PROTOCOLS, which invites the window manager to hand
// the focus to a window that takes none (WM_HINTS input false): the protocol is taken out.
void refuseTakeFocus(WId window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = internAtom(connection, "WM_TAKE_FOCUS");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, static_cast<xcb_window_t>(window), protocols, XCB_ATOM_ATOM, 0, 32),
        nullptr);
    if (!reply) return;
    const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    std::vector<xcb_atom_t> kept(listed, listed + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
    std::free(reply);
    kept.erase(std::remove(kept.begin(), kept.end(), takeFocus), kept.end());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), protocols, XCB_ATOM_ATOM,
                        32, static_cast<std::uint32_t>(kept.size()), kept.data());
    xcb_flush(connection);
}

// A window the size of its display is one that window managers maximize as they map it (mutter's
// and KWin's own rule for windows too big for the work area), and mutter keeps no maximized window
// in the tier above ordinary windows, whatever its state says: a pet placed above ordinary windows
// would go behind every window raised after it. The window's Motif hints (which Qt writes without
// functions, so all of them) offer moving and resizing only, so it is not maximizable; no frame,
// as before.
void refuseMaximize(WId window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const xcb_atom_t hints = internAtom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE) return;
    constexpr std::uint32_t functionsAndDecorations = 1 | 2; // MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS
    constexpr std::uint32_t resizeAndMove = 2 | 4;           // MWM_FUNC_RESIZE, MWM_FUNC_MOVE
    const std::uint32_t values[5] = {functionsAndDecorations, resizeAndMove, 0, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), hints, hints, 32, 5,
                        values);
    xcb_flush(connection);
}

// Qt gives a window that is transparent for input an empty input shape, but a reparenting window
// manager (openbox among them) puts the window into a frame of its own that covers it and takes
// the clicks the window lets through. The frame, once there, is made as transparent for input.
// This changes the input shape of a window that is not ours: the frame belongs to the window
// manager, another client, which may make a new frame whenever it maps the window again (and never
// restores our shape on it), and gives a frame it resizes its whole input region back. So it is
// redone at the first expose after each show, once the window is mapped into whatever frame it has
// then, and after every resize, when the window's own empty input shape is set again too.
void letClicksThroughFrame(WId window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!connection || !display) return;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, static_cast<xcb_window_t>(window)), nullptr);
    if (!tree) return;
    const xcb_window_t parent = tree->parent;
    const xcb_window_t root = tree->root;
    std::free(tree);
    if (parent == XCB_WINDOW_NONE || parent == root) return;
    int eventBase = 0;
    int errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase)) return;
    // The window's own empty input shape set again, so that a window manager that shapes its frame
    // after the client's shape (openbox does so as it resizes the frame) reads it anew.
    XShapeCombineRectangles(display, static_cast<Window>(window), ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XShapeCombineRectangles(display, parent, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XFlush(display);
}

// Every pet window, in the order they lie in, bottom first, as far as their own orderings tell.
std::vector<PetImageWindow*>& petWindowStack() {
    static std::vector<PetImageWindow*> stack;
    return stack;
}

void moveInStack(PetImageWindow* window, bool toTop) {
    std::vector<PetImageWindow*>& stack = petWindowStack();
    stack.erase(std::remove(stack.begin(), stack.end(), window), stack.end());
    if (toTop)
        stack.push_back(window);
    else
        stack.insert(stack.begin(), window);
}

} // namespace

void addStatesBeforeMap(WId window, std::initializer_list<const char*> names) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    if (state == XCB_ATOM_NONE) return;
    std::vector<xcb_atom_t> states = windowStates(connection, id, state);
    for (const char* name : names) {
        const xcb_atom_t atom = internAtom(connection, name);
        if (atom != XCB_ATOM_NONE && std::find(states.begin(), states.end(), atom) == states.end())
            states.push_back(atom);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    xcb_flush(connection);
}

void keepOffTaskbarsOnAllWorkspaces(WId window) {
    addStatesBeforeMap(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) return;
    const std::uint32_t everyWorkspace = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), desktop,
                        XCB_ATOM_CARDINAL, 32, 1, &everyWorkspace);
    xcb_flush(connection);
}

PetImageWindow::PetImageWindow(QScreen* screen) : QWindow(screen), store_(this), presence_(this) {
    petWindowStack().push_back(this);
    setSurfaceType(QSurface::RasterSurface);
    // An alpha channel makes the xcb platform pick a 32-bit ARGB visual.
    QSurfaceFormat format = requestedFormat();
    format.setAlphaBufferSize(8);
    setFormat(format);
    // A tool window keeps out of the taskbar; no frame, no shadow; clicks and the keyboard go to
    // whatever lies below.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowTransparentForInput |
             Qt::WindowDoesNotAcceptFocus);
    CompositorWatch& watch = CompositorWatch::shared();
    shaped_ = !watch.isCompositing();
    compositorListener_ = watch.listen([this](bool compositing) { compositingChanged(compositing); });
}

PetImageWindow::~PetImageWindow() {
    CompositorWatch::shared().stopListening(compositorListener_);
    std::vector<PetImageWindow*>& stack = petWindowStack();
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

PetImageWindow::Tier PetImageWindow::tierOf(std::int64_t level) {
    if (level < 0) return Tier::below;
    if (level > 0) return Tier::above;
    return Tier::normal;
}

void PetImageWindow::setLevel(std::int64_t level) {
    const bool changed = !leveled_ || tierOf(level) != tierOf(level_);
    leveled_ = true;
    level_ = level;
    // The states are written with xcb rather than through Qt's stay-on-top and stay-on-bottom
    // flags: a change of Qt's flags writes the utility type again. A hidden window gets them when
    // it is shown.
    if (changed && isVisible()) requestTier(winId(), tierOf(level_));
}

std::vector<PetImageWindow::RestackStep> PetImageWindow::restackSteps(const std::vector<std::int64_t>& levels,
                                                                      std::size_t moved, bool front) {
    std::vector<RestackStep> steps;
    if (moved >= levels.size()) return steps;
    steps.push_back({moved, front});
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (i != moved && (front ? levels[i] > levels[moved] : levels[i] < levels[moved])) others.push_back(i);
    if (front) {
        // Raised one after the other, the last raised ends on top: lowest level first, and within a
        // level the lowest window first.
        std::stable_sort(others.begin(), others.end(),
                         [&](std::size_t a, std::size_t b) { return levels[a] < levels[b]; });
    } else {
        // Lowered one after the other, the last lowered ends at the bottom: highest level first, and
        // within a level the highest window first.
        std::reverse(others.begin(), others.end());
        std::stable_sort(others.begin(), others.end(),
                         [&](std::size_t a, std::size_t b) { return levels[a] > levels[b]; });
    }
    for (const std::size_t i : others) steps.push_back({i, front});
    return steps;
}

void PetImageWindow::orderFront() { order(true); }

void PetImageWindow::orderBack() { order(false); }

void PetImageWindow::order(bool front) {
    if (!isVisible()) show();
    std::vector<PetImageWindow*> tier;
    std::vector<std::int64_t> levels;
    std::size_t moved = 0;
    for (PetImageWindow* window : petWindowStack()) {
        if (window != this && (!window->isVisible() || tierOf(window->level_) != tierOf(level_))) continue;
        if (window == this) moved = tier.size();
        tier.push_back(window);
        levels.push_back(window->level_);
    }
    for (const RestackStep& step : restackSteps(levels, moved, front)) {
        PetImageWindow* window = tier[step.window];
        if (step.raise)
            window->raise();
        else
            window->lower();
        moveInStack(window, step.raise);
    }
}

void PetImageWindow::show(std::shared_ptr<const RGBA8Image> image, QPoint offset) {
    const QRect before = canvas_.imageArea(size(), devicePixelRatio());
    canvas_.setImage(std::move(image), offset);
    invalidate(QRegion(before) + canvas_.imageArea(size(), devicePixelRatio()));
}

void PetImageWindow::showChanged(std::shared_ptr<const RGBA8Image> image, const QRegion& changed) {
    const qreal ratio = devicePixelRatio() > 0 ? devicePixelRatio() : 1.0;
    const QRect before = canvas_.imageArea(size(), ratio);
    const QSize beforeSize = canvas_.image() ? QSize(canvas_.image()->width, canvas_.image()->height) : QSize();
    const QPoint offset = canvas_.offset();
    canvas_.setImage(std::move(image), offset);
    const QRect after = canvas_.imageArea(size(), ratio);
    const QSize afterSize = canvas_.image() ? QSize(canvas_.image()->width, canvas_.image()->height) : QSize();
    if (after.isEmpty() || afterSize != beforeSize) {
        invalidate(QRegion(before) + after);
        return;
    }
    // The changed device pixels, from the image's top left corner, in the window's logical pixels.
    const QPointF corner(offset.x() / ratio, height() - (offset.y() + afterSize.height()) / ratio);
    QRegion area;
    for (const QRect& rect : changed)
        area += QRectF(corner.x() + rect.x() / ratio, corner.y() + rect.y() / ratio, rect.width() / ratio,
                       rect.height() / ratio)
                    .toAlignedRect();
    invalidate(area.intersected(after));
}

void PetImageWindow::setLayers(std::vector<PetLayer> layers) {
    const QRegion before = canvas_.layerArea();
    canvas_.setLayers(std::move(layers));
    invalidate(before + canvas_.layerArea());
}

void PetImageWindow::invalidate(const QRegion& area) {
    if (area.isEmpty()) return;
    dirty_ += area;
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
    if (flags().testFlag(Qt::WindowDoesNotAcceptFocus)) refuseTakeFocus(winId());
    refuseMaximize(winId());
    writeTierBeforeMap(winId(), leveled_ ? std::optional<Tier>(tierOf(level_)) : std::nullopt);
    mappedOnce_ = false;
    QWindow::showEvent(event);
}

bool PetImageWindow::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest) {
        paintNow();
        return true;
    }
    return QWindow::event(event);
}

void PetImageWindow::exposeEvent(QExposeEvent* event) {
    // The first expose after a show comes once the window is mapped, and paints it all.
    const QRect whole(QPoint(0, 0), size());
    if (!mappedOnce_ && isExposed()) {
        mappedOnce_ = true;
        dropGroupTransience(winId());
        if (flags().testFlag(Qt::WindowTransparentForInput)) letClicksThroughFrame(winId());
        dirty_ = whole;
        notePixelSize();
        paintNow();
        return;
    }
    // The scale may have changed with the screen (a resize then paints it all); the picture itself
    // stays the last one.
    notePixelSize();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QRegion exposed = event->region().intersected(whole);
    QT_WARNING_POP
    if (!dirty_.isEmpty()) {
        dirty_ += exposed.isEmpty() ? QRegion(whole) : exposed;
        paintNow();
        return;
    }
    // Nothing changed since the last paint: the backing store holds the picture, and what the
    // window system lost is sent again, unpainted. A shaped window is exposed wherever its shape
    // grows, which is where the pet moves to at each frame.
    if (isExposed() && store_.size() == whole.size() && paints_ > 0) store_.flush(exposed.isEmpty() ? whole : exposed);
}

void PetImageWindow::compositingChanged(bool compositing) {
    shaped_ = !compositing;
    if (!handle()) return;
    if (compositing) {
        if (xcb_connection_t* connection = x11Connection()) {
            // No bounding shape: the whole window.
            xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, static_cast<xcb_window_t>(winId()), 0,
                           0, XCB_PIXMAP_NONE);
            xcb_flush(connection);
        }
    }
    // Painted again whole, which shapes the whole window when it is to be shaped.
    invalidate(QRect(QPoint(0, 0), size()));
}

// The bounding shape within the painted area becomes the backing store's covered pixels there:
// the runs of covered pixels of each of its rows are put in the shape, then the runs of the others
// taken out. In that order no pixel that stays covered leaves the shape for a moment, which would
// make the X server expose it again. Done before the flush, so that what the shape newly shows is
// drawn by it.
void PetImageWindow::reshape(const QRegion& area) {
    static_assert(sizeof(ShapeRect) == sizeof(xcb_rectangle_t));
    xcb_connection_t* connection = x11Connection();
    QPaintDevice* device = store_.paintDevice();
    if (!connection || !device || device->devType() != QInternal::Image) return;
    const auto& picture = *static_cast<const QImage*>(device);
    if (picture.depth() != 32) return;
    const qreal ratio = devicePixelRatio() > 0 ? devicePixelRatio() : 1.0;
    const QRect pixels = picture.rect();
    covered_.clear();
    uncovered_.clear();
    const auto run = [](std::vector<ShapeRect>& runs, int x, int y, int width) {
        runs.push_back(
            {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), 1});
    };
    for (const QRect& logical : area) {
        const QRect r =
            QRectF(logical.x() * ratio, logical.y() * ratio, logical.width() * ratio, logical.height() * ratio)
                .toAlignedRect()
                .intersected(pixels);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            int x = r.left();
            while (x <= r.right()) {
                const bool covered = qAlpha(row[x]) >= kCoverAlpha;
                const int start = x;
                while (x <= r.right() && (qAlpha(row[x]) >= kCoverAlpha) == covered) ++x;
                run(covered ? covered_ : uncovered_, start, y, x - start);
            }
        }
    }
    const auto id = static_cast<xcb_window_t>(winId());
    const auto combine = [&](std::uint8_t operation, const std::vector<ShapeRect>& runs) {
        if (runs.empty()) return;
        // Row by row from the top, each row's runs from the left, within each painted rectangle.
        xcb_shape_rectangles(connection, operation, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             static_cast<std::uint32_t>(runs.size()),
                             reinterpret_cast<const xcb_rectangle_t*>(runs.data()));
    };
    combine(XCB_SHAPE_SO_UNION, covered_);
    combine(XCB_SHAPE_SO_SUBTRACT, uncovered_);
}

void PetImageWindow::resizeEvent(QResizeEvent* event) {
    // The window manager gives a frame it resizes its whole input region back.
    if (mappedOnce_ && flags().testFlag(Qt::WindowTransparentForInput)) letClicksThroughFrame(winId());
    store_.resize(event->size());
    // A new size moves everything anchored to the bottom.
    dirty_ = QRect(QPoint(0, 0), event->size());
    notePixelSize();
}

void PetImageWindow::notePixelSize() {
    const QSize size = pixelSize();
    if (size == lastPixelSize_) return;
    lastPixelSize_ = size;
    if (onPixelSizeChanged && !size.isEmpty()) onPixelSizeChanged(size);
}

// Paints and flushes what changed since the last paint. A window that is not exposed keeps what
// changed for the expose that shows it, which paints everything anyway.
void PetImageWindow::paintNow() {
    if (!isExposed()) return;
    const QRect whole(QPoint(0, 0), size());
    if (whole.isEmpty()) return;
    if (store_.size() != whole.size()) {
        store_.resize(whole.size());
        dirty_ = whole;
    }
    const QRegion area = dirty_.intersected(whole);
    dirty_ = QRegion();
    if (area.isEmpty()) return;
    store_.beginPaint(area);
    if (QPaintDevice* device = store_.paintDevice()) {
        QPainter painter(device);
        canvas_.paint(painter, whole.size(), devicePixelRatio(), PetImageCanvas::Background::Clear, area);
    }
    if (shaped_) reshape(area);
    store_.endPaint();
    store_.flush(area);
    lastFlushed_ = area;
    ++paints_;
}

} // namespace platform::glwindow
