// The menu builder: where symbol images come from (glyphs, the desktop's symbols, older names, the
// drawn crawling figure), their cache, the badge, literal titles, the Qt menus made of models and
// commands that run only after the menu has closed.
#include "app/ui/NativeMenuBuilder.h"

#include "framework/imageresources/VantryGlyphs.h"
#include "platform/qt/QtMainLoop.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/OffscreenMain.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace tumbletoe;

namespace {

// A desktop symbol set that knows some names, each a solid rectangle of its natural size.
class FakeSymbols final : public SystemSymbolSource {
public:
    // Notes the name before it is looked up, so `asked` holds the misses as well as the hits, in
    // the order the builder tried them.
    std::optional<SystemSymbol> symbol(std::string_view name, double pointSize) const override {
        asked.emplace_back(name);
        if (!known.count(std::string(name))) return std::nullopt;
        // "wide" keeps 20 by 16 whatever size is asked for, which gives a test an image that is
        // neither square nor already at the requested size.
        const QSizeF size = name == "wide" ? QSizeF(20, 16) : QSizeF(pointSize, pointSize);
        return SystemSymbol{size, [](QPainter& painter, const QRectF& target) { painter.fillRect(target, Qt::black); }};
    }
    std::set<std::string> known;
    // Mutable because `symbol` is const, yet each question still has to be recorded.
    mutable std::vector<std::string> asked;
};

// A glyph source that never answers, so each lookup goes on to the desktop's symbols.
std::optional<VantryGlyphImage> noGlyphs(std::string_view, double, std::string_view) { return std::nullopt; }

// The builder's sources and cache are shared by the whole program, so each test puts its own
// sources in and takes them out again. The exact cache counts below rely on a change of sources
// leaving the cache empty.
class NativeMenuBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { NativeMenuBuilder::useSources(noGlyphs, &symbols); }
    // The builder was given the address of `symbols`, which dies with the fixture, so it has to be
    // taken back here.
    void TearDown() override { NativeMenuBuilder::useSources({}, nullptr); }
    FakeSymbols symbols;
};

// Takes a place in points from the top left and scales it to device pixels, cutting off the
// fraction: at ratio 2, (12.95, 4.25) reads pixel (25, 8).
int alphaAt(const QImage& image, double x, double y) {
    return qAlpha(image.pixel(int(x * image.devicePixelRatio()), int(y * image.devicePixelRatio())));
}

} // namespace

// Name, description and size together identify a cached image. The description counts because the
// image carries it, so two rows with different descriptions can't share one.
TEST_F(NativeMenuBuilderTest, SameRequestSameImageAndOtherDescriptionOrSizeANewOne) {
    symbols.known = {"gearshape"};
    auto first = NativeMenuBuilder::symbolImage("gearshape", "Settings…", 16);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, NativeMenuBuilder::symbolImage("gearshape", "Settings…", 16));
    EXPECT_NE(first, NativeMenuBuilder::symbolImage("gearshape", "Other", 16));
    EXPECT_NE(first, NativeMenuBuilder::symbolImage("gearshape", "Settings…", 18));
    // Four requests but three images: the second one was answered from the cache.
    EXPECT_EQ(NativeMenuBuilder::cachedImages(), 3u);
    EXPECT_EQ(first->description, "Settings…");
    EXPECT_TRUE(first->isTemplate);
}

// A miss must not be remembered: if it were, the last lookup would still fail after the set has
// learned the name.
TEST_F(NativeMenuBuilderTest, UnknownNameGivesNothingAndCachesNothing) {
    EXPECT_FALSE(NativeMenuBuilder::symbolImage("no.such.symbol", "x", 16));
    EXPECT_EQ(NativeMenuBuilder::cachedImages(), 0u);
    // A later set that knows it answers.
    symbols.known = {"no.such.symbol"};
    EXPECT_TRUE(NativeMenuBuilder::symbolImage("no.such.symbol", "x", 16));
}

TEST_F(NativeMenuBuilderTest, OlderNameServesASetLackingTheNewOne) {
    symbols.known = {"pawprint"};
    auto paw = NativeMenuBuilder::symbolImage("pawprint.fill", "Pemberfold Tumbletoe", 18);
    ASSERT_TRUE(paw);
    // The wanted name is asked for first and the older one only after it fails, so a set that has
    // both gives the newer picture.
    EXPECT_EQ(symbols.asked, (std::vector<std::string>{"pawprint.fill", "pawprint"}));
    EXPECT_EQ(paw->size, QSizeF(18, 18));
    // The older name has no older name of its own, so the search ends after one step here.
    EXPECT_EQ(NativeMenuBuilder::fallback("moon.zzz"), std::optional<std::string_view>("moon"));
    EXPECT_FALSE(NativeMenuBuilder::fallback("moon"));
}

