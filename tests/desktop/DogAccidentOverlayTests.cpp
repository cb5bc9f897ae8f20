// The accidents' own window on a private X display with a compositor: the puddle shows where its
// fractions put it on the display's visible frame, the rest of the window is clear, and a click on
// the puddle reaches the window below.
#include "app/desktop/DogAccidentOverlay.h"

#include "platform/qt/QtDisplayList.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include <gtest/gtest.h>

#include <string>

namespace tumbletoe::desktop {
namespace {

const test_support::PrivateDisplay* privateDisplay = nullptr;

using test_support::waitFor;

// A grey window over the whole screen that counts the presses it receives.
class Below final : public QRasterWindow {
public:
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(128, 128, 128)); }
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

TEST(DogAccidentOverlay, APuddleShowsWhereItBelongsAndClicksGoThroughIt) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QScreen* screen = QGuiApplication::primaryScreen();
    Below below;
    below.setFlags(Qt::FramelessWindowHint);
    below.setGeometry(screen->geometry());
    below.show();
    ASSERT_TRUE(waitFor([&] { return below.isExposed(); }));

    const DisplayRect frame =
        platform::displayRectFromQt(QRectF(screen->availableGeometry()), QRectF(screen->geometry()));
    auto window = makeDogAccidentWindow(frame);
    // A puddle three times its size, 30 % across and 60 % down the display.
    constexpr double size = 3;
    // Above the ordinary window: with no window manager the lower placements sit at the very bottom.
    window->show({{"A", DogAccident::Kind::pee, "screen:0", 0.3, 0.6, size}}, frame, "above-windows");
    ASSERT_TRUE(window->window().isVisible());

    // The puddle picture's own origin lies inside its fill: 7 points left of and 3 below the anchor.
    const QRect area = screen->availableGeometry();
    const QPoint puddle(area.x() + static_cast<int>(area.width() * 0.3 - 7 * size),
                        area.y() + static_cast<int>(area.height() * 0.6 + 3 * size));
    const QPoint elsewhere(area.x() + area.width() * 3 / 4, area.y() + area.height() / 4);
    const auto pixel = [&](QPoint at) { return screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixel(0, 0); };
    // The fill (0.78, 0.55, 0.17) at alpha 0.9 over the grey: about (192, 139, 52).
    EXPECT_TRUE(waitFor([&] {
        const QRgb p = pixel(puddle);
        return std::abs(qRed(p) - 192) < 12 && std::abs(qGreen(p) - 139) < 12 && std::abs(qBlue(p) - 52) < 12;
    })) << std::hex
        << pixel(puddle);
    EXPECT_EQ(pixel(elsewhere), qRgb(128, 128, 128));

    ASSERT_EQ(privateDisplay->run(
                  {"xdotool", "mousemove", std::to_string(puddle.x()), std::to_string(puddle.y()), "click", "1"}),
              0);
    EXPECT_TRUE(waitFor([&] { return below.presses == 1; }));

    window->close();
    EXPECT_FALSE(window->window().isVisible());
}

} // namespace
} // namespace tumbletoe::desktop

int main(int argc, char** argv) {
    // A display of its own with a compositor, so that the window's clear pixels show what is below.
    test_support::PrivateDisplayOptions options;
    options.compositor = true;
    return test_support::runTestsOnPrivateDisplay<QGuiApplication>(argc, argv, options,
                                                                   &tumbletoe::desktop::privateDisplay);
}
