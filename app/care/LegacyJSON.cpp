#include "app/care/LegacyJSON.h"
#include "platform/core/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <random>

namespace tumbletoe {

namespace {

constexpr double largestNumber = 100'000'000'000.0; // 1e11

bool validUTF8(std::string_view text) { return platform::isValidUTF8(text); }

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
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        if (value->get<std::int64_t>() == 0) return 0;
        throw Error(Problem::malformed, std::string(key) + " is negative");
    }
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
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string LegacyJSON::quoted(std::string_view text) {
    if (!validUTF8(text)) throw Error(Problem::malformed, "a text is not UTF-8");
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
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
LegacyJSON::ObjectWriter& LegacyJSON::ObjectWriter::addUnsigned(std::string key, std::uint64_t value) {
    return addRaw(std::move(key), std::to_string(value));
}
LegacyJSON::ObjectWriter& LegacyJSON::ObjectWriter::add(std::string key, bool value) {
    return addRaw(std::move(key), value ? "true" : "false");
}
LegacyJSON::ObjectWriter& LegacyJSON::ObjectWriter::add(std::string key, std::string_view value) {
    return addRaw(std::move(key), LegacyJSON::quoted(value));
}
LegacyJSON::ObjectWriter& LegacyJSON::ObjectWriter::addRaw(std::string key, std::string json) {
    members.emplace_back(std::move(key), std::move(json));
    return *this;
}

std::string LegacyJSON::ObjectWriter::text() const {
    auto sorted = members;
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

std::optional<std::string> canonicalUUIDText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string result(text);
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
        } else if (c >= 'a' && c <= 'f') {
            result[i] = static_cast<char>(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return result;
}

std::string makeUUIDText() {
    // Seeded with 256 bits: identifiers made in different runs end up in one diary, whose
    // reader refuses two messes with the same identifier.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::uint64_t high = generator(), low = generator();
    high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull; // version 4
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;   // variant 1
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return buffer;
}

} // namespace tumbletoe
