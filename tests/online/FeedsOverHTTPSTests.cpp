// The announcement and update services through the real HTTPS client to a local TLS server that
// serves the maker's feeds: what they ask, and what each kind of reply leaves behind.
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "framework/online/VantryAnnouncementService.h"
#include "framework/online/VantryUpdateService.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/support/TlsTestServer.h"
#include "tests/support/Polling.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace online_test;
using test_support::TlsTestCertificates;
using test_support::tlsTestForever;
using test_support::TlsTestReply;
using test_support::TlsTestRequest;
using test_support::TlsTestServer;

// The one line a failed announcement check leaves in the log; updateFailure below is its
// counterpart. The tests compare whole lines, so a change of wording in the services has to be
// followed here.
const std::string announcementFailure = "The Vantry announcement check could not be completed.";
const std::string updateFailure = "The software update check could not be completed.";
// Read from the running machine because the requests carry its real kernel version. The expected
// query strings splice it in, so they hold on whatever kernel runs the tests.
const std::string kernel = VantrySystemDescription::kernelVersion();

// Each test has its own loop, clock and TLS server, while the certificates are shared by the
// suite. A test sets the server's reply, gives a service a client from client(), and turns the
// loop with runUntil() until the service has finished. The results are then read from the
// callbacks, the preferences, the server's list of requests and the diagnostics log.
class FeedsOverHTTPS : public ::testing::Test {
protected:
    // The suite's set-up runs before the first fixture object is built, which server_ needs: its
    // initialiser dereferences certificates_. The tear-down runs after the last fixture has gone,
    // so no server is left holding the certificates when they are deleted.
    static void SetUpTestSuite() { certificates_ = new TlsTestCertificates(); }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }
    // The log is shared by the whole process. Lines left by an earlier test would break the checks
    // that expect an empty log or an exact list of lines.
    void SetUp() override { VantryDiagnostics::shared().clear(); }

    // The client gets a function that builds its configuration, and that function captures the
    // fixture, so a client must not outlive the test. caFile lets it accept the server's
    // certificate. connectTo leads the connection to the local server while the URLs keep the
    // maker's host name.
    std::shared_ptr<VantryHTTPClient> client() {
        return std::make_shared<VantryHTTPClient>(time_.loop, [this] {
            VantryHTTPConfiguration configuration;
            configuration.caFile = certificates_->caFile().string();
            configuration.connectTo = {server_.connectTo()};
            configuration.requestTimeout = 20;
            configuration.resourceTimeout = 30;
            return configuration;
        });
    }

    // Runs the loop until done() holds (30 s at most: the test then fails), then what is
    // already posted behind it, so that anything queued with it shows.
    void runUntil(const std::function<bool()>& done) {
        // Running out of time is recorded but does not end the test, so callers check the size of
        // their results with ASSERT before indexing them. The turns afterwards give a second,
        // unwanted report the chance to arrive, which makes a check for exactly one report
        // meaningful.
        EXPECT_TRUE(test_support::runUntil([&] { time_.run(); }, done)) << "not done within the hang bound";
        test_support::turnAfterwards([&] { time_.run(); }, 10);
    }

    static inline TlsTestCertificates* certificates_ = nullptr;
    Time time_;
    TlsTestServer server_{*certificates_};
};

// What a reply did to the update service.
struct UpdateOutcome {
    // Holds the arguments of onResult in their order: the update, the message, and whether the
    // check was manual. It is a list so that a check reporting twice is noticed.
    std::vector<std::tuple<std::optional<VantryUpdate>, std::string, bool>> reports;
    std::string lastMessage;
};

