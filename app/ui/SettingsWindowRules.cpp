/*
 * Holds the settings window's decisions as functions without state: numbers, names and order of
 * the panes, the window's frame, and the height given to a pane. A stored number passes through
 * storedPane() to a pane, and shown() then limits it to the panes visible() lists. For a fit, the
 * caller converts with fromQt(), asks frame() for the new rectangle, compares it with
 * isUnchanged() and converts back with toQt(). contentHeight() depends on its caller to hand back
 * the previous estimate, which decides whether a measurement is used.
 */
#include "app/ui/SettingsWindowRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tumbletoe {

namespace SettingsPanes {

namespace {

// Whether a double converts to a 64-bit integer without leaving the type's range.
bool fitsIn64Bits(double value) {
    // The limits are -2^63 and 2^63. The lower one is itself a valid integer and is included; the
    // upper one is one too many and is excluded. Converting a double outside them would be
    // undefined behaviour.
    return std::isfinite(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

// The whole text has to be the number: "12" and "+12" give 12, while "12a", " 12", "+" and an
// empty text give none.
std::optional<std::int64_t> decimalInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars reads a minus sign but no plus sign, so a leading plus is skipped by hand.
    if (*begin == '+') ++begin;
    if (begin == end || *begin == '+') return std::nullopt;
    std::int64_t result = 0;
    const auto [stop, error] = std::from_chars(begin, end, result);
    // Catches a number too large for 64 bits through the error, and trailing characters through
    // the stop position.
    if (error != std::errc() || stop != end) return std::nullopt;
    return result;
}

} // namespace

// These numbers are kept in the preferences, so changing one would make a remembered pane open as
// another. pane() is the inverse, and a new pane needs its number in both.
std::int64_t rawValue(SettingsPaneIdentifier pane) {
    switch (pane) {
    case SettingsPaneIdentifier::activities: return 6;
    case SettingsPaneIdentifier::pet: return 0;
    case SettingsPaneIdentifier::desktop: return 1;
    case SettingsPaneIdentifier::updates: return 3;
    case SettingsPaneIdentifier::debug: return 4;
    }
    return 0;
}

std::optional<SettingsPaneIdentifier> pane(std::int64_t rawValue) {
    switch (rawValue) {
    case 0: return SettingsPaneIdentifier::pet;
    case 1: return SettingsPaneIdentifier::desktop;
    case 3: return SettingsPaneIdentifier::updates;
    case 4: return SettingsPaneIdentifier::debug;
    case 6: return SettingsPaneIdentifier::activities;
    default: return std::nullopt;
    }
}

// Activities gives "pane-6". The toolbar items carry this as their object name, and showPane()
// finds the item to check by it.
std::string itemIdentifier(SettingsPaneIdentifier pane) { return "pane-" + std::to_string(rawValue(pane)); }

std::string_view title(SettingsPaneIdentifier pane) {
    switch (pane) {
    case SettingsPaneIdentifier::activities: return "Activities";
    case SettingsPaneIdentifier::pet: return "Your Tumbletoe";
    case SettingsPaneIdentifier::desktop: return "Desktop";
    case SettingsPaneIdentifier::updates: return "Updates";
    case SettingsPaneIdentifier::debug: return "Debug";
    }
    return "";
}

std::string_view symbolName(SettingsPaneIdentifier pane) {
    switch (pane) {
    case SettingsPaneIdentifier::activities: return "checklist";
    case SettingsPaneIdentifier::pet: return "pawprint";
    case SettingsPaneIdentifier::desktop: return "display";
    case SettingsPaneIdentifier::updates: return "arrow.triangle.2.circlepath";
    case SettingsPaneIdentifier::debug: return "ladybug";
    }
    return "";
}

// The order here is the order in the toolbar. "retail" gives pet, activities, desktop, updates,
// debug; a channel not named below gives the same list without updates.
std::vector<SettingsPaneIdentifier> visible(std::string_view channel) {
    std::vector<SettingsPaneIdentifier> panes{SettingsPaneIdentifier::pet, SettingsPaneIdentifier::activities,
                                              SettingsPaneIdentifier::desktop};
    if (channel == "development" || channel == "retail" || channel == "appstore")
        panes.push_back(SettingsPaneIdentifier::updates);
    panes.push_back(SettingsPaneIdentifier::debug);
    return panes;
}

// The fallback is itself on the toolbar, since visible() puts the pet pane into every list it
// makes.
SettingsPaneIdentifier shown(SettingsPaneIdentifier requested, const std::vector<SettingsPaneIdentifier>& visible) {
    return std::find(visible.begin(), visible.end(), requested) != visible.end() ? requested
                                                                                 : SettingsPaneIdentifier::pet;
}

// The 0 given for missing or unusable data is also the pet pane's number, so such data leads to
// the pet pane.
std::int64_t legacyRawValue(const VantryPreferences& preferences) {
    const auto window = preferences.dictionary(legacyWindowKey);
    if (!window) return 0;
    const auto entry = window->find(legacyPaneEntry);
    if (entry == window->end()) return 0;
    const VantryPreferences::Value& value = entry->second;
    if (value.isInteger()) return value.asInteger();
    if (value.isReal()) {
        const double number = value.asDouble();
        // The cast cuts towards zero, so 3.9 becomes 3. The range is tested first because the cast
        // is only defined inside it.
        return fitsIn64Bits(number) ? static_cast<std::int64_t>(number) : 0;
    }
    if (value.isText()) return decimalInteger(value.asText()).value_or(0);
    return 0;
}

SettingsPaneIdentifier storedPane(const VantryPreferences& preferences) {
    const std::int64_t legacy = legacyRawValue(preferences);
    std::int64_t raw = legacy;
    // A stored value that is neither an integer nor a real within range leaves the older window's
    // number in place. A stored 6.7 becomes 6 and opens activities; a stored 2 names no pane and
    // opens pet, without going back to the older number.
    if (const auto stored = preferences.object(storedPaneKey)) {
        if (stored->isInteger())
            raw = stored->asInteger();
        else if (stored->isReal() && fitsIn64Bits(stored->asDouble()))
            raw = static_cast<std::int64_t>(stored->asDouble());
    }
    return pane(raw).value_or(SettingsPaneIdentifier::pet);
}

} // namespace SettingsPanes

namespace SettingsWindowGeometry {

platform::DisplayRect frame(double width, double height, const platform::DisplayRect& previous,
                            const platform::DisplayRect& visible, bool centered) {
    // Written as !(x > 0) to turn away zero and negative sizes alike. Giving back the previous
    // frame leaves the window as it is.
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(visible.x) || !std::isfinite(visible.y) ||
        !std::isfinite(visible.width) || !std::isfinite(visible.height) || !(visible.width > 0) ||
        !(visible.height > 0))
        return previous;
    platform::DisplayRect result;
    // Rounded up so that no content is cut off, at least 1, and at most the visible size. That
    // last limit is what lets the clamping below satisfy both edges at once.
    result.width = std::min(visible.width, std::max(std::ceil(width), 1.0));
    result.height = std::min(visible.height, std::max(std::ceil(height), 1.0));
    if (centered) {
        result.x = visible.x + visible.width / 2 - result.width / 2;
        result.y = visible.y + visible.height / 2 - result.height / 2;
    } else {
        result.x = std::min(visible.maxX() - result.width, std::max(previous.minX(), visible.minX()));
        // With y up, keeping the top edge means moving the origin down as the height grows: a
        // frame at y = 300 and 400 high has its top at 700, so at 500 high it gets y = 200.
        result.y = std::min(visible.maxY() - result.height, std::max(previous.maxY() - result.height, visible.minY()));
    }
    return result;
}

// The half point allows for the rounding of the origin: 640 wide at x = 363 in a width of 1365 has
// its centre at 683 against 682.5 and still counts as centred.
bool isCentered(const platform::DisplayRect& frame, const platform::DisplayRect& visible) {
    return std::abs((frame.x + frame.width / 2) - (visible.x + visible.width / 2)) <= 0.5 &&
           std::abs((frame.y + frame.height / 2) - (visible.y + visible.height / 2)) <= 0.5;
}

// The origin has no tolerance, so the caller must round it to whole points first.
bool isUnchanged(const platform::DisplayRect& next, const platform::DisplayRect& current) {
    return std::abs(next.width - current.width) <= 0.5 && std::abs(next.height - current.height) <= 0.5 &&
           next.x == current.x && next.y == current.y;
}

platform::DisplayRect fromQt(const QRectF& rect, const QRectF& primaryScreen) {
    // With a primary screen 1080 high at the origin, a Qt rectangle at y = 100 and 400 high ends
    // at 500 and gets y = 580. toQt() turns it back: 1080 - (580 + 400) = 100.
    return {rect.x() - primaryScreen.x(), primaryScreen.y() + primaryScreen.height() - (rect.y() + rect.height()),
            rect.width(), rect.height()};
}

QRectF toQt(const platform::DisplayRect& rect, const QRectF& primaryScreen) {
    return {rect.x + primaryScreen.x(), primaryScreen.y() + primaryScreen.height() - (rect.y + rect.height), rect.width,
            rect.height};
}

} // namespace SettingsWindowGeometry

