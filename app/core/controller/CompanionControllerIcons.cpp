#include "app/core/controller/CompanionController.h"

// Desktop icon access: to come.
namespace tumbletoe {

std::string CompanionController::iconStatus() const { return {}; }
bool CompanionController::canRequestIconAccess() const { return false; }
void CompanionController::requestIconAccess() {}
void CompanionController::readDesktopIcons() {}
void CompanionController::iconReadCompleted(std::vector<glm::dvec2>, std::optional<std::string>) {}

} // namespace tumbletoe
