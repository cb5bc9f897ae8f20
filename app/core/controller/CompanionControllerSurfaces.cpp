/*
 * Matches the list of pet surfaces to the selected displays and keeps what they show in step with
 * the settings, the care state and the session. reconcileSurfaces decides which surfaces exist and
 * how they are configured, then reconcilePlayback decides which may show and run;
 * applyConfiguration just resends configurations to surfaces already there. Events return through
 * rendererEvent, which feeds care, sound, overlays and the end of a departure. A call into a
 * surface can re-enter the controller and alter surfaces_, so the loops that configure or present
 * surfaces walk a copy of raw pointers and check holdsSurface before each use.
 */
#include "app/core/controller/CompanionController.h"

#include <algorithm>
#include <map>
#include <utility>

#include "app/behaviour/PetCatalog.h"
#include "app/stage/CatAnimator.h"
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
// Both limits are applied by TextCut::prefixGraphemes, so they count graphemes and a cut message
// may hold more bytes than the number says.
constexpr std::size_t rendererMessageLimit = 8'192;
constexpr std::size_t seasonalMessageLimit = 1'024;

// A surface that is still loading counts as having no pet, so it neither speaks nor keeps a
// departure open.
bool isReadyPet(const DesktopPetSurface& surface) { return surface.isReady && !surface.hasDeparted; }

} // namespace

// An injected channel function takes precedence over the distribution's own. With a channel other
// than these two, the reader is kept inactive and iconTargets stays unset.
bool CompanionController::iconCuriosityAllowed() const {
    const std::string channel = services_.channel ? services_.channel() : AppDistribution::channel();
    return channel == "development" || channel == "retail";
}

// Compares addresses without dereferencing the argument, so a pointer kept across a call that may
// have destroyed its surface can be tested here.
bool CompanionController::holdsSurface(const DesktopPetSurface* surface) const {
    return std::any_of(surfaces_.begin(), surfaces_.end(),
                       [surface](const auto& held) { return held.get() == surface; });
}

// surfaces_ follows the order of the selected displays, so with two ready pets the first one
// speaks and the second one's status and audio events are ignored. Once the first departs, the
// next ready surface takes over. The result is null when no pet is ready.
DesktopPetSurface* CompanionController::speakingSurface() const {
    for (const auto& surface : surfaces_)
        if (isReadyPet(*surface)) return surface.get();
    return nullptr;
}

// Fills gaps only: a loop, clock or identifier already set in surfaceServices is kept.
DesktopPetSurfaceServices CompanionController::petSurfaceServices() const {
    DesktopPetSurfaceServices services = services_.surfaceServices;
    if (!services.loop) services.loop = services_.loop;
    if (!services.clock) services.clock = services_.clock;
    // The default identifier depends on species, breed and coat alone, so a change of size or
    // volume leaves it the same.
    if (!services.appearanceIdentifier) {
        services.appearanceIdentifier = [](const PetRendererConfiguration& configuration) {
            return PetCatalog::appearanceID(configuration.species, configuration.breed, configuration.coat);
        };
    }
    return services;
}

void CompanionController::pushSeasonalState() {
    if (services_.seasonal)
        services_.seasonal->setState(seasonalOwner_, desktopPresentationVisible(), !desktopPresentationRunning());
}

// ---- Surfaces -------------------------------------------------------------------------------

