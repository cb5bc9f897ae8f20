/*
 * Builds the parts of the running companion and controls their lifetime: start() hooks them
 * together and sets the heartbeat going, stop() takes them down and writes the care diary. The
 * parts reach each other through the controller, so the order of construction and shutdown
 * matters. Callbacks that may outlive it hold a weak copy of `self_` and do nothing once that has
 * expired. The flag `started_` guards against late ticks and repeated calls.
 */
#include "app/core/controller/CompanionController.h"

#include "app/stage/AppResources.h"

#include <utility>

namespace tumbletoe {

CompanionController::CompanionController(VantryPreferences& preferences, CompanionControllerServices services)
    : preferences_(preferences), services_(std::move(services)), companionPreferences_(preferences),
      environment_(std::make_unique<DisplayEnvironment>(*services_.loop, *services_.displays, *services_.session)),
      audio_(std::make_unique<CompanionAudio>(services_.audio)), self_(std::make_shared<CompanionController*>(this)) {
    // Without background work the cache stays unattached and gives no pictures.
    if (services_.work) artwork_.attach(*services_.work);
    icons_ = std::make_unique<CompanionDesktopIcons>(*this);
    editor_ = std::make_unique<CompanionSettingsEditor>(*this);
    // Must follow the editor, whose settings and species the care constructor reads.
    care_ = std::make_unique<CompanionCare>(*this);
    surfaces_ = std::make_unique<CompanionSurfaces>(*this);
}

CompanionController::~CompanionController() = default;

UserCalendar CompanionController::calendar() const {
    return services_.calendar ? services_.calendar() : UserCalendar::current();
}

void CompanionController::changed() const {
    if (onChange_) onChange_();
}

bool CompanionController::environmentAwake() const {
    return !environment_->computerAsleep() && !environment_->displaysAsleep() && !environment_->sessionInactive();
}

bool CompanionController::warn(const std::string& message, const std::string& informative) {
    // The weak handle is a local copy because the controller may be destroyed while the alert is
    // open. On a false result the caller must not touch the controller again.
    const std::weak_ptr<CompanionController*> alive = self_;
    services_.alerts->activateApplication();
    services_.alerts->show(CompanionAlerts::Style::warning, message, informative);
    return !alive.expired();
}

std::string CompanionController::distributionChannel() const {
    return services_.channel ? services_.channel() : AppDistribution::channel();
}

bool CompanionController::iconCuriosityAllowed() const {
    const std::string channel = distributionChannel();
    return channel == "development" || channel == "retail";
}

bool CompanionController::desktopPresentationRunning() const {
    return started_ && !editor_->settings().hidden && environmentAwake();
}

// A departed pet counts as hidden as soon as no walk is running; during the walk it is still
// shown.
bool CompanionController::isHidden() const {
    return !desktopPresentationRunning() || (care_->hasDepartedInVaviVezMode() && !care_->isDeparting());
}

// ---- Start, heartbeat and stop --------------------------------------------------------------

void CompanionController::start() {
    if (started_) return;
    // Set before the parts start, since care operations return at once while it is false.
    started_ = true;
    const std::weak_ptr<CompanionController*> weak = self_;

    if (services_.seasonal) {
        services_.seasonal->setOnSantaFlightStarted([weak] {
            const auto self = weak.lock();
            if (!self) return;
            CompanionController& controller = **self;
            const CompanionSettings& settings = controller.editor_->settings();
            // Checked when the flight begins, not when the hook is set, so later changes to the
            // settings are respected.
            if (!controller.started_ || settings.hidden || !controller.environmentAwake() ||
                settings.seasonalTheme != "christmas")
                return;
            controller.audio_->play("santa-entrance", std::nullopt, settings, false);
        });
    }
    care_->start();
    icons_->start();
    environment_->onChange = [weak](DisplayEnvironment::Change change) {
        if (const auto self = weak.lock()) (*self)->surfaces_->environmentChanged(change);
    };
    environment_->start();
    surfaces_->configureSeasonalPresentation();

    editor_->login().initialize();
    // Without a saved value the editor's current setting is kept.
    editor_->adoptStartOnLogin(companionPreferences_.savedBool("StartOnLogin", editor_->settings().startOnLogin));

    // A tick runs as its own turn of the loop, so it never lands inside whatever the timer interrupted.
    platform::MainLoop* const loop = services_.loop;
    const auto tick = [weak, loop] {
        loop->post([weak] {
            const auto self = weak.lock();
            if (self && (*self)->started_) (*self)->care_->advanceCare(true);
        });
    };
    heartbeat_ = platform::ScopedTimer(*loop, loop->scheduleRepeating(heartbeatInterval, tick, heartbeatTolerance));

    surfaces_->reconcileSurfaces();
    // Evaluated without delivery; reminders may go out from the first heartbeat on.
    care_->refreshCareReminders(false);
}

// Everything stops in the order that leaves no closure able to reach a part already stopped. The
// care diary is written once nothing can change it any more (the hooks are gone) and before the
// surfaces go; whether that write succeeded is kept for the owner.
void CompanionController::stop(bool discardUnsavedCare) {
    if (!started_) return;

    // Saved while the pet's surfaces still exist. A pet that has left is skipped; beginDeparture()
    // stores the position before its walk.
    if (care_->isVaviVezActive() && !care_->activeCareStore().engine().state.left)
        surfaces_->storeLastDesktopPosition();

    care_->closeDepartureBulletin();
    // From here a tick already posted does nothing, and neither do finishDeparture() or the
    // reminder refresh.
    started_ = false;

    surfaces_->stopSeasonal();
    heartbeat_.reset();
    surfaces_->cancelRebuild();
    care_->cancelDeparture();

    icons_->stop();
    environment_->stop();
    audio_->stop();
    care_->stop();

    // An unreadable diary is kept as it is: there is nothing of it to lose.
    lastStopSaved_ = true;
    CompanionCareStore& store = care_->activeCareStore();
    // When the caller discards unsaved care nothing is written, and the result stays true.
    if (!discardUnsavedCare && store.readable()) lastStopSaved_ = store.save(currentTime());

    surfaces_->discardPetSurfaces();
    surfaces_->refreshDogAccidentOverlays();
}

} // namespace tumbletoe
