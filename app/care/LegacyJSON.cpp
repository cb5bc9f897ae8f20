/*
 * Reads a stored JSON object through strict typed getters and writes objects as compact text with
 * sorted keys. parse() keeps the parsed tree in `values`, where the getters look their keys up: a
 * missing key may take a default, but a present key of the wrong kind fails. In the other
 * direction each add function turns its value into JSON text at once, and ObjectWriter::text()
 * sorts and joins the pieces.
 */
#include "app/care/LegacyJSON.h"
#include "platform/core/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tumbletoe {

namespace {

constexpr double largestNumber = 100'000'000'000.0; // 1e11

bool validUTF8(std::string_view text) { return platform::isValidUTF8(text); }

// A key that holds JSON null still gives a pointer, so null fails the getters' type checks instead
// of taking the default. The pointer refers into `object` and lasts only while that stays alive
// and unchanged.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

LegacyJSON::Error::Error(Problem problem, std::string detail) : problem(problem) {
    message = problem == Problem::malformed ? "malformed" : "unsupportedSchema";
    if (!detail.empty()) message += ": " + detail;
}

LegacyJSON LegacyJSON::parse(std::string_view text) {
    LegacyJSON json;
    try {
        json.values = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        // Bad syntax, invalid UTF-8 and numbers too large for a double, such as 1e999, all arrive
        // here.
        throw Error(Problem::malformed, error.what());
    }
    if (!json.values.is_object()) throw Error(Problem::malformed, "the top level is not an object");
    return json;
}

bool LegacyJSON::contains(std::string_view key) const { return member(values, key) != nullptr; }

double LegacyJSON::number(std::string_view key, std::optional<double> defaultValue, bool clampNegative) const {
    const auto* value = member(values, key);
    if (!value) {
        if (defaultValue) return *defaultValue;
        throw Error(Problem::malformed, std::string(key) + " is missing");
    }
    if (!value->is_number()) throw Error(Problem::malformed, std::string(key) + " is not a number");
    const double number = value->get<double>();
    if (!std::isfinite(number) || number > largestNumber)
        throw Error(Problem::malformed, std::string(key) + " is out of range");
    // Only the upper bound has been checked by now, so with clampNegative even -1e300 reads as 0.
    if (number < 0) {
        if (!clampNegative) throw Error(Problem::malformed, std::string(key) + " is negative");
        return 0;
    }
    return number;
}

bool LegacyJSON::boolean(std::string_view key, std::optional<bool> defaultValue) const {
    const auto* value = member(values, key);
    if (!value) {
        if (defaultValue) return *defaultValue;
        throw Error(Problem::malformed, std::string(key) + " is missing");
    }
    if (!value->is_boolean()) throw Error(Problem::malformed, std::string(key) + " is not a Boolean");
    return value->get<bool>();
}

std::string LegacyJSON::string(std::string_view key, std::optional<std::string> defaultValue) const {
    const auto* value = member(values, key);
    if (!value) {
        if (defaultValue) return *defaultValue;
        throw Error(Problem::malformed, std::string(key) + " is missing");
    }
    if (!value->is_string()) throw Error(Problem::malformed, std::string(key) + " is not a text");
    return value->get<std::string>();
}

std::optional<std::uint64_t> LegacyJSON::unsignedInteger(std::string_view key) const {
    const auto* value = member(values, key);
    if (!value) return std::nullopt;
    // The parser stores a plain non-negative integer as unsigned, and is_number_integer() is true
    // for that kind too, so this test comes first.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        // A literal with a minus sign is stored as signed, so "-0" lands here and reads as 0,
        // while -1 is refused.
        if (value->get<std::int64_t>() == 0) return 0;
        throw Error(Problem::malformed, std::string(key) + " is negative");
    }
    // Integers too large for 64 bits also arrive as floating point. 3.0 reads as 3, 3.5 fails the
    // truncation test, and the only value with a minus sign that passes is -0.0.
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // 2^64 itself is one past the largest value.
        if (std::isfinite(number) && number == std::trunc(number) && number > -1 && number < 18446744073709551616.0)
            return static_cast<std::uint64_t>(number == 0 ? 0 : number);
    }
    throw Error(Problem::malformed, std::string(key) + " is not an unsigned integer");
}

std::string LegacyJSON::number(double value) {
    if (!std::isfinite(value)) throw Error(Problem::malformed, "a number is not finite");
    // Minus zero is written as 0: the reader takes "-0" for the integer 0, so writing it with
    // its sign would not give the same bytes on the next write.
    if (value == 0) return "0";
    // Whole values print as plain integers (1e11 as 100000000000), everything else in the
    // shortest form that reads back to the same double.
    if (std::fabs(value) < 1e17 && value == std::trunc(value)) return std::to_string(static_cast<std::int64_t>(value));
    char buffer[64];
    // The shortest form of a double takes at most 24 characters, so the buffer is large enough.
    // to_chars writes no terminating zero; result.ptr marks the end.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string LegacyJSON::quoted(std::string_view text) {
    if (!validUTF8(text)) throw Error(Problem::malformed, "a text is not UTF-8");
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        // Plain char may be signed, and then the byte 0xC3 of a multi-byte character would be
        // negative and be escaped as a control character.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

LegacyJSON::ObjectWriter& LegacyJSON::ObjectWriter::add(std::string key, double value) {
    return addRaw(std::move(key), LegacyJSON::number(value));
}
LegacyJSON::ObjectWriter& LegacyJSON::ObjectWriter::addInteger(std::string key, std::int64_t value) {
    return addRaw(std::move(key), std::to_string(value));
}
// Does not go through double, which cannot hold every integer above 2^53 exactly.
LegacyJSON::ObjectWriter& LegacyJSON::ObjectWriter::addUnsigned(std::string key, std::uint64_t value) {
    return addRaw(std::move(key), std::to_string(value));
}
LegacyJSON::ObjectWriter& LegacyJSON::ObjectWriter::add(std::string key, bool value) {
    return addRaw(std::move(key), value ? "true" : "false");
}
LegacyJSON::ObjectWriter& LegacyJSON::ObjectWriter::add(std::string key, std::string_view value) {
    return addRaw(std::move(key), LegacyJSON::quoted(value));
}
// `json` goes into the output as it stands, so it must already be valid JSON; a nested object must
// have its own keys sorted. Keys are not compared here, so a caller adds each one once.
LegacyJSON::ObjectWriter& LegacyJSON::ObjectWriter::addRaw(std::string key, std::string json) {
    members.emplace_back(std::move(key), std::move(json));
    return *this;
}

std::string LegacyJSON::ObjectWriter::text() const {
    auto sorted = members;
    // std::string compares its characters as unsigned bytes, so the order does not depend on
    // locale. With no members the result is "{}".
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = "{";
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i) out += ',';
        out += LegacyJSON::quoted(sorted[i].first);
        out += ':';
        out += sorted[i].second;
    }
    out += '}';
    return out;
}

} // namespace tumbletoe
