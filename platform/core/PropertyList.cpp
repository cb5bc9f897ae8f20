#include "platform/core/PropertyList.h"
#include "platform/core/PropertyListXml.h"
#include "platform/core/Utf8.h"

#include <plist/plist.h>

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace platform {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr double kReferenceDateOffset = 978'307'200.0;
constexpr std::int64_t kReferenceDateMicroseconds = 978'307'200'000'000;
// Dates are kept in whole microseconds while the microseconds since 1970 stay exact in a double.
constexpr double kMicrosecondDateRange = 4'294'967'296.0;
// Deeper documents are refused rather than risk the stack.
constexpr int kMaximumDepth = 512;
// A binary document may refer to one array or dictionary from many places; the reader copies it
// for each, so the values of the expanded document are bounded.
constexpr std::uint64_t kMaximumExpandedValues = 1'048'576;

struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

bool isValidUtf8(std::string_view text) {
    // The codec's texts are NUL-terminated, so a NUL cannot be kept.
    return text.find('\0') == std::string_view::npos && isValidUTF8(text);
}

PropertyListError dateOutOfRange() {
    return PropertyListError("A date lies outside the range a property list can hold.");
}

plist_t toNode(const PropertyListValue& value, int depth, PropertyListFormat format) {
    if (depth > kMaximumDepth) throw PropertyListError("The property list is nested too deeply.");
    using Kind = PropertyListValue::Kind;
    switch (value.kind()) {
    case Kind::text:
        if (!isValidUtf8(value.asText()))
            throw PropertyListError("A text is not valid UTF-8 or holds a NUL character.");
        return plist_new_string(value.asText().c_str());
    case Kind::integer: return plist_new_uint(static_cast<std::uint64_t>(value.asInteger()));
    case Kind::real: return plist_new_real(value.asDouble());
    case Kind::boolean: return plist_new_bool(value.asBool() ? 1 : 0);
    case Kind::date: {
        // The library keeps whole seconds since 2001 in 32 bits.
        const double secondsSince1970 = value.asDate().secondsSince1970;
        if (!std::isfinite(secondsSince1970) ||
            std::abs(secondsSince1970 - kReferenceDateOffset) >= std::numeric_limits<std::int32_t>::max()) {
            throw dateOutOfRange();
        }
        // Rounded to the microsecond as a whole, so the reader below gets the same microsecond back.
        const auto microseconds = std::llround(secondsSince1970 * 1e6) - kReferenceDateMicroseconds;
        auto seconds = microseconds / 1'000'000;
        auto fraction = microseconds % 1'000'000;
        if (fraction < 0) {
            fraction += 1'000'000;
            seconds -= 1;
        }
        // XML holds whole seconds: drop the fraction here rather than let the writer cut a date
        // before 2001 toward 2001.
        if (format == PropertyListFormat::xml) fraction = 0;
        return plist_new_date(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(fraction));
    }
    case Kind::data: {
        const auto& bytes = value.asData();
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case Kind::array: {
        Node array(plist_new_array());
        for (const auto& item : value.asArray()) plist_array_append_item(array.get(), toNode(item, depth + 1, format));
        return array.release();
    }
    case Kind::dictionary: {
        Node dictionary(plist_new_dict());
        for (const auto& [key, item] : value.asDictionary()) {
            if (!isValidUtf8(key)) throw PropertyListError("A key is not valid UTF-8 or holds a NUL character.");
            plist_dict_set_item(dictionary.get(), key.c_str(), toNode(item, depth + 1, format));
        }
        return dictionary.release();
    }
    }
    throw PropertyListError("Unknown property-list value.");
}

// The seconds since 2001 a date node holds. The library hands a date out as whole seconds and
// microseconds cut from its double, a microsecond short about half the time; the node's own
// binary form carries the double itself: "bplist00", then the date as the only object, its
// marker 0x33 and a big-endian double.
double secondsSinceReference(plist_t node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    const std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
    if (!bytes || length < 17 || static_cast<unsigned char>(bytes[8]) != 0x33) {
        throw PropertyListError("A date could not be read.");
    }
    std::uint64_t bits = 0;
    for (int index = 9; index < 17; ++index) bits = (bits << 8) | static_cast<unsigned char>(bytes[index]);
    double seconds = 0;
    std::memcpy(&seconds, &bits, sizeof seconds);
    return seconds;
}

// Frees the iterator of an array or a dictionary.
struct IteratorDeleter {
    void operator()(void* iterator) const { std::free(iterator); }
};
using Iterator = std::unique_ptr<void, IteratorDeleter>;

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
        std::string value(text ? text : "", text ? length : 0);
        // Only texts this codec can write back: a document read is written again as it was.
        if (!isValidUtf8(value)) throw PropertyListError("A text is not valid UTF-8 or holds a NUL character.");
        return PropertyListValue(std::move(value));
    }
    case PLIST_DATE: {
        const double seconds = secondsSinceReference(node);
        if (!std::isfinite(seconds)) throw dateOutOfRange();
        if (std::abs(seconds) >= kMicrosecondDateRange) return PropertyListValue::date(kReferenceDateOffset + seconds);
        // The nearest double to the whole microsecond, as the writer above rounds it.
        const auto microseconds = std::llround(seconds * 1e6) + kReferenceDateMicroseconds;
        return PropertyListValue::date(static_cast<double>(microseconds) / 1e6);
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        return PropertyListValue(bytes ? PropertyListData(begin, begin + length) : PropertyListData());
    }
    case PLIST_ARRAY: {
        // Walked with an iterator: fetching an element by its index walks the array from its start.
        PropertyListArray array;
        array.reserve(plist_array_get_size(node));
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        const Iterator owned(iterator);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (!item) break;
            array.push_back(fromNode(item, depth + 1));
        }
        return PropertyListValue(std::move(array));
    }
    case PLIST_DICT: {
        PropertyListDictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        const Iterator owned(iterator);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            if (!key) break;
            std::string name(key);
            std::free(key);
            if (!item) continue;
            if (!isValidUtf8(name)) throw PropertyListError("A key is not valid UTF-8 or holds a NUL character.");
            dictionary.insert_or_assign(std::move(name), fromNode(item, depth + 1));
        }
        return PropertyListValue(std::move(dictionary));
    }
    default: throw PropertyListError("The property list holds a value of an unsupported kind.");
    }
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Skips XML white space from position.
std::size_t skipSpace(std::string_view text, std::size_t position) {
    while (position < text.size() &&
           (text[position] == ' ' || text[position] == '\t' || text[position] == '\r' || text[position] == '\n')) {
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
    // Every declaration counts, not only the first.
    for (auto doctype = document.find("<!DOCTYPE"); doctype != std::string_view::npos;
         doctype = document.find("<!DOCTYPE", doctype + 9)) {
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
            if (!readLiteral(document, position, publicLiteral))
                throw PropertyListError("The document type is malformed.");
            position = skipSpace(document, position);
            readLiteral(document, position, systemLiteral);
            hasExternal = true;
        } else if (startsWith(rest, "SYSTEM")) {
            position = skipSpace(document, position + 6);
            if (!readLiteral(document, position, systemLiteral))
                throw PropertyListError("The document type is malformed.");
            hasExternal = true;
        }
        if (hasExternal && !systemLiteral.empty() &&
            systemLiteral != "http://www.apple.com/DTDs/PropertyList-1.0.dtd" &&
            systemLiteral != "https://www.apple.com/DTDs/PropertyList-1.0.dtd") {
            throw PropertyListError("The property list refers to an external document type definition.");
        }
        position = skipSpace(document, position);
        if (position >= document.size() || (document[position] != '>' && document[position] != '[')) {
            throw PropertyListError("The document type is malformed.");
        }
    }
}

