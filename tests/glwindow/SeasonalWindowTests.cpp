// The seasonal decorations' windows on a private X display with two monitors, a compositor and a
// window manager (openbox): two 32-bit windows per monitor over its usable frame, the pet's level
// between them, the window manager's states per placement, clicks through them, re-levelling, and
// a monitor's pair closed when the monitor goes.
#include "app/seasonal/coordinator/SeasonalCoordinator.h"
#include "app/stage/DesktopWindowPlacement.h"
#include "app/ui/SeasonalDecorations.h"

#include "platform/core/Clock.h"
#include "platform/core/testing/FakeSessionEvents.h"
#include "platform/glwindow/PetImageWindow.h"
#include "platform/glwindow/SeasonalWindow.h"
#include "platform/qt/QtDisplayList.h"
#include "platform/qt/QtMainLoop.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/OrdinaryWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

const test_support::PrivateDisplay* privateDisplay = nullptr;
using test_support::waitFor;

std::string hex(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

std::string run(const std::vector<std::string>& command, int* status = nullptr) {
    std::string output;
    const int result = privateDisplay->run(command, &output);
    if (status) *status = result;
    return output;
}

// A number after "label:" in xwininfo's report.
long field(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label + ":");
    return at == std::string::npos ? -1 : std::strtol(report.c_str() + at + label.size() + 1, nullptr, 10);
}

// The child of the root that holds the window (the window manager's frame, or the window itself).
unsigned long topLevel(WId window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    auto id = static_cast<xcb_window_t>(window);
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr);
        if (!tree) return id;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) return id;
        id = parent;
    }
}

// The root's children as xwininfo lists them, top first.
std::vector<unsigned long> rootChildren() {
    std::istringstream lines(run({"xwininfo", "-root", "-children"}));
    std::vector<unsigned long> ids;
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("0x");
        if (at == std::string::npos || line.find("Root window") != std::string::npos ||
            line.find("Parent window") != std::string::npos)
            continue;
        ids.push_back(std::strtoul(line.c_str() + at, nullptr, 16));
    }
    return ids;
}

// Position from the top in xwininfo's list (0 topmost), -1 when absent.
long depth(const std::vector<unsigned long>& children, WId window) {
    const auto found = std::find(children.begin(), children.end(), topLevel(window));
    return found == children.end() ? -1 : static_cast<long>(found - children.begin());
}

// A panel along the top of the whole screen, 30 pixels high, that reserves its strip: the window
// manager takes it from the work area, and Qt from each screen's available geometry. (Without it a
// window covering a whole monitor looks full-screen to the window manager, which raises it over
// everything.)
class Panel final : public QRasterWindow {
public:
    Panel() {
        setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        setGeometry(0, 0, 1920, 30);
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11->connection();
        const auto id = static_cast<xcb_window_t>(winId());
        const xcb_atom_t type = atom(connection, "_NET_WM_WINDOW_TYPE");
        const xcb_atom_t dock = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 1, &dock);
        const std::uint32_t strut[12] = {0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                            32, 4, strut);
        xcb_flush(connection);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::darkGray); }

private:
    static xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    }
};

using test_support::OrdinaryWindow;

class SeasonalWindowsOnXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loop_ = std::make_unique<platform::QtMainLoop>(); }
    static void TearDownTestSuite() { loop_.reset(); }
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        session_ = std::make_unique<platform::FakeSessionEvents>(*loop_);
        windows_ = std::make_unique<SeasonalDesktopWindows>(*loop_, platform::SystemClock::shared());
        SeasonalCoordinatorServices services;
        services.loop = loop_.get();
        services.clock = &platform::SystemClock::shared();
        services.displays = &screens_;
        services.session = session_.get();
        services.windows = windows_.get();
        coordinator_ = std::make_unique<SeasonalCoordinator>(std::move(services));
    }
    void TearDown() override { coordinator_.reset(); }

    platform::glwindow::SeasonalWindow& native(SeasonalSurfaceWindow& window) {
        return static_cast<SeasonalDesktopWindow&>(window).nativeWindow();
    }
    std::vector<platform::glwindow::SeasonalWindow*> natives() {
        std::vector<platform::glwindow::SeasonalWindow*> result;
        for (const auto& [id, surface] : coordinator_->surfaces()) {
            result.push_back(&native(surface->backgroundWindow()));
            result.push_back(&native(surface->foregroundWindow()));
        }
        return result;
    }
    static std::string states(WId window) { return run({"xprop", "-id", hex(window), "_NET_WM_STATE"}); }
    static bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

    static inline std::unique_ptr<platform::QtMainLoop> loop_;
    platform::QtDisplayList screens_;
    std::unique_ptr<platform::FakeSessionEvents> session_;
    std::unique_ptr<SeasonalDesktopWindows> windows_;
    std::unique_ptr<SeasonalCoordinator> coordinator_;
    platform::Uuid owner_ = platform::Uuid::random();
};

