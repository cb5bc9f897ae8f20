#pragma once

#include "app/care/CompanionCareState.h"
#include "platform/paint/Painter.h"

#include <optional>
#include <vector>

namespace tumbletoe {

// The dog's accidents on one display: puddles and droppings, each a small vector picture placed by
// fractions of the view's size and scaled by the accident's size. The view is flipped (origin top
// left, y down, in points) and lies beneath the pet; it takes no clicks (the window it is drawn in
// lets every click through). Main thread only.
class DogAccidentView {
public:
    const std::vector<DogAccident>& accidents() const { return accidents_; }
    // Replaces the list. True when it differs from the one before (length, or any field of any
    // record, id included): the owner then asks for a redisplay.
    bool setAccidents(std::vector<DogAccident> accidents);

    // Whether the accident is drawn at all: finite x and y, a finite size above 0.
    static bool isDrawable(const DogAccident& accident);

    // Where the accident's picture lies in a view of width by height points: a rectangle in view
    // points (x, y its top left corner, y down) that holds everything the picture paints. None for
    // an accident that is not drawn.
    static std::optional<platform::paint::Rect> pictureBounds(const DogAccident& accident, double width, double height);

    // Draws the whole view into the painter's bitmap, which covers width by height points at scale
    // device pixels a point: the bitmap is cleared first, then every drawable accident is drawn in
    // list order (a later one over an earlier one).
    void draw(platform::paint::Painter& painter, double width, double height, double scale = 1) const;

    // Draws one accident in the painter's current coordinates, which must be the view's (y down,
    // points); nothing for an accident that is not drawable.
    static void drawAccident(platform::paint::Painter& painter, const DogAccident& accident, double width,
                             double height);

    // The two pictures around their own origin, in picture units (y down).
    static void drawPuddle(platform::paint::Painter& painter);
    static void drawDropping(platform::paint::Painter& painter);

private:
    std::vector<DogAccident> accidents_;
};

} // namespace tumbletoe
