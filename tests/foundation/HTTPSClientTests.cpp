// The HTTPS client against a local TLS server reached through libcurl's connect-to list: the host
// name, SNI, the certificate check and port 443 are those of the real service.
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryHTTPClient.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingSystemLog.h"
#include "tests/support/TlsTestServer.h"
#include "tests/support/Polling.h"

#include <gtest/gtest.h>

#include <chrono>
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

const std::string invalidRequest = "The service address or response limit is invalid.";
const std::string tooMuchData = "Vantry returned more data than expected.";
const std::string unreachable = "The Vantry service could not be reached. Check your connection and try again.";
const std::string invalidResponse = "Vantry returned an invalid response.";

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

VantryHTTPResponse response(int status, const std::string& body) { return {status, bytes(body)}; }

std::string describe(const VantryHTTPResult& result) {
    if (auto* answer = std::get_if<VantryHTTPResponse>(&result))
        return "response " + std::to_string(answer->status) + " \"" +
               std::string(answer->body.begin(), answer->body.end()) + "\"";
    if (auto* error = std::get_if<VantryError>(&result)) return "error \"" + error->errorDescription() + "\"";
    return "cancelled";
}

VantryHTTPRequest get(std::string url) {
    VantryHTTPRequest request;
    request.url = std::move(url);
    return request;
}

// The results a request's completion was given, in order.
struct Completions {
    std::shared_ptr<std::vector<VantryHTTPResult>> results = std::make_shared<std::vector<VantryHTTPResult>>();
    VantryHTTPCompletion completion() const {
        return [results = results](VantryHTTPResult result) { results->push_back(std::move(result)); };
    }
};

class HTTPSClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates_ = new TlsTestCertificates(); }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }

    // Trusts only the test authority and reaches server; short time-outs so that a fault that
    // waits for data ends soon, but a generous connect, which a loaded machine (sanitizers,
    // parallel tests) may need for the handshake.
    VantryHTTPConfiguration configuration() const {
        VantryHTTPConfiguration made;
        made.caFile = certificates_->caFile().string();
        made.connectTo = {server_->connectTo()};
        made.requestTimeout = requestTimeout_;
        made.resourceTimeout = resourceTimeout_;
        made.connectTimeout = 30;
        return made;
    }

    VantryHTTPClient& client() {
        if (!client_) client_ = std::make_unique<VantryHTTPClient>(loop_, [this] { return configuration(); });
        return *client_;
    }

    // Runs the loop until completions has count results (or 30 s pass: the test then fails), then
    // what is already posted behind them, so that a second completion queued with them would show.
    void waitFor(const Completions& completions, std::size_t count = 1) {
        test_support::runUntil([&] { loop_.runPending(); }, [&] { return completions.results->size() >= count; });
        test_support::turnAfterwards([&] { loop_.runPending(); }, 20);
    }

    // Performs one request and gives its one result.
    VantryHTTPResult exchange(VantryHTTPRequest request, std::int64_t limit) {
        Completions completions;
        client().perform(std::move(request), limit, completions.completion());
        EXPECT_TRUE(completions.results->empty()) << "the completion ran inside perform";
        waitFor(completions);
        EXPECT_EQ(completions.results->size(), 1u);
        return completions.results->empty() ? VantryHTTPResult(VantryHTTPCancelled{}) : completions.results->front();
    }

    static inline TlsTestCertificates* certificates_ = nullptr;
    platform::ManualMainLoop loop_;
    std::unique_ptr<TlsTestServer> server_ = std::make_unique<TlsTestServer>(*certificates_);
    double requestTimeout_ = 5;
    double resourceTimeout_ = 10;
    std::unique_ptr<VantryHTTPClient> client_;
};

const std::string serviceRoot = "https://www.vantry.example";

