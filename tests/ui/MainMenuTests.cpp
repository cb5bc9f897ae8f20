// The main menu: its rows, keys and gating, the keys in our windows, and commands that wait for
// the menu to close.

#include "app/ui/ApplicationMenuController.h"

#include "framework/online/VantryMenuActions.h"
#include "tests/core/controller/ControllerTesting.h"
#include "tests/ui/MenuHubTesting.h"
#include "tests/support/OffscreenMain.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;

// An installed main menu with what it depends on. The menu refers to the hub and to the harness's
// loop, so the members are declared in this order: they are destroyed in reverse, the menu first.
struct Fixture {
    ControllerHarness harness;
    std::unique_ptr<VantryMenuActions> hub;
    std::unique_ptr<ApplicationMenuController> menu;

    explicit Fixture(const std::string& channel = "retail", bool recommendations = false, bool debug = false) {
        hub = uitesting::makeMenuHub(harness, uitesting::menuProduct(channel, recommendations));
        menu = std::make_unique<ApplicationMenuController>(*hub, harness.loop);
        // The channel is captured by value, since the parameter is a reference that may not
        // outlive the constructor. It is set before install(), like the callback below, whose
        // presence alone brings in the row for recording performance.
        menu->channel = [channel] { return channel; };
        if (debug) menu->onRecordPerformance = [] {};
        menu->install();
    }
};

// Writes a row as one line: title, symbol in angle brackets, key after "^", and " >" for a
// submenu. Redo, for instance, becomes "Redo <arrow.uturn.forward> ^Shift+z". Whether a row is
// enabled or what it does is not written, so a difference there would not show in these tests.
std::string line(const MenuItem& item) {
    if (item.kind == MenuItem::Kind::separator) return "---";
    std::string text = item.title;
    if (!item.symbol.empty()) text += " <" + item.symbol + ">";
    if (!item.key.key.empty()) {
        text += " ^";
        if (item.key.shift) text += "Shift+";
        if (item.key.option) text += "Alt+";
        text += item.key.key;
    }
    if (item.kind == MenuItem::Kind::submenu) text += " >";
    return text;
}

// Covers one level only. A submenu appears as its own row, and its contents are reached through a
// case's path.
std::vector<std::string> lines(const MenuModel& menu) {
    std::vector<std::string> found;
    for (const MenuItem& item : menu.items) found.push_back(line(item));
    return found;
}

