/*
 * Keeps the pet surfaces matched to the selected displays and feeds them settings, care state and
 * visibility. reconcileSurfaces() decides which surfaces exist and what they load;
 * reconcilePlayback() decides what is shown, paused and heard, and normally follows it. Events
 * come back through rendererEvent(), which can update the diary, play a sound or end a departure.
 * Calls into a surface can lead back here and alter the list, so the main passes walk a snapshot
 * of pointers and ask holdsSurface() before using one. Work put off to the main loop holds the
 * controller weakly and does nothing once it is gone.
 */
#include "app/core/controller/CompanionSurfaces.h"

#include <algorithm>
#include <map>
#include <utility>

#include "app/behaviour/PetCatalog.h"
#include "app/core/controller/CompanionController.h"
#include "app/stage/CatAnimator.h"
#include "app/stage/DepartureAnchor.h"
#include "app/stage/PetRenderer.h"
#include "framework/foundation/TextCut.h"
#include "framework/foundation/VantryDiagnostics.h"

// The desktop stage: one pet surface for every selected display, the configuration each renderer
// receives, visibility and pause pushed to the surfaces, the seasonal decorations, the accident
// overlays and the sound channels, the renderers' events, and the reaction to sleep, wake and
// screen changes.
namespace tumbletoe {

namespace {

constexpr double rebuildDelay = 0.25;
// Both message limits count graphemes, so a long message is cut between whole characters before it
// is recorded.
constexpr std::size_t rendererMessageLimit = 8'192;
constexpr std::size_t seasonalMessageLimit = 1'024;

// Readiness alone is not enough, since a surface whose pet has left can still be ready. The choice
// of speaker, the saved position, the accident overlays and the end of a farewell all rest on this
// test.
bool isReadyPet(const DesktopPetSurface& surface) { return surface.isReady() && !surface.hasDeparted(); }

} // namespace

// The seasonal decorations are shared by the whole process, so each controller registers under a
// random identifier of its own.
CompanionSurfaces::CompanionSurfaces(CompanionController& owner)
    : owner_(owner), seasonalOwner_(platform::Uuid::random()) {}

CompanionSurfaces::~CompanionSurfaces() = default;

// Compares addresses without reading through the pointer, so it can be asked about a surface that
// has since been destroyed.
bool CompanionSurfaces::holdsSurface(const DesktopPetSurface* surface) const {
    return std::any_of(surfaces_.begin(), surfaces_.end(),
                       [surface](const auto& held) { return held.get() == surface; });
}

// The first ready pet in display order speaks for all of them. With pets on displays A and B, only
// A's sounds and activities count; once A's pet has departed, B takes over.
DesktopPetSurface* CompanionSurfaces::speakingSurface() const {
    for (const auto& surface : surfaces_)
        if (isReadyPet(*surface)) return surface.get();
    return nullptr;
}

// Works on a copy in which services already given win; only the gaps are filled from the
// controller's loop and clock and from the catalogue.
DesktopPetSurfaceServices CompanionSurfaces::petSurfaceServices() const {
    const CompanionControllerServices& given = owner_.services_;
    DesktopPetSurfaceServices services = given.surfaceServices;
    if (!services.loop) services.loop = given.loop;
    if (!services.clock) services.clock = given.clock;
    if (!services.appearanceIdentifier) {
        services.appearanceIdentifier = [](const PetRendererConfiguration& configuration) {
            return PetCatalog::appearanceID(configuration.species, configuration.breed, configuration.coat);
        };
    }
    return services;
}

void CompanionSurfaces::pushSeasonalState() {
    if (SeasonalPresentation* seasonal = owner_.services_.seasonal)
        seasonal->setState(seasonalOwner_, owner_.desktopPresentationRunning(), !owner_.desktopPresentationRunning());
}

void CompanionSurfaces::stopSeasonal() {
    if (SeasonalPresentation* seasonal = owner_.services_.seasonal) {
        // Cleared before the owner is removed, so a flight that starts later has nothing to call.
        seasonal->setOnSantaFlightStarted(nullptr);
        seasonal->remove(seasonalOwner_);
    }
}

void CompanionSurfaces::cancelRebuild() { reconcileTask_.reset(); }

// ---- Surfaces -------------------------------------------------------------------------------

void CompanionSurfaces::reconcileSurfaces() {
    // A rebuild still waiting on its timer would only repeat this one.
    reconcileTask_.reset();
    if (!owner_.started_) return;
    CompanionCare& care = owner_.care();
    // Asleep, or after a finished departure, the surfaces stay as they are and only playback is
    // adjusted. A farewell still in progress goes on to the matching below.
    if (!owner_.environmentAwake() || (care.hasDepartedInVaviVezMode() && !care.isDeparting())) {
        reconcilePlayback();
        return;
    }

    // The first connected display counts as the primary one. rendererConfiguration() needs its
    // frame to convert icon positions, and sends no targets while there is none.
    const std::vector<CompanionDisplay> connected = CompanionDisplay::connected(*owner_.services_.displays);
    if (connected.empty())
        primaryDisplayFrame_.reset();
    else
        primaryDisplayFrame_ = connected.front().frame;
    const std::vector<CompanionDisplay> selected =
        CompanionDisplay::selected(connected, owner_.editor().settings().displayID);

    // The new list in the order of the selected displays: the surfaces already on a display stay
    // (moved to its new frames), the others are made, except during a departure.
    std::vector<DesktopPetSurface*> order;
    // New surfaces are owned here until the list is complete. An event from one of them before
    // then is ignored, because holdsSurface() does not find it yet.
    std::vector<std::unique_ptr<DesktopPetSurface>> created;
    const std::weak_ptr<CompanionController*> weak = owner_.weak();
    for (const CompanionDisplay& display : selected) {
        const auto existing = std::find_if(surfaces_.begin(), surfaces_.end(), [&](const auto& surface) {
            return surface->display().identity == display.identity;
        });
        if (existing != surfaces_.end()) {
            DesktopPetSurface* surface = existing->get();
            surface->place(display);
            // place() can lead back into the controller and remove this very surface, so it is
            // taken over only if it is still held.
            if (holdsSurface(surface)) order.push_back(surface);
            continue;
        }
        // A farewell is played out on the surfaces it began with; a display that joins meanwhile
        // gets none.
        if (care.isDeparting()) continue;
        auto surface = std::make_unique<DesktopPetSurface>(
            display, owner_.services_.stage->makeWindow(display.visibleFrame), petSurfaceServices());
        surface->setOnEvent([weak](DesktopPetSurface& source, const PetRendererEvent& event) {
            if (const auto self = weak.lock()) (*self)->surfaces().rendererEvent(source, event);
        });
        order.push_back(surface.get());
        created.push_back(std::move(surface));
    }
    // Remembers which surfaces are new after their ownership has moved on: these are loaded
    // further down, while the others are only reconfigured.
    std::vector<DesktopPetSurface*> made;
    for (const auto& surface : created) made.push_back(surface.get());
    // Moves ownership over in the wanted order. With A and B held and B and C selected, B comes
    // from the old list and C from the created one, and A is left behind to be destroyed.
    std::vector<std::unique_ptr<DesktopPetSurface>> next;
    for (DesktopPetSurface* wanted : order) {
        for (auto* list : {&surfaces_, &created}) {
            const auto found = std::find_if(list->begin(), list->end(),
                                            [wanted](const auto& surface) { return surface.get() == wanted; });
            if (found == list->end()) continue;
            next.push_back(std::move(*found));
            // The emptied slot has to go, because each entry left in the old list is dereferenced
            // below to destroy it.
            list->erase(found);
            break;
        }
    }
    // The new list is in place before anything is destroyed, so a report sent by a dropped surface
    // finds it no longer held and is ignored.
    std::vector<std::unique_ptr<DesktopPetSurface>> dropped = std::move(surfaces_);
    surfaces_ = std::move(next);
    for (auto& surface : dropped) surface->destroy();
    dropped.clear();

    // Removing a display may have taken the last pet still saying farewell, in which case the
    // departure is over.
    if (care.isDeparting()) {
        if (std::none_of(surfaces_.begin(), surfaces_.end(), [](const auto& s) { return isReadyPet(*s); }))
            care.finishDeparture();
        else
            reconcilePlayback();
        return;
    }

    // A surface's report may reach the controller from any call below and change the list: each
    // surface is looked up again before it is used.
    order.clear();
    for (const auto& surface : surfaces_) order.push_back(surface.get());
    for (DesktopPetSurface* surface : order) {
        if (!owner_.started_ || !holdsSurface(surface)) continue;
        const PetRendererConfiguration configuration = rendererConfiguration(*surface);
        if (std::find(made.begin(), made.end(), surface) == made.end()) {
            surface->configure(configuration);
            continue;
        }
        if (surface->closed()) continue;
        // Visibility comes before loading, so a pet hidden by the user already has that state when
        // its renderer starts. The call may drop or close the surface, hence the second check.
        surface->setPresentation(!owner_.isHidden(), owner_.isHidden());
        if (!holdsSurface(surface) || surface->closed()) continue;
        surface->load(configuration);
    }
    if (owner_.started_) reconcilePlayback();
}

void CompanionSurfaces::discardPetSurfaces() {
    // The list is emptied before the first destroy(), so a call that comes back from a surface
    // does not meet one half taken down.
    std::vector<std::unique_ptr<DesktopPetSurface>> taken = std::move(surfaces_);
    surfaces_.clear();
    for (auto& surface : taken)
        if (!surface->closed()) surface->destroy();
}

void CompanionSurfaces::applyConfiguration() {
    // Makes and removes no surfaces. Departing pets keep the configuration they left with.
    if (!owner_.started_ || !owner_.environmentAwake() || owner_.care().isDeparting()) return;
    std::vector<DesktopPetSurface*> order;
    for (const auto& surface : surfaces_) order.push_back(surface.get());
    for (DesktopPetSurface* surface : order)
        if (holdsSurface(surface)) surface->configure(rendererConfiguration(*surface));
}

void CompanionSurfaces::requestAction(const std::string& action) {
    // Goes by index and reads the size again each time, because a request may change the list and
    // invalidate iterators.
    for (std::size_t index = 0; index < surfaces_.size(); ++index)
        if (!surfaces_[index]->closed()) surfaces_[index]->requestAction(action);
}

void CompanionSurfaces::requestRendererAction(const std::string& action) {
    for (std::size_t index = 0; index < surfaces_.size(); ++index) {
        DesktopPetSurface& surface = *surfaces_[index];
        if (surface.closed()) continue;
        // Speaks to the renderer directly. The candidate is asked only where there is no current
        // renderer, so a surface that has both performs the action once.
        if (DesktopSurfaceRenderer* renderer = surface.renderer())
            renderer->requestAction(action);
        else if (DesktopSurfaceRenderer* candidate = surface.candidateRenderer())
            candidate->requestAction(action);
    }
}

// Unlike isReadyPet(), this also counts surfaces whose pet has departed.
bool CompanionSurfaces::anyReady() const {
    return std::any_of(surfaces_.begin(), surfaces_.end(), [](const auto& surface) { return surface->isReady(); });
}

void CompanionSurfaces::dropSurfacesNotReady() {
    std::vector<std::unique_ptr<DesktopPetSurface>> kept;
    std::vector<std::unique_ptr<DesktopPetSurface>> removed;
    // Both groups keep their order. The old list holds empty pointers until the next statement
    // replaces it, so nothing may call out in between.
    for (auto& surface : surfaces_) (surface->isReady() ? kept : removed).push_back(std::move(surface));
    surfaces_ = std::move(kept);
    for (auto& surface : removed)
        if (!surface->closed()) surface->destroy();
    removed.clear();
}

void CompanionSurfaces::storeLastDesktopPosition() {
    const auto first =
        std::find_if(surfaces_.begin(), surfaces_.end(), [](const auto& surface) { return isReadyPet(*surface); });
    // Without a ready pet, or without a known location, the position stored earlier stays
    // untouched.
    if (first == surfaces_.end()) return;
    const DesktopPetSurface& surface = **first;
    const std::optional<glm::dvec2> location = surface.petLocation();
    if (!location) return;
    const DisplayRect& visible = surface.display().visibleFrame;
    DepartureAnchor(surface.display().persistentIdentity, *location, {visible.width, visible.height})
        .save(owner_.preferences_);
}

// Built afresh from the settings and the diary on each call. The catalogue's identifiers win;
// where it knows no such appearance, the raw settings are passed on.
PetRendererConfiguration CompanionSurfaces::rendererConfiguration(const DesktopPetSurface& surface) const {
    const CompanionSettings& s = owner_.editor().settings();
    const CompanionSpecies species = owner_.editor().species();
    const bool dog = species == CompanionSpecies::dog;
    const std::optional<CompanionAppearance> appearance =
        CompanionCatalog::appearance(s.speciesID, dog ? s.dogBreedID : std::string(), dog ? s.dogCoatID : s.catCoatID);

    PetRendererConfiguration c;
    c.name = s.name;
    c.species = appearance ? std::string(appearance->speciesID) : s.speciesID;
    c.breed = appearance ? std::string(appearance->breedID) : (dog ? s.dogBreedID : std::string());
    c.coat = appearance ? std::string(appearance->coatID) : (dog ? s.dogCoatID : s.catCoatID);
    // The mode becomes two flags, this one and autoPlay: cursor sets both, stay clears both, and
    // another mode sets autoPlay alone.
    c.cursorPlay = s.interactionMode == PetInteractionMode::cursor;
    // Depends on the species set above, so it has to come after it.
    c.automaticActivities = s.automaticActivities(c.species);
    c.activityRestSeconds = s.activityRestSeconds;
    c.size = s.size;
    c.energy = s.energy;
    c.autoPlay = s.interactionMode != PetInteractionMode::stay;
    c.audio = s.audioEnabled;
    c.volume = s.volume;
    c.quality = "high";

    const CompanionCare& care = owner_.care();
    const bool active = care.isVaviVezActive();
    const CompanionCareState& diary = care.activeCareStore().engine().state;
    c.careMode = active;
    // With care inactive the diary's mood is not consulted and the renderer is told a fixed one.
    c.careMood = active ? std::string(rawValue(care.activeCareStore().engine().mood())) : "content";
    c.baby = s.baby;
    c.babyMeltdown = care.babyMeltdown();
    // An unset value counts as clean. rendererEvent() watches the same value and has the surfaces
    // configured again when it changes.
    c.babyDiaperSoiled = species == CompanionSpecies::human && active && diary.babyDiaperSoiled.value_or(false);
    c.seasonalPlacement = s.windowLevel;
    if (owner_.iconCuriosityAllowed() && s.iconCuriosity && primaryDisplayFrame_)
        c.iconTargets = surface.display().localIconPositions(owner_.icons().positions(), *primaryDisplayFrame_);
    return c;
}

// ---- Playback -------------------------------------------------------------------------------

void CompanionSurfaces::reconcilePlayback() {
    if (!owner_.started_) return;
    pushSeasonalState();
    refreshDogAccidentOverlays();
    owner_.care().reconcileDepartureBulletin();
    // The care call above may have stopped the companion, so this is asked again; the same holds
    // after the loop over the surfaces.
    if (!owner_.started_) return;

    const CompanionCare& care = owner_.care();
    CompanionAudio& audio = *owner_.audio_;
    const bool running = owner_.desktopPresentationRunning();
    const bool paused = owner_.isHidden();
    const bool meltdown = care.babyMeltdown();
    const bool departed = care.hasDepartedInVaviVezMode();
    // During a meltdown only the pet channel is silenced, which leaves the distress sound free to
    // play.
    if (running) {
        if (paused || meltdown) audio.stop(CompanionSoundCue::Channel::pet);
    } else {
        audio.stop();
    }
    owner_.icons().setReaderActive(owner_.iconCuriosityAllowed() && owner_.editor().settings().iconCuriosity &&
                                   !paused && !departed && !meltdown);

    // The pet stays visible during its farewell and counts as gone only once the departure is
    // over.
    const bool left = departed && !care.isDeparting();
    std::vector<DesktopPetSurface*> order;
    for (const auto& surface : surfaces_) order.push_back(surface.get());
    // The index belongs to the snapshot, so the first display stays first even if the list changes
    // during the loop.
    for (std::size_t index = 0; index < order.size(); ++index) {
        DesktopPetSurface* surface = order[index];
        if (!holdsSurface(surface) || surface->closed()) continue;
        // During a meltdown only the first display shows the baby.
        const bool extra = meltdown && index > 0;
        // Shown and paused are exact opposites here. In a meltdown on two displays the first
        // surface gets true and false, the second false and true.
        surface->setPresentation(running && !left && !extra, !running || left || extra);
    }
    if (!owner_.started_) return;
    // Asked anew instead of using the values from above, which the calls in the loop may have made
    // stale.
    audio.setBabyDistress(care.babyMeltdown() && owner_.desktopPresentationRunning(), owner_.editor().settings());
    owner_.changed();
}

void CompanionSurfaces::refreshDogAccidentOverlays() {
    // Groups accidents by display so that each is drawn once. While the presentation is not
    // running the groups stay empty, which clears the surfaces and closes the separate windows
    // below.
    std::map<std::string, std::vector<DogAccident>> groups;
    if (owner_.desktopPresentationRunning())
        for (const DogAccident& accident : owner_.care().animalCare().engine().state.dogAccidents)
            groups[accident.displayID].push_back(accident);

    const bool hidden = owner_.isHidden();
    for (const auto& surface : surfaces_) {
        if (hidden || !isReadyPet(*surface)) {
            surface->showDogAccidents({});
            continue;
        }
        std::vector<DogAccident> mine;
        // A surface with a ready pet takes its display's group out of the map, so what remains
        // needs a window of its own. With accidents on A and B and a pet only on A, B's group is
        // left over.
        if (const auto found = groups.find(surface->display().identity); found != groups.end()) {
            mine = std::move(found->second);
            groups.erase(found);
        }
        surface->showDogAccidents(mine);
    }

    // Accidents on a display that is not connected get no window, but they stay in the diary.
    std::vector<CompanionDisplay> kept;
    if (!groups.empty())
        for (CompanionDisplay& display : CompanionDisplay::connected(*owner_.services_.displays))
            if (groups.contains(display.identity)) kept.push_back(std::move(display));

    for (auto it = accidentWindows_.begin(); it != accidentWindows_.end();) {
        const bool wanted = std::any_of(kept.begin(), kept.end(),
                                        [&](const CompanionDisplay& display) { return display.identity == it->first; });
        if (wanted) {
            ++it;
            continue;
        }
        // Taken out of the map before it is closed, so the map never holds a closed window.
        std::unique_ptr<DogAccidentWindow> overlay = std::move(it->second);
        it = accidentWindows_.erase(it);
        overlay->close();
    }
    for (const CompanionDisplay& display : kept) {
        // The lookup adds an empty slot for a display seen for the first time, and the window is
        // then made in it.
        std::unique_ptr<DogAccidentWindow>& overlay = accidentWindows_[display.identity];
        if (!overlay)
            overlay = std::make_unique<DogAccidentWindow>(owner_.services_.stage->makeWindow(display.visibleFrame));
        overlay->show(groups[display.identity], display.visibleFrame, owner_.editor().settings().windowLevel);
    }
}

std::optional<DogPlacement> CompanionSurfaces::dogAccidentPlacement() const {
    if (!owner_.started_ || owner_.editor().species() != CompanionSpecies::dog || owner_.isHidden() ||
        owner_.care().isDeparting())
        return std::nullopt;
    for (const auto& surface : surfaces_) {
        // The place must come from a pet that is on screen and not paused, so other surfaces are
        // skipped.
        if (!surface->isReady() || !surface->requestedVisible() || surface->requestedPaused() || surface->hasDeparted())
            continue;
        // Renderer, pet renderer and animator may each be absent; that counts as having no place,
        // and the next surface is tried.
        PetRenderer* renderer = surface->renderer() ? surface->renderer()->petRenderer() : nullptr;
        const CatAnimator* animator = renderer ? renderer->animator() : nullptr;
        const std::optional<CatAnimator::AccidentPlace> place =
            animator ? animator->dogAccidentPosition() : std::nullopt;
        if (!place) continue;
        return DogPlacement{surface->display().identity, place->point.x, place->point.y, place->size};
    }
    return std::nullopt;
}

// ---- Events ---------------------------------------------------------------------------------

void CompanionSurfaces::rendererEvent(DesktopPetSurface& source, const PetRendererEvent& event) {
    // Surfaces leave the list before they are destroyed, so what they still report on the way out
    // stops here.
    if (!owner_.started_ || !holdsSurface(&source)) return;
    const bool speaking = speakingSurface() == &source;
    CompanionCare& care = owner_.care();

    if (const auto* status = event.as<PetRendererEvent::Status>()) {
        if (!speaking) return;
        // An activity enters the diary only while care is active and the pet is present, visible
        // and not in a meltdown. Taking the speaker alone keeps two displays from recording it
        // twice.
        if (status->status.phase == "active" && care.isVaviVezActive() && !owner_.isHidden() &&
            !care.hasDepartedInVaviVezMode() && !care.babyMeltdown()) {
            CompanionCareStore& store = care.activeCareStore();
            const bool soiledBefore = store.engine().state.babyDiaperSoiled.value_or(false);
            store.observeActivity(status->status.action, owner_.currentTime());
            // The renderer learns of the diaper through its configuration. The update is posted so
            // that a renderer is not reconfigured from within its own event.
            if (owner_.editor().species() == CompanionSpecies::human &&
                store.engine().state.babyDiaperSoiled.value_or(false) != soiledBefore)
                owner_.services_.loop->post([weak = owner_.weak()] {
                    if (const auto self = weak.lock()) (*self)->surfaces().applyConfiguration();
                });
        }
        owner_.changed();
    } else if (const auto* audio = event.as<PetRendererEvent::Audio>()) {
        // The speaker alone is heard, so pets on several displays do not play the same cue on top
        // of each other.
        if (care.babyMeltdown() || !speaking) return;
        owner_.audio_->play(audio->cue, audio->species, owner_.editor().settings(), owner_.isHidden());
    } else if (event.as<PetRendererEvent::Loading>()) {
        owner_.changed();
    } else if (const auto* failure = event.as<PetRendererEvent::AppearanceError>()) {
        VantryDiagnostics::shared().record("Pemberfold Tumbletoe appearance: " +
                                           TextCut::prefixGraphemes(failure->message, rendererMessageLimit));
        owner_.changed();
    } else if (const auto* error = event.as<PetRendererEvent::Error>()) {
        // A failed surface may no longer hold a ready pet, so its accidents may have to move to a
        // window of their own, and it may have been the last one a farewell was waiting for.
        refreshDogAccidentOverlays();
        VantryDiagnostics::shared().record("Pemberfold Tumbletoe renderer: " +
                                           TextCut::prefixGraphemes(error->message, rendererMessageLimit));
        finishFarewellWhenNoDisplayRemains();
        owner_.changed();
    } else if (event.as<PetRendererEvent::Ready>()) {
        // A surface that has just become ready takes over its display's accidents, and the
        // separate window closes.
        refreshDogAccidentOverlays();
        owner_.changed();
    } else if (event.as<PetRendererEvent::Departed>()) {
        refreshDogAccidentOverlays();
        finishFarewellWhenNoDisplayRemains();
        owner_.changed();
    }
}

void CompanionSurfaces::finishFarewellWhenNoDisplayRemains() {
    // Captures nothing and is handed the controller, so the posted task can carry a copy and ask
    // the same question later.
    const auto noPetLeft = [](const CompanionController& controller) {
        const auto& surfaces = controller.surfaces().list();
        return controller.care().isDeparting() &&
               std::none_of(surfaces.begin(), surfaces.end(), [](const auto& s) { return isReadyPet(*s); });
    };
    if (!noPetLeft(owner_)) return;
    // Posted so that the departure does not finish while a surface is still inside its event. The
    // question is asked again there, since the departure may have been cancelled meanwhile.
    owner_.services_.loop->post([weak = owner_.weak(), noPetLeft] {
        const auto self = weak.lock();
        if (self && noPetLeft(**self)) (*self)->care().finishDeparture();
    });
}

// ---- Environment and seasonal decorations ---------------------------------------------------

void CompanionSurfaces::environmentChanged(DisplayEnvironment::Change change) {
    if (!owner_.started_) return;
    if (change == DisplayEnvironment::Change::layout)
        owner_.icons().resetReading("Icon positions will update automatically for the current displays.");
    if (owner_.environmentAwake()) {
        pushSeasonalState();
        // Each further change restarts the delay, so a burst of display changes leads to a single
        // rebuild after the last one. The seasonal decorations do not wait for it.
        reconcileTask_.reset();
        platform::MainLoop& loop = *owner_.services_.loop;
        reconcileTask_ = platform::ScopedTimer(loop, loop.scheduleOnce(rebuildDelay, [weak = owner_.weak()] {
            if (const auto self = weak.lock()) (*self)->surfaces().reconcileSurfaces();
        }));
        return;
    }
    // Going to sleep takes effect at once: the waiting rebuild is dropped and a farewell in
    // progress is finished, since it could not be seen to its end.
    reconcileTask_.reset();
    owner_.care().refreshCareReminders(false);
    if (owner_.care().isDeparting()) owner_.care().finishDeparture();
    reconcilePlayback();
}

void CompanionSurfaces::configureSeasonalPresentation() {
    SeasonalPresentation* seasonal = owner_.services_.seasonal;
    if (!owner_.started_ || !seasonal) return;
    const CompanionSettings& settings = owner_.editor().settings();
    const platform::PropertyListDictionary values{
        {"seasonalTheme", platform::PropertyListValue(settings.seasonalTheme)},
        {"seasonalPlacement", platform::PropertyListValue(settings.windowLevel)},
    };
    // The callback captures nothing, so it does not depend on the controller still being there
    // when an error arrives.
    seasonal->configure(seasonalOwner_, values, [](const std::string& error) {
        VantryDiagnostics::shared().record("Pemberfold Tumbletoe seasonal theme: " +
                                           TextCut::prefixGraphemes(error, seasonalMessageLimit));
    });
}

} // namespace tumbletoe