TEST(HTTPSClientAddresses, FormStringAndServiceURL) {
    EXPECT_EQ(VantryHTTPClient::formString({}), "");
    EXPECT_EQ(VantryHTTPClient::formString({{"b", "2"}, {"a", "1"}}), "a=1&b=2");
    EXPECT_EQ(VantryHTTPClient::formString({{"q", "a b&c+d~e=f"}}), "q=a%20b%26c%2Bd~e%3Df");
    EXPECT_EQ(VantryHTTPClient::formString({{"k\xC3\xA9y", "A-Z.a_z0"}}), "k%C3%A9y=A-Z.a_z0");
    EXPECT_EQ(VantryHTTPClient::formString({{"Z", ""}, {"a", ""}}), "Z=&a=");

    EXPECT_EQ(VantryHTTPClient::serviceURL("/postback/activity.php", {}),
              "https://www.vantry.example/postback/activity.php");
    EXPECT_EQ(VantryHTTPClient::serviceURL("/feed", {{"v", "1 2"}, {"a", "x"}}),
              "https://www.vantry.example/feed?a=x&v=1%202");
    EXPECT_EQ(VantryHTTPClient::serviceURL("/a b?#%"), "https://www.vantry.example/a%20b%3F%23%25");
    EXPECT_THROW(VantryHTTPClient::serviceURL("feed"), std::invalid_argument);
}

TEST(HTTPSClientAddresses, TheProductConfigurationKeepsThirtyAndThirtyFiveSeconds) {
    platform::ManualMainLoop loop;
    const VantryHTTPClient client(loop);
    const VantryHTTPConfiguration configuration = client.makeConfiguration();
    EXPECT_EQ(configuration.requestTimeout, 30);
    EXPECT_EQ(configuration.resourceTimeout, 35);
    EXPECT_EQ(configuration.caFile, "");
    EXPECT_TRUE(configuration.connectTo.empty());
}

