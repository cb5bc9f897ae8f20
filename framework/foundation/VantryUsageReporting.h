#pragma once

#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/VantryProduct.h"
#include "framework/foundation/VantrySecretStore.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Uuid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Tells the maker's web service, while the program runs and as often as the service asks
// (between once an hour and once a day), that this installation is in use: a small JSON report
// with a random installation identifier, the product's identity and version, the distribution
// channel and the kernel version. Only the "retail", "appstore" and "setapp" builds report, and
// only with the user's consent (on by default in retail builds). Failures back off from 60 s up
// to 6 hours. The installation (identifier and token) is kept in the Secret Service.
//
// Main thread only. The schedule runs on main-loop timers; every step belongs to the generation
// it was started in and does nothing once a cancel, a stop or a consent change made a newer one.
// Nothing is ever logged or shown: a failure only backs off.
class VantryUsageReporting {
public:
    // The installation as the Secret Service keeps it: JSON {"id": upper-case UUID, "token": ...}.
    struct Installation {
        platform::Uuid id;
        std::string token; // 64 lower-case hexadecimal digits from 32 secure random bytes

        friend bool operator==(const Installation&, const Installation&) = default;
    };

    // The service's answer to an accepted report.
    struct Receipt {
        bool ok = false;
        std::int64_t schemaVersion = 0;
        std::string token;
        std::string attributionStatus;
        std::int64_t nextCheckSeconds = 0;

        friend bool operator==(const Receipt&, const Receipt&) = default;
    };

    // Sends one report body; the completion gets the client's result on the main loop.
    using Post = std::function<VantryHTTPRequestHandle(std::vector<std::uint8_t> body, VantryHTTPCompletion)>;
    // Seconds since 1970.
    using Now = std::function<double()>;
    using ObserverId = std::uint64_t;

    static constexpr const char* consentKey = "Vantry.Activity.Consent.v1";
    static constexpr const char* disabledKey = "Vantry.Activity.Disabled.v1";
    static constexpr const char* servicePath = "/postback/activity.php";
    static constexpr std::int64_t responseLimit = 8'192;
    static constexpr double minimumDelay = 3'600;
    static constexpr double maximumDelay = 86'400;
    static constexpr double firstBackOff = 60;
    static constexpr double maximumBackOff = 21'600;

    // From the product record; the Secret Service store for the preferences' bundle identifier,
    // the default poster over a client on `loop`, the system clock.
    VantryUsageReporting(platform::MainLoop& loop, const VantryProduct& product, VantryPreferences& preferences);

    // Every field given. No `now`: the system clock; no `networkEnabled`: whether the preferences
    // are platform-backed; no `post`: the default poster.
    VantryUsageReporting(platform::MainLoop& loop, std::string sku, std::string family, std::string version,
                         std::string channel, VantryPreferences& preferences,
                         std::shared_ptr<VantrySecretStore> secretStore, Now now = {},
                         std::optional<bool> networkEnabled = std::nullopt, Post post = {});

    // Stops the schedule: a pending timer is cancelled and a report on its way is dropped.
    ~VantryUsageReporting();

    VantryUsageReporting(const VantryUsageReporting&) = delete;
    VantryUsageReporting& operator=(const VantryUsageReporting&) = delete;

    // The store for bundleIdentifier + ".usage-reporting" (device only); none for an empty
    // identifier or a name the store refuses.
    static std::shared_ptr<VantrySecretStore> secretStoreFor(const std::string& bundleIdentifier);
    // Posts to serviceURL("/postback/activity.php") through a client of its own, 8,192 bytes at most.
    static Post defaultPoster(platform::MainLoop& loop);

    // The channel is "retail", "appstore" or "setapp".
    bool isAvailable() const;
    // Whether reports may be sent now: available, not blocked, and consent as stored (retail
    // builds consent while neither key is stored).
    bool isEnabled() const;
    // The text under the consent switch.
    std::string disclosure() const;
    // Saves the user's choice; returns whether it was saved. A failed save blocks reporting for
    // the rest of the run. Consent that was saved reports at once.
    bool setEnabled(bool enabled);

    void start();
    void stop();
    // After the user imported or reset settings: starts the schedule afresh.
    void preferencesDidReload();

    // Observers are told after a consent change was handled and after the preferences reloaded.
    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

    const std::string& channel() const { return channel_; }
    bool isRunning() const { return running_; }
    bool isNetworkEnabled() const { return networkEnabled_; }
    // Whether a timer or a report of the schedule is pending.
    bool isScheduled() const { return timer_.isActive() || posting_; }

    // "Vantry.Activity.v1.<channel>.": the keys of the schedule and the installation marker.
    std::string schedulePrefix() const;
    std::string nextCheckKey() const { return schedulePrefix() + "NextCheck"; }
    std::string contextKey() const { return schedulePrefix() + "Context"; }
    std::string installationKey() const { return schedulePrefix() + "Installation.v1"; }
    // The Secret Service account of the installation.
    std::string installationAccount() const { return channel_ + ".installation"; }

    // The report body (compact JSON) for an installation.
    std::string reportJSON(const Installation& installation) const;

    // Decoding and judging what travels; failures are std::nullopt.
    static std::optional<Receipt> decodeReceipt(std::string_view json);
    static bool isValid(const Receipt& receipt, const Installation& installation);
    static std::string encodeInstallation(const Installation& installation);
    static std::optional<Installation> decodeInstallation(std::string_view json);
    // Reads a stored consent Boolean: true/false, the numbers 1/0, or the texts "true"/"1" and
    // "false"/"0" in any case; anything else is unreadable (none).
    static std::optional<bool> readStoredBool(const VantryPreferences::Value& value);

private:
    using Completion = std::function<void(std::optional<double>)>;

    void cancel();
    void schedule(bool force);
    void runCheck(std::uint64_t owner, bool force, double backOff);
    void check(std::uint64_t owner, bool force, Completion done);
    void finishCheck(std::uint64_t owner, const Installation& installation, const VantryHTTPResult& result,
                     const Completion& done);
    bool isCurrent(std::uint64_t owner) const;
    Installation installation();
    void notify();

    platform::MainLoop& loop_;
    VantryPreferences& preferences_;
    std::string sku_;
    std::string family_;
    std::string version_;
    std::string channel_;
    std::shared_ptr<VantrySecretStore> secretStore_;
    Post post_;
    Now now_;
    bool networkEnabled_;
    bool running_ = false;
    bool blocked_ = false;
    bool recoveredConflict_ = false;
    std::uint64_t generation_ = 1;
    platform::ScopedTimer timer_;
    VantryHTTPRequestHandle request_;
    bool posting_ = false;
    std::map<ObserverId, std::function<void()>> observers_;
    ObserverId nextObserver_ = 1;
    // Closures on the loop and the client's completions reach the instance through this.
    std::shared_ptr<VantryUsageReporting*> self_;
};
