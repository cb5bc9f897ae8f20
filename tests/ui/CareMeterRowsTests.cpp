// The care meters and score rows: what each meter shows for a diary and summary, the bar's drawing
// (left to right, right to left, high contrast), and rows that clicks pass through.
#include "app/ui/CareMeterRows.h"

#include "app/ui/NativeMenuBuilder.h"
#include "tests/support/TestPictures.h"
#include "tests/support/OffscreenMain.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tumbletoe;

namespace {

// Makes a summary by hand. The needs are keys separated by commas, none by default. The action id
// matches no action, and the care lines expected below then read "Allow time to recover" after the
// urgency.
CompanionCareSummary summary(bool active, CareUrgency urgency, std::string needs = {}) {
    CompanionCareSummary result;
    result.active = active;
    result.urgency = urgency;
    result.needKey = std::move(needs);
    result.actionID = "no-such-action";
    return result;
}

// Flattens the meters to one string each, so a whole case compares at once and a failure prints
// all rows. The " !" is added here for a flagged meter and is not part of the text on screen.
std::vector<std::string> texts(const CareMetersPresentation& p) {
    std::vector<std::string> result;
    for (const auto& meter : p.meters) result.push_back(meter.text + (meter.flagged ? " !" : ""));
    return result;
}

} // namespace

TEST(CareMeters, PresentationByState) {
    CompanionCareState state;
    // The values sit on the edges of rounding and range: 50.5 shows as 51, 49.49 as 49, 130 is
    // held to 100, and 0 stays 0.
    state.happiness = 50.5;
    state.health = 100;
    state.food = 130;
    state.water = 0;
    state.energy = 49.49;
    state.cleanliness = 12;
    // A case sets the two fullness values, the summary and the species; the other six values come
    // from the state above and are shared by all cases.
    struct Case {
        const char* name;
        CompanionSpecies species;
        double bladder, bowels;
        CompanionCareSummary summary;
        std::string careLine;
        std::vector<std::string> texts;
    };
    // The first case fixes where the fullness mark begins: 74.6 is shown as 75% and stays
    // unmarked, 75.0 is marked, so the comparison uses the value before rounding. In "play,,food",
    // play marks Happiness and food marks Food, while the empty piece between the commas marks
    // nothing. The second shows that an inactive summary drops the care line and the fullness
    // marks even at 90, yet its need "litter" still marks Cleanliness. In the third, affection
    // marks Happiness, as play does.
    const Case cases[] = {
        {"dog, eight meters, bladder just below the mark",
         CompanionSpecies::dog,
         74.6,
         75.0,
         summary(true, CareUrgency::soon, "play,,food"),
         "Care soon: Allow time to recover",
         {"Bladder  75% full", "Bowels  75% full !", "Happiness  51% !", "Health  100%", "Food  100% !", "Water  0%",
          "Energy  49%", "Cleanliness  12%"}},
        {"dog, inactive summary: no fullness mark, no care line",
         CompanionSpecies::dog,
         90,
         90,
         summary(false, CareUrgency::urgent, "litter"),
         "",
         {"Bladder  90% full", "Bowels  90% full", "Happiness  51%", "Health  100%", "Food  100%", "Water  0%",
          "Energy  49%", "Cleanliness  12% !"}},
        {"cat, six meters, okay: no care line",
         CompanionSpecies::cat,
         90,
         90,
         summary(true, CareUrgency::okay, "health,energy,affection"),
         "",
         {"Happiness  51% !", "Health  100% !", "Food  100%", "Water  0%", "Energy  49% !", "Cleanliness  12%"}},
        {"baby drinks from a bottle",
         CompanionSpecies::human,
         0,
         0,
         summary(true, CareUrgency::urgent, "water"),
         "Care now: Allow time to recover",
         {"Happiness  51%", "Health  100%", "Food  100%", "Bottle  0% !", "Energy  49%", "Cleanliness  12%"}},
    };
    for (const Case& c : cases) {
        state.bladderFullness = c.bladder;
        state.bowelFullness = c.bowels;
        const CareMetersPresentation shown = careMetersPresentation(state, c.summary, c.species);
        EXPECT_EQ(shown.careLine, c.careLine) << c.name;
        EXPECT_EQ(texts(shown), c.texts) << c.name;
    }
    const CareMetersPresentation baby =
        careMetersPresentation(state, summary(true, CareUrgency::urgent, "water"), CompanionSpecies::human);
    // Index 3 is the fourth of the six meters, the one that reads Bottle for a baby. A screen
    // reader hears the mark as words, "needs attention", and the bar keeps the name Water whatever
    // the label says.
    EXPECT_EQ(baby.meters[3].accessibleName, "Bottle  0%, needs attention");
    EXPECT_EQ(baby.meters[3].barAccessibleName, "Water");
}

