/*
 * Lets GoogleTest print property list values: it finds PrintTo by argument-dependent lookup, so
 * these functions must stay in the namespace of the types. Containers print their items by
 * recursion, and a bare dictionary is wrapped in a value to go the same way.
 */
#pragma once

#include "platform/core/PropertyList.h"

#include <ostream>

// Readable values in test failure messages.
namespace platform {

inline void PrintTo(const PropertyListValue& value, std::ostream* out) {
    using Kind = PropertyListValue::Kind;
    switch (value.kind()) {
    case Kind::text: *out << '"' << value.asText() << '"'; break;
    case Kind::integer: *out << value.asInteger(); break;
    // The suffix tells the real 2, printed "2r", from the integer 2.
    case Kind::real: *out << value.asDouble() << 'r'; break;
    case Kind::boolean: *out << (value.asBool() ? "true" : "false"); break;
    // Without fixed, 1700000000 seconds would print as 1.7e+09.
    case Kind::date: *out << "date(" << std::fixed << value.asDate().secondsSince1970 << ')'; break;
    case Kind::data: *out << "data[" << value.asData().size() << ']'; break;
    case Kind::array: {
        *out << '[';
        for (const auto& item : value.asArray()) {
            PrintTo(item, out);
            *out << ", ";
        }
        *out << ']';
        break;
    }
    case Kind::dictionary: {
        *out << '{';
        for (const auto& [key, item] : value.asDictionary()) {
            *out << key << ": ";
            PrintTo(item, out);
            *out << ", ";
        }
        *out << '}';
        break;
    }
    }
}

inline void PrintTo(const PropertyListDictionary& dictionary, std::ostream* out) {
    PrintTo(PropertyListValue(dictionary), out);
}

} // namespace platform
