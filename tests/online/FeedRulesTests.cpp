// The pure rules of the maker's feeds: version numbers, plain text and titles, trusted addresses,
// the web destinations and the stored date of the last update check.
#include "framework/online/VantryAnnouncement.h"
#include "framework/online/VantryFeedPolicy.h"
#include "framework/online/VantryPublicFeeds.h"
#include "framework/online/VantryUpdateService.h"
#include "framework/online/VantryWebsiteDestination.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

namespace {

using Components = std::optional<std::vector<std::int64_t>>;
using Policy = VantryFeedPolicy;
using Order = VantryVersionOrder;

constexpr Policy legacy = Policy::legacyDesktop;
constexpr Policy publicApp = Policy::publicApp;

TEST(FeedRules, VersionComponentsFollowEachDialectsRule) {
    struct Case {
        Policy policy;
        std::string text;
        Components expected;
    };
    const std::vector<Case> cases = {
        {legacy, "10.15.7", {{10, 15, 7}}},
        {legacy, "2.0b5", {{2, 0, 0}}},
        {legacy, "1.2.3.4", {{1, 2, 3}}},
        {legacy, "1.2.3.x", {{1, 2, 3}}}, // the fourth piece is never read
        {legacy, "7", {{7, 0, 0}}},
        {legacy, "1.2.3.4.5.6.7.8", {{1, 2, 3}}},
        {legacy, "1.2.3.4.5.6.7.8.9", std::nullopt},
        {legacy, "1000000.0", {{1'000'000, 0, 0}}},
        {legacy, "1000001.0", std::nullopt},
        {legacy, "99999999999999999999999", std::nullopt},
        {legacy, "1..2", std::nullopt},
        {legacy, ".5", std::nullopt},
        {legacy, "1.b", std::nullopt},
        {legacy, "v1", std::nullopt},
        {legacy, " 1", std::nullopt},
        {legacy, "", std::nullopt},
        {publicApp, "1.2.3", {{1, 2, 3}}},
        {publicApp, "01.2", {{1, 2}}},
        {publicApp, "1.2.3.4", {{1, 2, 3, 4}}},
        {publicApp, "9223372036854775807", {{9'223'372'036'854'775'807}}},
        {publicApp, "9223372036854775808", std::nullopt},
        {publicApp, "1.2.3.4.5", std::nullopt},
        {publicApp, "1.2b", std::nullopt},
        {publicApp, "1..2", std::nullopt},
        {publicApp, "1.", std::nullopt},
        {publicApp, "+1", std::nullopt},
        {publicApp, "", std::nullopt},
    };
    for (const Case& each : cases)
        EXPECT_EQ(versionComponents(each.policy, each.text), each.expected)
            << (each.policy == legacy ? "legacy " : "public ") << '"' << each.text << '"';
    // Forty characters are allowed, forty-one are not (each piece within the 64-bit range).
    const std::string forty = "1111111111111.2222222222222.333333333333";
    ASSERT_EQ(forty.size(), 40u);
    EXPECT_EQ(versionComponents(publicApp, forty), Components({1'111'111'111'111, 2'222'222'222'222, 333'333'333'333}));
    EXPECT_EQ(versionComponents(publicApp, forty + "3"), std::nullopt);
    EXPECT_EQ(VantryVersion::components("3.1b2"), Components({3, 1, 0}));
}

TEST(FeedRules, VersionsCompareComponentWiseWithMissingOnesAsZero) {
    struct Case {
        Policy policy;
        std::string first, second;
        std::optional<Order> expected;
    };
    const std::vector<Case> cases = {
        {legacy, "1.2.3.9", "1.2.3.1", Order::same},
        {publicApp, "1.2.3.9", "1.2.3.1", Order::descending},
        {legacy, "1.2", "1.2.0", Order::same},
        {publicApp, "1.2", "1.2.0", Order::same},
        {publicApp, "1.2.0.0", "1.2", Order::same},
        {legacy, "1.10", "1.9", Order::descending},
        {publicApp, "1.9", "1.10", Order::ascending},
        {legacy, "3.1b2", "3.1", Order::same},
        {legacy, "2.0", "abc", std::nullopt},
        {publicApp, "abc", "2.0", std::nullopt},
        {publicApp, "2.0b1", "1.0", std::nullopt},
        {publicApp, "9223372036854775807", "9223372036854775806", Order::descending},
    };
    for (const Case& each : cases)
        EXPECT_EQ(compareVersions(each.policy, each.first, each.second), each.expected)
            << each.first << " against " << each.second;

    EXPECT_TRUE(VantryPublicFeeds::isNewer("1.2.10", "1.2.9"));
    EXPECT_FALSE(VantryPublicFeeds::isNewer("1.2", "1.2.0"));
    EXPECT_FALSE(VantryPublicFeeds::isNewer("1.2.3.4.5", "1.0"));
    EXPECT_FALSE(VantryPublicFeeds::isNewer("1.0", "1.2.3.4.5"));
}

TEST(FeedRules, PlainTextOfHTML) {
    struct Case {
        std::string html, expected;
    };
    const std::vector<Case> cases = {
        {"<p>Hello</p><p>World</p>", "Hello\nWorld"},
        {"one<br>two<br/>three<BR />four<br\t/>five", "one\ntwo\nthree\nfour\nfive"},
        {"<script type=\"x\">alert(1)</script>Visible", "Visible"},
        {"<STYLE>p { color: red }\n</style>text<script>a</SCRIPT>", "text"},
        {"<script>never closed", "never closed"}, // the start tag alone is an ordinary tag
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&amp;lt;", "&lt;"},
        {"&lt;b&gt; &quot;q&quot; &#39;a&apos; x&nbsp;y &copy;", "<b> \"q\" 'a' x y &copy;"},
        {"  <p>   </p><h2>Heading</h2>", "Heading"},
        {"b<b>o</b>ld", "bold"},
        {"<ul><li> one </li><li>two\t</li></ul>", "one\ntwo"},
        {"a  b", "a  b"},             // runs of blanks inside a line stay
        {"a\r\n\r\nb", "a\r\n\r\nb"}, // a CR LF pair does not end a line
        {"a\n\n\nb\n", "a\nb"},
        {"x\u00a0\n\u2003y\u3000\n\u00a0", "x\ny"}, // wide blanks are trimmed too
        {"<tr><td>1</td></tr><div>2</div><h6>3</h6>", "1\n2\n3"},
        {"1 < 2", "1 < 2"},
        {"", ""},
    };
    for (const Case& each : cases)
        EXPECT_EQ(VantryPublicFeeds::plainText(each.html), each.expected) << '"' << each.html << '"';
}

TEST(FeedRules, TitleIsOnePlainLineOfAtMostTwoHundredCharacters) {
    struct Case {
        std::string html, expected;
    };
    const std::vector<Case> cases = {
        {"  <b>Big</b>&nbsp;&amp;&nbsp;bold  ", "Big & bold"},
        {"b<b>o</b>ld", "b o ld"},
        {"", "Important notice from Vantry Software!"},
        {" <i> </i>\n<br/> ", "Important notice from Vantry Software!"},
        {"<style>x</style>New\n\tfeatures<script>y</script>", "New features"},
        {"&amp;lt;tag&amp;gt;", "&lt;tag&gt;"},
        {"A\u00a0\u2003B", "A B"},
        {std::string(250, 'x'), std::string(200, 'x')},
    };
    for (const Case& each : cases)
        EXPECT_EQ(VantryAnnouncementContent::title(each.html), each.expected) << '"' << each.html << '"';
    // Cut by characters, not bytes.
    std::string accents;
    for (int index = 0; index < 201; ++index) accents += "e\u0301";
    std::string expected;
    for (int index = 0; index < 200; ++index) expected += "e\u0301";
    EXPECT_EQ(VantryAnnouncementContent::title(accents), expected);
}

TEST(FeedRules, TrustedLinksAndTrustedAddresses) {
    struct Case {
        std::string address;
        std::optional<std::string> link; // trustedURL
        bool trusted;                    // isTrusted
    };
    const std::vector<Case> cases = {
        {"https://www.vantry.example/news/", "https://www.vantry.example/news/", true},
        {"HTTPS://WWW.VANTRY.EXAMPLE/News", "HTTPS://WWW.VANTRY.EXAMPLE/News", true},
        {"https://vantry.example/products/", "https://vantry.example/products/", true},
        {"https://www.vantry.example:443/", "https://www.vantry.example:443/", true},
        {"  https://www.vantry.example/\n", "https://www.vantry.example/", false},
        {"https://www.vantry.example/a?b=1", "https://www.vantry.example/a?b=1", false},
        {"https://www.vantry.example/a?", "https://www.vantry.example/a?", false},
        {"https://www.vantry.example/a#top", "https://www.vantry.example/a#top", false},
        {"https://www.vantry.example:8443/", std::nullopt, false},
        {"http://www.vantry.example/", std::nullopt, false},
        {"https://user@www.vantry.example/", std::nullopt, false},
        {"https://user:secret@www.vantry.example/", std::nullopt, false},
        {"https://shop.vantry.example/", std::nullopt, false},
        {"https://www.vantry.example.other/", std::nullopt, false},
        {"https://othervantry.example/", std::nullopt, false},
        {"https:///path", std::nullopt, false},
        {"www.vantry.example/", std::nullopt, false},
        {"https://www.vantry.example/a b", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(VantryAnnouncementContent::trustedURL(each.address), each.link) << '"' << each.address << '"';
        EXPECT_EQ(VantryPublicFeeds::trustedWebsiteURL(each.address), each.link) << '"' << each.address << '"';
        EXPECT_EQ(VantryWebsiteURL::isTrusted(each.address), each.trusted) << '"' << each.address << '"';
    }
}

TEST(FeedRules, WebsiteDestinations) {
    namespace D = VantryWebsiteDestinations;
    ASSERT_EQ(D::allCases.size(), 7u);
    EXPECT_EQ(D::fromRawValue("Website"), std::nullopt);
    EXPECT_EQ(D::fromRawValue("emailSubscriptions"), VantryWebsiteDestination::emailSubscriptions);
    for (const VantryWebsiteDestination destination : D::allCases) {
        EXPECT_EQ(D::fromRawValue(D::rawValue(destination)), destination);
        EXPECT_TRUE(VantryWebsiteURL::isTrusted(D::url(destination))) << D::url(destination);
    }
    EXPECT_EQ(D::url(VantryWebsiteDestination::website), "https://www.vantry.example/");
    EXPECT_EQ(D::url(VantryWebsiteDestination::createAccount), "https://www.vantry.example/account/create.php");
    EXPECT_EQ(D::menuTitle(VantryWebsiteDestination::account), "Vantry Account\u2026");
    EXPECT_EQ(D::menuSymbolName(VantryWebsiteDestination::products), "square.grid.2x2");

    const auto product = [](std::string channel, bool recommends) {
        return VantryProduct("b", "Name", "sku", "family", "1.0", "1", "", "", false, std::nullopt, std::move(channel),
                             std::nullopt, recommends);
    };
    for (const auto& [channel, recommends, available] :
         std::vector<std::tuple<std::string, bool, bool>>{{"retail", true, true},
                                                          {"development", true, true},
                                                          {"appstore", true, false},
                                                          {"retail", false, false}}) {
        EXPECT_EQ(D::isAvailable(VantryWebsiteDestination::products, product(channel, recommends)), available);
        EXPECT_EQ(D::isAvailable(VantryWebsiteDestination::emailSubscriptions, product(channel, recommends)),
                  available);
        EXPECT_TRUE(D::isAvailable(VantryWebsiteDestination::privacyPolicy, product(channel, recommends)));
    }
}

// 2024-07-01T00:00:00Z, when New York is 4 hours behind UTC (in January it is 5).
constexpr double julyNow = 1'719'792'000;
constexpr double januaryNow = 1'704'067'200;
const std::string newYork = "America/New_York";

TEST(FeedRules, LastCheckDecoding) {
    using Value = VantryPreferences::Value;
    struct Case {
        std::optional<Value> stored;
        std::optional<double> expected;
        const char* what;
    };
    const double from1904 = 2'082'844'800;
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "nothing stored"},
        {Value::date(1.7e9), 1.7e9, "a date"},
        {Value(true), std::nullopt, "a Boolean"},
        {Value(3'000'000'000LL), 3e9 - from1904 + 4 * 3600, "a 1904 count, the zone's present offset"},
        {Value(3e9), 3e9 - from1904 + 4 * 3600, "a real 1904 count"},
        {Value("3000000000"), 3e9 - from1904 + 4 * 3600, "a 1904 count as text"},
        {Value("1e3"), 1000 - from1904 + 4 * 3600, "a 1904 count with an exponent"},
        {Value(" 3000000000"), std::nullopt, "a number after white space"},
        {Value("2024-05-01T12:00:00Z"), 1'714'564'800, "UTC"},
        {Value("2024-05-01 12:00:00Z"), 1'714'564'800, "UTC with a blank"},
        {Value("\t2024-05-01T12:00:00Z\n"), 1'714'564'800, "UTC, trimmed"},
        {Value("2024-05-01T12:00:00+02:00"), 1'714'564'800 - 7200, "an offset east"},
        {Value("2024-05-01T12:00:00-05:30"), 1'714'564'800 + 19'800, "an offset west"},
        {Value("2024-05-01T12:00:00"), 1'714'564'800 + 4 * 3600, "the zone, in summer"},
        {Value("2024-01-15T12:00:00"), 1'705'320'000 + 5 * 3600, "the zone, in winter"},
        {Value("2024-03-10T02:30:00"), std::nullopt, "an hour the zone's clocks skip"},
        {Value("2024-02-29T00:00:00Z"), 1'709'164'800, "a leap day"},
        {Value("2023-02-29T00:00:00Z"), std::nullopt, "29 February of a common year"},
        {Value("2024-02-30T12:00:00Z"), std::nullopt, "30 February"},
        {Value("2024-04-31T12:00:00Z"), std::nullopt, "31 April"},
        {Value("2024-05-01T24:00:00Z"), std::nullopt, "hour 24"},
        {Value("2024-05-01T12:00:60Z"), std::nullopt, "second 60"},
        {Value("2024-05-01T12:00:00+25:00"), std::nullopt, "an offset of no time zone"},
        {Value("2024-05-01T12:00"), std::nullopt, "no seconds"},
        {Value("2024-05-01T12:00:00.5Z"), std::nullopt, "a fraction"},
        {Value("yesterday"), std::nullopt, "words"},
        {Value("0000-01-01T00:00:00Z"), std::nullopt, "year 0"},
        {Value("0001-01-01T00:00:00Z"), -62'135'596'800, "the first moment of year 1"},
        {Value("9999-12-31T23:59:59Z"), 253'402'300'799, "the last moment of year 9999"},
        // Dates past the clock's range read as none rather than as an overflowing moment.
        {Value(1e300), std::nullopt, "a huge 1904 count"},
        {Value(-1e300), std::nullopt, "a huge negative 1904 count"},
        {Value("1e300"), std::nullopt, "a huge 1904 count as text"},
        {Value("99999999999999999999"), std::nullopt, "a 1904 count past year 9999"},
        {Value(std::numeric_limits<long long>::max()), std::nullopt, "the largest integer"},
        {Value::date(1e300), std::nullopt, "a huge date"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(VantryUpdateService::readLastCheck(each.stored, julyNow, newYork), each.expected) << each.what;

    // The 1904 count uses the zone's offset now, not on the day it names.
    EXPECT_EQ(VantryUpdateService::readLastCheck(Value(3e9), januaryNow, newYork), 3e9 - from1904 + 5 * 3600);
    EXPECT_EQ(VantryUpdateService::readLastCheck(Value(3e9), julyNow, "UTC"), 3e9 - from1904);
    // 3,000,000,000 seconds after 1904 lie in 1999.
    EXPECT_GT(*VantryUpdateService::readLastCheck(Value(3e9), julyNow, "UTC"), 915'148'800); // 1999-01-01
    EXPECT_LT(*VantryUpdateService::readLastCheck(Value(3e9), julyNow, "UTC"), 946'684'800); // 2000-01-01
}

TEST(FeedRules, SystemRequirementOfAnUpdate) {
    VantryUpdate update;
    update.comparisonPolicy = legacy;
    EXPECT_TRUE(update.systemRequirementsMet("1.0.0"));
    update.minimumSystemVersion = "6.1";
    EXPECT_TRUE(update.systemRequirementsMet("6.1.0"));
    EXPECT_TRUE(update.systemRequirementsMet("6.10.2"));
    EXPECT_FALSE(update.systemRequirementsMet("5.19.0"));
    update.minimumSystemVersion = "six";
    EXPECT_FALSE(update.systemRequirementsMet("6.1.0"));
}

} // namespace