// The fake's 20 by 16 is scaled by 16 / 20 = 0.8, which gives 16 by 12.8. Both sides shrink by the
// same factor, so the shape is kept.
TEST_F(NativeMenuBuilderTest, LongerSideBecomesThePointSize) {
    symbols.known = {"wide"};
    auto image = NativeMenuBuilder::symbolImage("wide", "", 16);
    ASSERT_TRUE(image);
    EXPECT_DOUBLE_EQ(image->size.width(), 16);
    EXPECT_DOUBLE_EQ(image->size.height(), 12.8);
}

// Neither source knows the name here, so the picture can only come from the builder's own drawing.
// It is rendered at ratio 2, hence 32 pixels for 16 points.
TEST_F(NativeMenuBuilderTest, CrawlingFigureIsDrawnUprightWhenTheSetLacksIt) {
    auto figure = NativeMenuBuilder::symbolImage("figure.crawl", "Crawl", 16);
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->size, QSizeF(16, 16));
    EXPECT_TRUE(figure->isTemplate);
    const QImage drawn = figure->render(2, Qt::black);
    ASSERT_EQ(drawn.size(), QSize(32, 32));
    // y-up: the head (centre 12.95, 11.75 from the bottom) is near the top right, the floor
    // line (y 3.1 from the bottom) near the bottom; nothing at the head's mirror image.
    EXPECT_GT(alphaAt(drawn, 12.95, 16 - 11.75), 200);
    // 16 - 3.1 is 12.9 points from the top, which is pixel row 25 of 32.
    EXPECT_GT(alphaAt(drawn, 3, 16 - 3.1), 200);
    // 11.25 points from the top is where the head would land if the drawing were not flipped. Full
    // transparency there proves that it stands upright.
    EXPECT_EQ(alphaAt(drawn, 12.95, 11.75 - 0.5), 0);
}

// Follows the cache across its limit with both kinds of source. Each request has a new description
// or name, so none is answered from the cache and the counts at the end are exact.
TEST_F(NativeMenuBuilderTest, GlyphsAnswerFirstUnscaledAndWithoutTheCacheLimit) {
    int glyphCalls = 0;
    NativeMenuBuilder::useSources(
        [&](std::string_view name, double pointSize, std::string_view description) -> std::optional<VantryGlyphImage> {
            ++glyphCalls;
            // Declines other names, so "other" falls through to the desktop's symbols.
            if (name != "gearshape") return std::nullopt;
            VantryGlyphImage image;
            image.size = pointSize;
            image.description = std::string(description);
            return image;
        },
        &symbols);
    symbols.known = {"gearshape", "other"};
    for (int i = 0; i < int(NativeMenuBuilder::cacheLimit); ++i)
        ASSERT_TRUE(NativeMenuBuilder::symbolImage("gearshape", std::to_string(i), 16));
    // Both sources know "gearshape", but the desktop's set was never asked because the glyphs had
    // already answered.
    EXPECT_TRUE(symbols.asked.empty());
    // Glyphs go in past the limit; the next desktop symbol empties the cache first.
    ASSERT_TRUE(NativeMenuBuilder::symbolImage("gearshape", "one more", 16));
    EXPECT_EQ(NativeMenuBuilder::cachedImages(), NativeMenuBuilder::cacheLimit + 1);
    ASSERT_TRUE(NativeMenuBuilder::symbolImage("other", "", 16));
    // The cache stood at the limit plus one. The desktop symbol cleared it and was then stored as
    // the only entry.
    EXPECT_EQ(NativeMenuBuilder::cachedImages(), 1u);
    // The glyph source is asked on each cache miss: once per turn of the loop, once for "one more"
    // and once for "other", which it declined.
    EXPECT_EQ(glyphCalls, int(NativeMenuBuilder::cacheLimit) + 2);
}

