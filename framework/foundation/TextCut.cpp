/*
 * Cuts and measures UTF-8 text by grapheme cluster or by byte. The cluster functions share one ICU
 * walk, which either stops at a wanted boundary or runs to the end to count; the byte cut needs
 * only the bit pattern of continuation bytes.
 */
#include "framework/foundation/TextCut.h"

#include "platform/core/Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace {

// Byte offset just past the `count`-th grapheme cluster, or npos when the text has fewer.
std::size_t graphemeBoundary(std::string_view text, std::size_t count, std::size_t* clusters) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        if (utext) utext_close(utext);
        return std::string_view::npos;
    }
    iterator->setText(utext, status);
    std::size_t seen = 0;
    std::size_t result = std::string_view::npos;
    // Boundaries are byte offsets, as the text was opened as UTF-8. An "e" with a two-byte
    // combining accent, then "x", gives 3 and 4.
    for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) {
        ++seen;
        if (seen == count) {
            result = static_cast<std::size_t>(boundary);
            break;
        }
    }
    if (clusters) *clusters = seen;
    iterator.reset();
    utext_close(utext);
    return result;
}

} // namespace

namespace TextCut {

std::string prefixGraphemes(std::string_view text, std::size_t count) {
    if (count == 0) return {};
    if (text.size() <= count) return std::string(text); // every cluster is at least one byte
    const std::size_t end = graphemeBoundary(text, count, nullptr);
    // Also returns the whole text when ICU could not make an iterator.
    if (end == std::string_view::npos || end >= text.size()) return std::string(text);
    return std::string(text.substr(0, end));
}

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t clusters = 0;
    // No text reaches a count of npos, so the walk visits every cluster.
    graphemeBoundary(text, std::string_view::npos, &clusters);
    return clusters;
}

std::string_view prefixBytes(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // Reading text[end] is in range because the text is longer than `bytes`.
    std::size_t end = bytes;
    // Step back over continuation bytes so the cut lands before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool isFreeOfControlCharacters(std::string_view text) { return platform::isFreeOfControlCharacters(text); }

} // namespace TextCut
