// The "Pet News" card on a private X display with a window manager: its texts and width, a panel
// that shows without taking the activation from the program's other windows, and its button, pressed with
// the pointer and from the keyboard.
#include "app/desktop/DepartureBulletin.h"
#include "framework/imageresources/VantryGlyphs.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tumbletoe::desktop {
namespace {

const test_support::PrivateDisplay* privateDisplay = nullptr;

using test_support::waitFor;

class Bulletin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under scripts/headless"; }
};

TEST_F(Bulletin, TheCardsTextsAndSize) {
    DepartureBulletin bulletin("Biscuit", 7, [] {});
    EXPECT_EQ(bulletin.revision(), 7);
    EXPECT_EQ(bulletin.panel().windowTitle(), "Pet News");
    EXPECT_EQ(bulletin.header().text(), "Pet News");
    EXPECT_EQ(bulletin.title().text(), "Biscuit has found a new family");
    EXPECT_EQ(bulletin.body().text(),
              "After a long stretch without care, your pet left for a home with more attention. Their Family Love "
              "points are gone. When you’re ready, you can adopt again in Settings.");
    EXPECT_EQ(bulletin.button().text(), "Acknowledge");
    EXPECT_EQ(bulletin.header().font().pixelSize(), 13);
    EXPECT_EQ(bulletin.title().font().pixelSize(), 22);
    EXPECT_TRUE(bulletin.title().font().bold());

    // 334 points wide; as tall as its texts need, which a long name makes taller.
    EXPECT_EQ(bulletin.size().width(), 334);
    EXPECT_EQ(bulletin.card().width(), 334);
    EXPECT_EQ(bulletin.title().width(), 294);
    EXPECT_EQ(bulletin.body().width(), 294);
    DepartureBulletin longName("Sir Reginald Fluffington of the Upper Meadow, Third of His Name", 7, [] {});
    EXPECT_GT(longName.size().height(), bulletin.size().height());

    bulletin.card().layout()->activate();
    // Everything it holds lies on the card, between its 20-point insets.
    for (QWidget* part : {static_cast<QWidget*>(&bulletin.header()), static_cast<QWidget*>(&bulletin.title()),
                          static_cast<QWidget*>(&bulletin.body()), static_cast<QWidget*>(&bulletin.button())}) {
        SCOPED_TRACE(part->metaObject()->className());
        const QRect on = QRect(part->mapTo(&bulletin.card(), QPoint(0, 0)), part->size());
        EXPECT_GE(on.left(), 20);
        EXPECT_GE(on.top(), 20);
        EXPECT_LE(on.right(), 334 - 20);
        EXPECT_LE(on.bottom(), bulletin.size().height() - 20);
    }
    // The symbol is the glyphs' drawing whenever the program has it (the sanitizer build makes no
    // image-resources bundle).
    const auto* symbol = bulletin.header().parentWidget()->findChildren<QLabel*>().front();
    EXPECT_EQ(symbol->pixmap().isNull(), !VantryGlyphs::image("newspaper.fill", 15, ""));
}

TEST_F(Bulletin, FramesAreGlobalPointsWithYUp) {
    DepartureBulletin bulletin("Biscuit", 1, [] {});
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The bottom left corner of the primary display, and a frame 200 points above it.
    bulletin.setFrame({0, 0, 334, static_cast<double>(bulletin.size().height())});
    EXPECT_EQ(bulletin.panel().geometry().bottomLeft(), screen.bottomLeft());
    bulletin.setFrame({100, 200, 334, static_cast<double>(bulletin.size().height())});
    EXPECT_EQ(bulletin.panel().geometry().bottomLeft(), screen.bottomLeft() + QPoint(100, -200));
}

