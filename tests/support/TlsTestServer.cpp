/*
 * Runs an HTTPS server on the loopback address, with certificates made on the spot by the openssl
 * command. An accept thread gives each client a thread of its own, which does the handshake, reads
 * requests, records them and sends what the responder returns, with the pauses and early ends the
 * reply asks for. mutex_ guards the responder, the counts, the recorded requests, the open sockets
 * and the thread list; changed_ is notified when a count or the request list grows. Stopping goes
 * through stopping_ and a pipe that wakes the threads waiting in poll.
 */
#include "tests/support/TlsTestServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace test_support {

namespace {

namespace fs = std::filesystem;

// For use in a shell command; the path itself must not contain a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs an openssl command in folder; its messages go to a log there, shown when it fails.
void runOpenssl(const fs::path& folder, const std::string& arguments) {
    const fs::path log = folder / "openssl.log";
    // The cd lets arguments name files relative to the folder. The arguments are shell text and
    // bring their own quoting; the log is overwritten each time, so it holds only the latest
    // command's messages.
    const std::string command = "cd " + quoted(folder) + " && openssl " + arguments + " >" + quoted(log) + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error("openssl " + arguments + " failed: " + text.str());
    }
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts are needed since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // The end also loses "\r", which getline leaves on a header line: " 5\r" becomes "5".
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// ---- Certificates ---------------------------------------------------------------------------

TlsTestCertificates::TlsTestCertificates(const std::string& hostName) {
    std::string pattern = (fs::temp_directory_path() / "tumbletoe-tls.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
    folder_ = pattern;
    // The authority comes first, as its key signs every server certificate. -nodes leaves the key
    // without a passphrase, so openssl does not stop to ask for one.
    runOpenssl(folder_, "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
                        " -days 2 -subj '/CN=Tumbletoe Test Authority'"
                        " -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'");
    // The first certificate is copied to the fixed names that certificateFile() and keyFile()
    // return; certificates made later have numbered names and leave these alone.
    const auto [certificate, key] = makeServerCertificate(hostName);
    fs::copy_file(certificate, folder_ / "server.pem");
    fs::copy_file(key, folder_ / "server.key");
}

TlsTestCertificates::~TlsTestCertificates() {
    // With an error code, remove_all reports failure without throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

fs::path TlsTestCertificates::caFile() const { return folder_ / "ca.pem"; }
fs::path TlsTestCertificates::certificateFile() const { return folder_ / "server.pem"; }
fs::path TlsTestCertificates::keyFile() const { return folder_ / "server.key"; }

std::pair<fs::path, fs::path> TlsTestCertificates::makeServerCertificate(const std::string& hostName) {
    // The counter names the files and is also the certificate's serial number, so no two
    // certificates of this authority share either.
    const std::string name = "server-" + std::to_string(++serial_);
    {
        // The inner scope closes the file, and so writes it out, before openssl reads it. Clients
        // match the host against subjectAltName, so the common name in the request below is not
        // enough.
        std::ofstream extensions(folder_ / (name + ".ext"));
        extensions << "subjectAltName=DNS:" << hostName << "\nbasicConstraints=CA:FALSE\n"
                   << "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
    }
    runOpenssl(folder_, "req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name + ".key -out " +
                            name + ".csr -subj '/CN=" + hostName + "'");
    runOpenssl(folder_, "x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -set_serial " +
                            std::to_string(serial_) + " -days 2 -out " + name + ".pem -extfile " + name + ".ext");
    return {folder_ / (name + ".pem"), folder_ / (name + ".key")};
}

// ---- Requests -------------------------------------------------------------------------------

std::optional<std::string> TlsTestRequest::header(const std::string& name) const {
    // The first match wins when a header is repeated.
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

// ---- Server ---------------------------------------------------------------------------------

struct TlsTestServer::Connection {
    int socket = -1;
    // Freed by Closing in serve().
    SSL* ssl = nullptr;
    std::optional<std::string> serverName; // as the client sent it in its hello
};

namespace {

// Called with every client hello: keeps the name the client asked for where the connection's
// app data points.
int recordServerName(SSL* ssl, int*, void*) {
    auto* serverName = static_cast<std::optional<std::string>*>(SSL_get_app_data(ssl));
    // A client that sends no name leaves the optional empty. The handshake goes on whatever the
    // name is, so a test can also present a certificate for another host.
    if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name); serverName && name) *serverName = name;
    return SSL_TLSEXT_ERR_OK;
}

} // namespace

TlsTestServer::TlsTestServer(const TlsTestCertificates& certificates) {
    start(certificates.certificateFile(), certificates.keyFile());
}

TlsTestServer::TlsTestServer(const fs::path& certificateFile, const fs::path& keyFile) {
    start(certificateFile, keyFile);
}

void TlsTestServer::start(const fs::path& certificateFile, const fs::path& keyFile) {
    // A client that hangs up makes the next write fail; it must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Answers requests that arrive before a test has set a reply.
    responder_ = [](const TlsTestRequest&) { return TlsTestReply{}; };

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) throw std::runtime_error("cannot make a TLS context");
    context_ = context;
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the test certificate " + certificateFile.string());
    SSL_CTX_set_tlsext_servername_callback(context, recordServerName);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    // One byte is written to this pipe at the end and never read, so the read end stays readable
    // and wakes every poll that watches it, not just one.
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];

    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0)
        throw std::system_error(errno, std::generic_category(), "bind");
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when all that the thread uses is in place. The socket is already listening, so
    // a client that connects early waits in the queue.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TlsTestServer::~TlsTestServer() {
    // Set before the wake-up byte, so that a thread woken by it, or between two polls, finds the
    // server stopping.
    stopping_.store(true);
    if (wakeWrite_ >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto written = write(wakeWrite_, &byte, 1);
    }
    // Joined first: after this no new connection thread can appear, and the list taken below is
    // complete.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(mutex_);
        threads.swap(connectionThreads_);
        // Shutting down wakes a thread blocked in a read; closing the socket is left to serve().
        for (int socket : openSockets_) shutdown(socket, SHUT_RDWR);
    }
    // Joined without the lock, because each connection thread takes mutex_ on its way out.
    for (auto& thread : threads) thread.join();
    // The threads used these descriptors and the context, so they go only after every join.
    if (listener_ >= 0) close(listener_);
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string TlsTestServer::connectTo(const std::string& hostName) const {
    return hostName + ":443:127.0.0.1:" + std::to_string(port_);
}

