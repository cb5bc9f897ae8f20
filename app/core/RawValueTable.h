#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace tumbletoe {

// The texts of a closed set, one row per case in case order: the texts are what settings,
// status dictionaries and stored files hold, the enumeration is what the code compares. Define a
// table as a constexpr object next to the conversions and check `inCaseOrder()` with a
// static_assert, so that `rawValue` can index it.
template <typename Enum, std::size_t N> struct RawValueTable {
    std::array<std::pair<Enum, std::string_view>, N> rows;

    // Row i holds the case whose underlying value is i.
    constexpr bool inCaseOrder() const {
        for (std::size_t index = 0; index < N; ++index) {
            if (static_cast<std::size_t>(rows[index].first) != index) return false;
        }
        return true;
    }

    // The case's text; the first row's text for a value outside the set.
    constexpr std::string_view rawValue(Enum value) const {
        const auto index = static_cast<std::size_t>(value);
        return index < N ? rows[index].second : rows[0].second;
    }

    // The case named exactly by `text`; none for any other text.
    constexpr std::optional<Enum> fromRawValue(std::string_view text) const {
        for (const auto& [value, name] : rows) {
            if (name == text) return value;
        }
        return std::nullopt;
    }
};

} // namespace tumbletoe
