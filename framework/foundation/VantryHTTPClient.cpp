#include "framework/foundation/VantryHTTPClient.h"

#include "framework/foundation/VantryURLParts.h"
#include "platform/core/BuildConstants.h"
#include "platform/core/Thread.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

const char* const invalidRequestMessage = "The service address or response limit is invalid.";
const char* const invalidResponseMessage = "Vantry returned an invalid response.";
const char* const tooMuchDataMessage = "Vantry returned more data than expected.";
const char* const unreachableMessage = "The Vantry service could not be reached. Check your connection and try again.";
const char* const incompleteMessage = "Vantry returned an incomplete response.";

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The decimal value of text, saturating at the largest value; absent when it is not all digits.
std::optional<std::uint64_t> decimalValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = std::uint64_t(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::numeric_limits<std::uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

// The address to request, as libcurl writes it back, when url is allowed: the scheme exactly
// "https", the host exactly the service host, no user information and at most the port 443.
std::optional<std::string> allowedAddress(std::string_view url) {
    const auto parts = VantryURLParts::read(url);
    if (!parts || parts->scheme != "https" || parts->host != platform::BuildConstants::serviceHost) return std::nullopt;
    if (parts->hasCredentials() || (parts->port && *parts->port != "443")) return std::nullopt;
    return parts->url;
}

// Whole seconds for libcurl's low-speed time: at least 1.
long wholeSeconds(double seconds) {
    if (!(seconds > 1)) return 1;
    if (seconds > 86'400) return 86'400;
    return long(std::ceil(seconds));
}

long milliseconds(double seconds) {
    if (!(seconds > 0.001)) return 1;
    if (seconds > 86'400) return 86'400'000;
    return long(std::ceil(seconds * 1000));
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// One request, from its start to its one completion. The fields under `lock` are shared by the
// network thread's callbacks, cancellation from any thread and the engine; nothing that can call
// back runs under it (the completion is only posted to the loop). The easy handle and what it
// points into belong to the network thread once the request is handed to it.
class VantryHTTPRequestOperation {
public:
    VantryHTTPRequestOperation(std::string expectedURL, std::int64_t maximumBytes, platform::MainLoop& loop,
                               VantryHTTPCompletion completion, std::weak_ptr<VantryHTTPClient::Engine> engine)
        : expectedURL(std::move(expectedURL)), maximumBytes(maximumBytes), loop_(loop), engine_(std::move(engine)),
          completion_(std::move(completion)) {}

    const std::string expectedURL;
    const std::int64_t maximumBytes;

    // Ends the operation with result, unless it has ended already; a cancelled operation ends
    // cancelled whatever result it is given.
    //
    // The completion is posted under the lock: once a cancel (or the client's end) has seen the
    // operation ended, the network thread no longer touches the loop, which may then go.
    void finish(VantryHTTPResult result) {
        std::lock_guard guard(lock);
        if (completed) return;
        completed = true;
        VantryHTTPCompletion completion = std::move(completion_);
        completion_ = nullptr;
        body.clear();
        body.shrink_to_fit();
        if (cancelled) result = VantryHTTPCancelled{};
        loop_.post([completion = std::move(completion), result = std::move(result)]() mutable {
            if (completion) completion(std::move(result));
        });
    }

    void cancel();

    bool hasEnded() {
        std::lock_guard guard(lock);
        return completed;
    }

    // Network thread: libcurl's callbacks.
    std::size_t headerLine(std::string_view line);
    std::size_t bodyData(const char* data, std::size_t size);
    void transferEnded(CURLcode code);

    // Network thread only.
    VantryHTTPRequest request;
    VantryHTTPConfiguration configuration;
    std::string address; // the checked URL
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;

private:
    platform::MainLoop& loop_;
    std::weak_ptr<VantryHTTPClient::Engine> engine_;

    std::mutex lock;
    VantryHTTPCompletion completion_;
    bool completed = false;
    bool cancelled = false;
    bool headAccepted = false;
    int status = 0;
    std::vector<std::uint8_t> body;

    // The head being read (network thread only).
    int headStatus = 0;
    std::optional<std::uint64_t> headLength;
};

// The one network thread over a libcurl multi handle, shared by every client alive; it ends when
// the last client goes.
class VantryHTTPClient::Engine {
public:
    Engine() {
        initialiseCurlOnce();
        multi_ = curl_multi_init();
        if (multi_ == nullptr) throw std::runtime_error("The network library could not start.");
        thread_ = platform::startThread([this] { run(); });
    }

    // A failure to stop the network thread has nowhere to go from here: ending the program is meant.
    ~Engine() { // NOLINT(bugprone-exception-escape)
        stopping_.store(true);
        curl_multi_wakeup(multi_);
        thread_.join();
        for (auto& operation : pending_) operation->finish(VantryHTTPCancelled{});
        for (auto& [easy, operation] : active_) {
            operation->finish(VantryHTTPCancelled{});
            release(*operation);
        }
        curl_multi_cleanup(multi_);
    }

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static std::shared_ptr<Engine> shared() {
        static std::mutex mutex;
        static std::weak_ptr<Engine> current;
        std::lock_guard guard(mutex);
        auto engine = current.lock();
        if (!engine) {
            engine = std::make_shared<Engine>();
            current = engine;
        }
        return engine;
    }

    void add(std::shared_ptr<VantryHTTPRequestOperation> operation) {
        {
            std::lock_guard guard(mutex_);
            pending_.push_back(std::move(operation));
        }
        curl_multi_wakeup(multi_);
    }

    // Any thread: an operation ended outside the network thread; its transfer is dropped soon.
    void wake() { curl_multi_wakeup(multi_); }

private:
    void run() {
        while (!stopping_.load()) {
            std::vector<std::shared_ptr<VantryHTTPRequestOperation>> starting;
            {
                std::lock_guard guard(mutex_);
                starting.swap(pending_);
            }
            for (auto& operation : starting) start(std::move(operation));

            // Transfers whose operation ended meanwhile (cancelled) go at once.
            for (auto it = active_.begin(); it != active_.end();) {
                if (it->second->hasEnded()) {
                    release(*it->second);
                    it = active_.erase(it);
                } else {
                    ++it;
                }
            }

            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                const auto it = active_.find(message->easy_handle);
                if (it == active_.end()) continue;
                const auto operation = it->second;
                const CURLcode code = message->data.result;
                active_.erase(it);
                operation->transferEnded(code);
                release(*operation);
            }
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    void start(std::shared_ptr<VantryHTTPRequestOperation> operation);

    void release(VantryHTTPRequestOperation& operation) {
        if (operation.easy) {
            curl_multi_remove_handle(multi_, operation.easy);
            curl_easy_cleanup(operation.easy);
            operation.easy = nullptr;
        }
        curl_slist_free_all(operation.headers);
        operation.headers = nullptr;
        curl_slist_free_all(operation.connectTo);
        operation.connectTo = nullptr;
    }

    CURLM* multi_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::shared_ptr<VantryHTTPRequestOperation>> pending_;    // under mutex_
    std::map<CURL*, std::shared_ptr<VantryHTTPRequestOperation>> active_; // network thread only
    std::thread thread_;
};

void VantryHTTPRequestOperation::cancel() {
    {
        std::lock_guard guard(lock);
        if (completed) return;
        cancelled = true;
    }
    finish(VantryHTTPCancelled{});
    if (auto engine = engine_.lock()) engine->wake();
}

std::size_t VantryHTTPRequestOperation::headerLine(std::string_view line) {
    std::unique_lock guard(lock);
    if (completed || cancelled) return 0;
    // Lines after the accepted head are trailers.
    if (headAccepted) return line.size();
    if (line.substr(0, 5) == "HTTP/") {
        headStatus = 0;
        headLength.reset();
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            const auto code = decimalValue(line.substr(space + 1, 3));
            if (code && *code >= 100 && *code <= 999) headStatus = int(*code);
        }
        return line.size();
    }
    if (trimmed(line).empty()) {
        if (headStatus >= 100 && headStatus < 200) {
            headStatus = 0; // an informational head: the real one follows
            return line.size();
        }
        if (headStatus == 0) {
            guard.unlock();
            finish(VantryError::service(invalidResponseMessage));
            return 0;
        }
        if (headLength && *headLength > std::uint64_t(maximumBytes)) {
            guard.unlock();
            finish(VantryError::service(tooMuchDataMessage));
            return 0;
        }
        headAccepted = true;
        status = headStatus;
        return line.size();
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && equalsIgnoringASCIICase(trimmed(line.substr(0, colon)), "content-length")) {
        // The field may come more than once, and each time as a list: every value must be the
        // same length, else where the body ends is unknown and the reply is refused. A length
        // that is not a number is left to libcurl, which refuses it.
        std::string_view values = line.substr(colon + 1);
        while (true) {
            const std::size_t comma = values.find(',');
            if (const auto length = decimalValue(trimmed(values.substr(0, comma)))) {
                if (headLength && *headLength != *length) {
                    guard.unlock();
                    finish(VantryError::service(invalidResponseMessage));
                    return 0;
                }
                headLength = length;
            }
            if (comma == std::string_view::npos) break;
            values.remove_prefix(comma + 1);
        }
    }
    return line.size();
}

std::size_t VantryHTTPRequestOperation::bodyData(const char* data, std::size_t size) {
    std::unique_lock guard(lock);
    if (completed || cancelled) return 0;
    if (headAccepted && std::uint64_t(maximumBytes) - body.size() >= size) {
        body.insert(body.end(), data, data + size);
        return size;
    }
    guard.unlock();
    finish(VantryError::service(tooMuchDataMessage));
    return 0;
}

void VantryHTTPRequestOperation::transferEnded(CURLcode code) {
    std::unique_lock guard(lock);
    if (completed) return;
    if (code != CURLE_OK) {
        guard.unlock();
        finish(VantryError::service(unreachableMessage));
    } else if (headAccepted) {
        VantryHTTPResponse response{status, std::move(body)};
        guard.unlock();
        finish(std::move(response));
    } else {
        guard.unlock();
        finish(VantryError::service(incompleteMessage));
    }
}

namespace {

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* operation) {
    return static_cast<VantryHTTPRequestOperation*>(operation)->headerLine(std::string_view(data, size * count));
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* operation) {
    return static_cast<VantryHTTPRequestOperation*>(operation)->bodyData(data, size * count);
}

} // namespace

void VantryHTTPClient::Engine::start(std::shared_ptr<VantryHTTPRequestOperation> operation) {
    if (operation->hasEnded()) return; // cancelled before it began: nothing is sent
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        operation->finish(VantryError::service(unreachableMessage));
        return;
    }
    VantryHTTPRequestOperation& op = *operation;
    op.easy = easy;
    const VantryHTTPRequest& request = op.request;
    const VantryHTTPConfiguration& configuration = op.configuration;

    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };

    set(CURLOPT_URL, op.address.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(&op));
    set(CURLOPT_NOSIGNAL, 1L);
    // https only, also for redirects, which are never followed: a 3xx is the caller's answer.
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // A connection and a TLS session of its own: nothing is shared with another request.
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!configuration.caFile.empty()) {
        set(CURLOPT_CAINFO, configuration.caFile.c_str());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    for (const auto& entry : configuration.connectTo) op.connectTo = curl_slist_append(op.connectTo, entry.c_str());
    if (op.connectTo) set(CURLOPT_CONNECT_TO, op.connectTo);

    // Time-outs: the exchange fails after the request time-out without data, the connection and
    // its handshake after the connect time-out, and in any case after the resource time-out.
    double quiet = configuration.requestTimeout;
    if (request.timeoutInterval > 0 && request.timeoutInterval < quiet) quiet = request.timeoutInterval;
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, wholeSeconds(quiet));
    set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(std::min(configuration.connectTimeout, configuration.resourceTimeout)));
    set(CURLOPT_TIMEOUT_MS, milliseconds(configuration.resourceTimeout));

    // The request. "Expect:" keeps libcurl from waiting for a 100 Continue before a large body.
    for (const auto& [name, value] : request.headers) {
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        op.headers = curl_slist_append(op.headers, line.c_str());
    }
    op.headers = curl_slist_append(op.headers, "Expect:");
    set(CURLOPT_HTTPHEADER, op.headers);
    if (request.method == "GET" && request.body.empty()) {
        set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD" && request.body.empty()) {
        set(CURLOPT_NOBODY, 1L);
    } else {
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
        if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&op));
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&op));

    if (!ok || curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        operation->finish(VantryError::service(unreachableMessage));
        release(op);
        return;
    }
    active_.emplace(easy, std::move(operation));
}