namespace {

// Draws a bar of 100 by 6 points into 400 by 24 pixels. With a pixel ratio of 4 the painter works
// in points while pixelColor() reads pixels, so the sample positions in the tests are points times
// four. The white fill comes first because a new QImage has undefined contents and the track is
// translucent.
QImage renderBar(const CareMeterBarLook& look, int percentage) {
    QImage image(400, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    image.setDevicePixelRatio(4);
    QPainter painter(&image);
    paintCareMeterBar(painter, QRectF(0, 0, 100, 6), percentage, look);
    // The painter has to let go of the image before it is saved and returned.
    painter.end();
    image.save(test_support::picturesFolder(QStringLiteral("ui")) + QStringLiteral("/meter-bar-%1%2%3.png")
                                                                        .arg(percentage)
                                                                        .arg(look.rightToLeft ? "-rtl" : "")
                                                                        .arg(look.highContrast ? "-contrast" : ""));
    return image;
}

// The fill expected from a look left at its defaults.
const QColor accent(0, 122, 255);
// The track: black at 19 % over white.
const QColor track(206, 206, 206);

// Allows a difference of up to 5 in each channel, enough for blending and rounding: the track
// works out at 255 × 0.81, about 206.6, and is written as 206. Alpha is not compared.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 && std::abs(a.blue() - b.blue()) < 6;
}

} // namespace

TEST(CareMeterBar, ThirtyPercentFillsFromTheLeadingEdge) {
    CareMeterBarLook look;
    const QImage ltr = renderBar(look, 30);
    // Row 12 is the middle of the bar's 24 pixels. Thirty percent ends at 30 points, pixel 120, so
    // the samples at 110 and 130 lie just on either side of it.
    EXPECT_TRUE(near(ltr.pixelColor(20, 12), accent));
    EXPECT_TRUE(near(ltr.pixelColor(110, 12), accent)); // 27.5 points
    EXPECT_TRUE(near(ltr.pixelColor(130, 12), track));  // 32.5 points
    EXPECT_TRUE(near(ltr.pixelColor(380, 12), track));
    EXPECT_EQ(ltr.pixelColor(0, 0), QColor(Qt::white)); // rounded end
    look.rightToLeft = true;
    const QImage rtl = renderBar(look, 30);
    // Mirrored, the fill runs from 70 points, pixel 280, to the right end; 270 and 290 lie on
    // either side of that edge.
    EXPECT_TRUE(near(rtl.pixelColor(20, 12), track));
    EXPECT_TRUE(near(rtl.pixelColor(270, 12), track));
    EXPECT_TRUE(near(rtl.pixelColor(290, 12), accent));
    EXPECT_TRUE(near(rtl.pixelColor(380, 12), accent));
    // Nothing but the track at 0, the whole width at 100 and beyond.
    EXPECT_TRUE(near(renderBar({}, 0).pixelColor(20, 12), track));
    EXPECT_TRUE(near(renderBar({}, 140).pixelColor(380, 12), accent));
}

TEST(CareMeterBar, HighContrastAddsAOnePointOutline) {
    CareMeterBarLook look;
    look.highContrast = true;
    const QImage outlined = renderBar(look, 30);
    const QImage plain = renderBar({}, 30);
    // One point (4 pixels) of the label colour along the top and bottom of the track.
    for (int y : {0, 2, 21, 23}) EXPECT_TRUE(near(outlined.pixelColor(300, y), Qt::black)) << y;
    // The same column in the plain bar shows the track at the top, so the black above comes from
    // high contrast alone. Pixel 300 is 75 points along, well past the 30% fill.
    EXPECT_TRUE(near(plain.pixelColor(300, 1), track));
    EXPECT_TRUE(near(outlined.pixelColor(300, 12), track));
    // Pixel 60 is 15 points along, inside the fill: the outline is drawn over the fill and not
    // hidden by it.
    EXPECT_TRUE(near(outlined.pixelColor(60, 2), Qt::black)); // over the fill too
}

