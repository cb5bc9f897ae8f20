/*
 * Checks the path of a support report from typed fields to judged reply, then the system profile
 * text and the marker files written beside a crash record. The static rules (field limits, e-mail
 * form, reply judging, form encoding) are driven from plain values, mostly in tables of cases.
 * Submission is tested whole: the service sends through a transport that records the call and
 * holds its completion, while a manually run loop carries the task forward. A test therefore
 * starts the task, runs the loop, answers the recorded call and runs the loop again before it
 * reads the outcome.
 */
#include "framework/foundation/VantrySupportMarkers.h"
#include "framework/foundation/VantrySupportService.h"

#include "framework/foundation/VantrySystemDescription.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Several of these values return in expected texts below: PTT-LNX as appname, 1.2 as appversion,
// and 1.2 with 42 as the "1.2 (42)" of the system profile. Changing one means changing those
// expectations too.
VantryProduct testProduct() {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "PTT-LNX", "Tumbletoe", "1.2",
                         "42", "https://www.vantry.example/help", "https://www.vantry.example/tumbletoe", false,
                         std::nullopt, "development", std::nullopt, true);
}

// Valid in every field, with an empty system profile, so a test that changes one field knows which
// one caused a refusal.
VantrySupportReport goodReport() { return {"Ada", "ada@example.org", "It froze", "The cat stopped moving.", ""}; }

// Repeats the bytes of the piece, whatever they encode: a three-byte character repeated 160 times
// gives 160 characters in 480 bytes. The limit tests use this to tell character counts from byte
// counts.
std::string repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += piece;
    return text;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, which then fails the comparison in the caller.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), {}};
}