// A template image has only a shape, and its colour comes from the palette. The three roles get
// different colours, so an icon mode that reads the wrong role shows up at the centre pixel.
TEST_F(NativeMenuBuilderTest, TemplateIconTakesThePaletteColourOfEachMode) {
    symbols.known = {"square"};
    auto image = NativeMenuBuilder::symbolImage("square", "", 16);
    ASSERT_TRUE(image);
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(10, 200, 30));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(250, 250, 250));
    const QIcon icon = image->icon(palette);
    EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0, QIcon::Normal).toImage().pixelColor(8, 8), QColor(10, 200, 30));
    EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage().pixelColor(8, 8), QColor(150, 150, 150));
    EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0, QIcon::Selected).toImage().pixelColor(8, 8), QColor(250, 250, 250));
    // Kept while the colours stay; drawn anew when they change (a dark theme).
    EXPECT_EQ(image->icon(palette).cacheKey(), icon.cacheKey());
    // Changing one of the colours is enough to make the kept icon out of date.
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(240, 240, 240));
    EXPECT_EQ(image->icon(palette).pixmap(QSize(16, 16), 1.0, QIcon::Normal).toImage().pixelColor(8, 8),
              QColor(240, 240, 240));
}

TEST_F(NativeMenuBuilderTest, BadgeIsAtLeast24PointsWideAndGrey) {
    // A single narrow letter would need less room, so the minimum width decides the size here.
    EXPECT_EQ(NativeMenuBuilder::badgeSize(QStringLiteral("i")), QSizeF(24, 16));
    const QSizeF wide = NativeMenuBuilder::badgeSize(QStringLiteral("Enabled for everyone"));
    EXPECT_GT(wide.width(), 24);
    const QImage badge = NativeMenuBuilder::badgeImage(QStringLiteral("Enabled"), 1);
    // Probed close to the left edge at half height, clear of both the rounded corners and the
    // lettering, so the plain background colour is read.
    EXPECT_EQ(badge.pixelColor(3, 8), QColor(102, 102, 102));
    EXPECT_EQ(qAlpha(badge.pixel(0, 0)), qAlpha(badge.pixel(badge.width() - 1, 0))); // rounded corners alike
    EXPECT_LT(qAlpha(badge.pixel(0, 0)), 255);
}

// Qt gives some characters in a menu title a meaning: a single & marks the shortcut letter and a
// tab starts the shortcut column. Each & is therefore doubled, and tabs and line breaks become
// spaces, with \r\n counting as one break: "Two\nlines\r\nend" gives "Two lines end".
TEST(MenuTitles, ShowLiterally) {
    const std::pair<std::string, QString> cases[] = {
        {"Fish & Chips", QStringLiteral("Fish && Chips")},
        {"<b>Mochi</b>", QStringLiteral("<b>Mochi</b>")},
        {"Tab\there", QStringLiteral("Tab here")},
        {"Two\nlines\r\nend", QStringLiteral("Two lines end")},
        {"&&", QStringLiteral("&&&&")},
    };
    for (const auto& [title, shown] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(NativeMenuBuilder::literalTitle(title), shown);
    }
}

// The three flags stand for Ctrl, Shift and Alt, in that order. A key with no character gives an
// empty shortcut even with all three set, so a row without a key never gets a shortcut of
// modifiers alone.
TEST(MenuKeys, BecomeQtShortcuts) {
    const std::pair<MenuKey, const char*> cases[] = {
        {{",", true, false, false}, "Ctrl+,"},
        {{"z", true, true, false}, "Ctrl+Shift+Z"},
        {{"m", true, false, true}, "Ctrl+Alt+M"},
        {{"w", false, false, false}, "W"},
        {{"", true, true, true}, ""},
    };
    for (const auto& [key, shortcut] : cases) {
        SCOPED_TRACE(shortcut);
        EXPECT_EQ(NativeMenuBuilder::keySequence(key), QKeySequence(QString::fromLatin1(shortcut)));
    }
}

