#pragma once

#include "framework/foundation/VantryError.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The program's only way to the maker's web service: addresses on the one service host, form
// encoding, and one HTTPS request per call under a response byte limit.
//
// Every request is checked before anything is sent (https only, the service host compared as
// text, no user name or password, port 443, a limit of at least 1), runs on its own connection
// with peer and host verification always on, follows no redirect, keeps nothing (no cookies, no
// cache, no HSTS or alt-svc file) and never holds more of the reply than its limit. A reply that
// gives its Content-Length more than once with different values is refused as invalid. Any HTTP
// status is a successful result: its meaning is the caller's.
//
// The exchanges run on one network thread; their completions run on the main loop.

// One request. An empty url counts as no address.
struct VantryHTTPRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers; // name, value; sent in this order
    std::vector<std::uint8_t> body;
    // Seconds the exchange may go without receiving data; the configuration's request time-out
    // bounds it (the smaller of the two holds).
    double timeoutInterval = 60;
};

struct VantryHTTPResponse {
    int status = 0;                 // the HTTP status code as received
    std::vector<std::uint8_t> body; // the whole reply body, at most the request's limit

    friend bool operator==(const VantryHTTPResponse&, const VantryHTTPResponse&) = default;
};

// The exchange was cancelled before it ended.
struct VantryHTTPCancelled {
    friend bool operator==(const VantryHTTPCancelled&, const VantryHTTPCancelled&) = default;
};

// What a request ends with: a response (any status), a VantryError of kind service with one of the
// client's messages, or the cancellation.
using VantryHTTPResult = std::variant<VantryHTTPResponse, VantryError, VantryHTTPCancelled>;

// Runs exactly once per request, on the main loop, never inside the call that started it.
using VantryHTTPCompletion = std::function<void(VantryHTTPResult)>;

class VantryHTTPRequestOperation;
struct VantryHTTPClientRequests;

// A running request. Copies share it; letting every copy go does not cancel the request.
class VantryHTTPRequestHandle {
public:
    VantryHTTPRequestHandle() = default;
    explicit VantryHTTPRequestHandle(std::shared_ptr<VantryHTTPRequestOperation> operation)
        : operation_(std::move(operation)) {}

    explicit operator bool() const noexcept { return bool(operation_); }

    // Safe from any thread, at any time. A request that has not ended ends at once: its completion
    // is posted with VantryHTTPCancelled and its connection is dropped. Later calls, and calls after
    // the request ended, do nothing.
    void cancel() const;

private:
    std::shared_ptr<VantryHTTPRequestOperation> operation_;
};

// What the services hold: the client is the one implementation; tests may put a fake in its place.
class VantryHTTPTransport {
public:
    virtual ~VantryHTTPTransport() = default;

    // Starts request with a response limit in bytes; completion gets its result on the main loop.
    // A request that breaks the rules ends with "The service address or response limit is
    // invalid." and never reaches the network.
    virtual VantryHTTPRequestHandle perform(VantryHTTPRequest request, std::int64_t limit,
                                            VantryHTTPCompletion completion) = 0;
};

// How one request's connection is set up. The client's maker is called once per request.
struct VantryHTTPConfiguration {
    double requestTimeout = 30;  // seconds without receiving data before the exchange fails
    double resourceTimeout = 35; // seconds the whole exchange may take
    double connectTimeout = 30;  // seconds for the connection and its TLS handshake (within the above)
    std::string caFile;          // certificate authorities to trust (PEM); empty: the system's
    // libcurl connect-to entries ("www.vantry.example:443:127.0.0.1:4711"): the request keeps its
    // host name, port, SNI and certificate check, and the connection goes to the given address.
    std::vector<std::string> connectTo;

    // The product's configuration: the time-outs above, the system's trust store, no connect-to.
    static VantryHTTPConfiguration ephemeral() { return {}; }
};

class VantryHTTPClient : public VantryHTTPTransport {
public:
    using MakeConfiguration = std::function<VantryHTTPConfiguration()>;

    // A client with the ephemeral configuration; every user in the program creates its client so.
    explicit VantryHTTPClient(platform::MainLoop& loop);
    // A client with the given configuration maker (safe to call from any thread).
    VantryHTTPClient(platform::MainLoop& loop, MakeConfiguration makeConfiguration);
    // Cancels every request of this client that has not ended (their completions still run, once,
    // with VantryHTTPCancelled).
    ~VantryHTTPClient() override; // NOLINT(bugprone-exception-escape): see its definition

    VantryHTTPClient(const VantryHTTPClient&) = delete;
    VantryHTTPClient& operator=(const VantryHTTPClient&) = delete;

    // "https://<service host><path>[?<formString(query)>]"; path begins with "/" (anything else is
    // the caller's programming error and throws std::invalid_argument). An empty query adds no "?".
    static std::string serviceURL(std::string_view path, const std::map<std::string, std::string>& query = {});

    // Keys in byte order, "key=value" joined by "&"; everything except A-Z a-z 0-9 - . _ ~ is
    // written as %XX of its UTF-8 bytes (upper-case hexadecimal; a space is %20).
    static std::string formString(const std::map<std::string, std::string>& fields);

    VantryHTTPRequestHandle perform(VantryHTTPRequest request, std::int64_t limit,
                                    VantryHTTPCompletion completion) override;

    // A POST of JSON bytes ("Content-Type: application/json; charset=utf-8", time-out 60 s).
    static VantryHTTPRequest jsonRequest(std::vector<std::uint8_t> json, std::string url);
    // perform(jsonRequest(json, url), limit, completion).
    VantryHTTPRequestHandle postJSON(std::vector<std::uint8_t> json, std::string url, std::int64_t limit,
                                     VantryHTTPCompletion completion);

    const MakeConfiguration makeConfiguration;

private:
    friend class VantryHTTPRequestOperation;
    class Engine; // the network thread
    platform::MainLoop& loop_;
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<VantryHTTPClientRequests> requests_;
};

// Performs request through transport from a task: gives the response, throws the VantryError, or
// throws platform::CancellationError when the request ended cancelled. Cancelling the awaiting
// task cancels the request; a task cancelled before it starts sends nothing. Once the request has
// ended (its completion is posted), a cancel of the task no longer changes its outcome: the
// response or error comes as it is. The transport must outlive the await.
platform::Task<VantryHTTPResponse> awaitHTTPResponse(VantryHTTPTransport& transport, VantryHTTPRequest request,
                                                     std::int64_t limit);
