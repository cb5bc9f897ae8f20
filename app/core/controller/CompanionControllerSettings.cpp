/*
 * Turns the user's choices into saved settings and brings the running companion in line with them.
 * editSettings() changes the record in memory, saves the care diaries when the species changes and
 * then the record itself; a refusal at any of these steps restores the previous record. On success
 * settingsDidChange() compares old and new and adjusts sound, surfaces, icons and reminders.
 * Choices that alter who is cared for or whether the pet is shown advance care first, so that past
 * time counts under the old settings.
 */
#include "app/core/controller/CompanionController.h"

#include <algorithm>
#include <utility>

#include "app/stage/DepartureAnchor.h"

// Settings edits: every change of the settings record goes through editSettings(), which saves
// only the changed keys and then reconfigures what the change concerns. Launch at login and the
// care reminders are switched outside first and only then mirrored into the record.
namespace tumbletoe {

namespace {

// Humans have a care track apart from the animals: dog to cat stays on one track, dog to human
// changes it.
bool isHuman(const std::string& speciesID) { return speciesID == "human"; }

// Uses only the fields of the selected species, so a new dog coat makes no difference while a cat
// is selected. Empty when the catalog knows no such appearance.
std::string appearanceOf(const CompanionSettings& settings) {
    const bool dog = settings.speciesID == "dog";
    const std::optional<CompanionAppearance> appearance = CompanionCatalog::appearance(
        settings.speciesID, dog ? settings.dogBreedID : std::string(), dog ? settings.dogCoatID : settings.catCoatID);
    return appearance ? std::string(appearance->identifier) : std::string();
}

bool editionHasIconCuriosity(const std::string& channel) { return channel == "development" || channel == "retail"; }

} // namespace

std::string CompanionController::distributionChannel() const {
    return services_.channel ? services_.channel() : AppDistribution::channel();
}

void CompanionController::resetIconReading(const std::string& message) {
    // Scheduled and running reads are dropped before the positions are cleared, since they belong
    // to the state being left.
    iconReader_->refreshTimer.reset();
    iconReader_->cancelRequest();
    iconPositions_.clear();
    iconMessage_ = message;
}

void CompanionController::editSettings(const std::function<void(CompanionSettings&)>& change) {
    const CompanionSettings previous = settings_;
    // Fetched before the change, because the active store follows the species in the record.
    CompanionCareStore& previousStore = activeCareStore();
    const bool meltdownBefore = babyMeltdown();

    change(settings_);
    settings_.normalize();
    // Compared after normalizing, so an edit that normalizing undoes is neither saved nor
    // announced.
    if (settings_ == previous) return;

    // Puts the whole record back and refreshes the owner, so that a control already flipped by the
    // user returns to the kept value.
    const auto refuse = [&] {
        settings_ = previous;
        changed();
    };
    if (settings_.speciesID != previous.speciesID) {
        if (meltdownBefore) return refuse();
        const double time = now();
        const bool trackChanged = isHuman(previous.speciesID) != isHuman(settings_.speciesID);
        CompanionCareStore& nextStore = activeCareStore();
        // The other track was not on stage, so its time is brought up to now as not shown.
        if (trackChanged) nextStore.advance(time, false);
        // Both diaries are saved ahead of the record: if either fails, the species stays as it
        // was. Unreadable diaries are not written.
        if (previousStore.engine().state.enabled && previousStore.readable() && !previousStore.save(time))
            return refuse();
        if (trackChanged && nextStore.readable() && !nextStore.save(time)) return refuse();
    }
    // The preference store has put its own values back when this fails.
    if (!settings_.save(companionPreferences_, previous)) return refuse();

    ++settingsRevision_;
    settingsDidChange(previous);
}

void CompanionController::settingsDidChange(const CompanionSettings& previous) {
    activeCareStore().speciesID = settings_.speciesID;

    // A different track means a different pet, so the walk, its timer, the distress sound and the
    // surfaces of the old one all end here.
    if (isHuman(previous.speciesID) != isHuman(settings_.speciesID)) {
        activeCareStore().advance(now(), !settings_.hidden);
        audio_->stop(CompanionSoundCue::Channel::babyDistress);
        departureDeadline_.reset();
        isDeparting_ = false;
        discardPetSurfaces();
        reconcileSurfaces();
        // Comes after the surfaces are made, because the walk needs one that is ready; without it
        // the departure finishes directly.
        if (hasDepartedInVaviVezMode()) beginDeparture();
    }
    // A reminder raised for the old name or species no longer fits the pet.
    if (settings_.name != previous.name || settings_.speciesID != previous.speciesID)
        notifications_->clearOwnedReminder(true);
    if (settings_.seasonalTheme != previous.seasonalTheme) audio_->stop(CompanionSoundCue::Channel::seasonal);
    if (settings_.seasonalTheme != previous.seasonalTheme || settings_.windowLevel != previous.windowLevel)
        configureSeasonalPresentation();
    if (appearanceOf(settings_) != appearanceOf(previous)) audio_->stop(CompanionSoundCue::Channel::pet);

    if (editionHasIconCuriosity(distributionChannel()) && settings_.iconCuriosity) {
        // Positions read for one display mean nothing on another.
        if (settings_.displayID != previous.displayID)
            resetIconReading("Updating icon positions for your display\u2026");
    } else {
        resetIconReading("Desktop curiosity is off.");
    }

    // A pet that has left cannot walk off while the presentation is stopped, for instance after
    // hiding. The position is stored only without a walk, since beginDeparture() already stored
    // it.
    if (hasDepartedInVaviVezMode() && !desktopPresentationRunning()) {
        if (!isDeparting_) storeLastDesktopPosition();
        finishDeparture();
    }
    audio_->apply(settings_);
    // Another display choice can add or remove surfaces; any other change only reconfigures those
    // present.
    if (settings_.displayID == previous.displayID)
        applyConfiguration();
    else
        reconcileSurfaces();
    reconcilePlayback();
    refreshCareReminders(false);
    changed();
}

void CompanionController::selectSpecies(const std::string& speciesID) {
    if (babyMeltdown() || settings_.speciesID == speciesID) return;
    if (std::find(CompanionCatalog::speciesIDs.begin(), CompanionCatalog::speciesIDs.end(), speciesID) ==
        CompanionCatalog::speciesIDs.end())
        return;
    // Charges the time up to now to the species being left.
    advanceCare(false);
    editSettings([&](CompanionSettings& settings) { settings.speciesID = speciesID; });
}

void CompanionController::selectAppearance(const std::string& appearanceID) {
    const std::optional<CompanionAppearance> appearance = CompanionCatalog::appearance(appearanceID);
    if (!appearance) return;
    advanceCare(false);
    editSettings([&](CompanionSettings& settings) {
        // An appearance brings its species along. Only that species' coat fields are written, so
        // going from a dog to a cat leaves the dog's breed and coat for a later return.
        settings.speciesID = appearance->speciesID;
        if (appearance->speciesID == "dog") {
            settings.dogBreedID = appearance->breedID;
            settings.dogCoatID = appearance->coatID;
        } else if (appearance->speciesID == "cat") {
            settings.catCoatID = appearance->coatID;
        }
    });
}

void CompanionController::toggleHidden() {
    // One reading serves both advances: the first settles the past under the old visibility, and
    // the second, at the same moment, applies the new one without adding time.
    const double time = now();
    CompanionCareStore& store = activeCareStore();
    store.advance(time, !settings_.hidden);
    // Saved before the flip, so a failure leaves both the visibility and the record untouched.
    if (store.engine().state.enabled && store.readable() && !store.save(time)) {
        warn("Could not save pet care",
             "Your pet's visibility has been kept. Try again after checking available disk space.");
        return;
    }
    editSettings([](CompanionSettings& settings) { settings.hidden = !settings.hidden; });
    // Care decays only while the pet is shown.
    activeCareStore().advance(time, !settings_.hidden);
    refreshCareReminders(false);
}

void CompanionController::setInteractionMode(PetInteractionMode mode) {
    if (!started_ || settings_.hidden || settings_.interactionMode == mode || hasDepartedInVaviVezMode() ||
        babyMeltdown())
        return;
    editSettings([mode](CompanionSettings& settings) { settings.interactionMode = mode; });
    // The edit may have been refused; the pet must not act out a mode that is not in effect.
    if (settings_.interactionMode != mode) return;

    std::string action;
    if (mode == PetInteractionMode::cursor) {
        if (isVaviVezActive()) {
            // Playing with the cursor counts as care, but only while care is active.
            activeCareStore().applyCare("cursor", settings_.speciesID, now(), false);
            refreshCareReminders(false);
        }
        action = "cursor";
    } else if (mode == PetInteractionMode::stay) {
        action = "idle";
    }
    if (!action.empty()) {
        for (std::size_t index = 0; index < surfaces_.size(); ++index) {
            DesktopPetSurface& surface = *surfaces_[index];
            if (surface.closed) continue;
            // The candidate is asked only when the surface has no current renderer.
            if (surface.renderer)
                surface.renderer->requestAction(action);
            else if (surface.candidateRenderer)
                surface.candidateRenderer->requestAction(action);
        }
    }
    changed();
}

void CompanionController::setIconCuriosityFromUser(bool enabled) {
    if (!editionHasIconCuriosity(distributionChannel())) return;
    editSettings([enabled](CompanionSettings& settings) { settings.iconCuriosity = enabled; });
    // Reads even if curiosity was already on. After a refused edit nothing is read, because
    // readDesktopIcons() checks the setting itself.
    if (enabled) readDesktopIcons();
}

void CompanionController::setStartOnLogin(bool enabled) {
    const std::string& key = login_->requestedPreferenceKey();
    // Kept for the way back: the preference is written before the login item is switched, and must
    // be restored if the switch fails.
    const std::optional<VantryPreferences::Value> kept = preferences_.object(key);
    if (!preferences_.setValues({{key, VantryPreferences::Value(enabled)}})) {
        // A false result means the controller is gone, so not even changed() may be called.
        if (!warn("Could not save the login setting",
                  "Check available disk space and try changing the login setting again."))
            return;
    } else if (login_->setEnabled(enabled)) {
        if (settings_.startOnLogin != enabled) {
            settings_.startOnLogin = enabled;
            ++settingsRevision_;
        }
    } else {
        // The error text is read after this and extended if the old value could not be put back,
        // so one alert reports both failures.
        const bool restored = preferences_.set(kept, key);
        std::string text = login_->lastError();
        if (!restored) text += " The previous login preference could not be restored.";
        if (!warn("Could not change the login setting", text)) return;
    }
    changed();
}

void CompanionController::setNotificationsFromUser(bool enabled) {
    // Turning reminders on needs a present pet under readable, active care. Turning them off is
    // possible in any state.
    if (enabled &&
        (!isVaviVezActive() || hasDepartedInVaviVezMode() || babyMeltdown() || !activeCareStore().readable()))
        return;
    if (notifications_->setEnabledFromUser(enabled)) {
        if (settings_.notificationsEnabled != enabled) {
            settings_.notificationsEnabled = enabled;
            ++settingsRevision_;
        }
        refreshCareReminders(false);
    } else if (!warn("Could not save reminder settings",
                     "Check available disk space and try changing the reminder setting again.")) {
        return;
    }
    changed();
}

} // namespace tumbletoe
