/*
 * Keeps one current recommendation and tells observers when it changes. Starting, stopping, the
 * switch, dismissal and a due timer tick lead to refresh(), which works out from the state flags
 * what to show, stores the following position, starts or cancels the timer and notifies. Callbacks
 * that may outlive the service hold a weak pointer to self_, whose target the destructor sets to
 * null. Two generation counters let an interrupted start() and an already posted tick see that
 * they are out of date.
 */
#include "framework/online/VantryRecommendationService.h"

#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryError.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace {

// The stored position: a number, truncated toward zero; one outside the signed 64-bit range or
// below zero counts as 0.
std::size_t storedPosition(const VantryPreferences& preferences, std::size_t count) {
    const auto value = preferences.object(VantryRecommendationService::nextKey);
    std::int64_t position = 0;
    if (value && value->isInteger()) {
        position = value->asInteger();
    } else if (value && value->isReal()) {
        // NaN and the infinities come through trunc unchanged, fail the range test below and leave
        // the position at 0; converting them to an integer would be undefined.
        const double number = std::trunc(value->asDouble());
        // 2^63 itself is outside the range.
        if (std::isfinite(number) && number >= -9.223372036854775808e18 && number < 9.223372036854775808e18)
            position = static_cast<std::int64_t>(number);
    }
    if (position < 0) position = 0;
    // The remainder keeps an old position usable after the catalogue has shrunk: 7 stored with 5
    // entries gives 2. count must not be zero, which the constructor checks before calling.
    return static_cast<std::size_t>(static_cast<std::uint64_t>(position) % count);
}

} // namespace

VantryRecommendationService::VantryRecommendationService(platform::MainLoop& loop, const VantryProduct& product,
                                                         std::vector<VantryRecommendation> catalog,
                                                         VantryPreferences& preferences,
                                                         VantryAnnouncementService* announcements,
                                                         const platform::Clock& clock)
    : loop_(loop), clock_(clock), preferences_(preferences),
      announcements_(announcements ? announcements->lifetime() : std::weak_ptr<VantryAnnouncementService*>()),
      catalog_(std::move(catalog)), allowsRecommendations_(product.permitsExternalProductRecommendations()),
      self_(std::make_shared<VantryRecommendationService*>(this)) {
    std::set<std::string> identifiers;
    // The set drops repeated ids, so fewer ids than entries means a duplicate. An empty catalogue
    // passes and leaves nothing to show.
    for (const VantryRecommendation& recommendation : catalog_) identifiers.insert(recommendation.id());
    if (catalog_.size() > maximumRecommendations || identifiers.size() != catalog_.size())
        throw VantryError::invalid(invalidCatalogMessage);
    if (!catalog_.empty()) selectedIndex_ = storedPosition(preferences_, catalog_.size());
}

// The target of self_ is cleared first, so a callback or a notification round that still holds the
// shared pointer sees null and returns instead of using a dead service.
VantryRecommendationService::~VantryRecommendationService() {
    *self_ = nullptr;
    if (checksObserver_)
        if (VantryAnnouncementService* announcements = this->announcements())
            announcements->removeChecksObserver(*checksObserver_);
}

VantryAnnouncementService* VantryRecommendationService::announcements() const {
    // An expired weak pointer and a null target both come out as nullptr, so callers need a single
    // test.
    const auto announcements = announcements_.lock();
    return announcements ? *announcements : nullptr;
}

bool VantryRecommendationService::switchedOff() const { return preferences_.boolValue(disabledKey, false); }

bool VantryRecommendationService::isEnabled() const { return allowsRecommendations_ && !switchedOff(); }

void VantryRecommendationService::start() {
    if (!allowsRecommendations_ || started_) return;
    started_ = true;
    // Remembered so that the code after the registration can tell whether this start is still the
    // current one.
    const std::uint64_t generation = ++lifecycleGeneration_;
    if (VantryAnnouncementService* announcements = this->announcements()) {
        std::weak_ptr<VantryRecommendationService*> weak = self_;
        // The announcement service calls the observer at once, which refreshes.
        const platform::Uuid registration = announcements->addChecksObserver([weak](bool) {
            if (const auto self = weak.lock(); self && *self) (*self)->refresh();
        });
        // The observer's first call can reach code that stops or restarts the service. stop()
        // cannot remove this registration then, because checksObserver_ is not set yet, so it is
        // removed here.
        if (!started_ || lifecycleGeneration_ != generation) {
            if (VantryAnnouncementService* still = this->announcements()) still->removeChecksObserver(registration);
            return;
        }
        checksObserver_ = registration;
    }
    // Needed when there is no announcement service; otherwise it usually finds nothing changed and
    // returns without telling anyone.
    refresh();
}

void VantryRecommendationService::stop() {
    // Cleared before refresh() below, which then finds nothing to show. The selected index and its
    // stored-already flag are kept, so a later start shows the same recommendation without
    // advancing the stored position again.
    started_ = false;
    ++lifecycleGeneration_;
    if (checksObserver_) {
        if (VantryAnnouncementService* announcements = this->announcements())
            announcements->removeChecksObserver(*checksObserver_);
        checksObserver_.reset();
    }
    cancelRotation();
    refresh();
}

