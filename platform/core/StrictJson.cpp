/*
 * Wraps a parsed nlohmann document in views that check a value's type when it is read and name the
 * place of a failure. Parsing yields the root view; key and element access yield further views,
 * which share ownership of the whole tree and point at one node inside it. Each view carries its
 * path for the error messages. Null is refused before a view of it is handed out, so the scalar
 * readers need no case for it.
 */
#include "platform/core/StrictJson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace platform {

namespace {

using nlohmann::json;

// Stands for the root in messages only; the path builders drop it. No member's path can equal it,
// since a key with parentheses is not plain and gets bracketed and quoted.
constexpr const char* documentPath = "(document)";

bool isPlainKey(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

// Under the path a, key b gives a.b and key x.y gives a["x.y"]; directly under the root they are b
// and ["x.y"].
std::string memberPath(const std::string& path, std::string_view key) {
    std::string base = path == documentPath ? std::string() : path;
    if (isPlainKey(key)) return base.empty() ? std::string(key) : base + "." + std::string(key);
    // Quoted as JSON, so that a key with dots, brackets or control characters stays readable.
    return base + "[" + json(std::string(key)).dump(-1, ' ', true, json::error_handler_t::replace) + "]";
}

std::string elementPath(const std::string& path, std::size_t index) {
    const std::string base = path == documentPath ? std::string() : path;
    return base + "[" + std::to_string(index) + "]";
}

std::string shown(const json& value) {
    // Short: the number or the text as written, cut for long strings.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    // 37 bytes and three dots make 40, the longest text let through uncut.
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

} // namespace

// The base is built first, so the message is composed from both parameters before they are moved
// into the members. An empty path leaves the problem without a prefix.
JsonDecodingError::JsonDecodingError(std::string path, std::string problem)
    : std::runtime_error(path.empty() ? problem : path + ": " + problem), path(std::move(path)),
      problem(std::move(problem)) {}

StrictJson::StrictJson(std::shared_ptr<const nlohmann::json> document, const nlohmann::json* node, std::string path)
    : document_(std::move(document)), node_(node), path_(std::move(path)) {}

StrictJson StrictJson::parse(std::string_view text) {
    json parsed;
    try {
        parsed = json::parse(text.begin(), text.end());
    } catch (const json::exception& error) { // a syntax error, or a number past the double range
        throw JsonDecodingError("", std::string("the data is not valid JSON (") + error.what() + ")");
    }
    auto document = std::make_shared<const json>(std::move(parsed));
    // Taken before the shared pointer is moved into the view; the node itself stays where it is,
    // so the address remains valid.
    const json* root = document.get();
    StrictJson value(std::move(document), root, documentPath);
    if (root->is_null()) value.fail("null where a value is required");
    return value;
}

std::string StrictJson::kind() const {
    switch (node_->type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a Boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::null: return "null";
    default: return "no JSON value";
    }
}

void StrictJson::fail(std::string problem) const { throw JsonDecodingError(path_, std::move(problem)); }

StrictJson StrictJson::operator[](std::string_view key) const {
    if (!node_->is_object()) fail("expected an object, found " + kind());
    const auto found = node_->find(key);
    // Built before the checks below so that a missing or null member is reported under its own
    // path, not its parent's.
    const std::string path = memberPath(path_, key);
    if (found == node_->end()) throw JsonDecodingError(path, "the required key is missing");
    if (found->is_null()) throw JsonDecodingError(path, "null where a value is required");
    return StrictJson(document_, &*found, path);
}

std::vector<std::pair<std::string, StrictJson>> StrictJson::members() const {
    if (!node_->is_object()) fail("expected an object, found " + kind());
    std::vector<std::pair<std::string, StrictJson>> members;
    members.reserve(node_->size());
    // nlohmann's default object is a sorted map, so the members come in key order, not in document
    // order.
    for (auto it = node_->begin(); it != node_->end(); ++it) {
        const std::string path = memberPath(path_, it.key());
        if (it->is_null()) throw JsonDecodingError(path, "null where a value is required");
        members.emplace_back(it.key(), StrictJson(document_, &*it, path));
    }
    return members;
}

std::vector<StrictJson> StrictJson::elements() const {
    if (!node_->is_array()) fail("expected an array, found " + kind());
    std::vector<StrictJson> elements;
    elements.reserve(node_->size());
    std::size_t index = 0;
    for (const json& element : *node_) {
        const std::string path = elementPath(path_, index++);
        if (element.is_null()) throw JsonDecodingError(path, "null where a value is required");
        elements.push_back(StrictJson(document_, &element, path));
    }
    return elements;
}

std::string StrictJson::string() const {
    if (!node_->is_string()) fail("expected a string, found " + kind());
    return node_->get<std::string>();
}

bool StrictJson::boolean() const {
    if (!node_->is_boolean()) fail("expected a Boolean, found " + kind());
    return node_->get<bool>();
}

std::int64_t StrictJson::integer() const {
    // Tested first because is_number_integer is also true for unsigned values, and reading 2^63 or
    // more as signed would wrap to a negative number.
    if (node_->is_number_unsigned()) {
        const std::uint64_t n = node_->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(shown(*node_) + " does not fit a signed 64-bit integer");
        return static_cast<std::int64_t>(n);
    }
    if (node_->is_number_integer()) return node_->get<std::int64_t>();
    if (node_->is_number_float()) {
        const double d = node_->get<double>();
        // 1e3 and 3.0 pass as 1000 and 3, while 2.5 fails here. An infinity skips this test and is
        // refused by the range check below, whose negated form also catches NaN; the cast would be
        // undefined for either.
        if (std::isfinite(d) && d != std::trunc(d)) fail(shown(*node_) + " is not a whole number");
        // -2^63 is exact in a double; 2^63 is the first value past the range.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            fail(shown(*node_) + " does not fit a signed 64-bit integer");
        return static_cast<std::int64_t>(d);
    }
    fail("expected a number, found " + kind());
}

float StrictJson::number() const {
    if (!node_->is_number()) fail("expected a number, found " + kind());
    const double d = node_->get<double>();
    // The parser turns a literal too large for a double into infinity: refused with the rest.
    if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max())))
        fail(shown(*node_) + " does not fit a 32-bit float");
    // A value in range may still lose precision here: 16777217 becomes 16777216.
    return static_cast<float>(d);
}

std::vector<float> StrictJson::numbers() const {
    std::vector<float> values;
    // A bad entry is reported with its index, such as a[2], and ends the whole call; an empty
    // array gives an empty vector.
    for (const StrictJson& element : elements()) values.push_back(element.number());
    return values;
}

} // namespace platform
