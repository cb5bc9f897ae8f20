// The support service against a local TLS server reached through
// libcurl's connect-to list, so the request is what the real service would receive.
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantrySupportService.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingSystemLog.h"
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

using test_support::TlsTestCertificates;
using test_support::tlsTestForever;
using test_support::TlsTestReply;
using test_support::TlsTestServer;

// The short name "PTT-LNX" and the version "1.2" reappear as appname and appversion in the form
// body that the first test spells out.
VantryProduct testProduct() {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "PTT-LNX", "Tumbletoe", "1.2",
                         "42", "https://www.vantry.example/help", "https://www.vantry.example/tumbletoe", false,
                         std::nullopt, "development", std::nullopt, true);
}

// Known values that must never reach a log line.
const std::string secretEmail = "quill.m4rgrave+support@example.org";
const std::string secretName = "Quillon Margrave";

// The texts are chosen to strain form encoding: outer spaces, "+", "&", "=", "%", a line break,
// and characters of two and four UTF-8 bytes. The spaces around the name must arrive as they are,
// not trimmed.
VantrySupportReport report() {
    return {"  " + secretName + " ", secretEmail, "Tray & menu = 100% gone?", "Line one\nZo\xC3\xAB ~ \xF0\x9F\x90\x88",
            "Pemberfold Tumbletoe 1.2 (42)"};
}

class SupportOverHTTPS : public ::testing::Test {
protected:
    // Certificates are made once for the suite and shared by its tests, while each test gets a
    // server of its own.
    static void SetUpTestSuite() { certificates_ = new TlsTestCertificates(); }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }
    // The log belongs to the process, so lines left by earlier tests would otherwise be searched
    // for secrets too.
    void SetUp() override { VantryDiagnostics::shared().clear(); }

    VantryHTTPConfiguration configuration() const {
        VantryHTTPConfiguration made;
        // The local server's certificate is not one the system knows, so its authority is passed
        // here; the TLS check stays in force instead of being switched off.
        made.caFile = certificates_->caFile().string();
        made.connectTo = {server_->connectTo()};
        made.requestTimeout = 5;
        made.resourceTimeout = 10;
        return made;
    }

    // Runs the loop until done() holds (or 30 s pass: the test then fails), then what is
    // already posted behind it, so that anything queued with it shows.
    void runUntil(const std::function<bool()>& done) {
        EXPECT_TRUE(test_support::runUntil([&] { loop_.runPending(); }, done)) << "nothing came within the hang bound";
        test_support::turnAfterwards([&] { loop_.runPending(); }, 20);
    }

    // Submits one report and gives "link <url>", "no link" or the error's message.
    std::string submit(VantrySupportReport sent) {
        auto task = platform::startTask({&loop_, nullptr}, service_->submit(std::move(sent)));
        // The task makes progress only while the loop is run, and result() is read once it has
        // finished.
        runUntil([&] { return task.isFinished(); });
        try {
            const auto link = task.result();
            return link ? "link " + *link : "no link";
        } catch (const platform::CancellationError&) {
            return "cancelled";
        } catch (const VantryError& error) {
            return error.errorDescription();
        }
    }

    // No diagnostics or system-log line holds the report's personal values.
    void expectNoSecretLogged() {
        std::vector<std::string> lines = VantryDiagnostics::shared().lineList();
        for (const auto& line : systemLog_.lines()) lines.push_back(line);
        for (const auto& line : lines) {
            EXPECT_EQ(line.find(secretEmail), std::string::npos) << line;
            // The local part is searched for separately, so an address that was shortened or had
            // its domain masked is still noticed.
            EXPECT_EQ(line.find("quill.m4rgrave"), std::string::npos) << line;
            EXPECT_EQ(line.find(secretName), std::string::npos) << line;
        }
    }

    static inline TlsTestCertificates* certificates_ = nullptr;
    // Declaration order matters: members are destroyed in reverse, so the service and client go
    // before the server and the loop they use.
    platform::RecordingSystemLog systemLog_;
    platform::ManualMainLoop loop_;
    std::unique_ptr<TlsTestServer> server_ = std::make_unique<TlsTestServer>(*certificates_);
    // The client keeps a reference to the loop and a callback that reads server_ through this, so
    // both have to be declared above it.
    std::shared_ptr<VantryHTTPClient> client_ =
        std::make_shared<VantryHTTPClient>(loop_, [this] { return configuration(); });
    std::shared_ptr<VantrySupportService> service_ = std::make_shared<VantrySupportService>(testProduct(), client_);
};

