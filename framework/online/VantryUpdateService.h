#pragma once

#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/VantryProduct.h"
#include "framework/online/VantryCheckSchedule.h"
#include "framework/online/VantryFeedPolicy.h"
#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A newer version posted on the maker's service.
struct VantryUpdate {
    std::string version;
    std::string releaseNotesHTML;           // trimmed; empty when the feed has none
    std::string requirements;               // free text, trimmed; may be empty
    std::string minimumSystemVersion;       // the lowest kernel version it runs on; empty: none named
    std::optional<std::string> downloadURL; // present only when it passed the download rule
    VantryFeedPolicy comparisonPolicy = VantryFeedPolicy::legacyDesktop; // the dialect it was read in

    // The release notes as plain text.
    std::string notes() const;
    // No minimum, or the running system (systemVersion; empty: the kernel's major.minor.patch) is
    // not older than the minimum under comparisonPolicy. A minimum that cannot be compared is not met.
    bool systemRequirementsMet(const std::string& systemVersion = {}) const;

    friend bool operator==(const VantryUpdate&, const VantryUpdate&) = default;
};

// Finds out whether a newer version of the product is posted: on its own once a day of uptime (while
// "CheckUpdatesAtStartup" allows it) and whenever the user asks; keeps the outcome as a one-line
// message and the newer version as a VantryUpdate. It never downloads anything. Only "retail" and
// "development" builds check.
//
// Main thread only. A 60-second main-loop timer tests whether an automatic check is due. Every
// accepted check takes a new request generation, and stop() takes one too: an answer whose
// generation is no longer current changes nothing. A manual request while a check runs joins it.
class VantryUpdateService {
public:
    static constexpr const char* automaticKey = "CheckUpdatesAtStartup";
    static constexpr const char* lastCheckKey = "SoftwareUpdateLastCheck";
    static constexpr const char* lastMessageKey = "SoftwareUpdateLastMsg";
    static constexpr const char* ignoredVersionKey = "SoftwareUpdateIgnoreVersion";
    static constexpr const char* servicePath = "/postback/versioncheck.php";
    static constexpr std::int64_t responseLimit = 4'194'304;
    static constexpr double checkInterval = 86'400;
    static constexpr double tickInterval = 60;
    static constexpr std::size_t messageCharacters = 2'000;
    static constexpr const char* failureLine = "The software update check could not be completed.";

    // transport: none makes a VantryHTTPClient on loop. systemVersion: the kernel's
    // major.minor.patch when empty.
    VantryUpdateService(platform::MainLoop& loop, VantryProduct product, VantryPreferences& preferences,
                        VantryFeedPolicy policy = VantryFeedPolicy::legacyDesktop,
                        std::shared_ptr<VantryHTTPTransport> transport = {},
                        const platform::Clock& clock = platform::SystemClock::shared(), std::string systemVersion = {});
    ~VantryUpdateService();
    VantryUpdateService(const VantryUpdateService&) = delete;
    VantryUpdateService& operator=(const VantryUpdateService&) = delete;

    // Whenever checking, lastMessage or availableUpdate may have changed, and when the automatic
    // switch is set.
    std::function<void()> onChange;
    // The result for the user: the update (none when there is none or the check failed), the
    // message, and whether a manual request is part of the check.
    std::function<void(const std::optional<VantryUpdate>&, const std::string&, bool)> onResult;

    bool automaticChecksEnabled() const;
    void setAutomaticChecksEnabled(bool enabled);
    // The stored last check in seconds since 1970; none when nothing readable is stored.
    std::optional<double> lastCheck() const;

    void start();
    void stop();
    // One check. showProgress runs once the check was accepted, or joined when one was running.
    void check(bool manual, const std::function<void()>& showProgress = {});

    // true stores the version as ignored; false removes the stored one when it is this version.
    void ignore(const std::string& version, bool ignored);
    bool isIgnored(const std::string& version) const;

    bool checking() const { return schedule_.checking(); }
    const std::string& lastMessage() const { return lastMessage_; }
    const std::optional<VantryUpdate>& availableUpdate() const { return availableUpdate_; }
    std::int64_t requestGeneration() const { return schedule_.generation(); }
    VantryFeedPolicy policy() const { return policy_; }
    bool isStarted() const { return schedule_.isStarted(); }
    double nextAutomaticCheck() const { return schedule_.nextCheck(); }

    // The request's address: the query keys in ascending order.
    std::string requestURL() const;

    // Reads the feed for the product family. Throws VantryError with the feed's message.
    static VantryUpdate parse(const std::vector<std::uint8_t>& body, const std::string& family,
                              VantryFeedPolicy policy);

    // A stored last check as seconds since 1970: a date; a number of seconds since 1904 in the
    // time zone (its offset at `now`); a "yyyy-MM-dd HH:mm:ss" text (or with "T") in UTC ("Z"), in
    // its own offset ("+02:00") or in the time zone, that names a real moment; another text that
    // is a finite number, as that number. timeZone is an Olson name, empty for the system's. A
    // moment outside the years 1 to 9999 is none, as is anything else.
    static std::optional<double> readLastCheck(const std::optional<VantryPreferences::Value>& stored, double now,
                                               const std::string& timeZone = {});

private:
    void finishRequest(std::int64_t generation, VantryHTTPResult result);
    void handleResponse(const VantryHTTPResponse& response);
    void fail(const std::string& message);
    void finish(const std::string& message, bool succeeded);

    VantryProduct product_;
    VantryPreferences& preferences_;
    VantryFeedPolicy policy_;
    const platform::Clock& clock_;
    std::string systemVersion_;

    std::string lastMessage_;
    std::optional<VantryUpdate> availableUpdate_;
    bool manualResultRequested_ = false;
    VantryCheckSchedule schedule_;
};
