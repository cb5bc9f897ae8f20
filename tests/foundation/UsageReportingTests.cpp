/*
 * Tests usage reporting without network or keyring: a scripted service stands in for the HTTP
 * client, an in-memory backend for the keyring, and a manual loop supplies the time. A report
 * starts from the schedule, is recorded by the service, and its answer comes back on a later turn
 * of the loop, where it sets either the next time or a longer wait. The tests check both ends, the
 * reports sent and what remains in preferences and store. Those two must agree: the installation's
 * record is in the store, and a marker with its identifier is in the preferences.
 */
#include "framework/foundation/VantryUsageReporting.h"

#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryKeychainSecretStore.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingSystemLog.h"
#include "platform/secrets/testing/InMemorySecretBackend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <set>

namespace {

using json = nlohmann::json;
using Reporting = VantryUsageReporting;
using Value = VantryPreferences::Value;

// Added to the loop's time to form the clock given to the reporting, so a report due after an hour
// is stored as epoch + 3600.
constexpr double epoch = 1'700'000'000;
// Also the stem of the store's service name, which is this plus ".usage-reporting".
const std::string bundle = "example.vantry.PemberfoldTumbletoe";

// Wraps the response as the general result type, which can also hold an error or a cancellation.
VantryHTTPResult reply(int status, const std::string& body) {
    return VantryHTTPResponse{status, std::vector<std::uint8_t>(body.begin(), body.end())};
}

// The next wait is inserted as raw text, not as a string value, so a caller can write forms such
// as 3600.5 that a typed parameter would lose. The attribution is put in quotes.
std::string receiptText(const std::string& token, const std::string& next = "3600",
                        const std::string& attribution = "anonymous") {
    return R"({"ok":true,"schema_version":1,"token":")" + token + R"(","attribution_status":")" + attribution +
           R"(","next_check_seconds":)" + next + "}";
}

// The maker's service as the reporting sees it: every report is recorded with the loop's time,
// and answered on a later turn of the loop by the next scripted reply (an accepted report that
// asks for an hour once the script is spent).
struct FakeService {
    using Reply = std::function<VantryHTTPResult(const json& report)>;

    // The loop is held by reference and must outlive the service.
    explicit FakeService(platform::ManualMainLoop& loop) : loop(loop) {}

    // The returned function captures this object, so the service must stay in place for as long as
    // the reporting can post.
    Reporting::Post poster() {
        return [this](std::vector<std::uint8_t> body, VantryHTTPCompletion completion) {
            // Throws on a body that is not JSON, so a malformed report cannot pass unnoticed.
            const auto report = json::parse(body.begin(), body.end());
            reports.push_back(report);
            times.push_back(loop.now());
            // Copied before the script's front is removed, as the pop would destroy it.
            Reply answer = replies.empty() ? accept("3600") : replies.front();
            if (!replies.empty()) replies.pop_front();
            // The answer is worked out now, while the report is at hand, and shared with the
            // function that delivers it later.
            auto result = std::make_shared<VantryHTTPResult>(answer(report));
            auto deliver = [completion = std::move(completion), result] { completion(*result); };
            // Held answers stay out of the loop, so a test can deliver them late, after a reload,
            // a stop or the end of the reporting.
            if (hold)
                held.push_back(std::move(deliver));
            else
                loop.post(std::move(deliver));
            return VantryHTTPRequestHandle();
        };
    }

    // Repeats the token of whichever report it answers; without that the receipt would be refused.
    static Reply accept(const std::string& next) {
        return [next](const json& report) { return reply(200, receiptText(report["token"], next)); };
    }
    // Ignores the report, which suits errors and receipts whose token is meant to be wrong.
    static Reply fixed(VantryHTTPResult result) {
        return [result](const json&) { return result; };
    }

    platform::ManualMainLoop& loop;
    std::deque<Reply> replies;
    std::vector<json> reports;
    std::vector<double> times;
    bool hold = false; // keep the answers until a test delivers them
    std::vector<std::function<void()>> held;
};

// Preferences, store and service outlive the reporting, which make() can replace. That lets a test
// play a second launch over the data of the first.
struct Fixture {
    explicit Fixture(std::string channel = "retail", std::string version = "1.2") {
        auto owned = std::make_unique<platform::FakePreferenceDomain>();
        // Taken before ownership moves to the preferences. Tests use it to plant values and cause
        // failures underneath them.
        domain = owned.get();
        preferences = std::make_unique<VantryPreferences>(bundle, std::move(owned));
        make(std::move(channel), std::move(version));
    }

