// The pointer and a pet window's presence on Qt, on the offscreen platform.
#include "platform/qt/QtPointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace platform;

// Global points count from the bottom left of the primary display, y up, wherever the primary
// display sits among the others.
TEST(QtPointer, GlobalPointsAreYUpFromThePrimaryDisplaysBottomLeft) {
    struct Case {
        const char* name;
        QRectF primary;
        QPointF qt;
        PointerPoint global;
    };
    const Case cases[] = {
        {"top left of the primary", {0, 0, 1920, 1080}, {0, 0}, {0, 1080}},
        {"inside the primary", {0, 0, 1920, 1080}, {100.5, 50.25}, {100.5, 1029.75}},
        {"bottom edge of the primary", {0, 0, 1920, 1080}, {1919, 1080}, {1919, 0}},
        {"on a display to the right", {0, 0, 1920, 1080}, {2500, 10}, {2500, 1070}},
        {"on a display below", {0, 0, 1920, 1080}, {10, 1500}, {10, -420}},
        {"primary right of another display", {1280, 0, 1920, 1080}, {0, 200}, {-1280, 880}},
        {"primary lower than a taller neighbour", {1440, 360, 1920, 1080}, {1450, 0}, {10, 1440}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Qt counts y downwards, so the result is x less the primary's left edge, and the
        // primary's bottom edge less y. In the last row the bottom is 360 + 1080 = 1440, which
        // turns (1450, 0) into (10, 1440). The fractions used are exact in binary, so no tolerance
        // is needed.
        EXPECT_EQ(globalPointFromQt(c.qt, c.primary), c.global);
        // The same row taken backwards, so the two conversions have to be exact inverses, also for
        // points off the primary display.
        EXPECT_EQ(qtPointFromGlobal(c.global, c.primary), c.qt);
    }
}

TEST(QtPointer, ReadsTheCursorAndTheWindowItSeesItIn) {
    const QRectF primary(QGuiApplication::primaryScreen()->geometry());
    // This point lies within the window geometry set below, so pointerInView has an answer
    // whenever the window is on show.
    QCursor::setPos(300, 200);
    QtPointerService pointer;
    const std::optional<PointerPoint> position = pointer.position();
    ASSERT_TRUE(position);
    EXPECT_EQ(*position, globalPointFromQt(QPointF(300, 200), primary));

    auto window = std::make_unique<QWindow>();
    // Without a frame the content's edges are exactly those given to setGeometry, which the
    // expected view point relies on.
    window->setFlags(Qt::FramelessWindowHint);
    window->setGeometry(100, 50, 400, 300);
    QtWindowPresence presence(window.get());
    EXPECT_TRUE(presence.isInWindow());
    EXPECT_TRUE(presence.isHidden()) << "a window not shown yet";
    window->show();
    EXPECT_FALSE(presence.isHidden());
    EXPECT_FALSE(presence.isWindowMinimised());
    // 200 points from the window's left, 150 below its top: 150 above its bottom.
    EXPECT_EQ(presence.fromGlobal(*position), (PointerPoint{200, 150}));
    EXPECT_EQ(pointerInView(pointer, presence), (PointerPoint{200, 150}));
    // Having no rate is a valid answer, but a rate that is given must be positive.
    const std::optional<double> rate = presence.screenRefreshRate();
    EXPECT_TRUE(!rate || *rate > 0);

    window->showMinimized();
    EXPECT_TRUE(presence.isWindowMinimised());
    // The cursor has not moved, so it is the window's state alone that takes the point away.
    EXPECT_FALSE(pointerInView(pointer, presence));
    window->showNormal();
    window->hide();
    EXPECT_TRUE(presence.isHidden());
    EXPECT_FALSE(pointerInView(pointer, presence));

    // The presence was given a plain pointer and outlives the window. It has to notice the
    // deletion and from then on answer as not in a window, hidden and not minimised.
    window.reset();
    EXPECT_FALSE(presence.isInWindow());
    EXPECT_TRUE(presence.isHidden());
    EXPECT_FALSE(presence.isWindowMinimised());
    EXPECT_FALSE(pointerInView(pointer, presence));
}

int main(int argc, char** argv) {
    // Screens, windows and the cursor need a running QGuiApplication, so it is built before the
    // tests run and lives until they have ended.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
