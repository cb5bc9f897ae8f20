// The update service over a transport the test answers: manual and automatic checks, stop, the
// ignored version, the daily schedule and what each outcome stores.
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "framework/online/VantryUpdateService.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace online_test;
using Value = VantryPreferences::Value;

// The defaulted comparison lets a test match all reports at once, including their number and
// order. The version is empty when the check found no update.
struct Report {
    std::optional<std::string> version;
    std::string message;
    bool manual;
    friend bool operator==(const Report&, const Report&) = default;
};

class UpdateService : public ::testing::Test {
protected:
    // The diagnostics log is shared by the process, and one test expects it to be empty.
    void SetUp() override { VantryDiagnostics::shared().clear(); }

    // Builds the service at the first call and returns the same one afterwards. The arguments
    // count only when there is none, so a test that wants another policy or channel must reset
    // service_ first.
    VantryUpdateService& service(VantryFeedPolicy policy = VantryFeedPolicy::legacyDesktop,
                                 const std::string& channel = "retail") {
        if (!service_) {
            service_ = std::make_unique<VantryUpdateService>(time_.loop, product(channel), preferences_, policy,
                                                             transport_, time_.clock);
            service_->onChange = [this] { ++changes_; };
            service_->onResult = [this](const std::optional<VantryUpdate>& update, const std::string& message,
                                        bool manual) {
                reports_.push_back({update ? std::optional(update->version) : std::nullopt, message, manual});
            };
        }
        return *service_;
    }

    Time time_;
    std::shared_ptr<HeldTransport> transport_ = std::make_shared<HeldTransport>(time_.loop);
    // Held in memory and kept when service_ is reset, so a second service finds what the first one
    // stored, much as after a relaunch.
    VantryPreferences preferences_{"test", VantryPreferences::Dictionary{}};
    std::unique_ptr<VantryUpdateService> service_;
    std::vector<Report> reports_;
    int changes_ = 0;
};

TEST_F(UpdateService, TheRequestCarriesTheLinuxValues) {
    // Both policies must send the identical request; the name serves to tell the two rounds apart
    // in a failure.
    for (const auto& [policy, name] :
         {std::tuple{VantryFeedPolicy::legacyDesktop, "legacy"}, std::tuple{VantryFeedPolicy::publicApp, "public"}}) {
        service_.reset();
        // Emptied so that the round's own request is the single one and comes first.
        transport_->calls.clear();
        service(policy).check(true);
        ASSERT_EQ(transport_->calls.size(), 1u) << name;
        const auto& call = transport_->calls.front();
        EXPECT_EQ(call.request.url, "https://www.vantry.example/postback/versioncheck.php?activity=0&appversion=1.5"
                                    "&fullappname=tumbletoe-linux&sysplatform=Linux&sysversion=" +
                                        VantrySystemDescription::kernelVersion() + "&type=normal")
            << name;
        EXPECT_EQ(call.request.timeoutInterval, 60);
        EXPECT_EQ(call.limit, 4'194'304);
    }
}

TEST_F(UpdateService, AManualCheckDuringAnAutomaticOneSendsOneRequestAndReportsOnce) {
    service().start();
    // start() only schedules the automatic check; running the loop sends it.
    time_.run();
    ASSERT_EQ(transport_->calls.size(), 1u);
    ASSERT_TRUE(service().checking());
    const std::int64_t generation = service().requestGeneration();
    int progress = 0;
    // The manual check joins the request already under way. Its progress callback runs once,
    // before check() returns, and sees the same generation, so no new request was begun.
    service().check(true, [&] {
        ++progress;
        EXPECT_EQ(service().requestGeneration(), generation);
    });
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(transport_->calls.size(), 1u);
    transport_->answer(0, 200, updateFeed("2.0", download));
    // The answer is delivered through the loop, so nothing is reported until it runs.
    time_.run();
    // The request was sent automatically, yet the report is marked manual, because someone has
    // since asked for the result.
    EXPECT_EQ(reports_, (std::vector<Report>{{"2.0", "An update to version 2.0 is available.", true}}));
    EXPECT_FALSE(service().checking());
    ASSERT_TRUE(service().availableUpdate());
    EXPECT_EQ(service().availableUpdate()->downloadURL, download);
}

