/*
 * Starts an Xvfb server and then, as the options ask, sets monitors with xrandr and starts openbox
 * and xcompmgr. The constructor works in that order and stops at the first failure, leaving a
 * message in error_. Every later step depends on name_, known only once the server has written its
 * display number to a pipe. Readiness of the window manager and the compositor is read from the X
 * server itself, over short-lived xcb connections. children_ keeps the process ids until they are
 * stopped.
 */
#include "tests/support/PrivateDisplay.h"

#include "tests/support/ChildProcess.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;
// Bounds each wait on its own, not the whole constructor, which can go through several of them in
// turn.
constexpr auto startTimeout = std::chrono::seconds(20);

// The environment of a child: ours with DISPLAY replaced and WAYLAND_DISPLAY dropped.
std::vector<std::string> childEnvironment(const std::string& display) {
    std::vector<std::string> result;
    for (std::string& entry : environmentOfThisProcess()) {
        // A program that finds WAYLAND_DISPLAY may open its windows in the desktop's Wayland
        // session instead of on the display given here.
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")) continue;
        result.push_back(std::move(entry));
    }
    // Empty for Xvfb itself, which is a server and needs no display.
    if (!display.empty()) result.push_back("DISPLAY=" + display);
    return result;
}

// Converts at 96 pixels to the inch: 1920 pixels give 508 mm. At least 1, so that a tiny monitor
// never gets a size of zero.
std::string millimetres(int pixels) { return std::to_string(std::max(1L, std::lround(pixels * 25.4 / 96))); }

// An 800 by 600 monitor at x 1920, y 0 becomes "800/212x600/159+1920+0".
std::string monitorGeometry(const PrivateMonitor& m) {
    return std::to_string(m.width) + "/" + millimetres(m.width) + "x" + std::to_string(m.height) + "/" +
           millimetres(m.height) + "+" + std::to_string(m.x) + "+" + std::to_string(m.y);
}

// The 0 in the request makes the server create a name it does not know yet, so the atom is usable
// even before the window manager has used it. xcb replies are allocated with malloc and belong to
// the caller; free accepts the null of a failed request.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

// Polls `ready` on a connection to the display until it holds or the start timeout passes.
template <class Ready> bool pollDisplay(const std::string& display, Ready ready) {
    // xcb_connect returns an object even when it fails, and that object has to be disconnected as
    // well.
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    bool result = false;
    const auto deadline = Clock::now() + startTimeout;
    // The condition is tried at least once. Each try uses the same connection, so a window made by
    // one try still exists for the next and goes away at the disconnect.
    while (!(result = ready(connection, root)) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    xcb_disconnect(connection);
    return result;
}

} // namespace

PrivateDisplay::PrivateDisplay(PrivateDisplayOptions options) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe out of programs that are not meant to have it. Xvfb does need
    // the write end, under the very number on its command line, so it is also passed to
    // forkAndExec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = "no pipe for -displayfd";
        return;
    }
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    const pid_t xvfb = forkAndExec(
        {"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        childEnvironment(""), pipeFds[1], -1);
    // With our copy closed, the read below sees the end of the pipe if the server dies.
    close(pipeFds[1]);
    if (xvfb < 0) {
        close(pipeFds[0]);
        error_ = "Xvfb could not be started";
        return;
    }
    // Recorded at once, so that the destructor stops the server even when a later step returns
    // early with an error.
    children_.push_back(xvfb);
    std::string number;
    const auto deadline = Clock::now() + startTimeout;
    // The number may arrive in pieces; only the newline shows that it is complete.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd entry{pipeFds[0], POLLIN, 0};
        // Waiting at most 100 ms at a time brings the loop back to its deadline; an interrupted
        // poll also comes through here.
        if (poll(&entry, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count <= 0) break; // the server ended without a display
        number.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb gave no display number";
        return;
    }
    // "99\n" from the server becomes ":99".
    name_ = ":" + number.substr(0, number.find('\n'));

    for (std::size_t i = 0; i < options.monitors.size(); ++i) {
        // Only the first monitor takes the output called screen. The others name none, since an
        // output belongs to one monitor at a time and would be taken away from the first. All are
        // set before openbox starts, so it finds the final layout.
        const PrivateMonitor& monitor = options.monitors[i];
        const int status =
            run({"xrandr", "--setmonitor", monitor.name, monitorGeometry(monitor), i == 0 ? "screen" : "none"});
        if (status != 0) {
            error_ = "xrandr --setmonitor " + monitor.name + " failed (" + std::to_string(status) + ")";
            return;
        }
    }
    if (options.windowManager) {
        // A failed start is stored too; it then shows up as a wait that fails, and stopAll skips
        // ids that are not positive.
        children_.push_back(spawn({"openbox", "--sm-disable"}));
        if (!waitForWindowManager()) {
            error_ = "openbox did not start managing windows";
            return;
        }
    }
    if (options.compositor) {
        children_.push_back(spawn({"xcompmgr"}));
        if (!waitForCompositor()) {
            error_ = "xcompmgr did not start";
            return;
        }
    }
}

PrivateDisplay::~PrivateDisplay() { stopAll(); }

void PrivateDisplay::stopAll() {
    // Backwards, so that the window manager and the compositor are stopped before the X server
    // they are connected to.
    for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
        if (*child > 0) stopChild(*child);
    }
    children_.clear();
}

// Does not wait for the program: the caller has to keep the returned id, or stopAll will not know
// of it.
pid_t PrivateDisplay::spawn(const std::vector<std::string>& arguments, int keepFd) {
    return forkAndExec(arguments, childEnvironment(name_), keepFd, -1);
}