// What a tooltip shows: Qt reads one that looks like markup as rich text.
QString shownTip(const QString& tip) {
    // Makes the same choice as the tooltip, so the tests compare what a person reads and leave the
    // builder free to pass plain text through or to escape it.
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Whatever form the builder gives the tip, the text read back must equal the model's. Unlike a
// title, a tip keeps its line break.
TEST(MenuTips, ShowLiterally) {
    for (const char* tip : {"<b>Mochi</b> & Co", "Fish &amp; Chips", "Two\nlines", "plain"}) {
        SCOPED_TRACE(tip);
        MenuModel model;
        model.addCommand("Feed", std::string("feed")).toolTip = tip;
        auto menu = NativeMenuBuilder::makeMenu(model, {});
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(shownTip(menu->actions()[0]->toolTip()).toStdString(), tip);
        // A QMenu does not show its actions' tips unless this is switched on.
        EXPECT_TRUE(menu->toolTipsVisible());
    }
}

namespace {

// A custom row whose widget can be found again by its object name.
struct Probe final : MenuCustomRow {
    QWidget* makeWidget() const override {
        auto* widget = new QWidget;
        widget->setObjectName(QStringLiteral("probe"));
        // An empty widget has no natural size, so without this the row would have nothing to take
        // its height from.
        widget->setMinimumSize(100, 20);
        return widget;
    }
};

// The tests reach these rows by index, so their order matters: 0 the custom row, 1 Sound, 2 the
// submenu, 3 the separator, 4 Settings and 5 Record Performance. A row put in between shifts the
// numbers in several tests.
MenuModel sampleModel() {
    MenuModel model;
    model.title = "Pemberfold Tumbletoe";
    model.addCustom(std::make_shared<Probe>());
    MenuItem& sound = model.addCommand("Sound", std::string("sound"), "speaker.wave.2");
    // Set before the next row is added, so nothing depends on the reference staying valid while
    // the model grows.
    sound.state = MenuItem::State::on;
    MenuModel care;
    care.addCommand("Feed & Water", std::string("feed"));
    care.addInformation("Care now: Feed");
    model.addSubmenu("Real Tumbletoe", care, "heart", std::string("Enabled"));
    model.addSeparator();
    MenuItem& settings = model.addCommand("Settings…", std::string("settings"), "gearshape");
    // Only the character is set. The Ctrl+, that QtMenuFollowsTheModel expects comes from the
    // key's default modifiers.
    settings.key.key = ",";
    MenuItem& off = model.addCommand("Record Performance", std::string("record"));
    off.enabled = false;
    return model;
}

} // namespace

TEST_F(NativeMenuBuilderTest, QtMenuFollowsTheModel) {
    symbols.known = {"gearshape"};
    std::vector<std::string> chosen;
    // The handler dereferences the command without a check, so it must be called only for rows
    // that carry a string.
    auto menu = NativeMenuBuilder::makeMenu(
        sampleModel(), [&](const MenuItem& item) { chosen.push_back(*item.commandAs<std::string>()); });
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 6);
    auto* custom = qobject_cast<QWidgetAction*>(actions[0]);
    ASSERT_TRUE(custom && custom->defaultWidget());
    // `findChild` looks below a widget and not at the widget itself, so this also shows that the
    // row's widget sits inside a container.
    EXPECT_TRUE(custom->defaultWidget()->findChild<QWidget*>(QStringLiteral("probe")));
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_TRUE(actions[1]->icon().isNull()); // the set has no "speaker.wave.2": no image
    ASSERT_TRUE(actions[2]->menu());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Real Tumbletoe"));
    // The badge travels as a property of the action, which keeps it out of the title checked
    // above.
    EXPECT_EQ(actions[2]->property("tumbletoeBadge").toString(), QStringLiteral("Enabled"));
    EXPECT_EQ(actions[2]->menu()->actions()[0]->text(), QStringLiteral("Feed && Water"));
    EXPECT_FALSE(actions[2]->menu()->actions()[1]->isEnabled());
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_FALSE(actions[4]->icon().isNull());
    EXPECT_FALSE(actions[5]->isEnabled());
    actions[4]->trigger();
    actions[2]->menu()->actions()[0]->trigger();
    actions[2]->menu()->actions()[1]->trigger(); // an information row carries nothing
    // Rows of a submenu report to the same handler as those of the top menu, in the order they
    // were triggered.
    EXPECT_EQ(chosen, (std::vector<std::string>{"settings", "feed"}));
    // The badge is not part of the row's text, so the accessible name adds it for people who can't
    // see it.
    EXPECT_EQ(sampleModel().find("Real Tumbletoe")->accessibleName(), "Real Tumbletoe · Enabled");
}

