#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A rectangle in global points: origin at the bottom left of the primary display, y up. `x` and
// `y` are the bottom left corner.
struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const DisplayRect&) const = default;
};

// One screen as the system describes it, converted to global points.
struct DisplayDescription {
    // The system's number for the screen; none when it gives none.
    std::optional<std::uint32_t> number;
    // The name the system gives the screen.
    std::string name;
    // The whole screen.
    DisplayRect frame;
    // The screen without panels and docks that reserve space.
    DisplayRect visibleFrame;
    // Device pixels per point.
    double scale = 1;
    // Frames per second; none when the system cannot say.
    std::optional<double> refreshRate;
    // Points at the top of the screen that the system keeps for itself beyond the visible frame
    // (a notch); 0 on screens without one.
    double topInset = 0;
    // Survives restarts and reconnection: made from the screen's manufacturer, model and serial
    // number; none when the screen reports no serial number.
    std::optional<std::string> persistentIdentifier;
};

// The connected screens. Main thread only.
class DisplayList {
public:
    using ObserverId = std::uint64_t; // 0 is never a valid observer

    virtual ~DisplayList() = default;

    // Every screen, unfiltered, in the system's order with the primary screen first.
    virtual std::vector<DisplayDescription> displays() const = 0;

    // Calls `observer` on the main thread after a screen came, went or changed its geometry, its
    // visible area, its scale or which screen is primary. Observers may remove themselves (or
    // others) from within the call; a removed observer is not called again.
    virtual ObserverId addObserver(std::function<void()> observer) = 0;
    virtual void removeObserver(ObserverId observer) = 0;
};

// A description made safe for geometry: a frame or visible frame with a coordinate or side that is
// not finite, or a side below 0, becomes empty at the origin; a scale that is not finite or not
// above 0 becomes 1; a refresh rate that is not finite or not above 0 becomes none; a top inset that
// is not finite or below 0 becomes 0; a persistent identifier that is empty or only white space
// becomes none, and control characters are dropped from it and from the name.
DisplayDescription checkedDisplay(DisplayDescription display);

} // namespace platform