bool isBinary(std::string_view document) { return startsWith(document, "bplist00"); }

// The library writes numbers with the C library's number functions, which follow the current
// locale: under a locale with a decimal comma 0.5 would be written "0,5". Property lists always
// use the C locale's numbers, so the calling thread switches to it while the library writes.
class CNumericLocale {
public:
    CNumericLocale() {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (cLocale) previous_ = uselocale(cLocale);
    }
    ~CNumericLocale() {
        if (previous_) uselocale(previous_);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

bool isContainer(plist_t node) {
    const auto type = plist_get_node_type(node);
    return type == PLIST_ARRAY || type == PLIST_DICT;
}

// The next value of an array or a dictionary, or nothing after the last.
plist_t nextChild(plist_t node, void* iterator) {
    plist_t child = nullptr;
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        plist_array_next_item(node, iterator, &child);
    } else {
        plist_dict_next_item(node, iterator, nullptr, &child);
    }
    return child;
}

Iterator childIterator(plist_t node) {
    void* iterator = nullptr;
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        plist_array_new_iter(node, &iterator);
    } else {
        plist_dict_new_iter(node, &iterator);
    }
    return Iterator(iterator);
}

// Whether arrays and dictionaries nest more than `levels` deep, found without recursion.
bool nestsDeeperThan(plist_t root, std::size_t levels) {
    if (!isContainer(root)) return false;
    struct Level {
        plist_t node;
        Iterator children;
    };
    std::vector<Level> path;
    path.push_back({root, childIterator(root)});
    while (!path.empty()) {
        if (path.size() > levels) return true;
        const plist_t child = nextChild(path.back().node, path.back().children.get());
        if (!child) {
            path.pop_back();
        } else if (isContainer(child)) {
            path.push_back({child, childIterator(child)});
        }
    }
    return false;
}

