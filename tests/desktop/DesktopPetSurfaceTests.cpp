// A desktop pet surface with the program's renderers on an X display (scripts/headless): the live
// renderer's pictures reach the window once the surface shows it, and a renderer that cannot draw
// hides the window and waits for its retry.
#include "app/desktop/DesktopPetWindow.h"

#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtPointer.h"
#include "tests/desktop/DesktopTesting.h"
#include "tests/support/QtWaiting.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

using desktop_testing::ensureApplication;
using test_support::waitFor;

// Member order matters here: the loop comes first because the work pool is built on it, and the
// surface comes last because it uses everything above it, including the events its handler appends
// to.
struct Stage {
    platform::QtMainLoop loop;
    platform::ThreadPoolWork work{loop, 1};
    platform::QtPointerService pointer;
    std::vector<PetRendererEvent> events;
    std::unique_ptr<DesktopPetSurface> surface;

    // The surface is given the address of this Stage's loop, and its event handler captures this,
    // so a Stage has to stay where it was built for as long as its surface lives.
    explicit Stage(std::shared_ptr<platform::gl::RenderThread> thread) {
        DesktopPetRendering rendering;
        rendering.thread = std::move(thread);
        rendering.loop = &loop;
        rendering.services = desktop_testing::ballRigServices(loop, work, pointer);

        CompanionDisplay display;
        display.identity = "screen:0";
        display.frame = {0, 0, 1920, 1080};
        // Global points with y up: the window's bottom left corner lies 100 points right of and
        // 100 above the screen's.
        display.visibleFrame = {100, 100, 320, 240};
        DesktopPetSurfaceServices services;
        services.loop = &loop;
        services.clock = &platform::SystemClock::shared();
        surface = makeDesktopPetSurface(display, rendering, services);
        surface->setOnEvent([this](DesktopPetSurface&, const PetRendererEvent& event) { events.push_back(event); });
    }
    ~Stage() {
        // Reset by hand rather than left to member destruction, which starts only after this body:
        // the turn below must run with the surface gone but the loop, the pool and the pointer
        // service still alive.
        surface.reset();
        // Renderers are freed a turn after the surface lets them go.
        QCoreApplication::processEvents();
    }

    // The cast is unchecked: it holds only while makeDesktopPetSurface puts its surface in a
    // DesktopPetWindow.
    platform::glwindow::PetImageWindow& window() {
        return static_cast<DesktopPetWindow&>(surface->window()).nativeWindow();
    }
    std::optional<std::string> error() const { return desktop_testing::firstError(events); }
};

TEST(DesktopPetSurfaceOnX, TheLiveRenderersPicturesReachTheShownWindow) {
    ensureApplication<QGuiApplication>();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under scripts/headless";
    Stage stage(platform::gl::RenderThread::shared());
    EXPECT_FALSE(stage.window().isVisible());
    // Qt's y runs down from the top, so the frame's top edge is at 1080 - 100 - 240 = 740.
    EXPECT_EQ(stage.window().geometry(), QRect(100, 1080 - 100 - 240, 320, 240));

    stage.surface->setPresentation(true, false);
    stage.surface->load({});
    ASSERT_TRUE(waitFor([&] { return stage.surface->isReady(); })) << stage.error().value_or("");
    EXPECT_TRUE(stage.window().isVisible());
    EXPECT_EQ(stage.window().opacity(), 1.0);
    // The window is ordered in after the renderer is shown: its frames still run and land.
    ASSERT_TRUE(waitFor([&] { return stage.window().canvas().image() != nullptr; }));
    // The area is compared in the window's own coordinates, from (0, 0) to 320 by 240. The picture
    // need not fill the window, only be non-empty and lie inside it.
    const QRect area = stage.window().canvas().imageArea(stage.window().size(), stage.window().devicePixelRatio());
    EXPECT_FALSE(area.isEmpty());
    EXPECT_TRUE(QRect(QPoint(0, 0), stage.window().size()).contains(area));
    EXPECT_FALSE(stage.error());

    stage.surface->setPresentation(false, false);
    EXPECT_FALSE(stage.window().isVisible());
}

TEST(DesktopPetSurfaceOnX, ARendererThatCannotDrawHidesTheWindowUntilItsRetry) {
    ensureApplication<QGuiApplication>();
    platform::gl::RenderThread::Options options;
    // A null context makes drawing fail the same way on every machine. The thread is this test's
    // own, so the shared one used by the test above keeps its working context.
    options.makeContext = [] { return std::unique_ptr<platform::gl::OffscreenContext>(); };
    Stage stage(std::make_shared<platform::gl::RenderThread>(std::move(options)));
    stage.surface->setPresentation(true, false);
    stage.surface->load({});
    ASSERT_TRUE(waitFor([&] { return stage.error().has_value(); }));
    EXPECT_EQ(*stage.error(), "OpenGL graphics is unavailable.");
    EXPECT_EQ(stage.surface->lastError(), "OpenGL graphics is unavailable.");
    EXPECT_FALSE(stage.window().isVisible());
    EXPECT_EQ(stage.window().canvas().image(), nullptr);
    // The retry is only checked to be pending; the test ends without waiting for it to run.
    EXPECT_TRUE(stage.surface->recoveryTask().has_value());
    EXPECT_TRUE(stage.surface->needsRecovery());
}

} // namespace
} // namespace tumbletoe