// Names and subjects are limited in characters, messages and profiles in bytes. 160 combined
// characters pass as a name although they take 480 bytes, while 33,333 of them plus "mm" make
// 33,335 characters but 100,001 bytes, one too many for a message. White space alone, including
// the Unicode kinds, does not count as a name or a message, yet spaces alone do pass as a subject.
// A zero-width space is not treated as white space.
TEST(SupportReport, FieldRules) {
    const std::string acute = "e\xCC\x81"; // one character, three bytes
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; the
        // combined character reaches them as the second argument instead.
        void (*change)(VantrySupportReport&, const std::string&);
        bool valid;
    } cases[] = {
        {"the good report", [](VantrySupportReport&, const std::string&) {}, true},
        {"name of 160 characters", [](VantrySupportReport& r, const std::string&) { r.name = repeat("n", 160); }, true},
        {"name of 160 combined characters",
         [](VantrySupportReport& r, const std::string& a) { r.name = repeat(a, 160); }, true},
        {"name of 161 characters", [](VantrySupportReport& r, const std::string&) { r.name = repeat("n", 161); },
         false},
        {"name of spaces only", [](VantrySupportReport& r, const std::string&) { r.name = "   "; }, false},
        {"name of other white space only",
         [](VantrySupportReport& r, const std::string&) { r.name = "\t\n\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"; }, false},
        {"name padded with spaces", [](VantrySupportReport& r, const std::string&) { r.name = "  Ada  "; }, true},
        {"empty name", [](VantrySupportReport& r, const std::string&) { r.name = ""; }, false},
        {"invalid e-mail", [](VantrySupportReport& r, const std::string&) { r.email = "ada"; }, false},
        {"subject of spaces only", [](VantrySupportReport& r, const std::string&) { r.subject = "  "; }, true},
        {"empty subject", [](VantrySupportReport& r, const std::string&) { r.subject = ""; }, false},
        {"subject of 300 characters", [](VantrySupportReport& r, const std::string&) { r.subject = repeat("s", 300); },
         true},
        {"subject of 301 characters", [](VantrySupportReport& r, const std::string&) { r.subject = repeat("s", 301); },
         false},
        {"message of 100,000 bytes",
         [](VantrySupportReport& r, const std::string&) { r.message = repeat("m", 100'000); }, true},
        {"message of 100,001 bytes in fewer characters",
         [](VantrySupportReport& r, const std::string& a) { r.message = repeat(a, 33'333) + "mm"; }, false},
        {"message of line breaks only",
         [](VantrySupportReport& r, const std::string&) { r.message = "\r\n\n\xC2\x85\xE2\x80\xA9"; }, false},
        {"message after a zero-width space",
         [](VantrySupportReport& r, const std::string&) { r.message = "\xE2\x80\x8B"; }, true},
        {"system profile of 100,000 bytes",
         [](VantrySupportReport& r, const std::string&) { r.systemProfile = repeat("p", 100'000); }, true},
        {"system profile of 100,001 bytes",
         [](VantrySupportReport& r, const std::string&) { r.systemProfile = repeat("p", 100'001); }, false},
        {"message that is not UTF-8", [](VantrySupportReport& r, const std::string&) { r.message = "caf\xE9"; }, false},
        {"name that is not UTF-8", [](VantrySupportReport& r, const std::string&) { r.name = "\xFF"; }, false},
    };
    for (const auto& test : cases) {
        // A fresh report for each case keeps one case's change from leaking into the next.
        auto report = goodReport();
        test.change(report, acute);
        EXPECT_EQ(VantrySupportService::isValid(report), test.valid) << test.what;
    }
}

// An address needs exactly one @ with text on both sides, and no white space or line break of any
// kind. The length limit is 254 characters: "a@b" plus 251 more passes and plus 252 fails. With
// 251 combined characters the address is 756 bytes long and still passes, so characters are
// counted, not bytes.
TEST(SupportReport, EmailRule) {
    const struct {
        std::string address;
        bool valid;
    } cases[] = {
        {"a@b", true},
        {"ada@localhost", true},
        {"a@b@c", false},
        {"@b", false},
        {"a@", false},
        {"@", false},
        {"ab", false},
        {"", false},
        {"a b@c", false},
        {"a@b\n", false},
        {"a@b\t", false},
        {"a@b\xC2\x85", false},
        {"a@b\xE2\x80\xA8", false},
        {"a@b\xE2\x80\xA9", false},
        {"a@\xC2\xA0"
         "b",
         false},
        {"a@b" + repeat("c", 251), true},
        {"a@b" + repeat("c", 252), false},
        {"a@b" + repeat("e\xCC\x81", 251), true},
    };
    for (const auto& test : cases)
        EXPECT_EQ(VantrySupportService::isValidEmail(test.address), test.valid) << test.address;
}

// A reply is accepted when the status is 200 to 299 and the body is valid UTF-8 that starts, after
// leading white space, with lower-case "success". No separator is needed after that word. What
// follows is returned as a link only if it is an https URL on exactly the given host; a link that
// fails this is dropped without turning the reply into a failure.
TEST(SupportReply, JudgedByStatusPrefixAndLink) {
    constexpr const char* host = "www.vantry.example";
    // The case with a NUL passes its length, 63, because a string built from the bare literal
    // would end at the NUL and leave a link that is acceptable.
    const struct {
        int status;
        std::string body;
        // Empty means accepted without a link, which is a different result from a refusal.
        std::optional<std::string> link; // "!" when refused
    } cases[] = {
        {200, "success", std::nullopt},
        {200, "  \n success \n", std::nullopt},
        {200, "success\nhttp://www.vantry.example/r/1", std::nullopt},
        {201, "success https://www.vantry.example/r/1", "https://www.vantry.example/r/1"},
        {299, "\tsuccess\n  https://www.vantry.example/r/1?id=7\n", "https://www.vantry.example/r/1?id=7"},
        {200, "successhttps://www.vantry.example/r/1", "https://www.vantry.example/r/1"},
        {200, "success https://www.vantry.example.evil/r", std::nullopt},
        {200, "success https://www.vantry.example%2eevil/r", std::nullopt},
        {200, "success https://vantry.example/r", std::nullopt},
        {200, "success https://WWW.vantry.example/r", std::nullopt},
        {200, "success HTTPS://www.vantry.example/r", std::nullopt},
        {200, "success https://user@www.vantry.example/r", std::nullopt},
        {200, "success https://@www.vantry.example/r", std::nullopt},
        {200, "success https://:secret@www.vantry.example/r", std::nullopt},
        {200, "success https://www.vantry.example/a b", std::nullopt},
        {200, "success not a link", std::nullopt},
        {200, std::string("success https://www.vantry.example/r\0https://elsewhere.example/", 63), std::nullopt},
        {200, "success javascript:alert(1)", std::nullopt},
        {200, "SUCCESS", "!"},
        {200, "Success https://www.vantry.example/r", "!"},
        {200, "failure", "!"},
        {200, "", "!"},
        {200, "succes", "!"},
        {200, "sucess\xFF", "!"},
        {200, "success\xFF", "!"},
        {302, "success https://www.vantry.example/r/1", "!"},
        {199, "success", "!"},
        {300, "success", "!"},
        {404, "success", "!"},
        {500, "success", "!"},
    };
    for (const auto& test : cases) {
        try {
            const auto link = VantrySupportService::judgeReply(test.status, test.body, host);
            // A case marked "!" fails here if the call returns normally, since no returned link
            // equals "!". The catch below is the mirror image: a case that expects acceptance
            // fails there.
            EXPECT_EQ(link, test.link) << test.status << " " << test.body;
        } catch (const VantryError& error) {
            EXPECT_EQ(test.link, std::optional<std::string>("!")) << test.status << " " << test.body;
            // A bad status and a bad body give the same message, so the user sees one text for
            // either.
            EXPECT_EQ(error, VantryError::service("The support report could not be submitted. Please try again."));
        }
    }
}

// The values are sent untrimmed, although the validity rules ignore padding around a name. Spaces
// become %20 rather than +, so the + typed in the subject has to be sent as %2B to stay distinct,
// and a line break becomes %0A. Each byte of a UTF-8 character is encoded on its own: ë turns into
// %C3%AB. The fields stand in alphabetical order, and an empty crashlog is sent rather than left
// out.
TEST(SupportRequest, CarriesEveryFieldAsTyped) {
    auto report = goodReport();
    report.name = "  Ada & Bo ";
    report.subject = "a+b=c";
    report.message = "Line 1\nZo\xC3\xAB ~ 100%";
    report.systemProfile = "Tumbletoe 1.2 (42)";
    const auto request = VantrySupportService::request(testProduct(), report, "Debian 12, Linux 6.1.0");
    EXPECT_EQ(request.url, "https://www.vantry.example/postback/bugreporter.php");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeoutInterval, 60);
    ASSERT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.headers[0].first, "Content-Type");
    EXPECT_EQ(request.headers[0].second, "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(std::string(request.body.begin(), request.body.end()),
              "appname=PTT-LNX&appversion=1.2&contact_us_style=y&crashlog=&email=ada%40example.org"
              "&message=Line%201%0AZo%C3%AB%20~%20100%25&name=%20%20Ada%20%26%20Bo%20&reporttype=bugreport"
              "&subject=a%2Bb%3Dc&systemprofile=Tumbletoe%201.2%20%2842%29&sysversion=Debian%2012%2C%20Linux%206.1.0");
}

// Records each request and answers it when the test says so.
class ScriptedTransport final : public VantryHTTPTransport {
public:
    // Keeps a reference, so the loop has to outlive the transport.
    explicit ScriptedTransport(platform::MainLoop& loop) : loop_(loop) {}

    // The completion is stored with the request, which leaves the submission waiting until a test
    // answers it.
    struct Call {
        VantryHTTPRequest request;
        std::int64_t limit;
        VantryHTTPCompletion completion;
    };
    std::vector<Call> calls;

    // Records without answering, so a test can look at the task while the request is still open.
    // The returned handle is a default one and is not tied to the recorded call.
    VantryHTTPRequestHandle perform(VantryHTTPRequest request, std::int64_t limit,
                                    VantryHTTPCompletion completion) override {
        calls.push_back({std::move(request), limit, std::move(completion)});
        return {};
    }
    // Answers the latest call, so at least one must have been recorded. The completion is moved
    // out of the record, which means a call can be answered once. It is posted rather than run
    // here: the task moves on when the test next runs the loop.
    void answer(VantryHTTPResult result) {
        auto completion = std::move(calls.back().completion);
        loop_.post([completion, result] { completion(result); });
    }

private:
    platform::MainLoop& loop_;
};

// Copies the bytes by range, so a body may hold any byte, NUL included.
VantryHTTPResponse reply(int status, std::string_view body) { return {status, {body.begin(), body.end()}}; }

// The order of the members matters: the transport refers to the loop and the service shares the
// transport, and destruction runs in reverse.
struct SupportSubmission : testing::Test {
    platform::ManualMainLoop loop;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>(loop);
    VantrySupportService service{testProduct(), transport};

    // The task's outcome: "link <url>", "no link", "running", "cancelled" or "<kind> <message>".
    static std::string outcome(const platform::TaskHandle<std::optional<std::string>>& task) {
        // Checked first because result() is meaningful only for a finished task; for a failed one
        // it throws what ended the task, which the handlers below turn into text.
        if (!task.isFinished()) return "running";
        try {
            const auto link = task.result();
            return link ? "link " + *link : "no link";
        } catch (const platform::CancellationError&) {
            return "cancelled";
        } catch (const VantryError& error) {
            // Indexed by the numeric value of the error's kind, so the entries must keep the order
            // of that enumeration and cover each of its values.
            const char* kinds[] = {"invalid", "storage", "service"};
            return std::string(kinds[int(error.kind())]) + " " + error.errorDescription();
        }
    }
    // Runs the loop once after starting, so on return the task has either been refused or handed
    // its request to the transport.
    platform::TaskHandle<std::optional<std::string>> start(VantrySupportReport report) {
        auto task = platform::startTask({&loop, nullptr}, service.submit(std::move(report)));
        loop.runPending();
        return task;
    }
};

// Validation comes before the transport is touched: the task is already finished after its first
// run, without any answer having been given.
TEST_F(SupportSubmission, RefusesAnInvalidReportWithoutSending) {
    auto report = goodReport();
    report.email = "ada at example.org";
    const auto task = start(report);
    EXPECT_EQ(outcome(task), "invalid Enter your name, email, subject, and a description of the issue.");
    EXPECT_TRUE(transport->calls.empty());
}

TEST_F(SupportSubmission, SendsOneRequestAndJudgesItsReply) {
    const struct {
        VantryHTTPResult result;
        std::string outcome;
    } cases[] = {
        {reply(200, "success https://www.vantry.example/r/9"), "link https://www.vantry.example/r/9"},
        {reply(200, "success"), "no link"},
        {reply(500, "success"), "service The support report could not be submitted. Please try again."},
        {VantryError::service("Vantry returned more data than expected."),
         "service Vantry returned more data than expected."},
        {VantryHTTPCancelled{}, "cancelled"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.outcome);
        // The transport is shared by all the cases, so the record is emptied to make index 0 this
        // case's call.
        transport->calls.clear();
        const auto report = goodReport();
        const auto task = start(report);
        ASSERT_EQ(transport->calls.size(), 1u);
        const auto& call = transport->calls[0];
        EXPECT_EQ(call.limit, 65'536);
        // Built with the running machine's system line, because that is what a submission sends
        // when no line is passed in.
        const auto expected =
            VantrySupportService::request(testProduct(), report, VantrySystemDescription::systemLine());
        EXPECT_EQ(call.request.url, expected.url);
        EXPECT_EQ(call.request.method, "POST");
        EXPECT_EQ(call.request.body, expected.body);
        // Shows that the task waits for the reply and does not finish on sending.
        EXPECT_EQ(outcome(task), "running");
        transport->answer(test.result);
        loop.runPending();
        EXPECT_EQ(outcome(task), test.outcome);
        // Counted after the answer, so a second attempt following the 500 or the client error
        // would show up here.
        EXPECT_EQ(transport->calls.size(), 1u) << "nothing is retried";
    }
}

// With explicit values the text is fixed; 17179869184 is 16 × 2^30 bytes. The short form reads the
// running machine, so only its shape can be checked.
TEST(SupportProfile, NamesProductSystemProcessorsAndMemory) {
    EXPECT_EQ(VantrySupportService::systemProfile(testProduct(), "Debian GNU/Linux 12, Linux 6.1.0", 8, 17179869184),
              "Pemberfold Tumbletoe 1.2 (42)\nDebian GNU/Linux 12, Linux 6.1.0\nProcessors: 8\n"
              "Memory bytes: 17179869184");
    const auto running = VantrySupportService::systemProfile(testProduct());
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with the expected lines.
    EXPECT_EQ(
        running.rfind("Pemberfold Tumbletoe 1.2 (42)\n" + VantrySystemDescription::systemLine() + "\nProcessors: ", 0),
        0u)
        << running;
    // A machine whose memory is unknown may leave the line out, but must not report zero.
    EXPECT_EQ(running.find("\nMemory bytes: 0"), std::string::npos) << running;
    EXPECT_NE(running.back(), '\n');
}

// Each marker holds a nine-letter word and a line feed, ten bytes. The suffix is added after
// ".report" and does not replace it, so the two markers of one record can exist side by side.
TEST(SupportMarkers, AreTheRecordsNamePlusSuffixHoldingTenBytes) {
    test_support::TempFolder folder("support-markers");
    const auto record = folder / "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.report";
    // The temporary stream closes at the end of the statement, so the record is on disk before the
    // markers are written.
    std::ofstream(record) << "Vantry crash diagnostic\n";

    ASSERT_TRUE(VantrySupportMarkers::write(record, VantrySupportMarker::submitted));
    ASSERT_TRUE(VantrySupportMarkers::write(record, VantrySupportMarker::dismissed));
    EXPECT_EQ(readFile(folder / "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.report.submitted"), "Submitted\n");
    EXPECT_EQ(readFile(folder / "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.report.dismissed"), "Dismissed\n");

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    // Three files are the record and its two markers.
    EXPECT_EQ(names.size(), 3u) << "no temporary file stays behind";

    // A folder that does not exist gives false, not an exception.
    EXPECT_FALSE(VantrySupportMarkers::write(folder / "gone" / "X.report", VantrySupportMarker::submitted));
}

} // namespace
