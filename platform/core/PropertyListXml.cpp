#include "platform/core/PropertyListXml.h"

#include "platform/core/Utf8.h"

#include <expat.h>

#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Arrays and dictionaries nest at most this deep (as in the binary form).
constexpr int kMaximumDepth = 512;

const char* const kNotAPropertyList = "The data is not a property list.";
const char* const kNestedTooDeeply = "The property list is nested too deeply.";

enum class Element { plist, array, dict, key, string, integer, real, date, data, yes, no };

std::optional<Element> elementNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Element> names[] = {
        {"plist", Element::plist},   {"array", Element::array},     {"dict", Element::dict}, {"key", Element::key},
        {"string", Element::string}, {"integer", Element::integer}, {"real", Element::real}, {"date", Element::date},
        {"data", Element::data},     {"true", Element::yes},        {"false", Element::no},
    };
    for (const auto& [text, element] : names)
        if (name == text) return element;
    return std::nullopt;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view withoutSurroundingSpace(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isXmlSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isAllSpace(std::string_view text) { return std::all_of(text.begin(), text.end(), isXmlSpace); }

// Decimal, or hexadecimal after "0x", with an optional sign; the magnitude fits 64 bits. Values
// above the largest signed one keep their bits (the unsigned integers of the format).
std::optional<std::int64_t> integerValue(std::string_view text) {
    text = withoutSurroundingSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        std::uint64_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint64_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint64_t>(c - 'a') + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint64_t>(c - 'A') + 10;
        } else {
            return std::nullopt;
        }
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
        magnitude = magnitude * base + digit;
    }
    if (negative) {
        if (magnitude > (std::uint64_t(1) << 63)) return std::nullopt;
        return static_cast<std::int64_t>(~magnitude + 1);
    }
    return static_cast<std::int64_t>(magnitude);
}

// The whole text as the C library reads a number in the C locale (decimal or hexadecimal, inf,
// infinity and nan in any case, with a sign); out of range it is an infinity or zero.
std::optional<double> realValue(std::string_view text) {
    text = withoutSurroundingSpace(text);
    if (text.empty()) return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!cLocale) throw PropertyListError("Numbers cannot be read here.");
    const std::string number(text);
    char* end = nullptr;
    const double value = strtod_l(number.c_str(), &end, cLocale);
    if (end != number.c_str() + number.size()) return std::nullopt;
    return value;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SS", an optional fraction (dropped) and an optional
// "Z", in UTC.
std::optional<double> dateValue(std::string_view text) {
    text = withoutSurroundingSpace(text);
    if (text.size() < 19) return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t count) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t index = at; index < at + count; ++index) {
            if (text[index] < '0' || text[index] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[index] - '0');
        }
        return value;
    };
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    std::string_view rest = text.substr(19);
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        const auto digits = std::find_if(rest.begin(), rest.end(), [](char c) { return c < '0' || c > '9'; });
        if (digits == rest.begin()) return std::nullopt;
        rest.remove_prefix(static_cast<std::size_t>(digits - rest.begin()));
    }
    if (rest == "Z") rest = {};
    if (!rest.empty()) return std::nullopt;
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    static constexpr unsigned monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (*month < 1 || *month > 12) return std::nullopt;
    const unsigned daysInMonth = monthDays[*month - 1] + (*month == 2 && leap ? 1 : 0);
    if (*day < 1 || *day > daysInMonth || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const std::int64_t days = daysFromCivil(*year, *month, *day);
    return static_cast<double>(days * 86'400 + *hour * 3'600 + *minute * 60 + *second);
}