    // The old reporting is destroyed before its successor exists, so two schedules do not run on
    // the one loop. What was stored stays, and so does the loop's time.
    void make(std::string channel, std::string version) {
        reporting.reset();
        reporting = std::make_unique<Reporting>(
            loop, "PTT", "Tumbletoe", std::move(version), std::move(channel), *preferences, store,
            [this] { return epoch + loop.now(); }, std::nullopt, service.poster());
    }

    // Looks in the domain itself, so it shows what was really written and not what the preferences
    // may remember.
    std::optional<Value> stored(const std::string& key) const {
        const auto found = domain->values.find(key);
        if (found == domain->values.end()) return std::nullopt;
        return found->second;
    }
    // Reads through the store, so it fails along with the backend when a test has set a failure.
    // No record gives an empty result; a record that is not JSON throws.
    std::optional<json> record() const {
        const auto bytes = store->read(reporting->installationAccount());
        if (!bytes) return std::nullopt;
        return json::parse(bytes->begin(), bytes->end());
    }

    platform::ManualMainLoop loop;
    platform::FakePreferenceDomain* domain = nullptr;
    std::unique_ptr<VantryPreferences> preferences;
    std::shared_ptr<platform::InMemorySecretBackend> backend = std::make_shared<platform::InMemorySecretBackend>();
    // Device-only storage is what puts "device" in the key by which the backend's item is looked
    // up below.
    std::shared_ptr<VantryKeychainSecretStore> store = std::make_shared<VantryKeychainSecretStore>(
        bundle + ".usage-reporting", VantryKeychainSecretStore::Storage::deviceOnly, backend);
    FakeService service{loop};
    // Declared last and so destroyed first, while the loop, preferences and service it refers to
    // still exist.
    std::unique_ptr<Reporting> reporting;
};

// The waits between reports, in seconds.
std::vector<double> gaps(const std::vector<double>& times) {
    // One entry fewer than the times given; none or one gives an empty list.
    std::vector<double> result;
    for (std::size_t i = 1; i < times.size(); ++i) result.push_back(times[i] - times[i - 1]);
    return result;
}

} // namespace

// With neither key stored, retail is enabled and the other channels are not. Once either key is
// present, consent must read as true and disabled must be absent or read as false, so retail with
// only disabled = false is off. Booleans, the numbers 0 and 1, and texts such as "TRUE" or "0" are
// readable; 2, "yes" and data are not, and count against reporting. Development stays off whatever
// is stored.
TEST(UsageReporting, ConsentFollowsChannelAndStoredKeys) {
    const auto none = std::optional<Value>();
    struct Case {
        const char* channel;
        std::optional<Value> consent;
        std::optional<Value> disabled;
        bool enabled;
    };
    const Case cases[] = {
        {"retail", none, none, true},
        {"appstore", none, none, false},
        {"setapp", none, none, false},
        {"development", none, none, false},
        {"development", Value(true), Value(false), false},
        {"appstore", Value(true), Value(false), true},
        {"setapp", Value(true), none, true},
        {"retail", Value(true), Value("yes"), false}, // unreadable counts as disabled
        {"retail", Value(2), Value(false), false},    // 2 is no consent
        {"retail", Value(1), Value(0), true},
        {"retail", Value(1.0), Value(0.0), true},
        {"retail", Value("TRUE"), Value("0"), true},
        {"retail", Value("1"), Value("False"), true},
        {"retail", Value(true), Value(true), false},
        {"retail", none, Value(false), false}, // consent absent
        {"retail", Value(false), none, false},
        {"retail", Value("yes"), none, false},
        {"retail", Value(platform::PropertyListData{1}), none, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.channel + std::string(test.consent ? " consent" : "") + (test.disabled ? " disabled" : ""));
        Fixture fixture(test.channel);
        // Planted in the domain directly, so types that the reporting would not write itself can
        // be tried.
        if (test.consent) fixture.domain->values[Reporting::consentKey] = *test.consent;
        if (test.disabled) fixture.domain->values[Reporting::disabledKey] = *test.disabled;
        // Availability depends on the channel alone, not on the stored answer.
        EXPECT_EQ(fixture.reporting->isAvailable(), std::string(test.channel) != "development");
        EXPECT_EQ(fixture.reporting->isEnabled(), test.enabled);
    }
    Fixture unreadable;
    // A failed read must not look like absent keys, because absent keys would enable retail.
    unreadable.domain->failCopyMultiple = true;
    EXPECT_FALSE(unreadable.reporting->isEnabled());
}

