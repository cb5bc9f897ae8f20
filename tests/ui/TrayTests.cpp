// The tray icon and its menu on a display of the test's own with a real tray host (trayer), clicked
// with xdotool: the icon is embedded, either button opens the same menu, a click while it is open
// opens nothing more, a click soon after the menu closed opens it again, a row clicked runs once the
// menu has returned, and stop() while it is open runs nothing.

#include "app/ui/StatusMenuController.h"

#include "framework/online/VantryMenuActions.h"
#include "platform/qt/QtStatusTray.h"
#include "tests/core/controller/ControllerTesting.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateDisplay.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"
#include "tests/ui/MenuHubTesting.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;

const test_support::PrivateDisplay* display = nullptr;

void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    display->run(arguments);
}

void clickAt(const QPoint& point, int button) {
    xdotool({"mousemove", std::to_string(point.x()), std::to_string(point.y()), "click", std::to_string(button)});
}

std::vector<std::string> titles(QMenu& menu) {
    std::vector<std::string> found;
    for (QAction* action : menu.actions()) found.push_back(action->text().toStdString());
    return found;
}

// Screenshots of what a person sees, outside the source tree.
void saveShot(const std::string& name) {
    const char* folder = std::getenv("TUMBLETOE_SHOTS");
    if (!folder) return;
    std::filesystem::create_directories(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(std::string(folder) + "/" + name));
}

class Tray : public ::testing::Test {
protected:
    ControllerHarness harness;
    std::unique_ptr<VantryMenuActions> hub;
    std::unique_ptr<StatusMenuController> menu;
    pid_t host = -1;
    // The harness's loop runs from Qt's, in nested loops (the menu's) too.
    QTimer pump;
    QTimer watch;
    // Runs once on a turn while a menu is open.
    std::function<void(QMenu&)> whileOpen;

    // The diary and settings before the controller is made.
    virtual void prepare(ControllerHarness&) {}

    void SetUp() override {
        prepare(harness);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
        host =
            test_support::forkAndExec({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                       "100", "--heighttype", "pixel", "--height", "32", "--transparent", "false"},
                                      environment);
        harness.start();
        hub = uitesting::makeMenuHub(harness);
        menu = std::make_unique<StatusMenuController>(*harness, *hub);
        // The menu runs inside a turn of the pump; Qt does not fire a timer again while its own
        // turn runs, so the steps inside the menu come from a timer of their own.
        QObject::connect(&pump, &QTimer::timeout, [this] { harness.loop.runPending(); });
        QObject::connect(&watch, &QTimer::timeout, [this] {
            if (QMenu* open = menu ? menu->trackedMenu() : nullptr; open && open->isVisible() && whileOpen) {
                auto work = std::move(whileOpen);
                whileOpen = nullptr;
                // Until the menu is on screen and holds the pointer, a click would go past it.
                test_support::waitFor([] { return false; }, 300);
                work(*open);
                // A step that failed to close the menu fails the test instead of hanging it.
                QTimer::singleShot(5000, open, [menu = QPointer<QMenu>(open), this] {
                    if (menu && menu->isVisible()) {
                        ADD_FAILURE() << "the menu stayed open";
                        menu->close();
                    }
                });
            }
        });
        watch.start(50);
        pump.start(20);
        menu->start();
    }

    void TearDown() override {
        pump.stop();
        watch.stop();
        if (menu) menu->stop();
        menu.reset();
        harness->stop(true);
        if (host > 0) test_support::stopChild(host);
    }

    QSystemTrayIcon& icon() { return static_cast<platform::QtStatusTray*>(menu->tray())->native(); }
    QPoint iconCentre() { return icon().geometry().center(); }

    // Waits for the icon in the tray host's panel.
    bool embedded() {
        return test_support::waitFor(
            [&] {
                // The panel: 100 pixels along the top edge, at the right.
                const QRect place = icon().geometry();
                return menu->tray()->embedded() && place.width() > 0 && place.left() >= 1180 && place.bottom() < 32;
            },
            20000);
    }

    // Opens the menu with that button and runs `step` while it is open; returns once it has closed.
    void withMenuOpen(int button, std::function<void(QMenu&)> step) {
        const int before = menu->menusOpened();
        whileOpen = std::move(step);
        clickAt(iconCentre(), button);
        ASSERT_TRUE(test_support::waitFor([&] { return menu->menusOpened() > before && !menu->isTracking(); }, 20000))
            << "no menu opened and closed";
    }
};

TEST_F(Tray, EitherButtonOpensTheSameMenuAndAClickWhileOpenOpensNothingMore) {
    ASSERT_TRUE(embedded()) << "the icon was not embedded";
    const QRect place = icon().geometry();
    EXPECT_GE(place.top(), 0);
    EXPECT_LE(place.bottom(), 32); // inside the panel along the top edge

    std::vector<std::string> left, right;
    withMenuOpen(1, [&](QMenu& open) {
        left = titles(open);
        saveShot("tray-menu-cat-care-off.png");
        // A click on the icon while the menu is open opens no other.
        clickAt(iconCentre(), 1);
        test_support::waitFor([] { return false; }, 300);
        xdotool({"key", "Escape"});
    });
    harness.loop.runPending();
    EXPECT_FALSE(test_support::waitFor([&] { return menu->menusOpened() > 1; }, 1000));
    EXPECT_EQ(menu->menusOpened(), 1);

    withMenuOpen(3, [&](QMenu& open) {
        right = titles(open);
        xdotool({"key", "Escape"});
    });
    EXPECT_EQ(menu->menusOpened(), 2);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left, right);
    EXPECT_EQ(left.front(), "Mochi");
}

