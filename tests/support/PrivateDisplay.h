#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// A monitor on the private display's one screen, in X pixels (origin top left, y down).
struct PrivateMonitor {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct PrivateDisplayOptions {
    // The X screen; the monitors lie inside it.
    int width = 1920;
    int height = 1080;
    // Monitors to set with xrandr --setmonitor, the first taking over the screen's own (primary)
    // monitor. Empty: the screen is one monitor.
    std::vector<PrivateMonitor> monitors;
    // xcompmgr (translucent windows) and openbox (stacking, EWMH states), each ready before the
    // constructor returns: the window manager has managed a window by then.
    bool compositor = false;
    bool windowManager = false;
};

// A private Xvfb of the test's own, so that tests which start a compositor or a window manager or
// change the monitors never share a display with the tests running beside them. Started with
// -displayfd (the server picks a free number) and -noreset (monitors stay when the last client
// leaves). Everything it started is stopped when it goes away, and dies with the test process (with
// the thread that made it, in fact: make it on the test's main thread).
class PrivateDisplay {
public:
    explicit PrivateDisplay(PrivateDisplayOptions options = {});
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // False when something failed to start; `error()` says what.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // ":N".
    const std::string& name() const { return name_; }

    // Sets DISPLAY of this process to the private display (before a QGuiApplication is made) and
    // drops WAYLAND_DISPLAY.
    void useInThisProcess() const;

    // Runs a program on the private display and waits for it; its exit status (-1 when it could not
    // run). Its standard output goes to `output` when given.
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

    // xrandr --setmonitor NAME W/MMxH/MM+X+Y none, and --delmonitor NAME. Removing the first monitor
    // of the options brings back the screen's own monitor, which covers the whole screen.
    bool addMonitor(const PrivateMonitor& monitor) const;
    bool removeMonitor(const std::string& name) const;

    // Waits until the window manager has handled everything asked of it before the call (it answers
    // a frame extents request for a window of our own, and takes its requests in order): a marker
    // after which what it did to a window mapped earlier, such as giving it the focus, is done.
    // False when it gave no answer (no window manager, or the bound ran out).
    bool windowManagerCaughtUp() const;
    // The window the X server gives the keyboard to now (0 for none), as the server has it: no
    // application's own, possibly older, view of it.
    unsigned long inputFocus() const;

private:
    pid_t spawn(const std::vector<std::string>& arguments, int keepFd = -1);
    bool waitForWindowManager();
    bool waitForCompositor();
    void stopAll();

    std::string name_;
    std::string error_;
    std::vector<pid_t> children_; // started last first stopped
};

} // namespace test_support