// Follows one installation from its creation to a second report. The record keeps the identifier
// in upper case, while the report and the marker use lower case, so comparisons have to convert.
TEST(UsageReporting, ReportsWhatThePartsNameAndKeepsTheInstallation) {
    Fixture fixture;
    fixture.reporting->start();
    fixture.loop.runPending();
    ASSERT_EQ(fixture.service.reports.size(), 1u);
    // A reference into a growing vector, so it may be used only until the loop sends the next
    // report.
    const json& report = fixture.service.reports[0];

    const auto record = fixture.record();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 2u);
    const std::string id = (*record)["id"];
    const std::string token = (*record)["token"];
    ASSERT_TRUE(platform::Uuid::parse(id));
    EXPECT_EQ(id, platform::Uuid::parse(id)->text()); // upper case, as stored
    std::string lowerID = id;
    for (char& c : lowerID) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // 64 lower-case hexadecimal digits; a stored token of any other form would be discarded.
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    const json expected = {
        {"schema_version", 1},
        {"installation_id", lowerID},
        {"token", token},
        {"product_sku", "PTT"},
        {"product_family", "Tumbletoe"},
        {"app_version", "1.2"},
        {"channel", "retail"},
        {"platform", "linux"},
        {"platform_version", VantrySystemDescription::kernelVersion()},
    };
    EXPECT_EQ(report, expected);
    EXPECT_EQ(fixture.stored(fixture.reporting->installationKey()), Value(lowerID));
    EXPECT_EQ(fixture.reporting->installationKey(), "Vantry.Activity.v1.retail.Installation.v1");
    // The item is found under service name, account and the device-only class together, so a
    // change to one of them would lose existing installations.
    EXPECT_EQ(fixture.backend->item({bundle + ".usage-reporting", "retail.installation", "device"}) != nullptr, true);

    // The accepted report fixed the schedule; later reports keep the installation.
    EXPECT_EQ(fixture.stored(fixture.reporting->contextKey()), Value("1.2"));
    // The accepted answer asked for 3600 seconds at virtual time 0.
    EXPECT_EQ(fixture.stored(fixture.reporting->nextCheckKey()), Value(epoch + 3600));
    fixture.loop.advance(3600);
    ASSERT_EQ(fixture.service.reports.size(), 2u);
    EXPECT_EQ(fixture.service.reports[1]["installation_id"], lowerID);
    EXPECT_EQ(fixture.service.reports[1]["token"], token);
}

// The requested wait is held between 3600 and 86400 seconds; 7200 lies inside and is used as it
// is. Zero and negative values become an hour. The largest 64-bit integer becomes a day, so the
// limit has to apply before the wait is added to the clock.
TEST(UsageReporting, TheServiceChoosesTheNextReportWithinAnHourAndADay) {
    const struct {
        const char* next;
        double delay;
    } cases[] = {
        {"60", 3600}, {"1000000", 86400}, {"7200", 7200}, {"-5", 3600}, {"0", 3600}, {"9223372036854775807", 86400},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.next);
        Fixture fixture;
        fixture.service.replies = {FakeService::accept(test.next)};
        fixture.reporting->start();
        fixture.loop.runPending();
        EXPECT_EQ(fixture.stored(fixture.reporting->nextCheckKey()), Value(epoch + test.delay));
        // One second short of the wait nothing may go out; the following second brings the second
        // report.
        fixture.loop.advance(test.delay - 1);
        EXPECT_EQ(fixture.service.reports.size(), 1u);
        fixture.loop.advance(1);
        EXPECT_EQ(fixture.service.reports.size(), 2u);
    }
}

