// The pet renderer drawing through a pet window: its frames come back from the render thread as
// the window's picture, drawn only where the pet is, and a render thread without a context fails
// the renderer.
#include "app/desktop/PetImageRenderView.h"

#include "app/stage/PetRenderer.h"
#include "platform/core/BackgroundWork.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtPointer.h"
#include "tests/desktop/DesktopTesting.h"
#include "tests/support/QtWaiting.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tumbletoe {

namespace {

using desktop_testing::ensureApplication;
using test_support::waitFor;

// Members are built in the order they are declared, which matters here: the work pool takes the
// loop, and the renderer, built last, takes the loop, work, pointer and window and reports into
// the events.
struct Desktop {
    platform::QtMainLoop loop;
    platform::ThreadPoolWork work{loop, 1};
    platform::QtPointerService pointer;
    platform::glwindow::PetImageWindow window;
    std::vector<PetRendererEvent> events;
    std::unique_ptr<PetRenderer> renderer;

    // The event callback captures this object's address, so a Desktop has to stay where it was
    // constructed for as long as its renderer lives.
    explicit Desktop(std::shared_ptr<platform::gl::RenderThread> thread) {
        window.resize(160, 120);
        window.show();
        renderer =
            std::make_unique<PetRenderer>(std::make_unique<PetImageRenderView>(window, std::move(thread), loop),
                                          glm::dvec2{160, 120}, desktop_testing::ballRigServices(loop, work, pointer),
                                          [this](const PetRendererEvent& event) { events.push_back(event); });
    }
    // The renderer goes first, while the window, loop and event list that it and its callback
    // refer to still exist.
    ~Desktop() { renderer.reset(); }

    std::optional<std::string> error() const { return desktop_testing::firstError(events); }
};

TEST(PetImageRenderView, TheRenderersFramesBecomeTheWindowsPicture) {
    // Qt needs its application object before a window is created, so this precedes the Desktop;
    // the second test reuses the same one.
    ensureApplication<QApplication>();
    Desktop desktop(platform::gl::RenderThread::shared());
    desktop.renderer->configure({});
    ASSERT_TRUE(waitFor([&] { return desktop.window.canvas().image() != nullptr; }));
    // Only the ball's part of the picture is drawn, and the window paints it where the ball is, in
    // the middle; the rest of the window stays transparent.
    const auto& image = *desktop.window.canvas().image();
    // The picture's size is compared in the window's pixels, not its points; a 160 by 120 window
    // at ratio 1 gives limits of 80 and 60.
    const QSize pixels = desktop.window.pixelSize();
    EXPECT_LT(image.width, pixels.width() / 2);
    EXPECT_LT(image.height, pixels.height() / 2);
    // A picture on the canvas is not yet painted, so the backing store is read only once the last
    // flush covered exactly the picture's area.
    ASSERT_TRUE(waitFor([&] {
        return desktop.window.lastFlushed() ==
               QRegion(desktop.window.canvas().imageArea(desktop.window.size(), desktop.window.devicePixelRatio()));
    }));
    // The corner checks read alpha, so the grab is brought to a format that has it.
    const QImage shown = desktop.window.grabBackingStore().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(shown.pixel(shown.width() / 2, shown.height() / 2)), 255);
    for (const QPoint corner : {QPoint(1, 1), QPoint(shown.width() - 2, shown.height() - 2)})
        EXPECT_EQ(qAlpha(shown.pixel(corner)), 0);
    EXPECT_FALSE(desktop.error());
    EXPECT_FALSE(desktop.renderer->isFailed());
}

TEST(PetImageRenderView, ARenderThreadWithoutAContextFailsTheRenderer) {
    ensureApplication<QApplication>();
    platform::gl::RenderThread::Options options;
    // An empty pointer stands for a context that could not be made.
    options.makeContext = [] { return std::unique_ptr<platform::gl::OffscreenContext>(); };
    Desktop desktop(std::make_shared<platform::gl::RenderThread>(std::move(options)));
    desktop.renderer->configure({});
    // The failure arrives as a renderer event, so the test waits for it before reading the
    // message.
    ASSERT_TRUE(waitFor([&] { return desktop.error().has_value(); }));
    EXPECT_EQ(*desktop.error(), "OpenGL graphics is unavailable.");
    EXPECT_TRUE(desktop.renderer->isFailed());
    EXPECT_EQ(desktop.window.canvas().image(), nullptr);
}

// The drawn region holds while what the pet covers moves within it, and follows it out or in.
TEST(SteadyRegion, HoldsWhileTheContentStaysWithinItAndFollowsItOtherwise) {
    using platform::gl::PixelRect;
    const QSize picture(400, 300);
    const int s = kSteadyRegionSlack;
    // One region serves all the steps, so each result depends on the ones before it and their
    // order matters.
    SteadyRegion region;
    // This spans x 100 to 160 and y 100 to 150. The steps below need a slack of at least 2, so
    // that the breath's y 98 to 152 still fits, and below 10, so that the step out, reaching x
    // 170, passes the grown edge at 160 + s.
    const PixelRect first{100, 100, 60, 50};
    const PixelRect grown{first.x - s, first.y - s, first.width + 2 * s, first.height + 2 * s};
    struct Step {
        const char* what;
        PixelRect content;
        PixelRect expected;
    } steps[] = {
        {"the first frame: the content grown by the slack", first, grown},
        {"a breath a few pixels taller: held", {100, 98, 60, 54}, grown},
        {"back as it was: held", first, grown},
        {"a step out of it: follows", {110, 100, 60, 50}, {110 - s, 100 - s, 60 + 2 * s, 50 + 2 * s}},
        {"shrunk to under two thirds of it: follows", {120, 105, 30, 30}, {120 - s, 105 - s, 30 + 2 * s, 30 + 2 * s}},
        {"nothing covered: empty", {}, {}},
        {"at the picture's corner: clipped to it", {0, 0, 20, 20}, {0, 0, 20 + s, 20 + s}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(region.follow(step.content, picture), step.expected);
    }
}

} // namespace

} // namespace tumbletoe