// A press soon after the one before reaches the tray icon as a double click: it opens the menu
// all the same. The interval is made long, so that every second click counts as one.
TEST_F(Tray, AClickSoonAfterTheMenuClosedOpensItAgain) {
    ASSERT_TRUE(embedded());
    QStyleHints& hints = *QGuiApplication::styleHints();
    const int interval = hints.mouseDoubleClickInterval();
    hints.setMouseDoubleClickInterval(60000);
    withMenuOpen(1, [&](QMenu&) { xdotool({"key", "Escape"}); });
    withMenuOpen(1, [&](QMenu&) { xdotool({"key", "Escape"}); });
    EXPECT_EQ(menu->menusOpened(), 2);
    hints.setMouseDoubleClickInterval(interval);
}

TEST_F(Tray, ARowClickedRunsAfterTheMenuReturnedOnTheScreenUnderThePointer) {
    ASSERT_TRUE(embedded());
    std::vector<QScreen*> screens;
    bool whileTracking = true;
    menu->onShowSettings = [&](std::optional<SettingsPaneIdentifier>, QScreen* screen) {
        screens.push_back(screen);
        whileTracking = menu->isTracking() || QApplication::activePopupWidget() != nullptr;
    };
    withMenuOpen(1, [&](QMenu& open) {
        for (QAction* action : open.actions())
            if (action->text() == QStringLiteral("Settings…"))
                clickAt(open.mapToGlobal(open.actionGeometry(action).center()), 1);
    });
    ASSERT_TRUE(test_support::waitFor([&] { return !screens.empty(); }, 5000));
    EXPECT_EQ(screens.size(), 1u);
    EXPECT_FALSE(whileTracking);
    EXPECT_EQ(screens[0], QGuiApplication::screenAt(iconCentre()));
}

TEST_F(Tray, StopWhileTheMenuIsOpenRunsNothing) {
    ASSERT_TRUE(embedded());
    QPointer<QMenu> closed;
    withMenuOpen(1, [&](QMenu& open) {
        for (QAction* action : open.actions())
            if (action->text() == QStringLiteral("Hide Pet")) action->trigger();
        closed = &open;
        menu->stop();
    });
    EXPECT_EQ(menu->tray(), nullptr);
    test_support::waitFor([] { return false; }, 300);
    harness.loop.runPending();
    EXPECT_FALSE(harness->settings().hidden);
    EXPECT_TRUE(closed.isNull()); // deleted once its loop had returned
}

// Displays added and removed around clicks, and the tray's screen going away while its menu is
// open: the menu still closes, and the next click opens it again.
TEST_F(Tray, TheMenuOpensAgainAfterDisplaysCameAndWentAroundIt) {
    ASSERT_TRUE(embedded());
    const auto screens = [](int count) {
        return test_support::waitFor([&] { return QGuiApplication::screens().size() == count; }, 20000);
    };
    const auto escape = [&](QMenu&) { xdotool({"key", "Escape"}); };
    ASSERT_EQ(display->run({"xrandr", "--setmonitor", "left", "640/169x800/211+0+0", "screen"}), 0);
    ASSERT_EQ(display->run({"xrandr", "--setmonitor", "right", "640/169x800/211+640+0", "none"}), 0);
    ASSERT_TRUE(screens(2));
    ASSERT_TRUE(embedded());
    withMenuOpen(1, escape);
    EXPECT_EQ(menu->menusOpened(), 1);

    // Both go while the menu is open on the right one; the screen's own monitor comes back.
    withMenuOpen(1, [&](QMenu& open) {
        display->run({"xrandr", "--delmonitor", "right"});
        display->run({"xrandr", "--delmonitor", "left"});
        EXPECT_TRUE(screens(1));
        test_support::waitFor([&] { return QGuiApplication::screens().front()->name() == "screen"; }, 20000);
        open.close();
    });
    EXPECT_EQ(menu->menusOpened(), 2);
    ASSERT_TRUE(embedded());
    withMenuOpen(1, escape);
    withMenuOpen(3, escape);
    EXPECT_EQ(menu->menusOpened(), 4);
}

class DogInCareTray : public Tray {
protected:
    void prepare(ControllerHarness& h) override {
        h.withDogMess({"left"});
        auto state = *h.storedDiary();
        state.food = 20;
        h.writeDiary(state);
    }
};

// The score and meters are widgets in the menu; the care submenu opens from it under the pointer.
TEST_F(DogInCareTray, TheMenuShowsTheMetersAndTheCareSubmenu) {
    ASSERT_TRUE(embedded());
    int customRows = 0;
    bool careOpened = false;
    withMenuOpen(1, [&](QMenu& open) {
        for (QAction* action : open.actions())
            if (auto* row = qobject_cast<QWidgetAction*>(action);
                row && row->defaultWidget() && row->defaultWidget()->isVisible())
                ++customRows;
        saveShot("tray-menu-dog-in-care.png");
        for (QAction* action : open.actions())
            if (action->text() == QStringLiteral("Real Tumbletoe") && action->menu()) {
                const QPoint point = open.mapToGlobal(open.actionGeometry(action).center());
                xdotool({"mousemove", std::to_string(point.x()), std::to_string(point.y())});
                careOpened = test_support::waitFor([&] { return action->menu()->isVisible(); }, 3000);
                test_support::waitFor([] { return false; }, 300);
                saveShot("tray-care-submenu.png");
            }
        open.close();
    });
    EXPECT_EQ(customRows, 2); // the score and the meters
    EXPECT_TRUE(careOpened);
}
} // namespace
} // namespace tumbletoe

int main(int argc, char** argv) {
    test_support::PrivateDisplayOptions options;
    options.width = 1280;
    options.height = 800;
    return test_support::runTestsOnPrivateDisplay<QApplication>(argc, argv, options, &tumbletoe::display);
}
