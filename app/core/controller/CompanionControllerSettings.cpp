#include "app/core/controller/CompanionController.h"

// Settings edits and what each reconfigures: to come.
namespace tumbletoe {

void CompanionController::editSettings(const std::function<void(CompanionSettings&)>&) {}
void CompanionController::settingsDidChange(const CompanionSettings&) {}
void CompanionController::selectSpecies(const std::string&) {}
void CompanionController::selectAppearance(const std::string&) {}
void CompanionController::toggleHidden() {}
void CompanionController::setInteractionMode(PetInteractionMode) {}
void CompanionController::setIconCuriosityFromUser(bool) {}
void CompanionController::setStartOnLogin(bool) {}
void CompanionController::setNotificationsFromUser(bool) {}

} // namespace tumbletoe
