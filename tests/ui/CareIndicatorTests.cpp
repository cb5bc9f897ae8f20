// The tray paw's care indicator on virtual time: the blink's phases, levels and tooltip, and the
// warning triangle's drawing; the tray icon's tooltip as plain text.
#include "app/ui/CareIndicator.h"

#include "platform/core/testing/ManualMainLoop.h"
#include "platform/qt/QtStatusTray.h"
#include "tests/support/OffscreenMain.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <vector>

using namespace tumbletoe;
using Level = CompanionCareSummary::MenuPriority::Level;
using Priority = CompanionCareSummary::MenuPriority;

namespace {

class RecordingButton final : public CareIndicatorButton {
public:
    void show(CareIndicatorImage image) override { shown.push_back(image); }
    std::string toolTip() const override { return tip; }
    void setToolTip(const std::string& text) override {
        tip = text;
        ++tipChanges;
    }
    CareIndicatorImage now() const { return shown.back(); }
    std::vector<CareIndicatorImage> shown;
    std::string tip;
    int tipChanges = 0;
};

struct Indicator : ::testing::Test {
    platform::ManualMainLoop loop;
    RecordingButton button;
    CareStatusIndicator indicator{button, loop};
};

} // namespace

TEST_F(Indicator, StartsOnThePawWithThePlainTooltip) {
    EXPECT_EQ(button.now(), CareIndicatorImage::paw);
    EXPECT_EQ(button.tip, "Pemberfold Tumbletoe");
    indicator.update(std::nullopt, "Mochi");
    EXPECT_EQ(button.tip, "Pemberfold Tumbletoe");
    EXPECT_FALSE(indicator.blinking());
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(Indicator, WarningAtOncePawAfterThreeQuartersWarningAgainAtOneAndAHalf) {
    indicator.update(Priority{Level::soon, "Care soon: Feed"}, "Mochi");
    EXPECT_EQ(button.now(), CareIndicatorImage::soon);
    EXPECT_EQ(button.tip, "Pemberfold Tumbletoe — Mochi. Care soon: Feed");
    loop.advance(0.74);
    EXPECT_EQ(button.now(), CareIndicatorImage::soon);
    loop.advance(0.01);
    EXPECT_EQ(button.now(), CareIndicatorImage::paw);
    loop.advance(0.75);
    EXPECT_EQ(button.now(), CareIndicatorImage::soon);
}

TEST_F(Indicator, SameLevelKeepsThePhaseAndOnlyTheTooltipFollows) {
    indicator.update(Priority{Level::soon, "Care soon: Feed"}, "Mochi");
    loop.advance(0.5);
    const std::size_t scheduled = loop.scheduledCount();
    indicator.update(Priority{Level::soon, "Care soon: Water"}, "Biscuit");
    EXPECT_EQ(button.tip, "Pemberfold Tumbletoe — Biscuit. Care soon: Water");
    EXPECT_EQ(loop.scheduledCount(), scheduled);
    const int changes = button.tipChanges;
    indicator.update(Priority{Level::soon, "Care soon: Water"}, "Biscuit");
    EXPECT_EQ(button.tipChanges, changes);
    loop.advance(0.25); // 0.75 since the first warning, as if nothing had happened
    EXPECT_EQ(button.now(), CareIndicatorImage::paw);
}

TEST_F(Indicator, SoonToUrgentShowsRedAtOnceAndRestartsTheCycle) {
    indicator.update(Priority{Level::soon, "Care soon: Feed"}, "Mochi");
    loop.advance(0.75);
    EXPECT_EQ(button.now(), CareIndicatorImage::paw);
    loop.advance(0.5);
    indicator.update(Priority{Level::urgent, "Care now: Feed"}, "Mochi");
    EXPECT_EQ(button.now(), CareIndicatorImage::urgent);
    loop.advance(0.5); // the old cycle would have turned back to the warning here
    EXPECT_EQ(button.now(), CareIndicatorImage::urgent);
    loop.advance(0.25);
    EXPECT_EQ(button.now(), CareIndicatorImage::paw);
    EXPECT_EQ(loop.timerCount(), 1u);
}

TEST_F(Indicator, NoPriorityPutsThePawBackAndStopsTheTimer) {
    indicator.update(Priority{Level::urgent, "Care now: Feed"}, "Mochi");
    indicator.update(std::nullopt, "");
    EXPECT_EQ(button.now(), CareIndicatorImage::paw);
    EXPECT_EQ(button.tip, "Pemberfold Tumbletoe");
    EXPECT_FALSE(indicator.blinking());
    EXPECT_EQ(loop.timerCount(), 0u);
    loop.advance(3);
    EXPECT_EQ(button.now(), CareIndicatorImage::paw);
}

TEST(IndicatorLifetime, GoneIndicatorLeavesNoTimer) {
    platform::ManualMainLoop loop;
    RecordingButton button;
    {
        CareStatusIndicator indicator(button, loop);
        indicator.update(Priority{Level::soon, "Care soon: Feed"}, "Mochi");
    }
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(WarningImage, TriangleInItsColourWithABlackMark) {
    const QImage image = CareStatusIndicator::warningImage(QColor(255, 0, 0), 2);
    ASSERT_EQ(image.size(), QSize(36, 36));
    // y-up drawing: the apex near the top, the base near the bottom, the dot above the base.
    EXPECT_EQ(image.pixelColor(18, 6), QColor(255, 0, 0)); // just under the apex (y-up 15)
    EXPECT_EQ(image.pixelColor(4, 32), QColor(255, 0, 0)); // lower left, above the base (y-up 2)
    EXPECT_EQ(image.pixelColor(18, 28), QColor(0, 0, 0));  // the dot (y-up 4.3)
    EXPECT_EQ(image.pixelColor(18, 18), QColor(0, 0, 0));  // the bar (y-up 9)
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);               // outside, top left
}

// The indicator's tooltip reaches the tray icon, which shows a pet named like markup as typed.
TEST(TrayTooltip, ShowsMarkupLiterally) {
    platform::QtStatusTray tray;
    for (const std::string text :
         {"Pemberfold Tumbletoe — <b>Mochi</b> & Co. Care soon: Feed", "Fish &amp; Chips", "plain"}) {
        tray.setToolTip(text);
        EXPECT_EQ(tray.toolTip(), text);
        const QString native = tray.native().toolTip();
        QString shown = native;
        if (Qt::mightBeRichText(native)) { // as Qt renders a tooltip it takes for rich text
            QTextDocument document;
            document.setHtml(native);
            shown = document.toPlainText();
        }
        EXPECT_EQ(shown.toStdString(), text);
    }
}

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
