#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

// Whole texts read as numbers, in the C locale; nothing is trimmed.
namespace VantryNumberText {

// An optional "+" or "-" and ASCII digits within the signed 64-bit range.
inline std::optional<std::int64_t> signedDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// ASCII digits only, within the signed 64-bit range, above 0 ("007" is 7).
inline std::optional<std::int64_t> positiveDecimal(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto value = signedDecimal(text);
    if (!value || *value <= 0) return std::nullopt;
    return value;
}

// A finite decimal number (an optional "+" or "-", digits with an optional fraction and exponent).
inline std::optional<double> finiteNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace VantryNumberText
