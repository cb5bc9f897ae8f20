/*
 * Keeps two care diaries, one for the human species and one for the others, and carries their
 * changes to the surfaces, the reminders and the Pet News card. Most menu operations first bring
 * the active diary up to now through advanceCare(), then write through the store and refresh what
 * is shown. A departure is a chain: the heartbeat finds that the pet has left, a walk with a
 * deadline runs, the stage is cleared, and the card stays wanted until it is acknowledged.
 * Deferred callbacks hold a weak handle to the controller, since they may run after it is gone.
 * Diary revisions tell whether the diary changed between two steps.
 */
#include "app/core/controller/CompanionCare.h"

#include <algorithm>
#include <utility>

#include "app/core/controller/CompanionController.h"
#include "app/stage/DepartureAnchor.h"

// Care operations: the heartbeat's advance, reminders, menu actions, the desktop cleanup, care mode
// and holiday care, and the life of a neglected pet: its departure walk, the "Pet News" card, the
// farewell note and the adoption of a new companion.
namespace tumbletoe {

namespace {

constexpr double mealSpacing = 10'800;     // 3 hours
constexpr double medicineSpacing = 43'200; // 12 hours
// The comparison is strict: medicine can be given at a health of 39, not at 40.
constexpr double medicineHealthLimit = 40;

// An unreadable diary counts as content, so comparing moods across an advance shows no change
// while it stays unreadable.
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

// Reads the species and settings through the owner's editor, so the controller must have built the
// editor first. At most one of the two stores gets true for its third argument: the selected
// species' track, and only while the companion is not hidden. The last argument is what marks the
// baby's store.
CompanionCare::CompanionCare(CompanionController& owner) : owner_(owner) {
    const CompanionSettings& settings = owner_.editor().settings();
    const double start = owner_.currentTime();
    const bool human = owner_.editor().species() == CompanionSpecies::human;
    animalCare_ = std::make_unique<CompanionCareStore>(owner_.companionPreferences_, start, !settings.hidden && !human,
                                                       owner_.calendar(), false);
    babyCare_ = std::make_unique<CompanionCareStore>(owner_.companionPreferences_, start, !settings.hidden && human,
                                                     owner_.calendar(), true);
    notifications_ = std::make_unique<CompanionNotificationService>(
        owner_.companionPreferences_, *owner_.services_.notifications, *owner_.services_.loop, *owner_.services_.clock,
        owner_.calendar());
}

CompanionCare::~CompanionCare() = default;

void CompanionCare::start() {
    const std::weak_ptr<CompanionController*> weak = owner_.weak();
    // Once the controller is gone this answers with no placement.
    animalCare_->dogAccidentPlacement = [weak]() -> std::optional<DogPlacement> {
        const auto self = weak.lock();
        return self ? (*self)->surfaces().dogAccidentPlacement() : std::nullopt;
    };
    // Both tracks share this hook. The overlays are refreshed whichever store changed, before the
    // owner's listener is told.
    const auto storeChanged = [weak] {
        const auto self = weak.lock();
        if (!self) return;
        (*self)->surfaces().refreshDogAccidentOverlays();
        (*self)->changed();
    };
    animalCare_->onChange = storeChanged;
    babyCare_->onChange = storeChanged;
    // The saved preference is the source here: it is read back and mirrored into the editor's
    // settings, so both agree after a change in the service. A preference that was never saved
    // counts as off.
    notifications_->onChange = [weak] {
        const auto self = weak.lock();
        if (!self) return;
        CompanionController& controller = **self;
        const bool enabled =
            controller.companionPreferences_.savedBool(std::string(CompanionNotificationService::enabledKey), false);
        controller.editor().mirrorNotificationsEnabled(enabled);
        controller.changed();
    };
    // False means that nothing was opened, because the controller is gone or has no handler;
    // otherwise the handler's own answer is passed on.
    notifications_->onOpenCareSettings = [weak] {
        const auto self = weak.lock();
        if (!self || !(*self)->onOpenCareSettings_) return false;
        return (*self)->onOpenCareSettings_();
    };
    // Started last, so the hooks are in place for whatever the service reports from here on.
    notifications_->start();
}

// The controller is still alive at this point, so the weak handles alone would not silence the
// hooks; they have to be cleared. The controller saves the diary after this call, and that save
// then no longer reaches the surfaces or the listener.
void CompanionCare::stop() {
    notifications_->shutdown();
    notifications_->onChange = nullptr;
    notifications_->onOpenCareSettings = nullptr;

    animalCare_->onChange = nullptr;
    animalCare_->dogAccidentPlacement = nullptr;
    babyCare_->onChange = nullptr;
}

// Chosen anew at each call from the selected species, so a reference kept across a species change
// points at the other track. askToAdopt() compares addresses for that reason.
CompanionCareStore& CompanionCare::activeCareStore() {
    return owner_.editor().species() == CompanionSpecies::human ? *babyCare_ : *animalCare_;
}

const CompanionCareStore& CompanionCare::activeCareStore() const {
    return owner_.editor().species() == CompanionSpecies::human ? *babyCare_ : *animalCare_;
}

bool CompanionCare::isVaviVezActive() const {
    const CompanionCareStore& store = activeCareStore();
    return store.engine().state.enabled && store.readable();
}

bool CompanionCare::hasDepartedInVaviVezMode() const {
    return isVaviVezActive() && activeCareStore().engine().state.left;
}

// A flag that was never set counts as no meltdown.
bool CompanionCare::babyMeltdown() const {
    return owner_.editor().species() == CompanionSpecies::human && isVaviVezActive() &&
           activeCareStore().engine().state.babyMeltdown.value_or(false);
}

void CompanionCare::advanceCare(bool allowReminderDelivery) {
    if (!owner_.started_) return;
    const CompanionSettings& settings = owner_.editor().settings();
    CompanionCareStore& store = activeCareStore();
    // These four values must be taken before the store advances; comparing them afterwards decides
    // how much of the stage has to be redone.
    const CareMood moodBefore = moodOf(store);
    const int revisionBefore = store.storageRevision();
    const bool meltdownBefore = babyMeltdown();
    const bool diaperBefore = store.engine().state.babyDiaperSoiled.value_or(false);

    store.advance(owner_.currentTime(), !settings.hidden);

    // A stored change is presented anew before anything else; a departure only when nothing was stored.
    const bool revised = store.storageRevision() != revisionBefore;
    // A walk needs surfaces, so a beat on an empty stage starts none. When the revision moved, say
    // from 7 to 8, the next branch runs instead, and for a pet that has left with no walk under
    // way it clears the stage at once.
    if (!revised && hasDepartedInVaviVezMode() && !isDeparting_ && !owner_.surfaces().list().empty()) {
        beginDeparture();
    } else if (revised || babyMeltdown() != meltdownBefore) {
        reconcileVaviVezPresentation();
    } else if (moodOf(store) != moodBefore || store.engine().state.babyDiaperSoiled.value_or(false) != diaperBefore) {
        // A new mood or a soiled diaper alone only needs the existing surfaces configured again.
        owner_.surfaces().applyConfiguration();
    }
    // Evaluated after the advance, so the summary is built from the updated diary.
    refreshCareReminders(allowReminderDelivery);
    owner_.changed();
}

// The service is evaluated even when care is off or hidden. It then gets the neutral summary,
// which replaces what it was told before, and nothing is delivered.
void CompanionCare::refreshCareReminders(bool allowDelivery) {
    if (!owner_.started_) return;
    const CompanionSettings& settings = owner_.editor().settings();
    const bool cared = !settings.hidden && isVaviVezActive();
    const bool deliver = allowDelivery && cared && owner_.environmentAwake();
    const double time = owner_.currentTime();
    const CompanionCareSummary summary =
        cared ? activeCareStore().reminderSummary(settings.speciesID, time) : startingSummary();
    notifications_->evaluate(summary, deliver, time);
}

// A hidden, departed or melting-down companion refuses everything. After that, cleanup and
// medicine need active care, while a meal is free when care is off.
bool CompanionCare::canRequestActivity(const CompanionAction& action) const {
    if (owner_.editor().settings().hidden || hasDepartedInVaviVezMode() || babyMeltdown()) return false;
    const bool active = isVaviVezActive();
    const CompanionCareState& state = activeCareStore().engine().state;
    if (action.identifier == "cleanup") return active && !state.dogAccidents.empty();
    if (action.identifier == "medicine") {
        // A zero lastMedicine means none was given yet, so only health decides. Otherwise, with
        // health 35 and a dose at 100,000, a request at 143,199 is refused and one at 143,200 is
        // accepted.
        return active && state.health < medicineHealthLimit &&
               (state.lastMedicine == 0 || owner_.currentTime() - state.lastMedicine >= medicineSpacing);
    }
    // The first meal is not held back. After a meal at 50,000 the next is refused at 60,799 and
    // accepted from 60,800.
    if (action.identifier == "meal" && active && state.lastMeal != 0)
        return owner_.currentTime() - state.lastMeal >= mealSpacing;
    return true;
}

// Works in a fixed order: find the action, advance the diary, check the rules, switch to automatic
// mode, apply the care, then play the animation. An identifier the species does not have is
// ignored.
void CompanionCare::requestAction(const std::string& actionID, bool careOnly) {
    const CompanionSettings& settings = owner_.editor().settings();
    if (!owner_.started_ || settings.hidden) return;
    const std::optional<CompanionAction> action = CompanionCatalog::action(settings.speciesID, actionID, careOnly);
    if (!action) return;
    if (careOnly && !isVaviVezActive()) return;
    // The rules below must be judged on the diary as it is now; this advance may itself reveal
    // that the pet has left.
    advanceCare(false);
    if (hasDepartedInVaviVezMode()) {
        owner_.changed();
        return;
    }
    if (!canRequestActivity(*action)) return;
    if (settings.interactionMode != PetInteractionMode::automatic) {
        owner_.editor().editSettings(
            [](CompanionSettings& edited) { edited.interactionMode = PetInteractionMode::automatic; });
        // `settings` refers to the editor's own settings, so this reads the result of the edit. If
        // the mode did not change, or the companion became hidden, the action is dropped before
        // any care is recorded.
        if (settings.interactionMode != PetInteractionMode::automatic || settings.hidden) return;
    }
    // With care off nothing goes into the diary, but the animation below still plays.
    if (isVaviVezActive())
        activeCareStore().applyCare(action->identifier, settings.speciesID, owner_.currentTime(), true);
    refreshCareReminders(false);
    // Playback and configuration are brought up to date before the animation is requested, so it
    // starts on surfaces that already reflect the new diary.
    owner_.surfaces().reconcilePlayback();
    owner_.surfaces().applyConfiguration();
    if (!action->animationID.empty()) owner_.surfaces().requestAction(std::string(action->animationID));
    owner_.changed();
}

void CompanionCare::cleanDesktopMess() {
    const CompanionSettings& settings = owner_.editor().settings();
    if (!owner_.started_ || settings.hidden || babyMeltdown()) return;
    // Looks at the animals' store directly, because the active store may be the baby's. It is
    // asked before and after the advance, which can change the answer.
    const auto noMess = [this] { return !animalCare_->readable() || animalCare_->engine().state.dogAccidents.empty(); };
    if (noMess()) return;
    advanceCare(false);
    if (settings.hidden || babyMeltdown() || noMess()) return;
    // With a cared-for dog at home the cleanup runs as an ordinary care action, with its rules and
    // animation. For another species, with care off or after a departure, the messes are cleared
    // straight from the diary.
    if (owner_.editor().species() == CompanionSpecies::dog && isVaviVezActive() && !animalCare_->engine().state.left) {
        requestAction("cleanup", true);
        return;
    }
    if (!animalCare_->clearDesktopMesses(owner_.currentTime()))
        owner_.warn("Could not save desktop cleanup",
                    "Check your saved care diary and try cleaning the desktop again.");
}

void CompanionCare::setCareEnabled(bool enabled) {
    if (!owner_.started_ || !activeCareStore().readable()) return;
    // Time up to now is counted under the old setting before the switch takes effect.
    advanceCare(false);
    if (!activeCareStore().setCareOption(&CompanionCareState::enabled, enabled, owner_.currentTime())) {
        owner_.changed();
        // Has to be the last step: the controller may be gone when the alert closes.
        owner_.warn(
            "Could not save care settings",
            "The previous Real Tumbletoe setting is still in effect. Check available disk space and try again.");
        return;
    }
    refreshCareReminders(false);
    // Switching care changes whether a pet that left counts as departed, so the whole stage is
    // reconciled and not just its configuration.
    reconcileVaviVezPresentation();
    owner_.changed();
}

void CompanionCare::setHolidayCare(bool enabled) {
    if (!owner_.started_ || owner_.editor().settings().hidden || !isVaviVezActive() || babyMeltdown()) return;
    advanceCare(false);
    if (!activeCareStore().setCareOption(&CompanionCareState::holiday, enabled, owner_.currentTime())) {
        owner_.changed();
        owner_.warn("Could not save care settings",
                    "The previous Holiday Care setting is still in effect. Check available disk space and try again.");
        return;
    }
    refreshCareReminders(false);
    // Configuration is enough here, because the holiday option plays no part in
    // hasDepartedInVaviVezMode().
    owner_.surfaces().applyConfiguration();
    owner_.changed();
}

// Tests the diary's own flag, so the note can also be read while care is switched off. Showing it
// does not acknowledge the departure.
void CompanionCare::showFarewell() {
    const CompanionSettings& settings = owner_.editor().settings();
    const CompanionCareStore& store = activeCareStore();
    if (settings.hidden || !store.readable() || !store.engine().state.left) return;
    const std::string from = "A note from " + settings.name;
    CompanionAlerts& alerts = *owner_.services_.alerts;
    alerts.activateApplication();
    alerts.show(CompanionAlerts::Style::informational, from,
                from + ":\n\nI have packed my imaginary suitcase and wandered off to find a family with better "
                       "room service and more belly rubs. No hard feelings. Well\u2026 a tiny bit of pet "
                       "feelings.\n\nYour pet is safe and looking for a new home. When you are ready, you can "
                       "adopt a new companion. Holiday care is available whenever real life gets busy.");
}

// The order matters: readability comes first, since the state below means something only for a
// diary that could be read. A departed pet offers adoption only once its departure has been
// acknowledged.
std::optional<std::string> CompanionCare::careRecoveryTitle() const {
    const CompanionCareStore& store = activeCareStore();
    if (!store.readable()) return "Start Fresh Diary\u2026";
    const CompanionCareState& state = store.engine().state;
    if (state.babyMeltdown.value_or(false)) return "Reset Baby\u2026";
    if (state.left && state.departureAcknowledged) return "Adopt a New Pet\u2026";
    return std::nullopt;
}

void CompanionCare::askToAdopt() {
    if (!owner_.started_ || owner_.editor().settings().hidden || !careRecoveryTitle()) return;
    const std::weak_ptr<CompanionController*> alive = owner_.weak();
    CompanionAlerts& alerts = *owner_.services_.alerts;
    alerts.activateApplication();
    CompanionCareStore* const store = &activeCareStore();
    const bool baby = store == babyCare_.get();
    // Remembers which diary the question is about. It is handed to the adoption, so a diary that
    // changed while the question was open can be told apart.
    const int revision = store->storageRevision();

    std::string message;
    std::string informative;
    std::string confirm;
    // The branches follow the order of careRecoveryTitle(), so the question matches the title
    // offered.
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
    // The answer is the button's index: 0 is Cancel and 1 confirms. Anything but 1 leaves the
    // diary alone.
    const int answer =
        alerts.ask(CompanionAlerts::Style::warning, message, informative, {"Cancel", std::move(confirm)});
    // Timers ran while the question was open: the controller may be stopped, hidden or on the other
    // care track by now.
    if (alive.expired() || answer != 1) return;
    if (!owner_.started_ || owner_.editor().settings().hidden || &activeCareStore() != store) return;

    if (!store->adoptNewCompanion(owner_.currentTime(), revision)) {
        // Tells two failures apart. If the question was asked at revision 12 and the store is
        // still at 12, the save failed; if it is now at 13, the diary changed meanwhile and the
        // stage is reconciled with it before the warning.
        if (store->storageRevision() == revision) {
            owner_.warn("Could not adopt a companion", "Your existing care diary is safe. Check available disk space "
                                                       "and try again.");
        } else {
            reconcileVaviVezPresentation();
            refreshCareReminders(false);
            owner_.warn("The saved care diary changed",
                        "Your restored diary has been kept. Review it before adopting another companion.");
        }
        return;
    }
    // Clears what belonged to the former companion: walk, anchor, reminders and distress sound.
    // Its surfaces are discarded before reconcileSurfaces(), so the new one does not inherit them.
    cancelDeparture();
    DepartureAnchor::remove(owner_.preferences_);
    notifications_->resetForNewCompanion();
    owner_.audio_->stop(CompanionSoundCue::Channel::babyDistress);
    owner_.surfaces().discardPetSurfaces();
    owner_.surfaces().reconcileSurfaces();
    refreshCareReminders(false);
    owner_.changed();
}

void CompanionCare::beginDeparture() {
    if (isDeparting_ || !hasDepartedInVaviVezMode()) return;
    CompanionSurfaces& surfaces = owner_.surfaces();
    // Done while the surfaces still exist, since both paths below may remove some or all of them.
    surfaces.storeLastDesktopPosition();
    if (!owner_.environmentAwake() || owner_.editor().settings().hidden || !surfaces.anyReady()) {
        finishDeparture();
        return;
    }
    // From here isHidden() stays false although the pet has left, which keeps the walk on stage,
    // and the Pet News card is held back.
    isDeparting_ = true;

    // Only a surface whose pet is on screen can walk it off; the others go at once.
    surfaces.dropSurfacesNotReady();
    surfaces.reconcilePlayback();
    // "leave" readies the walk: no recovery, a new recovery token, no candidate, not loading.
    surfaces.requestAction("leave");

    departureDeadline_.reset();
    // Guarantees an end: if nothing has finished the walk within 195 seconds, this does.
    platform::MainLoop& loop = *owner_.services_.loop;
    departureDeadline_ = platform::ScopedTimer(loop, loop.scheduleOnce(departureTimeLimit, [weak = owner_.weak()] {
        if (const auto self = weak.lock()) (*self)->care().finishDeparture();
    }));
}

// The flag is cleared before playback is reconciled, so the controller already counts as hidden by
// then. If the pet has come back this returns with the walk still marked;
// reconcileVaviVezPresentation() handles that case.
void CompanionCare::finishDeparture() {
    if (!owner_.started_ || !hasDepartedInVaviVezMode()) return;
    cancelDeparture();
    owner_.surfaces().discardPetSurfaces();
    owner_.surfaces().reconcilePlayback();
}

// Leaves the surfaces alone; callers that want them gone discard them themselves.
void CompanionCare::cancelDeparture() {
    departureDeadline_.reset();
    isDeparting_ = false;
}

void CompanionCare::closeDepartureBulletin() {
    // Without a remembered frame the next card counts as not yet shown, so it will be placed and
    // brought to the front.
    departureBulletinFrame_.reset();
    if (!departureBulletin_) return;
    departureBulletin_->close();
    // Acknowledging reaches this point from the card's own callback, so destroying the card here
    // would destroy the closure still running. If two cards close in one turn, the first posted
    // task releases both and the second finds the list empty.
    closedBulletins_.push_back(std::move(departureBulletin_));
    owner_.services_.loop->post([weak = owner_.weak()] {
        if (const auto self = weak.lock()) (*self)->care().closedBulletins_.clear();
    });
}

// Can be called repeatedly: it compares what is wanted with what is shown and changes only the
// difference.
void CompanionCare::reconcileDepartureBulletin() {
    const CompanionSettings& settings = owner_.editor().settings();
    const CompanionCareStore& store = activeCareStore();
    const bool wanted = owner_.started_ && owner_.desktopPresentationRunning() && hasDepartedInVaviVezMode() &&
                        !isDeparting_ && !store.engine().state.departureAcknowledged;
    if (!wanted) {
        closeDepartureBulletin();
        return;
    }
    const int revision = store.storageRevision();
    // A card is tied to one revision. If it was made for 5 and the diary is now at 6, its
    // acknowledgment would name the old revision, so a new card replaces it.
    if (!departureBulletin_ || departureBulletin_->revision() != revision) {
        closeDepartureBulletin();
        departureBulletin_ =
            owner_.services_.stage->makeBulletin(settings.name, revision, [weak = owner_.weak(), revision] {
                if (const auto self = weak.lock()) (*self)->care().acknowledgeDeparture(revision);
            });
        if (!departureBulletin_) return;
    }
    const DepartureAnchor anchor(owner_.preferences_.object(DepartureAnchor::preferenceKey));
    const std::optional<DisplayRect> frame = anchor.cardFrame(CompanionDisplay::connected(*owner_.services_.displays),
                                                              settings.displayID, departureBulletin_->size());
    // Without a place the card is kept but not shown, and the next call tries again.
    if (!frame) return;
    // Read before the frame is stored below; otherwise a new card would look already shown and
    // never be brought to the front. Later moves do not raise it again.
    const bool shown = departureBulletinFrame_.has_value();
    if (departureBulletinFrame_ != frame) {
        departureBulletin_->setFrame(*frame);
        departureBulletinFrame_ = frame;
    }
    if (!shown) departureBulletin_->orderFront();
}

void CompanionCare::acknowledgeDeparture(int revision) {
    if (!owner_.started_ || owner_.editor().settings().hidden || !owner_.environmentAwake() ||
        !hasDepartedInVaviVezMode())
        return;
    CompanionCareStore& store = activeCareStore();
    const bool acknowledged = store.acknowledgeDeparture(revision, owner_.currentTime());
    // Runs whether or not the acknowledgment was stored: it closes the card when it was, and
    // replaces it when the revision moved.
    reconcileDepartureBulletin();
    owner_.changed();
    const CompanionCareState& state = store.engine().state;
    // Warns only when the same departure is still unacknowledged at the same revision. After any
    // other change the card was for an outdated diary, and there is nothing to report.
    if (!acknowledged && store.readable() && state.left && !state.departureAcknowledged &&
        store.storageRevision() == revision) {
        owner_.warn("Could not save your acknowledgment",
                    "Pet News will stay on your desktop. Check available disk space and try again.");
    }
}

// A walk in progress for a pet that is still gone passes both tests, so its surfaces are only
// refreshed. A walk that lost its reason is cancelled first, and the final step then rebuilds the
// stage if it is empty.
void CompanionCare::reconcileVaviVezPresentation() {
    if (!hasDepartedInVaviVezMode() && isDeparting_) {
        // The pet came back (a restored diary, care switched off): its walk is over.
        cancelDeparture();
        owner_.surfaces().discardPetSurfaces();
    }
    if (hasDepartedInVaviVezMode() && !isDeparting_) {
        finishDeparture();
        return;
    }
    if (!owner_.surfaces().list().empty()) {
        owner_.surfaces().applyConfiguration();
        owner_.surfaces().reconcilePlayback();
    } else {
        owner_.surfaces().reconcileSurfaces();
    }
}

} // namespace tumbletoe
