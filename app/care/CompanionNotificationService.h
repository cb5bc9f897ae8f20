#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/care/CareCalendar.h"
#include "app/care/CompanionCareSummary.h"
#include "app/care/CompanionReminderLedger.h"
#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"

namespace tumbletoe {

class CompanionPreferenceStore;

// The care reminders: desktop notifications that tell the owner what the pet needs. The service
// owns the switch "CatNotifications", follows what the notification service allows, keeps the
// reminder ledger under "CatNotificationState", and decides on every evaluation whether the one
// reminder the program ever shows may appear now (grace period, quiet hours, permission, budget,
// spacing, new needs). It withdraws that reminder when it no longer fits, watches each delivery for
// failure and for an answer that never comes, and opens the care menu when the reminder is clicked.
//
// Main thread only. The preference store, the notification centre, the loop and the clock must
// outlive it; answers that arrive after it is gone are ignored. Durations follow the clock's uptime,
// the ledger its wall-clock time.
class CompanionNotificationService final : public platform::NotificationCenterDelegate {
public:
    static constexpr std::string_view enabledKey = "CatNotifications";
    static constexpr std::string_view ledgerKey = "CatNotificationState";
    static constexpr std::string_view logCategory = "reminders";

    static constexpr double gracePeriod = 120;
    static constexpr double settingsLifetime = 300;
    static constexpr double deliveryTimeout = 30;
    static constexpr double clickRetryInterval = 0.25;
    static constexpr double clickRetryWindow = 15;

    // The request (and thread) identifier of every reminder: the bundle identifier followed by
    // ".realtumbletoe". The only one the service posts, removes or recognises.
    static std::string reminderIdentifier();

    CompanionNotificationService(CompanionPreferenceStore& preferences, platform::NotificationCenter& center,
                                 platform::MainLoop& loop, const platform::Clock& clock,
                                 UserCalendar calendar = UserCalendar::current());
    ~CompanionNotificationService() override;
    CompanionNotificationService(const CompanionNotificationService&) = delete;
    CompanionNotificationService& operator=(const CompanionNotificationService&) = delete;

    // The state or the problem text changed.
    std::function<void()> onChange;
    // Asks the owner to open the care menu; true when it could.
    std::function<bool()> onOpenCareSettings;

    // Reads the switch, loads the ledger and becomes the centre's delegate; once per start.
    void start();
    // Saves a ledger that still needs it, forgets outstanding work, resigns as delegate.
    void shutdown();
    // Takes the active care track's summary; `allowDelivery` says whether a reminder may be shown
    // now, `now` is the wall-clock time (seconds since 1970).
    void evaluate(const CompanionCareSummary& summary, bool allowDelivery, double now);
    // A new pet: past reminders no longer block reminders for the same needs.
    void resetForNewCompanion();
    // Stores the user's switch and turns reminders on or off; false when it could not be stored.
    bool setEnabledFromUser(bool enabled);
    // One line for the menus, or none when reminders work as they should.
    std::optional<std::string> deliveryProblemText() const;
    // Re-reads what the notification service allows (while started and switched on).
    void querySettings(bool force);
    // Withdraws the reminder, pending or on screen.
    void clearOwnedReminder(bool force);

    // The time zone the ledger's days and the quiet hours follow.
    void setCalendar(UserCalendar calendar) { calendar_ = std::move(calendar); }

    bool isStarted() const { return started_; }
    bool isEnabled() const { return enabled_; }
    bool deliveryAuthorized() const;
    const CompanionReminderLedger& ledger() const { return ledger_; }

    void didReceive(const platform::NotificationResponse& response, std::function<void()> completion) override;

    // The log text of a failure: its domain (128 characters at most), its code and its description
    // (1,024 characters at most); none without an error.
    static std::optional<std::string> errorMessage(const std::optional<platform::NotificationError>& error);

private:
    enum class Problem { preference, history, authorization, delivery, timeout };
    struct DeliveryAttempt {
        double startedAt = 0;
        bool withdrawn = false;
        bool completed = false;
        bool timeoutReported = false;
    };

    void changeEnabled(bool enabled);
    void loadLedger();
    bool saveLedger(const CompanionReminderLedger* candidate = nullptr);
    void scheduleReminder(double now, bool urgent);
    void receivedAdd(const std::shared_ptr<DeliveryAttempt>& attempt, const std::optional<std::string>& message);
    static void finishStoppedAdd(platform::NotificationCenter& center, bool withdrawn, bool accepted);
    void receivedSettings(int token, const platform::NotificationSettings& settings);
    void requestUserAuthorization();
    void schedulePendingWork();
    void drainPendingIntent();
    void removeOwnedRequests(bool delivered);
    void changed() const;
    double uptime() const { return clock_.uptime(); }

    CompanionPreferenceStore& preferences_;
    platform::NotificationCenter& center_;
    platform::MainLoop& loop_;
    const platform::Clock& clock_;
    UserCalendar calendar_;
    std::string identifier_;

    CompanionReminderLedger ledger_;
    bool historyNeedsSave_ = false;
    platform::ScopedTimer timer_;
    bool started_ = false;
    bool enabled_ = false;
    double graceUntil_ = 0;
    bool permissionKnown_ = false;
    platform::NotificationAuthorization authorizationStatus_ = platform::NotificationAuthorization::notDetermined;
    bool alertsEnabled_ = false;
    bool notificationCenterEnabled_ = false;
    double permissionReadAt_ = 0;
    int settingsToken_ = 0;
    bool settingsPending_ = false;
    double settingsQueriedAt_ = 0;
    bool promptIntent_ = false;
    bool promptInFlight_ = false;
    int authorizationToken_ = 0;
    std::optional<Problem> lastError_;
    double openUntil_ = 0;
    CompanionCareSummary snapshot_;
    std::shared_ptr<DeliveryAttempt> pendingDelivery_;
    // Answers hold this weakly: they find it gone once the service is.
    std::shared_ptr<CompanionNotificationService*> self_;
};

} // namespace tumbletoe
