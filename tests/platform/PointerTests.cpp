/*
 * Runs pointerInView over a table of pointer positions and window states, with a pointer service
 * and a view presence set by hand. Each case gets fresh objects, so no state passes from one to
 * the next. A missing result stands for a pointer that must not be reported.
 */
#include "platform/core/PointerService.h"
#include "platform/core/testing/ManualPointer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace platform;

TEST(PointerInView, IsThePointerInTheViewsPointsOnlyWhileTheViewIsShown) {
    struct Case {
        const char* name;
        bool inWindow, minimised, hidden;
        std::optional<PointerPoint> pointer;
        std::optional<PointerPoint> expected;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"shown", true, false, false, PointerPoint{130, 260}, PointerPoint{30, 60}},
        {"outside the view, still given", true, false, false, PointerPoint{50, 1000}, PointerPoint{-50, 800}},
        {"in no window", false, false, false, PointerPoint{130, 260}, std::nullopt},
        {"window minimised", true, true, false, PointerPoint{130, 260}, std::nullopt},
        {"hidden", true, false, true, PointerPoint{130, 260}, std::nullopt},
        {"position unknown", true, false, false, std::nullopt, std::nullopt},
        {"x not a number", true, false, false, PointerPoint{nan, 260}, std::nullopt},
        {"y infinite", true, false, false, PointerPoint{130, -inf}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualPointerService pointer;
        pointer.at = c.pointer;
        ManualViewPresence view;
        view.inWindow = c.inWindow;
        view.minimised = c.minimised;
        view.hidden = c.hidden;
        // The same origin serves every case, and the result is the position less this origin:
        // {130, 260} becomes {30, 60}. Nothing is clipped to the view, so {50, 1000} becomes {-50,
        // 800}.
        view.origin = {100, 200};
        EXPECT_EQ(pointerInView(pointer, view), c.expected);
    }
}