void CompanionController::reconcileSurfaces() {
    // This run does the work of any rebuild still waiting, so the timer is dropped first.
    reconcileTask_.reset();
    if (!started_) return;
    // While asleep, or once the pet has left, the surfaces are neither rebuilt nor reconfigured;
    // reconcilePlayback still runs to update what they present. A departure in progress passes
    // this test as long as the environment is awake.
    if (!environmentAwake() || (hasDepartedInVaviVezMode() && !isDeparting_)) {
        reconcilePlayback();
        return;
    }

    // The frame comes from the first connected display, not the first selected one, because icon
    // positions are converted with it even when the pet lives on another display. With nothing
    // connected it is empty and no icon targets are made.
    const std::vector<CompanionDisplay> connected = CompanionDisplay::connected(*services_.displays);
    if (connected.empty())
        primaryDisplayFrame_.reset();
    else
        primaryDisplayFrame_ = connected.front().frame;
    const std::vector<CompanionDisplay> selected = CompanionDisplay::selected(connected, settings_.displayID);

    // The new list in the order of the selected displays: the surfaces already on a display stay
    // (moved to its new frames), the others are made, except during a departure.
    std::vector<DesktopPetSurface*> order;
    std::vector<std::unique_ptr<DesktopPetSurface>> created;
    const std::weak_ptr<CompanionController*> weak = self_;
    for (const CompanionDisplay& display : selected) {
        const auto existing = std::find_if(surfaces_.begin(), surfaces_.end(), [&](const auto& surface) {
            return surface->display.identity == display.identity;
        });
        if (existing != surfaces_.end()) {
            DesktopPetSurface* surface = existing->get();
            // place may re-enter the controller and change surfaces_, which would invalidate the
            // iterator. The raw pointer is taken beforehand and kept only if the surface is still
            // held.
            surface->place(display);
            if (holdsSurface(surface)) order.push_back(surface);
            continue;
        }
        // A display that appears during a farewell gets no new pet, while surfaces already there
        // still follow their displays.
        if (isDeparting_) continue;
        auto surface = std::make_unique<DesktopPetSurface>(display, services_.stage->makeWindow(display.visibleFrame),
                                                           petSurfaceServices());
        // The weak handle makes an event that arrives after the controller has gone do nothing.
        surface->onEvent = [weak](DesktopPetSurface& source, const PetRendererEvent& event) {
            if (const auto self = weak.lock()) (*self)->rendererEvent(source, event);
        };
        order.push_back(surface.get());
        created.push_back(std::move(surface));
    }
    // Records which surfaces are new before the moves below empty created; the last loop loads
    // these and merely configures the others.
    std::vector<DesktopPetSurface*> made;
    for (const auto& surface : created) made.push_back(surface.get());
    std::vector<std::unique_ptr<DesktopPetSurface>> next;
    // Moves ownership into display order from either list. With surfaces on A and B while B and C
    // are selected, next becomes B, C, and A stays behind in surfaces_ to be dropped. A pointer
    // whose surface has gone meanwhile is found in neither list and skipped.
    for (DesktopPetSurface* wanted : order) {
        for (auto* list : {&surfaces_, &created}) {
            const auto found = std::find_if(list->begin(), list->end(),
                                            [wanted](const auto& surface) { return surface.get() == wanted; });
            if (found == list->end()) continue;
            next.push_back(std::move(*found));
            list->erase(found);
            break;
        }
    }
    // The new list is in place before the leftovers are destroyed, so an event raised by destroy
    // comes from a surface that is no longer held and is ignored.
    std::vector<std::unique_ptr<DesktopPetSurface>> dropped = std::move(surfaces_);
    surfaces_ = std::move(next);
    for (auto& surface : dropped) surface->destroy();
    dropped.clear();

    // Removing a display can take away the last departing pet, whose Departed event would then not
    // be accepted. The departure is therefore finished here if no ready pet remains, and no
    // configuration is sent while one does.
    if (isDeparting_) {
        if (std::none_of(surfaces_.begin(), surfaces_.end(), [](const auto& s) { return isReadyPet(*s); }))
            finishDeparture();
        else
            reconcilePlayback();
        return;
    }

    // A surface's report may reach the controller from any call below and change the list: each
    // surface is looked up again before it is used.
    order.clear();
    for (const auto& surface : surfaces_) order.push_back(surface.get());
    for (DesktopPetSurface* surface : order) {
        if (!started_ || !holdsSurface(surface)) continue;
        const PetRendererConfiguration configuration = rendererConfiguration(*surface);
        if (std::find(made.begin(), made.end(), surface) == made.end()) {
            surface->configure(configuration);
            continue;
        }
        if (surface->closed) continue;
        // A new surface is told whether it may show and run before its content is loaded. That
        // call may close or drop it, hence the second check before load.
        surface->setPresentation(!isHidden(), isPaused());
        if (!holdsSurface(surface) || surface->closed) continue;
        surface->load(configuration);
    }
    if (started_) reconcilePlayback();
}

// surfaces_ is emptied before any destroy runs, so rendererEvent rejects events raised during the
// teardown. Surfaces already closed are simply freed.
void CompanionController::discardPetSurfaces() {
    std::vector<std::unique_ptr<DesktopPetSurface>> taken = std::move(surfaces_);
    surfaces_.clear();
    for (auto& surface : taken)
        if (!surface->closed) surface->destroy();
}

// Does nothing while asleep or departing. Settings changed during sleep reach the surfaces through
// the reconcileSurfaces run that follows waking.
void CompanionController::applyConfiguration() {
    if (!started_ || !environmentAwake() || isDeparting_) return;
    std::vector<DesktopPetSurface*> order;
    for (const auto& surface : surfaces_) order.push_back(surface.get());
    for (DesktopPetSurface* surface : order)
        if (holdsSurface(surface)) surface->configure(rendererConfiguration(*surface));
}