TEST_F(SeasonalWindowsOnXvfb, TwoWindowsPerMonitorAroundThePetAndClicksGoThrough) {
    Panel panel;
    panel.show();
    ASSERT_TRUE(waitFor([&] {
        const auto screens = QGuiApplication::screens();
        return std::all_of(screens.begin(), screens.end(),
                           [](QScreen* screen) { return screen->availableGeometry().height() == 1050; });
    })) << QGuiApplication::primaryScreen()->availableGeometry().height();

    OrdinaryWindow ordinary;
    ordinary.setTitle("Editor");
    ordinary.setGeometry(400, 200, 1200, 600); // across both monitors
    ordinary.show();
    ASSERT_TRUE(waitFor([&] { return ordinary.isExposed(); }, 15000));

    // A stand-in for the pet on the left monitor at the pet's level for "above-icons".
    platform::glwindow::PetImageWindow pet;
    pet.setGeometry(100, 100, 300, 300);
    pet.setLevel(DesktopWindowPlacement::forPlacement("above-icons").level);
    pet.orderFront();
    ASSERT_TRUE(waitFor([&] { return pet.isExposed(); }));

    coordinator_->configure(owner_, {{"seasonalTheme", "easter"}, {"seasonalPlacement", "above-icons"}}, nullptr);
    coordinator_->setState(owner_, true, false);
    ASSERT_EQ(coordinator_->surfaces().size(), 2u);
    ASSERT_TRUE(waitFor([&] {
        const auto all = natives();
        return std::all_of(all.begin(), all.end(), [](auto* window) { return window->isExposed(); });
    }));

    // Each monitor: two windows over its usable frame (the monitor below the panel's strip), with a
    // 32-bit visual.
    std::vector<std::pair<long, long>> origins;
    for (auto* window : natives()) {
        const std::string info = run({"xwininfo", "-id", hex(window->winId())});
        EXPECT_EQ(field(info, "Depth"), 32) << info;
        EXPECT_EQ(field(info, "Width"), 960) << info;
        EXPECT_EQ(field(info, "Height"), 1050) << info;
        EXPECT_EQ(field(info, "Absolute upper-left Y"), 30) << info;
        origins.emplace_back(field(info, "Absolute upper-left X"), 0);
    }
    EXPECT_EQ(std::count(origins.begin(), origins.end(), std::pair<long, long>{0, 0}), 2);
    EXPECT_EQ(std::count(origins.begin(), origins.end(), std::pair<long, long>{960, 0}), 2);

    // The background's picture was composed and shows (Easter paints grass along the bottom).
    SeasonalSurface* left = nullptr;
    for (const auto& [id, surface] : coordinator_->surfaces())
        if (surface->backgroundWindow().frame().x == 0) left = surface.get();
    ASSERT_NE(left, nullptr);
    auto& background = native(left->backgroundWindow());
    auto& foreground = native(left->foregroundWindow());
    ASSERT_TRUE(waitFor([&] { return background.paintCount() > 0 && background.compositionCount() > 0; }));
    const QImage picture = background.grabBackingStore();
    ASSERT_FALSE(picture.isNull());
    int painted = 0;
    for (int x = 0; x < picture.width(); x += 7) painted += qAlpha(picture.pixel(x, picture.height() - 3)) > 0;
    EXPECT_GT(painted, 10);

    // The states of the placement, on every workspace, off the taskbar and the pager, no input.
    for (auto* window : natives()) {
        ASSERT_TRUE(waitFor([&] { return has(states(window->winId()), "_NET_WM_STATE_BELOW"); }))
            << states(window->winId());
        const std::string text = states(window->winId());
        EXPECT_FALSE(has(text, "_NET_WM_STATE_ABOVE")) << text;
        for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_TRUE(has(text, state)) << state << " " << text;
        // Sticky: openbox has no _NET_WM_STATE_STICKY (its _NET_SUPPORTED leaves it out) and
        // rewrites the states it manages, so the window's sticky request shows as what openbox
        // keeps of it, the desktop "all" (0xFFFFFFFF).
        const std::string desktop = run({"xprop", "-id", hex(window->winId()), "_NET_WM_DESKTOP"});
        EXPECT_TRUE(has(desktop, "4294967295")) << desktop;
        const std::string hints = run({"xprop", "-id", hex(window->winId()), "WM_HINTS"});
        EXPECT_TRUE(has(hints, "input or input focus: False")) << hints;
        // The compositor that ran before them blends them: no shape.
        EXPECT_FALSE(window->isShaped());
    }

    // Bottom up: background, the pet, foreground, then the ordinary window above them all.
    ASSERT_TRUE(waitFor([&] {
        const std::vector<unsigned long> children = rootChildren();
        const long b = depth(children, background.winId());
        const long p = depth(children, pet.winId());
        const long f = depth(children, foreground.winId());
        const long o = depth(children, ordinary.winId());
        return b >= 0 && p >= 0 && f >= 0 && o >= 0 && b > p && p > f && f > o;
    })) << run({"xwininfo", "-root", "-children"})
        << hex(topLevel(background.winId())) << " " << hex(topLevel(pet.winId())) << " "
        << hex(topLevel(foreground.winId())) << " ordinary " << hex(topLevel(ordinary.winId()));

    // Above the windows: the tier above ordinary windows, background still under foreground.
    coordinator_->configure(owner_, {{"seasonalPlacement", "above-windows"}}, nullptr);
    for (auto* window : natives())
        EXPECT_TRUE(waitFor([&] {
            const std::string text = states(window->winId());
            return has(text, "_NET_WM_STATE_ABOVE") && !has(text, "_NET_WM_STATE_BELOW");
        })) << states(window->winId());
    EXPECT_TRUE(waitFor([&] {
        const std::vector<unsigned long> children = rootChildren();
        const long o = depth(children, ordinary.winId());
        return depth(children, foreground.winId()) < depth(children, background.winId()) &&
               depth(children, background.winId()) < o;
    })) << run({"xwininfo", "-root", "-children"});

    // A click over the decorations (and the right monitor's pair above the ordinary window)
    // reaches the ordinary window.
    ASSERT_EQ(privateDisplay->run({"xdotool", "mousemove", "1440", "525", "click", "1"}), 0);
    EXPECT_TRUE(waitFor([&] { return ordinary.presses == 1; })) << ordinary.presses;

    // The right monitor goes: its pair closes, the left one stays.
    std::vector<WId> rightIds;
    for (const auto& [id, surface] : coordinator_->surfaces())
        if (surface.get() != left) {
            rightIds.push_back(native(surface->backgroundWindow()).winId());
            rightIds.push_back(native(surface->foregroundWindow()).winId());
        }
    ASSERT_EQ(rightIds.size(), 2u);
    ASSERT_TRUE(privateDisplay->removeMonitor("right"));
    ASSERT_TRUE(waitFor([&] { return coordinator_->surfaces().size() == 1; }, 15000));
    EXPECT_EQ(coordinator_->surfaces().begin()->second.get(), left);
    for (const WId id : rightIds) {
        int status = 0;
        const std::string info = run({"xwininfo", "-id", hex(id)}, &status);
        EXPECT_TRUE(status != 0 || !has(info, "IsViewable")) << info;
    }
    EXPECT_TRUE(background.isVisible() && foreground.isVisible());
    coordinator_->remove(owner_);
    EXPECT_TRUE(coordinator_->surfaces().empty());
}

} // namespace
} // namespace tumbletoe

int main(int argc, char** argv) {
    // Two monitors side by side, a compositor and a window manager.
    return test_support::runTestsOnPrivateDisplay<QGuiApplication>(
        argc, argv,
        test_support::PrivateDisplayOptions{
            1920, 1080, {{"left", 0, 0, 960, 1080}, {"right", 960, 0, 960, 1080}}, true, true},
        &tumbletoe::privateDisplay);
}
