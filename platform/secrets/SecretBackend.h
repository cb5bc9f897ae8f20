#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where small secrets are kept: the desktop's Secret Service (libsecret) or, in tests, memory.
// Every operation answers with a status in the keychain's numbering, so callers map failures the
// same way everywhere. No operation ever logs a secret value.
namespace platform {

namespace SecretStatus {
constexpr std::int32_t success = 0;
constexpr std::int32_t itemNotFound = -25300;
constexpr std::int32_t notAvailable = -25291;          // no Secret Service (no bus, no daemon)
constexpr std::int32_t interactionNotAllowed = -25308; // the collection is locked
constexpr std::int32_t authorizationFailed = -25293;   // access refused or the unlock was dismissed
constexpr std::int32_t internalError = -2070;          // any other failure of the service
constexpr std::int32_t invalidParameter = -50;         // a name that is not UTF-8 text without NUL
} // namespace SecretStatus

// One item: the store's service name, the account name and the keychain that keeps it
// ("device" or "legacy"); items of different keychains never match.
struct SecretItemQuery {
    std::string service;
    std::string account;
    std::string keychain;

    // Whether all three names are UTF-8 text without NUL, as the Secret Service takes them. Every
    // operation answers invalidParameter at once for a query whose names are not.
    bool namesAreValid() const;

    friend bool operator==(const SecretItemQuery&, const SecretItemQuery&) = default;
};

class SecretBackend {
public:
    virtual ~SecretBackend() = default;

    // success with the bytes, success without bytes when the item holds no value, or itemNotFound.
    virtual std::int32_t find(const SecretItemQuery& query, std::optional<std::vector<std::uint8_t>>& data) = 0;
    // Replaces the value of an existing item in place; itemNotFound when there is none.
    virtual std::int32_t update(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) = 0;
    // Adds a new item.
    virtual std::int32_t add(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) = 0;
    // Removes the item; itemNotFound when there is none.
    virtual std::int32_t remove(const SecretItemQuery& query) = 0;
};

// How the Secret Service backend bounds its operations.
struct SecretServiceOptions {
    // All the round trips of one operation together, the wait for its turn behind another
    // thread's included. A service that owns its bus name but never answers would otherwise hold
    // each call for the bus's default timeout of 25 s, twice over for the first call of a process.
    std::chrono::milliseconds operationBound{2000};
};

// The session's Secret Service. Without a session bus, a Secret Service, or a default collection
// in it (a keyring still starting), every operation answers notAvailable, reads and removals as
// well as writes; so does one the service leaves unanswered for the operation bound, so a call
// may be made on the main thread; nothing is ever kept anywhere else. The program's backend, with
// the default options.
std::shared_ptr<SecretBackend> secretServiceBackend();
// A backend of its own with other options (tests bound a service that never answers tightly).
// Operations of all backends take turns.
std::shared_ptr<SecretBackend> makeSecretServiceBackend(const SecretServiceOptions& options);

} // namespace platform
