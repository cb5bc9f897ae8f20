#include "platform/core/DisplayList.h"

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

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string withoutControlCharacters(std::string text) {
    std::erase_if(text, [](char c) { return isControl(static_cast<unsigned char>(c)); });
    return text;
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
    display.name = withoutControlCharacters(std::move(display.name));
    if (display.persistentIdentifier) {
        std::string identifier = withoutControlCharacters(std::move(*display.persistentIdentifier));
        if (identifier.find_first_not_of(' ') == std::string::npos) {
            display.persistentIdentifier.reset();
        } else {
            display.persistentIdentifier = std::move(identifier);
        }
    }
    return display;
}

} // namespace platform
