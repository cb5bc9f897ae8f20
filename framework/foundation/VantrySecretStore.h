#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// The error of the secret store, the secure random source and the web sign-in. Every case has a
// sentence for the user; the status is the store's or the random source's status code.
class VantrySecurityError : public std::exception {
public:
    enum class Kind { operation, random, invalidConfiguration, hashing };

    // A secret-store operation failed with `status` (0 when the store answered without bytes).
    static VantrySecurityError operation(std::int32_t status) { return {Kind::operation, status}; }
    // The secure random source failed with `status`.
    static VantrySecurityError random(std::int32_t status) { return {Kind::random, status}; }
    // A name, size, count or parameter was refused before anything was done.
    static VantrySecurityError invalidConfiguration() { return {Kind::invalidConfiguration, 0}; }
    // A digest could not be computed.
    static VantrySecurityError hashing() { return {Kind::hashing, 0}; }

    Kind kind() const noexcept { return kind_; }
    // The status of `operation` and `random`; 0 for the other cases.
    std::int32_t status() const noexcept { return status_; }
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const VantrySecurityError& a, const VantrySecurityError& b) noexcept {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

private:
    VantrySecurityError(Kind kind, std::int32_t status);

    Kind kind_;
    std::int32_t status_;
    std::string description_;
};

// Byte values kept by account name. Every operation may throw.
class VantrySecretStore {
public:
    virtual ~VantrySecretStore() = default;

    // The stored bytes of `account`, or nothing when there is no such value.
    virtual std::optional<std::vector<std::uint8_t>> read(const std::string& account) const = 0;
    // Stores `data` under `account`, replacing a value stored before.
    virtual void write(const std::vector<std::uint8_t>& data, const std::string& account) const = 0;
    // Removes the value of `account`; a missing value is no error.
    virtual void deleteValue(const std::string& account) const = 0;
};
