// The layout builders: popups filled, selected and read by value; plain wrapping labels.
#include "app/ui/SettingsLayout.h"

#include "tests/support/OffscreenMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

using namespace tumbletoe;

TEST(SettingsLayout, PopupByValue) {
    QComboBox popup;
    // Two entries carry the value "all" on purpose, to fix which of them a selection by value
    // finds.
    SettingsLayout::fill(popup, {{"primary", "Main Display"}, {"all", "All Displays"}, {"all", "Again"}});
    ASSERT_EQ(popup.count(), 3);
    EXPECT_EQ(popup.itemText(1), QStringLiteral("All Displays"));
    SettingsLayout::select("all", popup);
    EXPECT_EQ(popup.currentIndex(), 1); // the first carrying it
    // An unknown value leaves the current choice alone instead of clearing it.
    SettingsLayout::select("missing", popup);
    EXPECT_EQ(popup.currentIndex(), 1);
    EXPECT_EQ(SettingsLayout::value(popup), std::optional<std::string>("all"));
    // Filling replaces the earlier entries and does not append, so an empty list empties the
    // popup, which then has no value to read.
    SettingsLayout::fill(popup, {});
    EXPECT_EQ(popup.count(), 0);
    EXPECT_FALSE(SettingsLayout::value(popup));
}

TEST(SettingsLayout, LabelIsPlainAndWraps) {
    std::unique_ptr<QLabel> label(SettingsLayout::label(QStringLiteral("<b>Mochi</b>"), QFont()));
    // Plain text shows the tags as typed, so a name containing markup cannot change how the label
    // looks.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->wordWrap());
}

// The details start where the checkbox's title starts, on the left or, right to left, on the right.
TEST(SettingsLayout, DetailsLineUpWithTheCheckboxTitle) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        auto* box = new QCheckBox(QStringLiteral("Care Reminders"));
        box->setLayoutDirection(direction);
        auto* detail = new QLabel(QStringLiteral("detail"));
        // The group becomes the parent of the checkbox and the detail and deletes them with
        // itself.
        std::unique_ptr<QWidget> group(SettingsLayout::checkboxWithDetails(box, {detail}));
        group->setLayoutDirection(direction);
        group->resize(300, 100);
        group->show();
        QApplication::processEvents();
        // The checkbox must span the whole group, since the title's place is measured in the
        // checkbox and the detail's in the group.
        ASSERT_EQ(box->width(), 300);

        QStyleOptionButton option;
        option.initFrom(box);
        // Asks the style where the title goes, so the test holds for styles with other indicator
        // sizes.
        const QRect title = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        const QRect placed(detail->mapTo(group.get(), QPoint(0, 0)), detail->size());
        if (direction == Qt::LeftToRight) {
            // Makes sure the indicator takes up room; with a title starting at 0 the next check
            // would pass without any indent.
            EXPECT_GT(title.left(), 10);
            EXPECT_EQ(placed.left(), title.left());
        } else {
            // The mirrored check: the indicator is now on the right, so the title must end more
            // than 10 short of the 300.
            EXPECT_LT(title.right(), 290);
            EXPECT_EQ(placed.right(), title.right());
        }
    }
}

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
