/*
 * Brings the active care track up to date and turns the result into what the user sees: reminders,
 * played actions, a leaving pet, its news card and a new start. User operations that change care
 * mostly call advanceCare(false) first, so that their checks run on current care, and then write
 * through the store. A departure goes from beginDeparture() through a walk limited by a timer to
 * finishDeparture(), then to the card and acknowledgeDeparture(); only then does
 * careRecoveryTitle() offer an adoption for a departed pet. isDeparting_ marks the walk and holds
 * the card back while it is set.
 */
#include "app/core/controller/CompanionController.h"

#include <algorithm>
#include <utility>

#include "app/stage/DepartureAnchor.h"

// Care operations: the heartbeat's advance, reminders, menu actions, the desktop cleanup, care mode
// and holiday care, and the life of a neglected pet: its departure walk, the "Pet News" card, the
// farewell note and the adoption of a new companion.
namespace tumbletoe {

namespace {

// Seconds from the last meal until the next is accepted while care is active.
constexpr double mealSpacing = 10'800;     // 3 hours
// Seconds from the last dose until the next is accepted.
constexpr double medicineSpacing = 43'200; // 12 hours
// Medicine is accepted only below this health: 39 qualifies, 40 does not.
constexpr double medicineHealthLimit = 40;

// An unreadable diary counts as content, so the comparison in advanceCare() sees no mood change as
// long as the diary stays unreadable.
CareMood moodOf(const CompanionCareStore& store) {
    return store.readable() ? store.engine().mood() : CareMood::content;
}

// What the reminders see while care is off, hidden or unreadable: nothing is due.
CompanionCareSummary startingSummary() {
    CompanionCareSummary summary;
    summary.active = false;
    summary.state = CareSummaryState::starting;
    summary.urgency = CareUrgency::okay;
    summary.summary = "Care is starting.";
    summary.nextMeal = "Feeding schedule is not available yet.";
    return summary;
}

} // namespace

// Where this is false, reminders are evaluated but not delivered, a departure skips its walk and
// an acknowledgment is ignored.
bool CompanionController::environmentAwake() const {
    return !environment_->computerAsleep() && !environment_->displaysAsleep() && !environment_->sessionInactive();
}

bool CompanionController::warn(const std::string& message, const std::string& informative) {
    // Copied to a local before the alert opens: the controller may be destroyed meanwhile, and
    // reading self_ afterwards would touch a dead object. A caller with work left after the
    // warning has to check the result.
    const std::weak_ptr<CompanionController*> alive = self_;
    services_.alerts->activateApplication();
    services_.alerts->show(CompanionAlerts::Style::warning, message, informative);
    return !alive.expired();
}

void CompanionController::storeLastDesktopPosition() {
    // Only the first qualifying surface counts, so with pets on two displays the card later
    // follows one of them. With no such surface, or no pet location, the anchor saved earlier
    // stays in place.
    const auto first = std::find_if(surfaces_.begin(), surfaces_.end(),
                                    [](const auto& surface) { return surface->isReady && !surface->hasDeparted; });
    if (first == surfaces_.end()) return;
    const DesktopPetSurface& surface = **first;
    const std::optional<glm::dvec2> location = surface.petLocation();
    if (!location) return;
    const DisplayRect& visible = surface.display.visibleFrame;
    DepartureAnchor(surface.display.persistentIdentity, *location, {visible.width, visible.height}).save(preferences_);
}

// Compares care before and after the advance and picks the smallest response that covers the
// difference. User operations pass false, so their own call delivers no reminder.
void CompanionController::advanceCare(bool allowReminderDelivery) {
    if (!started_) return;
    CompanionCareStore& store = activeCareStore();
    // These four values must be read before the advance, because the branches below react to
    // differences and not to states.
    const CareMood moodBefore = moodOf(store);
    const int revisionBefore = store.storageRevision();
    const bool meltdownBefore = babyMeltdown();
    const bool diaperBefore = store.engine().state.babyDiaperSoiled.value_or(false);

    // The second argument tells the store whether the pet is shown, since care decays only then.
    store.advance(now(), !settings_.hidden);

    // A stored change is presented anew before anything else; a departure only when nothing was stored.
    const bool revised = store.storageRevision() != revisionBefore;
    // A walk needs a surface to happen on; with none, this falls through to the other branches.
    if (!revised && hasDepartedInVaviVezMode() && !isDeparting_ && !surfaces_.empty()) {
        beginDeparture();
    } else if (revised || babyMeltdown() != meltdownBefore) {
        // If the stored change is a departure and no walk is under way, this goes straight to
        // finishDeparture() without one.
        reconcileVaviVezPresentation();
    } else if (moodOf(store) != moodBefore || store.engine().state.babyDiaperSoiled.value_or(false) != diaperBefore) {
        // A new mood or diaper state alone keeps the same surfaces; they only need their
        // configuration again.
        applyConfiguration();
    }
    // Runs even when no branch above was taken, because the passing of time alone can make a need
    // due.
    refreshCareReminders(allowReminderDelivery);
    changed();
}

void CompanionController::refreshCareReminders(bool allowDelivery) {
    if (!started_) return;
    // Two separate limits: a hidden pet or inactive care replaces the summary with the starting
    // one, while a sleeping display only withholds delivery and still passes the real summary.
    const bool cared = !settings_.hidden && isVaviVezActive();
    const bool deliver = allowDelivery && cared && environmentAwake();
    // One clock reading serves both the summary and the evaluation, so they judge the same moment.
    const double time = now();
    const CompanionCareSummary summary =
        cared ? activeCareStore().reminderSummary(settings_.speciesID, time) : startingSummary();
    notifications_->evaluate(summary, deliver, time);
}

// Cleanup and medicine require active care, meals are spaced only under active care, and other
// actions pass once the general checks on the first line are met.
bool CompanionController::canRequestActivity(const CompanionAction& action) const {
    if (settings_.hidden || hasDepartedInVaviVezMode() || babyMeltdown()) return false;
    const bool active = isVaviVezActive();
    const CompanionCareState& state = activeCareStore().engine().state;
    if (action.identifier == "cleanup") return active && !state.dogAccidents.empty();
    if (action.identifier == "medicine") {
        // A last dose of 0 means none was given yet. With health 39 and a dose at 100,000, the
        // next is accepted from 143,200 on.
        return active && state.health < medicineHealthLimit &&
               (state.lastMedicine == 0 || now() - state.lastMedicine >= medicineSpacing);
    }
    // A meal at 50,000 blocks the next until 60,800. With care off or no meal recorded, the action
    // falls through and is allowed.
    if (action.identifier == "meal" && active && state.lastMeal != 0) return now() - state.lastMeal >= mealSpacing;
    return true;
}

// With careOnly the lookup is limited to care actions and active care is required. Otherwise the
// action may also run with care off, and then nothing is entered in the diary.
void CompanionController::requestAction(const std::string& actionID, bool careOnly) {
    if (!started_ || settings_.hidden) return;
    const std::optional<CompanionAction> action = CompanionCatalog::action(settings_.speciesID, actionID, careOnly);
    if (!action) return;
    if (careOnly && !isVaviVezActive()) return;
    // Must come before the checks below: the advance itself can make the pet leave or start a
    // meltdown, and either one rules the action out.
    advanceCare(false);
    if (hasDepartedInVaviVezMode()) {
        changed();
        return;
    }
    if (!canRequestActivity(*action)) return;
    // An action takes the pet out of cursor or stay mode. The edit can be refused, which puts the
    // old mode back, so the mode is read again before going on.
    if (settings_.interactionMode != PetInteractionMode::automatic) {
        editSettings([](CompanionSettings& settings) { settings.interactionMode = PetInteractionMode::automatic; });
        if (settings_.interactionMode != PetInteractionMode::automatic || settings_.hidden) return;
    }
    if (isVaviVezActive()) activeCareStore().applyCare(action->identifier, settings_.speciesID, now(), true);
    refreshCareReminders(false);
    reconcilePlayback();
    applyConfiguration();
    if (!action->animationID.empty()) {
        const std::string animation(action->animationID);
        // The size is read again on every turn and closed surfaces are skipped, so the loop stays
        // in range should a request change the list.
        for (std::size_t index = 0; index < surfaces_.size(); ++index)
            if (!surfaces_[index]->closed) surfaces_[index]->requestAction(animation);
    }
    changed();
}

// Looks at the animal diary and not at the active one, so a mess left by the dog can still be
// cleaned while another species is selected or care is off.
void CompanionController::cleanDesktopMess() {
    if (!started_ || settings_.hidden || babyMeltdown()) return;
    const auto noMess = [this] { return !animalCare_->readable() || animalCare_->engine().state.dogAccidents.empty(); };
    if (noMess()) return;
    advanceCare(false);
    // Asked again because the advance may have changed what was checked above.
    if (settings_.hidden || babyMeltdown() || noMess()) return;
    // A present dog under active care cleans up as a care action, with its animation. In the other
    // cases the messes are simply cleared from the diary.
    if (settings_.speciesID == "dog" && isVaviVezActive() && !animalCare_->engine().state.left) {
        requestAction("cleanup", true);
        return;
    }
    if (!animalCare_->clearDesktopMesses(now()))
        warn("Could not save desktop cleanup", "Check your saved care diary and try cleaning the desktop again.");
}

void CompanionController::setCareEnabled(bool enabled) {
    if (!started_ || !activeCareStore().readable()) return;
    // Settles the time up to now under the old setting before the switch changes how it counts.
    advanceCare(false);
    if (!activeCareStore().setCareOption(&CompanionCareState::enabled, enabled, now())) {
        // Refreshed ahead of the warning, so that menus already show the kept setting while the
        // alert is open.
        changed();
        warn("Could not save care settings",
             "The previous Real Tumbletoe setting is still in effect. Check available disk space and try again.");
        return;
    }
    refreshCareReminders(false);
    reconcileVaviVezPresentation();
    changed();
}

void CompanionController::setHolidayCare(bool enabled) {
    if (!started_ || settings_.hidden || !isVaviVezActive() || babyMeltdown()) return;
    // As with the care switch, the time already passed is counted under the previous holiday
    // setting.
    advanceCare(false);
    if (!activeCareStore().setCareOption(&CompanionCareState::holiday, enabled, now())) {
        changed();
        warn("Could not save care settings",
             "The previous Holiday Care setting is still in effect. Check available disk space and try again.");
        return;
    }
    refreshCareReminders(false);
    applyConfiguration();
    changed();
}

// Shows the note whether or not the departure was acknowledged, and changes nothing in the diary.
void CompanionController::showFarewell() {
    const CompanionCareStore& store = activeCareStore();
    if (settings_.hidden || !store.readable() || !store.engine().state.left) return;
    const std::string from = "A note from " + settings_.name;
    services_.alerts->activateApplication();
    services_.alerts->show(CompanionAlerts::Style::informational, from,
                           from +
                               ":\n\nI have packed my imaginary suitcase and wandered off to find a family with better "
                               "room service and more belly rubs. No hard feelings. Well\u2026 a tiny bit of pet "
                               "feelings.\n\nYour pet is safe and looking for a new home. When you are ready, you can "
                               "adopt a new companion. Holiday care is available whenever real life gets busy.");
}

// Also the precondition of askToAdopt(), which tests the cases in this same order so that menu
// title and question agree. Readability comes first, as the state of an unreadable diary says
// nothing. A departed pet qualifies only after its card was acknowledged.
std::optional<std::string> CompanionController::careRecoveryTitle() const {
    const CompanionCareStore& store = activeCareStore();
    if (!store.readable()) return "Start Fresh Diary\u2026";
    const CompanionCareState& state = store.engine().state;
    if (state.babyMeltdown.value_or(false)) return "Reset Baby\u2026";
    if (state.left && state.departureAcknowledged) return "Adopt a New Pet\u2026";
    return std::nullopt;
}

void CompanionController::askToAdopt() {
    if (!started_ || settings_.hidden || !careRecoveryTitle()) return;
    const std::weak_ptr<CompanionController*> alive = self_;
    services_.alerts->activateApplication();
    CompanionCareStore* const store = &activeCareStore();
    const bool baby = store == babyCare_.get();
    // Ties the answer to the diary the user was asked about. adoptNewCompanion() receives it, and
    // after a failure it tells the two reasons apart.
    const int revision = store->storageRevision();

    std::string message;
    std::string informative;
    std::string confirm;
    if (!store->readable()) {
        message = baby ? "Replace the baby\u2019s diary?" : "Replace the pet\u2019s diary?";
        informative = "The saved diary could not be read. Starting fresh replaces it and may erase journal entries "
                      "and care progress. Cancel to keep the existing diary and try restoring a backup or contacting "
                      "support.";
        confirm = "Replace Diary";
    } else if (store->engine().state.babyMeltdown.value_or(false)) {
        message = "Reset Baby?";
        informative = "Your baby\u2019s needs will start fresh and their Family Love points will return to zero. "
                      "Earlier entries stay in your Care Journal.";
        confirm = "Reset Baby";
    } else {
        message = "Welcome a new companion?";
        informative = "Your new pet will use the name, species and appearance selected in Your Tumbletoe. Their needs "
                      "start fresh and their Family Love starts at zero. Earlier entries stay in your Care Journal.";
        confirm = "Adopt New Pet";
    }
    // "Cancel" stands at index 0, so only answer 1 confirms.
    const int answer =
        services_.alerts->ask(CompanionAlerts::Style::warning, message, informative, {"Cancel", std::move(confirm)});
    // Timers ran while the question was open: the controller may be stopped, hidden or on the other
    // care track by now.
    if (alive.expired() || answer != 1) return;
    if (!started_ || settings_.hidden || &activeCareStore() != store) return;

    if (!store->adoptNewCompanion(now(), revision)) {
        // The same revision means the diary is as it was and the adoption could not be stored. A
        // different one means the diary changed while the question was open, so its new content is
        // presented before the warning.
        if (store->storageRevision() == revision) {
            warn("Could not adopt a companion", "Your existing care diary is safe. Check available disk space and try "
                                                "again.");
        } else {
            reconcileVaviVezPresentation();
            refreshCareReminders(false);
            warn("The saved care diary changed",
                 "Your restored diary has been kept. Review it before adopting another companion.");
        }
        return;
    }
    // From here on everything left of the previous pet is dropped: the walk and its timer, the
    // saved position, the reminder state, the distress sound and the surfaces.
    departureDeadline_.reset();
    isDeparting_ = false;
    DepartureAnchor::remove(preferences_);
    notifications_->resetForNewCompanion();
    audio_->stop(CompanionSoundCue::Channel::babyDistress);
    discardPetSurfaces();
    // Runs after the discard, so the new pet starts on surfaces of its own.
    reconcileSurfaces();
    refreshCareReminders(false);
    changed();
}

void CompanionController::beginDeparture() {
    if (isDeparting_ || !hasDepartedInVaviVezMode()) return;
    // Has to happen while the surfaces still exist, since the card is placed from this position
    // later.
    storeLastDesktopPosition();
    const bool anyReady =
        std::any_of(surfaces_.begin(), surfaces_.end(), [](const auto& surface) { return surface->isReady; });
    // With nobody to see a walk, or no pet on screen to do it, the departure is completed at once.
    if (!environmentAwake() || settings_.hidden || !anyReady) {
        finishDeparture();
        return;
    }
    // Set before the surfaces are touched, so that a nested call cannot begin a second departure
    // or bring up the card early.
    isDeparting_ = true;

    // Only a surface whose pet is on screen can walk it off; the others go at once.
    std::vector<std::unique_ptr<DesktopPetSurface>> kept;
    std::vector<std::unique_ptr<DesktopPetSurface>> removed;
    for (auto& surface : surfaces_) (surface->isReady ? kept : removed).push_back(std::move(surface));
    // The list is replaced before any destroy() runs, because the moves left null pointers in the
    // old one.
    surfaces_ = std::move(kept);
    for (auto& surface : removed)
        if (!surface->closed) surface->destroy();
    removed.clear();

    reconcilePlayback();
    // "leave" readies the walk: no recovery, a new recovery token, no candidate, not loading.
    for (std::size_t index = 0; index < surfaces_.size(); ++index)
        if (!surfaces_[index]->closed) surfaces_[index]->requestAction("leave");

    departureDeadline_.reset();
    // Upper limit for the walk: when the timer fires, the departure is finished however far the
    // pet has come.
    departureDeadline_ = platform::ScopedTimer(
        *services_.loop, services_.loop->scheduleOnce(departureTimeLimit, [weak = std::weak_ptr(self_)] {
            if (const auto self = weak.lock()) (*self)->finishDeparture();
        }));
}

// Ends a departure with or without a walk. If the pet is no longer departed, a late timer changes
// nothing.
void CompanionController::finishDeparture() {
    if (!started_ || !hasDepartedInVaviVezMode()) return;
    departureDeadline_.reset();
    isDeparting_ = false;
    discardPetSurfaces();
    reconcilePlayback();
}

void CompanionController::closeDepartureBulletin() {
    // Cleared so that the next card is positioned and brought to the front again.
    departureBulletinFrame_.reset();
    if (!departureBulletin_) return;
    departureBulletin_->close();
    // The card may be closing from inside its own callback, by way of acknowledgeDeparture(). It
    // is therefore parked here and destroyed on a later turn of the loop, not under its running
    // code.
    closedBulletins_.push_back(std::move(departureBulletin_));
    services_.loop->post([weak = std::weak_ptr(self_)] {
        if (const auto self = weak.lock()) (*self)->closedBulletins_.clear();
    });
}

void CompanionController::reconcileDepartureBulletin() {
    const CompanionCareStore& store = activeCareStore();
    const bool wanted = started_ && desktopPresentationVisible() && hasDepartedInVaviVezMode() && !isDeparting_ &&
                        !store.engine().state.departureAcknowledged;
    if (!wanted) {
        closeDepartureBulletin();
        return;
    }
    const int revision = store.storageRevision();
    // A card belongs to one diary revision, the one its callback acknowledges. When the diary
    // moves on, the card is replaced.
    if (!departureBulletin_ || departureBulletin_->revision() != revision) {
        closeDepartureBulletin();
        departureBulletin_ =
            services_.stage->makeBulletin(settings_.name, revision, [weak = std::weak_ptr(self_), revision] {
                if (const auto self = weak.lock()) (*self)->acknowledgeDeparture(revision);
            });
        if (!departureBulletin_) return;
    }
    const DepartureAnchor anchor(preferences_.object(DepartureAnchor::preferenceKey));
    const std::optional<DisplayRect> frame = anchor.cardFrame(CompanionDisplay::connected(*services_.displays),
                                                              settings_.displayID, departureBulletin_->size());
    // Without a place for it the card is kept but not shown, and the next call tries again.
    if (!frame) return;
    // The stored frame doubles as the mark that the card is on screen, so it must be read before
    // it is set below. Later moves then do not bring the card to the front again.
    const bool shown = departureBulletinFrame_.has_value();
    if (departureBulletinFrame_ != frame) {
        departureBulletin_->setFrame(*frame);
        departureBulletinFrame_ = frame;
    }
    if (!shown) departureBulletin_->orderFront();
}

// The revision is that of the card the user answered, so an answer to an outdated card can be told
// from one to the current diary.
void CompanionController::acknowledgeDeparture(int revision) {
    if (!started_ || settings_.hidden || !environmentAwake() || !hasDepartedInVaviVezMode()) return;
    CompanionCareStore& store = activeCareStore();
    const bool acknowledged = store.acknowledgeDeparture(revision, now());
    // Closes the card if the acknowledgment was stored; otherwise the card stays or is rebuilt for
    // a newer revision.
    reconcileDepartureBulletin();
    changed();
    const CompanionCareState& state = store.engine().state;
    // Warns only if the same departure is still waiting at the same revision, meaning the save
    // failed. A diary that changed meanwhile needs no warning, as its card was just renewed.
    if (!acknowledged && store.readable() && state.left && !state.departureAcknowledged &&
        store.storageRevision() == revision) {
        warn("Could not save your acknowledgment",
             "Pet News will stay on your desktop. Check available disk space and try again.");
    }
}

// Brings the surfaces in line with the care state after a stored change: a walk that no longer
// applies is cancelled, a departure without a walk is finished, and otherwise the surfaces are
// refreshed or made.
void CompanionController::reconcileVaviVezPresentation() {
    if (!hasDepartedInVaviVezMode() && isDeparting_) {
        // The pet came back (a restored diary, care switched off): its walk is over.
        departureDeadline_.reset();
        isDeparting_ = false;
        discardPetSurfaces();
    }
    if (hasDepartedInVaviVezMode() && !isDeparting_) {
        finishDeparture();
        return;
    }
    // Also reached during a walk, which goes on while its surfaces take the new configuration.
    if (!surfaces_.empty()) {
        applyConfiguration();
        reconcilePlayback();
    } else {
        reconcileSurfaces();
    }
}

} // namespace tumbletoe
