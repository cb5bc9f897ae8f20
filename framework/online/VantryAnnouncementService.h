#pragma once

#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/VantryProduct.h"
#include "framework/online/VantryAnnouncement.h"
#include "framework/online/VantryCheckSchedule.h"
#include "framework/online/VantryFeedPolicy.h"
#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Uuid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the user chose for a notice.
enum class VantryAnnouncementDismissal { done, remindLater, ignore };

// Brings the maker's notices to the user: asks the service once at start and then every 12 hours
// of uptime whether a notice is posted for this product, version and system, hands a new one to
// the owner (onAnnouncement) and records the user's choice. Done and ignore are kept in the
// preferences; remind-later is kept in memory for 12 hours of uptime. Only "retail" and
// "development" builds ever ask. Every user may switch the checks off.
//
// Main thread only. The schedule is a 60-second main-loop timer that tests whether a check is due
// (on the clock's uptime). A check belongs to the generation it started in: stopping or switching
// off starts a new one and cancels the request, and whatever an older check receives is dropped.
// A failed check records one line in the diagnostics log and shows nothing.
class VantryAnnouncementService {
public:
    static constexpr const char* disabledKey = "WebNoticesCheckDisabled";
    static constexpr const char* acknowledgedKey = "WebNoticesAcknowledged";
    static constexpr const char* ignoredKey = "WebNoticesIgnored";
    static constexpr const char* servicePath = "/postback/checkannouncements.php";
    static constexpr std::int64_t responseLimit = 1'048'576;
    static constexpr double checkInterval = 43'200;
    static constexpr double remindLaterInterval = 43'200;
    static constexpr double tickInterval = 60;
    static constexpr std::size_t publicHistoryLength = 200;
    static constexpr const char* failureLine = "The Vantry announcement check could not be completed.";

    // transport: none makes a VantryHTTPClient on loop. systemVersion: the kernel's
    // major.minor.patch when empty.
    VantryAnnouncementService(platform::MainLoop& loop, VantryProduct product, VantryPreferences& preferences,
                              VantryFeedPolicy policy = VantryFeedPolicy::legacyDesktop,
                              std::shared_ptr<VantryHTTPTransport> transport = {},
                              const platform::Clock& clock = platform::SystemClock::shared(),
                              std::string systemVersion = {});
    ~VantryAnnouncementService();
    VantryAnnouncementService(const VantryAnnouncementService&) = delete;
    VantryAnnouncementService& operator=(const VantryAnnouncementService&) = delete;

    // Called synchronously from inside the operation that causes them; set before start().
    std::function<void(const VantryAnnouncement&)> onAnnouncement;
    // The presentation must end without a choice (checks switched off, the service stopped).
    std::function<void()> onPresentationDismissed;
    // After every re-evaluation of the stored switch.
    std::function<void()> onChange;

    // Arms the schedule and checks at once (retail and development builds only).
    void start();
    // Ends the schedule, drops a running check and ends any presentation. Remind-later deadlines stay.
    void stop();
    // Re-reads the switch after it or the whole store changed.
    void preferencesDidReload();
    // One check now, unless one runs, checks are off or the build never checks.
    void check();
    // Records the choice for the current notice. Throws VantryError (storage) when the history is
    // too large or could not be saved; the notice then stays current.
    void dismiss(VantryAnnouncementDismissal dismissal);

    bool checksEnabled() const { return !checksDisabled(); }
    bool checksDisabled() const;
    // Stores the switch; false when the write did not hold (nothing else happens then).
    bool setChecksEnabled(bool enabled);

    // Observers of the switch, called with true while checks are enabled (at once when added).
    platform::Uuid addChecksObserver(std::function<void(bool)> observer);
    void removeChecksObserver(const platform::Uuid& identifier);
    // Holds this service while it exists and null once it is gone: for those that keep a pointer to
    // it and may outlive it.
    std::weak_ptr<VantryAnnouncementService*> lifetime() const { return self_; }

    bool checking() const { return schedule_.checking(); }
    const std::optional<VantryAnnouncement>& currentAnnouncement() const { return currentAnnouncement_; }
    VantryFeedPolicy policy() const { return policy_; }
    bool isStarted() const { return schedule_.isStarted(); }
    // The uptime at which the next automatic check falls due.
    double nextCheck() const { return schedule_.nextCheck(); }

    // The request's address: the query keys in ascending order.
    std::string requestURL() const;

    // Reads a reply body: the notice, none when the reply has none. Throws VantryError (invalid)
    // with the reader's or the feed's message.
    static std::optional<VantryAnnouncement> parse(const std::vector<std::uint8_t>& body, VantryFeedPolicy policy);

private:
    void finishCheck(std::int64_t generation, VantryHTTPResult result);
    bool handleResult(VantryHTTPResult& result);
    void consider(const VantryAnnouncement& announcement);
    bool contains(std::int64_t identifier, const std::string& key) const;
    VantryPreferences::Value appending(std::int64_t identifier, const std::string& key) const;

    VantryProduct product_;
    VantryPreferences& preferences_;
    VantryFeedPolicy policy_;
    const platform::Clock& clock_;
    std::string systemVersion_;

    std::optional<VantryAnnouncement> currentAnnouncement_;
    VantryCheckSchedule schedule_;
    std::map<std::int64_t, double> deferredUntil_;
    bool previouslyDisabled_;
    std::map<platform::Uuid, std::function<void(bool)>> checksObservers_;
    // Handed out by lifetime(); null once the service is gone.
    std::shared_ptr<VantryAnnouncementService*> self_;
};