// Runs both services once per dialect against well-formed feeds. The update check begins only
// after the announcement has arrived, so the order of the two requests is fixed and they can be
// compared by index.
TEST_F(FeedsOverHTTPS, TheFixtureFeedsOfBothDialects) {
    // The notes are escaped twice. Reading the XML turns "Faster &amp;amp; calmer" into "Faster
    // &amp; calmer", which is still HTML and is what the update stores; notes() then makes "Faster
    // & calmer" of it. The extra element with a child of its own shows that unknown fields are
    // passed over.
    const std::string legacyFeed =
        updateFeed("2.0", download,
                   "<releasenotes>&lt;p&gt;Faster &amp;amp; calmer&lt;/p&gt;&lt;p&gt;Fixes&lt;/p&gt;</releasenotes>"
                   "<requirements_mac_sysvers>6.1</requirements_mac_sysvers>"
                   "<requirements_mac>Requires Linux 6.1 or later.</requirements_mac><extra><b>x</b></extra>");
    // In this dialect the notes are real child elements instead of escaped text, and the system
    // requirement has another element name. Headings and list items each become a line, while the
    // inline b element leaves only its text: "Sleigh bells".
    const std::string publicFeed =
        "<feed><PemberfoldTumbletoe><version>2.0.1</version>"
        "<macpath>https://vantry.example/downloads/tumbletoe.tar.gz</macpath>"
        "<minimumSystemVersion>5.10</minimumSystemVersion>"
        "<releasenotes><h2>New</h2><ul><li>Snow</li><li>Sleigh <b>bells</b></li></ul></releasenotes>"
        "</PemberfoldTumbletoe></feed>";
    // The notice and the feed are what the server sends; the rest is what must come out. The notes
    // stand apart from the update because the legacy update keeps its HTML, and notes() derives
    // the readable text from it.
    struct Dialect {
        VantryFeedPolicy policy;
        std::string notice;
        std::string feed;
        VantryAnnouncement announcement;
        VantryUpdate update;
        std::string notes;
    };
    // The legacy notice keeps its markup, and its link comes from the href: "x=1&amp;y=2" in the
    // message becomes "x=1&y=2" in the link. The public notice is reduced to text and has no link,
    // although its message contains an address, and its empty title is replaced by "From Vantry".
    const std::vector<Dialect> dialects = {
        {VantryFeedPolicy::legacyDesktop,
         legacyNotice(1207, "&lt;b&gt;Winter&lt;/b&gt; sale",
                      "&lt;p&gt;See &lt;a href=\"https://www.vantry.example/sale?x=1&amp;amp;y=2\"&gt;here&lt;/a&gt;"
                      "&lt;/p&gt;"),
         legacyFeed,
         {1207, "Winter sale", "<p>See <a href=\"https://www.vantry.example/sale?x=1&amp;y=2\">here</a></p>",
          "https://www.vantry.example/sale?x=1&y=2"},
         {"2.0", "<p>Faster &amp; calmer</p><p>Fixes</p>", "Requires Linux 6.1 or later.", "6.1", download,
          VantryFeedPolicy::legacyDesktop},
         "Faster & calmer\nFixes"},
        {VantryFeedPolicy::publicApp,
         publicNotice(88, "", "<p>Hello</p><p>Read <a href=\"https://vantry.example/n\">more</a></p>"),
         publicFeed,
         {88, "From Vantry", "Hello\nRead more", std::nullopt},
         {"2.0.1", "New\nSnow\nSleigh bells", "", "5.10", "https://vantry.example/downloads/tumbletoe.tar.gz",
          VantryFeedPolicy::publicApp},
         "New\nSnow\nSleigh bells"},
    };
    for (const Dialect& dialect : dialects) {
        SCOPED_TRACE(dialect.policy == VantryFeedPolicy::publicApp ? "publicApp" : "legacyDesktop");
        // The paths are matched only up to the question mark; the queries are compared in full
        // further down. Any other path gets a 404, so a service asking at the wrong address never
        // delivers its result and the wait fails.
        server_.setResponder([&](const TlsTestRequest& request) {
            if (request.target.starts_with("/postback/checkannouncements.php?"))
                return TlsTestReply{.body = dialect.notice};
            if (request.target.starts_with("/postback/versioncheck.php?")) return TlsTestReply{.body = dialect.feed};
            return TlsTestReply{.status = 404};
        });
        // The server's list grows across both rounds. The count is 0 before the first dialect and
        // 2 before the second, and it is the offset of this round's two requests.
        const std::size_t before = server_.requests().size();
        VantryPreferences preferences("test", VantryPreferences::Dictionary{});

        VantryAnnouncementService announcements(time_.loop, product(), preferences, dialect.policy, client(),
                                                time_.clock);
        std::vector<VantryAnnouncement> presented;
        announcements.onAnnouncement = [&](const VantryAnnouncement& notice) { presented.push_back(notice); };
        announcements.start();
        runUntil([&] { return !presented.empty(); });
        EXPECT_FALSE(announcements.checking());
        ASSERT_EQ(presented.size(), 1u);
        EXPECT_EQ(presented.front(), dialect.announcement);

        VantryUpdateService updates(time_.loop, product(), preferences, dialect.policy, client(), time_.clock);
        std::vector<std::optional<VantryUpdate>> reported;
        updates.onResult = [&](const std::optional<VantryUpdate>& update, const std::string&, bool manual) {
            EXPECT_TRUE(manual);
            reported.push_back(update);
        };
        updates.check(true);
        runUntil([&] { return !reported.empty(); });
        ASSERT_EQ(reported.size(), 1u);
        ASSERT_TRUE(reported.front());
        EXPECT_EQ(*reported.front(), dialect.update);
        EXPECT_EQ(reported.front()->notes(), dialect.notes);
        // 6.1.0 satisfies both minimums, 6.1 and 5.10, and 5.4.0 satisfies neither. Against 5.10
        // this shows that the parts are compared as numbers: 4 is less than 10, while a comparison
        // as text would put 5.4 above 5.10.
        EXPECT_TRUE(reported.front()->systemRequirementsMet("6.1.0"));
        EXPECT_FALSE(reported.front()->systemRequirementsMet("5.4.0"));

        const auto requests = server_.requests();
        // Exactly two requests, so nothing was asked twice or followed up. The targets are
        // compared whole, which fixes the order of the parameters and rules out additional ones. A
        // manual check still sends type=normal.
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests[before].method, "GET");
        EXPECT_EQ(requests[before].target, "/postback/checkannouncements.php?activity=0&appstore=False&osname=Linux"
                                           "&osversion=" +
                                               kernel + "&productsku=tumbletoe-linux&setapp=False&shortversion=1.5");
        EXPECT_EQ(requests[before + 1].target, "/postback/versioncheck.php?activity=0&appversion=1.5"
                                               "&fullappname=tumbletoe-linux&sysplatform=Linux&sysversion=" +
                                                   kernel + "&type=normal");
        // Although the connection goes to the local server, the client must still name the maker's
        // host.
        EXPECT_EQ(requests[before].serverName, "www.vantry.example");
        EXPECT_TRUE(VantryDiagnostics::shared().lineList().empty());
    }
}

