/*
 * Checks the view's state before asking for the pointer, so a view out of sight costs no position
 * query, then converts the global point.
 */
#include "platform/core/PointerService.h"

#include <cmath>

namespace platform {

std::optional<PointerPoint> pointerInView(const PointerService& pointer, const PetViewPresence& view) {
    if (!view.isInWindow() || view.isWindowMinimised() || view.isHidden()) return std::nullopt;
    const std::optional<PointerPoint> global = pointer.position();
    if (!global || !std::isfinite(global->x) || !std::isfinite(global->y)) return std::nullopt;
    const PointerPoint local = view.fromGlobal(*global);
    // A finite global point can still become infinite or NaN in the view's conversion, so the
    // result is tested too.
    if (!std::isfinite(local.x) || !std::isfinite(local.y)) return std::nullopt;
    return local;
}

} // namespace platform
