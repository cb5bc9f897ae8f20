// The announcement service over a transport the test answers: its schedule on the manual clock,
// the user's choices and the two forms of their history, the switch and the reply reader.
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "framework/online/VantryAnnouncementService.h"
#include "framework/online/VantryPublicFeeds.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace online_test;
using Value = VantryPreferences::Value;
using Dismissal = VantryAnnouncementDismissal;

// Runs the service against a held transport, a manual clock and in-memory preferences, once for
// each feed policy. The callbacks only record what the service announces, so a test drives it by
// answering requests and advancing time, then looks at the recorded notices and counters.
class AnnouncementService : public ::testing::TestWithParam<VantryFeedPolicy> {
protected:
    // The diagnostics are shared by the whole process; clearing them lets a test expect an empty
    // list whatever ran before it.
    void SetUp() override { VantryDiagnostics::shared().clear(); }

    VantryAnnouncementService& service(const std::string& channel = "retail") {
        // The service is built on first use, so the channel matters only on the call that creates
        // it. After service_.reset() the next call builds a new service over the same preferences
        // and transport, which is how the tests imitate a restart of the program.
        if (!service_) {
            service_ = std::make_unique<VantryAnnouncementService>(time_.loop, product(channel), preferences_,
                                                                   GetParam(), transport_, time_.clock);
            service_->onAnnouncement = [this](const VantryAnnouncement& announcement) {
                presented_.push_back(announcement.identifier);
            };
            service_->onPresentationDismissed = [this] { ++dismissedPresentations_; };
            service_->onChange = [this] { ++changes_; };
        }
        return *service_;
    }

    bool isPublic() const { return GetParam() == VantryFeedPolicy::publicApp; }
    // The two policies read different markup, so a notice has to be written in the form that the
    // policy under test understands.
    std::string reply(std::int64_t identifier) const {
        return isPublic() ? publicNotice(identifier) : legacyNotice(identifier);
    }

    // One check answered with the reply; the service must have asked.
    void checkAnswering(const std::string& body) {
        // The count before the check is the index of the request it sends, so the reply goes to
        // that request and not to an earlier one.
        const std::size_t before = transport_->calls.size();
        service().check();
        // A failed assertion here leaves only this helper, before it would answer a call that does
        // not exist; the calling test carries on.
        ASSERT_EQ(transport_->calls.size(), before + 1) << "no request was sent";
        transport_->answer(before, 200, body);
        time_.run();
        EXPECT_FALSE(service().checking());
    }

    std::optional<Value> stored(const std::string& key) const { return preferences_.object(key); }

    // The transport and the service are both built on this loop and clock. Members are destroyed
    // in reverse order, so service_, declared after the things it uses, goes before them.
    Time time_;
    std::shared_ptr<HeldTransport> transport_ = std::make_shared<HeldTransport>(time_.loop);
    VantryPreferences preferences_{"test", VantryPreferences::Dictionary{}};
    std::unique_ptr<VantryAnnouncementService> service_;
    std::vector<std::int64_t> presented_;
    int dismissedPresentations_ = 0;
    int changes_ = 0;
};

// Every TEST_P below runs once per policy, and the lambda turns the policy into the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(BothDialects, AnnouncementService,
                         ::testing::Values(VantryFeedPolicy::legacyDesktop, VantryFeedPolicy::publicApp),
                         [](const auto& info) {
                             return info.param == VantryFeedPolicy::publicApp ? "publicApp" : "legacyDesktop";
                         });

