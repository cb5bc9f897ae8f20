/*
 * Hashes a byte span in one call to OpenSSL's digest interface and builds the hexadecimal text
 * from that same result, so a failed digest throws from either function.
 */
#include "platform/core/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        throw std::runtime_error("The SHA-256 digest could not be computed.");
    return digest;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const std::uint8_t byte : sha256(bytes)) {
        // High nibble first, so the byte 0x0A gives 0a and keeps its leading zero.
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

} // namespace platform
