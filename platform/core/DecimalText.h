#pragma once

#include <charconv>
#include <string>
#include <system_error>

namespace platform {

// A number with `precision` digits after the point, as "%.<precision>f" writes it in the C locale,
// whatever locale the process has set (Qt sets the user's, which may use a decimal comma).
// "unavailable" for a value that does not fit (not expected for finite values of a report).
inline std::string fixedDecimal(double value, int precision) {
    char text[352]; // the longest double in fixed notation with a handful of decimals
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    if (written.ec != std::errc()) return "unavailable";
    return std::string(text, written.ptr);
}

} // namespace platform
