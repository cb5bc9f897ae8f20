/*
 * Fills 16 bytes from the kernel or from 36-character text and writes them back as text, both text
 * directions sharing one byte and dash order, so parsed text comes back unchanged except for
 * letter case.
 */
#include "platform/core/Uuid.h"

#include <cerrno>
#include <system_error>
#include <sys/random.h>

namespace platform {

namespace {

constexpr bool isDashAt(std::size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Uuid Uuid::random() {
    Uuid uuid;
    std::size_t filled = 0;
    // getrandom may give fewer bytes than asked, so each pass asks for the rest; an interrupting
    // signal (EINTR) only repeats the call.
    while (filled < uuid.bytes.size()) {
        const ssize_t got = ::getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    // The masks keep the low random bits: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte 8.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40); // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80); // variant 1
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (isDashAt(index)) {
            if (text[index] != '-') return std::nullopt;
            continue;
        }
        // Each run between dashes has an even number of digits, so a pair never spans a dash and
        // ++index stays inside the text. "A5" gives 10 << 4 | 5 = 165.
        const int high = hexValue(text[index]);
        const int low = hexValue(text[++index]);
        if (high < 0 || low < 0) return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return uuid;
}

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) text += '-';
        text += digits[bytes[index] >> 4];
        text += digits[bytes[index] & 0x0F];
    }
    return text;
}

} // namespace platform
