#pragma once

// A small HTTPS server for tests: TLS on 127.0.0.1 at a free port, with a test certificate
// authority and server certificates made by the `openssl` command in a temporary folder. It answers
// every request with a scripted reply and records what it received. Clients reach it through
// libcurl's connect-to list ("www.vantry.example:443:127.0.0.1:<port>"), so the host name, SNI, the
// certificate check and port 443 stay those of the real service.
//
//   test_support::TlsTestCertificates certificates;
//   test_support::TlsTestServer server(certificates);
//   server.setReply({.status = 404, .body = "missing"});
//   ... configuration.caFile = certificates.caFile(); configuration.connectTo = {server.connectTo()};

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// A certificate authority and server certificates it signs, made at once in a temporary folder
// that goes with the object. Every object makes a new authority of its own.
class TlsTestCertificates {
public:
    // Makes the authority and a server certificate for hostName (subject alternative name).
    explicit TlsTestCertificates(const std::string& hostName = "www.vantry.example");
    ~TlsTestCertificates();
    TlsTestCertificates(const TlsTestCertificates&) = delete;
    TlsTestCertificates& operator=(const TlsTestCertificates&) = delete;

    // The authority's certificate (PEM), for the client's trust.
    std::filesystem::path caFile() const;
    // The server's certificate and key (PEM), signed by this authority.
    std::filesystem::path certificateFile() const;
    std::filesystem::path keyFile() const;

    // Another server certificate signed by this authority, for another name; returns the
    // certificate and key files.
    std::pair<std::filesystem::path, std::filesystem::path> makeServerCertificate(const std::string& hostName);

private:
    std::filesystem::path folder_;
    int serial_ = 0;
};

// One request as the server read it.
struct TlsTestRequest {
    std::string method;
    std::string target;                                       // the request target as sent: path and query
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string body;
    // The server name the client asked for in its TLS handshake (SNI), none when it sent none.
    std::optional<std::string> serverName;

    // The value of the first header of that name (compared without case), if any.
    std::optional<std::string> header(const std::string& name) const;
};

// What the server sends back. Pauses hold the connection open until the time is up, the client
// hangs up or the server stops, whichever comes first.
struct TlsTestReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{}; // added after the status line
    std::string body{};
    // Sends "Content-Length"; without it the body ends when the server closes the connection.
    bool announceLength = true;
    // Overrides the announced length (which is otherwise the body's size).
    std::optional<std::uint64_t> announcedLength{};
    // Informational heads sent before the reply ("103 Early Hints" is `103`).
    std::vector<int> informational{};
    // A pause after reading the request, before anything is sent.
    double pauseBeforeHead = 0;
    // Sends the head and this many body bytes, then pauses for pauseSeconds before the rest.
    std::optional<std::size_t> pauseAfterBodyBytes{};
    double pauseSeconds = 0;
    // Closes the connection after this many body bytes (the rest is never sent).
    std::optional<std::size_t> closeAfterBodyBytes{};
    // Sends the body in pieces of this size with this pause between them.
    std::size_t pieceSize = 0;
    double pieceInterval = 0;
    // Keeps the connection open for another request (only with the body's own announced length,
    // and without a close); otherwise it says "Connection: close" and closes after the reply.
    bool keepAlive = false;
};

// Seconds long enough to count as "for ever" in a test: held until the client hangs up.
inline constexpr double tlsTestForever = 600;

class TlsTestServer {
public:
    // Listens on 127.0.0.1 at a free port with the authority's certificate for www.vantry.example.
    explicit TlsTestServer(const TlsTestCertificates& certificates);
    // Listens with the given certificate and key files.
    TlsTestServer(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile);
    // Stops: every pause ends, every connection closes, every thread is joined.
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return port_; }
    // "www.vantry.example:443:127.0.0.1:<port>" (or for the given host).
    std::string connectTo(const std::string& hostName = "www.vantry.example") const;

    // The reply to every request from now on (a 200 with an empty body until set).
    void setReply(TlsTestReply reply);
    // A reply made from the request.
    void setResponder(std::function<TlsTestReply(const TlsTestRequest&)> responder);

    // Connections accepted (TCP), whether or not their TLS handshake succeeded.
    std::size_t connectionCount() const;
    // Requests read completely, in the order they arrived.
    std::vector<TlsTestRequest> requests() const;
    // Connections the client closed while the server was pausing or sending.
    std::size_t hangUpCount() const;
    // Replies that have reached a pause after the head or after some body bytes.
    std::size_t pausedCount() const;

    // Wait (up to `seconds`) until the count reaches `count`; false when it did not.
    bool waitForRequests(std::size_t count, double seconds = 20) const;
    bool waitForPauses(std::size_t count, double seconds = 20) const;
    bool waitForHangUps(std::size_t count, double seconds = 20) const;

private:
    struct Connection;
    void start(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile);
    void acceptLoop();
    void serve(int socket);
    bool pause(Connection& connection, double seconds);
    bool waitFor(const std::function<bool()>& done, double seconds) const;

    void* context_ = nullptr; // SSL_CTX
    int listener_ = -1;
    int port_ = 0;
    int wakeRead_ = -1, wakeWrite_ = -1; // a pipe that wakes the accept loop and every pause
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::thread> connectionThreads_;
    std::vector<int> openSockets_; // shut down when the server stops, so that no read waits
    std::function<TlsTestReply(const TlsTestRequest&)> responder_;
    std::vector<TlsTestRequest> requests_;
    std::size_t connections_ = 0;
    std::size_t hangUps_ = 0;
    std::size_t pauses_ = 0;
};

} // namespace test_support
