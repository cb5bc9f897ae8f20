// Usage reporting through the real HTTPS client to a TLS test server, with the installation kept
// in the session's Secret Service (scripts/headless); the schedule runs on virtual time.
#include "framework/foundation/VantryUsageReporting.h"

#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryKeychainSecretStore.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "platform/core/BuildConstants.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingSystemLog.h"
#include "tests/support/TlsTestServer.h"
#include "tests/support/Polling.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using json = nlohmann::json;
using Reporting = VantryUsageReporting;

// The wall-clock time that corresponds to 0 on the virtual loop. Stored times are this plus the
// loop's time.
constexpr double epoch = 1'700'000'000;
// A bundle and product of the tests' own: the fixture deletes the installation record it finds, and
// run outside scripts/headless that would be in the developer's own keyring.
const std::string bundle = "example.vantry.tests.UsageReportingService";
// Sent with each report as product_sku, where the first test looks for it.
const std::string sku = "TST-USAGE";
const std::string family = "Usage Reporting Tests";

// Builds an acceptable answer by echoing the token of the report, since an answer with another
// token counts as a failure. The wait is the caller's and may lie outside the range the reporting
// accepts.
test_support::TlsTestReply receipt(const test_support::TlsTestRequest& request, int next) {
    const auto report = json::parse(request.body);
    const json answer = {{"ok", true},
                         {"schema_version", 1},
                         {"token", report["token"]},
                         {"attribution_status", "anonymous"},
                         {"next_check_seconds", next}};
    return {.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = answer.dump()};
}

// Joins virtual time with real network traffic: the schedule and the clock follow the manual loop,
// while requests go through the HTTPS client to a local server. Tests therefore move time with
// next() and wait in real time with settle().
struct Fixture {
    Fixture() {
        // Has to come before the first deletion below, which would otherwise remove the real
        // record.
        if (bundle == platform::BuildConstants::bundleIdentifier)
            throw std::logic_error("the tests would delete the program's own installation record");
        // The preferences take ownership; the raw pointer is kept for looking into the domain and
        // is valid as long as the preferences live.
        auto owned = std::make_unique<platform::FakePreferenceDomain>();
        domain = owned.get();
        preferences = std::make_unique<VantryPreferences>(bundle, std::move(owned));
        // Removes what an interrupted run may have left, so the first report starts without a
        // stored installation.
        store->deleteValue("retail.installation");
        reporting = std::make_unique<Reporting>(
            loop, sku, family, "1.2", "retail", *preferences, store, [this] { return epoch + loop.now(); },
            std::nullopt,
            [this](std::vector<std::uint8_t> body, VantryHTTPCompletion completion) {
                // Noted at the moment of posting, so the list shows when the schedule fired,
                // however long the network takes.
                postTimes.push_back(loop.now());
                return client.postJSON(std::move(body), VantryHTTPClient::serviceURL(Reporting::servicePath),
                                       Reporting::responseLimit, std::move(completion));
            });
    }
    // The reporting goes first, so nothing is left that could write the record again after it is
    // deleted.
    ~Fixture() {
        reporting.reset();
        store->deleteValue("retail.installation");
    }

    // Runs the loop in real time until the report on its way has been answered and the next
    // one is scheduled (the schedule's one timer).
    bool settle() {
        // Starts what is already queued. The wait below then polls every 2 ms, because answers
        // arrive in real time, and returns false when the bound runs out.
        loop.runPending();
        return test_support::runUntil(
            [&] { loop.runPending(); }, [&] { return loop.timerCount() == 1 && loop.postedCount() == 0; },
            std::chrono::milliseconds(test_support::kHangBoundMilliseconds), std::chrono::milliseconds(2));
    }
    // Moves virtual time to the next report and waits for its answer.
    bool next(double seconds) {
        // Only virtual time moves here, so hours of waiting cost nothing.
        loop.advance(seconds);
        return settle();
    }
    // Indexes count requests from 0; at() throws for a request that was not received.
    json report(std::size_t index) const { return json::parse(server.requests().at(index).body); }

    // The order of declaration counts: the server needs the certificates, and the client's
    // configuration reads both.
    test_support::TlsTestCertificates certificates;
    test_support::TlsTestServer server{certificates};
    platform::ManualMainLoop loop;
    VantryHTTPClient client{loop, [this] {
                                auto configuration = VantryHTTPConfiguration::ephemeral();
                                configuration.caFile = certificates.caFile().string();
                                configuration.connectTo = {server.connectTo()};
                                return configuration;
                            }};
    platform::FakePreferenceDomain* domain = nullptr;
    std::unique_ptr<VantryPreferences> preferences;
    // The session's Secret Service.
    std::shared_ptr<VantrySecretStore> store = Reporting::secretStoreFor(bundle);
    std::vector<double> postTimes;
    std::unique_ptr<Reporting> reporting;
};

} // namespace

