// Reads arbitrary bytes as a property list (binary or XML, told apart by the codec). A value that
// reads and can be written must write in both forms, read back equal in each and write again the
// same (the same bytes, for XML). Equal means: reals equal as numbers (NaN equals NaN), dates equal
// to the microsecond after the binary form and to the whole second after XML, everything else
// exactly.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "platform/core/PropertyList.h"
#include "platform/core/Utf8.h"

using platform::PropertyListError;
using platform::PropertyListFormat;
using platform::PropertyListValue;

namespace {

// Seconds from 1970 to 2001, the epoch the codec counts dates from.
constexpr double referenceDate = 978'307'200.0;

// A decoded date lies within the 32-bit seconds of the codec, so its microseconds fit 64 bits.
long long microseconds(double secondsSince1970) { return std::llround((secondsSince1970 - referenceDate) * 1e6); }

bool writableText(const std::string& text) {
    return text.find('\0') == std::string::npos && platform::isValidUTF8(text);
}

// What the codec promises to write: texts and keys of valid UTF-8 without NUL, and dates from
// 1933 to 2069 that do not fall in the last second before 2001.
bool writable(const PropertyListValue& value) {
    using Kind = PropertyListValue::Kind;
    switch (value.kind()) {
    case Kind::text: return writableText(value.asText());
    case Kind::date: {
        const double seconds = value.asDate().secondsSince1970 - referenceDate;
        return std::isfinite(seconds) && std::fabs(seconds) < std::numeric_limits<std::int32_t>::max() - 1.0 &&
               !(seconds < 0 && seconds > -1.0);
    }
    case Kind::array:
        for (const auto& item : value.asArray())
            if (!writable(item)) return false;
        return true;
    case Kind::dictionary:
        for (const auto& [key, item] : value.asDictionary())
            if (!writableText(key) || !writable(item)) return false;
        return true;
    default: return true;
    }
}

bool same(const PropertyListValue& first, const PropertyListValue& back, PropertyListFormat format) {
    using Kind = PropertyListValue::Kind;
    if (first.kind() != back.kind()) return false;
    switch (first.kind()) {
    case Kind::real: {
        const double a = first.asDouble(), b = back.asDouble();
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    case Kind::date: {
        const long long a = microseconds(first.asDate().secondsSince1970);
        const long long b = microseconds(back.asDate().secondsSince1970);
        if (format == PropertyListFormat::binary) return a == b;
        return b % 1'000'000 == 0 && std::llabs(a - b) < 1'000'000;
    }
    case Kind::array: {
        const auto &a = first.asArray(), &b = back.asArray();
        if (a.size() != b.size()) return false;
        for (std::size_t index = 0; index < a.size(); ++index)
            if (!same(a[index], b[index], format)) return false;
        return true;
    }
    case Kind::dictionary: {
        const auto &a = first.asDictionary(), &b = back.asDictionary();
        if (a.size() != b.size()) return false;
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right)
            if (left->first != right->first || !same(left->second, right->second, format)) return false;
        return true;
    }
    default: return first == back;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    PropertyListValue value;
    try {
        value = platform::decodePropertyList(document);
    } catch (const PropertyListError&) {
        return 0;
    }
    const bool mustWrite = writable(value);
    for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        std::string written;
        try {
            written = platform::encodePropertyList(value, format);
        } catch (const PropertyListError&) {
            if (mustWrite) std::abort();
            continue;
        }
        PropertyListFormat readAs{};
        const PropertyListValue back = platform::decodePropertyList(written, &readAs);
        if (readAs != format || !same(value, back, format)) std::abort();
        // The XML writer is deterministic. The binary writer shares equal values between places
        // or writes them again depending on the heap (libplist), so its bytes may differ.
        const std::string again = platform::encodePropertyList(back, format);
        if (format == PropertyListFormat::xml ? again != written
                                              : !same(back, platform::decodePropertyList(again), format))
            std::abort();
    }
    return 0;
}
