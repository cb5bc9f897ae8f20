/*
 * Applies edits to the settings record as small transactions. editSettings() takes a snapshot,
 * runs the change, saves the care diaries that a species switch touches, saves the record and then
 * lets settingsDidChange() pass the result to care, surfaces, audio and icons; a refused step puts
 * the snapshot back. The methods that switch species, appearance or visibility first bring care up
 * to the present, so that elapsed time is counted under the old settings. Launch at login and
 * reminders take another path and write their mirrored field directly. The record, its decoded
 * species and the revision counter have to stay in step throughout.
 */
#include "app/core/controller/CompanionSettingsEditor.h"

#include <utility>

#include "app/core/controller/CompanionController.h"

// Settings edits: every change of the settings record goes through editSettings(), which saves
// only the changed keys and then reconfigures what the change concerns. Launch at login and the
// care reminders are switched outside first and only then mirrored into the record.
namespace tumbletoe {

namespace {

// Settings are normalised: their species is one of the catalogue's.
CompanionSpecies speciesOf(const CompanionSettings& settings) {
    return companionSpeciesFromRawValue(settings.speciesID).value_or(CompanionSpecies::cat);
}

// Only dogs have a breed, so other species are looked up with an empty one and the cat coat.
// Because the active species decides what is read, editing the dog coat while a cat is selected
// gives the same identifier as before.
std::string appearanceOf(const CompanionSettings& settings, CompanionSpecies species) {
    const bool dog = species == CompanionSpecies::dog;
    const std::optional<CompanionAppearance> appearance = CompanionCatalog::appearance(
        settings.speciesID, dog ? settings.dogBreedID : std::string(), dog ? settings.dogCoatID : settings.catCoatID);
    return appearance ? std::string(appearance->identifier) : std::string();
}

bool isHuman(CompanionSpecies species) { return species == CompanionSpecies::human; }

} // namespace

// The initialisers rely on the order of the members: the record is loaded before its species is
// decoded. The owner's preferences and services must already exist at this point.
CompanionSettingsEditor::CompanionSettingsEditor(CompanionController& owner)
    : owner_(owner), settings_(CompanionSettings::load(owner.companionPreferences_)), species_(speciesOf(settings_)) {
    const CompanionControllerServices& services = owner_.services_;
    login_ = std::make_unique<VantryLoginItemController>(
        owner_.preferences_, "Pemberfold Tumbletoe", "PemberfoldTumbletoe", "StartOnLogin", true, *services.opener,
        services.loginLocation ? *services.loginLocation : VantryLoginItemController::Location::current());
}

CompanionSettingsEditor::~CompanionSettingsEditor() = default;

// Changes the record in memory and saves nothing; setNotificationsFromUser() calls it once the
// reminders themselves have been switched.
void CompanionSettingsEditor::mirrorNotificationsEnabled(bool enabled) {
    if (enabled == settings_.notificationsEnabled) return;
    settings_.notificationsEnabled = enabled;
    ++settingsRevision_;
}

// The change works directly on the live record, with the snapshot as the way back. No result is
// returned, so a caller that must know whether the edit held compares the record afterwards, as
// setInteractionMode() does.
void CompanionSettingsEditor::editSettings(const std::function<void(CompanionSettings&)>& change) {
    CompanionCare& care = owner_.care();
    const CompanionSettings previous = settings_;
    const CompanionSpecies previousSpecies = species_;
    // The store and the meltdown are read before the edit, because both answers can differ once
    // the species has changed.
    CompanionCareStore& previousStore = care.activeCareStore();
    const bool meltdownBefore = care.babyMeltdown();

    change(settings_);
    settings_.normalize();
    species_ = speciesOf(settings_);
    // Compared after normalising, so an edit that comes back to the old values ends here without a
    // save, a new revision or a notification.
    if (settings_ == previous) return;

    // Restores the record and species only; a diary that was advanced or saved on the way stays as
    // it is.
    const auto refuse = [&] {
        settings_ = previous;
        species_ = previousSpecies;
        owner_.changed();
    };
    if (species_ != previousSpecies) {
        // This also covers selectAppearance(), which has no meltdown check of its own. Edits that
        // keep the species still go through.
        if (meltdownBefore) return refuse();
        const double time = owner_.currentTime();
        // Humans and animals keep separate diaries: cat to dog stays in one, cat to human moves to
        // the other.
        const bool trackChanged = isHuman(previousSpecies) != isHuman(species_);
        CompanionCareStore& nextStore = care.activeCareStore();
        // Brings the diary being entered up to now as not shown, so that the time it lay idle does
        // not count as time on screen.
        if (trackChanged) nextStore.advance(time, false);
        // An unreadable diary, or one with care switched off, is passed over and does not block
        // the switch.
        if (previousStore.engine().state.enabled && previousStore.readable() && !previousStore.save(time))
            return refuse();
        if (trackChanged && nextStore.readable() && !nextStore.save(time)) return refuse();
    }
    // The preference store has put its own values back when this fails.
    if (!settings_.save(owner_.companionPreferences_, previous)) return refuse();

    // Raised before the reconfiguration, so code called from there already sees the new revision.
    ++settingsRevision_;
    settingsDidChange(previous, previousSpecies);
}

void CompanionSettingsEditor::settingsDidChange(const CompanionSettings& previous, CompanionSpecies previousSpecies) {
    CompanionCare& care = owner_.care();
    CompanionSurfaces& surfaces = owner_.surfaces();
    CompanionAudio& audio = *owner_.audio_;
    care.activeCareStore().speciesID = settings_.speciesID;

    if (isHuman(previousSpecies) != isHuman(species_)) {
        care.activeCareStore().advance(owner_.currentTime(), !settings_.hidden);
        audio.stop(CompanionSoundCue::Channel::babyDistress);
        // A departure still under way would keep reconcileSurfaces() from making new surfaces, so
        // it is cancelled before the old ones are discarded.
        care.cancelDeparture();
        surfaces.discardPetSurfaces();
        surfaces.reconcileSurfaces();
        // The diary just entered may hold a pet that has already departed, for which the call
        // above made no surfaces.
        if (care.hasDepartedInVaviVezMode()) care.beginDeparture();
    }
    if (settings_.name != previous.name || species_ != previousSpecies) care.notifications().clearOwnedReminder(true);
    if (settings_.seasonalTheme != previous.seasonalTheme) audio.stop(CompanionSoundCue::Channel::seasonal);
    // The window level is also the seasonal placement, so a change of either is passed on.
    if (settings_.seasonalTheme != previous.seasonalTheme || settings_.windowLevel != previous.windowLevel)
        surfaces.configureSeasonalPresentation();
    if (appearanceOf(settings_, species_) != appearanceOf(previous, previousSpecies))
        audio.stop(CompanionSoundCue::Channel::pet);

    // While curiosity is on, only another display makes the reading stale; otherwise each edit
    // resets it, whichever key changed.
    if (owner_.iconCuriosityAllowed() && settings_.iconCuriosity) {
        if (settings_.displayID != previous.displayID)
            owner_.icons().resetReading("Updating icon positions for your display\u2026");
    } else {
        owner_.icons().resetReading("Desktop curiosity is off.");
    }

    // A farewell cannot go on while nothing is presented, so hiding the pet ends it. The position
    // is read from the surfaces, hence before finishDeparture().
    if (care.hasDepartedInVaviVezMode() && !owner_.desktopPresentationRunning()) {
        if (!care.isDeparting()) surfaces.storeLastDesktopPosition();
        care.finishDeparture();
    }
    audio.apply(settings_);
    if (settings_.displayID == previous.displayID)
        surfaces.applyConfiguration();
    else
        surfaces.reconcileSurfaces();
    // Configuring does not touch visibility: hiding the pet keeps the display, so it takes effect
    // through this call.
    surfaces.reconcilePlayback();
    care.refreshCareReminders(false);
    owner_.changed();
}

void CompanionSettingsEditor::selectSpecies(const std::string& speciesID) {
    const std::optional<CompanionSpecies> species = companionSpeciesFromRawValue(speciesID);
    if (owner_.care().babyMeltdown() || !species || species_ == *species) return;
    owner_.care().advanceCare(false);
    editSettings([&](CompanionSettings& settings) { settings.speciesID = speciesID; });
}

void CompanionSettingsEditor::selectAppearance(const std::string& appearanceID) {
    const std::optional<CompanionAppearance> appearance = CompanionCatalog::appearance(appearanceID);
    if (!appearance) return;
    const std::optional<CompanionSpecies> species = companionSpeciesFromRawValue(appearance->speciesID);
    owner_.care().advanceCare(false);
    editSettings([&](CompanionSettings& settings) {
        settings.speciesID = appearance->speciesID;
        // The choices of the other species are left alone, so a dog's breed and coat are still in
        // the record after a spell as a cat. A human appearance sets the species alone.
        if (species == CompanionSpecies::dog) {
            settings.dogBreedID = appearance->breedID;
            settings.dogCoatID = appearance->coatID;
        } else if (species == CompanionSpecies::cat) {
            settings.catCoatID = appearance->coatID;
        }
    });
}

void CompanionSettingsEditor::toggleHidden() {
    CompanionCare& care = owner_.care();
    const double time = owner_.currentTime();
    CompanionCareStore& store = care.activeCareStore();
    // Settles the time so far under the old visibility. The second advance below uses the same
    // time, so it adds no interval and only carries the new visibility forward; after a refused
    // edit it carries the old one.
    store.advance(time, !settings_.hidden);
    if (store.engine().state.enabled && store.readable() && !store.save(time)) {
        owner_.warn("Could not save pet care",
                    "Your pet's visibility has been kept. Try again after checking available disk space.");
        return;
    }
    editSettings([](CompanionSettings& settings) { settings.hidden = !settings.hidden; });
    // Care decays only while the pet is shown.
    care.activeCareStore().advance(time, !settings_.hidden);
    care.refreshCareReminders(false);
}

void CompanionSettingsEditor::setInteractionMode(PetInteractionMode mode) {
    CompanionCare& care = owner_.care();
    if (!owner_.started_ || settings_.hidden || settings_.interactionMode == mode || care.hasDepartedInVaviVezMode() ||
        care.babyMeltdown())
        return;
    editSettings([mode](CompanionSettings& settings) { settings.interactionMode = mode; });
    // The edit may have been refused and undone; the pets must not then start the action of a mode
    // that was not saved.
    if (settings_.interactionMode != mode) return;

    std::string action;
    if (mode == PetInteractionMode::cursor) {
        if (care.isVaviVezActive()) {
            care.activeCareStore().applyCare("cursor", settings_.speciesID, owner_.currentTime(), false);
            care.refreshCareReminders(false);
        }
        action = "cursor";
    } else if (mode == PetInteractionMode::stay) {
        action = "idle";
    }
    if (!action.empty()) owner_.surfaces().requestRendererAction(action);
    owner_.changed();
}

void CompanionSettingsEditor::setIconCuriosityFromUser(bool enabled) {
    if (!owner_.iconCuriosityAllowed()) return;
    editSettings([enabled](CompanionSettings& settings) { settings.iconCuriosity = enabled; });
    // settingsDidChange() resets readings but does not start one, so switching on asks for it
    // here.
    if (enabled) owner_.icons().readDesktopIcons();
}

void CompanionSettingsEditor::setStartOnLogin(bool enabled) {
    VantryPreferences& preferences = owner_.preferences_;
    const std::string& key = login_->requestedPreferenceKey();
    // Kept so that the preference can go back to its earlier state, including having no value, if
    // the login entry cannot be switched.
    const std::optional<VantryPreferences::Value> kept = preferences.object(key);
    if (!preferences.setValues({{key, VantryPreferences::Value(enabled)}})) {
        // Timers keep firing while an alert is open, so a false answer from warn() ends the call
        // without using the owner again.
        if (!owner_.warn("Could not save the login setting",
                         "Check available disk space and try changing the login setting again."))
            return;
    } else if (login_->setEnabled(enabled)) {
        if (settings_.startOnLogin != enabled) {
            settings_.startOnLogin = enabled;
            ++settingsRevision_;
        }
    } else {
        const bool restored = preferences.set(kept, key);
        std::string text = login_->lastError();
        if (!restored) text += " The previous login preference could not be restored.";
        if (!owner_.warn("Could not change the login setting", text)) return;
    }
    owner_.changed();
}

void CompanionSettingsEditor::setNotificationsFromUser(bool enabled) {
    CompanionCare& care = owner_.care();
    // These conditions apply to switching on only; reminders can be switched off in any state of
    // care.
    if (enabled && (!care.isVaviVezActive() || care.hasDepartedInVaviVezMode() || care.babyMeltdown() ||
                    !care.activeCareStore().readable()))
        return;
    if (care.notifications().setEnabledFromUser(enabled)) {
        mirrorNotificationsEnabled(enabled);
        care.refreshCareReminders(false);
    } else if (!owner_.warn("Could not save reminder settings",
                            "Check available disk space and try changing the reminder setting again.")) {
        return;
    }
    owner_.changed();
}

} // namespace tumbletoe
