// The window kit on an X display: where a form canvas puts its children, how a column sizes its
// views, the utility window, fields, action buttons and the alerts' one presenter.
#include "framework/foundation/windows/VantryAlertPresenter.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "framework/foundation/windows/testing/RecordingAlertPresenter.h"
#include "tests/foundation/windows/WindowTesting.h"
#include "tests/support/PrivateDisplayMain.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using windowtesting::waitFor;

namespace {

class WindowKit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under scripts/headless"; }
};

// Frames count from the canvas's top-left corner downwards, also once the canvas is a window's
// content: an element at y 14 is 14 points below the top of the content area, not above its bottom.
TEST_F(WindowKit, FormCanvasFramesAreGivenFromTheTop) {
    auto* canvas = new VantryFormCanvas(QRect(0, 0, 600, 550));
    EXPECT_EQ(canvas->geometry(), QRect(0, 0, 600, 550));
    auto* icon = canvas->place(new QLabel, QRect(20, 14, 64, 64));
    auto* button = canvas->place(VantryActionButton::pushButton("Send Report", [] {}), QRect(460, 501, 126, 28));
    EXPECT_EQ(icon->parentWidget(), canvas);

    VantryWindow window("Form", 600, 550);
    window.setContentView(canvas);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test_support::kHangBoundMilliseconds));
    EXPECT_EQ(icon->mapTo(&window, QPoint(0, 0)), canvas->mapTo(&window, QPoint(20, 14)));
    EXPECT_EQ(canvas->mapTo(&window, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(button->geometry(), QRect(460, 501, 126, 28));
    EXPECT_EQ(window.centralWidget()->height() - button->geometry().bottom() - 1, 21) << "21 points below the button";
}

TEST_F(WindowKit, AColumnOfNothingIsAnEmptyVerticalStack) {
    std::unique_ptr<VantryColumn> column(vantryColumn({}, 12));
    ASSERT_NE(column->layout(), nullptr);
    EXPECT_EQ(column->layout()->count(), 0);
    EXPECT_EQ(column->layout()->spacing(), 12);
}

// Labels, fields, scroll views and nested columns take the column's width; buttons and checkboxes
// keep their natural width at the leading edge; a hidden view takes no room.
TEST_F(WindowKit, AColumnStretchesTextAndScrollViewsButNotButtons) {
    auto* label = new QLabel("Diagnostics for this application session");
    label->setWordWrap(true);
    auto* field = new QLineEdit;
    auto* text = new QPlainTextEdit;
    text->setFixedHeight(100);
    auto* hidden = new QLabel("hidden");
    hidden->hide();
    auto* button = VantryActionButton::pushButton("Send", [] {});
    auto* checkbox = VantryActionButton::checkbox("Debug Mode", [] {});
    auto* plain = new QPushButton("A Qt button"); // one that would grow if the column let it
    auto* nested = vantryColumn({new QLabel("inner")}, 4);
    std::unique_ptr<VantryColumn> column(
        vantryColumn({label, field, text, hidden, button, checkbox, plain, nested}, 12));
    column->resize(500, 400);
    column->show();
    ASSERT_TRUE(waitFor([&] { return column->isVisible() && label->width() == 500; }));

    for (QWidget* stretched : std::initializer_list<QWidget*>{label, field, text, nested}) {
        EXPECT_EQ(stretched->x(), 0);
        EXPECT_EQ(stretched->width(), 500) << stretched->metaObject()->className();
    }
    for (QWidget* natural : std::initializer_list<QWidget*>{button, checkbox, plain}) {
        EXPECT_EQ(natural->x(), 0);
        EXPECT_EQ(natural->size(), natural->sizeHint());
        EXPECT_LT(natural->width(), 500);
    }
    EXPECT_EQ(button->y(), text->geometry().bottom() + 1 + 12) << "the hidden label between them takes no room";
}

TEST_F(WindowKit, AViewInAColumnIsNeverWiderThanTheColumn) {
    auto* button = VantryActionButton::pushButton(QString(80, QChar('W')), [] {});
    std::unique_ptr<VantryColumn> column(vantryColumn({button}, 0));
    column->resize(120, 60);
    column->show();
    ASSERT_TRUE(waitFor([&] { return column->isVisible(); }));
    EXPECT_GT(button->sizeHint().width(), 120);
    EXPECT_LE(button->width(), 120);
}

// The content sits 20 points inside the left, right and top edges; shorter content is not
// stretched, leaving more room below; the window cannot be resized; it is centred.
TEST_F(WindowKit, AWindowHoldsItsContentTwentyPointsInsideAndIsCentred) {
    auto* content = new QWidget;
    content->setFixedHeight(100);
    std::unique_ptr<VantryWindow> window(vantryWindow("Debug Log", 760, 560, content));
    EXPECT_EQ(window->windowTitle(), "Debug Log");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test_support::kHangBoundMilliseconds));
    EXPECT_EQ(window->centralWidget()->size(), QSize(760, 560));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_EQ(content->mapTo(window->centralWidget(), QPoint(0, 0)), QPoint(20, 20));
    EXPECT_EQ(content->size(), QSize(720, 100));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    const QPoint middle = window->frameGeometry().center();
    const QPoint screenMiddle = window->screen()->availableGeometry().center();
    EXPECT_LE((middle - screenMiddle).manhattanLength(), 2);
}

// Closing hides the window and tells its owner; it is not deleted, so it can be shown again.
TEST_F(WindowKit, AClosedWindowIsHiddenNotReleased) {
    QPointer<VantryWindow> window = vantryWindow("Closable", 300, 200, new QLabel("content"));
    int closes = 0;
    window->onClose = [&] { ++closes; };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), test_support::kHangBoundMilliseconds));
    EXPECT_TRUE(window->close());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closes, 1);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.data(), test_support::kHangBoundMilliseconds));
    delete window.data();
}