// Walks one installation through two conflicts, a server error and two accepted reports. The posts
// fall at 0, 60, 180, 420 and 4020: three failures double the wait from 60 to 240, then the
// requested 60 seconds is raised to an hour. The last answer asks for 1,000,000 seconds and is cut
// to a day, so the stored time is 4020 + 86400 after the epoch.
TEST(UsageReportingService, ReportsConflictsAndKeepsTheInstallationInTheSecretService) {
    // The diagnostics are shared by the whole process, so lines from earlier tests are removed
    // before the log is searched.
    VantryDiagnostics::shared().clear();
    // Created before the fixture so that it also records what is logged while the fixture is set
    // up.
    platform::RecordingSystemLog systemLog;
    Fixture fixture;
    ASSERT_TRUE(fixture.store);
    // Shared ownership keeps the counter alive as long as the responder that captured it.
    auto answered = std::make_shared<std::atomic<int>>(0);
    fixture.server.setResponder([answered](const test_support::TlsTestRequest& request) -> test_support::TlsTestReply {
        switch ((*answered)++) {
        case 0:
        case 1: return {.status = 409, .body = R"({"error":"installation_conflict"})"};
        case 2: return {.status = 500, .body = "busy"};
        case 3: return receipt(request, 60);
        default: return receipt(request, 1'000'000);
        }
    });

    fixture.reporting->start();
    ASSERT_TRUE(fixture.settle());
    // Each wait must match the schedule exactly, since next() advances once and then waits for a
    // single answer.
    for (const double wait : {60.0, 120.0, 240.0, 3600.0}) ASSERT_TRUE(fixture.next(wait)) << wait;
    ASSERT_EQ(fixture.server.requests().size(), 5u);
    EXPECT_EQ(fixture.postTimes, (std::vector<double>{0, 60, 180, 420, 4020}));
    EXPECT_EQ(fixture.domain->values[fixture.reporting->nextCheckKey()],
              VantryPreferences::Value(epoch + 4020 + 86400));

    // What the service received.
    for (const auto& request : fixture.server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/postback/activity.php");
        EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(request.header("Host"), "www.vantry.example");
    }
    const json first = fixture.report(0);
    // The seven fixed members checked below, plus installation_id and token. The count makes any
    // additional member fail the test.
    EXPECT_EQ(first.size(), 9u);
    EXPECT_EQ(first["schema_version"], 1);
    EXPECT_EQ(first["product_sku"], sku);
    EXPECT_EQ(first["product_family"], family);
    EXPECT_EQ(first["app_version"], "1.2");
    EXPECT_EQ(first["channel"], "retail");
    EXPECT_EQ(first["platform"], "linux");
    EXPECT_EQ(first["platform_version"], VantrySystemDescription::kernelVersion());

    // One new installation after the first conflict; the second conflict only backed off.
    const json second = fixture.report(1);
    EXPECT_NE(second["installation_id"], first["installation_id"]);
    EXPECT_NE(second["token"], first["token"]);
    for (std::size_t index = 2; index < 5; ++index) {
        EXPECT_EQ(fixture.report(index)["installation_id"], second["installation_id"]);
        EXPECT_EQ(fixture.report(index)["token"], second["token"]);
    }

    // The record, read back from the Secret Service by a store of its own.
    const auto stored = Reporting::secretStoreFor(bundle)->read("retail.installation");
    ASSERT_TRUE(stored);
    const auto record = Reporting::decodeInstallation(std::string(stored->begin(), stored->end()));
    ASSERT_TRUE(record);
    // The record holds the identifier in upper case and the reports carry it in lower case. The
    // cast to unsigned char is needed because tolower is undefined for negative values.
    std::string id = record->id.text();
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(id, second["installation_id"]);
    EXPECT_EQ(record->token, second["token"]);

    // No log line holds an identifier or a token.
    const auto log = VantryDiagnostics::shared().text();
    const auto systemLines = systemLog.lines();
    // These two reports cover both installations used in the run, as the later ones repeat the
    // second.
    for (const json& report : {first, second}) {
        for (const std::string& secret :
             {report["token"].get<std::string>(), report["installation_id"].get<std::string>()}) {
            EXPECT_EQ(log.find(secret), std::string::npos);
            for (const auto& line : systemLines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

// The wait starts at 60 seconds and doubles up to 15360; the next doubling would give 30720 and is
// held at 21600, six hours.
TEST(UsageReportingService, AServiceThatKeepsFailingIsAskedLessAndLessOften) {
    Fixture fixture;
    ASSERT_TRUE(fixture.store);
    fixture.server.setReply({.status = 503, .body = "down"});
    fixture.reporting->start();
    ASSERT_TRUE(fixture.settle());
    const std::vector<double> waits = {60, 120, 240, 480, 960, 1920, 3840, 7680, 15360, 21600, 21600};
    for (std::size_t index = 0; index < waits.size(); ++index) {
        // A second early, nothing goes out.
        fixture.loop.advance(waits[index] - 1);
        // One post from the start and one for each wait already completed.
        ASSERT_EQ(fixture.postTimes.size(), index + 1);
        ASSERT_TRUE(fixture.next(1)) << waits[index];
    }
    // Eleven waits follow the first report, so twelve requests arrive.
    EXPECT_EQ(fixture.server.requests().size(), waits.size() + 1);
    // The failures changed nothing of the schedule.
    EXPECT_FALSE(fixture.domain->values.count(fixture.reporting->nextCheckKey()));
    // The context, like the next time, is written on an accepted report, so neither key exists
    // yet.
    EXPECT_FALSE(fixture.domain->values.count(fixture.reporting->contextKey()));
}
