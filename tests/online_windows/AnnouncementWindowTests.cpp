// The announcement window on an X display: its form with and without a link, what each choice
// and the close button store, a store that fails (the alert on the window, which stays), the
// owner's close, and "Learn More…".
#include "framework/foundation/VantryError.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "framework/foundation/windows/testing/RecordingAlertPresenter.h"
#include "framework/online/VantryAnnouncementWindow.h"
#include "framework/online/VantryHTMLView.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "tests/online_windows/OnlineWindowTesting.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/TestPictures.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Choice = VantryAnnouncementDismissal;

// Builds the announcement that the window tests share. The title and the message are the texts the
// checks below look for, and the default link is the address the opener must receive. Passing
// std::nullopt gives an announcement without a link, which is the form that has no Learn More
// button.
VantryAnnouncement notice(std::optional<std::string> link = "https://www.vantry.example/news/12") {
    return {12, "Tumbletoe learns to fetch",
            "<p>Your companion can now <b>fetch a ball</b>. Throw one from the status menu.</p>", std::move(link)};
}

// The service's side: every choice it is given, and a number of stores that fail first.
struct ChoiceStore {
    // Holds only the choices that were accepted, in order. A call that throws adds nothing here.
    std::vector<Choice> stored;
    // The number of calls still to fail. It counts down, so 1 makes the first call throw and lets
    // the second one store.
    int failures = 0;
    // Counts the failed calls too. Zero therefore proves that the window never tried to store,
    // which an empty list of stored choices does not.
    int attempts = 0;

    // The returned function keeps a pointer to this object, so the store must stay in place for as
    // long as a window can call it.
    VantryAnnouncementWindow::Dismiss dismiss() {
        return [this](Choice choice) {
            ++attempts;
            if (failures > 0) {
                --failures;
                // The window's alert must repeat this sentence as its informative text, so a
                // change here has to be made in the failing store test as well.
                throw VantryError::storage("The announcement choice could not be saved. Please try again.");
            }
            stored.push_back(choice);
        };
    }
};

// The window is handed the store's function and the opener's address, so both live in the fixture
// and outlast the window, which is a local of the test body. The alert recorder is never passed to
// the window: having it in the fixture is enough for the alerts to land in it.
class AnnouncementWindow : public ::testing::Test {
protected:
    // Shows the window and waits until it is visible. A failed wait is recorded but does not stop
    // the test, because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::unique_ptr<VantryAnnouncementWindow> make(const VantryAnnouncement& announcement = notice()) {
        auto window = std::make_unique<VantryAnnouncementWindow>(announcement, store.dismiss(), &opener);
        window->showWindow();
        EXPECT_TRUE(test_support::waitFor([&] { return window->window()->isVisible(); }));
        return window;
    }

    ChoiceStore store;
    platform::RecordingDesktopOpener opener;
    RecordingAlertPresenter alerts;
};

// The expected rectangles fit together. The title and the message are 660 wide, which is 700 less
// 20 on each side. Done ends at 594 + 92 = 686, 14 from the right edge, as Ignore starts 14 from
// the left. Remind Later ends at 467 + 127 = 594, where Done begins. Moving one edge means
// changing its neighbours too.
TEST_F(AnnouncementWindow, TheFormWithAndWithoutALink) {
    for (const bool withLink : {true, false}) {
        SCOPED_TRACE(withLink ? "with a link" : "without a link");
        const auto window = make(withLink ? notice() : notice(std::nullopt));
        EXPECT_EQ(window->window()->windowTitle(), "Vantry Software Announcement");
        EXPECT_EQ(window->window()->contentView()->size(), QSize(700, 550));
        EXPECT_EQ(window->titleLabel()->text(), "Tumbletoe learns to fetch");
        EXPECT_EQ(window->titleLabel()->geometry(), QRect(20, 14, 660, 20));
        EXPECT_EQ(window->messageView()->geometry(), QRect(20, 43, 660, 446));
        // The sentence runs across the bold part of the message, so it is found only if the tags
        // were read as markup.
        EXPECT_TRUE(window->messageView()->toPlainText().contains("Your companion can now fetch a ball."));
        EXPECT_EQ(window->ignoreButton()->geometry(), QRect(14, 506, 92, 28));
        EXPECT_EQ(window->remindLaterButton()->geometry(), QRect(467, 506, 127, 28));
        EXPECT_EQ(window->doneButton()->geometry(), QRect(594, 506, 92, 28));
        if (withLink) {
            // An ASSERT, because the next lines use the pointer.
            ASSERT_NE(window->learnMoreButton(), nullptr);
            EXPECT_EQ(window->learnMoreButton()->text(), QString::fromUtf8("Learn More\u2026"));
            EXPECT_EQ(window->learnMoreButton()->geometry(), QRect(114, 506, 120, 28));
        } else {
            EXPECT_EQ(window->learnMoreButton(), nullptr);
        }
        // The store is not cleared between the passes. The second pass therefore also shows that
        // destroying the first window, with no choice made, stored nothing.
        EXPECT_TRUE(store.stored.empty());
    }
}

