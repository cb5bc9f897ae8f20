#include "app/core/controller/CompanionController.h"

#include <utility>

#include "framework/foundation/VantryDiagnostics.h"

// Desktop icon curiosity: the settings pane's status line and access button, the reads it starts,
// and each read's result, from which every surface's icon targets are made.
namespace tumbletoe {

std::string CompanionController::iconStatus() const {
    if (!iconCuriosityAllowed())
        return "Desktop icon curiosity is unavailable in this edition. Your pet can still explore normally.";
    if (!settings_.iconCuriosity) return "Only positions are read; files stay untouched.";
    if (!iconMessage_.empty()) return iconMessage_;
    return "Icon positions update automatically while your pet is active.";
}

bool CompanionController::canRequestIconAccess() const {
    return iconCuriosityAllowed() && settings_.iconCuriosity &&
           (iconReader_->needsPermission || iconReader_->canRetryRead);
}

// Reading asks nobody here, so the reader never reports a refusal; should one come, the user is
// told where a desktop's settings would allow it.
void CompanionController::requestIconAccess() {
    if (!canRequestIconAccess()) return;
    if (!iconReader_->permissionWasDenied) {
        readDesktopIcons();
        return;
    }
    const std::weak_ptr<CompanionController*> alive = self_;
    services_.alerts->activateApplication();
    if (alive.expired()) return;
    services_.alerts->show(CompanionAlerts::Style::warning, "Allow Desktop Access",
                           "Open your desktop's settings, then allow Pemberfold Tumbletoe to read the positions of "
                           "the icons on your desktop.");
}

void CompanionController::readDesktopIcons() {
    if (!started_ || !iconCuriosityAllowed() || !settings_.iconCuriosity) return;
    iconMessage_ = "Reading icon positions\u2026";
    changed();
    iconReader_->readPositions(true);
}

void CompanionController::iconReadCompleted(std::vector<glm::dvec2> points, std::optional<std::string> message) {
    if (!started_ || !iconCuriosityAllowed() || !settings_.iconCuriosity) return;
    std::string text;
    if (!message) {
        text = points.empty() ? "The desktop returned no icons."
                              : "Icon positions updated. Files are never opened or moved.";
        if (points == iconPositions_ && text == iconMessage_) return;
    } else {
        points.clear();
        text = *message;
        if (iconPositions_.empty() && text == iconMessage_) return;
        if (text != iconMessage_) VantryDiagnostics::shared().record("Desktop icon access: " + text);
    }
    const bool moved = points != iconPositions_;
    iconPositions_ = std::move(points);
    iconMessage_ = std::move(text);
    if (moved) applyConfiguration();
    changed();
}

} // namespace tumbletoe
