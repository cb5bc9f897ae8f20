// The care journal window: newest first, the empty state, refreshes that change nothing, the names
// of their day, its minimum size, its size across a restart, and its times in locale and zone.
#include "app/ui/CareJournalWindow.h"

#include "framework/foundation/VantryPreferences.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/TestPictures.h"
#include "tests/support/OffscreenMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tumbletoe;

namespace {

// Builds one diary entry. The fourth field is the same "cat" throughout, so the entries of these
// tests differ only in id, time, action and name. The time is in seconds since 1970, UTC.
CareJournalEntry entry(std::string id, double time, std::string action, std::string name) {
    return CareJournalEntry{std::move(id), time, std::move(action), "cat", std::move(name)};
}

// Reads the title a row shows by taking the first label found inside the row's widget; the name is
// the second, so both helpers depend on the order in which a row creates its labels. A row without
// a widget gives an empty string, and the comparison then fails with a readable message.
QString rowTitle(const CareJournalWindowController& journal, int row) {
    QWidget* widget = journal.list()->itemWidget(journal.list()->item(row));
    return widget ? widget->findChildren<QLabel*>().value(0)->text() : QString();
}
QString rowName(const CareJournalWindowController& journal, int row) {
    QWidget* widget = journal.list()->itemWidget(journal.list()->item(row));
    return widget ? widget->findChildren<QLabel*>().value(1)->text() : QString();
}

// Preferences over a fake store, for the tests that look at what the window saves. The unique_ptr
// handed to the preferences takes ownership of the store; the raw pointer is kept only to read its
// write counter, and must not be deleted or used after the preferences are gone.
struct Preferences {
    Preferences() : domain(new platform::FakePreferenceDomain) {
        preferences = std::make_unique<VantryPreferences>("example.PemberfoldTumbletoe",
                                                          std::unique_ptr<platform::PreferenceDomain>(domain));
    }
    platform::FakePreferenceDomain* domain;
    std::unique_ptr<VantryPreferences> preferences;
};

} // namespace