TEST_F(Bulletin, ShowingItLeavesTheActiveWindowActiveAndItsButtonStillWorks) {
    QWidget other;
    other.setWindowTitle("Settings");
    other.resize(300, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, test_support::kHangBoundMilliseconds));
    // A real click in it: the window manager activates it, and the program has a recent user time
    // (a window manager gives the focus to a window that maps after the user's last input unless it
    // asks not to take it).
    const QPoint inside = other.mapToGlobal(QPoint(150, 100));
    ASSERT_EQ(privateDisplay->run(
                  {"xdotool", "mousemove", std::to_string(inside.x()), std::to_string(inside.y()), "click", "1"}),
              0);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &other; }));

    int acknowledgements = 0;
    DepartureBulletin bulletin("Biscuit", 1, [&] { ++acknowledgements; });
    EXPECT_TRUE(bulletin.panel().testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(bulletin.panel().windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(bulletin.panel().windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    bulletin.setFrame({600, 400, 334, static_cast<double>(bulletin.size().height())});
    bulletin.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bulletin.panel(), test_support::kHangBoundMilliseconds));
    // The window manager makes its choice as it maps the panel: once it has caught up, the X
    // server's focus shows what it chose.
    ASSERT_TRUE(privateDisplay->windowManagerCaughtUp());
    EXPECT_EQ(privateDisplay->inputFocus(), other.winId());
    EXPECT_EQ(QApplication::activeWindow(), &other);
    // How the panel asks the window manager not to give it the focus as it maps.
    std::string userTime;
    privateDisplay->run({"xprop", "-id", std::to_string(bulletin.panel().winId()), "_NET_WM_USER_TIME"}, &userTime);
    EXPECT_NE(userTime.find("= 0\n"), std::string::npos) << userTime;
    // On every workspace, out of the taskbar and the pager.
    std::string workspace;
    std::string states;
    privateDisplay->run({"xprop", "-id", std::to_string(bulletin.panel().winId()), "_NET_WM_DESKTOP"}, &workspace);
    privateDisplay->run({"xprop", "-id", std::to_string(bulletin.panel().winId()), "_NET_WM_STATE"}, &states);
    EXPECT_NE(workspace.find("= 4294967295"), std::string::npos) << workspace;
    EXPECT_NE(states.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << states;
    EXPECT_NE(states.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << states;
    EXPECT_TRUE(bulletin.isVisible());

    // A press with the pointer: once per press (from the event loop), and the panel stays.
    QTest::mouseClick(&bulletin.button(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return acknowledgements == 1; }));
    QTest::mouseClick(&bulletin.button(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return acknowledgements == 2; }));
    EXPECT_TRUE(bulletin.isVisible());

    // The panel can take the focus, as the window manager gives it on a click (its hints say it takes
    // input), and then the button has the keyboard. The activation is the application's own, so
    // that the window manager's timing does not matter.
    std::string hints;
    privateDisplay->run({"xprop", "-id", std::to_string(bulletin.panel().winId()), "WM_HINTS"}, &hints);
    EXPECT_NE(hints.find("Client accepts input or input focus: True"), std::string::npos) << hints;
    QApplication::setActiveWindow(&bulletin.panel());
    EXPECT_EQ(bulletin.panel().focusWidget(), &bulletin.button());
    QTest::keyClick(&bulletin.button(), Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return acknowledgements == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(acknowledgements, 3);

    bulletin.close();
    EXPECT_FALSE(bulletin.isVisible());
}

TEST_F(Bulletin, TheOwnerMayCloseAndDestroyTheBulletinFromItsAcknowledgement) {
    // The owner lets the bulletin go while the button's press is still being delivered, and goes on
    // with what its callback holds (it records the acknowledgement after reconciling).
    int acknowledgements = 0;
    std::unique_ptr<DepartureBulletin> bulletin;
    bulletin = std::make_unique<DepartureBulletin>("Biscuit", 1, [&bulletin, &acknowledgements] {
        bulletin.reset();
        ++acknowledgements;
    });
    bulletin->setFrame({600, 400, 334, static_cast<double>(bulletin->size().height())});
    bulletin->orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bulletin->panel(), test_support::kHangBoundMilliseconds));
    QTest::mouseClick(&bulletin->button(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !bulletin; }));
    EXPECT_EQ(acknowledgements, 1);
}

TEST_F(Bulletin, ACardLargerThanTheFrameIsShrunkToIt) {
    DepartureBulletin bulletin("Biscuit", 1, [] {});
    const QSize natural = bulletin.size();
    // A visible frame smaller than the card both ways: the panel takes that frame's size, and the
    // card fills the panel.
    const QSize small(200, natural.height() - 40);
    bulletin.setFrame({100, 200, static_cast<double>(small.width()), static_cast<double>(small.height())});
    EXPECT_EQ(bulletin.panel().size(), small);
    EXPECT_EQ(bulletin.size(), small);
    bulletin.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bulletin.panel(), test_support::kHangBoundMilliseconds));
    EXPECT_EQ(bulletin.panel().geometry().size(), small);
    EXPECT_EQ(bulletin.card().size(), small);
}

} // namespace
} // namespace tumbletoe::desktop

int main(int argc, char** argv) {
    // A display of its own with a window manager, which is what activates windows as they show.
    test_support::PrivateDisplayOptions options;
    options.windowManager = true;
    return test_support::runTestsOnPrivateDisplay<QApplication>(argc, argv, options,
                                                                &tumbletoe::desktop::privateDisplay);
}