// Replacing the content keeps the previous view as a hidden child, so a form survives its pages.
TEST_F(WindowKit, ReplacedContentStaysAlive) {
    VantryWindow window("Pages", 300, 200);
    QPointer<QWidget> form = new QLabel("form");
    EXPECT_EQ(window.setContentView(form), nullptr);
    QPointer<QWidget> page = new QLabel("page");
    EXPECT_EQ(window.setContentView(page), form.data());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test_support::kHangBoundMilliseconds));
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(window.setContentView(form), page.data());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(window.contentView(), form.data());
}

TEST_F(WindowKit, AFieldIsEmptyAndNamedByItsPlaceholder) {
    std::unique_ptr<QLineEdit> field(vantryField("Reply email"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_EQ(field->placeholderText(), "Reply email");
    EXPECT_EQ(field->accessibleName(), "Reply email");
    EXPECT_EQ(field->minimumWidth(), 300);
}

// One click, one run: by the pointer and by the keyboard; a checkbox starts off and toggles.
TEST_F(WindowKit, AnActionButtonRunsItsHandlerOncePerClick) {
    VantryWindow window("Buttons", 300, 100);
    auto* canvas = new VantryFormCanvas(QRect(0, 0, 300, 100));
    window.setContentView(canvas);
    int pushes = 0;
    int toggles = 0;
    auto* push =
        canvas->place(VantryActionButton::pushButton("Send Report", [&] { ++pushes; }), QRect(10, 10, 126, 28));
    auto* box = canvas->place(VantryActionButton::checkbox("Debug Mode", [&] { ++toggles; }), QRect(10, 50, 200, 22));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test_support::kHangBoundMilliseconds));

    EXPECT_EQ(push->kind(), VantryActionButton::Kind::push);
    EXPECT_FALSE(push->isCheckable());
    QTest::mouseClick(push, Qt::LeftButton);
    EXPECT_EQ(pushes, 1);
    push->setFocus();
    QTest::keyClick(push, Qt::Key_Space);
    EXPECT_EQ(pushes, 2);

    EXPECT_EQ(box->kind(), VantryActionButton::Kind::checkbox);
    EXPECT_TRUE(box->isCheckable());
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(toggles, 1);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(pushes, 2);
}

// Text that looks like markup is shown as it is.
TEST_F(WindowKit, ASheetIsAWindowModalBoxOnTheWindowWithPlainTexts) {
    VantryWindow window("Owner", 400, 300);
    window.setContentView(new QLabel("owner"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test_support::kHangBoundMilliseconds));
    VantryMessageBoxPresenter presenter;
    presenter.present("Log <b>Could</b> Not Be Saved", "<i>disk</i> full", &window);

    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr) << "the call returns while the sheet shows";
    EXPECT_TRUE(waitFor([&] { return box->isVisible(); }));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->windowTitle(), "Pemberfold Tumbletoe");
    EXPECT_EQ(box->text(), "Log <b>Could</b> Not Be Saved");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->text(), "<i>disk</i> full");
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    // Room for the texts before they wrap, however short they are.
    EXPECT_GE(informative->width(), vantryAlertTextWidth - 20);
    EXPECT_EQ(box->buttons().size(), 1);
    QPointer<QMessageBox> watched = box;
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(waitFor([&] { return watched.isNull(); })) << "a dismissed sheet is released";
}

// Without a window the alert comes to the front and runs modally: the call returns once it is
// dismissed.
TEST_F(WindowKit, AnAlertWithoutAWindowRunsModallyInFront) {
    VantryMessageBoxPresenter presenter;
    QString seenText;
    bool seenActive = false;
    bool dismissed = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seenText = box->text() + "|" + box->informativeText();
        seenActive = waitFor([&] { return box->isActiveWindow(); });
        dismissed = true;
        box->button(QMessageBox::Ok)->click();
    });
    presenter.present("Check for Crash Reports", "No pending crash reports were found.", nullptr);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(seenText, "Check for Crash Reports|No pending crash reports were found.");
    EXPECT_TRUE(seenActive);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WindowKit, AlertsGoThroughTheInstalledPresenter) {
    QWidget window;
    {
        RecordingAlertPresenter recording;
        vantryAlert("Sheet", "on the window", &window);
        vantryAlert("Modal", "no window", nullptr);
        ASSERT_EQ(recording.alerts.size(), 2u);
        EXPECT_EQ(recording.alerts[0].message, "Sheet");
        EXPECT_EQ(recording.alerts[0].informative, "on the window");
        EXPECT_TRUE(recording.alerts[0].sheet);
        EXPECT_EQ(recording.alerts[0].window.data(), &window);
        EXPECT_FALSE(recording.alerts[1].sheet);
        EXPECT_EQ(window.findChild<QMessageBox*>(), nullptr);
        {
            RecordingAlertPresenter inner;
            vantryAlert("Inner", "", nullptr);
            EXPECT_EQ(inner.alerts.size(), 1u);
        }
        vantryAlert("Back", "", nullptr);
        EXPECT_EQ(recording.alerts.size(), 3u) << "the outer recorder is back";
    }
    EXPECT_NE(dynamic_cast<VantryMessageBoxPresenter*>(&VantryAlertPresenter::current()), nullptr);
}

} // namespace

// A display of its own: an alert's coming to the front is the input focus, which another test's
// windows on a shared display could take at any moment.
int main(int argc, char** argv) { return test_support::runTestsOnPrivateDisplay<QApplication>(argc, argv, {}); }
