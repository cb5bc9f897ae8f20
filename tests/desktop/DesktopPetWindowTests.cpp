// Desktop pet surfaces in their windows on a private X display with two monitors, a compositor and
// a window manager (openbox): one window per display over its visible frame, the placements'
// window manager states and their stacking against an ordinary window, and clicks that go through
// the pet to the window below it.
#include "app/desktop/DesktopPetWindow.h"

#include "platform/core/testing/ManualClock.h"
#include "platform/qt/QtDisplayList.h"
#include "platform/qt/QtMainLoop.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/OrdinaryWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

const test_support::PrivateDisplay* privateDisplay = nullptr;

using test_support::waitFor;

std::string hex(WId id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(id));
    return text;
}

// A renderer that is ready as soon as it is configured and, while shown, shows a picture of the
// window's size with an opaque 200 by 200 pixel square in the middle (the pet), the rest clear.
class SquareRenderer final : public DesktopSurfaceRenderer {
public:
    SquareRenderer(std::shared_ptr<platform::glwindow::PetImageWindow> window, EventSink sink)
        : window_(std::move(window)), sink_(std::move(sink)) {}

    void setVisible(bool visible) override {
        if (!visible || !configured_) return;
        const QSize size = window_->pixelSize();
        auto image = std::make_shared<platform::RGBA8Image>(size.width(), size.height());
        image->premultiplied = true;
        for (int y = size.height() / 2 - 100; y < size.height() / 2 + 100; ++y)
            for (int x = size.width() / 2 - 100; x < size.width() / 2 + 100; ++x) {
                std::uint8_t* pixel = image->pixel(x, y);
                pixel[0] = 220, pixel[1] = 120, pixel[2] = 40, pixel[3] = 255;
            }
        window_->show(std::move(image));
    }
    void setPaused(bool) override {}
    void resize(double, double) override {}
    void configure(const PetRendererConfiguration&) override {
        const bool first = !configured_;
        configured_ = true;
        if (first && sink_) sink_(PetRendererEvent{PetRendererEvent::Ready{}});
    }
    void configureRetainedAppearance(const PetRendererConfiguration&) override {}
    void requestAction(const std::string&) override {}
    void destroy() override { destroyed_ = true; }
    bool isLoading() const override { return false; }
    bool isConfigured() const override { return configured_; }
    bool isFailed() const override { return false; }
    bool isDestroyed() const override { return destroyed_; }
    PetModelValues sceneStatus() const override { return {}; }

private:
    std::shared_ptr<platform::glwindow::PetImageWindow> window_;
    EventSink sink_;
    bool configured_ = false;
    bool destroyed_ = false;
};

using test_support::OrdinaryWindow;

class DesktopPetWindowOnXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loop_ = std::make_unique<platform::QtMainLoop>(); }
    static void TearDownTestSuite() { loop_.reset(); }
    void SetUp() override { ASSERT_EQ(QGuiApplication::screens().size(), 2); }

    std::unique_ptr<DesktopPetSurface> surface(const CompanionDisplay& display) {
        DesktopPetSurfaceServices services;
        services.loop = loop_.get();
        services.clock = &clock_;
        services.appearanceIdentifier = [](const PetRendererConfiguration& c) { return c.coat; };
        auto window = std::make_unique<DesktopPetWindow>(
            display.visibleFrame, [](const std::shared_ptr<platform::glwindow::PetImageWindow>& native, glm::dvec2,
                                     DesktopSurfaceRenderer::EventSink sink) {
                return std::make_unique<SquareRenderer>(native, std::move(sink));
            });
        return std::make_unique<DesktopPetSurface>(display, std::move(window), services);
    }

    // The displays as on a desktop with a 30-point panel along the bottom of each monitor. Window
    // managers take an undecorated window that fills a whole monitor for an old-style full-screen
    // window and raise it over everything (openbox does so whenever no window of that monitor is
    // focused and full screen), whatever its state; the pet's window covers the visible frame, which
    // on a desktop with panels is smaller than the monitor.
    static std::vector<CompanionDisplay> withPanel(std::vector<CompanionDisplay> displays) {
        for (CompanionDisplay& display : displays) {
            display.visibleFrame.y += 30;
            display.visibleFrame.height -= 30;
        }
        return displays;
    }

    static void show(DesktopPetSurface& surface, const std::string& placement) {
        PetRendererConfiguration configuration;
        configuration.seasonalPlacement = placement;
        surface.setPresentation(true, false);
        surface.load(configuration);
    }

    static platform::glwindow::PetImageWindow& native(DesktopPetSurface& surface) {
        return static_cast<DesktopPetWindow&>(surface.window()).nativeWindow();
    }

    static std::string xprop(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"xprop"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string output;
        privateDisplay->run(command, &output);
        return output;
    }
    static std::string states(WId window) { return xprop({"-id", hex(window), "_NET_WM_STATE"}); }

    // The window manager's clients, bottom first.
    static std::vector<WId> stacking() {
        std::string output = xprop({"-root", "_NET_CLIENT_LIST_STACKING"});
        std::vector<WId> ids;
        const std::size_t hash = output.find('#');
        if (hash == std::string::npos) return ids;
        std::replace(output.begin(), output.end(), ',', ' ');
        std::istringstream words(output.substr(hash + 1));
        std::string word;
        while (words >> word) ids.push_back(static_cast<WId>(std::stoul(word, nullptr, 16)));
        return ids;
    }
    static long position(const std::vector<WId>& stack, WId window) {
        const auto found = std::find(stack.begin(), stack.end(), window);
        return found == stack.end() ? -1 : static_cast<long>(found - stack.begin());
    }

    static inline std::unique_ptr<platform::QtMainLoop> loop_;
    platform::ManualClock clock_;
};