bool VantryRecommendationService::setEnabled(bool enabled) {
    if (!allowsRecommendations_) return false;
    // The key holds the opposite of the argument: enabling stores false. A failed write returns
    // before the announcement service or the observers hear of it.
    if (!preferences_.set(VantryPreferences::Value(!enabled), disabledKey)) return false;
    if (VantryAnnouncementService* announcements = this->announcements()) announcements->preferencesDidReload();
    refresh();
    return true;
}

bool VantryRecommendationService::dismissForSession() {
    dismissedThisSession_ = true;
    refresh();
    return true;
}

void VantryRecommendationService::preferencesDidReload() { refresh(); }

void VantryRecommendationService::refresh() {
    std::optional<VantryRecommendation> next;
    if (started_ && allowsRecommendations_ && !switchedOff() && !dismissedThisSession_ && !catalog_.empty())
        next = catalog_[selectedIndex_];

    // Runs once per selection, and not until that selection is really shown; rotationTick() clears
    // the flag. With 3 entries and index 2 it stores 0. The flag is set before the write, so a
    // failed save is logged once and not repeated at later refreshes.
    if (next && !advancedForSelection_) {
        advancedForSelection_ = true;
        const auto following = static_cast<std::int64_t>((selectedIndex_ + 1) % catalog_.size());
        if (!preferences_.set(VantryPreferences::Value::integer(following), nextKey))
            VantryDiagnostics::shared().record(saveFailureLine);
    }

    // One entry has nothing to rotate to. A timer that is already running is left alone, so extra
    // refreshes do not put off the next change.
    if (next && catalog_.size() > 1)
        startRotation();
    else
        cancelRotation();

    // refreshedOnce_ lets the first refresh through even if nothing is to be shown, so observers
    // get an initial report.
    if (next == current_ && refreshedOnce_) return;
    refreshedOnce_ = true;
    current_ = std::move(next);
    tellObservers();
}

void VantryRecommendationService::tellObservers() {
    // A copy, because current_ can change during the round; the comparison in the loop uses it to
    // notice that. Observers added during the round are not in the snapshot, but addObserver() has
    // told them already.
    const std::optional<VantryRecommendation> told = current_;
    std::vector<platform::Uuid> snapshot;
    for (const auto& [identifier, observer] : observers_) snapshot.push_back(identifier);
    const std::weak_ptr<VantryRecommendationService*> weak = self_;
    for (const platform::Uuid& identifier : snapshot) {
        // An observer may refresh the service again (or end it): that refresh told everyone.
        const auto self = weak.lock();
        if (!self || !*self || current_ != told) return;
        // An earlier observer may have removed this one (a banner it deleted, say).
        const auto found = observers_.find(identifier);
        if (found == observers_.end()) continue;
        const Observer observer = found->second; // the call may remove it
        observer(told);
    }
}

platform::Uuid VantryRecommendationService::addObserver(Observer observer) {
    platform::Uuid identifier = platform::Uuid::random();
    while (observers_.contains(identifier)) identifier = platform::Uuid::random();
    // The local copy keeps the function alive even if its first call changes the map. That call
    // happens before the identifier is returned, so the observer cannot yet rely on knowing it.
    const Observer call = observers_[identifier] = std::move(observer);
    call(current_);
    return identifier;
}

void VantryRecommendationService::removeObserver(const platform::Uuid& identifier) { observers_.erase(identifier); }

// ---------------------------------------------------------------------------------------------
// Rotation

void VantryRecommendationService::startRotation() {
    if (rotationTimer_.isActive()) return;
    rotationDeadline_ = clock_.uptime() + rotationInterval;
    const std::uint64_t generation = rotationGeneration_;
    std::weak_ptr<VantryRecommendationService*> weak = self_;
    platform::MainLoop& loop = loop_;
    // A firing does no work itself but posts the tick to the loop. The loop is captured by
    // reference and must outlive the timer. The generation is fixed when the timer starts, so a
    // tick that was posted before a cancellation finds a different number and returns.
    rotationTimer_ = platform::ScopedTimer(loop_, loop_.scheduleRepeating(
                                                      rotationInterval,
                                                      [weak, generation, &loop] {
                                                          loop.post([weak, generation] {
                                                              const auto self = weak.lock();
                                                              if (!self || !*self) return;
                                                              if ((*self)->rotationGeneration_ != generation) return;
                                                              (*self)->rotationTick();
                                                          });
                                                      },
                                                      rotationTolerance));
}

void VantryRecommendationService::cancelRotation() {
    // Resetting the timer cannot take back a tick already posted; the new number makes that tick
    // do nothing.
    ++rotationGeneration_;
    rotationTimer_.reset();
    rotationDeadline_.reset();
}

void VantryRecommendationService::rotationTick() {
    // Checked again here because the switch may have changed in the preferences without a refresh.
    if (!started_ || !allowsRecommendations_ || switchedOff() || !current_ || catalog_.size() < 2) return;
    // A tick that comes early, say at 129.9 for a deadline of 130, changes nothing.
    if (!rotationDeadline_ || clock_.uptime() < *rotationDeadline_) return;
    selectedIndex_ = (selectedIndex_ + 1) % catalog_.size();
    advancedForSelection_ = false;
    // Counted from now and not from the old deadline, so a long delay leads to one step instead of
    // a burst of them. It is set before refresh(), which keeps the running timer and would not
    // renew the deadline.
    rotationDeadline_ = clock_.uptime() + rotationInterval;
    refresh();
}
