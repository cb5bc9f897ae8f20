/*
 * Makes the accidents-only window from a DesktopPetWindow whose renderer maker throws, so asking
 * it for a renderer raises logic_error while frames, levels and accident layers work as they do
 * for a pet's window.
 */
#include "app/desktop/DogAccidentOverlay.h"

#include "app/desktop/DesktopPetWindow.h"

#include <stdexcept>

namespace tumbletoe::desktop {

std::unique_ptr<DogAccidentWindow> makeDogAccidentWindow(const DisplayRect& visibleFrame) {
    auto window = std::make_unique<DesktopPetWindow>(
        visibleFrame,
        [](const std::shared_ptr<platform::glwindow::PetImageWindow>&, glm::dvec2, DesktopSurfaceRenderer::EventSink)
            -> std::unique_ptr<DesktopSurfaceRenderer> { throw std::logic_error("an accident window draws no pet"); });
    return std::make_unique<DogAccidentWindow>(std::move(window));
}

} // namespace tumbletoe::desktop
