#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A 128-bit universally unique identifier, held as its 16 bytes in text order.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A version 4, variant 1 identifier from the kernel's random source (getrandom(2)); throws
    // std::system_error when the kernel refuses.
    static Uuid random();
    // The 8-4-4-4-12 hexadecimal form, digits in either case; nothing else (no braces, no URN
    // prefix, no white space).
    static std::optional<Uuid> parse(std::string_view text);
    // Upper-case 8-4-4-4-12 text, as the stored files use.
    std::string text() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

} // namespace platform

template <> struct std::hash<platform::Uuid> {
    std::size_t operator()(const platform::Uuid& uuid) const noexcept {
        // FNV-1a over the bytes.
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const std::uint8_t byte : uuid.bytes) hash = (hash ^ byte) * 0x100000001b3ull;
        return static_cast<std::size_t>(hash);
    }
};
