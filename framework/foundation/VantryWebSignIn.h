#pragma once

#include "framework/foundation/VantrySecretStore.h"
#include "platform/core/DesktopOpener.h"
#include "platform/core/Task.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Web sign-in for the OAuth 2.0 authorization-code flow with Proof Key for Code Exchange (RFC 7636,
// challenge method S256). A VantryPKCERequest prepares one authorization request and checks the
// redirect that comes back; VantryWebAuthentication opens the request in the user's browser and
// gives the authorization code. Exchanging the code for tokens is the caller's: it keeps the
// request's codeVerifier for that.

// Writes the SHA-256 digest (FIPS 180-4) of `count` bytes at `input` into the 32 bytes at `output`.
// Returns 0 on success, -1 when `count` is 0 or above 2,147,483,647 or a pointer is missing, and -2
// when the digest routine fails.
extern "C" std::int32_t vantry_sha256(const void* input, std::size_t count, std::uint8_t* output);

// Why a sign-in ended without a code (a cancelled one ends with platform::CancellationError).
class VantryAuthenticationError : public std::exception {
public:
    enum class Kind { callbackRejected, unavailable, alreadySigningIn };

    static VantryAuthenticationError callbackRejected() { return VantryAuthenticationError(Kind::callbackRejected); }
    static VantryAuthenticationError unavailable() { return VantryAuthenticationError(Kind::unavailable); }
    static VantryAuthenticationError alreadySigningIn() { return VantryAuthenticationError(Kind::alreadySigningIn); }

    Kind kind() const noexcept { return kind_; }
    // The sentence for the user.
    const char* errorDescription() const noexcept;
    const char* what() const noexcept override { return errorDescription(); }

    friend bool operator==(const VantryAuthenticationError& a, const VantryAuthenticationError& b) noexcept {
        return a.kind_ == b.kind_;
    }

private:
    explicit VantryAuthenticationError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

// One authorization request. URLs are held as their absolute text.
struct VantryPKCERequest {
    std::string authorizationURL; // the complete address to open, query included
    std::string redirectURL;      // where the provider sends the user back
    std::string codeVerifier;     // 43 to 128 unreserved characters
    std::string state;            // the anti-forgery state, 43 to 128 unreserved characters

    // The two host names an authorization endpoint may have: the service host and its parent
    // domain.
    static const std::string trustedHosts[2];
    // A callback URL longer than this is refused before it is read.
    static constexpr std::size_t maximumCallbackBytes = 16'384;

    // A new verifier and state, each from 32 secure random bytes. Throws VantrySecurityError:
    // random(status) when the random source fails, and as the constructor below.
    VantryPKCERequest(std::string_view authorizationEndpoint, std::string_view clientID, std::string_view redirectURL,
                      std::string_view scope);
    // Checks everything and builds the authorization URL. Throws
    // VantrySecurityError::invalidConfiguration() for a broken rule and hashing() when the
    // challenge cannot be computed.
    VantryPKCERequest(std::string_view authorizationEndpoint, std::string_view clientID, std::string_view redirectURL,
                      std::string_view scope, std::string_view verifier, std::string_view state);

    // The authorization code a callback URL carries for this request; throws
    // VantryAuthenticationError::callbackRejected() when any check fails. The URL is outside input.
    std::string authorizationCode(std::string_view from) const;

    // Whether url carries exactly one "state" item, equal to this request's state: whether it
    // answers this request at all (it may still be rejected).
    bool isAnswer(std::string_view url) const;

    // The S256 challenge of a verifier: its SHA-256 in unpadded base64url (43 characters).
    // Throws VantrySecurityError::hashing() when the digest fails.
    static std::string challenge(std::string_view verifier);
};

// Runs one sign-in at a time in the user's browser. The browser is told the authorization URL and
// reports nothing back (a tab has no close signal): a sign-in ends with the callback the provider
// sends to the redirect address (handed in through handleCallback), or with cancel().
// Main thread only.
class VantryWebAuthentication {
public:
    explicit VantryWebAuthentication(platform::DesktopOpener& opener);
    // A sign-in still pending ends with platform::CancellationError.
    ~VantryWebAuthentication();

    VantryWebAuthentication(const VantryWebAuthentication&) = delete;
    VantryWebAuthentication& operator=(const VantryWebAuthentication&) = delete;

    // Opens request's authorization URL in the browser and gives the authorization code. Throws
    // VantryAuthenticationError: alreadySigningIn while another sign-in is pending (leaving it
    // alone), unavailable when the browser cannot be started, callbackRejected for a callback that
    // fails the request's checks; platform::CancellationError when the awaiting task or the
    // sign-in is cancelled, or when this object goes before the sign-in has ended.
    platform::Task<std::string> authorize(VantryPKCERequest request);

    // Cancels the pending sign-in, if any.
    void cancel();

    // A URL that arrived at the redirect address. It finishes the pending sign-in when it carries
    // that sign-in's state (with its code, or rejected by its checks); anything else, or no pending
    // sign-in, changes nothing. Returns whether it finished one.
    bool handleCallback(std::string_view url);

    bool isSigningIn() const { return pending_.has_value(); }

private:
    struct Pending {
        std::uint64_t identifier;
        VantryPKCERequest request;
        platform::Continuation<std::string> continuation;
    };
    struct Shared;

    static platform::Task<std::string> run(std::weak_ptr<Shared> shared, VantryPKCERequest request);
    void begin(std::uint64_t identifier, VantryPKCERequest request, platform::Continuation<std::string> continuation);
    void finish(std::uint64_t identifier, std::exception_ptr error, std::optional<std::string> code);
    void cancel(std::uint64_t identifier);

    platform::DesktopOpener& opener_;
    std::optional<Pending> pending_;
    std::uint64_t lastIdentifier_ = 0;
    // What closures hold weakly: gone with this object.
    std::shared_ptr<Shared> shared_;
};
