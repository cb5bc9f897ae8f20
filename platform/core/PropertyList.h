#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Property-list values: the data model of preference files and information dictionaries.
// Booleans are their own kind and are never numbers; integers and reals are both numbers.
namespace platform {

class PropertyListValue;

using PropertyListArray = std::vector<PropertyListValue>;
using PropertyListDictionary = std::map<std::string, PropertyListValue>;
using PropertyListData = std::vector<std::uint8_t>;

// A point in time, in seconds since 1970-01-01T00:00:00Z.
struct PropertyListDate {
    double secondsSince1970 = 0;
    friend bool operator==(const PropertyListDate&, const PropertyListDate&) = default;
};

class PropertyListValue {
public:
    enum class Kind { text, integer, real, boolean, date, data, array, dictionary };

    PropertyListValue() : storage_(std::string()) {} // the empty text
    PropertyListValue(std::string text) : storage_(std::move(text)) {}
    PropertyListValue(std::string_view text) : storage_(std::string(text)) {}
    PropertyListValue(const char* text) : storage_(std::string(text)) {}
    PropertyListValue(bool value) : storage_(value) {}
    PropertyListValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    PropertyListValue(long value) : storage_(static_cast<std::int64_t>(value)) {}
    PropertyListValue(long long value) : storage_(static_cast<std::int64_t>(value)) {}
    PropertyListValue(unsigned value) : storage_(static_cast<std::int64_t>(value)) {}
    PropertyListValue(double value) : storage_(value) {}
    PropertyListValue(PropertyListDate value) : storage_(value) {}
    PropertyListValue(PropertyListData value) : storage_(std::move(value)) {}
    PropertyListValue(PropertyListArray value) : storage_(std::move(value)) {}
    PropertyListValue(PropertyListDictionary value) : storage_(std::move(value)) {}

    static PropertyListValue integer(std::int64_t value) { return PropertyListValue(static_cast<long long>(value)); }
    static PropertyListValue real(double value) { return PropertyListValue(value); }
    static PropertyListValue date(double secondsSince1970) {
        return PropertyListValue(PropertyListDate{secondsSince1970});
    }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }

    bool isText() const { return kind() == Kind::text; }
    bool isInteger() const { return kind() == Kind::integer; }
    bool isReal() const { return kind() == Kind::real; }
    bool isNumber() const { return isInteger() || isReal(); } // never a Boolean
    bool isBool() const { return kind() == Kind::boolean; }
    bool isDate() const { return kind() == Kind::date; }
    bool isData() const { return kind() == Kind::data; }
    bool isArray() const { return kind() == Kind::array; }
    bool isDictionary() const { return kind() == Kind::dictionary; }

    // The accessors throw std::bad_variant_access when the value is of another kind.
    const std::string& asText() const { return std::get<std::string>(storage_); }
    std::int64_t asInteger() const { return std::get<std::int64_t>(storage_); }
    bool asBool() const { return std::get<bool>(storage_); }
    // An integer or a real as a double; throws for every other kind (Booleans included).
    double asDouble() const {
        if (isInteger()) return static_cast<double>(std::get<std::int64_t>(storage_));
        return std::get<double>(storage_);
    }
    PropertyListDate asDate() const { return std::get<PropertyListDate>(storage_); }
    const PropertyListData& asData() const { return std::get<PropertyListData>(storage_); }
    const PropertyListArray& asArray() const { return std::get<PropertyListArray>(storage_); }
    PropertyListArray& asArray() { return std::get<PropertyListArray>(storage_); }
    const PropertyListDictionary& asDictionary() const { return std::get<PropertyListDictionary>(storage_); }
    PropertyListDictionary& asDictionary() { return std::get<PropertyListDictionary>(storage_); }

    // Optional forms that are empty for a value of another kind.
    std::optional<std::string> text() const { return isText() ? std::optional(asText()) : std::nullopt; }
    std::optional<bool> boolValue() const { return isBool() ? std::optional(asBool()) : std::nullopt; }
    std::optional<double> doubleValue() const { return isNumber() ? std::optional(asDouble()) : std::nullopt; }
    std::optional<std::int64_t> integerValue() const { return isInteger() ? std::optional(asInteger()) : std::nullopt; }

    // Same kind and same contents (an integer never equals a real, a Boolean never a number).
    friend bool operator==(const PropertyListValue& a, const PropertyListValue& b) { return a.storage_ == b.storage_; }

private:
    std::variant<std::string, std::int64_t, double, bool, PropertyListDate, PropertyListData, PropertyListArray,
                 PropertyListDictionary>
        storage_;
};

// A document that cannot be read or a value that cannot be written.
class PropertyListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class PropertyListFormat { xml, binary };

// Writes a whole document. Dates keep microseconds in the binary form (a date read back is the
// nearest double to its microsecond) and whole seconds in XML (the fraction dropped); a date
// before 1933 or after 2069 cannot be written. Throws PropertyListError.
std::string encodePropertyList(const PropertyListValue& value, PropertyListFormat format);

// Reads a binary or XML document (told apart by its first bytes). An XML document with an
// ENTITY declaration or an external DTD is refused before it is parsed; a plain DOCTYPE is fine.
// XML is read in one pass, in time linear in its size (as PropertyListXml.h describes).
// A text or key that could not be written again (not UTF-8, holding a NUL, or in UTF-16 an
// unpaired surrogate) is refused, and so is nesting deeper than 512 levels. Throws
// PropertyListError.
PropertyListValue decodePropertyList(std::string_view document, PropertyListFormat* format = nullptr);

} // namespace platform
