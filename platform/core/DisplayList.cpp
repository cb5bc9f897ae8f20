#include "platform/core/DisplayList.h"

#include "platform/core/Utf8.h"

#include <cmath>
#include <utility>

namespace platform {
namespace {

DisplayRect checkedRect(DisplayRect rect) {
    const bool finite =
        std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height);
    if (!finite || rect.width < 0 || rect.height < 0) return {};
    // A rectangle whose far edge is not finite (sides near the largest double) is as unusable.
    if (!std::isfinite(rect.maxX()) || !std::isfinite(rect.maxY())) return {};
    return rect;
}

} // namespace

DisplayDescription checkedDisplay(DisplayDescription display) {
    display.frame = checkedRect(display.frame);
    display.visibleFrame = checkedRect(display.visibleFrame);
    if (!std::isfinite(display.scale) || display.scale <= 0) display.scale = 1;
    if (display.refreshRate && (!std::isfinite(*display.refreshRate) || *display.refreshRate <= 0)) {
        display.refreshRate.reset();
    }
    if (!std::isfinite(display.topInset) || display.topInset < 0) display.topInset = 0;
    // Texts from the monitor (EDID) lose their control and format characters; text that is not
    // UTF-8 is dropped whole rather than guessed at.
    display.name = withoutControlCharacters(display.name).value_or(std::string());
    if (display.persistentIdentifier) {
        std::optional<std::string> identifier = withoutControlCharacters(*display.persistentIdentifier);
        if (!identifier || identifier->find_first_not_of(' ') == std::string::npos) {
            display.persistentIdentifier.reset();
        } else {
            display.persistentIdentifier = std::move(*identifier);
        }
    }
    return display;
}

} // namespace platform