void VantryHTTPRequestHandle::cancel() const {
    if (operation_) operation_->cancel();
}

// The requests of one client that may still be running, so that the client's end cancels them.
struct VantryHTTPClientRequests {
    std::mutex mutex;
    std::vector<std::weak_ptr<VantryHTTPRequestOperation>> operations;
};

VantryHTTPClient::VantryHTTPClient(platform::MainLoop& loop)
    : VantryHTTPClient(loop, [] { return VantryHTTPConfiguration::ephemeral(); }) {}

VantryHTTPClient::VantryHTTPClient(platform::MainLoop& loop, MakeConfiguration makeConfiguration)
    : makeConfiguration(std::move(makeConfiguration)), loop_(loop), engine_(Engine::shared()),
      requests_(std::make_shared<VantryHTTPClientRequests>()) {}

// What may throw here (locking, cancelling) has nowhere to go: ending the program is meant.
VantryHTTPClient::~VantryHTTPClient() { // NOLINT(bugprone-exception-escape)
    std::vector<std::weak_ptr<VantryHTTPRequestOperation>> operations;
    {
        std::lock_guard guard(requests_->mutex);
        operations.swap(requests_->operations);
    }
    for (auto& weak : operations)
        if (auto operation = weak.lock()) operation->cancel();
}