// Base64 in groups of four, padded with "=" at the end; XML white space anywhere is skipped.
std::optional<PropertyListData> dataValue(std::string_view text) {
    PropertyListData bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int filled = 0, padding = 0;
    bool ended = false;
    for (const char c : text) {
        if (isXmlSpace(c)) continue;
        if (ended) return std::nullopt;
        std::uint32_t sextet;
        if (c == '=') {
            if (filled < 2) return std::nullopt;
            ++padding;
            sextet = 0;
        } else {
            if (padding > 0) return std::nullopt;
            if (c >= 'A' && c <= 'Z')
                sextet = static_cast<std::uint32_t>(c - 'A');
            else if (c >= 'a' && c <= 'z')
                sextet = static_cast<std::uint32_t>(c - 'a' + 26);
            else if (c >= '0' && c <= '9')
                sextet = static_cast<std::uint32_t>(c - '0' + 52);
            else if (c == '+')
                sextet = 62;
            else if (c == '/')
                sextet = 63;
            else
                return std::nullopt;
        }
        group = (group << 6) | sextet;
        if (++filled < 4) continue;
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
        ended = padding > 0;
        group = 0;
        filled = 0;
    }
    if (filled != 0) return std::nullopt;
    return bytes;
}

// Characters a text may hold but XML 1.0 does not allow: the C0 controls other than tab, line
// feed and carriage return, U+FFFE and U+FFFF. The library's writer puts them in as they are. So
// that the parser takes them, each becomes this escape and a letter before it reads the document
// (the escape itself too, should it be there), and the texts get them back.
constexpr std::string_view kEscape = "\xF4\x8F\xBF\xBF"; // U+10FFFF, a noncharacter

// The length of the character at text[index] when it is one to escape, else 0.
std::size_t escapedLength(std::string_view text, std::size_t index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20) return byte == '\t' || byte == '\n' || byte == '\r' ? 0 : 1;
    if (byte == 0xEF && text.compare(index, 2, "\xEF\xBF") == 0 && index + 2 < text.size() &&
        (text[index + 2] == '\xBE' || text[index + 2] == '\xBF'))
        return 3;
    if (byte == 0xF4 && text.compare(index, kEscape.size(), kEscape) == 0) return kEscape.size();
    return 0;
}

// The document with those characters escaped; nothing when it holds none.
std::optional<std::string> escaped(std::string_view document) {
    std::size_t index = 0;
    while (index < document.size() && escapedLength(document, index) == 0) ++index;
    if (index == document.size()) return std::nullopt;
    std::string result(document.substr(0, index));
    result.reserve(document.size() + document.size() / 8);
    while (index < document.size()) {
        const std::size_t length = escapedLength(document, index);
        if (length == 0) {
            result += document[index++];
            continue;
        }
        result += kEscape;
        if (length == 1) {
            result += static_cast<char>('@' + document[index]); // U+0001 to U+001F: 'A' to '_'
        } else if (length == 3) {
            result += document[index + 2] == '\xBE' ? 'e' : 'f'; // U+FFFE, U+FFFF
        } else {
            result += 'g'; // the escape
        }
        index += length;
    }
    return result;
}

// A text with its escaped characters back; nothing when an escape is not one of ours.
std::optional<std::string> unescaped(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        if (text.compare(index, kEscape.size(), kEscape) != 0) {
            result += text[index++];
            continue;
        }
        index += kEscape.size();
        if (index == text.size()) return std::nullopt;
        const char letter = text[index++];
        if (letter >= 'A' && letter <= '_')
            result += static_cast<char>(letter - '@');
        else if (letter == 'e')
            result += "\xEF\xBF\xBE";
        else if (letter == 'f')
            result += "\xEF\xBF\xBF";
        else if (letter == 'g')
            result += kEscape;
        else
            return std::nullopt;
    }
    return result;
}

class Reader {
public:
    Reader(std::string_view document, XmlPropertyListReading* reading)
        : escapedDocument_(escaped(document)), document_(escapedDocument_ ? *escapedDocument_ : document),
          reading_(reading) {}

    PropertyListValue read() {
        const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                                  &XML_ParserFree);
        if (!parser) throw PropertyListError(kNotAPropertyList);
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(parser_, &Reader::onStart, &Reader::onEnd);
        XML_SetCharacterDataHandler(parser_, &Reader::onCharacters);
        XML_SetEntityDeclHandler(parser_, &Reader::onEntityDeclaration);
        XML_SetSkippedEntityHandler(parser_, &Reader::onSkippedEntity);

