// The tray icon and its menu on a display of the test's own with a real tray host (trayer), clicked
// with xdotool: the icon is embedded, either button opens the same menu, a click while it is open
// opens nothing more, a click soon after the menu closed opens it again, a row clicked runs once the
// menu has returned, and stop() while it is open runs nothing. Each step waits for what it needs on
// the screen (the menu exposed, a click taken), never for a time.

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
#include <QWindow>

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

// Waits until the window of `widget` is on the screen and has painted.
bool onScreen(QWidget& widget) {
    const bool shown =
        test_support::waitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); });
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return shown;
}

// Counts the mouse button releases any widget of the program receives while it lives.
class ReleaseCounter final : public QObject {
public:
    ReleaseCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~ReleaseCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) ++count;
        return false;
    }
};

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
    // The releases since the click that opened the menu.
    std::unique_ptr<ReleaseCounter> opening;

    // The diary and settings before the controller is made.
    virtual void prepare(ControllerHarness&) {}

    void SetUp() override {
        // Every click here is one of its own, unless a test asks for double clicks: two on the icon
        // in a row (the last of one test, the first of the next) make one otherwise.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
        prepare(harness);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
        host =
            test_support::forkAndExec({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                       "100", "--heighttype", "pixel", "--height", "32", "--transparent", "false"},
                                      environment);
        harness.start();
        hub = uitesting::makeMenuHub(harness);
        menu = std::make_unique<StatusMenuController>(*harness, harness->care(), harness->editor(), *hub);
        // The menu runs inside a turn of the pump; Qt does not fire a timer again while its own
        // turn runs, so the steps inside the menu come from a timer of their own.
        QObject::connect(&pump, &QTimer::timeout, [this] { harness.loop.runPending(); });
        QObject::connect(&watch, &QTimer::timeout, [this] {
            if (QMenu* open = menu ? menu->trackedMenu() : nullptr; open && open->isVisible() && whileOpen) {
                auto work = std::move(whileOpen);
                whileOpen = nullptr;
                // Until the menu is on the screen, a click would go past it; and the click that
                // opened it is over once a window of ours has had its release (one still on its way
                // would land on what the step does).
                if (!onScreen(*open)) ADD_FAILURE() << "the menu did not show";
                if (!test_support::waitFor([&] { return opening && opening->count > 0; }))
                    ADD_FAILURE() << "the click that opened the menu was not released";
                work(*open);
                // A step that failed to close the menu fails the test instead of hanging it (a
                // bound only, generous for a busy machine).
                QTimer::singleShot(30000, open, [menu = QPointer<QMenu>(open), this] {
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
        return test_support::waitFor([&] {
            // The panel: 100 pixels along the top edge, at the right.
            const QRect place = icon().geometry();
            return menu->tray()->embedded() && place.width() > 0 && place.left() >= 1180 && place.bottom() < 32;
        });
    }

    // Opens the menu with that button and runs `step` while it is open; returns once it has closed.
    void withMenuOpen(int button, std::function<void(QMenu&)> step) {
        const int before = menu->menusOpened();
        whileOpen = std::move(step);
        opening = std::make_unique<ReleaseCounter>();
        clickAt(iconCentre(), button);
        ASSERT_TRUE(test_support::waitFor([&] { return menu->menusOpened() > before && !menu->isTracking(); }, 60000))
            << "no menu opened and closed";
        opening.reset();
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
        // A click on the icon while the menu is open opens no other. Whichever window of the
        // program takes it (the menu, which opened under the pointer, or the icon), it has been
        // taken once a window of ours has had its release.
        ReleaseCounter released;
        clickAt(iconCentre(), 1);
        EXPECT_TRUE(test_support::waitFor([&] { return released.count > 0; }));
        open.close();
    });
    // A menu the click asked for would have been posted to the loop by now.
    harness.loop.runPending();
    EXPECT_EQ(menu->menusOpened(), 1);

    withMenuOpen(3, [&](QMenu& open) {
        right = titles(open);
        open.close();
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
    ASSERT_TRUE(test_support::waitFor([&] { return !screens.empty(); }));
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
    // What the menu chose is on the loop once the menu has returned.
    harness.loop.runPending();
    EXPECT_FALSE(harness->editor().settings().hidden);
    EXPECT_TRUE(test_support::waitFor([&] { return closed.isNull(); })); // deleted once its loop had returned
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
                careOpened = test_support::waitFor([&] { return action->menu()->isVisible(); });
                if (careOpened) onScreen(*action->menu());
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