TEST_F(HTTPSClient, RepliesOfEveryStatusAreReturned) {
    struct Case {
        const char* name;
        std::string url;
        TlsTestReply reply;
        std::int64_t limit;
        VantryHTTPResponse expected;
    };
    const std::vector<Case> cases = {
        {"200", serviceRoot + "/ok", {.status = 200, .body = "hello"}, 100, response(200, "hello")},
        {"404", serviceRoot + "/missing", {.status = 404, .body = "no"}, 100, response(404, "no")},
        {"500", serviceRoot + "/broken", {.status = 500, .body = "oops"}, 100, response(500, "oops")},
        {"explicit port 443", serviceRoot + ":443/ok", {.body = "443"}, 100, response(200, "443")},
        {"301 not followed",
         serviceRoot + "/old",
         {.status = 301, .headers = {{"Location", serviceRoot + "/new"}}, .body = "moved"},
         100,
         response(301, "moved")},
        {"302 not followed",
         serviceRoot + "/old",
         {.status = 302, .headers = {{"Location", serviceRoot + "/new"}}, .body = "found"},
         100,
         response(302, "found")},
        {"limit 1 takes one byte", serviceRoot + "/one", {.body = "x"}, 1, response(200, "x")},
        {"announced length equal to the limit", serviceRoot + "/full", {.body = "12345"}, 5, response(200, "12345")},
        {"no length, read up to the limit",
         serviceRoot + "/stream",
         {.body = "abcdef", .announceLength = false, .pieceSize = 2},
         6,
         response(200, "abcdef")},
        {"informational heads skipped",
         serviceRoot + "/hints",
         {.body = "late", .informational = {103}},
         100,
         response(200, "late")},
        {"empty body", serviceRoot + "/empty", {.status = 204, .announceLength = false}, 1, response(204, "")},
        // The same length said twice, or as a list of one value, is still one length.
        {"equal lengths",
         serviceRoot + "/twice",
         {.headers = {{"Content-Length", "5"}, {"content-length", "5"}}, .body = "12345", .announceLength = false},
         100,
         response(200, "12345")},
        {"a list of equal lengths",
         serviceRoot + "/list",
         {.headers = {{"Content-Length", "5, 5"}}, .body = "12345", .announceLength = false},
         100,
         response(200, "12345")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_ = std::make_unique<TlsTestServer>(*certificates_);
        server_->setReply(c.reply);
        const VantryHTTPResult result = exchange(get(c.url), c.limit);
        EXPECT_EQ(describe(result), describe(c.expected));
        // One request each: a redirect's new location is never asked for.
        EXPECT_EQ(server_->requests().size(), 1u);
    }
}

TEST_F(HTTPSClient, RefusedRequestsNeverReachTheNetwork) {
    struct Case {
        std::string url;
        std::int64_t limit;
    };
    const std::vector<Case> cases = {
        {"", 100},
        {"http://www.vantry.example/ok", 100},
        {"HTTPS://www.vantry.example/ok", 100},
        {"https://vantry.example/ok", 100},
        {"https://WWW.vantry.example/ok", 100},
        {"https://www.vantry.example./ok", 100},
        {"https://www.vantry.example.evil.example/ok", 100},
        {"https://www.vantry.example:8443/ok", 100},
        {"https://www.vantry.example:/ok", 100},
        {"https://user@www.vantry.example/ok", 100},
        {"https://@www.vantry.example/ok", 100},
        {"https://:secret@www.vantry.example/ok", 100},
        {"https://www.vantry.example\\@evil.example/ok", 100},
        {"ftp://www.vantry.example/ok", 100},
        {"www.vantry.example/ok", 100},
        {"https://www.vantry.example/ok", 0},
        {"https://www.vantry.example/ok", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " limit " + std::to_string(c.limit));
        const VantryHTTPResult result = exchange(get(c.url), c.limit);
        EXPECT_EQ(describe(result), describe(VantryError::service(invalidRequest)));
    }
    EXPECT_EQ(server_->connectionCount(), 0u);
}

TEST_F(HTTPSClient, FailuresEndTheExchange) {
    // Only the stalls wait for the time without data, so only they shorten it: a reply slowed by a
    // loaded machine must not turn another failure into "could not be reached".
    struct Case {
        const char* name;
        TlsTestReply reply;
        std::int64_t limit;
        std::string message;
        double resourceTimeout = 10;
        double requestTimeout = 5;
    };
    const std::vector<Case> cases = {
        // The body never comes: only a check of the head ends this before the time-out.
        {"announced length over the limit",
         {.body = "", .announcedLength = 6, .pauseAfterBodyBytes = 0, .pauseSeconds = tlsTestForever},
         5,
         tooMuchData},
        {"unannounced stream past the limit",
         {.body = "abcdef", .announceLength = false, .pieceSize = 1},
         5,
         tooMuchData},
        {"limit 1, two bytes", {.body = "xy", .announceLength = false}, 1, tooMuchData},
        {"closed mid-body", {.body = "abcdef", .closeAfterBodyBytes = 3}, 100, unreachable},
        // Lengths that disagree leave the body's end unknown: the reply is refused whole, whichever
        // comes first and whatever the body holds.
        {"two differing lengths",
         {.headers = {{"Content-Length", "3"}, {"Content-Length", "5"}}, .body = "12345", .announceLength = false},
         100,
         invalidResponse},
        {"the longer length first",
         {.headers = {{"Content-Length", "5"}, {"Content-Length", "3"}}, .body = "123", .announceLength = false},
         100,
         invalidResponse},
        {"a list of differing lengths",
         {.headers = {{"Content-Length", "3, 5"}}, .body = "12345", .announceLength = false},
         100,
         invalidResponse},
        // Only the second without data ends these (the exchange as a whole could take 100 s).
        {"stalled before the head", {.pauseBeforeHead = tlsTestForever}, 100, unreachable, 100, 1},
        {"stalled mid-body",
         {.body = "abcdef", .pauseAfterBodyBytes = 2, .pauseSeconds = tlsTestForever},
         100,
         unreachable,
         100,
         1},
        // Data keeps coming, four bytes a second, but the whole exchange may take 2 s.
        {"past the resource time-out",
         {.body = std::string(100, 'z'), .pieceSize = 1, .pieceInterval = 0.25},
         1000,
         unreachable,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resourceTimeout_ = c.resourceTimeout;
        requestTimeout_ = c.requestTimeout;
        client_.reset();
        server_ = std::make_unique<TlsTestServer>(*certificates_);
        server_->setReply(c.reply);
        const VantryHTTPResult result = exchange(get(serviceRoot + "/ok"), c.limit);
        EXPECT_EQ(describe(result), describe(VantryError::service(c.message)));
    }
}

TEST_F(HTTPSClient, AnotherAuthorityOrAnotherNameIsNotTrusted) {
    // The client trusts another authority than the one that signed the server's certificate.
    {
        const TlsTestCertificates stranger;
        VantryHTTPClient client(loop_, [&] {
            VantryHTTPConfiguration made = configuration();
            made.caFile = stranger.caFile().string();
            return made;
        });
        Completions completions;
        client.perform(get(serviceRoot + "/ok"), 100, completions.completion());
        waitFor(completions);
        ASSERT_EQ(completions.results->size(), 1u);
        EXPECT_EQ(describe(completions.results->front()), describe(VantryError::service(unreachable)));
    }
    // The trusted authority signed the certificate, but for another name.
    const auto [certificate, key] = certificates_->makeServerCertificate("vantry.example");
    server_ = std::make_unique<TlsTestServer>(certificate, key);
    EXPECT_EQ(describe(exchange(get(serviceRoot + "/ok"), 100)), describe(VantryError::service(unreachable)));
    EXPECT_GE(server_->connectionCount(), 1u);
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(HTTPSClient, TheServerReceivesTheRequestAsGivenOnAConnectionOfItsOwn) {
    // The server would keep the connection for another request, and sets a cookie.
    server_->setReply({.headers = {{"Set-Cookie", "session=kept"}}, .body = "{}", .keepAlive = true});
    const platform::RecordingSystemLog systemLog;
    const std::string token = "token-5f1c9a77e2";
    const std::string json = "{\"token\":\"" + token + "\"}";
    Completions completions;
    client().postJSON(bytes(json), VantryHTTPClient::serviceURL("/postback/activity.php", {{"id", "a b"}}), 100,
                      completions.completion());
    waitFor(completions);
    ASSERT_EQ(completions.results->size(), 1u);
    EXPECT_EQ(describe(completions.results->front()), describe(response(200, "{}")));
    EXPECT_EQ(describe(exchange(get(serviceRoot + "/again"), 100)), describe(response(200, "{}")));
    // Refused and failed requests that carry it too.
    VantryHTTPRequest carrying = VantryHTTPClient::jsonRequest(bytes(json), serviceRoot + "/ok?token=" + token);
    carrying.headers.emplace_back("Authorization", "Bearer " + token);
    EXPECT_EQ(describe(exchange(carrying, 0)), describe(VantryError::service(invalidRequest)));
    server_->setReply({.body = "far too long"});
    EXPECT_EQ(describe(exchange(carrying, 5)), describe(VantryError::service(tooMuchData)));

    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/postback/activity.php?id=a%20b");
    EXPECT_EQ(requests[0].header("Host"), "www.vantry.example");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(requests[0].body, json);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/again");
    for (const auto& request : requests) {
        // The handshake named the service itself (SNI), though the connection went to 127.0.0.1.
        EXPECT_EQ(request.serverName, "www.vantry.example");
        EXPECT_FALSE(request.header("Accept-Encoding"));
        EXPECT_FALSE(request.header("Cookie"));
    }
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer " + token);
    // No connection is used twice.
    EXPECT_EQ(server_->connectionCount(), 3u);
    // Requests may carry secrets: nothing of them is logged.
    EXPECT_EQ(VantryDiagnostics::shared().text().find(token), std::string::npos);
    for (const auto& line : systemLog.lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST_F(HTTPSClient, CancellingEndsTheRequestOnceAndDropsTheConnection) {
    server_->setReply({.body = "abcdef", .pauseAfterBodyBytes = 3, .pauseSeconds = tlsTestForever});
    Completions completions;
    const VantryHTTPRequestHandle handle = client().perform(get(serviceRoot + "/slow"), 100, completions.completion());
    ASSERT_TRUE(server_->waitForPauses(1));
    std::thread([handle] { handle.cancel(); }).join();
    // At once: the completion is on the loop when cancel returns, whatever the network thread does.
    loop_.runPending();
    EXPECT_EQ(completions.results->size(), 1u);
    handle.cancel();
    waitFor(completions);
    ASSERT_EQ(completions.results->size(), 1u);
    EXPECT_EQ(describe(completions.results->front()), "cancelled");
    EXPECT_TRUE(server_->waitForHangUps(1));
}

TEST_F(HTTPSClient, CancellingAtOnceOrEndingTheClientCompletesOnceAsCancelled) {
    server_->setReply({.body = "abcdef", .pauseAfterBodyBytes = 3, .pauseSeconds = tlsTestForever});
    Completions atOnce;
    client().perform(get(serviceRoot + "/now"), 100, atOnce.completion()).cancel();
    Completions running;
    client().perform(get(serviceRoot + "/later"), 100, running.completion());
    ASSERT_TRUE(server_->waitForPauses(1));
    // Another client keeps the network thread going: the client's own end cancels its requests.
    const VantryHTTPClient other(loop_);
    client_.reset();
    waitFor(atOnce);
    waitFor(running);
    ASSERT_EQ(atOnce.results->size(), 1u);
    EXPECT_EQ(describe(atOnce.results->front()), "cancelled");
    ASSERT_EQ(running.results->size(), 1u);
    EXPECT_EQ(describe(running.results->front()), "cancelled");
    EXPECT_TRUE(server_->waitForHangUps(1));
}

// The task form: an awaiting task's cancellation cancels the request.
TEST_F(HTTPSClient, TasksGetTheResponseOrTheCancellation) {
    platform::ManualBackgroundWork work(loop_);
    const platform::TaskEnvironment environment{&loop_, &work};
    auto wait = [&](const auto& task) {
        test_support::runUntil([&] { loop_.runPending(); }, [&] { return task.isFinished(); });
        ASSERT_TRUE(task.isFinished());
    };

    server_->setReply({.status = 404, .body = "gone"});
    const auto answered = platform::startTask(environment, awaitHTTPResponse(client(), get(serviceRoot + "/a"), 100));
    wait(answered);
    EXPECT_EQ(describe(answered.result()), describe(response(404, "gone")));

    const auto refused = platform::startTask(environment, awaitHTTPResponse(client(), get(serviceRoot + "/b"), 0));
    wait(refused);
    EXPECT_THROW(refused.result(), VantryError);

    const auto early = platform::startTask(environment, awaitHTTPResponse(client(), get(serviceRoot + "/c"), 100));
    early.cancel();
    wait(early);
    EXPECT_THROW(early.result(), platform::CancellationError);
    EXPECT_EQ(server_->connectionCount(), 1u);

    server_->setReply({.body = "abcdef", .pauseAfterBodyBytes = 3, .pauseSeconds = tlsTestForever});
    const auto streaming = platform::startTask(environment, awaitHTTPResponse(client(), get(serviceRoot + "/d"), 100));
    loop_.runPending(); // the task begins and sends its request
    ASSERT_TRUE(server_->waitForPauses(1));
    streaming.cancel();
    wait(streaming);
    EXPECT_THROW(streaming.result(), platform::CancellationError);
    EXPECT_TRUE(server_->waitForHangUps(1));
}

// A request that has ended keeps its outcome: cancelling the task while the reply waits on the
// loop does not turn it into a cancellation (an accepted report must still be taken as accepted).
TEST_F(HTTPSClient, ACancelAfterTheReplyCameKeepsTheReply) {
    platform::ManualBackgroundWork work(loop_);
    const platform::TaskEnvironment environment{&loop_, &work};
    server_->setReply({.status = 200, .body = "success"});
    const auto task = platform::startTask(environment, awaitHTTPResponse(client(), get(serviceRoot + "/late"), 100));
    loop_.runPending(); // the task begins and sends its request
    test_support::runUntil([] {}, [&] { return loop_.postedCount() != 0; });
    ASSERT_EQ(loop_.postedCount(), 1u) << "the reply's completion is on the loop";
    task.cancel();
    loop_.runPending();
    ASSERT_TRUE(task.isFinished());
    EXPECT_EQ(describe(task.result()), describe(response(200, "success")));
}

} // namespace