PetRendererConfiguration CompanionController::rendererConfiguration(const DesktopPetSurface& surface) const {
    const CompanionSettings& s = settings_;
    const bool dog = s.speciesID == "dog";
    // Breed is looked up for dogs alone. Any other species, including "human", passes an empty
    // breed and the cat coat setting.
    const std::optional<CompanionAppearance> appearance =
        CompanionCatalog::appearance(s.speciesID, dog ? s.dogBreedID : std::string(), dog ? s.dogCoatID : s.catCoatID);

    PetRendererConfiguration c;
    c.name = s.name;
    // The catalog's identifiers replace the saved ones when it finds a match; otherwise the saved
    // settings go through unchanged.
    c.species = appearance ? std::string(appearance->speciesID) : s.speciesID;
    c.breed = appearance ? std::string(appearance->breedID) : (dog ? s.dogBreedID : std::string());
    c.coat = appearance ? std::string(appearance->coatID) : (dog ? s.dogCoatID : s.catCoatID);
    c.cursorPlay = s.interactionMode == PetInteractionMode::cursor;
    // Uses the species resolved above, so it has to follow the assignment of c.species.
    c.automaticActivities = s.automaticActivities(c.species);
    c.activityRestSeconds = s.activityRestSeconds;
    c.size = s.size;
    c.energy = s.energy;
    // Off in stay mode only; cursor mode turns on both cursorPlay and autoPlay.
    c.autoPlay = s.interactionMode != PetInteractionMode::stay;
    c.audio = s.audioEnabled;
    c.volume = s.volume;
    c.quality = "high";

    const bool care = isVaviVezActive();
    const CompanionCareState& diary = activeCareStore().engine().state;
    c.careMode = care;
    // Outside care mode the mood is fixed to "content", so a mood held in the store does not show
    // on the pet.
    c.careMood = care ? std::string(rawValue(activeCareStore().engine().mood())) : "content";
    c.baby = s.baby;
    c.babyMeltdown = babyMeltdown();
    c.babyDiaperSoiled = s.speciesID == "human" && care && diary.babyDiaperSoiled.value_or(false);
    c.seasonalPlacement = s.windowLevel;
    // Global icon positions are converted for this surface's own display, so two displays receive
    // different targets from the same read.
    if (iconCuriosityAllowed() && s.iconCuriosity && primaryDisplayFrame_)
        c.iconTargets = surface.display.localIconPositions(iconPositions_, *primaryDisplayFrame_);
    return c;
}

// ---- Playback -------------------------------------------------------------------------------

void CompanionController::reconcilePlayback() {
    if (!started_) return;
    pushSeasonalState();
    refreshDogAccidentOverlays();
    // May end the companion's run, so started_ is tested again, and the flags below are read only
    // afterwards.
    reconcileDepartureBulletin();
    if (!started_) return;

    const bool running = desktopPresentationRunning();
    const bool paused = isPaused();
    const bool meltdown = babyMeltdown();
    const bool departed = hasDepartedInVaviVezMode();
    // While the presentation runs, a pause or meltdown silences the pet channel and leaves the
    // others alone; when it does not run, all sound is stopped.
    if (running) {
        if (paused || meltdown) audio_->stop(CompanionSoundCue::Channel::pet);
    } else {
        audio_->stop();
    }
    iconReader_->setActive(iconCuriosityAllowed() && settings_.iconCuriosity && !paused && !departed && !meltdown);

    // True once a departure is complete. While it is still in progress the surfaces stay visible
    // so the pet can be seen leaving.
    const bool left = departed && !isDeparting_;
    std::vector<DesktopPetSurface*> order;
    for (const auto& surface : surfaces_) order.push_back(surface.get());
    for (std::size_t index = 0; index < order.size(); ++index) {
        DesktopPetSurface* surface = order[index];
        if (!holdsSurface(surface) || surface->closed) continue;
        // During a meltdown only the first display shows the baby.
        const bool extra = meltdown && index > 0;
        // The second flag is the exact negation of the first, so a surface is either shown and
        // unpaused or hidden and paused. In a meltdown on two displays, index 0 gets (true, false)
        // and index 1 gets (false, true).
        surface->setPresentation(running && !left && !extra, !running || left || extra);
    }
    if (!started_) return;
    // Asks for the state again instead of reusing the locals, since the setPresentation calls may
    // have changed it.
    audio_->setBabyDistress(babyMeltdown() && desktopPresentationRunning(), settings_);
    changed();
}