TEST_F(AnnouncementWindow, ALongTitleIsOneLineCutAtTheEndWithTheWholeTitleInTheTooltip) {
    VantryAnnouncement long_ = notice();
    long_.title = std::string(190, 'W');
    const auto window = make(long_);
    const QString shown = window->titleLabel()->text();
    // The cut is marked with the single character U+2026, not with three full stops.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LT(shown.size(), 190);
    // Measured with the label's own font, so the extra width of bold letters counts against the
    // 660 available.
    EXPECT_LE(window->titleLabel()->fontMetrics().horizontalAdvance(shown), 660);
    EXPECT_EQ(window->titleLabel()->toolTip(), QString(190, 'W'));
    EXPECT_TRUE(window->titleLabel()->font().bold());
}

TEST_F(AnnouncementWindow, EachChoiceIsStoredOnceAndClosesTheWindow) {
    const struct {
        const char* button;
        Choice choice;
    } cases[] = {{"Ignore", Choice::ignore}, {"Remind Later", Choice::remindLater}, {"Done", Choice::done}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The fixture's store serves all three passes. Without this, the second pass would still
        // hold the first one's choice and the comparison below would fail.
        store.stored.clear();
        const auto window = make();
        VantryActionButton* button = c.choice == Choice::ignore        ? window->ignoreButton()
                                     : c.choice == Choice::remindLater ? window->remindLaterButton()
                                                                       : window->doneButton();
        // Ties the row's name to the button picked above, before the click relies on it.
        ASSERT_EQ(button->text(), c.button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Comparing with a list of one checks the value and also that it was stored just once.
        EXPECT_EQ(store.stored, std::vector<Choice>{c.choice});
        EXPECT_TRUE(window->choiceSaved());
        EXPECT_FALSE(window->window()->isVisible());
        // A close that follows stores nothing more.
        window->window()->close();
        // Closing a window that has no saved choice stores Done, so a second entry would appear
        // here if the saved choice were not respected.
        EXPECT_EQ(store.stored.size(), 1u);
    }
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(AnnouncementWindow, ReturnIsDone) {
    const auto window = make();
    // Return is a shortcut of the window, which Qt takes only in the active window. This display has
    // no window manager: the request goes straight to the X server.
    window->window()->activateWindow();
    // Stops the test if the window does not become active, since the shortcut could not fire and
    // the later failures would mislead.
    ASSERT_TRUE(test_support::waitFor([&] { return window->window()->isActiveWindow(); }));
    // Focus goes to the message, so Return has to work as the window's shortcut and not as a key
    // press on a focused button.
    window->messageView()->setFocus();
    QTest::keyClick(window->messageView(), Qt::Key_Return);
    EXPECT_EQ(store.stored, std::vector<Choice>{Choice::done});
    EXPECT_FALSE(window->window()->isVisible());
}

TEST_F(AnnouncementWindow, TheCloseButtonStoresDone) {
    const auto window = make();
    // QWidget::close() sends the close event that the title bar's button would cause. It returns
    // true only when the window accepted it.
    EXPECT_TRUE(window->window()->close());
    EXPECT_EQ(store.stored, std::vector<Choice>{Choice::done});
    EXPECT_FALSE(window->window()->isVisible());
}

TEST_F(AnnouncementWindow, TheOwnersCloseStoresNothing) {
    const auto window = make();
    window->closeWithoutAcknowledgement();
    EXPECT_FALSE(window->window()->isVisible());
    // Checks the attempts and not the stored list, so that even a call that failed would be
    // noticed.
    EXPECT_EQ(store.attempts, 0);
}

TEST_F(AnnouncementWindow, AFailingStoreKeepsTheWindowOpenWithItsSheetAndASecondTryMaySucceed) {
    for (const bool closeButton : {false, true}) {
        SCOPED_TRACE(closeButton ? "close button" : "Done");
        // Also sets the attempts and any remaining failures back to zero for the second pass.
        store = {};
        alerts.alerts.clear();
        // Exactly one failure: the first attempt below throws, and the second one stores.
        store.failures = 1;
        const auto window = make();
        const auto attempt = [&] {
            if (closeButton)
                window->window()->close();
            else
                QTest::mouseClick(window->doneButton(), Qt::LeftButton);
        };
        attempt();
        EXPECT_TRUE(window->window()->isVisible());
        EXPECT_FALSE(window->choiceSaved());
        EXPECT_TRUE(store.stored.empty());
        // Must hold before the first alert is read by index.
        ASSERT_EQ(alerts.alerts.size(), 1u);
        EXPECT_EQ(alerts.alerts[0].message, "Announcement Choice Could Not Be Saved");
        EXPECT_EQ(alerts.alerts[0].informative, "The announcement choice could not be saved. Please try again.");
        EXPECT_EQ(alerts.alerts[0].window.data(), window->window());

        attempt();
        EXPECT_EQ(store.stored, std::vector<Choice>{Choice::done});
        EXPECT_FALSE(window->window()->isVisible());
        // Still the one alert of the first attempt: the successful one adds none.
        EXPECT_EQ(alerts.alerts.size(), 1u);
    }
}

TEST_F(AnnouncementWindow, LearnMoreOpensTheLinkAndStoresNothing) {
    const auto window = make();
    QTest::mouseClick(window->learnMoreButton(), Qt::LeftButton);
    EXPECT_EQ(opener.openedURLs, std::vector<std::string>{"https://www.vantry.example/news/12"});
    EXPECT_TRUE(window->window()->isVisible());

    opener.accepts = false;
    QTest::mouseClick(window->learnMoreButton(), Qt::LeftButton);
    // The count is one after two clicks, so the accepted click before it raised no alert.
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Link Could Not Be Opened");
    EXPECT_EQ(alerts.alerts[0].informative, "Check that a web browser is available.");
    EXPECT_EQ(alerts.alerts[0].window.data(), window->window());
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(store.attempts, 0);
}

// Pictures for a person: the window with and without a link, and the real alert after a failing
// store, taken from the screen so that the sheet shows over the window.
TEST(AnnouncementWindowPictures, WithAndWithoutLinkAndTheFailureSheet) {
    const QString folder = onlinetesting::picturesFolder();
    ChoiceStore store;
    // This failure is left for the second pass. The first pass, with the link, ends before
    // anything is stored.
    store.failures = 1;
    for (const bool withLink : {true, false}) {
        VantryAnnouncementWindow window(withLink ? notice() : notice(std::nullopt), store.dismiss());
        window.showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window(), test_support::kHangBoundMilliseconds));
        QCoreApplication::processEvents();
        const QImage shot = window.window()->grab().toImage();
        EXPECT_TRUE(shot.save(folder + (withLink ? "/announcement-link.png" : "/announcement.png")));
        // The title and the message are drawn; the Learn More button only with a link.
        const QWidget& shown = *window.window();
        EXPECT_GT(test_support::inkPixels(shot, test_support::regionOf(*window.titleLabel(), shown, shot)), 100);
        EXPECT_GT(test_support::inkPixels(shot, test_support::regionOf(*window.messageView(), shown, shot)), 300);
        EXPECT_EQ(window.learnMoreButton() != nullptr, withLink);
        if (withLink) {
            EXPECT_TRUE(window.learnMoreButton()->isVisible());
            EXPECT_GT(test_support::inkPixels(shot, test_support::regionOf(*window.learnMoreButton(), shown, shot)),
                      100);
        }
        if (withLink) continue;
        // This test has no alert recorder, so the failing store brings up a real message box.
        window.doneButton()->press();
        QMessageBox* sheet = nullptr;
        // The box is looked up again on every poll, because it may not exist yet when the waiting
        // starts.
        ASSERT_TRUE(test_support::waitFor([&] {
            sheet = window.window()->findChild<QMessageBox*>();
            return sheet && sheet->isVisible();
        }));
        ASSERT_TRUE(onlinetesting::waitUntilOnScreen(*sheet));
        // Grabbing the window alone would leave out the sheet, which is a window of its own.
        // Window 0 stands for the whole screen.
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_TRUE(screen.save(folder + "/announcement-failed-store.png"));
        // The sheet shows on the screen over the window, its texts on its own background.
        const QRect sheetOnScreen = sheet->frameGeometry() & screen.rect();
        ASSERT_FALSE(sheetOnScreen.isEmpty());
        EXPECT_GT(test_support::inkPixels(screen, sheetOnScreen), 500);
        // Compares the sheet's area with the same area of the earlier picture. With the window at
        // (100, 50), a sheet at (300, 200) is looked up at (200, 150) in that picture. Both are
        // brought to one format, since images of different formats count as unequal anyway.
        EXPECT_NE(screen.copy(sheetOnScreen).convertToFormat(QImage::Format_RGB32),
                  shot.copy(sheetOnScreen.translated(-window.window()->geometry().topLeft()))
                      .convertToFormat(QImage::Format_RGB32));
        EXPECT_TRUE(window.window()->isVisible());
        // Closes the box before the window that is its parent goes out of scope.
        sheet->accept();
    }
}

} // namespace

int main(int argc, char** argv) { return test_support::runTestsOnPrivateDisplay<QApplication>(argc, argv, {}); }
