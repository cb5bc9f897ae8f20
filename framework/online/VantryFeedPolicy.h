#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The two dialects of the maker's XML feeds, and how each reads and compares version numbers.
enum class VantryFeedPolicy {
    legacyDesktop, // the desktop dialect: versions by the desktop rule (VantryVersion::components)
    publicApp,     // the public application feeds: 1 to 4 pieces of digits only, at most 40 characters
};

// How the first version compares with the second: ascending when it is older, descending when newer.
enum class VantryVersionOrder { ascending, same, descending };

// The desktop version rule.
namespace VantryVersion {

// 1 to 8 pieces separated by "."; the first three are read by their leading ASCII digits (at least
// one, at most 1,000,000), the rest are not read; the result is filled up with zeros to three
// components. None when the text breaks the rule ("2.0b5" gives 2, 0, 0; "1..2" gives none).
std::optional<std::vector<std::int64_t>> components(std::string_view text);

} // namespace VantryVersion

// The version's components under the dialect, most significant first; none when it breaks the rule.
std::optional<std::vector<std::int64_t>> versionComponents(VantryFeedPolicy policy, std::string_view text);

// The first version against the second under the dialect, a missing component counting as 0; none
// when either cannot be read.
std::optional<VantryVersionOrder> compareVersions(VantryFeedPolicy policy, std::string_view first,
                                                  std::string_view second);