TEST_F(SupportOverHTTPS, TheServiceReceivesTheFormByteForByte) {
    server_->setReply({.status = 200, .body = "success\n"});
    EXPECT_EQ(submit(report()), "no link");
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& received = requests[0];
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/postback/bugreporter.php");
    // The connect-to list changes only where the socket goes; the host name in the request and in
    // the certificate check remains the public one.
    EXPECT_EQ(received.header("Host"), "www.vantry.example");
    EXPECT_EQ(received.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    // Written out by hand so that the encoder is not tested against itself. Fields are in
    // alphabetical order, an empty crashlog is still sent, a space becomes %20 and not "+", a real
    // "+" becomes %2B, and "~" stays as it is. Only sysversion is computed, because it depends on
    // the machine running the test.
    const std::string expected = "appname=PTT-LNX&appversion=1.2&contact_us_style=y&crashlog="
                                 "&email=quill.m4rgrave%2Bsupport%40example.org"
                                 "&message=Line%20one%0AZo%C3%AB%20~%20%F0%9F%90%88"
                                 "&name=%20%20Quillon%20Margrave%20&reporttype=bugreport"
                                 "&subject=Tray%20%26%20menu%20%3D%20100%25%20gone%3F"
                                 "&systemprofile=Pemberfold%20Tumbletoe%201.2%20%2842%29&" +
                                 VantryHTTPClient::formString({{"sysversion", VantrySystemDescription::systemLine()}});
    EXPECT_EQ(received.body, expected);
    // Both sides count encoded bytes, so this holds for the multi-byte characters as well.
    EXPECT_EQ(received.header("Content-Length"), std::to_string(expected.size()));
    expectNoSecretLogged();
}

TEST_F(SupportOverHTTPS, RepliesAreJudgedAsTheyArrive) {
    const std::string refused = "The support report could not be submitted. Please try again.";
    // A report counts as accepted only if status and body agree: "success" with 302, 404 or 500 is
    // refused, as is "SUCCESS" with 200. An unsuitable link does not spoil an accepted report; it
    // is dropped. The word takes 7 bytes, so 65,529 spaces fill the limit of 65,536 exactly and
    // one more exceeds it. The unannounced reply shows that the limit also holds when no length is
    // given in advance.
    const struct {
        const char* what;
        TlsTestReply reply;
        std::string outcome;
    } cases[] = {
        {"accepted with a link",
         {.status = 200, .body = "success https://www.vantry.example/r/77\n"},
         "link https://www.vantry.example/r/77"},
        {"accepted by 201", {.status = 201, .body = "success"}, "no link"},
        {"accepted with a plain http link",
         {.status = 200, .body = "success\nhttp://www.vantry.example/r/7"},
         "no link"},
        {"accepted with a link elsewhere", {.status = 200, .body = "success https://vantry.example.org/r"}, "no link"},
        {"the word in capitals", {.status = 200, .body = "SUCCESS"}, refused},
        {"a redirect, never followed",
         {.status = 302,
          .headers = {{"Location", "https://www.vantry.example/elsewhere"}},
          .body = "success https://www.vantry.example/r/1"},
         refused},
        {"not found", {.status = 404, .body = "success"}, refused},
        {"server error", {.status = 500, .body = "success"}, refused},
        {"not UTF-8", {.status = 200, .body = "success \xFF"}, refused},
        {"a reply of exactly the limit", {.status = 200, .body = "success" + std::string(65'536 - 7, ' ')}, "no link"},
        {"a reply one byte over the limit",
         {.status = 200, .body = "success" + std::string(65'537 - 7, ' ')},
         "Vantry returned more data than expected."},
        {"an unannounced reply past the limit",
         {.status = 200, .body = "success" + std::string(70'000, ' '), .announceLength = false},
         "Vantry returned more data than expected."},
    };
    std::size_t sent = 0;
    for (const auto& test : cases) {
        server_->setReply(test.reply);
        EXPECT_EQ(submit(report()), test.outcome) << test.what;
        // The server keeps the requests of all cases so far, so a followed redirect or a silent
        // retry would push the count ahead of sent.
        EXPECT_EQ(server_->requests().size(), ++sent) << test.what << ": one request each, nothing followed";
    }
    auto invalid = report();
    // The space makes the address invalid, and the message returned is the one for incomplete
    // input rather than for a failed submission.
    invalid.email = "quill margrave@example.org";
    EXPECT_EQ(submit(invalid), "Enter your name, email, subject, and a description of the issue.");
    // Counting connections is stricter than counting requests: even a connection opened and left
    // unused would show here.
    EXPECT_EQ(server_->connectionCount(), sent) << "an invalid report never reaches the network";
    expectNoSecretLogged();
}

TEST_F(SupportOverHTTPS, CancellingWhileUploadingDropsTheConnection) {
    // The server takes the request but holds back its reply, so the submission cannot finish
    // before it is cancelled.
    server_->setReply({.status = 200, .body = "success", .pauseBeforeHead = tlsTestForever});
    auto task = platform::startTask({&loop_, nullptr}, service_->submit(report()));
    // Without this wait the cancellation could come before anything was sent, which is the
    // separate case further down.
    runUntil([&] { return server_->pausedCount() == 1; });
    task.cancel();
    // The loop is not run between cancel() and this line, so the connection has to close without
    // waiting for another turn of it.
    EXPECT_TRUE(server_->waitForHangUps(1)) << "the connection is dropped at once";
    runUntil([&] { return task.isFinished(); });
    EXPECT_THROW(task.result(), platform::CancellationError);
    EXPECT_EQ(server_->requests().size(), 1u);

    // The loop does not run between start and cancel, so the submission is cancelled before its
    // work can begin. The connection count therefore stays at the 1 left by the first task.
    auto early = platform::startTask({&loop_, nullptr}, service_->submit(report()));
    early.cancel();
    runUntil([&] { return early.isFinished(); });
    EXPECT_THROW(early.result(), platform::CancellationError);
    EXPECT_EQ(server_->connectionCount(), 1u) << "a submission cancelled before it starts sends nothing";
    expectNoSecretLogged();
}

} // namespace
