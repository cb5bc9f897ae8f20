#include "platform/core/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace platform {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr double kReferenceDateOffset = 978'307'200.0;
// Deeper documents are refused rather than risk the stack.
constexpr int kMaximumDepth = 512;

struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

bool isValidUtf8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        if (lead == 0) return false; // the codec's texts are NUL-terminated
        std::size_t length;
        std::uint32_t codePoint;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (index + length > text.size()) return false;
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto next = static_cast<unsigned char>(text[index + offset]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 2 && codePoint < 0x80) || (length == 3 && codePoint < 0x800) ||
                              (length == 4 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        index += length;
    }
    return true;
}

plist_t toNode(const PropertyListValue& value, int depth) {
    if (depth > kMaximumDepth) throw PropertyListError("The property list is nested too deeply.");
    using Kind = PropertyListValue::Kind;
    switch (value.kind()) {
    case Kind::text:
        if (!isValidUtf8(value.asText())) throw PropertyListError("A text is not valid UTF-8 or holds a NUL character.");
        return plist_new_string(value.asText().c_str());
    case Kind::integer:
        return plist_new_uint(static_cast<std::uint64_t>(value.asInteger()));
    case Kind::real:
        return plist_new_real(value.asDouble());
    case Kind::boolean:
        return plist_new_bool(value.asBool() ? 1 : 0);
    case Kind::date: {
        const double sinceReference = value.asDate().secondsSince1970 - kReferenceDateOffset;
        const double microseconds = std::round(sinceReference * 1e6);
        if (!std::isfinite(microseconds) ||
            std::abs(microseconds) >= static_cast<double>(std::numeric_limits<std::int32_t>::max()) * 1e6) {
            throw PropertyListError("A date lies outside the range a property list can hold.");
        }
        // The reader takes a negative date's fraction as a magnitude, so a date in the last second
        // before 2001 would come back positive.
        if (microseconds < 0 && microseconds > -1e6) {
            throw PropertyListError("A date lies outside the range a property list can hold.");
        }
        auto whole = static_cast<std::int64_t>(microseconds);
        auto seconds = whole / 1'000'000;
        auto fraction = whole % 1'000'000;
        if (fraction < 0) {
            fraction += 1'000'000;
            seconds -= 1;
        }
        return plist_new_date(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(fraction));
    }
    case Kind::data: {
        const auto& bytes = value.asData();
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case Kind::array: {
        Node array(plist_new_array());
        for (const auto& item : value.asArray()) plist_array_append_item(array.get(), toNode(item, depth + 1));
        return array.release();
    }
    case Kind::dictionary: {
        Node dictionary(plist_new_dict());
        for (const auto& [key, item] : value.asDictionary()) {
            if (!isValidUtf8(key)) throw PropertyListError("A key is not valid UTF-8 or holds a NUL character.");
            plist_dict_set_item(dictionary.get(), key.c_str(), toNode(item, depth + 1));
        }
        return dictionary.release();
    }
    }
    throw PropertyListError("Unknown property-list value.");
}

PropertyListValue fromNode(plist_t node, int depth) {
    if (depth > kMaximumDepth) throw PropertyListError("The property list is nested too deeply.");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PropertyListValue(value != 0);
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return PropertyListValue::integer(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PropertyListValue(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return PropertyListValue(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Dates before 2001 come as whole seconds toward zero and a fraction that extends them.
        const double fraction = microseconds / 1e6;
        return PropertyListValue::date(kReferenceDateOffset + seconds + (seconds < 0 ? -fraction : fraction));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        return PropertyListValue(bytes ? PropertyListData(begin, begin + length) : PropertyListData());
    }
    case PLIST_ARRAY: {
        PropertyListArray array;
        const auto count = plist_array_get_size(node);
        array.reserve(count);
        for (std::uint32_t index = 0; index < count; ++index) {
            array.push_back(fromNode(plist_array_get_item(node, index), depth + 1));
        }
        return PropertyListValue(std::move(array));
    }
    case PLIST_DICT: {
        PropertyListDictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            if (!key) break;
            std::string name(key);
            std::free(key);
            if (!item) continue;
            try {
                dictionary.insert_or_assign(std::move(name), fromNode(item, depth + 1));
            } catch (...) {
                std::free(iterator);
                throw;
            }
        }
        std::free(iterator);
        return PropertyListValue(std::move(dictionary));
    }
    default:
        throw PropertyListError("The property list holds a value of an unsupported kind.");
    }
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Skips XML white space from position.
std::size_t skipSpace(std::string_view text, std::size_t position) {
    while (position < text.size() && (text[position] == ' ' || text[position] == '\t' || text[position] == '\r' ||
                                      text[position] == '\n')) {
        ++position;
    }
    return position;
}

// Reads a quoted literal at position; returns false when there is none.
bool readLiteral(std::string_view text, std::size_t& position, std::string_view& literal) {
    if (position >= text.size() || (text[position] != '"' && text[position] != '\'')) return false;
    const char quote = text[position];
    const auto end = text.find(quote, position + 1);
    if (end == std::string_view::npos) return false;
    literal = text.substr(position + 1, end - position - 1);
    position = end + 1;
    return true;
}

// Refuses entity declarations and document types that name a DTD other than the property-list
// one, before the parser sees the document: nothing outside the document may be loaded or expanded.
void checkXmlPrologue(std::string_view document) {
    if (document.find("<!ENTITY") != std::string_view::npos) {
        throw PropertyListError("The property list declares an entity.");
    }
    const auto doctype = document.find("<!DOCTYPE");
    if (doctype == std::string_view::npos) return;
    auto position = skipSpace(document, doctype + 9);
    while (position < document.size() && document[position] != ' ' && document[position] != '\t' &&
           document[position] != '\r' && document[position] != '\n' && document[position] != '>' &&
           document[position] != '[') {
        ++position;
    }
    position = skipSpace(document, position);
    const auto rest = document.substr(position);
    std::string_view systemLiteral;
    bool hasExternal = false;
    if (startsWith(rest, "PUBLIC")) {
        position = skipSpace(document, position + 6);
        std::string_view publicLiteral;
        if (!readLiteral(document, position, publicLiteral)) throw PropertyListError("The document type is malformed.");
        position = skipSpace(document, position);
        readLiteral(document, position, systemLiteral);
        hasExternal = true;
    } else if (startsWith(rest, "SYSTEM")) {
        position = skipSpace(document, position + 6);
        if (!readLiteral(document, position, systemLiteral)) throw PropertyListError("The document type is malformed.");
        hasExternal = true;
    }
    if (hasExternal && !systemLiteral.empty() && systemLiteral != "http://www.apple.com/DTDs/PropertyList-1.0.dtd" &&
        systemLiteral != "https://www.apple.com/DTDs/PropertyList-1.0.dtd") {
        throw PropertyListError("The property list refers to an external document type definition.");
    }
    position = skipSpace(document, position);
    if (position >= document.size() || (document[position] != '>' && document[position] != '[')) {
        throw PropertyListError("The document type is malformed.");
    }
}

bool isBinary(std::string_view document) { return startsWith(document, "bplist00"); }

} // namespace

std::string encodePropertyList(const PropertyListValue& value, PropertyListFormat format) {
    Node root(toNode(value, 0));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PropertyListFormat::xml) {
        plist_to_xml(root.get(), &bytes, &length);
    } else {
        plist_to_bin(root.get(), &bytes, &length);
    }
    if (!bytes) throw PropertyListError("The property list could not be written.");
    std::string document(bytes, length);
    std::free(bytes);
    return document;
}