void TlsTestServer::setReply(TlsTestReply reply) {
    // The function keeps the reply and returns a copy for each request until another is set.
    setResponder([reply = std::move(reply)](const TlsTestRequest&) { return reply; });
}

void TlsTestServer::setResponder(std::function<TlsTestReply(const TlsTestRequest&)> responder) {
    // A request whose responder was already picked up still gets the old one.
    std::lock_guard guard(mutex_);
    responder_ = std::move(responder);
}

std::size_t TlsTestServer::connectionCount() const {
    std::lock_guard guard(mutex_);
    return connections_;
}

std::vector<TlsTestRequest> TlsTestServer::requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

std::size_t TlsTestServer::hangUpCount() const {
    std::lock_guard guard(mutex_);
    return hangUps_;
}

std::size_t TlsTestServer::pausedCount() const {
    std::lock_guard guard(mutex_);
    return pauses_;
}

bool TlsTestServer::waitFor(const std::function<bool()>& done, double seconds) const {
    // The condition runs with mutex_ held, so it has to read the members directly; calling
    // requests() or one of the count methods in it would lock mutex_ again.
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, std::chrono::duration<double>(seconds), done);
}

bool TlsTestServer::waitForRequests(std::size_t count, double seconds) const {
    // Counts from the server's start, not from this call, so requests made earlier are included.
    return waitFor([&] { return requests_.size() >= count; }, seconds);
}

bool TlsTestServer::waitForPauses(std::size_t count, double seconds) const {
    return waitFor([&] { return pauses_ >= count; }, seconds);
}

bool TlsTestServer::waitForHangUps(std::size_t count, double seconds) const {
    return waitFor([&] { return hangUps_ >= count; }, seconds);
}

void TlsTestServer::acceptLoop() {
    while (!stopping_.load()) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // No time limit is needed, as the wake-up pipe ends the wait.
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0 || stopping_.load()) return;
        if ((watched[0].revents & POLLIN) == 0) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // A client may be gone before it is accepted; the loop then waits for the next one.
        if (client < 0) continue;
        std::lock_guard guard(mutex_);
        ++connections_;
        openSockets_.push_back(client);
        changed_.notify_all();
        connectionThreads_.emplace_back([this, client] { serve(client); });
    }
}

