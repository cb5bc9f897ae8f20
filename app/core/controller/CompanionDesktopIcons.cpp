/*
 * Turns each result of the icon reader into stored positions and a status message. start must come
 * before a read, since iconReadCompleted is reached only through the reader's onCompletion hook,
 * which stop removes. Changed positions are pushed through the surfaces' applyConfiguration, while
 * a new message alone just notifies the owner. Both the request and its result check that
 * curiosity is still allowed and on, so a late result after switching it off is dropped.
 */
#include "app/core/controller/CompanionDesktopIcons.h"

#include <functional>
#include <utility>

#include "app/core/controller/CompanionController.h"
#include "app/stage/AppResources.h"
#include "framework/foundation/VantryDiagnostics.h"

// Desktop icon curiosity: the settings pane's status line and access button, the reads it starts,
// and each read's result, from which every surface's icon targets are made.
namespace tumbletoe {

CompanionDesktopIcons::CompanionDesktopIcons(CompanionController& owner) : owner_(owner) {
    const CompanionControllerServices& services = owner_.services_;
    // One injected service is enough to choose this constructor; a missing channel falls back to
    // AppDistribution, and desktopItems may be passed empty.
    if (services.desktopItems || services.channel) {
        iconReader_ = std::make_unique<DesktopIconReader>(
            *services.loop, *services.work, services.desktopItems,
            services.channel ? services.channel : std::function<std::string()>(AppDistribution::channel));
    } else {
        iconReader_ = std::make_unique<DesktopIconReader>(*services.loop, *services.work);
    }
}

CompanionDesktopIcons::~CompanionDesktopIcons() = default;

void CompanionDesktopIcons::start() {
    iconReader_->onCompletion = [weak = owner_.weak()](std::vector<glm::dvec2> points,
                                                       std::optional<std::string> message) {
        if (const auto self = weak.lock()) (*self)->icons().iconReadCompleted(std::move(points), std::move(message));
    };
}

void CompanionDesktopIcons::stop() {
    iconReader_->refreshTimer.reset();
    iconReader_->cancelRequest();
    iconReader_->onCompletion = nullptr;
}

// Neither reconfigures surfaces nor notifies the owner, so earlier icon targets stay in use until
// configurations are sent again.
void CompanionDesktopIcons::resetReading(const std::string& message) {
    iconReader_->refreshTimer.reset();
    iconReader_->cancelRequest();
    iconPositions_.clear();
    iconMessage_ = message;
}

std::string CompanionDesktopIcons::iconStatus() const {
    // The order sets the priority: an edition without the feature outranks a switched-off setting,
    // which outranks the last message.
    if (!owner_.iconCuriosityAllowed())
        return "Desktop icon curiosity is unavailable in this edition. Your pet can still explore normally.";
    if (!owner_.editor().settings().iconCuriosity) return "Only positions are read; files stay untouched.";
    if (!iconMessage_.empty()) return iconMessage_;
    return "Icon positions update automatically while your pet is active.";
}

bool CompanionDesktopIcons::canRequestIconAccess() const {
    return owner_.iconCuriosityAllowed() && owner_.editor().settings().iconCuriosity &&
           (iconReader_->needsPermission || iconReader_->canRetryRead);
}

// Reading asks nobody here, so the reader never reports a refusal; should one come, the user is
// told where a desktop's settings would allow it.
void CompanionDesktopIcons::requestIconAccess() {
    if (!canRequestIconAccess()) return;
    if (!iconReader_->permissionWasDenied) {
        readDesktopIcons();
        return;
    }
    const std::weak_ptr<CompanionController*> alive = owner_.weak();
    CompanionAlerts& alerts = *owner_.services_.alerts;
    alerts.activateApplication();
    // Activating the application may let other code end the controller, which owns this object.
    // The weak handle was taken beforehand, so no member needs to be touched to find out.
    if (alive.expired()) return;
    alerts.show(CompanionAlerts::Style::warning, "Allow Desktop Access",
                "Open your desktop's settings, then allow Pemberfold Tumbletoe to read the positions of "
                "the icons on your desktop.");
}

void CompanionDesktopIcons::readDesktopIcons() {
    if (!owner_.started_ || !owner_.iconCuriosityAllowed() || !owner_.editor().settings().iconCuriosity) return;
    // Set before the read starts, so the result's message replaces this one and not the reverse.
    iconMessage_ = "Reading icon positions\u2026";
    owner_.changed();
    iconReader_->readPositions(true);
}

void CompanionDesktopIcons::iconReadCompleted(std::vector<glm::dvec2> points, std::optional<std::string> message) {
    if (!owner_.started_ || !owner_.iconCuriosityAllowed() || !owner_.editor().settings().iconCuriosity) return;
    std::string text;
    if (!message) {
        text = points.empty() ? "The desktop returned no icons."
                              : "Icon positions updated. Files are never opened or moved.";
        // An unchanged automatic refresh ends here without a notification. After a button press
        // the message still says it is reading, so the same points pass on and just the text is
        // updated.
        if (points == iconPositions_ && text == iconMessage_) return;
    } else {
        // A failed read discards the old points, so pets stop aiming at icons that may have moved.
        points.clear();
        text = *message;
        // A repeated failure with the same text is neither logged nor announced again.
        if (iconPositions_.empty() && text == iconMessage_) return;
        if (text != iconMessage_) VantryDiagnostics::shared().record("Desktop icon access: " + text);
    }
    // Compared before the move below overwrites the old positions; surfaces are reconfigured only
    // if the points differ.
    const bool moved = points != iconPositions_;
    iconPositions_ = std::move(points);
    iconMessage_ = std::move(text);
    if (moved) owner_.surfaces().applyConfiguration();
    owner_.changed();
}

} // namespace tumbletoe
