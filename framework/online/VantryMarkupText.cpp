/*
 * Hand-written scanners that take small pieces of HTML apart: they drop script and style elements,
 * turn line-end markup and tags into given text, decode a few entities and collect link addresses.
 * Names are matched by a case-blind ASCII prefix test, white space by decoding UTF-8 to code
 * points. The functions share no state and the caller picks their order, which matters: entities
 * decoded too early can turn plain text into something the tag scanners take for markup. trimmed()
 * and words() return views into the caller's text, which must outlive them; the rewriting
 * functions return new strings.
 */
#include "framework/online/VantryMarkupText.h"

#include <array>
#include <utility>

namespace VantryMarkupText {

namespace {

// Folds ASCII letters only, whatever the locale; bytes of 0x80 and above pass unchanged, so UTF-8
// sequences stay whole.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text at position starts with word (lower-case ASCII), compared without case.
bool startsWithFolded(std::string_view text, std::size_t position, std::string_view word) {
    // Needs position <= text.size(): beyond the end the unsigned difference would wrap round and
    // the loop would read outside the text.
    if (text.size() - position < word.size()) return false;
    for (std::size_t index = 0; index < word.size(); ++index)
        if (lower(text[position + index]) != word[index]) return false;
    return true;
}

// The code point at position and its length in bytes; a byte that starts no valid sequence is
// one character of its own (never white space).
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t position) {
    const auto byte = static_cast<unsigned char>(text[position]);
    if (byte < 0x80) return {byte, 1};
    // The lead byte gives the length; 0 marks a continuation byte, which cannot start a character.
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    if (length == 0 || position + length > text.size()) return {0xFFFD, 1};
    // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. The
    // no-break space C2 A0 starts as 0x02 and becomes (0x02 << 6) | 0x20 = 0xA0 in the loop.
    char32_t value = byte & (0x7F >> length);
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[position + index]);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

// The length of the white space at position (0 when there is none).
std::size_t whitespaceAt(std::string_view text, std::size_t position, bool lineBreaksToo) {
    // Callers may ask at the very end of the text; the 0 they get also ends their loops.
    if (position >= text.size()) return 0;
    const auto [c, length] = codePointAt(text, position);
    // An unwanted line break counts as no white space at all, so trimming stops at it and keeps
    // the blanks beyond.
    if (isLineBreak(c)) return lineBreaksToo ? length : 0;
    return isWhitespace(c) ? length : 0;
}

std::size_t skipWhitespace(std::string_view text, std::size_t position) {
    while (const std::size_t length = whitespaceAt(text, position, true)) position += length;
    return position;
}

} // namespace

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isWhitespace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000 || isLineBreak(c);
}

std::string_view trimmed(std::string_view text, bool lineBreaksToo) {
    std::size_t start = 0;
    while (const std::size_t length = whitespaceAt(text, start, lineBreaksToo)) start += length;
    // For text of white space only, start is already at the end here, the loop below does not run
    // and the view is empty.
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last character.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4) --begin;
        // The character decoded from begin must finish exactly at end. In the bytes 61 20 80 the
        // step back stops at the blank, whose length is 1 and not 2, so the stray byte and the
        // blank both stay.
        if (whitespaceAt(text, begin, lineBreaksToo) != end - begin) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t position = 0;
    std::size_t start = 0;
    while (position < text.size()) {
        if (const std::size_t length = whitespaceAt(text, position, true)) {
            // Two white-space characters in a row leave position equal to start, so no empty piece
            // is added.
            if (position > start) result.push_back(text.substr(start, position - start));
            position += length;
            start = position;
        } else {
            position += codePointAt(text, position).second;
        }
    }
    if (position > start) result.push_back(text.substr(start, position - start));
    return result;
}

