#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A strict, typed reading of JSON documents for the catalogues that ship with the program:
// every key asked for is required, null is never a value, a value of the wrong kind is refused,
// integers are whole numbers that fit a signed 64-bit integer (3.0 counts, 1.5 and true do not),
// and numbers must lie in the range of a 32-bit float, which they are read as. Keys not asked for
// are ignored. Every refusal names the key path of the value it concerns.
//
//   auto document = platform::StrictJson::parse(text);
//   std::int64_t version = document["version"].integer();
//   for (auto& [id, breed] : document["breeds"].members()) ... breed["file"].string() ...
namespace platform {

// A document that is no JSON, or a value that is missing or not what the reader asked for.
// what() is path + ": " + problem (the problem alone for a document that does not parse).
class JsonDecodingError : public std::runtime_error {
public:
    JsonDecodingError(std::string path, std::string problem);
    std::string path;    // "breeds.corgi.joints[3].parent"; "(document)" for the top level
    std::string problem; // "1.5 is not a whole number"
};

// One value of a parsed document together with its key path. Copies share the document.
class StrictJson {
public:
    // Throws JsonDecodingError when the text is not one JSON value (trailing text, invalid UTF-8,
    // a syntax error).
    static StrictJson parse(std::string_view text);

    const std::string& path() const { return path_; }

    // The member of an object under key: throws when this is no object, the key is missing or
    // its value is null.
    StrictJson operator[](std::string_view key) const;
    // Every member of an object, in key order; throws when this is no object. Null members are
    // refused as well: a catalogue never holds null.
    std::vector<std::pair<std::string, StrictJson>> members() const;
    // Every element of an array; throws when this is no array or an element is null.
    std::vector<StrictJson> elements() const;

    std::string string() const;
    bool boolean() const;
    // A whole number in the signed 64-bit range.
    std::int64_t integer() const;
    // A number within the range of a 32-bit float, rounded to the nearest float.
    float number() const;
    // An array of numbers (any length).
    std::vector<float> numbers() const;

    // Decodes this value with T's decoder: T decode(const StrictJson&) found by argument-dependent
    // lookup or given as a callable.
    template <class Decoder> auto decode(Decoder decoder) const { return decoder(*this); }
    template <class Decoder> auto array(Decoder decoder) const {
        std::vector<decltype(decoder(*this))> decoded;
        for (const StrictJson& element : elements()) decoded.push_back(decoder(element));
        return decoded;
    }

    // A refusal of this value, for decoders that check a rule of their own while decoding.
    [[noreturn]] void fail(std::string problem) const;

private:
    StrictJson(std::shared_ptr<const nlohmann::json> document, const nlohmann::json* node, std::string path);
    std::string kind() const;

    std::shared_ptr<const nlohmann::json> document_;
    const nlohmann::json* node_ = nullptr;
    std::string path_;
};

} // namespace platform