std::string VantryHTTPClient::serviceURL(std::string_view path, const std::map<std::string, std::string>& query) {
    if (path.empty() || path.front() != '/') throw std::invalid_argument("A service path begins with \"/\".");
    std::string url = "https://";
    url += platform::BuildConstants::serviceHost;
    // The path keeps its separators and the characters a path may hold; the rest is encoded.
    url += VantryURLText::percentEncoded(path, "/!$&'()*+,;=:@");
    if (!query.empty()) url += "?" + formString(query);
    return url;
}

std::string VantryHTTPClient::formString(const std::map<std::string, std::string>& fields) {
    std::string out;
    for (const auto& [key, value] : fields) { // std::map orders its keys by their bytes
        if (!out.empty()) out += '&';
        out += VantryURLText::percentEncoded(key);
        out += '=';
        out += VantryURLText::percentEncoded(value);
    }
    return out;
}

VantryHTTPRequestHandle VantryHTTPClient::perform(VantryHTTPRequest request, std::int64_t limit,
                                                  VantryHTTPCompletion completion) {
    auto operation =
        std::make_shared<VantryHTTPRequestOperation>(request.url, limit, loop_, std::move(completion), engine_);
    auto address = limit >= 1 ? allowedAddress(request.url) : std::nullopt;
    if (!address) {
        operation->finish(VantryError::service(invalidRequestMessage));
        return VantryHTTPRequestHandle(std::move(operation));
    }
    operation->request = std::move(request);
    operation->configuration = makeConfiguration ? makeConfiguration() : VantryHTTPConfiguration::ephemeral();
    operation->address = std::move(*address);
    {
        std::lock_guard guard(requests_->mutex);
        auto& operations = requests_->operations;
        operations.erase(
            std::remove_if(operations.begin(), operations.end(), [](const auto& weak) { return weak.expired(); }),
            operations.end());
        operations.push_back(operation);
    }
    engine_->add(operation);
    return VantryHTTPRequestHandle(std::move(operation));
}

