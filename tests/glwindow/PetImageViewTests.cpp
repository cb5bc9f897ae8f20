// The pet's raster views: the painting they share, the window on an X display (its backing store,
// what it flushes, flags, exposes and presence), the seasonal window's flushes and the widget
// inside a window of widgets.
#include "platform/glwindow/PetImageCanvas.h"
#include "platform/glwindow/PetImageWidget.h"
#include "platform/glwindow/PetImageWindow.h"
#include "platform/glwindow/SeasonalWindow.h"
#include "platform/qt/QtMainLoop.h"

#include "tests/support/QtWaiting.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace platform;
using platform::glwindow::PetImageCanvas;
using platform::glwindow::PetImageWidget;
using platform::glwindow::PetImageWindow;
using platform::glwindow::PetLayer;

namespace {

// One application object for the whole test program.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

using test_support::waitFor;

using Rgba = std::array<int, 4>;

// A premultiplied picture given row by row from the top, one RGBA value a pixel.
std::shared_ptr<RGBA8Image> picture(const std::vector<std::vector<Rgba>>& rows, bool premultiplied = true) {
    auto image = std::make_shared<RGBA8Image>(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
    image->premultiplied = premultiplied;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            for (int c = 0; c < 4; ++c) image->pixel(x, y)[c] = static_cast<std::uint8_t>(rows[y][x][c]);
    return image;
}

// An image as the render thread hands them over, in ARGB32 words.
std::shared_ptr<RGBA8Image> inWords(const std::shared_ptr<RGBA8Image>& image) {
    return std::make_shared<RGBA8Image>(withOrder(*image, ChannelOrder::argb32));
}

// A pixel of a picture as premultiplied RGBA.
Rgba at(const QImage& image, int x, int y) {
    const QRgb p = image.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
}

QImage transparentTarget(int width, int height) {
    QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    return target;
}

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

constexpr Rgba clear{0, 0, 0, 0};
constexpr Rgba halfRed{100, 0, 0, 128};    // premultiplied: red 200 at half cover
constexpr Rgba quarterGreen{0, 60, 0, 64}; // premultiplied: green 240 at a quarter
constexpr Rgba opaqueBlue{10, 20, 250, 255};
// Asymmetric: no row or column is a mirror of another, so a flip or an offset shows.
const std::vector<std::vector<Rgba>> sample = {{halfRed, opaqueBlue, clear}, {quarterGreen, halfRed, opaqueBlue}};

} // namespace

// The image lands pixel for pixel at the bottom left, premultiplied values unchanged; a straight
// image is premultiplied on the way; the rest stays transparent. Bytes and words paint alike.
TEST(PetImageCanvas, PaintsTheImageAtTheBottomLeftKeepingItsAlpha) {
    ensureApplication();
    for (const bool words : {false, true}) {
        SCOPED_TRACE(words ? "ARGB32 words" : "R, G, B, A bytes");
        const auto given = [&](std::shared_ptr<RGBA8Image> image) { return words ? inWords(image) : image; };
        PetImageCanvas canvas;
        canvas.setImage(given(picture(sample)));
        QImage target = transparentTarget(4, 3);
        {
            QPainter painter(&target);
            canvas.paint(painter, target.size(), 1.0, PetImageCanvas::Background::Clear);
        }
        const std::vector<std::vector<Rgba>> expected = {{clear, clear, clear, clear},
                                                         {halfRed, opaqueBlue, clear, clear},
                                                         {quarterGreen, halfRed, opaqueBlue, clear}};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(at(target, x, y), expected[y][x]) << x << "," << y;

        canvas.setImage(given(picture({{{200, 100, 0, 128}, {40, 80, 120, 255}}}, false)));
        target = transparentTarget(2, 1);
        {
            QPainter painter(&target);
            canvas.paint(painter, target.size(), 1.0, PetImageCanvas::Background::Clear);
        }
        const Rgba premultiplied = at(target, 0, 0);
        EXPECT_NEAR(premultiplied[0], 100, 1);
        EXPECT_NEAR(premultiplied[1], 50, 1);
        EXPECT_EQ(premultiplied[2], 0);
        EXPECT_EQ(premultiplied[3], 128);
        EXPECT_EQ(at(target, 1, 0), (Rgba{40, 80, 120, 255}));
    }
}

// At a device pixel ratio of 2 one image pixel still covers one device pixel.
TEST(PetImageCanvas, DrawsOneImagePixelPerDevicePixel) {
    ensureApplication();
    PetImageCanvas canvas;
    canvas.setImage(picture(sample));
    QImage target = transparentTarget(6, 4);
    target.setDevicePixelRatio(2.0);
    {
        QPainter painter(&target);
        canvas.paint(painter, QSize(3, 2), 2.0, PetImageCanvas::Background::Clear);
    }
    EXPECT_EQ(at(target, 0, 2), halfRed);
    EXPECT_EQ(at(target, 1, 2), opaqueBlue);
    EXPECT_EQ(at(target, 2, 3), opaqueBlue);
    EXPECT_EQ(at(target, 3, 3), clear);
    EXPECT_EQ(at(target, 0, 1), clear);
}

// Layers below the pet, the pet, layers above it, each group in list order; Clear wipes what the
// device held, Keep draws over it.
TEST(PetImageCanvas, ComposesTheLayersAroundThePet) {
    ensureApplication();
    PetImageCanvas canvas;
    canvas.setImage(picture({{halfRed, halfRed}}));
    canvas.setLayers({
        {filled(1, 1, QColor(0, 255, 0)), QPoint(2, 0), PetLayer::Place::AbovePet},
        {filled(3, 1, QColor(0, 0, 255)), QPoint(0, 0), PetLayer::Place::BelowPet},
        {filled(1, 1, QColor(255, 255, 255)), QPoint(1, 0), PetLayer::Place::AbovePet},
        {filled(1, 1, QColor(0, 0, 0)), QPoint(2, 0), PetLayer::Place::AbovePet},
    });
    for (const auto background : {PetImageCanvas::Background::Clear, PetImageCanvas::Background::Keep}) {
        QImage target = filled(4, 1, QColor(255, 255, 0));
        {
            QPainter painter(&target);
            canvas.paint(painter, target.size(), 1.0, background);
        }
        // The pet's half red over the blue layer below it.
        const Rgba overBlue = at(target, 0, 0);
        EXPECT_EQ(overBlue[0], 100);
        EXPECT_NEAR(overBlue[2], 127, 1);
        EXPECT_EQ(overBlue[3], 255);
        EXPECT_EQ(at(target, 1, 0), (Rgba{255, 255, 255, 255})); // above the pet
        EXPECT_EQ(at(target, 2, 0), (Rgba{0, 0, 0, 255}));       // the later of two layers wins
        const Rgba uncovered = background == PetImageCanvas::Background::Clear ? clear : Rgba{255, 255, 0, 255};
        EXPECT_EQ(at(target, 3, 0), uncovered);
    }
}

// An image with an offset lands that many device pixels right of and above the bottom left corner
// (at a ratio of 2 as well), and a paint limited to an area leaves the rest of the device alone.
TEST(PetImageCanvas, PlacesTheImageAtItsOffsetAndPaintsOnlyTheAreaAsked) {
    ensureApplication();
    PetImageCanvas canvas;
    canvas.setImage(picture(sample), QPoint(2, 1));
    EXPECT_EQ(canvas.imageArea(QSize(6, 4), 1.0), QRect(2, 1, 3, 2));
    QImage target = filled(6, 4, QColor(255, 255, 0));
    {
        QPainter painter(&target);
        canvas.paint(painter, target.size(), 1.0, PetImageCanvas::Background::Clear, QRegion(0, 0, 4, 4));
    }
    const Rgba yellow{255, 255, 0, 255};
    const std::vector<std::vector<Rgba>> expected = {{clear, clear, clear, clear, yellow, yellow},
                                                     {clear, clear, halfRed, opaqueBlue, yellow, yellow},
                                                     {clear, clear, quarterGreen, halfRed, yellow, yellow},
                                                     {clear, clear, clear, clear, yellow, yellow}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(at(target, x, y), expected[y][x]) << x << "," << y;

    QImage doubled = transparentTarget(12, 8);
    doubled.setDevicePixelRatio(2.0);
    {
        QPainter painter(&doubled);
        canvas.paint(painter, QSize(6, 4), 2.0, PetImageCanvas::Background::Clear);
    }
    EXPECT_EQ(at(doubled, 2, 5), halfRed); // the image's top left pixel: 8 - 1 - 2 rows down
    EXPECT_EQ(at(doubled, 4, 6), opaqueBlue);
    EXPECT_EQ(at(doubled, 1, 5), clear);
    EXPECT_EQ(at(doubled, 2, 7), clear);
}

// A seasonal window repaints an area of many small tiles. Painting it must not hand its blending to
// Qt's thread pool (a round of thread hand-offs for a few pixels): with every thread of the pool
// held busy, the paint still finishes, and each tile, and only the tiles, shows the picture.
TEST(PetImageCanvas, PaintsAnAreaOfManyPiecesWithoutTheThreadPool) {
    ensureApplication();
    constexpr int side = 256, tile = 4;
    PetImageCanvas canvas;
    canvas.setImage(inWords(picture(std::vector<std::vector<Rgba>>(side, std::vector<Rgba>(side, halfRed)))));
    QRegion tiles;
    for (int y = 0; y < side; y += tile)
        for (int x = (y / tile) % 2 * tile; x < side; x += 2 * tile) tiles += QRect(x, y, tile, tile);
    ASSERT_GT(tiles.rectCount(), 1000);

    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore started, release;
    std::atomic<int> heldToTheEnd{0};
    for (int i = 0; i < threads; ++i)
        pool->start([&] {
            started.release();
            // A bound for a paint that waits for the pool, so that the test fails rather than hangs.
            if (release.tryAcquire(1, 20000)) ++heldToTheEnd;
        });
    started.acquire(threads);

    QImage target = filled(side, side, QColor(255, 255, 0));
    {
        QPainter painter(&target);
        canvas.paint(painter, target.size(), 1.0, PetImageCanvas::Background::Clear, tiles);
    }
    release.release(threads);
    pool->waitForDone();
    EXPECT_EQ(heldToTheEnd.load(), threads) << "the paint waited for the thread pool";

    const QImage shown = target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int wrong = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QRgb p = shown.pixel(x, y);
            const Rgba seen{qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
            if (seen != (tiles.contains(QPoint(x, y)) ? halfRed : Rgba{255, 255, 0, 255})) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// An image whose buffer is shorter than its size would be read past its end: it is not shown.
TEST(PetImageCanvas, RefusesAnImageWithTooFewPixels) {
    ensureApplication();
    PetImageCanvas canvas;
    auto shortImage = picture(sample);
    shortImage->pixels.resize(shortImage->pixels.size() - 1);
    canvas.setImage(shortImage);
    EXPECT_EQ(canvas.image(), nullptr);
    QImage target = transparentTarget(3, 2);
    {
        QPainter painter(&target);
        canvas.paint(painter, target.size(), 1.0, PetImageCanvas::Background::Clear);
    }
    EXPECT_EQ(target, transparentTarget(3, 2));
}

class PetWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under scripts/headless";
        window_.onPixelSizeChanged = [this](QSize size) { sizes_.push_back(size); };
        window_.setGeometry(40, 40, 5, 4);
    }
    void showWindow() {
        window_.show();
        ASSERT_TRUE(waitFor([&] { return window_.isExposed() && window_.paintCount() > 0; }));
    }
    // xprop's line for a property of the window.
    std::string property(const char* name) {
        if (QStandardPaths::findExecutable("xprop").isEmpty()) return "no xprop";
        QProcess xprop;
        xprop.start("xprop", {"-id", QString::number(window_.winId()), name});
        xprop.waitForFinished(30000);
        return xprop.readAllStandardOutput().trimmed().toStdString();
    }

    struct Application {
        Application() { ensureApplication(); }
    } application_; // before the window
    PetImageWindow window_;
    std::vector<QSize> sizes_;
};

// The backing store holds the image as given, premultiplied alpha and fully transparent pixels
// included: the surface has an alpha channel.
TEST_F(PetWindow, ShowsTheImageItWasGiven) {
    showWindow();
    const int paints = window_.paintCount();
    window_.show(picture(sample));
    ASSERT_TRUE(waitFor([&] { return window_.paintCount() > paints; }));
    const QImage store = window_.grabBackingStore();
    ASSERT_FALSE(store.isNull());
    ASSERT_TRUE(store.hasAlphaChannel());
    ASSERT_EQ(store.size(), QSize(5, 4));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(at(store, x, y), clear) << x << "," << y;
    for (int y = 2; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(at(store, x, y), x < 3 ? sample[y - 2][x] : clear) << x << "," << y;
}

// A new image repaints and flushes only where the image before it was and where it is, and what
// the old one covered becomes transparent; no image clears only the last one's place; new layers
// repaint where the old and new layers lie. A whole window never goes to the X server for a frame.
TEST_F(PetWindow, FlushesOnlyWhereTheLastImageWasAndTheNewOneIs) {
    window_.setGeometry(40, 40, 30, 20);
    showWindow();
    struct Step {
        const char* name;
        std::function<void()> change;
        QRegion flushed;
        std::vector<std::pair<QPoint, Rgba>> shown; // every pixel not listed is clear
    };
    const Step steps[] = {
        {"an image",
         [&] { window_.show(picture(sample), QPoint(4, 5)); },
         QRegion(4, 13, 3, 2),
         {{{4, 13}, halfRed},
          {{5, 13}, opaqueBlue},
          {{4, 14}, quarterGreen},
          {{5, 14}, halfRed},
          {{6, 14}, opaqueBlue}}},
        {"another one elsewhere",
         [&] { window_.show(picture({{opaqueBlue}}), QPoint(20, 1)); },
         QRegion(4, 13, 3, 2) + QRegion(20, 18, 1, 1),
         {{{20, 18}, opaqueBlue}}},
        {"none", [&] { window_.show(nullptr); }, QRegion(20, 18, 1, 1), {}},
        {"layers",
         [&] {
             window_.setLayers({{filled(2, 2, QColor(0, 0, 255)), QPoint(1, 1)}});
         },
         QRegion(1, 1, 2, 2),
         {{{1, 1}, {0, 0, 255, 255}},
          {{2, 1}, {0, 0, 255, 255}},
          {{1, 2}, {0, 0, 255, 255}},
          {{2, 2}, {0, 0, 255, 255}}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int paints = window_.paintCount();
        step.change();
        ASSERT_TRUE(waitFor([&] { return window_.paintCount() > paints; }));
        EXPECT_EQ(window_.lastFlushed(), step.flushed);
        const QImage store = window_.grabBackingStore();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) {
                Rgba expected = clear;
                for (const auto& [point, colour] : step.shown)
                    if (point == QPoint(x, y)) expected = colour;
                ASSERT_EQ(at(store, x, y), expected) << x << "," << y;
            }
    }
    // An expose paints it all.
    window_.hide();
    ASSERT_TRUE(waitFor([&] { return !window_.isExposed(); }));
    const int paints = window_.paintCount();
    window_.show();
    ASSERT_TRUE(waitFor([&] { return window_.isExposed() && window_.paintCount() > paints; }));
    EXPECT_EQ(window_.lastFlushed(), QRegion(0, 0, 30, 20));
}

// Several images in one turn of the event loop make one paint, of the newest.
TEST_F(PetWindow, PaintsOnlyTheNewestOfSeveralImages) {
    showWindow();
    const int paints = window_.paintCount();
    window_.show(picture({{halfRed}}));
    window_.show(picture({{opaqueBlue}}));
    ASSERT_TRUE(waitFor([&] { return window_.paintCount() > paints; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(window_.paintCount(), paints + 1);
    EXPECT_EQ(at(window_.grabBackingStore(), 0, 3), opaqueBlue);
}

// Hidden and shown again, the window paints the last image once more and asks the renderer for
// nothing: its size did not change.
TEST_F(PetWindow, AnExposeRepaintsTheLastImage) {
    showWindow();
    window_.show(picture(sample));
    ASSERT_TRUE(waitFor([&] { return at(window_.grabBackingStore(), 0, 2) == halfRed; }));
    const std::vector<QSize> sizesBefore = sizes_;
    window_.hide();
    ASSERT_TRUE(waitFor([&] { return !window_.isExposed(); }));
    const int paints = window_.paintCount();
    window_.show();
    ASSERT_TRUE(waitFor([&] { return window_.isExposed() && window_.paintCount() > paints; }));
    EXPECT_EQ(sizes_, sizesBefore);
    const QImage store = window_.grabBackingStore();
    EXPECT_EQ(at(store, 1, 2), opaqueBlue);
    EXPECT_EQ(at(store, 0, 3), quarterGreen);
    EXPECT_EQ(at(store, 4, 3), clear);

    // An image that arrives while the window is hidden is the one the next expose shows.
    window_.hide();
    ASSERT_TRUE(waitFor([&] { return !window_.isExposed(); }));
    window_.show(picture({{quarterGreen}}));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    window_.show();
    ASSERT_TRUE(waitFor([&] { return window_.isExposed() && at(window_.grabBackingStore(), 0, 3) == quarterGreen; }));
    EXPECT_EQ(at(window_.grabBackingStore(), 1, 3), clear);
}

// A new size is reported once in device pixels; the renderer draws the next frame at it.
TEST_F(PetWindow, ReportsItsPixelSize) {
    showWindow();
    ASSERT_FALSE(sizes_.empty());
    EXPECT_EQ(sizes_.back(), QSize(5, 4));
    const std::size_t reported = sizes_.size();
    window_.resize(30, 20);
    ASSERT_TRUE(waitFor([&] { return sizes_.size() > reported; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(sizes_.size(), reported + 1);
    EXPECT_EQ(sizes_.back(), QSize(30, 20));
    EXPECT_EQ(window_.pixelSize(), QSize(30, 20));
}

// Frameless, click-through, never focused, out of the taskbar, on a 32-bit (ARGB) visual.
TEST_F(PetWindow, IsATranslucentClickThroughWindow) {
    const Qt::WindowFlags flags = window_.flags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(window_.type(), Qt::Tool);
    EXPECT_TRUE(window_.format().hasAlpha());
    showWindow();
    if (QStandardPaths::findExecutable("xwininfo").isEmpty()) GTEST_SKIP() << "xwininfo is missing";
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-id", QString::number(window_.winId())});
    ASSERT_TRUE(xwininfo.waitForFinished(30000));
    EXPECT_NE(xwininfo.readAllStandardOutput().indexOf("Depth: 32"), -1);
    EXPECT_NE(property("WM_HINTS").find("accepts input or input focus: False"), std::string::npos)
        << property("WM_HINTS");
    // Nor does it offer to take the focus when the window manager asks.
    const std::string protocols = property("WM_PROTOCOLS");
    EXPECT_NE(protocols.find("WM_DELETE_WINDOW"), std::string::npos) << protocols;
    EXPECT_EQ(protocols.find("WM_TAKE_FOCUS"), std::string::npos) << protocols;
}

// A click on the pet lands on the window below it.
TEST_F(PetWindow, LetsClicksThroughToTheWindowBelow) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is missing";
    struct Below : QWindow {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } below;
    below.setGeometry(200, 200, 40, 40);
    below.show();
    ASSERT_TRUE(waitFor([&] { return below.isExposed(); }));
    // Mapped later and with no window manager to restack it, the pet window lies on top.
    window_.setGeometry(190, 190, 60, 60);
    showWindow();
    window_.show(picture({{opaqueBlue}}));
    QProcess::execute("xdotool", {"mousemove", "--sync", "220", "220", "click", "1"});
    EXPECT_TRUE(waitFor([&] { return below.presses > 0; }));
}

// Not maximizable, at each map, and still without a frame: window managers maximize a window the
// size of its display as they map it, and mutter keeps no maximized window above ordinary ones.
TEST_F(PetWindow, OffersNoMaximizing) {
    if (QStandardPaths::findExecutable("xprop").isEmpty()) GTEST_SKIP() << "xprop is missing";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        showWindow();
        // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, input mode, status".
        const QStringList values = QString::fromStdString(property("_MOTIF_WM_HINTS")).section('=', 1).split(',');
        ASSERT_EQ(values.size(), 5) << property("_MOTIF_WM_HINTS");
        std::array<unsigned, 3> hints{};
        for (std::size_t i = 0; i < hints.size(); ++i)
            hints[i] = values[static_cast<int>(i)].trimmed().toUInt(nullptr, 0);
        constexpr unsigned functionsGiven = 1;
        constexpr unsigned decorationsGiven = 2;
        constexpr unsigned all = 1;
        constexpr unsigned maximize = 16;
        EXPECT_TRUE(hints[0] & functionsGiven);
        // Without "all", the functions are those listed.
        EXPECT_FALSE(hints[1] & all);
        EXPECT_FALSE(hints[1] & maximize);
        EXPECT_TRUE(hints[0] & decorationsGiven);
        EXPECT_EQ(hints[2], 0u);
        window_.hide();
        ASSERT_TRUE(waitFor([&] { return !window_.isExposed(); }));
    }
}

// The taskbar and pager states and every workspace are in place when the window manager looks,
// at each map; states already set stay.
TEST_F(PetWindow, KeepsOutOfTaskbarsOnEveryWorkspace) {
    if (QStandardPaths::findExecutable("xprop").isEmpty()) GTEST_SKIP() << "xprop is missing";
    window_.create();
    QProcess::execute("xprop", {"-id", QString::number(window_.winId()), "-f", "_NET_WM_STATE", "32a", "-set",
                                "_NET_WM_STATE", "_NET_WM_STATE_BELOW"});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        showWindow();
        const std::string states = property("_NET_WM_STATE");
        EXPECT_NE(states.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << states;
        EXPECT_NE(states.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << states;
        EXPECT_NE(states.find("_NET_WM_STATE_BELOW"), std::string::npos) << states;
        EXPECT_EQ(property("_NET_WM_DESKTOP"), "_NET_WM_DESKTOP(CARDINAL) = 4294967295");
        window_.hide();
        ASSERT_TRUE(waitFor([&] { return !window_.isExposed(); }));
        // What a window manager does when a window is withdrawn.
        QProcess::execute("xprop", {"-id", QString::number(window_.winId()), "-remove", "_NET_WM_STATE"});
        QProcess::execute("xprop", {"-id", QString::number(window_.winId()), "-f", "_NET_WM_STATE", "32a", "-set",
                                    "_NET_WM_STATE", "_NET_WM_STATE_BELOW"});
    }
}

TEST_F(PetWindow, AnswersForPointerSamplingAndPacing) {
    EXPECT_TRUE(window_.isInWindow());
    EXPECT_TRUE(window_.isHidden());
    showWindow();
    EXPECT_FALSE(window_.isHidden());
    EXPECT_FALSE(window_.isWindowMinimised());
    const std::optional<double> rate = window_.screenRefreshRate();
    if (window_.screen()->refreshRate() > 0) {
        EXPECT_EQ(rate, window_.screen()->refreshRate());
    }
    // y up from the window's bottom left corner.
    const QRectF primary(QGuiApplication::primaryScreen()->geometry());
    const QPoint topLeft = window_.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(window_.fromGlobal(globalPointFromQt(QPointF(topLeft + QPoint(1, 1)), primary)), (PointerPoint{1, 3}));
    window_.showMinimized();
    EXPECT_TRUE(window_.isWindowMinimised());
    window_.showNormal();
    window_.hide();
    EXPECT_TRUE(window_.isHidden());
}

// A seasonal window flushes only the 16-pixel tiles its composition repainted: a small layer that
// moves sends the tiles it left and the tiles it reached, not the window.
TEST_F(PetWindow, ASeasonalWindowFlushesOnlyTheTilesItsCompositionRepainted) {
    platform::QtMainLoop loop;
    platform::glwindow::SeasonalWindow seasonal(loop, platform::SystemClock::shared());
    seasonal.setGeometry(40, 40, 64, 48);
    seasonal.show();
    ASSERT_TRUE(waitFor([&] { return seasonal.isExposed() && seasonal.paintCount() > 0; }));
    auto root = std::make_shared<layers::Layer>();
    root->setFrame({0, 0, 64, 48});
    auto spot = std::make_shared<layers::Layer>();
    spot->setBounds({0, 0, 4, 4});
    spot->setBackgroundColor(Color(1, 0, 0, 1));
    spot->setPosition({10, 10}); // its centre, y up: pixels 8 to 12 across, 36 to 40 down
    root->addSublayer(spot);
    seasonal.setContent(root);
    int paints = seasonal.paintCount();
    seasonal.commit();
    ASSERT_TRUE(waitFor([&] { return seasonal.paintCount() > paints; }));
    EXPECT_EQ(at(seasonal.grabBackingStore(), 10, 38), (Rgba{255, 0, 0, 255}));

    paints = seasonal.paintCount();
    spot->setPosition({40, 26}); // pixels 38 to 42 across, 20 to 24 down
    seasonal.commit();
    ASSERT_TRUE(waitFor([&] { return seasonal.paintCount() > paints; }));
    EXPECT_EQ(seasonal.lastFlushed(), QRegion(0, 32, 16, 16) + QRegion(32, 16, 16, 16));
    const QImage store = seasonal.grabBackingStore();
    EXPECT_EQ(at(store, 10, 38), clear);
    EXPECT_EQ(at(store, 40, 22), (Rgba{255, 0, 0, 255}));
}

// The widget paints what the window would, over its parent: where the pet is transparent the
// parent's background shows.
TEST(PetWidget, PaintsTheImageOverItsParent) {
    ensureApplication();
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 0));
    parent.setPalette(palette);
    parent.resize(6, 4);
    auto* view = new PetImageWidget(&parent);
    view->setGeometry(1, 1, 4, 3);
    view->show(picture(sample));

    QImage target = transparentTarget(6, 4);
    parent.render(&target);
    const Rgba yellow{255, 255, 0, 255};
    EXPECT_EQ(at(target, 0, 0), yellow);
    EXPECT_EQ(at(target, 1, 1), yellow); // the view's top row, above the image
    EXPECT_EQ(at(target, 2, 2), opaqueBlue);
    EXPECT_EQ(at(target, 3, 2), yellow); // a clear pixel of the image
    const Rgba overYellow = at(target, 1, 2);
    EXPECT_NEAR(overYellow[0], 100 + 127, 1);
    EXPECT_NEAR(overYellow[1], 127, 1);
    EXPECT_EQ(overYellow[3], 255);

    // Rendered alone onto a transparent picture, its premultiplied pixels stay as they were.
    QImage alone = transparentTarget(4, 3);
    view->render(&alone, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(at(alone, 0, 1), halfRed);
    EXPECT_EQ(at(alone, 0, 2), quarterGreen);
    EXPECT_EQ(at(alone, 2, 1), clear);
    EXPECT_GE(view->paintCount(), 2);
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
}

TEST(PetWidget, AnswersForPointerSamplingAndPacing) {
    ensureApplication();
    QWidget outer;
    outer.setGeometry(100, 100, 80, 60);
    QWidget middle(&outer);
    middle.setGeometry(10, 5, 60, 50);
    PetImageWidget view(&middle);
    view.setGeometry(4, 6, 30, 20);
    EXPECT_FALSE(view.isInWindow());
    outer.show();
    ASSERT_TRUE(waitFor([&] { return view.isVisible(); }));
    EXPECT_TRUE(view.isInWindow());
    EXPECT_FALSE(view.isHidden());
    // y up from the widget's bottom left corner, wherever it sits in its window.
    const QRectF primary(QGuiApplication::primaryScreen()->geometry());
    const QPoint topLeft = view.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(view.fromGlobal(globalPointFromQt(QPointF(topLeft + QPoint(2, 1)), primary)), (PointerPoint{2, 19}));
    middle.hide();
    EXPECT_TRUE(view.isHidden());
    outer.close();
}
