#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One element of a parsed XML document.
struct VantryXMLNode {
    std::string name; // the qualified name as written (namespaces are not processed)
    std::map<std::string, std::string> attributes;
    std::string text; // character data directly inside, in document order, untrimmed
    std::vector<VantryXMLNode> children;

    friend bool operator==(const VantryXMLNode&, const VantryXMLNode&) = default;
};

// Reads a small XML document from the maker's web service into a tree, and refuses anything that
// is not a plain, bounded feed: document type or entity declarations, more than `limit` bytes,
// more than 4,096 elements, more than 16 levels, stray text outside the root element and, in
// strict mode, comments inside the root and CDATA sections. External entities are never loaded.
class VantryXMLReader {
public:
    // Returns the root element or throws VantryError::invalid. Elements named (case-insensitively)
    // in `plainContentFields` (which holds lower-case names) keep no children: the text of their
    // nested elements is flattened into their own text, one line feed after each, without the
    // content of script and style elements.
    static VantryXMLNode parse(std::string_view data, std::int64_t limit, bool strict,
                               const std::set<std::string>& plainContentFields = {});
    static VantryXMLNode parse(const std::vector<std::uint8_t>& data, std::int64_t limit, bool strict,
                               const std::set<std::string>& plainContentFields = {}) {
        return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), limit, strict,
                     plainContentFields);
    }

private:
    VantryXMLReader(bool strictComments, const std::set<std::string>& plainContentFields);

    struct Events;
    friend struct Events;

    std::vector<VantryXMLNode> stack;
    std::vector<std::string> stackLowerNames;
    VantryXMLNode root;
    bool hasRoot = false;
    bool bad = false;
    int count = 0;
    bool strictComments;
    const std::set<std::string>& plainContentFields;
    void* parser = nullptr;
};
