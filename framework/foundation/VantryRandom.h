#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Fills `count` bytes at `buffer` from the system's secure random generator (getrandom(2)).
// Returns 0 on success, -1 without touching anything when `buffer` is null or `count` is 0 or
// above 4,096, and the system's error number when the generator fails.
extern "C" std::int32_t vantry_secure_random(void* buffer, std::size_t count);

// Random bytes and URL-safe random text from the system's secure random generator.
namespace VantrySecureRandom {

// `count` random bytes; throws VantrySecurityError::invalidConfiguration() unless `count` lies in
// 1 to 4,096 and VantrySecurityError::random(status) when the generator fails.
std::vector<std::uint8_t> bytes(int count);

// `count` random bytes as unpadded base64url text (RFC 4648, section 5); throws as bytes().
std::string base64URL(int count);

// data as unpadded base64url text.
std::string base64URLEncoded(std::span<const std::uint8_t> data);

} // namespace VantrySecureRandom
