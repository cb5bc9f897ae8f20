#pragma once

#include "framework/foundation/VantrySecretStore.h"

#include <memory>
#include <string_view>
#include <system_error>

namespace platform {
class SecretBackend;
}

// The category of the errors that legacyMacOS stores throw: std::system_error whose code is the
// keychain status.
const std::error_category& vantryOSStatusCategory() noexcept;

// Byte values kept by account name under one service name in the session's Secret Service.
// A plain value: copies share the same backend, and everything lives in the secret store.
class VantryKeychainSecretStore : public VantrySecretStore {
public:
    enum class Storage {
        // Values of 1 to 1,048,576 bytes; failures throw VantrySecurityError::operation(status).
        deviceOnly,
        // No size rule; failures throw std::system_error in vantryOSStatusCategory().
        legacyMacOS,
    };

    // Throws VantrySecurityError::invalidConfiguration() when `service` breaks the name rule.
    // Without a backend the store uses the session's Secret Service.
    explicit VantryKeychainSecretStore(std::string service, Storage storage = Storage::deviceOnly,
                                       std::shared_ptr<platform::SecretBackend> backend = nullptr);

    const std::string& service() const noexcept { return service_; }
    Storage storage() const noexcept { return storage_; }

    std::optional<std::vector<std::uint8_t>> read(const std::string& account) const override;
    void write(const std::vector<std::uint8_t>& data, const std::string& account) const override;
    void deleteValue(const std::string& account) const override;

    // Service and account names: not empty, at most 512 bytes of valid UTF-8, and no control or
    // format characters (general categories Cc and Cf).
    static bool isValidName(std::string_view name);

private:
    [[noreturn]] void fail(std::int32_t status) const;

    std::string service_;
    Storage storage_;
    std::shared_ptr<platform::SecretBackend> backend_;
};
