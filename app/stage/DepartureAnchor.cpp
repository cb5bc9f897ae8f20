/*
 * Remembers where a pet left as a display identity plus a fraction of its area, and later turns
 * that into a rectangle for a card of a given size. Fractions let the place survive a change of
 * resolution. The anchor travels through the preferences as a property list, and values are
 * brought into 0 to 1 both when measured and when read back, so panelFrame() can use them
 * directly.
 */
#include "app/stage/DepartureAnchor.h"

#include "framework/foundation/VantryPreferences.h"

#include <algorithm>
#include <cmath>

namespace tumbletoe {

namespace {

using platform::PropertyListDictionary;
using platform::PropertyListValue;

// Anything not finite becomes the middle, which covers a viewport side of 0, where the division
// gives NaN or infinity. Finite values are clamped: 1.3 becomes 1 and -0.2 becomes 0.
double normalised(double fraction) {
    if (!std::isfinite(fraction)) return 0.5;
    if (fraction <= 0) return 0;
    if (fraction > 1) return 1;
    return fraction;
}

// A stored number as a fraction; Booleans are stored numbers here (true 1, false 0).
double storedFraction(const PropertyListDictionary& dictionary, const char* key) {
    const auto entry = dictionary.find(key);
    if (entry == dictionary.end()) return 0.5;
    if (const auto flag = entry->second.boolValue()) return *flag ? 1 : 0;
    return entry->second.doubleValue().value_or(0.5);
}

} // namespace

DepartureAnchor::DepartureAnchor(std::optional<std::string> displayID, glm::dvec2 location, glm::dvec2 viewport)
    : displayID(std::move(displayID)), x(normalised(location.x / viewport.x)), y(normalised(location.y / viewport.y)) {}

DepartureAnchor::DepartureAnchor(const std::optional<PropertyListValue>& propertyList) {
    // A missing value or one of another type leaves the members at their initial values.
    if (!propertyList || !propertyList->isDictionary()) return;
    const PropertyListDictionary& dictionary = propertyList->asDictionary();
    if (const auto display = dictionary.find("display"); display != dictionary.end())
        displayID = display->second.text();
    x = normalised(storedFraction(dictionary, "x"));
    y = normalised(storedFraction(dictionary, "y"));
}

PropertyListValue DepartureAnchor::propertyList() const {
    PropertyListDictionary dictionary{{"x", PropertyListValue::real(x)}, {"y", PropertyListValue::real(y)}};
    // The key is left out when there is no display, so reading the list back also yields none.
    if (displayID) dictionary.emplace("display", *displayID);
    return dictionary;
}

// Centres the panel on the anchor and then pushes it inside r. The fraction y counts down from the
// top while the rectangle's y grows up, hence the subtraction from maxY.
DisplayRect DepartureAnchor::panelFrame(const DisplayRect& r, glm::dvec2 s) const {
    // Capping the size at r lets both edge clamps hold together. For r of 1000 by 800 at the
    // origin, a 200 by 100 panel and an anchor of (0.9, 0), the centre is (900, 800), the origin
    // (800, 750), and the clamp lowers it to (800, 700).
    const double w = std::min(r.width, s.x), h = std::min(r.height, s.y);
    const glm::dvec2 centre{r.minX() + r.width * x, r.maxY() - r.height * y};
    glm::dvec2 origin = centre - glm::dvec2(w / 2, h / 2);
    if (origin.x <= r.minX()) origin.x = r.minX();
    if (r.maxX() - w < origin.x) origin.x = r.maxX() - w;
    if (origin.y <= r.minY()) origin.y = r.minY();
    if (r.maxY() - h < origin.y) origin.y = r.maxY() - h;
    return {origin.x, origin.y, w, h};
}

std::optional<DisplayRect> DepartureAnchor::cardFrame(const std::vector<CompanionDisplay>& connected,
                                                      const std::string& displayPreference, glm::dvec2 size) const {
    const CompanionDisplay* display = nullptr;
    // This test is needed because two empty optionals compare equal: without it, an anchor with no
    // display would match the first display that lacks a persistent identity.
    if (displayID) {
        const auto found = std::find_if(connected.begin(), connected.end(),
                                        [&](const CompanionDisplay& d) { return d.persistentIdentity == displayID; });
        if (found != connected.end()) display = &*found;
    }
    // Held in a local because display may point into it until the frame is computed.
    const auto selected = CompanionDisplay::selected(connected, displayPreference);
    if (!display && !selected.empty()) display = &selected.front();
    // Reached only when no display is connected, since selected() otherwise returns at least one.
    if (!display) return std::nullopt;
    return panelFrame(display->visibleFrame, size);
}

DepartureAnchor DepartureAnchor::load(const VantryPreferences& preferences) {
    return DepartureAnchor(preferences.object(preferenceKey));
}

bool DepartureAnchor::save(VantryPreferences& preferences) const {
    return preferences.set(propertyList(), preferenceKey);
}

bool DepartureAnchor::remove(VantryPreferences& preferences) { return preferences.set(std::nullopt, preferenceKey); }

} // namespace tumbletoe
