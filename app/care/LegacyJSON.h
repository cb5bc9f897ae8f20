#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tumbletoe {

struct CompanionCareState;

// The JSON form of stored records: a writer with keys sorted at every level and no white
// space, and strict typed readers over one parsed object.
// The implicit move is as noexcept as nlohmann::json's, whose internals the check cannot see through.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct LegacyJSON {
    enum class Problem { malformed, unsupportedSchema };

    // Every failure of reading or writing a stored record. A text that is not JSON at all
    // is `malformed`, with the parser's message in `what()`.
    class Error : public std::exception {
    public:
        explicit Error(Problem problem, std::string detail = {});
        Problem problem;
        const char* what() const noexcept override { return message.c_str(); }

    private:
        std::string message;
    };

    nlohmann::json values; // always an object

    // Parses `text`; throws Error(malformed) for a text that is not JSON or not an object.
    static LegacyJSON parse(std::string_view text);

    // A present key must hold a finite JSON number not above 1e11, and not negative unless
    // `clampNegative` (then a negative value reads as 0). A missing key gives `defaultValue`,
    // or fails without one.
    double number(std::string_view key, std::optional<double> defaultValue, bool clampNegative) const;
    bool boolean(std::string_view key, std::optional<bool> defaultValue) const;
    std::string string(std::string_view key, std::optional<std::string> defaultValue) const;
    // A whole number from 0 to 2^64-1; none when the key is missing.
    std::optional<std::uint64_t> unsignedInteger(std::string_view key) const;
    bool contains(std::string_view key) const;

    // The diary's stored text. Throws Error(malformed) for a number that is not finite or
    // text that is not UTF-8.
    static std::string encode(const CompanionCareState& state);

    // Building blocks of the writer, shared with the reminder ledger.
    class ObjectWriter {
    public:
        ObjectWriter& add(std::string key, double value);
        ObjectWriter& addInteger(std::string key, std::int64_t value);
        ObjectWriter& addUnsigned(std::string key, std::uint64_t value);
        ObjectWriter& add(std::string key, bool value);
        ObjectWriter& add(std::string key, std::string_view value);
        ObjectWriter& add(std::string key, const char* value) { return add(std::move(key), std::string_view(value)); }
        ObjectWriter& addRaw(std::string key, std::string json);
        std::string text() const; // keys in ascending byte order

    private:
        std::vector<std::pair<std::string, std::string>> members;
    };
    static std::string number(double value);
    static std::string quoted(std::string_view text);
};

} // namespace tumbletoe