// Frees a tree without recursing through its depth (plist_free recurses once per level): from the
// bottom up, each array or dictionary is freed once it holds no more of them.
void freeWithoutRecursion(plist_t node) {
    for (;;) {
        plist_t container = nullptr;
        if (isContainer(node)) {
            const auto children = childIterator(node);
            for (plist_t child; (child = nextChild(node, children.get()));) {
                if (isContainer(child)) {
                    container = child;
                    break;
                }
            }
        }
        if (container) {
            node = container;
            continue;
        }
        const plist_t parent = plist_get_parent(node);
        if (!parent) {
            plist_free(node);
            return;
        }
        if (plist_get_node_type(parent) == PLIST_ARRAY) {
            plist_array_item_remove(node);
        } else {
            // Removes the first entry of that key, which may be another of the same key: the
            // walk comes back down to this one.
            char* key = nullptr;
            plist_dict_get_item_key(node, &key);
            plist_dict_remove_item(parent, key);
            std::free(key);
        }
        node = parent;
    }
}

// The binary reader follows object references recursively: walk the object table first (without
// recursion) and refuse a document whose arrays and dictionaries nest too deeply, refer to
// themselves, whose tables do not fit the document, or whose texts the reader cannot take.
void checkBinaryStructure(std::string_view document) {
    const auto damaged = [] { return PropertyListError("The data is not a property list."); };
    constexpr std::size_t headerSize = 8, trailerSize = 32;
    if (document.size() < headerSize + trailerSize) throw damaged();
    const auto* bytes = reinterpret_cast<const unsigned char*>(document.data());
    const std::size_t size = document.size();
    const auto bigEndian = [&](std::size_t offset, std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < width; ++index) value = (value << 8) | bytes[offset + index];
        return value;
    };
    const std::size_t trailer = size - trailerSize;
    const std::size_t offsetSize = bytes[trailer + 6];
    const std::size_t referenceSize = bytes[trailer + 7];
    const std::uint64_t objectCount = bigEndian(trailer + 8, 8);
    const std::uint64_t topObject = bigEndian(trailer + 16, 8);
    const std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8) throw damaged();
    if (objectCount == 0 || objectCount > size || topObject >= objectCount) throw damaged();
    if (objectCount > kMaximumExpandedValues) throw PropertyListError("The property list holds too many values.");
    if (tableOffset < headerSize || tableOffset > trailer || (trailer - tableOffset) / offsetSize < objectCount) {
        throw damaged();
    }
    const auto objectOffset = [&](std::uint64_t object) {
        const auto offset = bigEndian(static_cast<std::size_t>(tableOffset + object * offsetSize), offsetSize);
        if (offset < headerSize || offset >= tableOffset) throw damaged();
        return static_cast<std::size_t>(offset);
    };

    // Where the references of a container start, and how many objects it refers to (keys and
    // values of a dictionary both count); nothing for an object that refers to none.
    struct References {
        std::size_t start = 0;
        std::uint64_t count = 0;
    };
    // The count of the object whose marker is at position (in the marker, or in the integer that
    // follows it); moves position to the object's contents.
    const auto countAt = [&](std::size_t& position) {
        std::uint64_t count = bytes[position] & 0x0F;
        ++position;
        if (count == 0x0F) {
            if (position >= tableOffset || (bytes[position] >> 4) != 0x1) throw damaged();
            const std::size_t width = std::size_t(1) << (bytes[position] & 0x0F);
            if (width > 8 || position + 1 + width > tableOffset) throw damaged();
            count = bigEndian(position + 1, width);
            position += 1 + width;
        }
        return count;
    };
    // The reader asserts on a key that holds U+0000 and drops unpaired surrogates, and a text
    // with a NUL or with bytes that are not UTF-8 could not be written back: refuse them all.
    const auto checkText = [&](std::size_t position, bool utf16) {
        const auto count = countAt(position);
        if (count > size || (utf16 ? count * 2 : count) > tableOffset - position) throw damaged();
        const auto unreadable = [] { return PropertyListError("The property list holds a text that cannot be read."); };
        if (!utf16) {
            if (!isValidUtf8(document.substr(position, static_cast<std::size_t>(count)))) throw unreadable();
            return;
        }
        const auto unit = [&](std::uint64_t index) {
            return bigEndian(position + static_cast<std::size_t>(index) * 2, 2);
        };
        for (std::uint64_t index = 0; index < count; ++index) {
            const auto code = unit(index);
            if (code == 0 || (code >= 0xDC00 && code <= 0xDFFF)) throw unreadable();
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (index + 1 == count || unit(index + 1) < 0xDC00 || unit(index + 1) > 0xDFFF) throw unreadable();
                ++index;
            }
        }
    };
    // Checks the texts among the objects on the way.
    const auto referencesOf = [&](std::uint64_t object) -> References {
        std::size_t position = objectOffset(object);
        const unsigned kind = bytes[position] >> 4;
        if (kind == 0x5 || kind == 0x6) {
            checkText(position, kind == 0x6);
            return {};
        }
        if (kind != 0xA && kind != 0xC && kind != 0xD) return {};
        std::uint64_t count = countAt(position);
        if (kind == 0xD) {
            if (count > size) throw damaged();
            count *= 2;
        }
        if (count > (tableOffset - position) / referenceSize) throw damaged();
        return {position, count};
    };

    // Depth-first over the reference graph with an explicit stack. The reader expands an object
    // referred to from several places once per reference, so each object's height and expanded
    // size are worked out once and then added up wherever it is referred to.
    enum : unsigned char { unvisited, open, finished };
    std::vector<unsigned char> state(static_cast<std::size_t>(objectCount), unvisited);
    std::vector<std::uint16_t> height(static_cast<std::size_t>(objectCount), 0);
    std::vector<std::uint32_t> expanded(static_cast<std::size_t>(objectCount), 1);
    struct Frame {
        std::uint64_t object;
        References references;
        std::uint64_t next = 0;
        std::uint16_t tallestChild = 0;
        std::uint64_t nodes = 1;
    };
    const auto tooLarge = [] { return PropertyListError("The property list holds too many values."); };
    std::vector<Frame> stack;
    stack.push_back({topObject, referencesOf(topObject)});
    state[static_cast<std::size_t>(topObject)] = open;
    for (;;) {
        auto& frame = stack.back();
        if (frame.next == frame.references.count) {
            const auto object = static_cast<std::size_t>(frame.object);
            state[object] = finished;
            height[object] = static_cast<std::uint16_t>(frame.references.count ? frame.tallestChild + 1 : 0);
            expanded[object] = static_cast<std::uint32_t>(frame.nodes);
            stack.pop_back();
            if (stack.empty()) break;
            auto& parent = stack.back();
            parent.tallestChild = std::max(parent.tallestChild, height[object]);
            parent.nodes += expanded[object];
            if (parent.nodes > kMaximumExpandedValues) throw tooLarge();
            continue;
        }
        const auto child =
            bigEndian(frame.references.start + static_cast<std::size_t>(frame.next) * referenceSize, referenceSize);
        ++frame.next;
        if (child >= objectCount) throw damaged();
        const auto index = static_cast<std::size_t>(child);
        if (state[index] == open) throw PropertyListError("The property list refers to itself.");
        if (state[index] == unvisited) {
            const auto references = referencesOf(child);
            if (references.count > 0) {
                if (stack.size() >= static_cast<std::size_t>(kMaximumDepth)) {
                    throw PropertyListError("The property list is nested too deeply.");
                }
                state[index] = open;
                stack.push_back({child, references});
                continue;
            }
            state[index] = finished;
        }
        frame.tallestChild = std::max(frame.tallestChild, height[index]);
        frame.nodes += expanded[index];
        if (frame.nodes > kMaximumExpandedValues) throw tooLarge();
    }
    if (height[static_cast<std::size_t>(topObject)] > kMaximumDepth) {
        throw PropertyListError("The property list is nested too deeply.");
    }
}

} // namespace

