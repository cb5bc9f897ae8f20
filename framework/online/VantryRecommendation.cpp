/*
 * Checks the fields of a product recommendation and refuses to build one that breaks a rule. The
 * constructor stores its arguments, then runs the static validators on the stored members and
 * throws at the first failure. Those validators can also be called alone to test a value
 * beforehand. The helpers above them work on UTF-8 with ICU, by scalar and not by byte, and split
 * and decode the path of a page address.
 */
#include "framework/online/VantryRecommendation.h"

#include "framework/foundation/TextCut.h"
#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantryURLParts.h"
#include "framework/online/VantryWebsiteDestination.h"
#include "platform/core/Utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

// Every scalar of valid UTF-8 text is a letter, mark or digit, or "-" or "_".
bool isNameText(std::string_view text) {
    // An empty text passes this function, so callers must test for emptiness themselves.
    if (!platform::isValidUTF8(text)) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        UChar32 scalar;
        U8_NEXT(bytes, index, length, scalar);
        if (scalar < 0) return false;
        // These two are punctuation in Unicode, so the category test below would reject them.
        if (scalar == '-' || scalar == '_') continue;
        // The mask for N covers letter-like and other numbers as well as decimal digits, so "½"
        // passes. M lets through a combining accent that follows its base letter.
        if ((U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) return false;
    }
    return true;
}

// The text without the white space and line breaks at either end.
std::string_view trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        // U8_NEXT moves its index past the scalar it reads, so it works on a copy, and start
        // advances only once the scalar proves to be white space. Malformed bytes stop the
        // trimming and stay in the text.
        std::int32_t next = start;
        UChar32 scalar;
        U8_NEXT(bytes, next, length, scalar);
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) break;
        start = next;
    }
    std::int32_t end = length;
    // For "  Hi " start is 2 and end drops from 5 to 4, which leaves "Hi". For an all-blank text
    // start already equals length, so this loop is skipped and the result is empty.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 scalar;
        U8_PREV(bytes, 0, previous, scalar);
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A path piece with its %XX escapes decoded (the URL reader has already checked them).
std::string percentDecoded(std::string_view piece) {
    std::string decoded;
    for (std::size_t at = 0; at < piece.size(); ++at) {
        // "%2F" becomes 2 * 16 + 15 = 47, a slash. A percent sign without two hex digits after it
        // is kept as it stands.
        if (piece[at] == '%' && at + 2 < piece.size() && hexDigit(piece[at + 1]) >= 0 && hexDigit(piece[at + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hexDigit(piece[at + 1]) * 16 + hexDigit(piece[at + 2])));
            at += 2;
        } else {
            decoded.push_back(piece[at]);
        }
    }
    return decoded;
}

// Splits before decoding, so an escaped slash stays inside its piece instead of making a new one.
// "/products/abc/" gives "products" and "abc"; the empty stretches before the first slash and
// after the last add nothing.
std::vector<std::string> pathPieces(std::string_view path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) pieces.push_back(percentDecoded(path.substr(start, slash - start)));
        start = slash + 1;
    }
    return pieces;
}

} // namespace

bool VantryRecommendation::isValidIdentifier(std::string_view id) {
    // The limit counts bytes, so a name made of two-byte letters such as "é" can have at most 40
    // of them.
    return !id.empty() && id.size() <= maximumIdentifierBytes && isNameText(id);
}

bool VantryRecommendation::isValidDisplayText(std::string_view text, std::size_t limit) {
    // Tests the whole text before any trimming, so a line break at either end is rejected here
    // even though trimmed() would remove it.
    if (!TextCut::isFreeOfControlCharacters(text)) return false;
    if (trimmed(text).empty()) return false;
    // Counts the untrimmed text, so blanks at the ends use up part of the limit.
    return TextCut::graphemeCount(text) <= limit;
}

bool VantryRecommendation::isValidImageResourceName(std::string_view name) {
    if (name.empty() || name.size() > maximumImageNameBytes) return false;
    if (name == "." || name == "..") return false;
    if (name.find_first_of("/\\:") != std::string_view::npos) return false;
    return TextCut::isFreeOfControlCharacters(name);
}

bool VantryRecommendation::isTrustedProductPage(std::string_view url) {
    if (!VantryWebsiteURL::isTrusted(url)) return false;
    const auto parts = VantryURLParts::read(url);
    if (!parts) return false;
    const auto pieces = pathPieces(parts->path);
    // The pieces are compared after decoding, so "%70roducts" matches "products", while a page
    // with "%2F" in it fails isNameText because of the decoded slash.
    return pieces.size() == 2 && pieces[0] == "products" && !pieces[1].empty() && isNameText(pieces[1]);
}

VantryRecommendation::VantryRecommendation(std::string id, std::string title, std::string summary,
                                           std::string imageResourceName, std::string url,
                                           VantryRecommendationArtworkBundle artworkBundle)
    : id_(std::move(id)), title_(std::move(title)), summary_(std::move(summary)),
      imageResourceName_(std::move(imageResourceName)), url_(std::move(url)), artworkBundle_(artworkBundle) {
    // Tests the members because the parameters have been moved from by now. A throw here means the
    // object never comes into being, so code that holds a recommendation need not repeat these
    // checks.
    if (!isValidIdentifier(id_) || !isValidDisplayText(title_, maximumTitleCharacters) ||
        !isValidDisplayText(summary_, maximumSummaryCharacters))
        throw VantryError::invalid(invalidTextMessage);
    if (!isValidImageResourceName(imageResourceName_)) throw VantryError::invalid(invalidImageMessage);
    if (!isTrustedProductPage(url_)) throw VantryError::invalid(untrustedPageMessage);
}