VantryHTTPRequest VantryHTTPClient::jsonRequest(std::vector<std::uint8_t> json, std::string url) {
    VantryHTTPRequest request;
    request.url = std::move(url);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    request.body = std::move(json);
    request.timeoutInterval = 60;
    return request;
}

VantryHTTPRequestHandle VantryHTTPClient::postJSON(std::vector<std::uint8_t> json, std::string url, std::int64_t limit,
                                                   VantryHTTPCompletion completion) {
    return perform(jsonRequest(std::move(json), std::move(url)), limit, std::move(completion));
}

namespace {

// The handle of a request started from a task, and whether the task was cancelled before it was
// there to be cancelled.
struct AwaitedRequest {
    std::mutex mutex;
    bool cancelled = false;
    VantryHTTPRequestHandle handle;

    void cancel() {
        VantryHTTPRequestHandle current;
        {
            std::lock_guard guard(mutex);
            cancelled = true;
            current = handle;
        }
        current.cancel();
    }
    void started(VantryHTTPRequestHandle started) {
        bool cancelNow;
        {
            std::lock_guard guard(mutex);
            handle = started;
            cancelNow = cancelled;
        }
        if (cancelNow) started.cancel();
    }
};

platform::Task<VantryHTTPResult> performAndWait(VantryHTTPTransport* transport, VantryHTTPRequest request,
                                                std::int64_t limit, std::shared_ptr<AwaitedRequest> awaited) {
    auto registration = [&](platform::Continuation<VantryHTTPResult> continuation) {
        awaited->started(transport->perform(std::move(request), limit, [continuation](VantryHTTPResult result) {
            continuation.resume(std::move(result));
        }));
    };
    co_return co_await platform::withContinuation<VantryHTTPResult>(std::move(registration));
}

} // namespace

platform::Task<VantryHTTPResponse> awaitHTTPResponse(VantryHTTPTransport& transport, VantryHTTPRequest request,
                                                     std::int64_t limit) {
    auto context = co_await platform::currentTaskContext();
    if (context->cancellation->isCancelled()) throw platform::CancellationError();
    auto awaited = std::make_shared<AwaitedRequest>();
    auto onCancel = [awaited] { awaited->cancel(); };
    auto operation = performAndWait(&transport, std::move(request), limit, awaited);
    auto handled = platform::withCancellationHandler<VantryHTTPResult>(std::move(operation), std::move(onCancel));
    // The request's own result decides: a cancel that reached it before it ended made it
    // VantryHTTPCancelled, and one that came later (the reply already on its way on the loop)
    // leaves the reply standing, so that a caller can still act on what the service accepted.
    VantryHTTPResult result = co_await std::move(handled);
    if (std::holds_alternative<VantryHTTPCancelled>(result)) throw platform::CancellationError();
    if (auto* error = std::get_if<VantryError>(&result)) throw *error;
    co_return std::get<VantryHTTPResponse>(std::move(result));
}