TEST_F(UpdateService, StopDuringACheckDropsTheLateAnswer) {
    // Stored before the first call to service(), so the service starts out with this message and
    // the test can see whether a late answer replaces it.
    preferences_.set(Value("Earlier message."), "SoftwareUpdateLastMsg");
    service().check(true);
    ASSERT_TRUE(service().checking());
    const int changesBefore = changes_;
    service().stop();
    EXPECT_FALSE(service().checking());
    // Ending the check counts as one change; the late answers must not add another.
    EXPECT_EQ(changes_, changesBefore + 1);
    transport_->answer(0, 200, updateFeed("2.0", download));
    // The same call is answered twice, with a success and then a failure, so both paths are shown
    // to be dropped after the stop.
    transport_->answer(0, 500, "");
    time_.run();
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(service().lastMessage(), "Earlier message.");
    EXPECT_FALSE(service().availableUpdate());
    EXPECT_FALSE(preferences_.object("SoftwareUpdateLastCheck"));
    EXPECT_TRUE(VantryDiagnostics::shared().lineList().empty());
    EXPECT_EQ(changes_, changesBefore + 1);
}

TEST_F(UpdateService, AnIgnoredVersionIsNotReportedAutomatically) {
    service().ignore("2.0", true);
    service().start();
    time_.run();
    transport_->answer(0, 200, updateFeed("2.0", download));
    time_.run();
    // Ignoring a version silences the automatic report and nothing more: the message and the
    // available update are still set.
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(service().lastMessage(), "An update to version 2.0 is available.");
    EXPECT_TRUE(service().availableUpdate());

    // Someone who asks is told even about an ignored version. This is the second request, hence
    // index 1.
    service().check(true);
    transport_->answer(1, 200, updateFeed("2.0", download));
    time_.run();
    EXPECT_EQ(reports_, (std::vector<Report>{{"2.0", "An update to version 2.0 is available.", true}}));

    // Un-ignoring another version leaves the stored one.
    service().ignore("3.0", false);
    EXPECT_TRUE(service().isIgnored("2.0"));
    service().ignore("2.0", false);
    // Un-ignoring the stored version removes the key altogether and doesn't leave an empty text
    // behind.
    EXPECT_FALSE(preferences_.object("SoftwareUpdateIgnoreVersion"));
}