// Twelve failures give nine doublings' worth of waits, 60 to 15360, and then three of 21600. The
// accepted report waits the 5000 seconds it asked for, and the next failure starts again at 60,
// not at six hours.
TEST(UsageReporting, FailuresBackOffFromAMinuteToSixHoursAndASuccessResetsIt) {
    Fixture fixture;
    for (int i = 0; i < 12; ++i) fixture.service.replies.push_back(FakeService::fixed(reply(500, "")));
    fixture.service.replies.push_back(FakeService::accept("5000"));
    fixture.service.replies.push_back(FakeService::fixed(reply(503, "")));
    fixture.service.replies.push_back(FakeService::fixed(reply(503, "")));
    fixture.reporting->start();
    // The listed waits add up to 100,640 seconds, so this is long enough; later reports are
    // accepted and come hourly.
    fixture.loop.advance(200'000);
    const std::vector<double> expected = {60,    120,   240,   480,   960,  1920, 3840, 7680,
                                          15360, 21600, 21600, 21600, 5000, 60,   120};
    const auto waits = gaps(fixture.service.times);
    // Guards the range below, which would run past the end of a shorter list.
    ASSERT_GE(waits.size(), expected.size());
    EXPECT_EQ(std::vector<double>(waits.begin(), waits.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(fixture.service.times[0], 0);
}

// Each of these answers leads to a retry after 60 seconds and leaves the next time, the context
// and the installation as they were. A 409 counts as a conflict only with the
// installation_conflict error, so "busy" does not cost the installation its identity.
TEST(UsageReporting, AnswersThatDoNotMatchTheReportAreFailures) {
    const std::vector<std::pair<const char*, FakeService::Reply>> cases = {
        {"404", FakeService::fixed(reply(404, ""))},
        {"301", FakeService::fixed(reply(301, ""))},
        {"client error", FakeService::fixed(VantryError::service("Vantry returned more data than expected."))},
        {"cancelled", FakeService::fixed(VantryHTTPCancelled{})},
        {"not JSON", FakeService::fixed(reply(200, "<html>"))},
        {"wrong token", FakeService::fixed(reply(200, receiptText(std::string(64, 'a'))))},
        {"ok false",
         [](const json& r) {
             auto text = receiptText(r["token"]);
             // The first "true" in the text is the value of ok, since the token that follows is
             // hexadecimal.
             text.replace(text.find("true"), 4, "false");
             return reply(200, text);
         }},
        {"schema 2",
         [](const json& r) {
             auto text = receiptText(r["token"]);
             // 18 is the length of the replaced text: sixteen for the quoted name, one for the
             // colon and one for the digit.
             text.replace(text.find("\"schema_version\":1"), 18, "\"schema_version\":2");
             return reply(200, text);
         }},
        {"attribution", [](const json& r) { return reply(200, receiptText(r["token"], "3600", "matched")); }},
        {"fraction", [](const json& r) { return reply(200, receiptText(r["token"], "3600.5")); }},
        {"409 other", FakeService::fixed(reply(409, R"({"error":"busy"})"))},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        Fixture fixture;
        fixture.service.replies = {answer};
        fixture.reporting->start();
        fixture.loop.runPending();
        EXPECT_FALSE(fixture.stored(fixture.reporting->nextCheckKey()));
        EXPECT_FALSE(fixture.stored(fixture.reporting->contextKey()));
        // Written before the first report went out, so it can be compared after the retry.
        const auto marker = fixture.stored(fixture.reporting->installationKey());
        fixture.loop.advance(59);
        EXPECT_EQ(fixture.service.reports.size(), 1u);
        fixture.loop.advance(1);
        ASSERT_EQ(fixture.service.reports.size(), 2u);
        EXPECT_EQ(fixture.stored(fixture.reporting->installationKey()), marker);
    }
}

// Decoding refuses a number rather than rounding or wrapping it. 3600.0 is refused although it is
// whole, and the schema 18446744073709551617, which is 2^64 + 1, must not wrap to 1. Negative
// waits decode as they are; limiting them is left to the schedule.
TEST(UsageReporting, ReceiptNumbersMustBeIntegersWithin64Bits) {
    const std::string token(64, 'b');
    // Joined as text because a JSON library would rewrite or reject some of these number forms
    // before they reached the decoder.
    const auto receipt = [&](const std::string& schema, const std::string& next) {
        return R"({"ok":true,"schema_version":)" + schema + R"(,"token":")" + token +
               R"(","attribution_status":"unmatched","next_check_seconds":)" + next + "}";
    };
    const struct {
        std::string schema, next;
        std::optional<std::int64_t> decodedNext;
    } cases[] = {
        {"1", "3600", 3600},
        {"1", "-3600", -3600},
        {"1", "9223372036854775807", INT64_MAX},
        {"1", "-9223372036854775808", INT64_MIN},
        {"1", "9223372036854775808", std::nullopt},
        {"1", "18446744073709551615", std::nullopt},
        {"1", "18446744073709551616", std::nullopt},
        {"1", "-9223372036854775809", std::nullopt},
        {"1", "3600.0", std::nullopt},
        {"1", "3600.7", std::nullopt},
        {"1", "3.6e3", std::nullopt},
        {"1", "1e300", std::nullopt},
        {"1", "\"3600\"", std::nullopt},
        {"1", "true", std::nullopt},
        {"1", "null", std::nullopt},
        {"1.0", "3600", std::nullopt},
        {"1e0", "3600", std::nullopt},
        {"18446744073709551617", "3600", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.schema + " " + test.next);
        const auto decoded = Reporting::decodeReceipt(receipt(test.schema, test.next));
        // Stops here on a mismatch, since the comparison below reads both optional values.
        ASSERT_EQ(decoded.has_value(), test.decodedNext.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, (Reporting::Receipt{true, 1, token, "unmatched", *test.decodedNext}));
        }
    }
    // Every member is required, with its own type.
    const auto full = json::parse(receipt("1", "3600"));
    for (const auto& member : {"ok", "schema_version", "token", "attribution_status", "next_check_seconds"}) {
        SCOPED_TRACE(member);
        auto missing = full;
        missing.erase(member);
        EXPECT_FALSE(Reporting::decodeReceipt(missing.dump()));
        auto mistyped = full;
        // An array is the wrong type for all five members, so one replacement serves them all.
        mistyped[member] = json::array();
        EXPECT_FALSE(Reporting::decodeReceipt(mistyped.dump()));
    }
    auto numericOK = full;
    // A number is not accepted in place of a boolean, even 1.
    numericOK["ok"] = 1;
    EXPECT_FALSE(Reporting::decodeReceipt(numericOK.dump()));
    EXPECT_FALSE(Reporting::decodeReceipt("[]"));
    EXPECT_FALSE(Reporting::decodeReceipt(""));
}

