// Reads arbitrary bytes as a reply of the web service, as the feeds do (lax, with and without
// plain-content fields) and strictly. Whatever reads must keep within the reader's bounds; a
// document the strict reader takes reads the same when lax, and a plain-content field never keeps
// child elements.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantryXMLReader.h"

namespace {

constexpr std::int64_t limit = 1 << 20;
const std::set<std::string> plainFields{"message", "releasenotes"};

std::string asciiLowercase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// Counts the elements and checks depth and plain-content fields.
bool bounded(const VantryXMLNode& node, int depth, int& elements, bool plain) {
    if (++elements > 4096 || depth > 16) return false;
    if (plain && !node.children.empty() && plainFields.count(asciiLowercase(node.name))) return false;
    for (const auto& child : node.children)
        if (!bounded(child, depth + 1, elements, plain)) return false;
    return true;
}

bool read(std::string_view data, bool strict, const std::set<std::string>& fields, VantryXMLNode& root) {
    try {
        root = VantryXMLReader::parse(data, limit, strict, fields);
    } catch (const VantryError& error) {
        if (error.kind() != VantryError::Kind::invalid) std::abort();
        return false;
    }
    int elements = 0;
    if (!bounded(root, 1, elements, !fields.empty())) std::abort();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    VantryXMLNode plain, lax, strict;
    read(document, false, plainFields, plain);
    const bool laxRead = read(document, false, {}, lax);
    if (read(document, true, {}, strict) && (!laxRead || !(strict == lax))) std::abort();
    return 0;
}