TEST(CareMeterBar, UnchangedValueRedrawsNothing) {
    CareMetersView view(true, false);
    view.resize(336, 200);
    view.show();
    CompanionCareState state;
    const CompanionCareSummary okay = summary(true, CareUrgency::okay);
    view.refresh(state, okay, CompanionSpecies::cat);
    // Lets the first painting happen before the counter is read; otherwise it would be counted
    // against the second refresh.
    QApplication::processEvents();
    const CareMeterBar* bar = view.meters()[0].bar;
    // The first meter of a cat is Happiness, and a default state has it at 90.
    EXPECT_EQ(bar->accessibleDescription(), QStringLiteral("90%"));
    const int painted = bar->repaints();
    view.refresh(state, okay, CompanionSpecies::cat);
    QApplication::processEvents();
    EXPECT_EQ(bar->repaints(), painted);
    EXPECT_TRUE(view.careLine()->isHidden());
}

TEST(CareMetersView, RightToLeftAndHighContrastOnScreen) {
    CareMetersView view(true, true);
    view.setLayoutDirection(Qt::RightToLeft);
    view.setHighContrast(true);
    CompanionCareState state;
    state.happiness = 30;
    view.refresh(state, summary(true, CareUrgency::urgent, "play"), CompanionSpecies::dog);
    // The height is asked for after the refresh, since the urgent summary brings a care line that
    // needs room.
    view.resize(336, view.sizeHint().height());
    view.show();
    QApplication::processEvents();
    const QImage shot = view.grab().toImage();
    shot.save(test_support::picturesFolder(QStringLiteral("ui")) + QStringLiteral("/meters-rtl-contrast.png"));
    // The box, 16 points in from the sides and 6 from the top and bottom: its hairline edge, its
    // faint fill, and the plain background outside it.
    const QRect box = view.boxRect();
    // In a view 336 wide the box covers columns 16 to 319. The samples below use widget
    // coordinates as pixel positions, which holds for a picture with a pixel ratio of 1.
    EXPECT_EQ(box, view.rect().adjusted(16, 6, -16, -6));
    const QColor background = view.palette().color(QPalette::Window);
    const int y = box.center().y();
    // Six pixels in from the side clears the hairline and gives the colour of the fill, which must
    // be the same near the other side.
    const QColor inside = shot.pixelColor(box.left() + 6, y);
    EXPECT_EQ(shot.pixelColor(8, y), background);
    EXPECT_EQ(shot.pixelColor(view.width() - 8, y), background);
    EXPECT_EQ(shot.pixelColor(box.center().x(), 2), background);
    EXPECT_NE(inside, background);
    EXPECT_EQ(shot.pixelColor(box.right() - 6, y), inside);
    // QRect's right() and bottom() are the last column and row inside the rectangle, so these four
    // points lie on the hairline itself. It must differ from both the fill and the background.
    for (const QPoint edge : {QPoint(box.left(), y), QPoint(box.right(), y), QPoint(box.center().x(), box.top()),
                              QPoint(box.center().x(), box.bottom())}) {
        EXPECT_NE(shot.pixelColor(edge), inside) << edge.x() << "," << edge.y();
        EXPECT_NE(shot.pixelColor(edge), background) << edge.x() << "," << edge.y();
    }
    // A dog's list starts with Bladder and Bowels, which puts Happiness at index 2.
    CareMeterBar* happiness = view.meters()[2].bar;
    const QImage bar = happiness->grab().toImage();
    const QColor fill = happiness->palette().color(QPalette::Highlight);
    const int middle = bar.height() / 2;
    // At 30% from right to left, the right end is filled and the left end is bare track. The top
    // row in the middle has the text colour of the high-contrast outline.
    EXPECT_EQ(bar.pixelColor(bar.width() - 4, middle), fill);
    EXPECT_NE(bar.pixelColor(4, middle), fill);
    EXPECT_EQ(bar.pixelColor(bar.width() / 2, 0), happiness->palette().color(QPalette::WindowText));
}

TEST(CareMetersView, DogRowsMarksAndPlainLabels) {
    CareMetersView view(true, true);
    // There are eight meters before any refresh, so the number of rows is settled when the view is
    // made.
    ASSERT_EQ(view.meters().size(), 8u);
    CompanionCareState state;
    state.bowelFullness = 80;
    CompanionCareSummary due = summary(true, CareUrgency::urgent, "food");
    view.refresh(state, due, CompanionSpecies::dog);
    // The view is never shown in this test, so isVisible() would be false in any case; isHidden()
    // tells whether the line itself was hidden.
    EXPECT_FALSE(view.careLine()->isHidden());
    for (const auto& meter : view.meters()) EXPECT_EQ(meter.label->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.meters()[0].bar->accessibleName(), QStringLiteral("Bladder"));
    EXPECT_EQ(view.meters()[1].label->text(), QStringLiteral("Bowels  80% full"));
    // Bowels at 80 are marked for their fullness although the only need is food. The mark is
    // spoken in the accessible name and left out of the label's text.
    EXPECT_EQ(view.meters()[1].label->accessibleName(), QStringLiteral("Bowels  80% full, needs attention"));
}

