#pragma once

// The settings window's arithmetic, kept apart from Qt's widgets: which panes exist and how they
// are stored, where the window goes on a screen, and how tall a pane's content is fitted. Every
// rectangle here is in global points with the origin at the bottom left of the primary display and
// y up, like the stage's; settingsRectFromQt and settingsRectToQt cross to Qt's coordinates.
#include "app/ui/SettingsPaneIdentifier.h"
#include "framework/foundation/VantryPreferences.h"
#include "platform/core/DisplayList.h"

#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbletoe {

namespace SettingsPanes {

inline constexpr const char* storedPaneKey = "NativeSettingsPane";
inline constexpr const char* legacyWindowKey = "WindowPreferences";
inline constexpr const char* legacyPaneEntry = "LastPane";

// The number a pane is stored as and named by in its toolbar item ("pane-" and the number).
std::int64_t rawValue(SettingsPaneIdentifier pane);
// The pane of a stored number: 0, 1, 3, 4 and 6 name one; any other none.
std::optional<SettingsPaneIdentifier> pane(std::int64_t rawValue);
std::string itemIdentifier(SettingsPaneIdentifier pane);
std::string_view title(SettingsPaneIdentifier pane);
std::string_view symbolName(SettingsPaneIdentifier pane);
// The toolbar's panes in order for a distribution channel: Updates only where updates are offered.
std::vector<SettingsPaneIdentifier> visible(std::string_view channel);

// The pane shown for a request: the pane itself when the toolbar has it, else the pet pane.
SettingsPaneIdentifier shown(SettingsPaneIdentifier requested, const std::vector<SettingsPaneIdentifier>& visible);

// The older window's remembered pane: a number's integer part, or a decimal text with an optional
// sign; anything else, and a number that is not finite or lies outside 64 bits, gives 0.
std::int64_t legacyRawValue(const VantryPreferences& preferences);
// The pane to open first: the stored number (its integer part, when it lies within 64 bits), else
// the older window's; the pet pane when neither names a pane.
SettingsPaneIdentifier storedPane(const VantryPreferences& preferences);

} // namespace SettingsPanes

namespace SettingsWindowGeometry {

// The window's frame for a frame size: centred on the visible rectangle, or with its top-left
// corner where it was, pushed inside; never larger than the visible rectangle. Non-finite or empty
// input gives the previous frame.
platform::DisplayRect frame(double width, double height, const platform::DisplayRect& previous,
                            const platform::DisplayRect& visible, bool centered);
// Whether a frame sits centred on the visible rectangle to within half a point each way.
bool isCentered(const platform::DisplayRect& frame, const platform::DisplayRect& visible);
// A frame that differs from the current one by at most half a point in size, at the same origin,
// is left alone.
bool isUnchanged(const platform::DisplayRect& next, const platform::DisplayRect& current);

// Qt's global rectangles (origin top left, y down) and back, given the primary screen's geometry.
platform::DisplayRect fromQt(const QRectF& rect, const QRectF& primaryScreen);
QRectF toQt(const platform::DisplayRect& rect, const QRectF& primaryScreen);

} // namespace SettingsWindowGeometry

namespace SettingsContentFitting {

// What the form's scrolling measured: the visible height, the whole document and how far it
// scrolls.
struct ScrollMeasurement {
    double viewport = 0;
    double document = 0;
    double travel = 0;
};

struct Request {
    double width = 0;
    bool startingPane = false;
    double helpHeight = 0;
    double contentHeight = 0; // the pane's preferred height for the width; may be non-finite
    std::optional<std::pair<double, double>> lastEstimate;
    double hostWidth = 0;
    double hostHeight = 0;
    std::optional<ScrollMeasurement> measurement;
};

struct Answer {
    double height = 0;
    double estimate = 0; // remembered as the last estimate for the width
};

// The estimate from the pane's preferred height; once the same estimate was given for the same
// width and the host was laid out at that width, the measured extent of the form instead.
Answer contentHeight(const Request& request);

} // namespace SettingsContentFitting

} // namespace tumbletoe