// The first conflict discards the installation and the next report carries a new one. Two more
// conflicts keep that one and merely lengthen the wait, so four reports show two identifiers. A
// service that keeps answering with conflicts therefore cannot cause an endless series of
// installations.
TEST(UsageReporting, AConflictMakesOneNewInstallationPerRun) {
    Fixture fixture;
    const auto conflict = FakeService::fixed(reply(409, R"({"error":"installation_conflict"})"));
    fixture.service.replies = {conflict, conflict, conflict};
    fixture.reporting->start();
    fixture.loop.runPending();
    EXPECT_FALSE(fixture.stored(fixture.reporting->installationKey())); // the marker is gone
    // The reports go out at 0, 60, 180 and 420; the accepted one waits an hour, so no fifth falls
    // within the 900 seconds.
    fixture.loop.advance(900);
    ASSERT_EQ(fixture.service.reports.size(), 4u); // the fourth is accepted

    std::set<std::string> ids, tokens;
    for (const auto& report : fixture.service.reports) {
        ids.insert(report["installation_id"]);
        tokens.insert(report["token"]);
    }
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(tokens.size(), 2u);
    EXPECT_NE(fixture.service.reports[0]["installation_id"], fixture.service.reports[1]["installation_id"]);
    // The new installation is the one kept; later conflicts only back off.
    const auto record = fixture.record();
    ASSERT_TRUE(record);
    // Report 1 is the first sent after the conflict, so its token is the one that must have been
    // stored.
    EXPECT_EQ((*record)["token"], fixture.service.reports[1]["token"]);
    EXPECT_EQ(fixture.stored(fixture.reporting->installationKey()),
              Value(fixture.service.reports[1]["installation_id"].get<std::string>()));
    EXPECT_EQ(gaps(fixture.service.times), (std::vector<double>{60, 120, 240}));
}

// The marker must equal the record's identifier in lower case, and the token must be 64 lower-case
// hexadecimal digits. The record may write its identifier in either case. If anything fails to
// match, a new installation replaces both record and marker before the report is sent.
TEST(UsageReporting, AStoredInstallationIsUsedOnlyWhenItMatchesTheMarker) {
    const std::string id = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0";
    const std::string lowerID = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0";
    const std::string token(64, 'c');
    const struct {
        const char* name;
        std::optional<std::string> marker;
        std::string record;
        bool kept;
    } cases[] = {
        {"matching", lowerID, R"({"id":")" + id + R"(","token":")" + token + "\"}", true},
        {"lower-case id in the record", lowerID, R"({"id":")" + lowerID + R"(","token":")" + token + "\"}", true},
        {"upper-case token", lowerID, R"({"id":")" + id + R"(","token":")" + std::string(63, 'c') + "C\"}", false},
        {"short token", lowerID, R"({"id":")" + id + R"(","token":")" + std::string(63, 'c') + "\"}", false},
        {"other marker", "00000000-0000-4000-8000-000000000000", R"({"id":")" + id + R"(","token":")" + token + "\"}",
         false},
        {"upper-case marker", id, R"({"id":")" + id + R"(","token":")" + token + "\"}", false},
        {"no marker", std::nullopt, R"({"id":")" + id + R"(","token":")" + token + "\"}", false},
        {"not JSON", lowerID, "id=" + id, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Fixture fixture;
        if (test.marker) fixture.domain->values[fixture.reporting->installationKey()] = *test.marker;
        // Stored before the start, as an earlier launch would have left it.
        fixture.store->write(std::vector<std::uint8_t>(test.record.begin(), test.record.end()),
                             fixture.reporting->installationAccount());
        fixture.reporting->start();
        fixture.loop.runPending();
        ASSERT_EQ(fixture.service.reports.size(), 1u);
        const json& report = fixture.service.reports[0];
        // Both values have to be the planted ones for the installation to count as kept.
        EXPECT_EQ(report["installation_id"] == lowerID && report["token"] == token, test.kept);
        // What was sent is what is kept.
        const auto record = fixture.record();
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)["token"], report["token"]);
        EXPECT_EQ(fixture.stored(fixture.reporting->installationKey()),
                  Value(report["installation_id"].get<std::string>()));
    }
}

