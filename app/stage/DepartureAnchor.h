#pragma once

#include "app/stage/CompanionDisplay.h"
#include "platform/core/PropertyList.h"

#include <glm/vec2.hpp>

#include <optional>
#include <string>
#include <vector>

class VantryPreferences;

namespace tumbletoe {

// Where the pet was when it left home: the persistent identity of its display and its position as
// fractions of that display's visible frame (x from the left edge, y from the top edge, each 0...1).
// The "Pet News" card is shown there, after a restart too.
struct DepartureAnchor {
    // The preference key the anchor's property list is stored under.
    static constexpr const char* preferenceKey = "VaviVezLastDesktopPosition";

    // The display's persistent identity; none when that display had none.
    std::optional<std::string> displayID;
    double x = 0.5;
    double y = 0.5;

    DepartureAnchor() = default;
    // A point in the pet's view (origin top left, y down) and the view's size. A point outside the
    // view gives 0 or 1; a side of 0 gives 0.5.
    DepartureAnchor(std::optional<std::string> displayID, glm::dvec2 location, glm::dvec2 viewport);
    // Any stored value, possibly none: never fails. Not a dictionary: no display, 0.5, 0.5. A
    // "display" that is not a text is no display; an "x" or "y" that is not a number (an integer, a
    // real or a Boolean, which counts as 0 or 1) is 0.5; numbers are clamped into 0...1 and a
    // non-finite one is 0.5.
    explicit DepartureAnchor(const std::optional<platform::PropertyListValue>& propertyList);

    // {"x": x, "y": y} and "display" when there is one.
    platform::PropertyListValue propertyList() const;

    // The card's frame in a display's visible frame (global points, y up) for a card of the given
    // size: centred on the anchor's position and kept inside the frame, shrunk to it when larger.
    DisplayRect panelFrame(const DisplayRect& in, glm::dvec2 size) const;

    // The card's frame on a present display: the connected display whose persistent identity is
    // the anchor's, otherwise the first display the display setting selects; none without any.
    // Whatever was stored, the frame lies inside that display's visible frame.
    std::optional<DisplayRect> cardFrame(const std::vector<CompanionDisplay>& connected,
                                         const std::string& displayPreference, glm::dvec2 size) const;

    // The stored anchor (the defaults when none is stored); storing is one verified write.
    static DepartureAnchor load(const VantryPreferences& preferences);
    bool save(VantryPreferences& preferences) const;
    // Removes the stored anchor (a new companion was adopted).
    static bool remove(VantryPreferences& preferences);

    bool operator==(const DepartureAnchor&) const = default;
};

} // namespace tumbletoe
