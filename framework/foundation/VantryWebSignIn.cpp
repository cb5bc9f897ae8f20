/*
 * Builds an authorization URL, opens it in the browser and turns the redirect that comes back into
 * a code for the waiting task. authorize() starts run(), which numbers the sign-in, suspends and
 * has begin() keep the request and its continuation in pending_. handleCallback(), cancel(), a
 * failed opening and the destructor all end in finish(), which acts only if that number is still
 * the pending one. Closures reach the object through Shared, so they may outlive it. The helpers
 * in the unnamed namespace split and check the URLs on both the way out and the way back.
 */
#include "framework/foundation/VantryWebSignIn.h"

#include "framework/foundation/TextCut.h"
#include "framework/foundation/VantryRandom.h"
#include "framework/foundation/VantryURLParts.h"
#include "platform/core/BuildConstants.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Sha256.h"
#include "platform/core/Utf8.h"

#include <array>
#include <utility>
#include <vector>

extern "C" std::int32_t vantry_sha256(const void* input, std::size_t count, std::uint8_t* output) {
    if (!input || !output || count == 0 || count > 2'147'483'647u) return -1;
    try {
        const auto digest = platform::sha256({static_cast<const std::uint8_t*>(input), count});
        std::copy(digest.begin(), digest.end(), output);
    } catch (...) {
        // No exception may leave through the C interface, so whatever the digest routine throws
        // becomes a number.
        return -2;
    }
    return 0;
}

namespace {

constexpr std::size_t maximumClientIDBytes = 256;
constexpr std::size_t maximumScopeBytes = 512;
constexpr std::size_t maximumCodeBytes = 4'096;

using VantryURLText::isUnreserved;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that isHexDigit() accepts. For 'f' the result is 102 - 97 + 10 = 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

using VantryURLText::asciiLowercased;

using TextCut::isFreeOfControlCharacters;

// 43 to 128 unreserved characters: the verifier and state rule.
bool isPKCEText(std::string_view text) {
    if (text.size() < 43 || text.size() > 128) return false;
    for (const char c : text)
        if (!isUnreserved(c)) return false;
    return true;
}

// Percent-decoded text; none when the bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // A percent sign is decoded only with two hex digits after it, so "%4" at the end or "%zz"
        // stays as written instead of failing. "%41" becomes 4 * 16 + 1 = 65, the letter A, and
        // "+" stays a plus sign.
        if (text[index] == '%' && index + 2 < text.size() && isHexDigit(text[index + 1]) &&
            isHexDigit(text[index + 2])) {
            result += static_cast<char>(hexValue(text[index + 1]) * 16 + hexValue(text[index + 2]));
            index += 2;
        } else {
            result += text[index];
        }
    }
    if (!platform::isValidUTF8(result)) return std::nullopt;
    return result;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value; // none for an item without "="
};