TEST_P(AnnouncementService, AsksAtStartThenEveryTwelveHoursOfUptime) {
    service().start();
    ASSERT_TRUE(transport_->calls.empty()) << "the check runs from the loop, not inside start()";
    time_.run();
    ASSERT_EQ(transport_->calls.size(), 1u);
    const auto& call = transport_->calls.front();
    EXPECT_EQ(call.request.url, "https://www.vantry.example/postback/checkannouncements.php?activity=0&appstore=False"
                                "&osname=Linux&osversion=" +
                                    VantrySystemDescription::kernelVersion() +
                                    "&productsku=tumbletoe-linux&setapp=False&shortversion=1.5");
    EXPECT_EQ(call.request.method, "GET");
    EXPECT_EQ(call.request.timeoutInterval, 60);
    EXPECT_EQ(call.limit, 1'048'576);
    transport_->answer(0, 200, noNotice);
    // Twelve hours are 43,200 seconds. Stopping 60 seconds short must send nothing, and the last
    // 60 seconds must bring the second request.
    time_.advance(43'200 - 60);
    EXPECT_EQ(transport_->calls.size(), 1u);
    time_.advance(60);
    EXPECT_EQ(transport_->calls.size(), 2u);
    EXPECT_TRUE(presented_.empty());
    EXPECT_TRUE(VantryDiagnostics::shared().lineList().empty());
}

TEST_P(AnnouncementService, ADueCheckWaitsForTheRunningOneInsteadOfSkippingTwelveHours) {
    service().start();
    time_.run();
    // The second check falls due while the first request is still open. It must neither go out
    // beside it nor be put off for another twelve hours; once the answer is in, 60 more seconds
    // are enough.
    time_.advance(43'200);
    ASSERT_EQ(transport_->calls.size(), 1u) << "a second request while one was unanswered";
    transport_->answer(0, 200, noNotice);
    time_.advance(60);
    EXPECT_EQ(transport_->calls.size(), 2u) << "the due check did not follow on the next tick";
}

TEST_P(AnnouncementService, StoreBuildsNeverAsk) {
    for (const std::string channel : {"appstore", "setapp"}) {
        // Without the reset the second round would keep the service of the first channel.
        service_.reset();
        service(channel).start();
        // Even a check asked for directly must send nothing on these channels, and the day that
        // follows would hold two scheduled checks.
        service().check();
        time_.advance(86'400);
        EXPECT_FALSE(service().isStarted()) << channel;
        EXPECT_TRUE(transport_->calls.empty()) << channel;
    }
}

TEST_P(AnnouncementService, DoneIgnoreAndRemindLaterHoldOverTheClock) {
    // Notice 5 is marked done and must stay away. Notice 6 is first put off: one second short of
    // twelve hours it is still held back, and at exactly 43,200 seconds it is shown again. It is
    // then ignored, which must hold for the next check.
    checkAnswering(reply(5));
    ASSERT_EQ(presented_, std::vector<std::int64_t>{5});
    service().dismiss(Dismissal::done);
    EXPECT_FALSE(service().currentAnnouncement());
    checkAnswering(reply(5));
    EXPECT_EQ(presented_.size(), 1u) << "a notice marked done came back";

    checkAnswering(reply(6));
    ASSERT_EQ(presented_.back(), 6);
    service().dismiss(Dismissal::remindLater);
    time_.advance(43'200 - 1);
    checkAnswering(reply(6));
    EXPECT_EQ(presented_.size(), 2u) << "shown again before twelve hours";
    time_.advance(1);
    checkAnswering(reply(6));
    ASSERT_EQ(presented_.size(), 3u);
    EXPECT_EQ(presented_.back(), 6);
    service().dismiss(Dismissal::ignore);
    checkAnswering(reply(6));
    EXPECT_EQ(presented_.size(), 3u) << "an ignored notice came back";

    // Ignoring writes the number to both histories, while done writes only to the acknowledged
    // one, so 6 appears in both and 5 in one. The public policy stores arrays of strings, the
    // legacy one comma-separated text.
    if (isPublic()) {
        EXPECT_EQ(stored("WebNoticesAcknowledged"), Value(platform::PropertyListArray{"5", "6"}));
        EXPECT_EQ(stored("WebNoticesIgnored"), Value(platform::PropertyListArray{"6"}));
    } else {
        EXPECT_EQ(stored("WebNoticesAcknowledged"), Value("5,6"));
        EXPECT_EQ(stored("WebNoticesIgnored"), Value("6"));
    }
    // Only the histories outlive the program: a new service still knows 5 and 6.
    service_.reset();
    checkAnswering(reply(5));
    checkAnswering(reply(6));
    EXPECT_EQ(presented_.size(), 3u);
}

TEST_P(AnnouncementService, ANoticeOnScreenIsNeverReplacedAndAnIgnoredOnlyOneIsNotShown) {
    checkAnswering(reply(1));
    // Notice 2 arrives while 1 is on screen and is not queued. It appears below only because a
    // later check, made after the dismissal, delivers it again.
    checkAnswering(reply(2));
    EXPECT_EQ(presented_, std::vector<std::int64_t>{1});
    service().dismiss(Dismissal::done);
    checkAnswering(reply(2));
    EXPECT_EQ(presented_, (std::vector<std::int64_t>{1, 2}));
    service().dismiss(Dismissal::remindLater);

    // The number goes into the ignored history alone, to show that this list by itself is enough
    // to hold a notice back.
    ASSERT_TRUE(
        preferences_.set(isPublic() ? Value(platform::PropertyListArray{"3"}) : Value("3"), "WebNoticesIgnored"));
    checkAnswering(reply(3));
    EXPECT_EQ(presented_.size(), 2u);

    service().dismiss(Dismissal::done); // nothing on screen: nothing happens
    // Only 1 was marked done. Putting 2 off left no entry, and the dismissal with an empty screen
    // must not record 3.
    EXPECT_EQ(stored("WebNoticesAcknowledged"), isPublic() ? Value(platform::PropertyListArray{"1"}) : Value("1"));
}

TEST_P(AnnouncementService, SwitchingOffEndsTheCheckAndThePresentationAndOnChecksAtOnce) {
    std::vector<bool> heard;
    service().addChecksObserver([&](bool enabled) { heard.push_back(enabled); });
    // A new observer is told the current state at once, so the list already holds one entry before
    // anything is switched.
    EXPECT_EQ(heard, std::vector<bool>{true});
    service().start();
    time_.run();
    transport_->answer(0, 200, reply(8));
    time_.run();
    ASSERT_EQ(presented_.size(), 1u);

    // Notice 8 is still on screen when the next check goes out, so switching off has both an open
    // request and a presentation to end.
    time_.advance(43'200);
    ASSERT_EQ(transport_->calls.size(), 2u);
    ASSERT_TRUE(service().checking());
    ASSERT_TRUE(service().setChecksEnabled(false));
    EXPECT_FALSE(service().checking());
    EXPECT_FALSE(service().currentAnnouncement());
    EXPECT_EQ(dismissedPresentations_, 1);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    transport_->answer(1, 200, reply(9)); // the abandoned check's late answer
    time_.run();
    EXPECT_EQ(presented_.size(), 1u);
    // A whole day passes, enough for two scheduled checks, and neither may be sent.
    time_.advance(86'400);
    EXPECT_EQ(transport_->calls.size(), 2u) << "asked while switched off";

    ASSERT_TRUE(service().setChecksEnabled(true));
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));
    time_.run();
    ASSERT_EQ(transport_->calls.size(), 3u) << "switching on did not check at once";
    transport_->answer(2, 200, reply(9));
    time_.run();
    // Notice 9 is shown now although its first answer came too late: an answer that is dropped
    // leaves no mark against the notice.
    EXPECT_EQ(presented_, (std::vector<std::int64_t>{8, 9}));
}

TEST_P(AnnouncementService, StopDropsTheLateAnswer) {
    service().start();
    time_.run();
    ASSERT_EQ(transport_->calls.size(), 1u);
    service().stop();
    EXPECT_FALSE(service().checking());
    // Stopping reports an ended presentation even though no notice had been shown, so a listener
    // must cope with the call when nothing is open.
    EXPECT_EQ(dismissedPresentations_, 1);
    // One call is answered twice, with a notice and with a server error. After stop neither may
    // present anything, and the error must not reach the diagnostics.
    transport_->answer(0, 200, reply(4));
    transport_->answer(0, 500, "");
    time_.run();
    EXPECT_TRUE(presented_.empty());
    EXPECT_TRUE(VantryDiagnostics::shared().lineList().empty());
    time_.advance(86'400);
    EXPECT_EQ(transport_->calls.size(), 1u);
}

TEST_P(AnnouncementService, AChoiceThatCannotBeSavedKeepsTheNotice) {
    auto domain = std::make_unique<platform::FakePreferenceDomain>();
    // The preferences take ownership of the domain below. This plain pointer lets the test switch
    // failures on and off, and it is valid only as long as they keep the domain.
    auto* fake = domain.get();
    VantryPreferences failing("test", std::move(domain));
    VantryAnnouncementService local(time_.loop, product(), failing, GetParam(), transport_, time_.clock);
    local.check();
    transport_->answer(0, 200, reply(3));
    time_.run();
    ASSERT_TRUE(local.currentAnnouncement());
    fake->failingSynchronizations = 10;
    try {
        local.dismiss(Dismissal::ignore);
        FAIL() << "no error";
    } catch (const VantryError& error) {
        EXPECT_EQ(error.kind(), VantryError::Kind::storage);
        EXPECT_EQ(error.errorDescription(), "The announcement choice could not be saved. Please try again.");
    }
    // After a failed save the notice stays up and the history key is still absent, so the user can
    // choose again. The same dismissal goes through once saving works.
    EXPECT_TRUE(local.currentAnnouncement());
    EXPECT_FALSE(failing.object("WebNoticesAcknowledged"));
    fake->failingSynchronizations = 0;
    local.dismiss(Dismissal::ignore);
    EXPECT_FALSE(local.currentAnnouncement());
}

// The stored history as another program version left it, a notice, and the history after "done".
struct HistoryCase {
    VantryFeedPolicy policy;
    Value stored;
    std::int64_t notice;
    bool shown;
    Value after;
    const char* what;
};

// Both ends are included: numbers(2, 201) holds the 200 strings from "2" to "201".
platform::PropertyListArray numbers(int first, int last) {
    platform::PropertyListArray array;
    for (int number = first; number <= last; ++number) array.emplace_back(std::to_string(number));
    return array;
}

TEST(AnnouncementHistory, BothFormsAreReadAndExtended) {
    constexpr auto legacy = VantryFeedPolicy::legacyDesktop;
    constexpr auto publicApp = VantryFeedPolicy::publicApp;
    // Legacy text is extended without being tidied: " 12 , ,13" plus 14 becomes " 12 , ,13,14".
    // The public array holds at most 200 entries, so adding 201 to 1 through 200 drops 1.
    // Comparison goes by number, so "+9" matches 9. Pieces of old text are trimmed before they are
    // compared, but array elements are not, so " 9" does not match.
    const std::vector<HistoryCase> cases = {
        {legacy, Value(" 12 , ,13"), 12, false, Value(" 12 , ,13"), "blanks and an empty piece"},
        {legacy, Value(" 12 , ,13"), 13, false, Value(" 12 , ,13"), "the last piece"},
        {legacy, Value(" 12 , ,13"), 14, true, Value(" 12 , ,13,14"), "appended as it is"},
        {legacy, Value(""), 7, true, Value("7"), "an empty history"},
        {legacy, Value("x,+7"), 7, false, Value("x,+7"), "a signed number, a piece that is none"},
        {legacy, Value(7), 7, false, Value(7), "a number stored"},
        {publicApp, Value(numbers(1, 200)), 201, true, Value(numbers(2, 201)), "the oldest goes"},
        {publicApp, Value(numbers(1, 200)), 1, false, Value(numbers(1, 200)), "already there"},
        {publicApp, Value("4,5"), 6, true, Value(platform::PropertyListArray{"4", "5", "6"}), "old text, new array"},
        {publicApp, Value(" 4,5"), 4, false, Value(platform::PropertyListArray{" 4", "5"}),
         "old text read trimmed, pieces kept"},
        {publicApp, Value(platform::PropertyListArray{"+9"}), 9, false, Value(platform::PropertyListArray{"+9"}),
         "a signed element"},
        {publicApp, Value(platform::PropertyListArray{" 9"}), 9, true, Value(platform::PropertyListArray{" 9", "9"}),
         "elements are not trimmed"},
        {publicApp, Value(platform::PropertyListArray{}), 9, true, Value(platform::PropertyListArray{"9"}),
         "an empty array"},
    };
    for (const HistoryCase& each : cases) {
        Time time;
        auto transport = std::make_shared<HeldTransport>(time.loop);
        // The history is in place before the service exists, as it would be when the program
        // starts with preferences saved earlier.
        VantryPreferences preferences("test", VantryPreferences::Dictionary{{"WebNoticesAcknowledged", each.stored}});
        VantryAnnouncementService service(time.loop, product(), preferences, each.policy, transport, time.clock);
        int shown = 0;
        service.onAnnouncement = [&](const VantryAnnouncement&) { ++shown; };
        service.check();
        transport->answer(0, 200, each.policy == publicApp ? publicNotice(each.notice) : legacyNotice(each.notice));
        time.run();
        EXPECT_EQ(shown, each.shown ? 1 : 0) << each.what;
        // Only a notice on screen can be marked done, so the resulting history is compared for
        // those cases alone.
        if (each.shown) {
            service.dismiss(VantryAnnouncementDismissal::done);
            EXPECT_EQ(preferences.object("WebNoticesAcknowledged"), each.after) << each.what;
        }
    }
}

TEST(AnnouncementHistory, AHistoryPastItsLimitIsNotExtended) {
    for (const auto policy : {VantryFeedPolicy::legacyDesktop, VantryFeedPolicy::publicApp}) {
        Time time;
        auto transport = std::make_shared<HeldTransport>(time.loop);
        // The text is 1,048,578 characters long. Its pieces are 1 and a run of zeros, so notice 2
        // is not in it and is shown; the size only matters when the choice is to be added.
        const std::string huge = "1," + std::string(1'048'576, '0');
        VantryPreferences preferences("test", VantryPreferences::Dictionary{{"WebNoticesAcknowledged", huge}});
        VantryAnnouncementService service(time.loop, product(), preferences, policy, transport, time.clock);
        service.check();
        transport->answer(0, 200, policy == VantryFeedPolicy::publicApp ? publicNotice(2) : legacyNotice(2));
        time.run();
        ASSERT_TRUE(service.currentAnnouncement());
        try {
            service.dismiss(VantryAnnouncementDismissal::done);
            ADD_FAILURE() << "no error";
        } catch (const VantryError& error) {
            EXPECT_EQ(error.errorDescription(), "The saved announcement history is too large to update safely.");
        }
        // The refusal comes before any change: the notice stays on screen and the stored text is
        // exactly what it was.
        EXPECT_TRUE(service.currentAnnouncement());
        EXPECT_EQ(preferences.object("WebNoticesAcknowledged"), Value(huge));
    }
}

// Parsing is static, so these tests need no loop, transport or preferences.
std::optional<VantryAnnouncement> parsed(const std::string& body, VantryFeedPolicy policy) {
    return VantryAnnouncementService::parse(bytes(body), policy);
}

TEST(AnnouncementReply, NoticesTitlesAndLinks) {
    constexpr auto legacy = VantryFeedPolicy::legacyDesktop;
    constexpr auto publicApp = VantryFeedPolicy::publicApp;
    // Only the root's children are searched in the legacy dialect; the public one takes the root.
    const std::string rootNotice = "<latestnotice><UUID>007</UUID><message>m</message></latestnotice>";
    EXPECT_EQ(parsed(rootNotice, legacy), std::nullopt);
    ASSERT_TRUE(parsed(rootNotice, publicApp));
    // The identifier is read as a number, so "007" gives 7.
    EXPECT_EQ(parsed(rootNotice, publicApp)->identifier, 7);
    EXPECT_EQ(parsed(rootNotice, publicApp)->title, "From Vantry");
    // An empty title gets a default too, but the legacy wording differs from the public one.
    EXPECT_EQ(parsed(legacyNotice(7, ""), legacy)->title, "Important notice from Vantry Software!");
    // Reading the XML turns the title into "<b>Sale</b>" with blanks around it. The tags are then
    // removed, runs of blanks become one and the ends are trimmed.
    EXPECT_EQ(parsed(legacyNotice(7, "  &lt;b&gt;Sale&lt;/b&gt;  now "), legacy)->title, "Sale now");
    EXPECT_EQ(parsed(noNotice, legacy), std::nullopt);
    // The message is unescaped once and stays HTML: "&amp;lt;" becomes "&lt;" and not "<". Only
    // the blanks and line breaks at its ends go.
    EXPECT_EQ(parsed(legacyNotice(7, "t", " \n Body &amp;lt; \n"), legacy)->messageHTML, "Body &lt;");

    // The extra root makes the notice a child element, so both dialects can find it in the same
    // text.
    const auto withLink = [](const std::string& url, const std::string& message) {
        return "<r><latestnotice><UUID>1</UUID><message>" + message + "</message><url>" + url +
               "</url></latestnotice></r>";
    };
    // The first link is plain http and must be passed over; the second has an upper-case attribute
    // name and blanks around the equals sign. Its ampersand is escaped twice, once for the XML and
    // once for the HTML, so "&amp;amp;" ends as "&" in the expected link.
    const std::string hrefs = "&lt;a href='http://www.vantry.example/'&gt;no&lt;/a&gt; &lt;a HREF = "
                              "\"https://www.vantry.example/sale?a=1&amp;amp;b=2\"&gt;yes&lt;/a&gt;";
    struct Case {
        std::string url, message;
        std::optional<std::string> link;
    };
    // The notice's own address wins if it is https on the expected host, whatever its letter case,
    // and is kept as written. Plain http or port 8443 rules it out, and the search moves on to the
    // links in the message. A link to another host does not count either, which leaves no link.
    const std::vector<Case> cases = {
        {"https://www.vantry.example/news", "m", "https://www.vantry.example/news"},
        {"HTTPS://VANTRY.EXAMPLE/News", "m", "HTTPS://VANTRY.EXAMPLE/News"},
        {"http://www.vantry.example/news", hrefs, "https://www.vantry.example/sale?a=1&b=2"},
        {"https://www.vantry.example:8443/", hrefs, "https://www.vantry.example/sale?a=1&b=2"},
        {"", "&lt;a href=\"https://elsewhere.example/\"&gt;x&lt;/a&gt;", std::nullopt},
        {"", "no links", std::nullopt},
    };
    for (const Case& each : cases) {
        for (const auto policy : {legacy, publicApp})
            EXPECT_EQ(parsed(withLink(each.url, each.message), policy)->link, each.link) << each.url;
    }
}

TEST(AnnouncementReply, PublicNoticesArePlainText) {
    // Tags are dropped but their text stays, except for the script, whose content goes as well.
    // Each list item starts a new line, and the empty title is replaced by the default.
    const auto notice = VantryPublicFeeds::parseNotice(
        bytes("<latestnotice><UUID>12</UUID><title></title><message><p>Hello <b>there</b></p>"
              "<script>x()</script><ul><li>One</li><li>Two</li></ul></message>"
              "<url>https://vantry.example/a</url></latestnotice>"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, VantryPublicNotice("12", "From Vantry", "Hello there\nOne\nTwo", "https://vantry.example/a"));
    EXPECT_EQ(VantryPublicFeeds::parseNotice(bytes("<feed/>")), std::nullopt);

    // The query names are in alphabetical order and the last argument sets only the appstore
    // value. A blank in the product name must be sent as %20, as the "a b" case shows.
    EXPECT_EQ(VantryPublicFeeds::noticeURL("sku", "1.0", "6.1.0", false),
              "https://www.vantry.example/postback/checkannouncements.php?activity=0&appstore=False&osname=Linux"
              "&osversion=6.1.0&productsku=sku&setapp=False&shortversion=1.0");
    EXPECT_EQ(VantryPublicFeeds::noticeURL("a b", "1.0", "6.1.0", true),
              "https://www.vantry.example/postback/checkannouncements.php?activity=0&appstore=True&osname=Linux"
              "&osversion=6.1.0&productsku=a%20b&setapp=False&shortversion=1.0");
    EXPECT_EQ(VantryPublicFeeds::updateURL("sku", "1.0", "6.1.0"),
              "https://www.vantry.example/postback/versioncheck.php?activity=0&appversion=1.0&fullappname=sku"
              "&sysplatform=Linux&sysversion=6.1.0&type=normal");
}

} // namespace