namespace SettingsContentFitting {

Answer contentHeight(const Request& request) {
    const double content = request.contentHeight;
    // A help height of 30 and a content height of 250.2 give 30 + 251 + 28 = 309. A content height
    // that is not finite gives 30 + 388 = 418.
    const double estimate = std::max(request.helpHeight, 1.0) +
                            (std::isfinite(content) ? std::max(std::ceil(content), 1.0) + 20 + 8 : 388.0);
    Answer answer{estimate, estimate};
    const auto& measured = request.measurement;
    // An exact comparison works because the same inputs give the same estimate again. Any change
    // in the content's preferred height or the width goes back to the estimate for one round.
    const bool sameEstimate = request.lastEstimate && request.lastEstimate->first == request.width &&
                              request.lastEstimate->second == estimate;
    // A measurement taken at another width, or before the new content was laid out, would describe
    // the wrong form. The negated comparison also turns away a host width that is not a number.
    if (request.startingPane || !sameEstimate || !(std::abs(request.hostWidth - request.width) < 0.5) || !measured)
        return answer;
    const double host = request.hostHeight;
    if (!std::isfinite(host) || !std::isfinite(measured->viewport) || !std::isfinite(measured->document) ||
        !std::isfinite(measured->travel) || !(host > 0) || !(measured->viewport > 0) || !(measured->document > 0))
        return answer;
    // A form that scrolls needs its viewport plus the distance it scrolls. One that does not may
    // be shorter than its viewport, and then the document's height lets the window shrink.
    const double shown = measured->travel > 0.5 ? measured->viewport + measured->travel
                                                : std::min(measured->document, measured->viewport);
    // What the host has beyond the viewport is added back. A host of 300 with a viewport of 260
    // and a travel of 40 gives 300 + 40 = 340; at that height the viewport is 300, the travel 0,
    // and a document of 300 gives 340 again, so the size settles.
    answer.height = std::ceil(shown) + std::max(host - measured->viewport, 0.0);
    return answer;
}

} // namespace SettingsContentFitting

} // namespace tumbletoe