// The log lines without their time stamps.
std::vector<std::string> diagnosticsMessages() {
    // Cuts each line after its first pair of blanks, so the time stamp itself must not contain two
    // blanks in a row.
    std::vector<std::string> messages;
    for (const std::string& line : VantryDiagnostics::shared().lineList())
        messages.push_back(line.substr(line.find("  ") + 2));
    return messages;
}

// The fields go in unescaped, so a case can repeat a field, nest elements in it or leave it out.
std::string noticeWith(const std::string& fields) {
    return "<announcements><latestnotice>" + fields + "</latestnotice></announcements>";
}

std::string productWith(const std::string& fields) {
    return "<updates><PemberfoldTumbletoe>" + fields + "</PemberfoldTumbletoe></updates>";
}

// Each row is one reply to a fresh service with empty preferences and a client of its own, so no
// row depends on what an earlier one stored. Most rows are failures; the last three are update
// checks that end normally and must log nothing.
TEST_F(FeedsOverHTTPS, EveryKindOfReplyEndsWithItsMessageAndItsDiagnosticsLine) {
    enum Service { announcement, update };
    constexpr auto legacy = VantryFeedPolicy::legacyDesktop;
    constexpr auto publicApp = VantryFeedPolicy::publicApp;
    struct Case {
        Service service;
        VantryFeedPolicy policy;
        int status;
        std::string body;
        std::string message; // the reader's error, or the update service's last message
        std::vector<std::string> lines;
        // The default lets rows leave the version out. The row with "1.5 beta" sets it, to show
        // that an installed version that cannot be compared fails the check even when the feed is
        // in order.
        std::string productVersion = "1.5";
    };
    // A field given twice is refused even if both values agree, as with two UUIDs of 1. So is a
    // message that is missing altogether, whereas one of blanks only counts as empty. Legacy
    // fields may not contain elements; a public message may, but a script in it contributes no
    // text.
    const std::string invalidField = "The announcement feed has an invalid field.";
    // Identifiers are plain digits and greater than zero, so "+3", "3.0" and "12a" fail.
    // 9223372036854775808 is one more than a signed 64-bit integer can hold and is refused too,
    // not wrapped or cut to the maximum.
    const std::string badIdentifier = "The announcement identifier is invalid.";
    // 304 and 500 end here whatever the body holds, and log the status before the general line. A
    // 204 is not treated this way: its empty body goes on to the reader and fails as invalid XML.
    const std::string unavailable = "The software update service is unavailable. Please try again.";
    // The product's element has to occur exactly once. Two of them are ambiguous, and one in lower
    // case does not count because the names are compared with their case.
    const std::string notFound = "This product was not found unambiguously in the software update feed.";
    const std::string conflicting = "The software update feed has conflicting fields.";
    // The public dialect insists on https and on the maker's host. The legacy one accepts another
    // host, but treats an http address as a download that has not been published yet.
    const std::string untrusted = "The update feed did not contain a trusted download address.";
    // The filler is 4,194,304 bytes, exactly 4 MiB, so the markup around it takes the body over
    // that size. The oversized announcement likewise has a message of 1,048,577 bytes, one more
    // than 1 MiB.
    const std::string tooMuch = "Vantry returned more data than expected.";
    const std::string xmlInvalid = "The XML response is invalid.";
    const std::vector<std::string> aLine = {announcementFailure};
    const std::vector<std::string> uLine = {updateFailure};
    // A valid address, so that in the rows using it the field under test is the only thing wrong.
    const std::string macpath = "<macpath>" + download + "</macpath>";
    // An announcement row with an empty message fails before its body is read, through its status
    // or its size, so there is no reader's error to compare.
    const std::vector<Case> cases = {
        {announcement, legacy, 204, "", "", aLine},
        {announcement, legacy, 304, "", "", aLine},
        {announcement, legacy, 500, legacyNotice(3), "", aLine},
        {announcement, legacy, 200, "<!DOCTYPE x><x/>", xmlInvalid, aLine},
        {announcement, legacy, 200, "<r><latestnotice/><latestnotice/></r>",
         "The announcement feed contains conflicting notices.", aLine},
        {announcement, publicApp, 200, "<r><latestnotice/><latestnotice/></r>",
         "The announcement feed contains conflicting notices.", aLine},
        {announcement, legacy, 200, noticeWith("<UUID>1</UUID><message>m</message><title>a</title><title>b</title>"),
         invalidField, aLine},
        {announcement, legacy, 200, noticeWith("<UUID>1</UUID><UUID>1</UUID><message>m</message>"), invalidField,
         aLine},
        {announcement, legacy, 200, noticeWith("<UUID><b>1</b></UUID><message>m</message>"), invalidField, aLine},
        {announcement, legacy, 200, noticeWith("<UUID>1</UUID><message><p>m</p></message>"), invalidField, aLine},
        {announcement, legacy, 200, noticeWith("<UUID>1</UUID>"), invalidField, aLine},
        {announcement, legacy, 200, noticeWith("<UUID>0</UUID><message>m</message>"), badIdentifier, aLine},
        {announcement, legacy, 200, noticeWith("<UUID>-3</UUID><message>m</message>"), badIdentifier, aLine},
        {announcement, legacy, 200, noticeWith("<UUID>+3</UUID><message>m</message>"), badIdentifier, aLine},
        {announcement, legacy, 200, noticeWith("<UUID>3.0</UUID><message>m</message>"), badIdentifier, aLine},
        {announcement, legacy, 200, noticeWith("<UUID>12a</UUID><message>m</message>"), badIdentifier, aLine},
        {announcement, publicApp, 200, noticeWith("<UUID>9223372036854775808</UUID><message>m</message>"),
         badIdentifier, aLine},
        {announcement, legacy, 200, noticeWith("<UUID></UUID><message>m</message>"), badIdentifier, aLine},
        {announcement, legacy, 200, noticeWith("<UUID>5</UUID><message> \n </message>"), "The announcement is empty.",
         aLine},
        {announcement, publicApp, 200, noticeWith("<UUID>5</UUID><message><script>x</script></message>"),
         "The announcement is empty.", aLine},
        {announcement, legacy, 200, legacyNotice(1, "t", std::string(1'048'577, 'm')), "", aLine},
        {update, legacy, 304, "", unavailable, {"Software update service returned HTTP 304.", updateFailure}},
        {update,
         legacy,
         500,
         updateFeed("2.0", download),
         unavailable,
         {"Software update service returned HTTP 500.", updateFailure}},
        {update, legacy, 204, "", xmlInvalid, uLine},
        {update, publicApp, 200, "<!DOCTYPE updates><updates/>", xmlInvalid, uLine},
        {update, legacy, 200, "<updates><PemberfoldTumbletoe/><PemberfoldTumbletoe/></updates>", notFound, uLine},
        {update, legacy, 200, "<updates><pemberfoldtumbletoe><version>2.0</version></pemberfoldtumbletoe></updates>",
         notFound, uLine},
        {update, legacy, 200, productWith("<version>2.0</version><version>2.1</version>" + macpath), conflicting,
         uLine},
        {update, legacy, 200, productWith("<version>2.0</version><releasenotes><p>x</p></releasenotes>" + macpath),
         conflicting, uLine},
        {update, legacy, 200, productWith("<version>x.1</version>" + macpath), "The update version is invalid.", uLine},
        {update, publicApp, 200, productWith("<version>2.0b1</version>" + macpath), "The update version is invalid.",
         uLine},
        {update, legacy, 200, productWith(macpath), "The update version is invalid.", uLine},
        {update, legacy, 200,
         productWith("<version>2.0</version><requirements_mac_sysvers>six</requirements_mac_sysvers>" + macpath),
         "The update system requirements are invalid.", uLine},
        {update, publicApp, 200,
         productWith("<version>2.0</version><minimumSystemVersion>6.1-rc</minimumSystemVersion>" + macpath),
         "The update system requirements are invalid.", uLine},
        {update, publicApp, 200,
         productWith("<version>2.0</version><macpath>https://downloads.example/t.tar.gz</macpath>"), untrusted, uLine},
        {update, publicApp, 200,
         productWith("<version>2.0</version><macpath>http://www.vantry.example/t.tar.gz</macpath>"), untrusted, uLine},
        {update, publicApp, 200, updateFeed("2.0", download),
         "The application version could not be compared with "
         "the update feed.",
         uLine, "1.5 beta"},
        {update, legacy, 200, updateFeed("2.0", "http://www.vantry.example/t.tar.gz"),
         "Version 2.0 is listed, but its Linux download has not been published. Please check again later.", uLine},
        {update, legacy, 200, updateFeed("2.0", "", "<x>" + std::string(4'194'304, 'x') + "</x>"), tooMuch, uLine},
        // Another host is fine in the legacy dialect; an equal and an older version are no failures.
        {update,
         legacy,
         200,
         updateFeed("2.0", "https://downloads.example/t.tar.gz"),
         "An update to version 2.0 is available.",
         {}},
        {update, legacy, 200, updateFeed("1.5.0", download), "No new software updates were available.", {}},
        {update,
         publicApp,
         200,
         updateFeed("1.4.9", download),
         "This copy is newer than the version posted on our site.",
         {}},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& each = cases[index];
        SCOPED_TRACE("reply " + std::to_string(index) + ": " + std::to_string(each.status) + " " +
                     each.body.substr(0, 100));
        // SetUp() clears the log once per test, but the rows share one test, so each row has to
        // start with an empty log of its own.
        VantryDiagnostics::shared().clear();
        server_.setReply({.status = each.status, .body = each.body});
        VantryPreferences preferences("test", VantryPreferences::Dictionary{});
        if (each.service == announcement) {
            VantryAnnouncementService service(time_.loop, product(), preferences, each.policy, client(), time_.clock);
            int presented = 0;
            service.onAnnouncement = [&](const VantryAnnouncement&) { ++presented; };
            service.check();
            // The wait below ends as soon as checking() is false. Without this assertion, a check
            // that never began would look like one that had finished.
            ASSERT_TRUE(service.checking());
            runUntil([&] { return !service.checking(); });
            EXPECT_EQ(presented, 0);
            // The log line is the same for each announcement failure, so it cannot tell the
            // reasons apart. The same body is therefore given straight to the reader, whose error
            // names the reason; a reader that accepts the body fails the row.
            if (!each.message.empty()) {
                try {
                    VantryAnnouncementService::parse(bytes(each.body), each.policy);
                    ADD_FAILURE() << "the reader took it";
                } catch (const VantryError& error) {
                    EXPECT_EQ(error.errorDescription(), each.message);
                }
            }
        } else {
            VantryUpdateService service(time_.loop, product("retail", each.productVersion), preferences, each.policy,
                                        client(), time_.clock);
            UpdateOutcome outcome;
            service.onResult = [&](const std::optional<VantryUpdate>& found, const std::string& message, bool manual) {
                outcome.reports.emplace_back(found, message, manual);
            };
            service.check(true);
            runUntil([&] { return !service.checking(); });
            ASSERT_EQ(outcome.reports.size(), 1u);
            EXPECT_EQ(std::get<1>(outcome.reports.front()), each.message);
            // An update is expected only when nothing was logged and the message begins with "An",
            // as in "An update to version 2.0 is available." An equal or an older version also
            // logs nothing, but reports no update.
            EXPECT_EQ(std::get<0>(outcome.reports.front()).has_value(),
                      each.lines.empty() && each.message.starts_with("An"));
            EXPECT_EQ(service.lastMessage(), each.message);
            // The message is stored in the preferences as well as kept by the service, for
            // failures and ordinary answers alike.
            EXPECT_EQ(preferences.object("SoftwareUpdateLastMsg"), VantryPreferences::Value(each.message));
        }
        EXPECT_EQ(diagnosticsMessages(), each.lines);
    }
}

