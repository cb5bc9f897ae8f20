#include "platform/core/Utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace platform {
namespace {

bool isControlOrFormat(UChar32 scalar) {
    const auto category = u_charType(scalar);
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

// Calls each(start, length, scalar) for every character of `text`; false at the first byte that is
// not valid UTF-8 (U8_NEXT refuses overlong forms, surrogates and values above U+10FFFF).
template <class Each> bool forEachScalar(std::string_view text, Each each) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        const std::int32_t start = index;
        UChar32 scalar;
        U8_NEXT(bytes, index, length, scalar);
        if (scalar < 0) return false;
        if (!each(start, index - start, scalar)) return true;
    }
    return true;
}

} // namespace

bool isFreeOfControlCharacters(std::string_view text) {
    bool free = true;
    const bool valid = forEachScalar(text, [&](std::int32_t, std::int32_t, UChar32 scalar) {
        free = !isControlOrFormat(scalar);
        return free;
    });
    return valid && free;
}

std::optional<std::string> withoutControlCharacters(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    const bool valid = forEachScalar(text, [&](std::int32_t start, std::int32_t length, UChar32 scalar) {
        if (!isControlOrFormat(scalar)) kept.append(text.substr(start, length));
        return true;
    });
    if (!valid) return std::nullopt;
    return kept;
}

} // namespace platform