// A report goes out only after both the record and its marker have been saved. A failure in either
// counts like a failed report and is tried again with the growing wait.
TEST(UsageReporting, AnInstallationThatCannotBeKeptSendsNothing) {
    Fixture noStore;
    noStore.store = nullptr;
    // The reporting takes the store when it is constructed, so it has to be made again after the
    // store is removed.
    noStore.make("retail", "1.2");
    noStore.reporting->start();
    noStore.loop.advance(60);
    EXPECT_TRUE(noStore.service.reports.empty());
    EXPECT_TRUE(noStore.reporting->isScheduled()); // it keeps trying

    Fixture failingStore;
    failingStore.backend->failWith = platform::SecretStatus::notAvailable;
    failingStore.reporting->start();
    // Covers the attempts at 0, 60 and 180 seconds. The next is due 240 seconds later, which is
    // what the second advance waits for.
    failingStore.loop.advance(60 + 120);
    EXPECT_TRUE(failingStore.service.reports.empty());
    failingStore.backend->failWith.reset();
    failingStore.loop.advance(240);
    EXPECT_EQ(failingStore.service.reports.size(), 1u);

    Fixture failingMarker;
    // One synchronization fails and later ones work, so the retry after a minute succeeds.
    failingMarker.domain->failingSynchronizations = 1;
    failingMarker.reporting->start();
    failingMarker.loop.runPending();
    EXPECT_TRUE(failingMarker.service.reports.empty());
    failingMarker.loop.advance(60);
    EXPECT_EQ(failingMarker.service.reports.size(), 1u);
}