TEST_F(FeedsOverHTTPS, StopDuringACheckHangsUpAndDropsTheLateAnswer) {
    // The server takes the requests but never begins an answer, so both checks are certain to be
    // under way when they are stopped.
    server_.setReply({.body = updateFeed("2.0", download), .pauseBeforeHead = tlsTestForever});
    VantryPreferences preferences("test", VantryPreferences::Dictionary{});
    VantryUpdateService updates(time_.loop, product(), preferences, VantryFeedPolicy::legacyDesktop, client(),
                                time_.clock);
    VantryAnnouncementService announcements(time_.loop, product(), preferences, VantryFeedPolicy::legacyDesktop,
                                            client(), time_.clock);
    int reports = 0, presented = 0;
    updates.onResult = [&](const std::optional<VantryUpdate>&, const std::string&, bool) { ++reports; };
    announcements.onAnnouncement = [&](const VantryAnnouncement&) { ++presented; };
    updates.check(true);
    announcements.check();
    // stop() has to meet requests that have reached the server. Earlier, it could cancel them
    // before they were sent, and there would be no connection to hang up.
    ASSERT_TRUE(server_.waitForRequests(2));
    updates.stop();
    announcements.stop();
    EXPECT_FALSE(updates.checking());
    EXPECT_FALSE(announcements.checking());
    EXPECT_TRUE(server_.waitForHangUps(2)) << "the requests went on after stop()";
    // The condition holds at once, so this only turns the loop and delivers whatever the cancelled
    // requests may have posted. The counts below mean nothing before that.
    runUntil([] { return true; });
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(presented, 0);
    // A stopped check is not a failed one: the message is still the one from before the check, and
    // nothing is logged.
    EXPECT_EQ(updates.lastMessage(), "Not checked.");
    EXPECT_TRUE(VantryDiagnostics::shared().lineList().empty());
}

} // namespace