void PrivateDisplay::useInThisProcess() const {
    setenv("DISPLAY", name_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
}

int PrivateDisplay::run(const std::vector<std::string>& arguments, std::string* output) const {
    int pipeFds[2] = {-1, -1};
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = forkAndExec(arguments, childEnvironment(name_), -1, output ? pipeFds[1] : -1);
    if (output) {
        close(pipeFds[1]);
        // All output is read before waiting for the exit. A program that fills the pipe blocks
        // until someone reads, so waiting first could hang both sides.
        if (pid > 0) {
            char buffer[4096];
            ssize_t count;
            while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
                if (count > 0) output->append(buffer, static_cast<std::size_t>(count));
            }
        }
        close(pipeFds[0]);
    }
    return pid > 0 ? waitForExit(pid) : -1;
}

bool PrivateDisplay::addMonitor(const PrivateMonitor& monitor) const {
    return run({"xrandr", "--setmonitor", monitor.name, monitorGeometry(monitor), "none"}) == 0;
}

bool PrivateDisplay::removeMonitor(const std::string& name) const { return run({"xrandr", "--delmonitor", name}) == 0; }

bool PrivateDisplay::windowManagerCaughtUp() const {
    // A probe window asks for its frame extents once; the answer comes after everything asked
    // before it. The probe goes with the connection.
    xcb_window_t probe = XCB_WINDOW_NONE;
    xcb_atom_t extents = XCB_ATOM_NONE;
    return pollDisplay(name_, [&](xcb_connection_t* connection, xcb_window_t root) {
        // Only the first try creates the probe and sends the request; later tries just look for
        // the answer. The probe is never mapped, as this request is meant for windows not yet
        // shown.
        if (probe == XCB_WINDOW_NONE) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            extents = atom(connection, "_NET_FRAME_EXTENTS");
            probe = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = probe;
            message.type = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
            // Sent to the root window with the two substructure masks, which is how EWMH messages
            // reach the window manager.
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
            xcb_flush(connection);
        }
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        // The answer is four 32-bit numbers, 16 bytes; a property that is not set yet has length
        // 0.
        const bool present = reply && xcb_get_property_value_length(reply) == 16;
        std::free(reply);
        return present;
    });
}

// Also 0 when the display cannot be reached. The X protocol's special focus value 1, PointerRoot,
// is passed on as it is, so the result is not always a window.
unsigned long PrivateDisplay::inputFocus() const {
    xcb_connection_t* connection = xcb_connect(name_.c_str(), nullptr);
    unsigned long focus = 0;
    if (!xcb_connection_has_error(connection)) {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        if (reply) focus = reply->focus;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return focus;
}

// Openbox names its check window on the root before it manages windows: the first window mapped
// after that stays unmanaged and unmapped. So a probe window is mapped, and mapped again, until the
// window manager has taken it in (viewable and in its client list); it is then destroyed, and gone
// from the list before the tests map theirs.
bool PrivateDisplay::waitForWindowManager() {
    const bool announced = pollDisplay(name_, [](xcb_connection_t* connection, xcb_window_t root) {
        const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        // One window id of 4 bytes.
        const bool present = reply && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        return present;
    });
    if (!announced) return false;

    // The connection used by pollDisplay is already closed and would have taken the probe with it,
    // so the probe gets one that lasts until the end of this method.
    xcb_connection_t* connection = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t clientList = atom(connection, "_NET_CLIENT_LIST");
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // Reads up to 4096 window ids afresh on each call; the length is in bytes, hence the division
    // by 4. A missing list has length 0 and finds nothing.
    const auto listed = [&] {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen->root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        bool found = false;
        if (reply) {
            const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            found = std::find(windows, windows + count, probe) != windows + count;
        }
        std::free(reply);
        return found;
    };
    const auto mapped = [&] {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, probe), nullptr);
        // Viewable means that the window and all its ancestors are mapped, so a probe placed
        // inside a frame that is not shown yet does not count.
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    };
    bool managed = false;
    const auto deadline = Clock::now() + startTimeout;
    // A quarter of a second at first, then longer, so that a busy window manager is not interrupted
    // while it takes the probe in.
    auto patience = std::chrono::milliseconds(250);
    while (!managed && Clock::now() < deadline) {
        // Mapping a window that is already mapped does nothing, so it is unmapped first to make
        // each round a new request.
        xcb_unmap_window(connection, probe);
        xcb_map_window(connection, probe);
        xcb_flush(connection);
        const auto again = std::min(deadline, Clock::now() + patience);
        // The rounds last 250, 500, 1000 and then 2000 ms each, the last one cut short by the
        // deadline.
        patience = std::min(patience * 2, std::chrono::milliseconds(2000));
        // The assignment carries the latest answer out to the outer loop, which ends on it.
        while (!(managed = mapped() && listed()) && Clock::now() < again) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    xcb_destroy_window(connection, probe);
    xcb_flush(connection);
    // The window manager updates its list some time after the window is destroyed. This wait is
    // bounded, and running out of time does not change the result.
    const auto gone = Clock::now() + std::chrono::seconds(5);
    while (managed && listed() && Clock::now() < gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    xcb_disconnect(connection);
    return managed;
}

// A compositing manager owns the _NET_WM_CM_S0 selection.
bool PrivateDisplay::waitForCompositor() {
    // The 0 in the name is the screen number, the one given to Xvfb. The atom exists as soon as it
    // is asked for, so only an owner shows that the compositor runs.
    return pollDisplay(name_, [](xcb_connection_t* connection, xcb_window_t) {
        const xcb_atom_t selection = atom(connection, "_NET_WM_CM_S0");
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    });
}

} // namespace test_support