PropertyListValue decodePropertyList(std::string_view document, PropertyListFormat* format) {
    if (document.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw PropertyListError("The property list is too large.");
    }
    plist_t parsed = nullptr;
    if (isBinary(document)) {
        plist_from_bin(document.data(), static_cast<std::uint32_t>(document.size()), &parsed);
        if (format) *format = PropertyListFormat::binary;
    } else {
        // The XML parser reads nesting recursively: bound it before handing the text over.
        int depth = 0;
        for (std::size_t index = 0; index + 1 < document.size(); ++index) {
            if (document[index] != '<') continue;
            if (document[index + 1] == '/') {
                depth = depth > 0 ? depth - 1 : 0;
            } else if (startsWith(document.substr(index + 1), "array") || startsWith(document.substr(index + 1), "dict")) {
                const auto close = document.find('>', index);
                if (close != std::string_view::npos && document[close - 1] == '/') continue;
                if (++depth > kMaximumDepth) throw PropertyListError("The property list is nested too deeply.");
            }
        }
        checkXmlPrologue(document);
        plist_from_xml(document.data(), static_cast<std::uint32_t>(document.size()), &parsed);
        if (format) *format = PropertyListFormat::xml;
    }
    if (!parsed) throw PropertyListError("The data is not a property list.");
    Node root(parsed);
    return fromNode(root.get(), 0);
}

} // namespace platform
