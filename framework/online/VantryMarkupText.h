#pragma once

#include <string>
#include <string_view>
#include <vector>

// The small markup rules the feeds' titles, messages and release notes go through. Matching is
// by hand rather than by regular expression: each rule is one left-to-right scan over UTF-8.
namespace VantryMarkupText {

// Removes every script or style element with its content: "<script" or "<style" in any case, the
// rest of that tag, and everything up to the first matching end tag ("</script>"). A start tag
// without its end tag stays as it is.
std::string withoutScriptsAndStyles(std::string_view text);

// Replaces every <br>, <br/> and <br /> (any case, any white space before the slash) and every end
// tag of p, div, tr, li and h1 to h6 by replacement.
std::string withLineEndMarkupReplaced(std::string_view text, std::string_view replacement);

// Replaces every "<" ... ">" by replacement; a "<" without a later ">" stays.
std::string withTagsReplaced(std::string_view text, std::string_view replacement);

// Decodes &nbsp; &lt; &gt; &quot; &#39; &apos; and, last, &amp;; others stay as they are.
std::string withEntitiesDecoded(std::string_view text);

// text with every occurrence of from (not empty) replaced by to, left to right.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);

// The values of href="..." (or '...') attributes in order, any case, white space allowed around
// the "="; the value holds no quotation mark and is not empty.
std::vector<std::string> hrefValues(std::string_view text);

// White space in the Unicode sense (tab, blank, the space separators) with or without the line
// breaks (LF, VT, FF, CR, NEL, LS, PS).
bool isWhitespace(char32_t c);
bool isLineBreak(char32_t c);

// text without leading and trailing white space, line breaks included or not.
std::string_view trimmed(std::string_view text, bool lineBreaksToo = true);

// The pieces of text between white-space characters (line breaks included), empty ones dropped.
std::vector<std::string_view> words(std::string_view text);

} // namespace VantryMarkupText