TEST(CareJournal, EmptyThenNewestFirstWithTheNamesOfTheirDay) {
    CareJournalWindowController journal(nullptr);
    CompanionCareState state;
    // Refreshed with a default state before it is shown, so the empty text is already there when
    // the window first appears.
    journal.refresh(state);
    journal.showWindow();
    EXPECT_EQ(journal.bondLabel()->text(), QStringLiteral("Bond · Getting acquainted"));
    EXPECT_TRUE(journal.emptyText()->isVisible());
    EXPECT_EQ(journal.emptyText()->text(), QStringLiteral("Your first care action will appear here."));
    const QImage empty = journal.window()->grab().toImage();
    empty.save(test_support::picturesFolder(QStringLiteral("ui")) + "/journal-empty.png");
    // isVisible() only reports the widget's state. The picture is checked as well, so a label that
    // is laid out but painted blank fails here.
    EXPECT_GT(test_support::inkPixels(empty, test_support::regionOf(*journal.emptyText(), *journal.window(), empty)),
              200);

    state.journal = {entry("A", 1'700'000'000, "meal", "Mochi")};
    state.completedCareDays = 1;
    journal.refresh(state);
    EXPECT_FALSE(journal.emptyText()->isVisible());
    ASSERT_EQ(journal.list()->count(), 1);
    EXPECT_EQ(journal.bondLabel()->text(), QStringLiteral("Bond · Friends · 1 care day"));

    // The newer entry, 600 seconds later, goes at the end of the diary, while the list must show
    // it first: row 0 belongs to journal[1] and row 1 to journal[0].
    state.journal.push_back(entry("B", 1'700'000'600, "water", "Biscuit"));
    journal.refresh(state);
    ASSERT_EQ(journal.list()->count(), 2);
    EXPECT_EQ(rowTitle(journal, 0).toStdString(), state.journal[1].title());
    // Two entries of one diary carry different names, and each row must show the name stored with
    // its own entry.
    EXPECT_EQ(rowName(journal, 0), QStringLiteral("Biscuit"));
    EXPECT_EQ(rowName(journal, 1), QStringLiteral("Mochi"));
    const QImage filled = journal.window()->grab().toImage();
    filled.save(test_support::picturesFolder(QStringLiteral("ui")) + "/journal-filled.png");
    // Both rows are drawn in the list, each with its title and name.
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        QWidget* shown = journal.list()->itemWidget(journal.list()->item(row));
        ASSERT_NE(shown, nullptr);
        EXPECT_GT(test_support::inkPixels(filled, test_support::regionOf(*shown, *journal.window(), filled)), 200);
    }
}

TEST(CareJournal, UnchangedRefreshChangesNothing) {
    CareJournalWindowController journal(nullptr);
    CompanionCareState state;
    state.journal = {entry("A", 1'700'000'000, "meal", "Mochi")};
    journal.refresh(state);
    // The item's address and the rebuild counter are both compared: a rebuilt list could happen to
    // get its new item at the old address, and only the counter would tell.
    QListWidgetItem* first = journal.list()->item(0);
    const int rebuilds = journal.rebuilds();
    journal.refresh(state);
    EXPECT_EQ(journal.rebuilds(), rebuilds);
    EXPECT_EQ(journal.list()->item(0), first);
}

TEST(CareJournal, MinimumSizeAndSizeAcrossARestartCentred) {
    Preferences stored;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // The first run of the program. The block destroys this window before the second is made,
        // while the preferences outlive both, as they would across a restart.
        CareJournalWindowController journal(stored.preferences.get());
        journal.showWindow();
        // Asks for less than the minimum; the window must stop at 390 by 230.
        journal.window()->resize(100, 100);
        EXPECT_EQ(journal.window()->size(), QSize(390, 230));
        journal.window()->resize(600, 450);
        // Moved into a corner, away from the centre, so the last check can tell a centred window
        // from one put back where it was.
        journal.window()->move(screen.topLeft() + QPoint(5, 5));
        QApplication::processEvents();
        journal.close();
        EXPECT_FALSE(journal.window()->isVisible());
    }
    EXPECT_NE(stored.preferences->string(CareJournalWindowController::framePreference, ""), "");
    CareJournalWindowController again(stored.preferences.get());
    EXPECT_EQ(again.window()->size(), QSize(600, 450));
    // Only the size comes back from the last run. The position does not: the window is centred on
    // the available part of the screen.
    EXPECT_EQ(again.window()->geometry().center(), screen.center());
}

// A drag sends a stream of moves and resizes: the frame is written once after the last of them,
// not for each one, and at once on closing.
TEST(CareJournal, FrameKeptAfterTheLastChange) {
    Preferences stored;
    CareJournalWindowController journal(stored.preferences.get());
    journal.showWindow();
    QApplication::processEvents();
    // Counted from here, so a write caused by showing the window is not charged to the drag.
    const int writesBefore = stored.domain->setCount;
    for (int step = 1; step <= 8; ++step) {
        journal.window()->resize(450 + 10 * step, 300 + 5 * step);
        journal.window()->move(40 + step, 50 + step);
        // Delivers the events of each step on their own, as a real drag would. The last step asks
        // for 530 by 340.
        QApplication::processEvents();
    }
    EXPECT_LE(stored.domain->setCount - writesBefore, 1);
    const QRect last = journal.window()->geometry();
    // The stored form is "x y width height". It is built from the geometry read back and not from
    // the loop's numbers, because move() places the window's outer frame, which may differ from
    // the geometry. A geometry at 50, 60 of 530 by 340 gives "50 60 530 340".
    const std::string lastText =
        QStringLiteral("%1 %2 %3 %4").arg(last.x()).arg(last.y()).arg(last.width()).arg(last.height()).toStdString();
    EXPECT_TRUE(test_support::waitFor(
        [&] { return stored.preferences->string(CareJournalWindowController::framePreference, "") == lastText; }));
    EXPECT_LE(stored.domain->setCount - writesBefore, 2);

    journal.window()->resize(500, 400);
    QApplication::processEvents();
    // Nothing waits between this last resize and the check, so the new frame can only have been
    // stored by closing.
    journal.close();
    EXPECT_NE(stored.preferences->string(CareJournalWindowController::framePreference, ""), lastText);
}

TEST(CareJournal, TimesInTheLocaleAndZone) {
    const double time = 1'700'000'000; // 2023-11-14 22:13:20 UTC
    // One instant in three places: London is on UTC in November, and Berlin an hour ahead, hence
    // 23:13.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"en_US", "UTC", "Nov 14, 2023, 10:13\u202FPM"},
        {"en_GB", "Europe/London", "14 Nov 2023, 22:13"},
        {"de_DE", "Europe/Berlin", "14. Nov. 2023, 23:13"},
    };
    for (const auto& [locale, zone, text] : cases) {
        // Only the en_US text contains the narrow no-break space, so only that case can have its
        // plain space swapped before comparing.
        std::string shown = careJournalTimeText(time, locale, zone);
        // Older ICU writes a plain space before the day period.
        if (std::string(text).find("\u202F") != std::string::npos && shown.find("\u202F") == std::string::npos)
            shown.replace(shown.find(" PM"), 1, "\u202F");
        EXPECT_EQ(shown, text) << locale;
    }
}

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
