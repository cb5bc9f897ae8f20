/*
 * Draws random bytes from the kernel and turns them into URL-safe text. The C function fills a
 * caller's buffer and reports a status, bytes() turns that status into exceptions, and base64URL()
 * encodes what bytes() returns.
 */
#include "framework/foundation/VantryRandom.h"

#include "framework/foundation/VantrySecretStore.h"

#include <cerrno>
#include <sys/random.h>

extern "C" std::int32_t vantry_secure_random(void* buffer, std::size_t count) {
    if (!buffer || count == 0 || count > 4096) return -1;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    while (filled < count) {
        // getrandom may deliver fewer bytes than asked for, so the loop continues behind those
        // already filled. An interrupted call is simply repeated.
        const ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno != 0 ? errno : 1;
        }
        filled += static_cast<std::size_t>(got);
    }
    return 0;
}

namespace VantrySecureRandom {

std::vector<std::uint8_t> bytes(int count) {
    // Checked before the cast, which would turn a negative count into a huge size.
    if (count < 1 || count > 4096) throw VantrySecurityError::invalidConfiguration();
    std::vector<std::uint8_t> result(static_cast<std::size_t>(count), 0);
    if (const auto status = vantry_secure_random(result.data(), result.size()); status != 0)
        throw VantrySecurityError::random(status);
    return result;
}

std::string base64URL(int count) { return base64URLEncoded(bytes(count)); }

std::string base64URLEncoded(std::span<const std::uint8_t> data) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    // The exact unpadded length, rounded up: 1 byte needs 2 characters, 2 need 3 and 3 need 4.
    text.reserve((data.size() * 4 + 2) / 3);
    std::size_t index = 0;
    for (; index + 3 <= data.size(); index += 3) {
        const std::uint32_t group = (data[index] << 16) | (data[index + 1] << 8) | data[index + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    const std::size_t rest = data.size() - index;
    if (rest > 0) {
        // Missing bytes count as zero bits and no padding is added: the single byte 0xFF gives
        // "_w".
        std::uint32_t group = data[index] << 16;
        if (rest == 2) group |= data[index + 1] << 8;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        if (rest == 2) text += alphabet[(group >> 6) & 63];
    }
    return text;
}

} // namespace VantrySecureRandom
