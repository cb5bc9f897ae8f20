#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Whether `text` is well-formed UTF-8: no stray continuation bytes, no truncated or overlong
// sequences, no encoded surrogates, nothing above U+10FFFF. NUL bytes are well-formed.
inline bool isValidUTF8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        std::size_t length;
        std::uint32_t scalar;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            scalar = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            scalar = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            scalar = lead & 0x07;
        } else {
            return false;
        }
        if (length > text.size() - index) return false;
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto next = static_cast<unsigned char>(text[index + offset]);
            if ((next & 0xC0) != 0x80) return false;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return false;
        index += length;
    }
    return true;
}

// Whether `text` is valid UTF-8 without a control or format character (general categories Cc and
// Cf: besides the C0 and C1 controls, the marks that turn text around or hide in it, such as
// U+202E and U+200B).
bool isFreeOfControlCharacters(std::string_view text);

// `text` without its control and format characters (Cc and Cf); none when it is not valid UTF-8.
std::optional<std::string> withoutControlCharacters(std::string_view text);

} // namespace platform