std::string withoutScriptsAndStyles(std::string_view text) {
    std::string result;
    // Everything before copied is either in result or dropped; text between two removed elements
    // goes over in one piece.
    std::size_t copied = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        if (text[position] != '<') continue;
        std::string_view name;
        if (startsWithFolded(text, position + 1, "script"))
            name = "script";
        else if (startsWithFolded(text, position + 1, "style"))
            name = "style";
        else
            continue;
        const std::size_t tagEnd = text.find('>', position + 1 + name.size());
        if (tagEnd == std::string_view::npos) continue;
        // The first "</name>" after the start tag, the name in any case.
        std::size_t end = std::string_view::npos;
        for (std::size_t search = text.find("</", tagEnd + 1); search != std::string_view::npos;
             search = text.find("</", search + 1)) {
            if (startsWithFolded(text, search + 2, name) && search + 2 + name.size() < text.size() &&
                text[search + 2 + name.size()] == '>') {
                // Past "</", the name and ">". In "a<script>x</script>b" the end tag starts at 10,
                // so end is 10 + 3 + 6 = 19 and copying goes on at "b".
                end = search + 3 + name.size();
                break;
            }
        }
        // The scan resumes just behind this "<", so complete elements further on are still found.
        if (end == std::string_view::npos) continue;
        result.append(text.substr(copied, position - copied));
        copied = end;
        // The loop's own increment then lands on end.
        position = end - 1;
    }
    result.append(text.substr(copied));
    return result;
}

std::string withLineEndMarkupReplaced(std::string_view text, std::string_view replacement) {
    // Each entry includes the ">", so "</p>" matches and "</pre>" does not.
    static constexpr std::array<std::string_view, 10> endTags = {"p>",  "div>", "tr>", "li>", "h1>",
                                                                 "h2>", "h3>",  "h4>", "h5>", "h6>"};
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        // 0 can stand for "no match" because a real match ends at least four bytes into the text.
        std::size_t end = 0;
        if (text[position] == '<') {
            if (startsWithFolded(text, position + 1, "br")) {
                // Only white space, one slash and ">" may follow "<br"; a tag with attributes is
                // copied as it is.
                std::size_t next = skipWhitespace(text, position + 3);
                if (next < text.size() && text[next] == '/') ++next;
                if (next < text.size() && text[next] == '>') end = next + 1;
            } else if (position + 1 < text.size() && text[position + 1] == '/') {
                for (const std::string_view tag : endTags)
                    if (startsWithFolded(text, position + 2, tag)) end = position + 2 + tag.size();
            }
        }
        if (end) {
            result.append(replacement);
            position = end;
        } else {
            result += text[position++];
        }
    }
    return result;
}

std::string withTagsReplaced(std::string_view text, std::string_view replacement) {
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find('<', position);
        // Without a "<" close is npos too, so one test ends the loop for either missing bracket.
        const std::size_t close = open == std::string_view::npos ? open : text.find('>', open + 1);
        if (close == std::string_view::npos) break;
        result.append(text.substr(position, open - position));
        result.append(replacement);
        position = close + 1;
    }
    result.append(text.substr(position));
    return result;
}

std::string withEntitiesDecoded(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> entities = {{
        {"&nbsp;", " "},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&quot;", "\""},
        {"&#39;", "'"},
        {"&apos;", "'"},
        {"&amp;", "&"},
    }};
    std::string result(text);
    // The table's order counts: with &amp; last, "&amp;lt;" ends as the text "&lt;"; decoded
    // first, it would go on to become "<".
    for (const auto& [entity, character] : entities) result = replacingAll(result, entity, character);
    return result;
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t position = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, position)) {
        result.append(text.substr(position, found - position));
        result.append(to);
        // Goes on behind the match in the source, so inserted text is not searched again: "aa" to
        // "a" turns "aaaa" into "aa". An empty from would never move position and the loop would
        // not end.
        position = found + from.size();
    }
    result.append(text.substr(position));
    return result;
}

std::vector<std::string> hrefValues(std::string_view text) {
    std::vector<std::string> result;
    std::size_t position = 0;
    while (position + 4 <= text.size()) {
        if (!startsWithFolded(text, position, "href")) {
            ++position;
            continue;
        }
        std::size_t next = skipWhitespace(text, position + 4);
        bool matched = false;
        if (next < text.size() && text[next] == '=') {
            next = skipWhitespace(text, next + 1);
            if (next < text.size() && (text[next] == '"' || text[next] == '\'')) {
                const std::size_t valueStart = next + 1;
                // Either quotation mark ends the value, whichever one opened it.
                const std::size_t valueEnd = text.find_first_of("\"'", valueStart);
                if (valueEnd != std::string_view::npos && valueEnd > valueStart) {
                    result.emplace_back(text.substr(valueStart, valueEnd - valueStart));
                    position = valueEnd + 1;
                    matched = true;
                }
            }
        }
        // A failed match moves on by one byte only, so a name starting inside the part just
        // examined is not missed.
        if (!matched) ++position;
    }
    return result;
}

} // namespace VantryMarkupText
