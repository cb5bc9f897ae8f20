// Strict JSON reading: what each typed read takes and refuses, and the key path every refusal names.
#include "platform/core/StrictJson.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::JsonDecodingError;
using platform::StrictJson;

// The value read from {"v": <literal>} as text, or the refusal's what().
std::string readValue(const std::string& literal, const std::function<std::string(const StrictJson&)>& read) {
    try {
        // The key "v" is what puts "v: " in front of the expected refusals. A null is already
        // refused by this subscript, before the typed read is called. The parsed document is a
        // temporary that lasts until the whole return expression is done, so the read has to
        // finish its work here and return plain text.
        return read(StrictJson::parse("{\"v\": " + literal + "}")["v"]);
    } catch (const JsonDecodingError& error) {
        return error.what();
    }
}

std::string integer(const StrictJson& v) { return std::to_string(v.integer()); }
std::string number(const StrictJson& v) {
    char text[64];
    // Nine significant digits tell any two floats apart, so the text shows the rounding to 32
    // bits: 0.3 becomes 0.300000012.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v.number()));
    return text;
}

struct Read {
    const char* literal;
    std::string (*read)(const StrictJson&);
    // Either the printed value or the complete refusal message, as readValue returns both as text.
    std::string expected;
};

// Being whole is a matter of value, not of spelling, so 3.0 reads as 3 while 1.5 is refused. The
// integer limit is exact: 9223372036854775807 passes and one more does not. For floats only a size
// beyond the range is refused; a number too small to hold, such as -2e-50, quietly becomes -0.
TEST(StrictJson, IntegersAreWhole64BitNumbersAndNumbersFitAFloat) {
    const std::vector<Read> reads{
        {"3", integer, "3"},
        {"3.0", integer, "3"},
        {"-1", integer, "-1"},
        {"9223372036854775807", integer, "9223372036854775807"},
        {"-9223372036854775808", integer, "-9223372036854775808"},
        {"9223372036854775808", integer, "v: 9223372036854775808 does not fit a signed 64-bit integer"},
        {"18446744073709551615", integer, "v: 18446744073709551615 does not fit a signed 64-bit integer"},
        {"9.3e18", integer, "v: 9.3e+18 does not fit a signed 64-bit integer"},
        {"1.5", integer, "v: 1.5 is not a whole number"},
        {"true", integer, "v: expected a number, found a Boolean"},
        {"\"3\"", integer, "v: expected a number, found a string"},
        {"[3]", integer, "v: expected a number, found an array"},
        {"0.3", number, "0.300000012"},
        {"7", number, "7"},
        {"-2e-50", number, "-0"},
        {"3.4028234663852886e38", number, "3.40282347e+38"},
        {"3.5e38", number, "v: 3.5e+38 does not fit a 32-bit float"},
        {"-1e39", number, "v: -1e+39 does not fit a 32-bit float"},
        {"false", number, "v: expected a number, found a Boolean"},
        {"{}", number, "v: expected a number, found an object"},
        {"null", number, "v: null where a value is required"},
    };
    for (const Read& r : reads) EXPECT_EQ(readValue(r.literal, r.read), r.expected) << r.literal;
}

TEST(StrictJson, RefusalsNameTheKeyPath) {
    const auto document = StrictJson::parse(R"({
        "breeds": {"corgi": {"joints": [{"name": "spine"}, {"name": 4, "parent": null}]},
                   "a.b": {"min": [0, "x"]}},
        "version": 1
    })");
    // Returns "read" when nothing was thrown, so that a refusal that fails to come shows up as a
    // plain text mismatch.
    const auto refusal = [](const std::function<void()>& read) -> std::string {
        try {
            read();
            return "read";
        } catch (const JsonDecodingError& error) {
            return error.what();
        }
    };
    // Each element carries the path it was reached by, which is how a later read on joints[1] can
    // still name breeds.corgi.joints[1].
    const auto joints = document["breeds"]["corgi"]["joints"].elements();
    // A missing key and a key holding null are refused by the subscript itself, with different
    // messages, before any typed read.
    EXPECT_EQ(refusal([&] { (void)joints[0]["parent"]; }),
              "breeds.corgi.joints[0].parent: the required key is missing");
    EXPECT_EQ(refusal([&] { (void)joints[1]["parent"]; }),
              "breeds.corgi.joints[1].parent: null where a value is required");
    EXPECT_EQ(refusal([&] { joints[1]["name"].string(); }),
              "breeds.corgi.joints[1].name: expected a string, found a number");
    // A key with a dot in it is written in brackets and quotes, as breeds.a.b would look like two
    // keys. The 0 at index 0 passes, so the refusal names index 1.
    EXPECT_EQ(refusal([&] { document["breeds"]["a.b"]["min"].numbers(); }),
              "breeds[\"a.b\"].min[1]: expected a number, found a string");
    // The path stops at the value that is not an object; the key x asked of it is not part of it.
    EXPECT_EQ(refusal([&] { (void)document["version"]["x"]; }), "version: expected an object, found a number");
    EXPECT_EQ(refusal([&] { document.elements(); }), "(document): expected an array, found an object");
    // elements() and members() look for nulls themselves, so the refusal comes before the caller
    // touches any item.
    EXPECT_EQ(refusal([&] { StrictJson::parse(R"({"a": [1, null]})")["a"].elements(); }),
              "a[1]: null where a value is required");
    EXPECT_EQ(refusal([&] { StrictJson::parse(R"({"a": {"k": null}})")["a"].members(); }),
              "a.k: null where a value is required");

    // Members come in key order, unknown keys are simply not asked for.
    std::vector<std::string> keys;
    for (const auto& [key, value] : document["breeds"].members()) keys.push_back(key);
    // The text has corgi first, so this order comes from sorting and not from the document.
    EXPECT_EQ(keys, (std::vector<std::string>{"a.b", "corgi"}));
    EXPECT_EQ(document["version"].integer(), 1);
}

// The other refusals are text after the value, NaN, a trailing comma, a string that is not UTF-8
// and empty input. A bare null is well-formed JSON, but is refused as a document as well.
TEST(StrictJson, OnlyOneWellFormedValueParses) {
    // A number past the double range is no JSON number we can hold: refused like a syntax error.
    for (const std::string text : {"{} x", "{\"a\": NaN}", "{\"a\": 1,}", "\"\xC3\x28\"", "", "null", "{\"a\": 1e400}"})
        EXPECT_THROW(StrictJson::parse(text), JsonDecodingError) << text;
}

} // namespace