// Shares the accidents out by display: a ready pet's surface draws those of its own display, and a
// separate window draws those of any other connected display. With accidents on A and B and a
// ready pet on A alone, A's surface takes its group and B gets a window. When nothing may be
// visible the groups are empty, so surfaces are cleared and windows closed.
void CompanionController::refreshDogAccidentOverlays() {
    std::map<std::string, std::vector<DogAccident>> groups;
    if (desktopPresentationVisible())
        for (const DogAccident& accident : animalCare_->engine().state.dogAccidents)
            groups[accident.displayID].push_back(accident);

    const bool hidden = isHidden();
    for (const auto& surface : surfaces_) {
        // The group is left in place for a surface that is not ready, so its accidents can go to a
        // separate window until the Ready event moves them back.
        if (hidden || !isReadyPet(*surface)) {
            surface->showDogAccidents({});
            continue;
        }
        std::vector<DogAccident> mine;
        if (const auto found = groups.find(surface->display.identity); found != groups.end()) {
            mine = std::move(found->second);
            // Erasing the group marks it as drawn; whatever remains after this loop needs a
            // window.
            groups.erase(found);
        }
        surface->showDogAccidents(mine);
    }

    std::vector<CompanionDisplay> kept;
    if (!groups.empty())
        for (CompanionDisplay& display : CompanionDisplay::connected(*services_.displays))
            if (groups.contains(display.identity)) kept.push_back(std::move(display));

    for (auto it = accidentWindows_.begin(); it != accidentWindows_.end();) {
        const bool wanted = std::any_of(kept.begin(), kept.end(),
                                        [&](const CompanionDisplay& display) { return display.identity == it->first; });
        if (wanted) {
            ++it;
            continue;
        }
        // Taken out of the map before it is closed, so accidentWindows_ does not list a window
        // that is closing.
        std::unique_ptr<DogAccidentWindow> overlay = std::move(it->second);
        it = accidentWindows_.erase(it);
        overlay->close();
    }
    for (const CompanionDisplay& display : kept) {
        // The lookup inserts a null entry for a new display, and a window is made just then; an
        // existing window is reused with the current frame and level.
        std::unique_ptr<DogAccidentWindow>& overlay = accidentWindows_[display.identity];
        if (!overlay) overlay = std::make_unique<DogAccidentWindow>(services_.stage->makeWindow(display.visibleFrame));
        overlay->show(groups[display.identity], display.visibleFrame, settings_.windowLevel);
    }
}

// Gives the first spot offered by a dog that is ready, shown, unpaused and not departed. A surface
// without a renderer, animator or offered place is passed over, and the result is empty if none
// qualifies.
std::optional<DogPlacement> CompanionController::dogAccidentPlacement() const {
    if (!started_ || settings_.speciesID != "dog" || isPaused() || isDeparting_) return std::nullopt;
    for (const auto& surface : surfaces_) {
        if (!surface->isReady || !surface->requestedVisible || surface->requestedPaused || surface->hasDeparted)
            continue;
        PetRenderer* renderer = surface->renderer ? surface->renderer->petRenderer() : nullptr;
        const CatAnimator* animator = renderer ? renderer->animator() : nullptr;
        const std::optional<CatAnimator::AccidentPlace> place =
            animator ? animator->dogAccidentPosition() : std::nullopt;
        if (!place) continue;
        return DogPlacement{surface->display.identity, place->point.x, place->point.y, place->size};
    }
    return std::nullopt;
}

// ---- Events ---------------------------------------------------------------------------------