// The items of a query split at "&", each at its first "="; none when any part is not UTF-8.
std::optional<std::vector<QueryItem>> queryItems(std::string_view query) {
    std::vector<QueryItem> items;
    std::size_t start = 0;
    // The loop runs once even for an empty query, which gives one item with an empty name and no
    // value. "a=1&b&c=x=y" gives a with "1", b with no value and c with "x=y".
    while (true) {
        const auto end = query.find('&', start);
        const auto item = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto equals = item.find('=');
        // Decoding comes after the split, so an escaped "&" or "=" stays part of its name or
        // value. Without an "=", equals is npos and substr takes the whole item.
        auto name = percentDecoded(item.substr(0, equals));
        if (!name) return std::nullopt;
        QueryItem decoded{std::move(*name), std::nullopt};
        if (equals != std::string_view::npos) {
            decoded.value = percentDecoded(item.substr(equals + 1));
            if (!decoded.value) return std::nullopt;
        }
        items.push_back(std::move(decoded));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return items;
}

bool isTrustedEndpoint(const VantryURLParts& endpoint) {
    if (asciiLowercased(endpoint.scheme) != "https") return false;
    const auto host = asciiLowercased(endpoint.host);
    if (host != VantryPKCERequest::trustedHosts[0] && host != VantryPKCERequest::trustedHosts[1]) return false;
    if (endpoint.hasCredentials()) return false;
    // A written port must come to 443 once leading zeros are dropped: "0443" passes, while "8443",
    // "0" and an empty port do not.
    if (endpoint.port) {
        const auto& port = *endpoint.port;
        const auto digits = port.find_first_not_of('0');
        if (digits == std::string::npos || port.substr(digits) != "443") return false;
    }
    // The constructor appends its own "?" and items to this text, so a query or fragment already
    // there would spoil the address.
    return !endpoint.query && !endpoint.fragment;
}

bool isRedirect(const VantryURLParts& redirect) {
    // The scheme must hold a dot, as in "com.example.app"; a single word such as "myapp" is
    // refused.
    if (redirect.scheme.find('.') == std::string::npos) return false;
    const auto scheme = asciiLowercased(redirect.scheme);
    for (const char* refused : {"http", "https", "file", "data", "javascript"})
        if (scheme == refused) return false;
    if (redirect.host.empty() || redirect.path.empty()) return false;
    return !redirect.query && !redirect.fragment && !redirect.hasCredentials() && !redirect.port;
}

// The items of a callback URL that is not too long and reads as a URL with a query.
std::optional<std::pair<VantryURLParts, std::vector<QueryItem>>> callbackParts(std::string_view url) {
    if (url.size() > VantryPKCERequest::maximumCallbackBytes) return std::nullopt;
    auto parts = VantryURLParts::read(url);
    if (!parts || !parts->query) return std::nullopt;
    auto items = queryItems(*parts->query);
    if (!items) return std::nullopt;
    return std::pair{std::move(*parts), std::move(*items)};
}

// The items named name.
std::vector<const QueryItem*> itemsNamed(const std::vector<QueryItem>& items, std::string_view name) {
    // The pointers lead into items, so they hold only while that vector lives unchanged.
    std::vector<const QueryItem*> found;
    for (const auto& item : items)
        if (item.name == name) found.push_back(&item);
    return found;
}

} // namespace

const char* VantryAuthenticationError::errorDescription() const noexcept {
    switch (kind_) {
    case Kind::callbackRejected: return "The sign-in response could not be verified. Start sign-in again.";
    case Kind::unavailable: return "The system sign-in window could not be opened. Please try again.";
    case Kind::alreadySigningIn: break;
    }
    return "A sign-in request is already open. Complete or cancel it first.";
}

// Lower-cased because isTrustedEndpoint() compares them with a lower-cased host. The second entry
// drops the first label: "login.example.com" gives "example.com". Without a dot, find() returns
// npos and npos + 1 wraps to 0, so both entries are the same.
const std::string VantryPKCERequest::trustedHosts[2] = {
    asciiLowercased(platform::BuildConstants::serviceHost),
    asciiLowercased(std::string_view(platform::BuildConstants::serviceHost)
                        .substr(std::string_view(platform::BuildConstants::serviceHost).find('.') + 1)),
};

std::string VantryPKCERequest::challenge(std::string_view verifier) {
    std::array<std::uint8_t, 32> digest{};
    if (vantry_sha256(verifier.data(), verifier.size(), digest.data()) != 0) throw VantrySecurityError::hashing();
    return VantrySecureRandom::base64URLEncoded(digest);
}

// Thirty-two bytes are 256 bits, which take 43 base64url characters at 6 bits each, exactly the
// lower bound of isPKCEText(). The state travels in the URL, so the verifier is drawn separately
// from it.
VantryPKCERequest::VantryPKCERequest(std::string_view authorizationEndpoint, std::string_view clientID,
                                     std::string_view redirectURL, std::string_view scope)
    : VantryPKCERequest(authorizationEndpoint, clientID, redirectURL, scope, VantrySecureRandom::base64URL(32),
                        VantrySecureRandom::base64URL(32)) {}