// A checked row with an icon shows the same check mark as a checked row without one, in light, dark
// and high-contrast palettes; an unchecked row keeps its icon.
TEST_F(NativeMenuBuilderTest, CheckedRowsShowTheStylesCheckMark) {
    symbols.known = {"gearshape"};
    MenuModel model;
    model.addInformation("Mochi"); // the menu's frame runs along the first row
    model.addCommand("Wander", std::string("wander"), "gearshape").state = MenuItem::State::on;
    model.addCommand("Sound", std::string("sound")).state = MenuItem::State::on;
    model.addCommand("Follow", std::string("follow"), "gearshape");
    QPalette dark;
    for (auto [role, colour] : {std::pair{QPalette::Window, QColor(45, 45, 45)},
                                {QPalette::WindowText, Qt::white},
                                {QPalette::Base, QColor(30, 30, 30)},
                                {QPalette::Text, Qt::white},
                                {QPalette::Button, QColor(50, 50, 50)},
                                {QPalette::ButtonText, Qt::white}})
        dark.setColor(role, colour);
    QPalette contrast;
    for (auto [role, colour] : {std::pair{QPalette::Window, QColor(Qt::black)},
                                {QPalette::WindowText, Qt::white},
                                {QPalette::Base, Qt::black},
                                {QPalette::Text, Qt::white},
                                {QPalette::Button, Qt::black},
                                {QPalette::ButtonText, Qt::white}})
        contrast.setColor(role, colour);
    const std::pair<const char*, QPalette> palettes[] = {
        {"light", QApplication::palette()}, {"dark", dark}, {"high contrast", contrast}};
    for (const auto& [name, palette] : palettes) {
        auto menu = NativeMenuBuilder::makeMenu(model, {});
        menu->setPalette(palette);
        // The menu is never shown, so it has to be styled and laid out by hand before its row
        // positions and its picture can be used.
        menu->ensurePolished();
        menu->adjustSize();
        const QImage picture = menu->grab().toImage();
        const QList<QAction*> actions = menu->actions();
        // The check column of a row: its left 28 points, where the styles put the mark or the icon.
        const auto column = [&](QAction* action) {
            // Row positions are in points and the picture is in device pixels: at ratio 2 the 28
            // points become 56 pixels.
            const QRect row = menu->actionGeometry(action);
            const double ratio = picture.devicePixelRatio();
            return picture.copy(QRect(QPoint(int(row.x() * ratio), int(row.y() * ratio)),
                                      QSize(int(28 * ratio), int(row.height() * ratio))));
        };
        // Compared pixel by pixel, so an icon drawn beside or instead of the mark would make the
        // two rows differ.
        EXPECT_EQ(column(actions[1]), column(actions[2])) << name;
        // Guards the comparison above, which would also pass if the column were blank in each row.
        EXPECT_NE(column(actions[3]), column(actions[2])) << name;
    }
}

// A submenu of a submenu that opened leftwards, at the screen's right edge, opens leftwards too:
// never back over the menus it hangs from.
TEST_F(NativeMenuBuilderTest, ASubmenuNeverCoversTheMenusItHangsFrom) {
    // Built from the innermost menu outwards, so that each one is complete before it is hung into
    // its parent.
    MenuModel vantry;
    vantry.addCommand("Website", std::string("website"));
    vantry.addCommand("Support", std::string("support"));
    MenuModel help;
    help.addCommand("Pemberfold Tumbletoe Help", std::string("help"));
    help.addSubmenu("Vantry", vantry, "globe");
    MenuModel model;
    model.addCommand("Settings…", std::string("settings"));
    model.addSubmenu("Help & About", help, "questionmark.circle");
    // Rows below, so that the main menu reaches down past the submenus.
    for (const char* title : {"Sound", "Hide Pet", "Quit"}) model.addCommand(title, std::string(title));
    auto menu = NativeMenuBuilder::makeMenu(model, {});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Puts the menu's right side at the screen's edge, which leaves its submenu no room on the
    // right.
    menu->popup(QPoint(screen.right() - menu->sizeHint().width(), screen.top()));
    ASSERT_TRUE(menu->isVisible());
    // Opens a row's submenu by keyboard, as a person would, and returns null if it did not appear.
    // The caller checks this before reading any positions.
    const auto open = [](QMenu& parent, int row) -> QMenu* {
        QAction* action = parent.actions()[row];
        parent.setActiveAction(action);
        QTest::keyClick(&parent, Qt::Key_Right);
        return action->menu() && action->menu()->isVisible() ? action->menu() : nullptr;
    };
    QMenu* helpMenu = open(*menu, 1);
    ASSERT_NE(helpMenu, nullptr);
    EXPECT_LT(helpMenu->geometry().left(), menu->geometry().left()) << "no room on the right";
    QMenu* vantryMenu = open(*helpMenu, 1);
    ASSERT_NE(vantryMenu, nullptr);
    // Opening rightwards from the help menu would land on the main menu, which is the overlap
    // ruled out here.
    EXPECT_FALSE(vantryMenu->geometry().intersects(menu->geometry()));
    EXPECT_LT(vantryMenu->geometry().left(), helpMenu->geometry().left()) << "leftwards, as its parent opened";
    EXPECT_TRUE(screen.contains(vantryMenu->geometry()));
    menu->close();
}

