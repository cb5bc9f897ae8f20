/*
 * Turns version texts into lists of numbers and compares them number by number, under the rule the
 * policy picks. Both rules split the text with pieces() and read digits with decimal(). Text that
 * breaks the rule gives no value, and a comparison with it gives none either.
 */
#include "framework/online/VantryFeedPolicy.h"

#include <algorithm>
#include <limits>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The pieces of text between the dots, empty ones kept.
std::vector<std::string_view> pieces(std::string_view text) {
    // There is at least one piece: an empty text gives one empty piece, and "1." gives "1" and an
    // empty one.
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            result.push_back(text.substr(start));
            return result;
        }
        result.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// The decimal value of digits (all ASCII digits), none past `maximum`.
std::optional<std::int64_t> decimal(std::string_view digits, std::int64_t maximum) {
    std::int64_t value = 0;
    for (const char c : digits) {
        const int digit = c - '0';
        // Tests before multiplying, so value cannot overflow. With a maximum of 1,000,000 and
        // value 100,000, the digit 0 passes (limit 100,000) and the digit 1 is refused (limit
        // 99,999).
        if (value > (maximum - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::vector<std::int64_t>> publicComponents(std::string_view text) {
    if (text.size() > 40) return std::nullopt;
    const auto parts = pieces(text);
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::int64_t> result;
    for (const std::string_view part : parts) {
        // The whole piece must be digits, so "2.0b5" is refused here although the desktop rule
        // reads it.
        if (part.empty() || !std::all_of(part.begin(), part.end(), isDigit)) return std::nullopt;
        const auto value = decimal(part, std::numeric_limits<std::int64_t>::max());
        if (!value) return std::nullopt;
        result.push_back(*value);
    }
    return result;
}

} // namespace

namespace VantryVersion {

std::optional<std::vector<std::int64_t>> components(std::string_view text) {
    const auto parts = pieces(text);
    if (parts.empty() || parts.size() > 8) return std::nullopt;
    std::vector<std::int64_t> result;
    // Later pieces count towards the limit of 8 but are not read: "1.2.3.x" gives 1, 2, 3.
    for (std::size_t index = 0; index < parts.size() && index < 3; ++index) {
        const std::string_view part = parts[index];
        const std::size_t run = std::find_if_not(part.begin(), part.end(), isDigit) - part.begin();
        if (run == 0) return std::nullopt;
        const auto value = decimal(part.substr(0, run), 1'000'000);
        if (!value) return std::nullopt;
        result.push_back(*value);
    }
    result.resize(3, 0);
    return result;
}

} // namespace VantryVersion

std::optional<std::vector<std::int64_t>> versionComponents(VantryFeedPolicy policy, std::string_view text) {
    return policy == VantryFeedPolicy::legacyDesktop ? VantryVersion::components(text) : publicComponents(text);
}

std::optional<VantryVersionOrder> compareVersions(VantryFeedPolicy policy, std::string_view first,
                                                  std::string_view second) {
    const auto a = versionComponents(policy, first);
    const auto b = versionComponents(policy, second);
    if (!a || !b) return std::nullopt;
    for (std::size_t index = 0; index < std::max(a->size(), b->size()); ++index) {
        const std::int64_t left = index < a->size() ? (*a)[index] : 0;
        const std::int64_t right = index < b->size() ? (*b)[index] : 0;
        if (left != right) return left > right ? VantryVersionOrder::descending : VantryVersionOrder::ascending;
    }
    return VantryVersionOrder::same;
}
