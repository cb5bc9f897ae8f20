#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Cutting UTF-8 text without ever splitting a character, and checking what it holds.
namespace TextCut {

// The first `count` user-perceived characters (grapheme clusters) of `text`; the whole text when
// it is shorter. Invalid UTF-8 is cut at code-unit boundaries that never split a valid sequence.
std::string prefixGraphemes(std::string_view text, std::size_t count);

// The number of grapheme clusters in `text`.
std::size_t graphemeCount(std::string_view text);

// The longest prefix of `text` of at most `bytes` bytes that ends on a UTF-8 character boundary.
std::string_view prefixBytes(std::string_view text, std::size_t bytes);

// Whether `text` is valid UTF-8 without a control or format character (general categories Cc and
// Cf): platform::isFreeOfControlCharacters, the one check the platform's texts use too.
bool isFreeOfControlCharacters(std::string_view text);

} // namespace TextCut