TEST_F(UpdateService, AutomaticChecksFollowTheSwitchAndComeOnceADay) {
    service().setAutomaticChecksEnabled(false);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(preferences_.object("CheckUpdatesAtStartup"), Value(false));
    service().start();
    // Two full days without a request show that the switch holds back both the launch check and
    // the daily one.
    time_.advance(2 * 86'400);
    EXPECT_TRUE(transport_->calls.empty());
    service().check(true);
    EXPECT_EQ(transport_->calls.size(), 1u) << "the switch stopped a manual check";
    // The feed offers 1.5, the version the product already has, so there is nothing new to report.
    transport_->answer(0, 200, updateFeed("1.5", download));
    time_.run();
    EXPECT_EQ(reports_, (std::vector<Report>{{std::nullopt, "No new software updates were available.", true}}));

    // The service is still started, so turning the switch on is enough to bring an automatic check
    // within the next minute.
    service().setAutomaticChecksEnabled(true);
    time_.advance(60);
    ASSERT_EQ(transport_->calls.size(), 2u);
    transport_->answer(1, 503, "");
    time_.run();
    EXPECT_EQ(reports_.size(), 1u) << "an automatic failure was reported";
    // This reaches 86,340 s after the failed answer with no new request; the 60 s that follow
    // complete the day and bring the third. A failure thus waits as long as a success.
    time_.advance(86'400 - 60);
    EXPECT_EQ(transport_->calls.size(), 2u) << "a failed automatic check came back within a day";
    time_.advance(60);
    EXPECT_EQ(transport_->calls.size(), 3u);
}

TEST_F(UpdateService, EachDialectStoresItsLastCheck) {
    service(VantryFeedPolicy::legacyDesktop).check(true);
    transport_->answer(0, 500, "");
    time_.run();
    // The legacy dialect stores the date as text and does so even when the check failed.
    EXPECT_EQ(preferences_.object("SoftwareUpdateLastCheck"), Value("2024-07-01T00:00:00Z"));
    EXPECT_EQ(preferences_.object("SoftwareUpdateLastMsg"),
              Value("The software update service is unavailable. Please try again."));
    // The same instant as the stored text, in seconds since 1970.
    EXPECT_EQ(service().lastCheck(), 1'719'792'000);

    // Removes the legacy date, so one found later must come from the public dialect. The message
    // stays and is picked up by the new service.
    preferences_.set(std::nullopt, "SoftwareUpdateLastCheck");
    service_.reset();
    EXPECT_EQ(service(VantryFeedPolicy::publicApp).lastMessage(),
              "The software update service is unavailable. Please try again.");
    service().check(true);
    transport_->answer(1, 500, "");
    time_.run();
    EXPECT_FALSE(preferences_.object("SoftwareUpdateLastCheck")) << "a failed public check moved the date";
    time_.clock.advance(10);
    service().check(true);
    transport_->answer(2, 200, updateFeed("1.0", download));
    time_.run();
    // The public dialect stores a date value and not text, and after a success only. The clock
    // moved on by 10 s, hence the 10 at the end.
    EXPECT_EQ(preferences_.object("SoftwareUpdateLastCheck"), Value::date(1'719'792'010));
    EXPECT_EQ(service().lastMessage(), "This copy is newer than the version posted on our site.");
}

TEST_F(UpdateService, APublicLaunchWaitsOutTheDaySinceTheLastCheck) {
    struct Case {
        std::optional<Value> stored;
        double firstCheckAfter;
        const char* what;
    };
    const double now = time_.clock.now();
    // A date an hour old leaves 86,400 - 3,600 = 82,800 s to wait. A date in the future or a value
    // the clock can't hold must not block checks, so those rows check at once, as if none had been
    // made.
    const std::vector<Case> cases = {
        {std::nullopt, 0, "never checked"},
        {Value::date(now - 3'600), 86'400 - 3'600, "an hour ago"},
        {Value::date(now - 2 * 86'400), 0, "two days ago"},
        {Value::date(now + 3'600), 0, "dated in the future"},
        {Value(1e300), 0, "a count past the clock's range"},
        {Value("99999999999999999999"), 0, "a text past the clock's range"},
    };
    for (const Case& each : cases) {
        service_.reset();
        transport_->calls.clear();
        // Set while no service exists, so the new one meets the value at launch.
        preferences_.set(each.stored, "SoftwareUpdateLastCheck");
        service(VantryFeedPolicy::publicApp).start();
        time_.run();
        if (each.firstCheckAfter == 0) {
            EXPECT_EQ(transport_->calls.size(), 1u) << each.what;
        } else {
            EXPECT_TRUE(transport_->calls.empty()) << each.what;
            // The stored date is wall-clock time, but the schedule is kept in uptime, so the
            // remaining wait is added to the uptime.
            EXPECT_DOUBLE_EQ(service().nextAutomaticCheck(), time_.clock.uptime() + each.firstCheckAfter) << each.what;
        }
        service().stop();
    }
    // The legacy dialect checks at every launch.
    preferences_.set(Value::date(now - 3'600), "SoftwareUpdateLastCheck");
    service_.reset();
    transport_->calls.clear();
    service(VantryFeedPolicy::legacyDesktop).start();
    time_.run();
    // The same date an hour back made the public dialect wait, but here the request goes out at
    // once.
    EXPECT_EQ(transport_->calls.size(), 1u);
}

TEST_F(UpdateService, StoreBuildsNeverCheck) {
    for (const std::string channel : {"appstore", "setapp"}) {
        // Without the reset the second round would go on with the appstore service and never try
        // setapp.
        service_.reset();
        service(VantryFeedPolicy::legacyDesktop, channel).start();
        // A store build refuses even a manual check, which the switch for automatic checks lets
        // through.
        service().check(true);
        time_.advance(86'400);
        EXPECT_FALSE(service().isStarted());
        // Still at its starting value, so no check was begun, not even one that failed before
        // sending.
        EXPECT_EQ(service().requestGeneration(), 0);
        EXPECT_TRUE(transport_->calls.empty()) << channel;
    }
}

} // namespace
