#pragma once

#include "platform/core/DisplayList.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tumbletoe {

// Rectangles of the stage are global points (origin at the bottom left of the primary display,
// y up) unless a comment says otherwise.
using DisplayRect = platform::DisplayRect;

// One usable display.
struct CompanionDisplay {
    // Tells displays apart while the program runs; surfaces and accidents are matched by it.
    std::string identity;
    // Survives restarts; stored by the display setting and the departure anchor. None when the
    // display reports no identifier of its own.
    std::optional<std::string> persistentIdentity;
    // The system's number for the display, or its index in the list when it has none.
    std::uint32_t displayID = 0;
    std::string name;
    // The whole screen.
    DisplayRect frame;
    // The screen without panels and docks; the pet's window covers exactly this rectangle.
    DisplayRect visibleFrame;

    bool operator==(const CompanionDisplay&) const = default;

    // The usable displays among the system's screens, in its order (the primary display first).
    static std::vector<CompanionDisplay> connected(const platform::DisplayList& displays);
    static std::vector<CompanionDisplay> connected(const std::vector<platform::DisplayDescription>& screens);

    // The displays the display setting asks for: "all" every display, "primary" the first, any
    // other text the first display whose persistent identity equals it, else the first display.
    static std::vector<CompanionDisplay> selected(const std::vector<CompanionDisplay>& from,
                                                  const std::string& preference);

    // Desktop-icon points (origin at the top left of the primary display, y down) to points
    // relative to the top left of this display's visible frame, y down; points outside the visible
    // frame (its right and bottom edges included) are dropped.
    std::vector<glm::dvec2> localIconPositions(const std::vector<glm::dvec2>& points,
                                               const DisplayRect& primaryFrame) const;
};

} // namespace tumbletoe
