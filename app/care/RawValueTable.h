#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

// The two directions of an enum's raw-value table: one row per case with the text that stored
// records, summaries and the renderer use for it. A private helper of the care model's sources.
template <typename Enum, std::size_t count>
using RawValueTable = std::array<std::pair<Enum, std::string_view>, count>;

// The text of `value`; the first row's text for a value outside the table.
template <typename Enum, std::size_t count>
constexpr std::string_view rawValueIn(const RawValueTable<Enum, count>& table, Enum value) {
    for (const auto& [candidate, text] : table)
        if (candidate == value) return text;
    return table[0].second;
}

// The case whose text is exactly `text`; none for any other text.
template <typename Enum, std::size_t count>
constexpr std::optional<Enum> valueWithRawValue(const RawValueTable<Enum, count>& table, std::string_view text) {
    for (const auto& [value, candidate] : table)
        if (candidate == text) return value;
    return std::nullopt;
}