VantryPKCERequest::VantryPKCERequest(std::string_view authorizationEndpoint, std::string_view clientID,
                                     std::string_view redirectURL, std::string_view scope, std::string_view verifier,
                                     std::string_view state)
    : redirectURL(redirectURL), codeVerifier(verifier), state(state) {
    const auto invalid = VantrySecurityError::invalidConfiguration();
    const auto endpoint = VantryURLParts::read(authorizationEndpoint);
    if (!endpoint || !isTrustedEndpoint(*endpoint)) throw invalid;
    if (clientID.empty() || clientID.size() > maximumClientIDBytes || !isFreeOfControlCharacters(clientID))
        throw invalid;
    if (scope.empty() || scope.size() > maximumScopeBytes || !isFreeOfControlCharacters(scope)) throw invalid;
    const auto redirect = VantryURLParts::read(redirectURL);
    if (!redirect || !isRedirect(*redirect)) throw invalid;
    if (!isPKCEText(verifier) || !isPKCEText(state)) throw invalid;

    const std::pair<const char*, std::string> items[] = {
        {"response_type", "code"},
        {"client_id", std::string(clientID)},
        {"redirect_uri", std::string(redirectURL)},
        {"scope", std::string(scope)},
        {"state", std::string(state)},
        {"code_challenge", challenge(verifier)},
        {"code_challenge_method", "S256"},
    };
    authorizationURL = std::string(authorizationEndpoint);
    char separator = '?';
    for (const auto& [name, value] : items) {
        authorizationURL += separator;
        authorizationURL += name;
        authorizationURL += '=';
        // Values are encoded so that a space, "&" or "=" inside one cannot end it or start another
        // item; the names are fixed plain text.
        authorizationURL += VantryURLText::percentEncoded(value);
        separator = '&';
    }
}

std::string VantryPKCERequest::authorizationCode(std::string_view from) const {
    const auto rejected = VantryAuthenticationError::callbackRejected();
    const auto callback = callbackParts(from);
    const auto redirect = VantryURLParts::read(redirectURL);
    if (!callback || !redirect) throw rejected;
    const auto& [parts, items] = *callback;
    if (parts.scheme != redirect->scheme || parts.host != redirect->host || parts.path != redirect->path)
        throw rejected;
    if (parts.port || parts.hasCredentials() || parts.fragment) throw rejected;
    const auto states = itemsNamed(items, "state");
    const auto codes = itemsNamed(items, "code");
    // A repeated state or code is refused, since nothing tells which of them is meant, and so is a
    // callback that reports an error even if it also carries a code.
    if (states.size() != 1 || codes.size() != 1 || !itemsNamed(items, "error").empty()) throw rejected;
    if (states.front()->value != state) throw rejected;
    const auto& code = codes.front()->value;
    if (!code || code->empty() || code->size() > maximumCodeBytes || !isFreeOfControlCharacters(*code)) throw rejected;
    return *code;
}

bool VantryPKCERequest::isAnswer(std::string_view url) const {
    // Looks at the state alone, so a provider's refusal such as "?error=access_denied&state=..."
    // with the right state counts as an answer and ends the sign-in through authorizationCode(),
    // while a URL with a foreign state leaves it waiting.
    const auto callback = callbackParts(url);
    if (!callback) return false;
    const auto states = itemsNamed(callback->second, "state");
    return states.size() == 1 && states.front()->value == state;
}

// ---- The sign-in -----------------------------------------------------------------------------

// What the sign-in's closures reach the object through: the object clears owner as it goes, and
// a closure that still holds this finds null (a closure posted before the object went may run
// after it, and a suspended run() may hold this).
struct VantryWebAuthentication::Shared {
    VantryWebAuthentication* owner;
};

VantryWebAuthentication::VantryWebAuthentication(platform::DesktopOpener& opener)
    : opener_(opener), shared_(std::make_shared<Shared>(Shared{this})) {}

VantryWebAuthentication::~VantryWebAuthentication() {
    // Cleared first, so that a late closure or the resumed task finds no owner to call into.
    shared_->owner = nullptr;
    if (pending_) finish(pending_->identifier, std::make_exception_ptr(platform::CancellationError()), std::nullopt);
}

platform::Task<std::string> VantryWebAuthentication::authorize(VantryPKCERequest request) {
    return run(shared_, std::move(request));
}

