/*
 * Turns care summaries into a single desktop reminder and follows it until it is shown, withdrawn
 * or given up. evaluate keeps a cleaned copy of the summary, updates the ledger and withdraws a
 * card that no longer matches; if grace period, quiet hours, permission and budget allow,
 * scheduleReminder saves a reservation and then posts. Answers come back through callbacks that
 * hold the service weakly and are matched by token or attempt object, so late ones are recognised.
 * One timer serves both click retries and the delivery watchdog. evaluate does nothing before
 * start, and shutdown makes outstanding answers stale.
 */
#include "app/care/CompanionNotificationService.h"

#include <algorithm>
#include <utility>

#include "app/core/CompanionPreferenceStore.h"
#include "app/core/CompanionSettings.h"
#include "framework/foundation/TextCut.h"
#include "platform/core/BundleInformation.h"
#include "platform/core/SystemLog.h"

namespace tumbletoe {

namespace {

using platform::NotificationAuthorization;

constexpr double clickRetryDelay = CompanionNotificationService::clickRetryInterval;
// Seconds an unforced settings query keeps from the previous one, so frequent evaluations do not
// flood the centre.
constexpr double settingsRepeatGap = 30;
// Seconds after which an unanswered settings query counts as lost. Until then even a forced query
// is dropped.
constexpr double settingsPendingPatience = 15;

void logLine(std::string_view message) {
    platform::SystemLog::write(platform::SystemLog::Level::error, CompanionNotificationService::logCategory, message);
}

// The cut counts graphemes, so a multi-byte character is not split. NULs are removed afterwards,
// so the result can be shorter than the limit.
std::string cleaned(std::string_view text, std::size_t characters) {
    std::string cut = TextCut::prefixGraphemes(text, characters);
    std::erase(cut, '\0');
    return cut;
}

CompanionReminderLedger::CardUrgency cardUrgency(CareUrgency urgency) {
    switch (urgency) {
    case CareUrgency::urgent: return CompanionReminderLedger::CardUrgency::urgent;
    case CareUrgency::soon: return CompanionReminderLedger::CardUrgency::soon;
    case CareUrgency::okay: break;
    }
    return CompanionReminderLedger::CardUrgency::none;
}

// The day has to be set here: reserve stamps budgetDay on new reservations and canReserve compares
// against it.
CompanionReminderLedger freshLedger(double now, const UserCalendar& calendar) {
    CompanionReminderLedger ledger;
    ledger.observedAt = now;
    ledger.budgetDay = CareCalendar::dayKey(now, calendar);
    return ledger;
}

} // namespace

std::string CompanionNotificationService::reminderIdentifier() {
    return platform::BundleInformation::bundleIdentifier() + ".realtumbletoe";
}

// ledger_ is built from the member calendar_, because the parameter has been moved from by then;
// this relies on calendar_ being declared before ledger_. self_ holds a plain pointer to the
// service and exists so that callbacks can keep a weak reference to it.
CompanionNotificationService::CompanionNotificationService(CompanionPreferenceStore& preferences,
                                                           platform::NotificationCenter& center,
                                                           platform::MainLoop& loop, const platform::Clock& clock,
                                                           UserCalendar calendar)
    : preferences_(preferences), center_(center), loop_(loop), clock_(clock), calendar_(std::move(calendar)),
      identifier_(reminderIdentifier()), ledger_(freshLedger(clock.now(), calendar_)),
      self_(std::make_shared<CompanionNotificationService*>(this)) {}

CompanionNotificationService::~CompanionNotificationService() {
    if (started_) shutdown();
    if (center_.delegate() == this) center_.setDelegate(nullptr);
}

void CompanionNotificationService::changed() const {
    if (onChange) onChange();
}

std::optional<std::string>
CompanionNotificationService::errorMessage(const std::optional<platform::NotificationError>& error) {
    if (!error) return std::nullopt;
    return TextCut::prefixGraphemes(error->domain, 128) + " (" + std::to_string(error->code) + ") " +
           TextCut::prefixGraphemes(error->description, 1'024);
}

// Provisional permission counts as permission, and either on-screen alerts or the notification
// list is enough. Before the first settings answer this is false whatever the desktop would say.
bool CompanionNotificationService::deliveryAuthorized() const {
    return enabled_ && permissionKnown_ &&
           (authorizationStatus_ == NotificationAuthorization::authorized ||
            authorizationStatus_ == NotificationAuthorization::provisional) &&
           (alertsEnabled_ || notificationCenterEnabled_);
}

// MARK: Start and stop

void CompanionNotificationService::start() {
    if (started_) return;
    started_ = true;
    enabled_ = preferences_.savedBool(enabledKey, false);
    graceUntil_ = uptime() + gracePeriod;
    loadLedger();
    center_.setDelegate(this);
    schedulePendingWork();
    querySettings(true);
    // A card from an earlier run may stay if reminders are on and the loaded ledger still names
    // its needs. Otherwise it is withdrawn by force, since the ledger then has no card that would
    // trigger the removal.
    if (!(enabled_ && !ledger_.cardNeeds.empty())) clearOwnedReminder(true);
}

void CompanionNotificationService::shutdown() {
    if (historyNeedsSave_) saveLedger();
    started_ = false;
    // Raising both tokens makes settings and permission answers still under way fail their token
    // check, even if the service is started again before they arrive.
    ++settingsToken_;
    ++authorizationToken_;
    promptIntent_ = false;
    promptInFlight_ = false;
    settingsPending_ = false;
    permissionKnown_ = false;
    pendingDelivery_.reset();
    openUntil_ = 0;
    timer_.reset();
    // Pending requests go, but a reminder already on screen stays, and the ledger keeps its
    // cardNeeds, so that the next start can recognise it.
    center_.removePendingNotificationRequests({identifier_});
    if (center_.delegate() == this) center_.setDelegate(nullptr);
}

// MARK: The ledger

void CompanionNotificationService::loadLedger() {
    historyNeedsSave_ = false;
    const double now = clock_.now();
    ledger_ = freshLedger(now, calendar_);
    const auto stored = preferences_.object(ledgerKey);
    if (!stored || (stored->isText() && stored->asText().empty())) return;
    if (stored->isText()) {
        try {
            ledger_ = CompanionReminderLedger::decodeLegacyJSON(stored->asText(), now, calendar_);
            // Decoding also clamps times and reconciles the clock, so the result can differ from
            // the stored text and is written back.
            saveLedger();
            return;
        } catch (const std::exception&) {
            // Read as unreadable below.
        }
    }
    // Nobody knows what was sent lately: hold reminders for a day rather than repeat them.
    CompanionReminderLedger placeholder = freshLedger(now, calendar_);
    // Two routine reservations and one urgent one use up both budgets, so canReserve refuses
    // either kind for 24 hours. Their needs are empty, so they mark no need as already mentioned.
    placeholder.reserve(now, false, "");
    placeholder.reserve(now, false, "");
    placeholder.reserve(now, true, "");
    ledger_ = std::move(placeholder);
    clearOwnedReminder(true);
    logLine("Pemberfold Tumbletoe reminder history was unreadable; reminders are held for one day.");
    saveLedger();
}

// Stores the candidate if one is given, else the current ledger. An exception while encoding
// counts as a failed save. Success also clears an earlier history problem.
bool CompanionNotificationService::saveLedger(const CompanionReminderLedger* candidate) {
    bool saved = false;
    try {
        const std::string text = (candidate ? *candidate : ledger_).legacyJSON();
        saved = preferences_.setValues({{std::string(ledgerKey), platform::PropertyListValue(text)}});
    } catch (const std::exception&) {
        saved = false;
    }
    if (saved) {
        historyNeedsSave_ = false;
        if (lastError_ == Problem::history) lastError_.reset();
        return true;
    }
    // A failed candidate leaves ledger_ as it was, so nothing needs saving again. A failed save of
    // ledger_ itself is retried by the next evaluate that allows delivery, or by shutdown.
    if (!candidate) historyNeedsSave_ = true;
    lastError_ = Problem::history;
    logLine("Pemberfold Tumbletoe reminder history could not be synchronized.");
    changed();
    return false;
}

// MARK: Evaluation and delivery

void CompanionNotificationService::evaluate(const CompanionCareSummary& summary, bool allowDelivery, double now) {
    if (!started_) return;

    snapshot_ = summary;
    snapshot_.needKey = cleaned(summary.needKey, 128);
    snapshot_.summary = cleaned(summary.summary, 256);
    snapshot_.nextMeal = cleaned(summary.nextMeal, 160);
    const std::string canonical = CompanionReminderLedger::normalizeNeeds(snapshot_.needKey);
    const bool due = snapshot_.urgency == CareUrgency::urgent || snapshot_.urgency == CareUrgency::soon;
    // normalizeNeeds returns a different text for unknown, repeated or misordered needs:
    // "water,food" becomes "food,water". Such a key, or one that comes with urgency okay, makes
    // the snapshot inactive, which withdraws the card and leaves the reservations' needs alone.
    if (canonical != snapshot_.needKey || (snapshot_.urgency == CareUrgency::okay && !snapshot_.needKey.empty()))
        snapshot_.active = false;
    snapshot_.needKey = due ? canonical : std::string();

    // Has to run before canReserve, which takes budgetDay as today and measures ages against times
    // that a clock set back would leave in the future.
    bool ledgerChanged = ledger_.reconcileClock(now, calendar_);
    if (snapshot_.active && ledger_.retireResolvedNeeds(snapshot_.needKey)) ledgerChanged = true;
    if (ledgerChanged || (allowDelivery && historyNeedsSave_)) saveLedger();

    if (!enabled_ || !snapshot_.active || snapshot_.needKey.empty()) {
        clearOwnedReminder(false);
        return;
    }
    // A card for "food" no longer fits once the needs are "food,water" or the urgency rises. It
    // goes even if the budget then allows no replacement.
    if (!ledger_.cardNeeds.empty() &&
        (ledger_.cardNeeds != snapshot_.needKey || ledger_.cardUrgency != cardUrgency(snapshot_.urgency)))
        clearOwnedReminder(false);

    // Placed after the withdrawals, so an outdated card disappears during quiet hours and the
    // grace period too, while a matching one stays.
    if (!allowDelivery || uptime() < graceUntil_ || CompanionReminderLedger::quietHours(now, calendar_)) return;
    // Permission older than 300 seconds is read again. While the answer is outstanding the next
    // line returns, and the reminder waits for a later evaluation.
    if (!permissionKnown_ || uptime() - permissionReadAt_ >= settingsLifetime) querySettings(false);
    if (settingsPending_ || !deliveryAuthorized() || pendingDelivery_) return;

    const bool urgent = snapshot_.urgency == CareUrgency::urgent;
    if (ledger_.canReserve(now, urgent, snapshot_.needKey)) scheduleReminder(now, urgent);
}

void CompanionNotificationService::scheduleReminder(double now, bool urgent) {
    platform::NotificationRequest request;
    request.identifier = identifier_;
    request.title = CompanionSettings::load(preferences_).name + " · Real Tumbletoe care";
    request.body = snapshot_.summary;
    if (!snapshot_.nextMeal.empty()) request.body += "\n" + snapshot_.nextMeal;
    request.threadIdentifier = identifier_;

    // The reservation is made on a copy and stored before anything is posted. If the save fails,
    // ledger_ is unchanged and no reminder appears, so none is shown that a restart would not know
    // about.
    CompanionReminderLedger candidate = ledger_;
    candidate.reserve(now, urgent, snapshot_.needKey);
    candidate.cardNeeds = snapshot_.needKey;
    candidate.cardUrgency = cardUrgency(snapshot_.urgency);
    if (!saveLedger(&candidate)) return;

    ledger_ = std::move(candidate);
    center_.removeDeliveredNotifications({identifier_});
    auto attempt = std::make_shared<DeliveryAttempt>();
    attempt->startedAt = uptime();
    // Set before add, so that an answer arriving inside that call still finds its attempt current.
    pendingDelivery_ = attempt;
    schedulePendingWork();
    center_.add(request, [weak = std::weak_ptr(self_), attempt,
                          &center = center_](const std::optional<platform::NotificationError>& error) {
        const std::optional<std::string> message = errorMessage(error);
        // A second answer for the same attempt is ignored.
        if (attempt->completed) return;
        attempt->completed = true;
        const auto self = weak.lock();
        // After a shutdown or a timeout pendingDelivery_ no longer points to this attempt, and the
        // answer goes to finishStoppedAdd instead.
        if (self && (*self)->started_ && (*self)->pendingDelivery_ == attempt)
            (*self)->receivedAdd(attempt, message);
        else
            finishStoppedAdd(center, attempt->withdrawn, !error);
    });
}

void CompanionNotificationService::receivedAdd(const std::shared_ptr<DeliveryAttempt>& attempt,
                                               const std::optional<std::string>& message) {
    pendingDelivery_.reset();
    schedulePendingWork();
    if (message) {
        lastError_ = Problem::delivery;
        logLine("Pemberfold Tumbletoe notification delivery: " + *message);
        // Removes the reservation made for this attempt and starts the retry hold. It is the
        // latest one, because evaluate reserves nothing while a delivery is pending. It also
        // empties cardNeeds, so clearOwnedReminder does not save and saveLedger has to follow.
        ledger_.rejectLatestReservation(clock_.now(), calendar_);
        clearOwnedReminder(true);
        saveLedger();
        querySettings(true);
    } else {
        if (lastError_ == Problem::delivery || lastError_ == Problem::timeout) lastError_.reset();
        // The situation may have changed while the request was under way. A reminder that was
        // withdrawn meanwhile, or whose needs are no longer the current ones, is removed now that
        // it has arrived.
        if (attempt->withdrawn || !enabled_ || !snapshot_.active || ledger_.cardNeeds != snapshot_.needKey)
            clearOwnedReminder(true);
    }
    changed();
}

// An add that finished after its service stopped or gave up on it. When a started service is the
// centre's delegate it decides; with none, the notification is withdrawn unless it was taken and
// still wanted.
void CompanionNotificationService::finishStoppedAdd(platform::NotificationCenter& center, bool withdrawn,
                                                    bool accepted) {
    const std::string identifier = reminderIdentifier();
    if (platform::NotificationCenterDelegate* delegate = center.delegate()) {
        auto* service = dynamic_cast<CompanionNotificationService*>(delegate);
        // After a restart the new service may want a card under the same identifier; then the
        // notification stays. A delegate of another kind is left to handle its own.
        if (accepted && service && !(service->enabled_ && !service->ledger_.cardNeeds.empty()))
            service->clearOwnedReminder(true);
        return;
    }
    center.removePendingNotificationRequests({identifier});
    if (accepted && withdrawn) center.removeDeliveredNotifications({identifier});
}

// Withdrawing does not give the budget back: the reservation stays in the ledger and only the
// card's needs and urgency are cleared. With force the centre is asked to remove the reminder even
// if the ledger knows of no card.
void CompanionNotificationService::clearOwnedReminder(bool force) {
    const bool hadCard = !ledger_.cardNeeds.empty();
    if (force || hadCard) {
        if (pendingDelivery_) pendingDelivery_->withdrawn = true;
    } else {
        // evaluate comes here each time nothing is due; without a card or a live attempt there is
        // nothing to ask of the centre.
        if (!pendingDelivery_ || pendingDelivery_->withdrawn) return;
        pendingDelivery_->withdrawn = true;
    }
    center_.removePendingNotificationRequests({identifier_});
    center_.removeDeliveredNotifications({identifier_});
    ledger_.cardNeeds.clear();
    ledger_.cardUrgency = CompanionReminderLedger::CardUrgency::none;
    if (hadCard) saveLedger();
}

// MARK: Settings and permission

void CompanionNotificationService::querySettings(bool force) {
    if (!started_ || !enabled_) return;
    if (settingsPending_ && uptime() - settingsQueriedAt_ < settingsPendingPatience) return;
    if (!force && settingsToken_ > 0 && uptime() - settingsQueriedAt_ < settingsRepeatGap) return;
    // The new token makes the answer to an earlier, slower query stale, so it cannot overwrite
    // newer settings.
    const int token = ++settingsToken_;
    settingsPending_ = true;
    settingsQueriedAt_ = uptime();
    center_.getSettings([weak = std::weak_ptr(self_), token](const platform::NotificationSettings& settings) {
        if (const auto self = weak.lock()) (*self)->receivedSettings(token, settings);
    });
}

void CompanionNotificationService::receivedSettings(int token, const platform::NotificationSettings& settings) {
    if (!started_ || !enabled_ || token != settingsToken_) return;
    settingsPending_ = false;
    authorizationStatus_ = settings.authorization;
    alertsEnabled_ = settings.alertsEnabled;
    notificationCenterEnabled_ = settings.notificationCenter;
    permissionReadAt_ = uptime();
    permissionKnown_ = true;
    if (lastError_ == Problem::authorization && authorizationStatus_ != NotificationAuthorization::notDetermined)
        lastError_.reset();
    if (!deliveryAuthorized()) clearOwnedReminder(false);
    // promptIntent_ is set when the user switches reminders on, so starting the program does not
    // bring up the permission prompt. The intent is cleared before asking, and promptInFlight_
    // keeps a second prompt from opening over the first.
    if (promptIntent_ && authorizationStatus_ == NotificationAuthorization::notDetermined) {
        if (!promptInFlight_) {
            promptIntent_ = false;
            promptInFlight_ = true;
            requestUserAuthorization();
        }
    } else {
        promptIntent_ = false;
    }
    changed();
}

void CompanionNotificationService::requestUserAuthorization() {
    const int token = ++authorizationToken_;
    // The granted flag is ignored: the settings are read again afterwards and decide what is
    // allowed.
    center_.requestAuthorization(
        [weak = std::weak_ptr(self_), token](bool, const std::optional<platform::NotificationError>& error) {
            const std::optional<std::string> message = errorMessage(error);
            const auto self = weak.lock();
            if (!self) return;
            CompanionNotificationService& service = **self;
            if (!service.started_ || token != service.authorizationToken_) return;
            service.promptInFlight_ = false;
            service.promptIntent_ = false;
            // The grace period starts over, so a reminder does not follow directly on the
            // permission prompt.
            if (service.enabled_) service.graceUntil_ = service.uptime() + gracePeriod;
            if (message) {
                service.lastError_ = Problem::authorization;
                logLine("Pemberfold Tumbletoe notification authorization: " + *message);
            }
            // Without this, querySettings would drop the call while an earlier query is still
            // pending.
            service.settingsPending_ = false;
            service.querySettings(true);
            service.changed();
        });
}

// MARK: The user's switch

bool CompanionNotificationService::setEnabledFromUser(bool enabled) {
    if (!started_) start();
    // Switching off takes effect before it is stored, so reminders stop even if the save fails.
    // Switching on waits for the save.
    if (!enabled) changeEnabled(false);
    if (preferences_.setValues({{std::string(enabledKey), platform::PropertyListValue(enabled)}})) {
        if (enabled) changeEnabled(true);
        return true;
    }
    if (enabled) {
        // A failed save may leave the stored value uncertain, so off is written back. The problem
        // is recorded further down because changeEnabled clears lastError_.
        preferences_.setValues({{std::string(enabledKey), platform::PropertyListValue(false)}});
        changeEnabled(false);
    }
    lastError_ = Problem::preference;
    changed();
    return false;
}

void CompanionNotificationService::changeEnabled(bool enabled) {
    enabled_ = enabled;
    promptIntent_ = enabled;
    graceUntil_ = uptime() + gracePeriod;
    lastError_.reset();
    if (!enabled) clearOwnedReminder(true);
    settingsPending_ = false;
    querySettings(true);
    changed();
}

void CompanionNotificationService::resetForNewCompanion() {
    // Times and days stay, so spacing and daily budgets still hold for the new pet. If the old
    // pet's "food" reminder was five hours ago, a routine one for "food" is possible again,
    // provided the budget has room.
    for (auto& reservation : ledger_.reservations) reservation.needs.clear();
    graceUntil_ = uptime() + gracePeriod;
    clearOwnedReminder(true);
    saveLedger();
}

// MARK: Pending work: the click intent and the delivery watchdog

void CompanionNotificationService::schedulePendingWork() {
    timer_.reset();
    if (!started_) return;
    double delay = -1;
    // Click retries come first with their short interval; the watchdog loses nothing, as
    // drainPendingIntent checks both jobs on each tick. Otherwise the timer runs to the delivery
    // deadline: started at 100 and now at 112 gives 18 seconds. The lower bound of 0.01 keeps an
    // overdue deadline from turning negative, which would mean no work.
    if (openUntil_ > 0)
        delay = clickRetryDelay;
    else if (pendingDelivery_ && !pendingDelivery_->timeoutReported)
        delay = std::max(0.01, pendingDelivery_->startedAt + deliveryTimeout - uptime());
    if (delay < 0) return;
    timer_ = platform::ScopedTimer(loop_, loop_.scheduleOnce(delay, [weak = std::weak_ptr(self_)] {
        if (const auto self = weak.lock()) (*self)->drainPendingIntent();
    }));
}

void CompanionNotificationService::drainPendingIntent() {
    if (!started_) return;
    if (openUntil_ > 0) {
        // Past its deadline the intent is dropped without asking for the settings.
        if (uptime() >= openUntil_ || (onOpenCareSettings && onOpenCareSettings())) openUntil_ = 0;
    }
    if (pendingDelivery_ && !pendingDelivery_->timeoutReported &&
        uptime() - pendingDelivery_->startedAt >= deliveryTimeout) {
        // The service never answered: give the attempt up, as if it had failed, so that it counts
        // against nothing and later reminders are not blocked behind it. Should it still arrive,
        // it is withdrawn.
        pendingDelivery_->timeoutReported = true;
        lastError_ = Problem::timeout;
        logLine("Pemberfold Tumbletoe notification request has not completed after thirty seconds.");
        ledger_.rejectLatestReservation(clock_.now(), calendar_);
        clearOwnedReminder(true);
        // Cleared after clearOwnedReminder, which needs the attempt to mark it withdrawn. From
        // here on a late answer no longer matches and ends in finishStoppedAdd.
        pendingDelivery_.reset();
        saveLedger();
        querySettings(true);
        changed();
    }
    schedulePendingWork();
}

void CompanionNotificationService::didReceive(const platform::NotificationResponse& response,
                                              std::function<void()> completion) {
    if (response.actionIdentifier == platform::NotificationResponse::defaultAction &&
        response.requestIdentifier == identifier_) {
        // The first try follows at once; if the menu cannot open yet, the timer tries again every
        // quarter second for up to 15 seconds.
        if (started_) openUntil_ = uptime() + clickRetryWindow;
        drainPendingIntent();
    }
    if (completion) completion();
}

// MARK: The menus' line

std::optional<std::string> CompanionNotificationService::deliveryProblemText() const {
    // Comes before the check of the switch, because a failed save leaves reminders off and would
    // otherwise go unmentioned.
    if (lastError_ == Problem::preference) return "The reminder preference could not be saved. Try changing it again.";
    if (!enabled_ || promptInFlight_) return std::nullopt;
    if (permissionKnown_) {
        switch (authorizationStatus_) {
        case NotificationAuthorization::authorized:
        case NotificationAuthorization::provisional:
            if (!alertsEnabled_ && !notificationCenterEnabled_)
                return "Allowed, but delivery is disabled in the desktop's notification settings.";
            break;
        case NotificationAuthorization::denied:
            return "Blocked by the desktop. Allow Pemberfold Tumbletoe in the desktop's notification settings.";
        case NotificationAuthorization::notDetermined: break;
        case NotificationAuthorization::unavailable:
            return "Notifications are unavailable: the desktop's notification service does not answer.";
        }
    }
    if (lastError_) {
        switch (*lastError_) {
        case Problem::history: return "Reminders are paused because the delivery history could not be saved.";
        case Problem::authorization: return "The desktop could not complete notification authorization.";
        case Problem::delivery: return "The last reminder could not be delivered. See Debug Log.";
        case Problem::timeout:
            return "The desktop's notification service has not answered the last reminder request. See Debug Log.";
        case Problem::preference: break;
        }
    }
    // While promptIntent_ is set the prompt is still to come, so the user is not told to ask for
    // it.
    if (permissionKnown_ && authorizationStatus_ == NotificationAuthorization::notDetermined && !promptIntent_)
        return "Notification permission is missing. Turn Care Reminders off and on to request it.";
    return std::nullopt;
}

} // namespace tumbletoe