TEST(MainMenu, RowsKeysAndGating) {
    struct Case {
        const char* name;
        std::string channel;
        bool recommendations;
        bool debug;
        std::size_t menu;              // which of the five
        std::vector<std::string> path; // a submenu by titles
        std::vector<std::string> rows;
    };
    const std::vector<std::string> retailApplication{"About Pemberfold Tumbletoe… <info.circle>",
                                                     "---",
                                                     "Settings… <gearshape> ^,",
                                                     "Check for Updates… <arrow.triangle.2.circlepath>",
                                                     "---",
                                                     "Hide Pemberfold Tumbletoe ^h",
                                                     "---",
                                                     "Quit Pemberfold Tumbletoe ^q"};
    // The same rows without index 3, "Check for Updates…"; the separators on either side of the
    // group stay.
    std::vector<std::string> otherApplication = retailApplication;
    otherApplication.erase(otherApplication.begin() + 3);
    // The last three cases show that recommendations need two things at once: a product that
    // allows them and the retail channel. Only then do "Other Vantry Apps" and "Email
    // Subscriptions…" appear; appstore lacks them even when the product allows them. The updates
    // row follows another rule, being present for both retail and appstore.
    const std::vector<Case> cases{
        {"retail: the program's menu", "retail", false, false, 0, {}, retailApplication},
        {"appstore checks for updates", "appstore", false, false, 0, {}, retailApplication},
        {"setapp does not", "setapp", false, false, 0, {}, otherApplication},
        {"file", "retail", false, false, 1, {}, {"Close Window <xmark> ^w"}},
        {"edit",
         "retail",
         false,
         false,
         2,
         {},
         {"Undo <arrow.uturn.backward> ^z", "Redo <arrow.uturn.forward> ^Shift+z", "---", "Cut <scissors> ^x",
          "Copy <doc.on.doc> ^c", "Paste <doc.on.clipboard> ^v", "Delete <trash>", "Select All <checkmark.circle> ^a"}},
        {"window", "retail", false, false, 3, {}, {"Minimize <minus> ^m", "Zoom <arrow.up.left.and.arrow.down.right>"}},
        {"help without the debug menu: the log last",
         "retail",
         false,
         false,
         4,
         {},
         {"Pemberfold Tumbletoe Help <questionmark.circle> ^?", "Contact Support… <bubble.left.and.bubble.right>",
          "Release Notes… <doc.text>", "---", "Vantry <globe> >", "Debug Log… <terminal>"}},
        {"help with the debug menu",
         "retail",
         false,
         true,
         4,
         {},
         {"Pemberfold Tumbletoe Help <questionmark.circle> ^?", "Contact Support… <bubble.left.and.bubble.right>",
          "Release Notes… <doc.text>", "---", "Vantry <globe> >",
          "Record Performance for 60 Seconds <waveform.path.ecg>", "Debug Log… <terminal>"}},
        {"pages of a product without recommendations",
         "retail",
         false,
         false,
         4,
         {"Vantry"},
         {"Vantry Website <globe>", "Privacy Policy <hand.raised>", "---", "Vantry Account… <person.crop.circle>",
          "Create Vantry Account… <person.crop.circle.badge.plus>",
          "Delete Vantry Account… <person.crop.circle.badge.minus>"}},
        {"pages of a retail product allowing them",
         "retail",
         true,
         false,
         4,
         {"Vantry"},
         {"Vantry Website <globe>", "Other Vantry Apps <square.grid.2x2>", "Privacy Policy <hand.raised>", "---",
          "Vantry Account… <person.crop.circle>", "Create Vantry Account… <person.crop.circle.badge.plus>",
          "Email Subscriptions… <envelope>", "Delete Vantry Account… <person.crop.circle.badge.minus>"}},
        {"an appstore product allowing them still lacks them",
         "appstore",
         true,
         false,
         4,
         {"Vantry"},
         {"Vantry Website <globe>", "Privacy Policy <hand.raised>", "---", "Vantry Account… <person.crop.circle>",
          "Create Vantry Account… <person.crop.circle.badge.plus>",
          "Delete Vantry Account… <person.crop.circle.badge.minus>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.channel, c.recommendations, c.debug);
        // The cases index up to 4, so a shorter list has to stop the test here.
        ASSERT_EQ(f.menu->menus().size(), 5u);
        // Points into the fixture's own menus and is good only for this turn of the loop. Each
        // title in the path steps down one submenu.
        const MenuModel* menu = &f.menu->menus()[c.menu];
        for (const std::string& title : c.path) menu = menu->find(title)->submenu.get();
        EXPECT_EQ(lines(*menu), c.rows);
    }
    Fixture f;
    std::vector<std::string> titles;
    for (const MenuModel& menu : f.menu->menus()) titles.push_back(menu.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Pemberfold Tumbletoe", "File", "Edit", "Window", "Help"}));
}

TEST(MainMenu, CtrlCommaOpensSettingsOnALaterTurnFromAnyWindowOfOurs) {
    Fixture f;
    int opened = 0;
    // The ordinary settings command names no pane, so the optional must arrive empty.
    f.menu->onShowSettings = [&](std::optional<SettingsPaneIdentifier> pane) {
        EXPECT_FALSE(pane.has_value());
        ++opened;
    };
    QWidget window;
    f.menu->addShortcuts(window);
    window.show();
    window.activateWindow();
    // Qt delivers shortcuts only to the active window, so the key press has to wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    // The key press only puts the command on the harness's loop. It runs when the loop does, which
    // is the later turn the test is about.
    EXPECT_EQ(opened, 0);
    f.harness.loop.runPending();
    EXPECT_EQ(opened, 1);
}

// Which windows get the keys as they are first shown, once each: not menus, tooltips, modal alerts
// or windows outside the window manager's care (the tray icon's), nor the window with the menu bar.
TEST(MainMenu, WindowsGetTheKeysAsTheyAreShown) {
    Fixture f;
    // Counts the actions on the window itself that have a shortcut, so commands without a key,
    // such as Delete and Zoom, would not add to it.
    const auto keys = [](QWidget& window) {
        int found = 0;
        for (QAction* action : window.actions()) found += action->shortcut().isEmpty() ? 0 : 1;
        return found;
    };
    struct Case {
        const char* name;
        Qt::WindowFlags flags;
        Qt::WindowModality modality;
        bool gets;
    };
    const Case cases[] = {
        {"a window", Qt::Window, Qt::NonModal, true},
        {"a dialog", Qt::Dialog, Qt::NonModal, true},
        {"a frameless tool window", Qt::Tool | Qt::FramelessWindowHint, Qt::NonModal, true},
        {"a modal alert", Qt::Dialog, Qt::ApplicationModal, false},
        {"a menu", Qt::Popup, Qt::NonModal, false},
        {"a tooltip", Qt::ToolTip, Qt::NonModal, false},
        {"outside the window manager", Qt::Window | Qt::BypassWindowManagerHint, Qt::NonModal, false},
    };
    int expected = 0;
    {
        // The full set, taken from a widget that is given the keys directly and never shown, is
        // the measure for the cases below.
        QWidget reference;
        f.menu->addShortcuts(reference);
        expected = keys(reference);
    }
    ASSERT_EQ(expected, 12); // , h q w z Shift+z x c v a m ?
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window(nullptr, c.flags);
        // The modality is set before the window is shown, because that is the moment when it
        // either gets the keys or is passed over.
        window.setWindowModality(c.modality);
        window.show();
        EXPECT_EQ(keys(window), c.gets ? expected : 0);
        // Hiding and showing again must not add the keys a second time; duplicates would make a
        // shortcut ambiguous in Qt, and then it triggers neither action.
        window.hide();
        window.show();
        EXPECT_EQ(keys(window), c.gets ? expected : 0) << "shown again";
    }
    QMainWindow withMenuBar;
    f.menu->attach(withMenuBar);
    withMenuBar.show();
    EXPECT_EQ(keys(withMenuBar), 0); // the menu bar's rows carry them
}

TEST(MainMenu, TheLineEditsOwnRedoKeyWinsAndTheMenusRedoActsOnIt) {
    Fixture f;
    QMainWindow window;
    f.menu->attach(window);
    // One entry in the menu bar for each of the five menus.
    ASSERT_EQ(window.menuBar()->actions().size(), 5);
    auto* edit = new QLineEdit;
    window.setCentralWidget(edit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    // Typed as key presses and not set with setText(), which would clear the undo history that the
    // rest of the test needs.
    QTest::keyClicks(edit, "paw");
    edit->undo();
    ASSERT_EQ(edit->text(), "");
    // The focused line edit claims its own editing keys before Qt looks for a shortcut, so the
    // redo happens at once, without the harness's loop having run.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "paw");
    f.harness.loop.runPending(); // the menu's Redo did not fire as well
    EXPECT_EQ(edit->text(), "paw");

    // The menu's own rows act on the focus widget, once the menu has closed.
    edit->undo();
    // Index 2 is the Edit menu. The pointer belongs to the menu model, so the item must be used
    // while the fixture lives.
    const MenuItem* redo = f.menu->menus()[2].find("Redo");
    ASSERT_NE(redo, nullptr);
    f.menu->choose(*redo);
    // Choosing the row has changed nothing yet; the text comes back only once the loop has run.
    EXPECT_EQ(edit->text(), "");
    f.harness.loop.runPending();
    EXPECT_EQ(edit->text(), "paw");
}

} // namespace
} // namespace tumbletoe

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
