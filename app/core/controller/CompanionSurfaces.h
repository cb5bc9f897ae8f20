#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/care/CompanionCareEngine.h"
#include "app/care/CompanionCareState.h"
#include "app/stage/CompanionDisplay.h"
#include "app/stage/DesktopPetSurface.h"
#include "app/stage/DisplayEnvironment.h"
#include "app/stage/DogAccidentWindow.h"
#include "app/stage/PetRendererConfiguration.h"
#include "app/stage/PetRendererEvents.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Uuid.h"

namespace tumbletoe {

class CompanionController;

// The desktop stage of the running companion: one pet surface for every selected display, the
// configuration each renderer receives, visibility and pause pushed to the surfaces, the seasonal
// decorations, the dog's accident overlays and the sound channels, the renderers' events, and the
// reaction to sleep, wake and screen changes. One part of the controller, owned by it.
class CompanionSurfaces {
public:
    // A stage without surfaces, registered with the seasonal decorations under a new owner id.
    explicit CompanionSurfaces(CompanionController& owner);
    ~CompanionSurfaces();
    CompanionSurfaces(const CompanionSurfaces&) = delete;
    CompanionSurfaces& operator=(const CompanionSurfaces&) = delete;

    // Makes, moves and drops surfaces to match the selected displays, configures and loads them
    // and reconciles playback; during a departure no surface is made.
    void reconcileSurfaces();
    // Destroys every surface (not the accident overlays).
    void discardPetSurfaces();
    // Sends every surface the configuration of the current settings and care.
    void applyConfiguration();
    // The configuration the surface's renderers receive now.
    PetRendererConfiguration rendererConfiguration(const DesktopPetSurface& surface) const;
    // Pushes visibility and pause to the surfaces, the seasonal decorations, the accident overlays,
    // the "Pet News" card, the sound channels and the icon reader.
    void reconcilePlayback();
    // Shows the dog's messes under the pets and in an overlay on every other display that has some.
    void refreshDogAccidentOverlays();
    // Where the dog on a shown, ready surface would leave a mess now; none when no dog can.
    std::optional<DogPlacement> dogAccidentPlacement() const;
    // Reacts to a renderer's event from one of the surfaces (others are ignored).
    void rendererEvent(DesktopPetSurface& source, const PetRendererEvent& event);
    // Ends the departure on the next turn of the loop when no surface's pet is left on screen.
    void finishFarewellWhenNoDisplayRemains();
    // Reacts to sleep, wake, session and screen changes.
    void environmentChanged(DisplayEnvironment::Change change);
    // Hands the seasonal decorations the current theme and placement.
    void configureSeasonalPresentation();
    // Pushes the presentation's visibility and pause to the seasonal decorations.
    void pushSeasonalState();
    // Unhooks from the seasonal decorations and drops the owner's registration.
    void stopSeasonal();
    // Voids a pending rebuild after an environment change.
    void cancelRebuild();

    // Requests the action on every surface not closed.
    void requestAction(const std::string& action);
    // Requests the action of each surface's live renderer or, when none, of its candidate.
    void requestRendererAction(const std::string& action);
    // Whether any surface's renderer is ready.
    bool anyReady() const;
    // Destroys the surfaces whose renderer is not ready (they cannot walk a pet off).
    void dropSurfacesNotReady();
    // Saves the first shown pet's place as the departure anchor; nothing when none has a place.
    void storeLastDesktopPosition();

    // The surfaces in the order of the selected displays.
    const std::vector<std::unique_ptr<DesktopPetSurface>>& list() const { return surfaces_; }
    // The accident overlays by display identity.
    const std::map<std::string, std::unique_ptr<DogAccidentWindow>>& accidentWindows() const {
        return accidentWindows_;
    }
    // The owner id under which the seasonal decorations know this stage.
    const platform::Uuid& seasonalOwner() const { return seasonalOwner_; }

private:
    // By identity: the surface is one of `surfaces_` (a report may come from one already dropped).
    bool holdsSurface(const DesktopPetSurface* surface) const;
    // The first surface that is ready and whose pet has not left: the one whose statuses and
    // sounds count.
    DesktopPetSurface* speakingSurface() const;
    DesktopPetSurfaceServices petSurfaceServices() const;

    CompanionController& owner_;
    platform::Uuid seasonalOwner_;
    std::vector<std::unique_ptr<DesktopPetSurface>> surfaces_;
    std::map<std::string, std::unique_ptr<DogAccidentWindow>> accidentWindows_;
    std::optional<DisplayRect> primaryDisplayFrame_;
    platform::ScopedTimer reconcileTask_;
};

} // namespace tumbletoe
