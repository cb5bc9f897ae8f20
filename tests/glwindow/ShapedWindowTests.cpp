// The pet's windows on a private X display with a solid blue root and, at first, no compositing
// manager: each window is shaped to what its picture covers, so the desktop shows around the pet
// and behind what is too faint to show; a compositor that starts and stops switches the shape off
// and on again while the windows stay up.
#include "platform/core/Clock.h"
#include "platform/glwindow/CompositorWatch.h"
#include "platform/glwindow/PetImageWindow.h"
#include "platform/glwindow/SeasonalWindow.h"
#include "platform/layers/Layer.h"
#include "platform/qt/QtMainLoop.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>

namespace {

const test_support::PrivateDisplay* privateDisplay = nullptr;
using platform::glwindow::CompositorWatch;
using platform::glwindow::PetImageWindow;
using test_support::waitFor;

const QRgb rootColour = qRgb(0x30, 0x70, 0xc0);

QRgb onScreen(QPoint at) {
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixel(0, 0) | 0xff000000u;
}

// Within a step of rounding, channel by channel.
bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}
bool shows(QPoint at, QRgb colour) { return near(onScreen(at), colour); }

// The window's bounding shape as the server has it: none (the whole window), or its extents.
struct Shape {
    bool shaped = false;
    QRect extents;
    bool operator==(const Shape&) const = default;
};

void PrintTo(const Shape& shape, std::ostream* out) {
    if (!shape.shaped) {
        *out << "unshaped";
        return;
    }
    *out << "shaped to " << shape.extents.width() << "x" << shape.extents.height() << "+" << shape.extents.x() << "+"
         << shape.extents.y();
}

Shape boundingShape(const QWindow& window) {
    xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    Shape shape;
    if (xcb_shape_query_extents_reply_t* reply = xcb_shape_query_extents_reply(
            connection, xcb_shape_query_extents(connection, static_cast<xcb_window_t>(window.winId())), nullptr)) {
        shape.shaped = reply->bounding_shaped != 0;
        shape.extents = QRect(reply->bounding_shape_extents_x, reply->bounding_shape_extents_y,
                              reply->bounding_shape_extents_width, reply->bounding_shape_extents_height);
        std::free(reply);
    }
    return shape;
}

// A compositing manager of the test's own on the private display (this process uses it).
class Compositor {
public:
    Compositor() { process_.start("xcompmgr", {}); }
    ~Compositor() { stop(); }
    bool started() { return process_.waitForStarted(30000); }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        process_.waitForFinished(30000);
    }

private:
    QProcess process_;
};

// A picture of 40 by 20 device pixels: an opaque red block (0..19), a straight blue at 3/4 cover
// (20..29) and a soft shadow at 1/4 (30..39), premultiplied.
std::shared_ptr<platform::RGBA8Image> picture() {
    auto image = std::make_shared<platform::RGBA8Image>(40, 20);
    image->premultiplied = true;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = image->pixel(x, y);
            if (x < 20) {
                p[0] = 220, p[1] = 30, p[2] = 20, p[3] = 255;
            } else if (x < 30) {
                p[0] = 0, p[1] = 0, p[2] = 180, p[3] = 192;
            } else {
                p[0] = 0, p[1] = 0, p[2] = 0, p[3] = 64;
            }
        }
    return image;
}

class ShapedWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(privateDisplay->run({"xsetroot", "-solid", "#3070c0"}), 0);
        ASSERT_FALSE(CompositorWatch::shared().isCompositing());
    }

    // The window shows its picture (at 100, 400 to 140, 420 on the screen) and only that: the
    // shadow and the rest of the window show the root; then a compositor comes and goes.
    void checkShownAlone(QWindow& window, const std::function<bool()>& isShaped) {
        ASSERT_TRUE(waitFor([&] { return shows({110, 410}, qRgb(220, 30, 20)); })) << std::hex << onScreen({110, 410});
        EXPECT_TRUE(isShaped());
        EXPECT_EQ(boundingShape(window), (Shape{true, QRect(100, 400, 30, 20)}));
        EXPECT_TRUE(shows({125, 410}, qRgb(0, 0, 180))) << std::hex << onScreen({125, 410}); // over black
        // Under a window manager its frame takes the window's shape when the manager gets to it.
        for (const QPoint outside : {QPoint(135, 410), QPoint(5, 5), QPoint(300, 200), QPoint(99, 410)})
            EXPECT_TRUE(waitFor([&] { return onScreen(outside) == rootColour; }))
                << std::hex << onScreen(outside) << std::dec << " at " << outside.x() << "," << outside.y();

        {
            Compositor compositor;
            ASSERT_TRUE(compositor.started());
            ASSERT_TRUE(waitFor([&] { return !boundingShape(window).shaped; }));
            EXPECT_FALSE(isShaped());
            EXPECT_TRUE(CompositorWatch::shared().isCompositing());
            EXPECT_TRUE(waitFor([&] { return shows({110, 410}, qRgb(220, 30, 20)); }));
            compositor.stop();
        }
        ASSERT_TRUE(waitFor([&] {
            return boundingShape(window) == Shape{true, QRect(100, 400, 30, 20)};
        })) << ::testing::PrintToString(boundingShape(window));
        EXPECT_TRUE(isShaped());
        EXPECT_TRUE(waitFor([&] { return onScreen({300, 200}) == rootColour; })) << std::hex << onScreen({300, 200});
        EXPECT_TRUE(waitFor([&] { return shows({110, 410}, qRgb(220, 30, 20)); }));
    }
};

TEST_F(ShapedWindows, APetWindowShowsOnlyWhatItCovers) {
    PetImageWindow window;
    window.setGeometry(0, 0, 640, 480);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isExposed() && window.paintCount() > 0; }));
    // Bottom left corner 100 right, 60 up from the window's: rows 400 to 419 from the top.
    window.show(picture(), QPoint(100, 60));
    checkShownAlone(window, [&] { return window.isShaped(); });

    // Moved: the place it left shows the root again, the new one the picture.
    window.show(picture(), QPoint(300, 60));
    ASSERT_TRUE(waitFor([&] { return shows({310, 410}, qRgb(220, 30, 20)); }));
    EXPECT_TRUE(waitFor([&] { return onScreen({110, 410}) == rootColour; }));
    EXPECT_EQ(boundingShape(window), (Shape{true, QRect(300, 400, 30, 20)}));

    // Hidden while it shows nothing (an empty shape) and shown again, it still shows what comes.
    window.show(nullptr);
    ASSERT_TRUE(waitFor([&] { return onScreen({310, 410}) == rootColour; }));
    window.hide();
    ASSERT_TRUE(waitFor([&] { return !window.isExposed(); }));
    window.show();
    window.show(picture(), QPoint(200, 60));
    EXPECT_TRUE(waitFor([&] { return shows({210, 410}, qRgb(220, 30, 20)); })) << std::hex << onScreen({210, 410});
}

TEST_F(ShapedWindows, ASeasonalWindowShowsOnlyWhatItCovers) {
    platform::QtMainLoop loop;
    platform::glwindow::SeasonalWindow window(loop, platform::SystemClock::shared());
    window.setGeometry(0, 0, 640, 480);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isExposed() && window.paintCount() > 0; }));
    auto root = std::make_shared<platform::layers::Layer>();
    root->setFrame({0, 0, 640, 480});
    // The same picture as layers: y up from the bottom, positions are centres.
    const auto add = [&](double x, double width, platform::Color colour) {
        auto layer = std::make_shared<platform::layers::Layer>();
        layer->setBounds({0, 0, width, 20});
        layer->setBackgroundColor(colour);
        layer->setPosition({x + width / 2, 70});
        root->addSublayer(layer);
    };
    add(100, 20, platform::Color::rgb(0xdc1e14));
    add(120, 10, platform::Color::rgb(0x0000f0, 0.75f));
    add(130, 10, platform::Color::rgb(0x000000, 0.25f));
    window.setContent(root);
    window.commit();
    checkShownAlone(window, [&] { return window.isShaped(); });
}

} // namespace

int main(int argc, char** argv) {
    // A display of the test's own with no compositor, and openbox when TUMBLETOE_TEST_OPENBOX=1
    // (a reparenting window manager, which must shape its frame as the window is shaped).
    const bool openbox = qEnvironmentVariable("TUMBLETOE_TEST_OPENBOX") == "1";
    return test_support::runTestsOnPrivateDisplay<QGuiApplication>(
        argc, argv, test_support::PrivateDisplayOptions{640, 480, {}, false, openbox}, &privateDisplay);
}
