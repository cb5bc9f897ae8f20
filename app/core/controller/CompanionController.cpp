#include "app/core/controller/CompanionController.h"

#include <utility>

namespace tumbletoe {

CompanionController::CompanionController(VantryPreferences& preferences, CompanionControllerServices services)
    : preferences_(preferences), services_(std::move(services)), companionPreferences_(preferences),
      environment_(std::make_unique<DisplayEnvironment>(*services_.loop, *services_.displays, *services_.session)),
      audio_(std::make_unique<CompanionAudio>(services_.audio)), seasonalOwner_(platform::Uuid::random()),
      self_(std::make_shared<CompanionController*>(this)) {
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

// Start, heartbeat and stop: to come.
void CompanionController::start() {}
void CompanionController::stop(bool) {}

} // namespace tumbletoe
