#pragma once

#include "platform/core/PointerService.h"

#include <optional>

namespace platform {

// A pointer that is where the test puts it (none: the system cannot say).
class ManualPointerService final : public PointerService {
public:
    std::optional<PointerPoint> at;
    std::optional<PointerPoint> position() const override { return at; }
};

// A view whose window, visibility and place on the desktop the test sets: `origin` is the global
// point of the view's bottom left corner.
class ManualViewPresence final : public PetViewPresence {
public:
    bool inWindow = true;
    bool minimised = false;
    bool hidden = false;
    PointerPoint origin;
    std::optional<double> refreshRate = 60;

    bool isInWindow() const override { return inWindow; }
    bool isWindowMinimised() const override { return minimised; }
    bool isHidden() const override { return hidden; }
    PointerPoint fromGlobal(PointerPoint global) const override { return {global.x - origin.x, global.y - origin.y}; }
    std::optional<double> screenRefreshRate() const override { return refreshRate; }
};

} // namespace platform