// `popUp` runs an event loop of its own and returns when the menu has closed. A timer set
// beforehand therefore fires while the menu is open and plays the person. Chosen commands are put
// off to a later turn of the loop and run only if the owner's token still exists by then.
TEST_F(NativeMenuBuilderTest, ChosenCommandsRunAfterThePopupClosedOnALaterTurn) {
    platform::QtMainLoop loop;
    auto alive = std::make_shared<int>(0);
    std::vector<std::string> ran;
    bool menuWasOpen = false;
    QMenu* open = nullptr;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(open);
        menuWasOpen = open->isVisible();
        // Two rows are triggered before the menu closes, and both must run later in the order they
        // were chosen.
        open->actions()[4]->trigger();
        open->actions()[1]->trigger();
        open->close();
    });
    NativeMenuBuilder::popUp(
        sampleModel(), QPoint(10, 10), loop,
        [&](const MenuItem& item) { ran.push_back(*item.commandAs<std::string>()); }, alive,
        [&](QMenu* menu) { open = menu; });
    // Proves that the timer fired inside `popUp`. Otherwise the empty list below would say
    // nothing.
    EXPECT_TRUE(menuWasOpen);
    EXPECT_TRUE(ran.empty()); // not inside the menu's loop, nor on its return
    // This is the later turn, in which the commands that were put off run.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"settings", "sound"}));

    // An owner gone by the later turn runs nothing.
    ran.clear();
    // `open` still points to the first menu when this is set up. The callback given to `popUp`
    // replaces it before the timer fires.
    QTimer::singleShot(0, [&] {
        open->actions()[4]->trigger();
        open->close();
    });
    NativeMenuBuilder::popUp(
        sampleModel(), QPoint(10, 10), loop,
        [&](const MenuItem& item) { ran.push_back(*item.commandAs<std::string>()); }, alive,
        [&](QMenu* menu) { open = menu; });
    // The token goes after `popUp` has returned but before the later turn. A strong copy kept with
    // the waiting command would hold the owner alive, and the command would run.
    alive.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.empty());

    // The owner stops while the menu is open: it closes the menu and goes; nothing runs.
    auto owner = std::make_shared<int>(0);
    QTimer::singleShot(0, [&] {
        open->actions()[4]->trigger();
        open->close();
        // The menu is marked for deletion while `popUp` is still at work on it, so `popUp` must
        // not count on the menu outliving its loop.
        open->deleteLater();
        owner.reset();
    });
    NativeMenuBuilder::popUp(
        sampleModel(), QPoint(10, 10), loop,
        [&](const MenuItem& item) { ran.push_back(*item.commandAs<std::string>()); }, owner,
        [&](QMenu* menu) { open = menu; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.empty());
}

TEST_F(NativeMenuBuilderTest, MenuBarHasAMenuPerModel) {
    QMenuBar bar;
    MenuModel edit;
    edit.title = "Edit";
    // The last flag is left out, so the shortcut has Ctrl and Shift but no Alt.
    edit.addCommand("Redo", std::string("redo")).key = MenuKey{"z", true, true};
    NativeMenuBuilder::fillMenuBar(bar, {sampleModel(), edit}, {});
    ASSERT_EQ(bar.actions().size(), 2);
    EXPECT_EQ(bar.actions()[1]->text(), QStringLiteral("Edit"));
    EXPECT_EQ(bar.actions()[1]->menu()->actions()[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
}

// This popup is opened without blocking, so the test turns the event loop itself and can watch the
// work being held back.
TEST_F(NativeMenuBuilderTest, WorkAfterMenusCloseWaitsForAnOpenPopup) {
    platform::QtMainLoop loop;
    QMenu menu;
    menu.addAction(QStringLiteral("row"));
    menu.popup(QPoint(5, 5));
    bool ran = false;
    bool popupSeen = false;
    NativeMenuBuilder::runAfterMenusClose(loop, [&] {
        // Looked up inside the work, since only its own moment of running tells whether a popup
        // was still up.
        popupSeen = QApplication::activePopupWidget() != nullptr;
        ran = true;
    });
    // Several turns, because work that was merely put off by one turn would already have run.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    menu.close();
    // Waits on the condition and not for a fixed number of turns, as nothing here says how soon
    // after closing the work comes.
    EXPECT_TRUE(test_support::waitFor([&] { return ran; }));
    // The flag starts out false, so this means something only because the line above has shown
    // that the work ran.
    EXPECT_FALSE(popupSeen);
}

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
