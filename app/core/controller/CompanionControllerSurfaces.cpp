#include "app/core/controller/CompanionController.h"

// Surfaces, playback, renderer configuration and events: to come.
namespace tumbletoe {

void CompanionController::reconcileSurfaces() {}
void CompanionController::discardPetSurfaces() {}
void CompanionController::applyConfiguration() {}
PetRendererConfiguration CompanionController::rendererConfiguration(const DesktopPetSurface&) const { return {}; }
void CompanionController::reconcilePlayback() {}
void CompanionController::refreshDogAccidentOverlays() {}
std::optional<DogPlacement> CompanionController::dogAccidentPlacement() const { return std::nullopt; }
void CompanionController::rendererEvent(DesktopPetSurface&, const PetRendererEvent&) {}
void CompanionController::finishFarewellWhenNoDisplayRemains() {}
void CompanionController::environmentChanged(DisplayEnvironment::Change) {}
void CompanionController::configureSeasonalPresentation() {}

} // namespace tumbletoe
