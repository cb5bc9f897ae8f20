/*
 * Mirrors in one flag whether the screen's compositing selection has an owner. The constructor
 * interns the selection's atom, subscribes to XFixes notifications, then reads the current owner.
 * From then on the native event filter passes each notification for that selection to set(), which
 * tells the listeners when the flag changes. Where setup stops before the owner is read, the flag
 * keeps its initial true.
 */
#include "platform/glwindow/CompositorWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace platform::glwindow {

// Built on the first call, so that call must come once the QGuiApplication exists: a watch built
// earlier finds no connection and reports compositing for good.
CompositorWatch& CompositorWatch::shared() {
    static CompositorWatch watch;
    return watch;
}

CompositorWatch::CompositorWatch() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!connection || !display) return;
    const int screen = DefaultScreen(display);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Screen 1 takes one step from the first root; rem reaches 0 if the list ends too soon.
    for (int i = 0; i < screen && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return;
    const xcb_window_t root = screens.data->root;

    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // The 0 (only_if_exists) creates a missing atom, so a compositor that starts later is still
    // matched.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return;
    selection_ = atom->atom;
    std::free(atom);

    // The owner is asked only after the notifications are selected, so that no change falls between.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // XFixes wants the version negotiated before its other requests; only the arrival of a
        // reply matters here.
        if (xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
                connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
                nullptr)) {
            std::free(version);
            // The server assigns first_event at run time. A notifyEvent_ left at 0 means no filter
            // was installed.
            notifyEvent_ = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            xcb_xfixes_select_selection_input(connection, root, selection_,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
    }
    if (xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection_), nullptr)) {
        compositing_ = owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
}

// The static watch can outlive the application object, hence the check of instance().
CompositorWatch::~CompositorWatch() {
    if (notifyEvent_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Does not call the listener with the present state. Ids count up and are not reused, so stopping
// a stale id removes nothing.
int CompositorWatch::listen(std::function<void(bool compositing)> listener) {
    const int id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void CompositorWatch::stopListening(int id) {
    listeners_.erase(
        std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto& entry) { return entry.first == id; }),
        listeners_.end());
}

bool CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!notifyEvent_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client: 0x80 | 87 still matches code 87.
    if ((event->response_type & 0x7f) != notifyEvent_) return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != selection_) return false;
    // A new owner, or the owner's window or connection gone. Qt's own handling still sees it.
    set(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_WINDOW_NONE);
    return false;
}

// The flag is stored before the calls, so isCompositing() agrees with what a listener is told. One
// owner directly replacing another changes nothing and is not reported.
void CompositorWatch::set(bool compositing) {
    if (compositing == compositing_) return;
    compositing_ = compositing;
    // A listener may stop listening (a window closed) while it is told.
    const auto listeners = listeners_;
    // Walks the copy but looks each id up in the live list: if listener 1 stops 2, then 2 is
    // skipped and 3 still told. One added meanwhile waits for the next change.
    for (const auto& entry : listeners) {
        const auto id = entry.first;
        if (std::any_of(listeners_.begin(), listeners_.end(),
                        [id](const auto& current) { return current.first == id; }))
            entry.second(compositing);
    }
}

} // namespace platform::glwindow
