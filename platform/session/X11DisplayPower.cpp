/*
 * Asks the X server through the DPMS extension whether display power can be read and whether the
 * displays are down.
 */
#include "platform/session/X11DisplayPower.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace platform {

bool hasDisplayPowerState(Display* display) {
    int eventBase = 0;
    int errorBase = 0;
    return display && DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display);
}

std::optional<bool> displaysPoweredDown(Display* display) {
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!display || !DPMSInfo(display, &level, &enabled)) return std::nullopt;
    // A level counts only while DPMS is enabled.
    return enabled && level != DPMSModeOn;
}

} // namespace platform