void CompanionController::rendererEvent(DesktopPetSurface& source, const PetRendererEvent& event) {
    if (!started_ || !holdsSurface(&source)) return;
    const bool speaking = speakingSurface() == &source;

    if (const auto* status = event.as<PetRendererEvent::Status>()) {
        // The same activity may be reported from several displays; taking the speaking surface's
        // report alone records it once.
        if (!speaking) return;
        if (status->status.phase == "active" && isVaviVezActive() && !isPaused() && !hasDepartedInVaviVezMode() &&
            !babyMeltdown()) {
            CompanionCareStore& store = activeCareStore();
            const bool soiledBefore = store.engine().state.babyDiaperSoiled.value_or(false);
            store.observeActivity(status->status.action, now());
            // Configurations carry the diaper state, so they are resent when the recorded activity
            // flips it, for example from false to true. The work is posted so that surfaces are
            // not reconfigured inside the renderer's own event call.
            if (settings_.speciesID == "human" && store.engine().state.babyDiaperSoiled.value_or(false) != soiledBefore)
                services_.loop->post([weak = std::weak_ptr(self_)] {
                    if (const auto self = weak.lock()) (*self)->applyConfiguration();
                });
        }
        changed();
    } else if (const auto* audio = event.as<PetRendererEvent::Audio>()) {
        if (babyMeltdown() || !speaking) return;
        audio_->play(audio->cue, audio->species, settings_, isPaused());
    } else if (event.as<PetRendererEvent::Loading>()) {
        changed();
    } else if (const auto* failure = event.as<PetRendererEvent::AppearanceError>()) {
        VantryDiagnostics::shared().record("Pemberfold Tumbletoe appearance: " +
                                           TextCut::prefixGraphemes(failure->message, rendererMessageLimit));
        changed();
    } else if (const auto* error = event.as<PetRendererEvent::Error>()) {
        // A failed surface may no longer be ready, in which case its accidents move to a separate
        // window. The failure may also have removed the last pet a farewell was waiting for.
        refreshDogAccidentOverlays();
        VantryDiagnostics::shared().record("Pemberfold Tumbletoe renderer: " +
                                           TextCut::prefixGraphemes(error->message, rendererMessageLimit));
        finishFarewellWhenNoDisplayRemains();
        changed();
    } else if (event.as<PetRendererEvent::Ready>()) {
        // A surface that has become ready takes over its display's accidents, and the separate
        // window there is closed.
        refreshDogAccidentOverlays();
        changed();
    } else if (event.as<PetRendererEvent::Departed>()) {
        refreshDogAccidentOverlays();
        finishFarewellWhenNoDisplayRemains();
        changed();
    }
}

// The condition is tested now and again when the posted task runs, because a new surface state or
// the end of the departure may come in between. Posting keeps finishDeparture out of the surface's
// event call.
void CompanionController::finishFarewellWhenNoDisplayRemains() {
    const auto noPetLeft = [](const CompanionController& controller) {
        return controller.isDeparting_ && std::none_of(controller.surfaces_.begin(), controller.surfaces_.end(),
                                                       [](const auto& s) { return isReadyPet(*s); });
    };
    if (!noPetLeft(*this)) return;
    services_.loop->post([weak = std::weak_ptr(self_), noPetLeft] {
        const auto self = weak.lock();
        if (self && noPetLeft(**self)) (*self)->finishDeparture();
    });
}

// ---- Environment and seasonal decorations ---------------------------------------------------

void CompanionController::environmentChanged(DisplayEnvironment::Change change) {
    if (!started_) return;
    // Stored positions belong to the old layout. The timer and the running request are cancelled
    // before the positions are cleared, so an old read does not bring them back.
    if (change == DisplayEnvironment::Change::layout) {
        iconReader_->refreshTimer.reset();
        iconReader_->cancelRequest();
        iconPositions_.clear();
        iconMessage_ = "Icon positions will update automatically for the current displays.";
    }
    if (environmentAwake()) {
        pushSeasonalState();
        reconcileTask_.reset();
        // Each change restarts the wait, so a burst leads to one rebuild: with changes at 0 and
        // 0.1, it comes at 0.35.
        reconcileTask_ = platform::ScopedTimer(
            *services_.loop, services_.loop->scheduleOnce(rebuildDelay, [weak = std::weak_ptr(self_)] {
                if (const auto self = weak.lock()) (*self)->reconcileSurfaces();
            }));
        return;
    }
    reconcileTask_.reset();
    refreshCareReminders(false);
    // A farewell cannot play out while asleep, so it is ended at once, before reconcilePlayback
    // reads the departure state.
    if (isDeparting_) finishDeparture();
    reconcilePlayback();
}

void CompanionController::configureSeasonalPresentation() {
    if (!started_ || !services_.seasonal) return;
    const platform::PropertyListDictionary values{
        {"seasonalTheme", platform::PropertyListValue(settings_.seasonalTheme)},
        {"seasonalPlacement", platform::PropertyListValue(settings_.windowLevel)},
    };
    // The callback captures nothing, so it may run after the controller has gone.
    services_.seasonal->configure(seasonalOwner_, values, [](const std::string& error) {
        VantryDiagnostics::shared().record("Pemberfold Tumbletoe seasonal theme: " +
                                           TextCut::prefixGraphemes(error, seasonalMessageLimit));
    });
}

} // namespace tumbletoe