std::string encodePropertyList(const PropertyListValue& value, PropertyListFormat format) {
    Node root(toNode(value, 0, format));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    const CNumericLocale numbers;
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
    if (!isBinary(document)) {
        // A NUL is no XML character.
        if (document.find('\0') != std::string_view::npos) throw PropertyListError("The data is not a property list.");
        checkXmlPrologue(document);
        // Our own reader, in one pass: the library's looks each key up among those of its
        // dictionary so far, which takes quadratic time for a large one.
        auto value = readXmlPropertyList(document);
        if (format) *format = PropertyListFormat::xml;
        return value;
    }
    checkBinaryStructure(document);
    plist_t parsed = nullptr;
    plist_from_bin(document.data(), static_cast<std::uint32_t>(document.size()), &parsed);
    if (format) *format = PropertyListFormat::binary;
    if (!parsed) throw PropertyListError("The data is not a property list.");
    // The checks above keep the nesting within bounds; should a document still get past them,
    // it is refused without freeing it through the stack.
    if (nestsDeeperThan(parsed, kMaximumDepth + 1)) {
        freeWithoutRecursion(parsed);
        throw PropertyListError("The property list is nested too deeply.");
    }
    Node root(parsed);
    return fromNode(root.get(), 0);
}

} // namespace platform
