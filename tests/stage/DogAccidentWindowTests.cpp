// The accidents' own window: placement applied and the window ordered only when the placement is
// new or the window is not showing, frames and accidents updated in place, redraws only for a
// changed list, and closing.
#include "app/stage/DogAccidentWindow.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tumbletoe {
namespace {

// What the fake window was told to do. It lives outside the fake because DogAccidentWindow takes
// ownership of that, so a test can still read the log after the window is gone. Declare the log
// before the window: the fake keeps a reference to it.
struct WindowLog {
    DisplayRect frame;
    std::vector<std::string> placements;
    std::optional<double> alpha;
    bool visible = false;
    bool closed = false;
    std::vector<std::string> orders; // "front", "back", "out"
    // Counts calls of setFrame; the frame given to the constructor is not counted, so 0 means the
    // frame was left alone.
    int frameChanges = 0;
    int redraws = 0;
    std::vector<DogAccident> drawn;
};

class FakeWindow final : public DesktopSurfaceWindow {
public:
    FakeWindow(WindowLog& log, const DisplayRect& frame) : log_(log) { log_.frame = frame; }

    DisplayRect frame() const override { return log_.frame; }
    // Counts a call even when the frame is equal to the old one, so a needless move shows up in
    // the count.
    void setFrame(const DisplayRect& frame) override { log_.frame = frame, ++log_.frameChanges; }
    void applyPlacement(const std::string& placement) override { log_.placements.push_back(placement); }
    void setAlpha(double alpha) override { log_.alpha = alpha; }
    bool isVisible() const override { return log_.visible; }
    void orderFront() override { order("front", true); }
    void orderBack() override { order("back", true); }
    void orderOut() override { order("out", false); }
    // Leaves the orders and the visible flag alone, so an "out" in the log can come only from
    // orderOut().
    void close() override { log_.closed = true; }
    void redrawAccidents(const DogAccidentView& view) override { ++log_.redraws, log_.drawn = view.accidents(); }
    // Throws so that a test fails if the accident window ever asks for a renderer.
    std::unique_ptr<DesktopSurfaceRenderer> makeRenderer(glm::dvec2, DesktopSurfaceRenderer::EventSink) override {
        throw std::logic_error("an accident window has no renderer");
    }

private:
    void order(const char* what, bool visible) {
        log_.orders.emplace_back(what);
        log_.visible = visible;
    }
    WindowLog& log_;
};

const DisplayRect visible{1920, 0, 1280, 990};
const std::vector<DogAccident> puddle = {{"A", DogAccident::Kind::pee, "session:2", 0.3, 0.8, 1}};
// Begins with the same record as the list above, so going from one to the other is a change by one
// added record.
const std::vector<DogAccident> two = {puddle[0], {"B", DogAccident::Kind::poop, "session:2", 0.4, 0.8, 1.2}};

TEST(DogAccidentWindow, FirstShowPlacesOrdersAndDraws) {
    struct Case {
        std::string placement;
        std::string order;
    };
    // Only "above-windows" goes to the front. The unknown "somewhere" goes to the back like the
    // desktop placements, and still reaches applyPlacement() unaltered.
    for (const Case& c : {Case{"above-windows", "front"}, Case{"above-icons", "back"}, Case{"desktop", "back"},
                          Case{"somewhere", "back"}}) {
        SCOPED_TRACE(c.placement);
        WindowLog log;
        DogAccidentWindow window(std::make_unique<FakeWindow>(log, visible));
        // Construction makes the window opaque but neither places nor orders it; that waits for
        // the first show().
        EXPECT_EQ(log.alpha, 1.0);
        EXPECT_EQ(window.placement(), std::nullopt);
        EXPECT_TRUE(log.orders.empty());

        window.show(puddle, visible, c.placement);
        EXPECT_EQ(window.placement(), c.placement);
        EXPECT_EQ(log.placements, std::vector<std::string>{c.placement});
        EXPECT_EQ(log.orders, std::vector<std::string>{c.order});
        EXPECT_EQ(log.frameChanges, 0); // already over the visible frame
        EXPECT_EQ(log.redraws, 1);
        EXPECT_EQ(log.drawn, puddle);
    }
}

TEST(DogAccidentWindow, TheSamePlacementOnAVisibleWindowOnlyUpdatesFrameAndAccidents) {
    WindowLog log;
    DogAccidentWindow window(std::make_unique<FakeWindow>(log, visible));
    window.show(puddle, visible, "above-icons");

    window.show(puddle, visible, "above-icons");
    EXPECT_EQ(log.redraws, 1); // the same list
    EXPECT_EQ(log.orders.size(), 1u);

    const DisplayRect moved{1920, 40, 1280, 950};
    // The list and the frame change together here: one frame change and one redraw follow, while
    // the placement and the order stay as they were.
    window.show(two, moved, "above-icons");
    EXPECT_EQ(log.frame, moved);
    EXPECT_EQ(log.frameChanges, 1);
    EXPECT_EQ(log.redraws, 2);
    EXPECT_EQ(log.drawn, two);
    EXPECT_EQ(log.placements.size(), 1u);
    EXPECT_EQ(log.orders.size(), 1u);

    // A window taken off the screen behind its back is ordered in again.
    log.visible = false;
    window.show(two, moved, "above-icons");
    EXPECT_EQ(log.orders, (std::vector<std::string>{"back", "back"}));
    EXPECT_EQ(log.redraws, 2);

    // A new placement changes the level and orders the window again.
    window.show(two, moved, "above-windows");
    // "above-icons" is listed once although the hidden window was shown again with it: coming back
    // on screen repeats the ordering, not the placement.
    EXPECT_EQ(log.placements, (std::vector<std::string>{"above-icons", "above-windows"}));
    EXPECT_EQ(log.orders, (std::vector<std::string>{"back", "back", "front"}));
    EXPECT_EQ(log.redraws, 2);
}

TEST(DogAccidentWindow, ClosingOrdersOutOnceAndEndsShowing) {
    WindowLog log;
    {
        DogAccidentWindow window(std::make_unique<FakeWindow>(log, visible));
        window.show(puddle, visible, "desktop");
        window.close();
        EXPECT_TRUE(log.closed);
        EXPECT_EQ(log.orders, (std::vector<std::string>{"back", "out"}));
        // A new list and a new placement would normally bring a redraw and an order to the front;
        // after close() both are ignored.
        window.show(two, visible, "above-windows");
        EXPECT_EQ(log.orders.size(), 2u);
        EXPECT_EQ(log.redraws, 1);
    }
    EXPECT_EQ(log.orders.size(), 2u); // not again when it goes

    // Without a call of close(), destroying the window object closes the window.
    WindowLog dropped;
    { DogAccidentWindow window(std::make_unique<FakeWindow>(dropped, visible)); }
    EXPECT_TRUE(dropped.closed);
}

} // namespace
} // namespace tumbletoe
