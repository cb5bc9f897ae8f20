// Every symbol the menus and the catalogue's actions name gives an image from the program's own
// glyph bundle (a desktop without symbols of its own), and a badged submenu as a person sees it.
#include "app/core/CompanionCatalog.h"
#include "app/ui/NativeMenuBuilder.h"
#include "tests/ui/UiTesting.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tumbletoe;

TEST(MenuSymbols, EveryNameOfTheMenusAndCatalogueGivesAnImage) {
    std::set<std::string> names = {"pawprint.fill", "pawprint",  "speaker.wave.2", "eye.slash",
                                   "eye",           "gearshape", "power",          "exclamationmark.triangle.fill",
                                   "heart.fill",    "book",      "figure.crawl"};
    for (std::string_view species : CompanionCatalog::speciesIDs) {
        for (const auto& action : CompanionCatalog::manualActions(species)) names.emplace(action.symbol);
        for (const auto& action : CompanionCatalog::careActions(species)) names.emplace(action.symbol);
    }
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
    shot.save(uitesting::picturesFolder() + "/menu-badge.png");
    // The badge's grey sits in the submenu's row, right of its title.
    const QRect row = menu->actionGeometry(menu->actions()[1]);
    int grey = 0;
    for (int x = row.left(); x <= row.right(); ++x)
        grey += shot.pixelColor(x, row.center().y()) == QColor(102, 102, 102);
    EXPECT_GT(grey, 10);
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Fish && <b>Chips</b>"));
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
