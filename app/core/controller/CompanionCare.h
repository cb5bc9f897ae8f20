#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/care/CompanionCareStore.h"
#include "app/care/CompanionNotificationService.h"
#include "app/core/CompanionCatalog.h"
#include "app/core/controller/CompanionStage.h"
#include "app/stage/CompanionDisplay.h"
#include "platform/core/MainLoop.h"

namespace tumbletoe {

class CompanionController;

// The care operations the menus and panes call, and the care states they read.
class CompanionCareActions {
public:
    virtual ~CompanionCareActions() = default;

    // The care track of the selected species: the baby's for "human", else the animals'.
    virtual CompanionCareStore& activeCareStore() = 0;
    virtual const CompanionCareStore& activeCareStore() const = 0;
    // The animals' care track (the dog's desktop messes live there whatever the species).
    virtual const CompanionCareStore& animalCare() const = 0;
    // The care reminders.
    virtual CompanionNotificationService& notifications() = 0;
    // Care is on and the active diary is readable.
    virtual bool isVaviVezActive() const = 0;
    // Care is active and the pet has left home.
    virtual bool hasDepartedInVaviVezMode() const = 0;
    // The baby is selected, care is active and the baby is in a meltdown.
    virtual bool babyMeltdown() const = 0;
    // Whether the menu may offer the action now (its care rules and spacing included).
    virtual bool canRequestActivity(const CompanionAction& action) const = 0;
    // Advances the active diary to now and presents what changed; reminders may be delivered
    // only when `allowReminderDelivery`.
    virtual void advanceCare(bool allowReminderDelivery) = 0;
    // Applies a menu action of the species (a care action when `careOnly`) and plays its animation.
    virtual void requestAction(const std::string& actionID, bool careOnly) = 0;
    // Cleans the dog's desktop messes (through the dog when it is at home and cared for).
    virtual void cleanDesktopMess() = 0;
    // Switches care mode of the active track; warns when that could not be saved.
    virtual void setCareEnabled(bool enabled) = 0;
    // Switches holiday care of the active track; warns when that could not be saved.
    virtual void setHolidayCare(bool enabled) = 0;
    // Shows the departed pet's farewell note.
    virtual void showFarewell() = 0;
    // The title of the care recovery the menu offers (a fresh diary, a baby reset, an adoption);
    // none when there is none to offer.
    virtual std::optional<std::string> careRecoveryTitle() const = 0;
    // Asks to start the recovery careRecoveryTitle() names and, when confirmed, starts it afresh.
    virtual void askToAdopt() = 0;
};

// The care of the running companion: the two care tracks (the animals' and the baby's), the care
// reminders, the heartbeat's advance, the menu's care actions, the desktop cleanup, care mode and
// holiday care, and the life of a neglected pet: its departure walk, the "Pet News" card, the
// farewell note and the adoption of a new companion. One part of the controller, owned by it.
class CompanionCare final : public CompanionCareActions {
public:
    // Seconds the departure walk may take before the pet is taken off the stage.
    static constexpr double departureTimeLimit = 195;

    // Loads both care diaries (advancing them to now) and the reminders for the owner's settings.
    explicit CompanionCare(CompanionController& owner);
    ~CompanionCare() override;
    CompanionCare(const CompanionCare&) = delete;
    CompanionCare& operator=(const CompanionCare&) = delete;

    // Hooks the stores and the reminders to the owner and starts the reminders.
    void start();
    // Shuts the reminders down and unhooks the stores and the reminders.
    void stop();

    // CompanionCareActions.
    CompanionCareStore& activeCareStore() override;
    const CompanionCareStore& activeCareStore() const override;
    const CompanionCareStore& animalCare() const override { return *animalCare_; }
    CompanionNotificationService& notifications() override { return *notifications_; }
    bool isVaviVezActive() const override;
    bool hasDepartedInVaviVezMode() const override;
    bool babyMeltdown() const override;
    bool canRequestActivity(const CompanionAction& action) const override;
    void advanceCare(bool allowReminderDelivery) override;
    void requestAction(const std::string& actionID, bool careOnly) override;
    void cleanDesktopMess() override;
    void setCareEnabled(bool enabled) override;
    void setHolidayCare(bool enabled) override;
    void showFarewell() override;
    std::optional<std::string> careRecoveryTitle() const override;
    void askToAdopt() override;

    // The animals' care track, to change.
    CompanionCareStore& animalCare() { return *animalCare_; }
    // The baby's care track.
    CompanionCareStore& babyCare() { return *babyCare_; }
    const CompanionCareStore& babyCare() const { return *babyCare_; }
    // The care reminders, to read.
    const CompanionNotificationService& notifications() const { return *notifications_; }

    // Evaluates the reminders for the active track (nothing due while care is off or hidden);
    // they may be delivered only when `allowDelivery` and the environment is awake.
    void refreshCareReminders(bool allowDelivery);
    // Starts the departure walk on the surfaces whose pet is on screen, or ends the departure at
    // once when none can walk; nothing unless the pet has left and no walk runs.
    void beginDeparture();
    // Ends the walk and takes the pet off the stage; nothing unless started and the pet has left.
    void finishDeparture();
    // Forgets a walk in progress (its deadline too).
    void cancelDeparture();
    // Whether the departure walk is running.
    bool isDeparting() const { return isDeparting_; }
    // Shows, moves or closes the "Pet News" card for the departed pet's current diary.
    void reconcileDepartureBulletin();
    // Closes the "Pet News" card (let go once the loop has run).
    void closeDepartureBulletin();
    // The card shown; none when no card is.
    const CompanionBulletin* departureBulletin() const { return departureBulletin_.get(); }
    // Brings the stage in line with the active diary: a walk that must end or begin, the surfaces'
    // configuration and playback.
    void reconcileVaviVezPresentation();

private:
    // The card's "Acknowledge" button for the diary revision it was made for.
    void acknowledgeDeparture(int revision);

    CompanionController& owner_;
    std::unique_ptr<CompanionCareStore> animalCare_;
    std::unique_ptr<CompanionCareStore> babyCare_;
    std::unique_ptr<CompanionNotificationService> notifications_;
    bool isDeparting_ = false;
    platform::ScopedTimer departureDeadline_;
    std::unique_ptr<CompanionBulletin> departureBulletin_;
    // Where the shown card was last put; none until it is placed.
    std::optional<DisplayRect> departureBulletinFrame_;
    // Closed cards, let go once the loop has run (a card may be closed from its own button).
    std::vector<std::unique_ptr<CompanionBulletin>> closedBulletins_;
};

} // namespace tumbletoe