        // In pieces that the parser's int lengths can hold.
        constexpr std::size_t piece = std::size_t(1) << 30;
        std::string_view rest = document_;
        bool parsed = true;
        do {
            const auto length = std::min(rest.size(), piece);
            const bool last = length == rest.size();
            parsed =
                XML_Parse(parser_, rest.data(), static_cast<int>(length), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
            rest.remove_prefix(length);
        } while (parsed && !rest.empty());
        parser_ = nullptr;

        if (failure_) std::rethrow_exception(failure_);
        if (!parsed || !root_ || !frames_.empty()) throw PropertyListError(kNotAPropertyList);
        if (reading_) reading_->keyComparisons = keyComparisons_;
        return std::move(*root_);
    }

private:
    // An open array, dictionary or plist element.
    struct Frame {
        Element element;
        PropertyListArray array{};
        // A dictionary's entries in document order, put in key order when it closes.
        std::vector<std::pair<std::string, PropertyListValue>> entries{};
        std::optional<std::string> key{};         // a dictionary's key still waiting for its value
        std::optional<PropertyListValue> value{}; // a plist element's one value
    };

    void fail(std::exception_ptr failure) {
        if (!failure_) failure_ = std::move(failure);
        XML_StopParser(parser_, XML_FALSE);
    }
    void fail(const char* message) { fail(std::make_exception_ptr(PropertyListError(message))); }

