#pragma once

#include <optional>

namespace platform {

// A position in points. Global points have their origin at the bottom left of the primary display
// and y up; a view's own points have theirs at the view's bottom left corner, y up.
struct PointerPoint {
    double x = 0;
    double y = 0;
    bool operator==(const PointerPoint&) const = default;
};

// Where the pointer is on the desktop. Main thread only.
class PointerService {
public:
    virtual ~PointerService() = default;
    // The pointer's global position; none when the system cannot say.
    virtual std::optional<PointerPoint> position() const = 0;
};

// A pet's drawing view as pointer sampling and frame pacing ask about it. Main thread only.
class PetViewPresence {
public:
    virtual ~PetViewPresence() = default;
    // The view is placed in a window.
    virtual bool isInWindow() const = 0;
    // The view's window is minimised.
    virtual bool isWindowMinimised() const = 0;
    // The view, one of the views it sits in, or its window is hidden.
    virtual bool isHidden() const = 0;
    // A global point in the view's own points.
    virtual PointerPoint fromGlobal(PointerPoint global) const = 0;
    // The refresh rate of the screen the view is on, in frames per second; none without a screen
    // (frame pacing then takes 60).
    virtual std::optional<double> screenRefreshRate() const = 0;
};

// The pointer in the view's own points, for the pet to follow: none when the view is not in a
// window, its window is minimised, it is hidden, or the pointer's position is unknown or not finite.
std::optional<PointerPoint> pointerInView(const PointerService& pointer, const PetViewPresence& view);

} // namespace platform
