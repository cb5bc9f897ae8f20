#include "app/core/controller/CompanionController.h"

// Care operations, departure and adoption: to come.
namespace tumbletoe {

void CompanionController::advanceCare(bool) {}
void CompanionController::refreshCareReminders(bool) {}
bool CompanionController::canRequestActivity(const CompanionAction&) const { return false; }
void CompanionController::requestAction(const std::string&, bool) {}
void CompanionController::cleanDesktopMess() {}
void CompanionController::setCareEnabled(bool) {}
void CompanionController::setHolidayCare(bool) {}
void CompanionController::showFarewell() {}
std::optional<std::string> CompanionController::careRecoveryTitle() const { return std::nullopt; }
void CompanionController::askToAdopt() {}
void CompanionController::beginDeparture() {}
void CompanionController::finishDeparture() {}
void CompanionController::reconcileDepartureBulletin() {}
void CompanionController::reconcileVaviVezPresentation() {}

} // namespace tumbletoe
