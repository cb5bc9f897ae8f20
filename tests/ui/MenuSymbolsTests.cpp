// Every symbol the tray menu (walked over a spread of the companion's states), the main menu, the
// settings toolbar and the catalogue's actions name gives an image from the program's own glyph
// bundle (a desktop without symbols of its own), and a badged submenu as a person sees it.
#include "app/core/CompanionCatalog.h"
#include "app/ui/ApplicationMenuController.h"
#include "app/ui/NativeMenuBuilder.h"
#include "app/ui/SettingsWindowRules.h"
#include "app/ui/StatusMenuController.h"
#include "framework/online/VantryMenuActions.h"
#include "platform/qt/QtStatusTray.h"
#include "tests/core/controller/ControllerTesting.h"
#include "tests/support/TestPictures.h"
#include "tests/ui/MenuHubTesting.h"
#include "tests/support/OffscreenMain.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

using namespace tumbletoe;

namespace {

void collect(const MenuModel& menu, std::set<std::string>& names) {
    for (const MenuItem& item : menu.items) {
        names.insert(item.symbol);
        if (item.submenu) collect(*item.submenu, names);
    }
}

// The symbols of the tray menu of one state of the companion.
void trayMenuSymbols(const std::function<void(controller_testing::ControllerHarness&)>& state,
                     std::set<std::string>& names) {
    controller_testing::ControllerHarness harness;
    harness.store("ShowDebugMenu", platform::PropertyListValue(true));
    state(harness);
    harness.start();
    const auto hub = uitesting::makeMenuHub(harness, uitesting::menuProduct("development", true));
    StatusMenuController menu(*harness, harness->care(), harness->editor(), *hub);
    menu.channel = [] { return std::string("development"); };
    menu.makeTray = [] { return std::make_unique<platform::FakeStatusTray>(); };
    menu.start();
    collect(menu.buildMenu(), names);

    ApplicationMenuController mainMenu(*hub, harness.loop);
    mainMenu.onRecordPerformance = [] {};
    mainMenu.channel = [] { return std::string("development"); };
    mainMenu.install();
    for (const MenuModel& model : mainMenu.menus()) collect(model, names);
    menu.stop();
}

} // namespace

TEST(MenuSymbols, EveryNameOfTheMenusToolbarAndCatalogueGivesAnImage) {
    using controller_testing::ControllerHarness;
    std::set<std::string> names;
    const std::function<void(ControllerHarness&)> states[] = {
        [](ControllerHarness&) {},
        [](ControllerHarness& h) { h.withCareOff(); },
        [](ControllerHarness& h) {
            h.setSpecies("dog");
            h.withCare();
        },
        [](ControllerHarness& h) {
            h.withCare();
            h.setHidden(true);
        },
        [](ControllerHarness& h) { h.withUnreadableDiary(); },
        [](ControllerHarness& h) { h.withDogMess({"left"}); },
        [](ControllerHarness& h) { h.withMeltdown(); },
        [](ControllerHarness& h) { h.withDeparted(); },
        [](ControllerHarness& h) {
            h.setSpecies("human");
            h.withCare(true);
        },
    };
    for (const auto& state : states) trayMenuSymbols(state, names);
    // The walk reached the menus' symbols at all: the paw of the pet section, the care journal.
    EXPECT_TRUE(names.count("gearshape")) << "the tray menu was not walked";
    for (const SettingsPaneIdentifier pane :
         {SettingsPaneIdentifier::activities, SettingsPaneIdentifier::pet, SettingsPaneIdentifier::desktop,
          SettingsPaneIdentifier::updates, SettingsPaneIdentifier::debug})
        names.emplace(SettingsPanes::symbolName(pane));
    for (std::string_view species : CompanionCatalog::speciesIDs) {
        for (const auto& action : CompanionCatalog::manualActions(species)) names.emplace(action.symbol);
        for (const auto& action : CompanionCatalog::careActions(species)) names.emplace(action.symbol);
    }
    // Drawn by the menu kit itself where a glyph set lacks them.
    names.insert({"figure.crawl", "exclamationmark.triangle.fill", "heart.fill", "pawprint"});
    names.erase("");
    for (const std::string& name : names) {
        auto image = NativeMenuBuilder::symbolImage(name, name, 16);
        ASSERT_TRUE(image) << name;
        const QImage drawn = image->render(2, Qt::black);
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) inked += qAlpha(drawn.pixel(x, y)) > 128;
        EXPECT_GT(inked, 8) << name;
    }
}

TEST(MenuSymbols, BadgedSubmenuOnScreen) {
    MenuModel care;
    care.addCommand("Feed", 1, "fork.knife");
    MenuModel model;
    model.addCommand("Sound", 2, "speaker.wave.2").state = MenuItem::State::on;
    model.addSubmenu("Real Tumbletoe", care, "heart.fill", std::string("Enabled"));
    model.addCommand("Fish & <b>Chips</b>", 3, "gearshape");
    auto menu = NativeMenuBuilder::makeMenu(model, {});
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    const QImage shot = menu->grab().toImage();
    shot.save(test_support::picturesFolder(QStringLiteral("ui")) + "/menu-badge.png");
    // The badge's grey sits in the submenu's row, right of its title.
    const QRect row = menu->actionGeometry(menu->actions()[1]);
    int grey = 0;
    for (int x = row.left(); x <= row.right(); ++x)
        grey += shot.pixelColor(x, row.center().y()) == QColor(102, 102, 102);
    EXPECT_GT(grey, 10);
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Fish && <b>Chips</b>"));
}

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