TEST(CareScoreRow, NameAndPointsInPlainText) {
    CompanionCareState state;
    state.familyLovePoints = 1;
    // The name goes through with its tags and ampersand untouched, neither escaped nor
    // interpreted, and a single point is worded "1 point".
    const CareScorePresentation one = careScorePresentation("<b>Mochi</b> & Co", state);
    EXPECT_EQ(one.points, "1");
    EXPECT_EQ(one.accessibleName, "<b>Mochi</b> & Co, Family Love · 1 point");
    CareScoreRow row(one);
    const QList<QLabel*> labels = row.findChildren<QLabel*>();
    // Without this flag the loop would pass when no label carries the name at all.
    bool nameShown = false;
    for (QLabel* label : labels) {
        if (label->text() == QStringLiteral("<b>Mochi</b> & Co")) {
            nameShown = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(nameShown);
}

TEST(CareScoreRow, LongNameEndsInAnEllipsis) {
    const QString name = QStringLiteral("Sir Reginald Bartholomew Fluffington the Third of Lower Tumbleshire");
    CareScoreRow row(careScorePresentation(name.toStdString(), CompanionCareState()));
    row.resize(336, 25);
    row.show();
    QApplication::processEvents();
    // Found by its accessible name, which keeps the whole name while the visible text is
    // shortened.
    QLabel* shown = nullptr;
    for (QLabel* label : row.findChildren<QLabel*>())
        if (label->accessibleName() == name) shown = label;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->text().endsWith(QChar(0x2026))) << shown->text().toStdString();
    // With the ellipsis taken off, the rest must be the beginning of the name, so the cut is at
    // the end and not in the middle.
    EXPECT_TRUE(name.startsWith(shown->text().chopped(1)));
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->contentsRect().width());
    // Wide enough again, the whole name.
    row.resize(2000, 25);
    QApplication::processEvents();
    EXPECT_EQ(shown->text(), name);
}

TEST(CareRows, ClicksInTheMenuChooseNothing) {
    // Two custom rows and then a command, so actions 0 and 1 are the rows that must ignore clicks
    // and action 2 is the one that must react.
    MenuModel model;
    CompanionCareState state;
    model.addCustom(std::make_shared<CareScoreMenuRow>(careScorePresentation("Mochi", state)));
    model.addCustom(
        std::make_shared<CareMetersMenuRow>(state, summary(true, CareUrgency::soon), CompanionSpecies::dog, true));
    model.addCommand("Feed", std::string("feed"));
    int chosen = 0;
    auto menu = NativeMenuBuilder::makeMenu(model, [&](const MenuItem&) { ++chosen; });
    menu->popup(QPoint(20, 20));
    // The menu has to be on screen before its action rectangles and the widgets placed in them can
    // be relied on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    for (int row : {0, 1}) {
        auto* action = qobject_cast<QWidgetAction*>(menu->actions()[row]);
        ASSERT_TRUE(action);
        const QRect place = menu->actionGeometry(action);
        // The widget under the pointer gets the click, as on a display.
        QWidget* under = menu->childAt(place.center());
        ASSERT_TRUE(under) << row;
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(menu.get(), place.center()));
        // Choosing a row would close the menu, so it must still be open after the click.
        EXPECT_TRUE(menu->isVisible()) << row;
    }
    EXPECT_EQ(chosen, 0);
    CareMeterBar* meters = nullptr;
    // Searches by C++ type with a cast, since findChildren() can only tell apart classes that have
    // their own meta-object. The first bar found is enough, as the outline goes on all of them
    // through the row's last argument.
    for (QWidget* child : qobject_cast<QWidgetAction*>(menu->actions()[1])->defaultWidget()->findChildren<QWidget*>())
        if (!meters) meters = dynamic_cast<CareMeterBar*>(child);
    ASSERT_TRUE(meters);
    const QImage bar = meters->grab().toImage();
    EXPECT_EQ(bar.pixelColor(bar.width() / 2, 0), meters->palette().color(QPalette::WindowText)); // outlined
    menu->grab().save(test_support::picturesFolder(QStringLiteral("ui")) + QStringLiteral("/care-rows-menu.png"));
    // The same kind of click on a real command does count. This shows that the zero above came
    // from the rows and not from clicks that went nowhere.
    QTest::mouseClick(menu.get(), Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[2]).center());
    EXPECT_EQ(chosen, 1);
}

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