    // Runs a handler's work; nothing may be thrown through the parser.
    template <typename Work> static void handle(void* data, Work work) {
        auto& self = *static_cast<Reader*>(data);
        if (self.failure_) return;
        try {
            work(self);
        } catch (...) {
            self.fail(std::current_exception());
        }
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char**) {
        handle(data, [name](Reader& self) { self.start(name); });
    }
    static void onEnd(void* data, const XML_Char*) {
        handle(data, [](Reader& self) { self.end(); });
    }
    static void onCharacters(void* data, const XML_Char* text, int length) {
        handle(data, [=](Reader& self) { self.characters(std::string_view(text, static_cast<std::size_t>(length))); });
    }
    static void onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                    const XML_Char*, const XML_Char*, const XML_Char*) {
        handle(data, [](Reader& self) { self.fail(kNotAPropertyList); });
    }
    static void onSkippedEntity(void* data, const XML_Char*, int) {
        handle(data, [](Reader& self) { self.fail(kNotAPropertyList); });
    }

    void start(std::string_view name) {
        const auto element = elementNamed(name);
        if (!element || scalar_) return fail(kNotAPropertyList);
        if (*element == Element::plist) {
            if (!frames_.empty() || root_) return fail(kNotAPropertyList);
            frames_.push_back({Element::plist});
            return;
        }
        if (!frames_.empty()) {
            const Frame& parent = frames_.back();
            if (parent.element == Element::plist && parent.value) return fail(kNotAPropertyList);
            // A dictionary alternates keys and values.
            if (parent.element == Element::dict && (*element == Element::key) == parent.key.has_value())
                return fail(kNotAPropertyList);
        }
        if (*element == Element::array || *element == Element::dict) {
            if (++depth_ > kMaximumDepth) return fail(kNestedTooDeeply);
            frames_.push_back({*element});
            return;
        }
        scalar_ = element;
        text_.clear();
    }

    void characters(std::string_view text) {
        if (!scalar_) {
            if (!isAllSpace(text)) fail(kNotAPropertyList);
            return;
        }
        // The parser hands every line end over as a line feed: a text keeps the carriage return
        // it was written with (a line feed written as a reference stays one).
        if (text == "\n") {
            const auto at = XML_GetCurrentByteIndex(parser_);
            const auto count = XML_GetCurrentByteCount(parser_);
            if (at >= 0 && count > 0 &&
                static_cast<std::size_t>(at) + static_cast<std::size_t>(count) <= document_.size() &&
                document_[static_cast<std::size_t>(at)] == '\r') {
                text_.append(document_.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(count)));
                return;
            }
        }
        text_.append(text);
    }

    void end() {
        if (scalar_) {
            const Element element = *scalar_;
            scalar_.reset();
            if (auto value = scalarValue(element)) {
                add(std::move(*value), element == Element::key);
            } else {
                fail(kNotAPropertyList);
            }
            return;
        }
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        switch (frame.element) {
        case Element::plist:
            if (!frame.value) return fail(kNotAPropertyList);
            root_ = std::move(frame.value);
            return;
        case Element::array:
            --depth_;
            add(PropertyListValue(std::move(frame.array)), false);
            return;
        default:
            --depth_;
            add(PropertyListValue(dictionaryOf(frame.entries)), false);
            return;
        }
    }

    std::optional<PropertyListValue> scalarValue(Element element) {
        if (escapedDocument_) {
            auto text = unescaped(text_);
            if (!text) return std::nullopt;
            text_ = std::move(*text);
        }
        switch (element) {
        case Element::key:
        case Element::string:
            if (!isValidUTF8(text_) || text_.find('\0') != std::string::npos) return std::nullopt;
            return PropertyListValue(text_);
        case Element::integer:
            if (const auto value = integerValue(text_)) return PropertyListValue::integer(*value);
            return std::nullopt;
        case Element::real:
            if (const auto value = realValue(text_)) return PropertyListValue::real(*value);
            return std::nullopt;
        case Element::date:
            if (const auto value = dateValue(text_)) return PropertyListValue::date(*value);
            return std::nullopt;
        case Element::data:
            if (auto value = dataValue(text_)) return PropertyListValue(std::move(*value));
            return std::nullopt;
        case Element::yes:
        case Element::no:
            if (!isAllSpace(text_)) return std::nullopt;
            return PropertyListValue(element == Element::yes);
        default: return std::nullopt;
        }
    }

    // A closed value into the element around it; a key outside a dictionary is a text.
    void add(PropertyListValue value, bool isKey) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return;
        }
        Frame& parent = frames_.back();
        switch (parent.element) {
        case Element::plist: parent.value = std::move(value); return;
        case Element::array: parent.array.push_back(std::move(value)); return;
        default:
            if (isKey) {
                parent.key = value.asText();
            } else {
                parent.entries.emplace_back(std::move(*parent.key), std::move(value));
                parent.key.reset();
            }
            return;
        }
    }

    // The entries in key order, each key once with the value it was given last; a key still
    // waiting for its value is dropped. Sorting keeps the work at n log n comparisons however
    // many keys there are and however often one comes again.
    PropertyListDictionary dictionaryOf(std::vector<std::pair<std::string, PropertyListValue>>& entries) {
        std::vector<std::size_t> order(entries.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            ++keyComparisons_;
            return entries[a].first < entries[b].first;
        });
        PropertyListDictionary dictionary;
        for (std::size_t index = 0; index < order.size(); ++index) {
            auto& entry = entries[order[index]];
            if (index + 1 < order.size()) {
                ++keyComparisons_;
                if (entries[order[index + 1]].first == entry.first) continue; // a later value follows
            }
            dictionary.emplace_hint(dictionary.end(), std::move(entry.first), std::move(entry.second));
        }
        return dictionary;
    }

    const std::optional<std::string> escapedDocument_;
    const std::string_view document_; // what the parser reads
    XmlPropertyListReading* const reading_;
    XML_Parser parser_ = nullptr;
    std::exception_ptr failure_;
    std::vector<Frame> frames_;
    int depth_ = 0;
    std::optional<Element> scalar_; // the open text, number, date, data or Boolean element
    std::string text_;              // its character data so far
    std::optional<PropertyListValue> root_;
    std::uint64_t keyComparisons_ = 0;
};

} // namespace

PropertyListValue readXmlPropertyList(std::string_view document, XmlPropertyListReading* reading) {
    return Reader(document, reading).read();
}

} // namespace platform