// A stored time is respected if it lies at least about a second and at most a day ahead and was
// saved by the same version. 86400 seconds ahead still waits, while 86401 is disregarded and
// reports at once, so a clock that was set back cannot silence reporting for long.
TEST(UsageReporting, AReportWithinADayOfTheLastWaitsForItsTime) {
    const struct {
        const char* name;
        double dueIn;
        std::string context;
        double firstReport;
    } cases[] = {
        {"due later today", 5000, "1.2", 5000}, {"due in a day", 86400, "1.2", 86400},
        {"due within a second", 0.5, "1.2", 0}, {"overdue", -10, "1.2", 0},
        {"due past a day", 86401, "1.2", 0},    {"another version", 5000, "1.1", 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Fixture fixture;
        fixture.domain->values[fixture.reporting->nextCheckKey()] = epoch + test.dueIn;
        fixture.domain->values[fixture.reporting->contextKey()] = test.context;
        fixture.reporting->start();
        // For the cases with 0 this moves no time and just runs what is due now.
        fixture.loop.advance(test.firstReport);
        ASSERT_EQ(fixture.service.reports.size(), 1u);
        EXPECT_EQ(fixture.service.times[0], test.firstReport);
    }
}

// Follows one user through consent, withdrawal and a save that fails. Observers are told after
// each of these, also when the save fails, because the effective state may have changed.
TEST(UsageReporting, ConsentChanges) {
    Fixture fixture;
    int told = 0;
    fixture.reporting->addObserver([&] { ++told; });
    // Puts the next report 5000 seconds ahead, so the start alone sends nothing and the one after
    // consent stands out.
    fixture.domain->values[fixture.reporting->nextCheckKey()] = epoch + 5000;
    fixture.domain->values[fixture.reporting->contextKey()] = "1.2";
    fixture.reporting->start();
    fixture.loop.runPending();
    EXPECT_TRUE(fixture.service.reports.empty());

    // Consent reports at once, whatever the schedule said.
    EXPECT_TRUE(fixture.reporting->setEnabled(true));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(fixture.stored(Reporting::consentKey), Value(true));
    EXPECT_EQ(fixture.stored(Reporting::disabledKey), Value(false));
    fixture.loop.runPending();
    EXPECT_EQ(fixture.service.reports.size(), 1u);

    // Withdrawing it ends the schedule.
    EXPECT_TRUE(fixture.reporting->setEnabled(false));
    EXPECT_EQ(told, 2);
    EXPECT_FALSE(fixture.reporting->isEnabled());
    EXPECT_FALSE(fixture.reporting->isScheduled());
    // More than two days, longer than any wait the schedule can choose.
    fixture.loop.advance(200'000);
    EXPECT_EQ(fixture.service.reports.size(), 1u);

    // A save that fails blocks reporting for the run, whatever is stored.
    fixture.domain->failingSynchronizations = 1;
    EXPECT_FALSE(fixture.reporting->setEnabled(true));
    EXPECT_EQ(told, 3);
    EXPECT_FALSE(fixture.reporting->isEnabled());
    fixture.domain->values[Reporting::consentKey] = true;
    fixture.domain->values[Reporting::disabledKey] = false;
    EXPECT_FALSE(fixture.reporting->isEnabled());
    fixture.reporting->preferencesDidReload();
    EXPECT_EQ(told, 4);
    fixture.loop.advance(200'000);
    EXPECT_EQ(fixture.service.reports.size(), 1u);
    // A later save that succeeds lifts the block.
    EXPECT_TRUE(fixture.reporting->setEnabled(true));
    fixture.loop.runPending();
    EXPECT_EQ(fixture.service.reports.size(), 2u);

    Fixture development("development");
    // A development build refuses consent and stores nothing, so no answer is left for another
    // channel to find.
    EXPECT_FALSE(development.reporting->setEnabled(true));
    EXPECT_FALSE(development.stored(Reporting::consentKey));
}

// Four separate obstacles, each enough on its own: an empty version, a channel without consent, a
// reporting that was not started, and preferences held in memory.
TEST(UsageReporting, NothingIsSentWithoutTheMeans) {
    Fixture emptyVersion("retail", "");
    emptyVersion.reporting->start();
    Fixture appStore("appstore");
    appStore.reporting->start();
    Fixture notStarted;
    for (auto* fixture : {&emptyVersion, &appStore, &notStarted}) {
        fixture->loop.advance(100'000);
        EXPECT_TRUE(fixture->service.reports.empty());
    }

    platform::ManualMainLoop loop;
    FakeService service(loop);
    // Built from a dictionary, with no domain behind it. Reporting still counts as enabled, but
    // the network is off, so nothing is posted even though a poster was passed in.
    VantryPreferences memory(bundle, VantryPreferences::Dictionary{});
    Reporting inMemory(loop, "PTT", "Tumbletoe", "1.2", "retail", memory, nullptr, {}, std::nullopt, service.poster());
    EXPECT_FALSE(inMemory.isNetworkEnabled());
    EXPECT_TRUE(inMemory.isEnabled());
    inMemory.start();
    loop.advance(100'000);
    EXPECT_TRUE(service.reports.empty());
}

// An answer applies only to the schedule that sent its report. A reload, a stop or destruction
// leaves the request open, so its answer can still arrive and must find nothing to change.
TEST(UsageReporting, AnswersOfAnEarlierScheduleChangeNothing) {
    Fixture fixture;
    fixture.service.hold = true;
    fixture.service.replies = {FakeService::accept("7200"), FakeService::accept("3600")};
    fixture.reporting->start();
    fixture.loop.runPending();
    ASSERT_EQ(fixture.service.held.size(), 1u);

    // A reload starts afresh; the first report's answer then arrives late.
    fixture.reporting->preferencesDidReload();
    // The reload has already posted the second report, without a turn of the loop.
    ASSERT_EQ(fixture.service.held.size(), 2u);
    // Asks for 7200 seconds; had it been applied, a next time would now be stored.
    fixture.service.held[0]();
    EXPECT_FALSE(fixture.stored(fixture.reporting->nextCheckKey()));
    fixture.service.held[1]();
    EXPECT_EQ(fixture.stored(fixture.reporting->nextCheckKey()), Value(epoch + 3600));
    fixture.loop.advance(3600);
    EXPECT_EQ(fixture.service.reports.size(), 3u);

    // Stopped, or gone, while a report is on its way.
    fixture.reporting->stop();
    EXPECT_FALSE(fixture.reporting->isScheduled());
    fixture.service.held[2]();
    // The late answer would have moved the time to epoch + 7200.
    EXPECT_EQ(fixture.stored(fixture.reporting->nextCheckKey()), Value(epoch + 3600));
    fixture.reporting->start();
    // The stored time is the present moment, so the restart reports at once.
    ASSERT_EQ(fixture.service.held.size(), 4u);
    fixture.reporting.reset();
    // The completion runs after its reporting is gone, so it must not rely on that object being
    // alive.
    fixture.service.held[3]();
    fixture.loop.advance(100'000);
    EXPECT_EQ(fixture.service.reports.size(), 4u);
}

// Takes the reporting through its failure paths, where log lines are likely, and then searches
// both logs for each token and identifier that was sent.
TEST(UsageReporting, NoLogLineHoldsTheInstallation) {
    VantryDiagnostics::shared().clear();
    platform::RecordingSystemLog systemLog;
    Fixture fixture;
    const auto conflict = FakeService::fixed(reply(409, R"({"error":"installation_conflict"})"));
    fixture.service.replies = {conflict, FakeService::fixed(reply(500, "")),
                               FakeService::fixed(VantryError::service("The Vantry service could not be reached.")),
                               FakeService::fixed(reply(200, receiptText(std::string(64, 'd'))))};
    fixture.reporting->start();
    // Reports go out at 0, 60, 180, 420 and 900: the four scripted failures and one accepted.
    fixture.loop.advance(1000);
    // A keychain that fails, and one that keeps what it is given, on the next reports.
    fixture.backend->failWith = platform::SecretStatus::internalError;
    // Without its marker the stored record no longer counts, so the next report has to go through
    // the failing store.
    fixture.domain->values.erase(fixture.reporting->installationKey());
    fixture.loop.advance(10'000);
    fixture.backend->failWith.reset();
    fixture.loop.advance(100'000);
    // Without this the loop below could pass with little or nothing to search for.
    ASSERT_GE(fixture.service.reports.size(), 5u);
    const auto log = VantryDiagnostics::shared().text();
    const auto systemLines = systemLog.lines();
    for (const auto& report : fixture.service.reports) {
        for (const std::string& secret :
             {report["token"].get<std::string>(), report["installation_id"].get<std::string>()}) {
            SCOPED_TRACE(secret);
            EXPECT_EQ(log.find(secret), std::string::npos);
            for (const auto& line : systemLines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

// The short constructor takes channel, version and names from the product and decides by the
// preferences whether the network may be used. Nothing is started, so nothing is sent.
TEST(UsageReporting, CreationFromTheProduct) {
    platform::ManualMainLoop loop;
    const VantryProduct product(bundle, "Pemberfold Tumbletoe", "PTT", "Tumbletoe", "1.2", "42",
                                "https://www.vantry.example/help", "https://www.vantry.example/tumbletoe", false,
                                std::nullopt, "setapp", std::nullopt, true);
    VantryPreferences platformBacked(bundle, std::make_unique<platform::FakePreferenceDomain>());
    const Reporting reporting(loop, product, platformBacked);
    EXPECT_EQ(reporting.channel(), "setapp");
    EXPECT_TRUE(reporting.isAvailable());
    EXPECT_TRUE(reporting.isNetworkEnabled());
    EXPECT_EQ(reporting.installationKey(), "Vantry.Activity.v1.setapp.Installation.v1");
    EXPECT_EQ(reporting.installationAccount(), "setapp.installation");

    VantryPreferences memory(bundle, VantryPreferences::Dictionary{});
    EXPECT_FALSE(Reporting(loop, product, memory).isNetworkEnabled());

    // The function returns the general store type; the cast gives access to the service name and
    // storage class.
    const auto store = std::dynamic_pointer_cast<VantryKeychainSecretStore>(Reporting::secretStoreFor(bundle));
    ASSERT_TRUE(store);
    EXPECT_EQ(store->service(), bundle + ".usage-reporting");
    EXPECT_EQ(store->storage(), VantryKeychainSecretStore::Storage::deviceOnly);
    // An empty bundle identifier or one with a control character gives no store, and without a
    // store no report can be sent.
    EXPECT_FALSE(Reporting::secretStoreFor(""));
    EXPECT_FALSE(Reporting::secretStoreFor("example\tbundle"));
}

// A keyring that starts late answers reads with "unavailable" while a write might already land:
// the installation made before is kept, not replaced, and sent once it can be read.
TEST(UsageReporting, AnInstallationThatCannotBeReadIsKeptForLater) {
    Fixture fixture;
    fixture.reporting->start();
    fixture.loop.runPending();
    ASSERT_EQ(fixture.service.reports.size(), 1u);
    const json first = fixture.service.reports[0];
    const auto record = fixture.record();

    // The stored context is still "1.2", so the new version does not wait for the hour set by the
    // first report.
    fixture.make("retail", "1.3"); // a new version reports at once
    // Only lookups fail; a write would succeed, so a replacement installation would really
    // overwrite the old one.
    fixture.backend->failFindsWith = platform::SecretStatus::notAvailable;
    // Taken before the start, so any attempt to store something raises the sum.
    const int writes = fixture.backend->updates + fixture.backend->adds;
    fixture.reporting->start();
    // Three attempts, at 0, 60 and 180 seconds, all stopped by the failing read.
    fixture.loop.advance(60 + 120);
    EXPECT_EQ(fixture.service.reports.size(), 1u);
    EXPECT_EQ(fixture.backend->updates + fixture.backend->adds, writes); // nothing made anew
    EXPECT_TRUE(fixture.reporting->isScheduled());                       // it keeps trying

    fixture.backend->failFindsWith.reset();
    // The wait after the third failure; by now the record can be read again and is sent unchanged.
    fixture.loop.advance(240);
    ASSERT_EQ(fixture.service.reports.size(), 2u);
    EXPECT_EQ(fixture.service.reports[1]["installation_id"], first["installation_id"]);
    EXPECT_EQ(fixture.service.reports[1]["token"], first["token"]);
    EXPECT_EQ(fixture.record(), record);
}
