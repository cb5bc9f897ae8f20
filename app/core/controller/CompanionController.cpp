#include "app/core/controller/CompanionController.h"

#include <utility>

namespace tumbletoe {

CompanionController::CompanionController(VantryPreferences& preferences, CompanionControllerServices services)
    : preferences_(preferences), services_(std::move(services)), companionPreferences_(preferences),
      environment_(std::make_unique<DisplayEnvironment>(*services_.loop, *services_.displays, *services_.session)),
      audio_(std::make_unique<CompanionAudio>(services_.audio)), seasonalOwner_(platform::Uuid::random()),
      self_(std::make_shared<CompanionController*>(this)) {
    if (services_.work) artwork_.attach(*services_.work);
    if (services_.desktopItems || services_.channel) {
        iconReader_ = std::make_unique<DesktopIconReader>(
            *services_.loop, *services_.work, services_.desktopItems,
            services_.channel ? services_.channel : std::function<std::string()>(AppDistribution::channel));
    } else {
        iconReader_ = std::make_unique<DesktopIconReader>(*services_.loop, *services_.work);
    }
    settings_ = CompanionSettings::load(companionPreferences_);
    const double start = now();
    const bool human = settings_.speciesID == "human";
    animalCare_ = std::make_unique<CompanionCareStore>(companionPreferences_, start, !settings_.hidden && !human,
                                                       calendar(), false);
    babyCare_ = std::make_unique<CompanionCareStore>(companionPreferences_, start, !settings_.hidden && human,
                                                     calendar(), true);
    notifications_ = std::make_unique<CompanionNotificationService>(companionPreferences_, *services_.notifications,
                                                                    *services_.loop, *services_.clock, calendar());
    login_ = std::make_unique<VantryLoginItemController>(
        preferences_, "Pemberfold Tumbletoe", "PemberfoldTumbletoe", "StartOnLogin", true, *services_.opener,
        services_.loginLocation ? *services_.loginLocation : VantryLoginItemController::Location::current());
}

CompanionController::~CompanionController() = default;

UserCalendar CompanionController::calendar() const {
    return services_.calendar ? services_.calendar() : UserCalendar::current();
}

void CompanionController::changed() const {
    if (onChange) onChange();
}

CompanionCareStore& CompanionController::activeCareStore() {
    return settings_.speciesID == "human" ? *babyCare_ : *animalCare_;
}

const CompanionCareStore& CompanionController::activeCareStore() const {
    return settings_.speciesID == "human" ? *babyCare_ : *animalCare_;
}

bool CompanionController::isVaviVezActive() const {
    const CompanionCareStore& store = activeCareStore();
    return store.engine().state.enabled && store.readable();
}

bool CompanionController::hasDepartedInVaviVezMode() const {
    return isVaviVezActive() && activeCareStore().engine().state.left;
}

bool CompanionController::babyMeltdown() const {
    return settings_.speciesID == "human" && isVaviVezActive() &&
           activeCareStore().engine().state.babyMeltdown.value_or(false);
}

bool CompanionController::desktopPresentationRunning() const {
    return started_ && !settings_.hidden && !environment_->computerAsleep() && !environment_->displaysAsleep() &&
           !environment_->sessionInactive();
}

bool CompanionController::isHidden() const {
    return !desktopPresentationRunning() || (hasDepartedInVaviVezMode() && !isDeparting_);
}

// ---- Start, heartbeat and stop --------------------------------------------------------------

void CompanionController::start() {
    if (started_) return;
    started_ = true;
    const std::weak_ptr<CompanionController*> weak = self_;

    if (services_.seasonal) {
        services_.seasonal->onSantaFlightStarted = [weak] {
            const auto self = weak.lock();
            if (!self) return;
            CompanionController& controller = **self;
            if (!controller.started_ || controller.settings_.hidden || !controller.environmentAwake() ||
                controller.settings_.seasonalTheme != "christmas")
                return;
            controller.audio_->play("santa-entrance", std::nullopt, controller.settings_, false);
        };
    }
    animalCare_->dogAccidentPlacement = [weak]() -> std::optional<DogPlacement> {
        const auto self = weak.lock();
        return self ? (*self)->dogAccidentPlacement() : std::nullopt;
    };
    const auto storeChanged = [weak] {
        const auto self = weak.lock();
        if (!self) return;
        (*self)->refreshDogAccidentOverlays();
        (*self)->changed();
    };
    animalCare_->onChange = storeChanged;
    babyCare_->onChange = storeChanged;
    notifications_->onChange = [weak] {
        const auto self = weak.lock();
        if (!self) return;
        CompanionController& controller = **self;
        const bool enabled =
            controller.companionPreferences_.savedBool(std::string(CompanionNotificationService::enabledKey), false);
        if (enabled != controller.settings_.notificationsEnabled) {
            controller.settings_.notificationsEnabled = enabled;
            ++controller.settingsRevision_;
        }
        controller.changed();
    };
    notifications_->onOpenCareSettings = [weak] {
        const auto self = weak.lock();
        if (!self || !(*self)->onOpenCareSettings) return false;
        return (*self)->onOpenCareSettings();
    };
    notifications_->start();

    iconReader_->onCompletion = [weak](std::vector<glm::dvec2> points, std::optional<std::string> message) {
        if (const auto self = weak.lock()) (*self)->iconReadCompleted(std::move(points), std::move(message));
    };
    environment_->onChange = [weak](DisplayEnvironment::Change change) {
        if (const auto self = weak.lock()) (*self)->environmentChanged(change);
    };
    environment_->start();
    configureSeasonalPresentation();

    login_->initialize();
    settings_.startOnLogin = companionPreferences_.savedBool("StartOnLogin", settings_.startOnLogin);

    // A tick runs as its own turn of the loop, so it never lands inside whatever the timer interrupted.
    platform::MainLoop* const loop = services_.loop;
    const auto tick = [weak, loop] {
        loop->post([weak] {
            const auto self = weak.lock();
            if (self && (*self)->started_) (*self)->advanceCare(true);
        });
    };
    heartbeat_ = platform::ScopedTimer(*loop, loop->scheduleRepeating(heartbeatInterval, tick, heartbeatTolerance));

    reconcileSurfaces();
    refreshCareReminders(false);
}

// Everything stops in the order that leaves no closure able to reach a part already stopped. The
// care diary is written once nothing can change it any more (the hooks are gone) and before the
// surfaces go; whether that write succeeded is kept for the owner.
void CompanionController::stop(bool discardUnsavedCare) {
    if (!started_) return;

    if (isVaviVezActive() && !activeCareStore().engine().state.left) storeLastDesktopPosition();

    closeDepartureBulletin();
    started_ = false;

    if (services_.seasonal) {
        services_.seasonal->onSantaFlightStarted = nullptr;
        services_.seasonal->remove(seasonalOwner_);
    }
    heartbeat_.reset();
    reconcileTask_.reset();
    departureDeadline_.reset();
    isDeparting_ = false;

    iconReader_->refreshTimer.reset();
    iconReader_->cancelRequest();
    iconReader_->onCompletion = nullptr;

    environment_->stop();
    audio_->stop();

    notifications_->shutdown();
    notifications_->onChange = nullptr;
    notifications_->onOpenCareSettings = nullptr;

    animalCare_->onChange = nullptr;
    animalCare_->dogAccidentPlacement = nullptr;
    babyCare_->onChange = nullptr;

    // An unreadable diary is kept as it is: there is nothing of it to lose.
    lastStopSaved_ = true;
    if (!discardUnsavedCare && activeCareStore().readable()) lastStopSaved_ = activeCareStore().save(now());

    discardPetSurfaces();
    refreshDogAccidentOverlays();
}

} // namespace tumbletoe
