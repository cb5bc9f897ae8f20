/*
 * Stores, reads and deletes byte values through a secret backend, under a service name fixed at
 * construction and an account name given per call. Each operation turns the names into an item
 * with query(), which refuses a bad account name before the backend is reached, and then sorts the
 * returned status into success, absence or failure. Failures leave through fail(), where the
 * storage kind picks the exception type.
 */
#include "framework/foundation/VantryKeychainSecretStore.h"

#include "framework/foundation/TextCut.h"
#include "platform/secrets/SecretBackend.h"

namespace {

constexpr std::size_t nameByteLimit = 512;
constexpr std::size_t deviceOnlyValueLimit = 1'048'576;

class OSStatusCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "OSStatus"; }
    std::string message(int status) const override {
        return "The operation couldn\xE2\x80\x99t be completed. (OSStatus error " + std::to_string(status) + ".)";
    }
};

platform::SecretItemQuery query(const std::string& service, const std::string& account,
                                VantryKeychainSecretStore::Storage storage) {
    if (!VantryKeychainSecretStore::isValidName(account)) throw VantrySecurityError::invalidConfiguration();
    return {service, account, storage == VantryKeychainSecretStore::Storage::deviceOnly ? "device" : "legacy"};
}

} // namespace

const std::error_category& vantryOSStatusCategory() noexcept {
    // One object for the whole program: error categories compare by address, so a second instance
    // would make equal status codes unequal.
    static const OSStatusCategory category;
    return category;
}

bool VantryKeychainSecretStore::isValidName(std::string_view name) {
    return !name.empty() && name.size() <= nameByteLimit && TextCut::isFreeOfControlCharacters(name);
}

VantryKeychainSecretStore::VantryKeychainSecretStore(std::string service, Storage storage,
                                                     std::shared_ptr<platform::SecretBackend> backend)
    : service_(std::move(service)), storage_(storage), backend_(std::move(backend)) {
    // Reads service_, not the parameter, which has already been moved from.
    if (!isValidName(service_)) throw VantrySecurityError::invalidConfiguration();
    if (!backend_) backend_ = platform::secretServiceBackend();
}

void VantryKeychainSecretStore::fail(std::int32_t status) const {
    if (storage_ == Storage::deviceOnly) throw VantrySecurityError::operation(status);
    throw std::system_error(status, vantryOSStatusCategory());
}

std::optional<std::vector<std::uint8_t>> VantryKeychainSecretStore::read(const std::string& account) const {
    const auto item = query(service_, account, storage_);
    std::optional<std::vector<std::uint8_t>> data;
    const auto status = backend_->find(item, data);
    if (status == platform::SecretStatus::itemNotFound) return std::nullopt;
    if (status != platform::SecretStatus::success) fail(status);
    // Success without data is an error here; a legacyMacOS store returns it as an empty optional,
    // just like a missing item.
    if (!data && storage_ == Storage::deviceOnly) throw VantrySecurityError::operation(0);
    return data;
}

void VantryKeychainSecretStore::write(const std::vector<std::uint8_t>& data, const std::string& account) const {
    // Checked before the backend is called: 1,048,576 bytes pass, 1,048,577 do not.
    if (storage_ == Storage::deviceOnly && (data.empty() || data.size() > deviceOnlyValueLimit))
        throw VantrySecurityError::invalidConfiguration();
    const auto item = query(service_, account, storage_);
    auto status = backend_->update(item, data);
    // Update comes first so that an existing item is replaced; only a missing one is added, and
    // the second status then decides.
    if (status == platform::SecretStatus::itemNotFound) status = backend_->add(item, data);
    if (status != platform::SecretStatus::success) fail(status);
}

void VantryKeychainSecretStore::deleteValue(const std::string& account) const {
    const auto item = query(service_, account, storage_);
    const auto status = backend_->remove(item);
    // A missing item counts as deleted, so a repeated call succeeds.
    if (status != platform::SecretStatus::success && status != platform::SecretStatus::itemNotFound) fail(status);
}
