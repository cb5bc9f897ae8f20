#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/core/CompanionCatalog.h"
#include "app/core/CompanionSettings.h"
#include "framework/foundation/VantryLoginItemController.h"

namespace tumbletoe {

class CompanionController;

// The settings edits the menus and panes call, and the record they read.
class CompanionSettingsEdits {
public:
    virtual ~CompanionSettingsEdits() = default;

    // The settings record as last saved.
    virtual const CompanionSettings& settings() const = 0;
    // Runs `change` once, synchronously, on a copy that is then normalised, saved key by key and
    // applied; a change that cannot be saved is undone.
    virtual void editSettings(const std::function<void(CompanionSettings&)>& change) = 0;
    // Selects a species by its identifier; unknown identifiers and a baby's meltdown change nothing.
    virtual void selectSpecies(const std::string& speciesID) = 0;
    // Selects an appearance of the catalogue (its species, breed and coat); unknown ones change nothing.
    virtual void selectAppearance(const std::string& appearanceID) = 0;
    // Hides or shows the pet, saving the care diary first; warns when it could not.
    virtual void toggleHidden() = 0;
    // Sets how the pet plays (and asks the pets for the mode's first action).
    virtual void setInteractionMode(PetInteractionMode mode) = 0;
    // Sets desktop icon curiosity as the user chose it (in editions that read icons).
    virtual void setIconCuriosityFromUser(bool enabled) = 0;
    // Switches launch at login and mirrors it into the record; warns when that failed.
    virtual void setStartOnLogin(bool enabled) = 0;
    // Switches the care reminders as the user chose it and mirrors it into the record.
    virtual void setNotificationsFromUser(bool enabled) = 0;
    // The launch-at-login entry.
    virtual VantryLoginItemController& login() = 0;
};

// The settings of the running companion: the record (loaded once, its species decoded once), the
// launch-at-login entry, and every edit of them, which saves only the changed keys and then
// reconfigures what the change concerns. Launch at login and the care reminders are switched
// outside first and only then mirrored into the record. One part of the controller, owned by it.
class CompanionSettingsEditor final : public CompanionSettingsEdits {
public:
    // Loads the settings record and makes the launch-at-login entry.
    explicit CompanionSettingsEditor(CompanionController& owner);
    ~CompanionSettingsEditor() override;
    CompanionSettingsEditor(const CompanionSettingsEditor&) = delete;
    CompanionSettingsEditor& operator=(const CompanionSettingsEditor&) = delete;

    // CompanionSettingsEdits.
    const CompanionSettings& settings() const override { return settings_; }
    void editSettings(const std::function<void(CompanionSettings&)>& change) override;
    void selectSpecies(const std::string& speciesID) override;
    void selectAppearance(const std::string& appearanceID) override;
    void toggleHidden() override;
    void setInteractionMode(PetInteractionMode mode) override;
    void setIconCuriosityFromUser(bool enabled) override;
    void setStartOnLogin(bool enabled) override;
    void setNotificationsFromUser(bool enabled) override;
    VantryLoginItemController& login() override { return *login_; }

    // The record's species, decoded when the record was loaded or edited (a record's species is one
    // of the catalogue's once normalised).
    CompanionSpecies species() const { return species_; }
    // Counts the changes of the record since it was loaded.
    int settingsRevision() const { return settingsRevision_; }
    // Reads back the launch-at-login setting once the entry is initialised.
    void adoptStartOnLogin(bool enabled) { settings_.startOnLogin = enabled; }
    // Mirrors the reminders' enabled state into the record (a new revision when it changed).
    void mirrorNotificationsEnabled(bool enabled);

private:
    void settingsDidChange(const CompanionSettings& previous, CompanionSpecies previousSpecies);

    CompanionController& owner_;
    CompanionSettings settings_;
    CompanionSpecies species_ = CompanionSpecies::cat;
    int settingsRevision_ = 0;
    std::unique_ptr<VantryLoginItemController> login_;
};

} // namespace tumbletoe