// Waits for seconds; false when the client hung up or the server is stopping.
bool TlsTestServer::pause(Connection& connection, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stopping_.load()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left rounds down to 0 and counts as over.
        if (left.count() <= 0) return true;
        pollfd watched[2] = {{connection.socket, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // At most a second at a time, so stopping_ is looked at again in between. An interrupted
        // poll leaves revents at 0 and the loop goes round.
        if (poll(watched, 2, int(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) return false;
        if (watched[1].revents != 0) return false;
        if (watched[0].revents != 0) {
            char scratch[256];
            // A readable socket means either data or an end, and only reading tells which. Data
            // that arrives during a pause is dropped; an end or an error counts as a hang-up.
            if (SSL_read(connection.ssl, scratch, sizeof scratch) <= 0) {
                std::lock_guard guard(mutex_);
                ++hangUps_;
                changed_.notify_all();
                return false;
            }
        }
    }
    return false;
}

void TlsTestServer::serve(int socket) {
    Connection connection;
    connection.socket = socket;
    connection.ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    // Cleans up on every way out of serve(), whether the handshake failed, the client left or the
    // last reply was sent.
    struct Closing {
        TlsTestServer& server;
        Connection& connection;
        // Cleared when the handshake or a read fails, or when the reply is to be cut off: the
        // client then gets no TLS closing message.
        bool orderly = true;
        ~Closing() {
            if (orderly) SSL_shutdown(connection.ssl);
            SSL_free(connection.ssl);
            // Removing and closing under one lock keeps the destructor from shutting down a number
            // that the system has already given to another descriptor. SSL_set_fd leaves the
            // socket to its caller, so it is closed by hand.
            std::lock_guard guard(server.mutex_);
            auto& open = server.openSockets_;
            open.erase(std::remove(open.begin(), open.end(), connection.socket), open.end());
            close(connection.socket);
        }
    } closing{*this, connection};
    SSL_set_fd(connection.ssl, socket);
    // Must come before SSL_accept, during which recordServerName writes through this pointer.
    SSL_set_app_data(connection.ssl, &connection.serverName);
    // A socket that gives nothing for a long time ends the connection instead of blocking a read.
    timeval readTimeout{5, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof readTimeout);
    if (SSL_accept(connection.ssl) != 1) {
        closing.orderly = false;
        return;
    }

    auto send = [&](const std::string& text) {
        // OpenSSL does not define a write of no bytes, so an empty text succeeds here.
        if (text.empty()) return true;
        // On a blocking socket, and without partial writes switched on, a positive result means
        // that the whole text was written. A failure is counted under mutex_, so callers must not
        // hold it.
        if (SSL_write(connection.ssl, text.data(), int(text.size())) > 0) return true;
        std::lock_guard guard(mutex_);
        ++hangUps_;
        changed_.notify_all();
        return false;
    };

    // Requests one after another: head, then a body of its announced length, then the reply.
    std::string received;
    char buffer[16 * 1024];
    // Handles one request and returns true when the connection can take another. What was read
    // past the end of a request stays in received for the next call.
    auto serveOne = [&]() -> bool {
        std::size_t headEnd = std::string::npos;
        // Searches before reading, since the rest of the previous read may already hold a whole
        // head.
        while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
            const int count = SSL_read(connection.ssl, buffer, sizeof buffer);
            // Also the usual way out when the client closes after its last reply; it is not
            // counted as a hang-up. The limit ends a head that never finishes.
            if (count <= 0 || received.size() > 1'000'000) {
                closing.orderly = false;
                return false;
            }
            received.append(buffer, std::size_t(count));
        }
        TlsTestRequest request;
        request.serverName = connection.serverName;
        std::istringstream head(received.substr(0, headEnd));
        std::string line;
        std::getline(head, line);
        {
            std::istringstream requestLine(line);
            // "GET /a HTTP/1.1" gives the method "GET" and the target "/a"; the version is left
            // unread.
            requestLine >> request.method >> request.target;
        }
        std::uint64_t contentLength = 0;
        while (std::getline(head, line)) {
            // Only the first colon separates, so "Host: a:443" keeps the value "a:443".
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::string value = trim(line.substr(colon + 1));
            if (equalsIgnoringCase(name, "Content-Length")) contentLength = std::stoull(value);
            request.headers.emplace_back(std::move(name), std::move(value));
        }
        // Such a client holds its body back until it sees this answer, so it has to go out before
        // the body is read.
        if (auto expect = request.header("Expect"); expect && equalsIgnoringCase(*expect, "100-continue"))
            if (!send("HTTP/1.1 100 Continue\r\n\r\n")) return false;
        // Skips the four characters of the blank line; the rest of what was read is the start of
        // the body.
        request.body = received.substr(headEnd + 4);
        received.clear();
        while (request.body.size() < contentLength) {
            const int count = SSL_read(connection.ssl, buffer, sizeof buffer);
            if (count <= 0) {
                closing.orderly = false;
                return false;
            }
            request.body.append(buffer, std::size_t(count));
        }
        // With a length of 5 and 8 bytes read, the last 3 go back into received.
        if (request.body.size() > contentLength) {
            received = request.body.substr(contentLength); // the start of the next request
            request.body.resize(contentLength);
        }

        std::function<TlsTestReply(const TlsTestRequest&)> responder;
        {
            std::lock_guard guard(mutex_);
            // Recorded once the body is complete but before the reply, so waitForRequests can
            // return while the client is still waiting for its answer.
            requests_.push_back(request);
            // Copied so that it runs without the lock: it may take its time or call the server's
            // own methods, and a test may replace it meanwhile.
            responder = responder_;
            changed_.notify_all();
        }
        const TlsTestReply reply = responder(request);

        if (reply.pauseBeforeHead > 0) {
            {
                // Counted before the pause begins, so a test can wait for the count and then act
                // while the reply is held back.
                std::lock_guard guard(mutex_);
                ++pauses_;
                changed_.notify_all();
            }
            if (!pause(connection, reply.pauseBeforeHead)) return false;
        }
        for (int status : reply.informational)
            if (!send("HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n\r\n")) return false;

        std::string replyHead = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) replyHead += name + ": " + value + "\r\n";
        // An announced length may differ from the body's real size; with no length at all, the
        // client reads until the connection closes.
        if (reply.announceLength)
            replyHead +=
                "Content-Length: " + std::to_string(reply.announcedLength.value_or(reply.body.size())) + "\r\n";
        // Another request can follow only if the client can tell where this body ends, which takes
        // a true length and a body sent in full.
        const bool keepOpen =
            reply.keepAlive && reply.announceLength && !reply.announcedLength && !reply.closeAfterBodyBytes;
        replyHead += keepOpen ? "\r\n" : "Connection: close\r\n\r\n";
        if (!send(replyHead)) return false;

        std::size_t sent = 0;
        // Without a piece size the whole body is one piece.
        const std::size_t piece = reply.pieceSize > 0 ? reply.pieceSize : std::max<std::size_t>(reply.body.size(), 1);
        while (true) {
            // Equality is enough because the pieces are cut to end exactly at the mark. A body of
            // 10 in pieces of 4 with a pause after 6 goes out as 4, 2, pause, 4. The check comes
            // before the end of the loop, so a pause after the last byte works too.
            if (reply.pauseAfterBodyBytes && *reply.pauseAfterBodyBytes == sent) {
                {
                    std::lock_guard guard(mutex_);
                    ++pauses_;
                    changed_.notify_all();
                }
                if (!pause(connection, reply.pauseSeconds)) return false;
            }
            // Comes after the pause, so when both marks are equal the reply pauses first and is
            // then cut off.
            if (reply.closeAfterBodyBytes && *reply.closeAfterBodyBytes <= sent) {
                closing.orderly = false;
                return false;
            }
            if (sent >= reply.body.size()) break;
            std::size_t next = std::min(piece, reply.body.size() - sent);
            if (reply.pauseAfterBodyBytes && *reply.pauseAfterBodyBytes > sent)
                next = std::min(next, *reply.pauseAfterBodyBytes - sent);
            // Cannot go below zero: a mark at or before sent has already returned above.
            if (reply.closeAfterBodyBytes) next = std::min(next, *reply.closeAfterBodyBytes - sent);
            // The interval lies between pieces; the first goes out at once.
            if (sent > 0 && reply.pieceInterval > 0 && !pause(connection, reply.pieceInterval)) return false;
            if (!send(reply.body.substr(sent, next))) return false;
            sent += next;
        }
        return keepOpen;
    };
    // Ends at the first request after which the connection cannot go on; Closing then cleans up.
    while (serveOne()) {}
}

} // namespace test_support