TEST_F(DesktopPetWindowOnXvfb, FramesAreGlobalPointsWithYUp) {
    // The primary screen 1920 by 1080 at Qt's origin: a frame 200 points above the bottom edge.
    const QRectF primary(0, 0, 1920, 1080);
    EXPECT_EQ(qtRectFromDisplay({100, 200, 334, 240}, primary), QRectF(100, 1080 - 200 - 240, 334, 240));
    // A screen left of the primary one moves Qt's origin: global x 0 is Qt's 1280.
    const QRectF shifted(1280, 300, 1920, 1080);
    EXPECT_EQ(qtRectFromDisplay({-1280, 0, 960, 1050}, shifted), QRectF(0, 300 + 1080 - 1050, 960, 1050));
    for (const DisplayRect& rect : {DisplayRect{-1280, 0, 960, 1050}, DisplayRect{5, -40, 10, 20}})
        EXPECT_EQ(platform::displayRectFromQt(qtRectFromDisplay(rect, shifted), shifted), rect);
}

TEST_F(DesktopPetWindowOnXvfb, OneWindowPerDisplayAtItsPlacementAndClicksGoThrough) {
    platform::QtDisplayList screens;
    const std::vector<CompanionDisplay> displays =
        withPanel(CompanionDisplay::selected(CompanionDisplay::connected(screens), "all"));
    ASSERT_EQ(displays.size(), 2u);

    OrdinaryWindow ordinary;
    ordinary.setTitle("Editor");
    ordinary.setGeometry(400, 200, 1200, 600); // across both monitors
    ordinary.show();
    ASSERT_TRUE(waitFor([&] { return ordinary.isExposed(); }, 15000)) << xprop({"-root", "_NET_CLIENT_LIST"});

    auto left = surface(displays[0]);
    auto right = surface(displays[1]);
    show(*left, "above-icons");
    show(*right, "above-windows");
    ASSERT_TRUE(waitFor([&] { return native(*left).isExposed() && native(*right).isExposed(); }));

    // Each window covers its display's visible frame.
    for (const auto* s : {left.get(), right.get()}) {
        EXPECT_EQ(s->window().frame(), s->display().visibleFrame);
        EXPECT_TRUE(s->window().isVisible());
    }
    EXPECT_EQ(native(*left).geometry(), QRect(0, 0, 960, 1050));
    EXPECT_EQ(native(*right).geometry(), QRect(960, 0, 960, 1050));

    // The window manager's states: below or above ordinary windows, off the taskbar and the pager,
    // on every workspace.
    const WId leftId = native(*left).winId();
    const WId rightId = native(*right).winId();
    ASSERT_TRUE(waitFor([&] { return states(leftId).find("_NET_WM_STATE_BELOW") != std::string::npos; }))
        << states(leftId);
    ASSERT_TRUE(waitFor([&] { return states(rightId).find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
        << states(rightId);
    for (const WId id : {leftId, rightId}) {
        const std::string text = states(id);
        EXPECT_NE(text.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << text;
        EXPECT_NE(text.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << text;
        EXPECT_NE(xprop({"-id", hex(id), "_NET_WM_DESKTOP"}).find("4294967295"), std::string::npos);
    }
    EXPECT_EQ(states(leftId).find("_NET_WM_STATE_ABOVE"), std::string::npos);
    EXPECT_EQ(states(rightId).find("_NET_WM_STATE_BELOW"), std::string::npos);

    // Stacked as the states say: the left pet under the ordinary window, the right one over it.
    const WId ordinaryId = ordinary.winId();
    ASSERT_TRUE(waitFor([&] {
        const std::vector<WId> stack = stacking();
        return position(stack, leftId) >= 0 && position(stack, leftId) < position(stack, ordinaryId) &&
               position(stack, ordinaryId) < position(stack, rightId);
    })) << xprop({"-root", "_NET_CLIENT_LIST_STACKING"});

    // A click on the right pet's pixels reaches the ordinary window below it.
    ASSERT_TRUE(waitFor([&] { return native(*right).paintCount() > 0; }));
    const QImage picture = native(*right).grabBackingStore();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(qAlpha(picture.pixel(480, 525)), 255); // the square is there
    ASSERT_EQ(privateDisplay->run({"xdotool", "mousemove", "1440", "525", "click", "1"}), 0);
    std::string location;
    privateDisplay->run({"xdotool", "getmouselocation"}, &location);
    EXPECT_TRUE(waitFor([&] { return ordinary.presses == 1; }))
        << ordinary.presses << location << hex(ordinaryId) << " " << hex(rightId);

    // Resized (as when the displays change), the window manager gives the pet window's frame its
    // whole input region back; the click still goes through. A click the frame took reached
    // nothing, so one is given again until a press arrives.
    for (const QRect& frame : {QRect(960, 0, 300, 300), QRect(960, 0, 960, 1050)}) {
        native(*right).setGeometry(frame);
        ASSERT_TRUE(waitFor([&] { return native(*right).geometry() == frame; })) << native(*right).geometry().x();
    }
    EXPECT_TRUE(waitFor([&] {
        privateDisplay->run({"xdotool", "mousemove", "1440", "525", "click", "1"});
        return ordinary.presses >= 2;
    })) << ordinary.presses;

    // Moving a pet to another placement changes its state and its tier.
    PetRendererConfiguration configuration;
    configuration.seasonalPlacement = "above-icons";
    right->configure(configuration);
    EXPECT_TRUE(waitFor([&] {
        const std::string text = states(rightId);
        return text.find("_NET_WM_STATE_BELOW") != std::string::npos &&
               text.find("_NET_WM_STATE_ABOVE") == std::string::npos;
    })) << states(rightId);
    EXPECT_TRUE(waitFor([&] { return position(stacking(), rightId) < position(stacking(), ordinaryId); }));

    left->destroy();
    right->destroy();
    EXPECT_FALSE(native(*left).isVisible());
}

TEST_F(DesktopPetWindowOnXvfb, TheDesktopPlacementStaysUnderAboveIconsInTheSameTier) {
    platform::QtDisplayList screens;
    const std::vector<CompanionDisplay> displays = withPanel(CompanionDisplay::connected(screens));
    ASSERT_FALSE(displays.empty());

    // A "desktop" pet first, then an "above-icons" pet ordered to the back of its own level: both
    // lie below ordinary windows, and the lower level stays the lower window.
    auto low = surface(displays[0]);
    auto high = surface(displays[0]);
    show(*low, "desktop");
    ASSERT_TRUE(waitFor([&] { return native(*low).isExposed(); }));
    show(*high, "above-icons");
    ASSERT_TRUE(waitFor([&] { return native(*high).isExposed(); }));
    const WId lowId = native(*low).winId();
    const WId highId = native(*high).winId();
    EXPECT_TRUE(waitFor([&] {
        return states(lowId).find("_NET_WM_STATE_BELOW") != std::string::npos &&
               states(highId).find("_NET_WM_STATE_BELOW") != std::string::npos;
    }));
    EXPECT_TRUE(waitFor([&] {
        const std::vector<WId> stack = stacking();
        return position(stack, lowId) >= 0 && position(stack, lowId) < position(stack, highId);
    })) << xprop({"-root", "_NET_CLIENT_LIST_STACKING"});
    low->destroy();
    high->destroy();
}

TEST(PetWindowRestacking, StepsKeepEveryLevelInItsPlace) {
    using Step = platform::glwindow::PetImageWindow::RestackStep;
    const auto steps = &platform::glwindow::PetImageWindow::restackSteps;
    // Bottom up: levels 5, 1, 3, 1. Ordering window 2 (level 3) to the back lowers it and then the
    // lower levels, the highest first, so the level-1 windows end below it in their old order.
    EXPECT_EQ(steps({5, 1, 3, 1}, 2, false), (std::vector<Step>{{2, false}, {3, false}, {1, false}}));
    // To the front: it is raised, then the higher levels, the lowest first.
    EXPECT_EQ(steps({5, 1, 3, 7, 5}, 2, true), (std::vector<Step>{{2, true}, {0, true}, {4, true}, {3, true}}));
    // Alone in its tier, or the lowest ordered back: only itself.
    EXPECT_EQ(steps({2}, 0, false), (std::vector<Step>{{0, false}}));
    EXPECT_EQ(steps({1, 4}, 0, false), (std::vector<Step>{{0, false}}));
    EXPECT_TRUE(steps({1, 4}, 2, true).empty());
}

} // namespace
} // namespace tumbletoe

int main(int argc, char** argv) {
    // Two monitors side by side, a compositor and a window manager.
    return test_support::runTestsOnPrivateDisplay<QGuiApplication>(
        argc, argv,
        test_support::PrivateDisplayOptions{
            1920, 1080, {{"left", 0, 0, 960, 1080}, {"right", 960, 0, 960, 1080}}, true, true},
        &tumbletoe::privateDisplay);
}