platform::Task<std::string> VantryWebAuthentication::run(std::weak_ptr<Shared> weak, VantryPKCERequest request) {
    const auto context = co_await platform::currentTaskContext();
    std::uint64_t identifier = 0;
    {
        // Held only until the suspension below, so that the object's end is seen at once.
        const auto shared = weak.lock();
        if (!shared || !shared->owner) throw platform::CancellationError();
        VantryWebAuthentication& self = *shared->owner;
        if (self.pending_) throw VantryAuthenticationError::alreadySigningIn();
        identifier = ++self.lastIdentifier_;
    }

    platform::MainLoop* loop = context->environment.loop;
    // Runs on the cancelling thread: only hands the cancellation to the main loop.
    std::function<void()> onCancel = [weak, identifier, loop] {
        // By the time this runs the sign-in may be over. If number 3 has ended and 4 is pending,
        // cancel(3) changes nothing.
        loop->post([weak, identifier] {
            if (const auto alive = weak.lock(); alive && alive->owner) alive->owner->cancel(identifier);
        });
    };
    // A coroutine copies its parameters into its own frame but not a lambda's captures, which
    // would die with this temporary closure. Hence everything is passed as an argument and nothing
    // is captured.
    auto waiting = [](std::weak_ptr<Shared> weak, std::uint64_t identifier, VantryPKCERequest request,
                      std::shared_ptr<platform::TaskCancellation> cancellation) -> platform::Task<std::string> {
        // Capturing by reference works because the names belong to the surrounding coroutine's
        // frame, which stays alive while it is suspended below.
        auto registration = [&](platform::Continuation<std::string> continuation) {
            const auto alive = weak.lock();
            // A cancellation that came before begin() had nothing pending to end, so it is caught
            // here. The continuation must be resumed on this path too, or the awaiting task would
            // never wake.
            if (cancellation->isCancelled() || !alive || !alive->owner) {
                continuation.resumeThrowing(platform::CancellationError());
                return;
            }
            alive->owner->begin(identifier, std::move(request), std::move(continuation));
        };
        co_return co_await platform::withContinuation<std::string>(std::move(registration));
    }(weak, identifier, std::move(request), context->cancellation);
    co_return co_await platform::withCancellationHandler<std::string>(std::move(waiting), std::move(onCancel));
}

void VantryWebAuthentication::begin(std::uint64_t identifier, VantryPKCERequest request,
                                    platform::Continuation<std::string> continuation) {
    // Copied before the request is moved away, and kept apart from pending_, which finish() may
    // empty while the opener is still at work.
    const std::string address = request.authorizationURL;
    // Stored before the browser is asked, so that a failure reported at once already finds the
    // sign-in to end.
    pending_.emplace(Pending{identifier, std::move(request), std::move(continuation)});
    const auto notOpened = [weak = std::weak_ptr<Shared>(shared_), identifier] {
        if (const auto shared = weak.lock(); shared && shared->owner)
            shared->owner->finish(identifier, std::make_exception_ptr(VantryAuthenticationError::unavailable()),
                                  std::nullopt);
    };
    // If the opener both calls notOpened and returns false, the second call finds no matching
    // sign-in and does nothing.
    if (!opener_.openURL(address, notOpened)) notOpened();
}

void VantryWebAuthentication::finish(std::uint64_t identifier, std::exception_ptr error,
                                     std::optional<std::string> code) {
    // Whoever comes first ends the sign-in; a later callback, cancellation or failure with the
    // same number returns here, so the continuation is resumed once.
    if (!pending_ || pending_->identifier != identifier) return;
    // The continuation is taken out and pending_ emptied before resuming, so code that runs on
    // resumption sees no sign-in open and may start the next. Without an error, code must hold a
    // value.
    const auto continuation = std::move(pending_->continuation);
    pending_.reset();
    if (error)
        continuation.resume(error);
    else
        continuation.resume(std::move(*code));
}

void VantryWebAuthentication::cancel() {
    if (pending_) cancel(pending_->identifier);
}

void VantryWebAuthentication::cancel(std::uint64_t identifier) {
    finish(identifier, std::make_exception_ptr(platform::CancellationError()), std::nullopt);
}

bool VantryWebAuthentication::handleCallback(std::string_view url) {
    if (!pending_ || !pending_->request.isAnswer(url)) return false;
    // finish() empties pending_, so the number is kept apart from it.
    const auto identifier = pending_->identifier;
    try {
        auto code = pending_->request.authorizationCode(url);
        finish(identifier, nullptr, std::move(code));
    } catch (const VantryAuthenticationError& error) {
        finish(identifier, std::make_exception_ptr(error), std::nullopt);
    }
    return true;
}
