#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// The SHA-256 digest of some bytes, and the same as 64 lower-case hexadecimal digits.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::span<const std::uint8_t> bytes);

} // namespace platform
