#pragma once

#include <optional>
#include <string_view>

namespace tumbletoe {

// The companion's mood in care mode. The care engine works it out from the diary, the renderer
// configuration carries its text, and the behaviour slows down while it is tired or unwell.
// Content, the mood of a companion with nothing to say, comes first.
enum class CareMood { content, unwell, hungry, lonely, tired, happy };

std::string_view rawValue(CareMood mood);
// The mood named exactly by `rawValue`; none for any other text.
std::optional<CareMood> careMoodFromRawValue(std::string_view rawValue);

} // namespace tumbletoe
