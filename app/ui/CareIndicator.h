#pragma once

#include "app/care/CompanionCareSummary.h"
#include "platform/core/MainLoop.h"

#include <QImage>

#include <memory>
#include <optional>
#include <string>

class QColor;

namespace tumbletoe {

// What the tray's paw shows: the paw, or the warning triangle of one level.
enum class CareIndicatorImage { paw, soon, urgent };

// The tray icon as the indicator drives it; a fake in tests.
class CareIndicatorButton {
public:
    virtual ~CareIndicatorButton() = default;
    virtual void show(CareIndicatorImage image) = 0;
    // The tooltip, which is also the accessibility label (plain text).
    virtual std::string toolTip() const = 0;
    virtual void setToolTip(const std::string& text) = 0;
};

// The paw in the tray, and its blinking warning while care is due: the warning triangle (orange
// for soon, red for urgent) alternating with the paw every 0.75 s, the tooltip naming the pet and
// the care it needs. Main thread only; the blink timer goes with the indicator.
class CareStatusIndicator {
public:
    static constexpr double blinkInterval = 0.75;
    static constexpr const char* plainToolTip = "Pemberfold Tumbletoe";

    CareStatusIndicator(CareIndicatorButton& button, platform::MainLoop& loop);
    CareStatusIndicator(const CareStatusIndicator&) = delete;
    CareStatusIndicator& operator=(const CareStatusIndicator&) = delete;

    // The care due now (none: the paw, no timer) and the pet's name for the tooltip. The same level
    // as before keeps the blink's phase; another restarts it with the warning.
    void update(const std::optional<CompanionCareSummary::MenuPriority>& priority, const std::string& petName);

    std::optional<CompanionCareSummary::MenuPriority::Level> level() const { return level_; }
    bool showingWarning() const { return showingWarning_; }
    bool blinking() const { return timer_.isActive(); }

    // The warning triangle at 18 x 18 points in `color`, with its black exclamation mark.
    static QImage warningImage(const QColor& color, double devicePixelRatio);

private:
    void display();

    CareIndicatorButton& button_;
    platform::MainLoop& loop_;
    std::optional<CompanionCareSummary::MenuPriority::Level> level_;
    bool showingWarning_ = false;
    platform::ScopedTimer timer_;
};

} // namespace tumbletoe
