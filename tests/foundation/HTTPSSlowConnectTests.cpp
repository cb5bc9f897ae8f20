/*
 * Checks that the time allowed for connecting is separate from the time allowed without data. The
 * client connects to a relay, which holds the connection before passing bytes on to a local TLS
 * server, so the handshake is slow while the server itself is not. The relay works on its own
 * thread, and the test thread turns the main loop until the completion has stored a result. A last
 * test checks the connect limit of the product's configuration.
 */
#include "framework/foundation/VantryHTTPClient.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "tests/support/TlsTestServer.h"
#include "tests/support/Polling.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using test_support::TlsTestCertificates;
using test_support::TlsTestServer;

// A TCP relay on 127.0.0.1 that accepts one connection and holds it for `delay` before it passes
// bytes both ways to 127.0.0.1:<target>: the client's TLS handshake waits that long.
class SlowRelay {
public:
    // The address leaves the port at zero, so the system picks a free one and getsockname reads it
    // back for connectTo. The thread starts last because run uses the listening socket.
    SlowRelay(int target, std::chrono::milliseconds delay) : target_(target), delay_(delay) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the relay could not listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The flag must be set before the join, or run might not end. The listener is closed only
    // after the join, so the thread never polls a closed descriptor.
    ~SlowRelay() {
        stopping_ = true;
        thread_.join();
        close(listener_);
    }

    std::string connectTo() const { return "www.vantry.example:443:127.0.0.1:" + std::to_string(port_); }

private:
    // Waits for fd to be readable; false when the relay stops first.
    bool readable(int fd) {
        // Polls in slices of 50 ms, so a stop is noticed soon even when no client ever connects.
        while (!stopping_) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 50) > 0) return true;
        }
        return false;
    }

    void run() {
        if (!readable(listener_)) return;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        const auto until = std::chrono::steady_clock::now() + delay_;
        // The TCP connection is already accepted here, but nothing reads from it, so the client's
        // first handshake bytes go unanswered until the delay is over. Short sleeps let the
        // destructor cut the wait.
        while (!stopping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(target_));
        if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            char buffer[16'384];
            bool open = true;
            while (open && !stopping_) {
                pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (poll(entries, 2, 50) <= 0) continue;
                for (int index = 0; index < 2 && open; ++index) {
                    // Hang-ups and errors count as well as data: the read then returns zero or
                    // fails, which ends the loop instead of polling the same event forever.
                    if (!(entries[index].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const int from = index == 0 ? client : server;
                    const int to = index == 0 ? server : client;
                    const ssize_t got = read(from, buffer, sizeof buffer);
                    // The end of either side, or a send that takes fewer bytes than were read,
                    // ends the relay in both directions. MSG_NOSIGNAL makes a send to a closed
                    // peer return an error instead of raising SIGPIPE, which would end the test
                    // process.
                    open = got > 0 && send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
                }
            }
        }
        if (server >= 0) close(server);
        close(client);
    }

    int target_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace

// A test that shortens the wait for data shortens no connection: a handshake slower than the
// shortened wait still gets its reply.
TEST(HTTPSClientConnect, ASlowHandshakeIsNotBoundByTheShortenedWaitForData) {
    const TlsTestCertificates certificates;
    TlsTestServer server(certificates);
    server.setReply({.status = 200, .body = "through"});
    // Declared after the server, so the relay stops before the server it forwards to is destroyed.
    const SlowRelay relay(server.port(), std::chrono::milliseconds(2'000));

    platform::ManualMainLoop loop;
    VantryHTTPClient client(loop, [&] {
        VantryHTTPConfiguration made;
        made.caFile = certificates.caFile().string();
        made.connectTo = {relay.connectTo()};
        // The relay's 2 s hold is longer than this 1 s wait for data but well within the 20 s for
        // the whole exchange, so a client that applied the wait to the handshake would fail here.
        made.requestTimeout = 1;
        made.resourceTimeout = 20;
        return made;
    });
    // Stays empty until the completion runs, which tells a request still under way from one that
    // ended in an error or a cancellation.
    std::optional<VantryHTTPResult> result;
    VantryHTTPRequest request;
    request.url = "https://www.vantry.example/slow";
    client.perform(request, 1'000, [&](VantryHTTPResult got) { result = std::move(got); });
    test_support::runUntil([&] { loop.runPending(); }, [&] { return result.has_value(); });
    ASSERT_TRUE(result.has_value());
    const auto* response = std::get_if<VantryHTTPResponse>(&*result);
    ASSERT_NE(response, nullptr) << (std::holds_alternative<VantryError>(*result)
                                         ? std::get<VantryError>(*result).errorDescription()
                                         : std::string("cancelled"));
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "through");
}

TEST(HTTPSClientConnect, TheProductConnectsWithinThirtySecondsOfThirtyFive) {
    const auto configuration = VantryHTTPConfiguration::ephemeral();
    EXPECT_EQ(configuration.connectTimeout, 30);
    // With a longer connect limit, the limit on the whole exchange would run out first and the
    // connect limit would never take effect.
    EXPECT_LE(configuration.connectTimeout, configuration.resourceTimeout);
}
