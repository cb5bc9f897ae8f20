/*
 * Parses a short XML text into a tree of nodes with expat. parse() screens the bytes, sets up the
 * parser and feeds it everything in one call; expat then calls the Events handlers, which keep a
 * stack of open elements and hang a finished one on its parent. The handlers record trouble in the
 * reader's bad flag, and parse() turns that into an exception once expat has returned.
 */
#include "framework/foundation/VantryXMLReader.h"

#include "framework/foundation/VantryError.h"
#include "platform/core/Utf8.h"

#include <expat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int depthLimit = 16;
constexpr int elementLimit = 4096;
constexpr const char* invalidMessage = "The XML response is invalid.";
constexpr const char* unverifiedMessage = "The XML response could not be verified.";

bool isUTF8(std::string_view text) { return platform::isValidUTF8(text); }

// The root locale keeps the result independent of the user's language; under Turkish rules "TITLE"
// would get a dotless i and miss its entry in plainContentFields.
std::string lowercased(std::string_view text) {
    std::string result;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(result);
    return result;
}

// True when `text` holds nothing but white space and line breaks.
bool onlyWhiteSpace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        UChar32 scalar;
        U8_NEXT(bytes, index, length, scalar);
        // U8_NEXT moves index past one character and gives a negative number for malformed bytes.
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) return false;
    }
    return true;
}

} // namespace

struct VantryXMLReader::Events {
    static VantryXMLReader& reader(void* data) { return *static_cast<VantryXMLReader*>(data); }

    static void fail(VantryXMLReader& self) {
        // Expat may still call some handlers after being stopped, so the flag is set as well, and
        // the handlers that change the stack return early on it.
        self.bad = true;
        XML_StopParser(static_cast<XML_Parser>(self.parser), XML_FALSE);
    }

    static void startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& self = reader(data);
        if (self.bad) return;
        ++self.count;
        // The depth is tested before the push and the count after its increase, so 16 levels and
        // 4,096 elements pass, while level 17 and element 4,097 fail.
        if (static_cast<int>(self.stack.size()) >= depthLimit || self.count > elementLimit) {
            fail(self);
            return;
        }
        VantryXMLNode node;
        node.name = name;
        // Expat passes names and values in turn up to a null pointer, hence the step of two.
        for (int index = 0; attributes[index]; index += 2) node.attributes[attributes[index]] = attributes[index + 1];
        self.stack.push_back(std::move(node));
        self.stackLowerNames.push_back(lowercased(name));
    }

    static void characters(void* data, const XML_Char* text, int length) {
        auto& self = reader(data);
        if (self.bad) return;
        const std::string_view chunk(text, static_cast<std::size_t>(length));
        if (!self.stack.empty()) {
            // Expat may deliver one run of text in several pieces, so each is appended.
            self.stack.back().text.append(chunk);
        } else if (!onlyWhiteSpace(chunk)) {
            self.bad = true;
        }
    }

    static void startCDATA(void* data) {
        auto& self = reader(data);
        // Outside strict mode the section's text arrives as ordinary characters.
        if (self.strictComments) fail(self);
    }

    static void comment(void* data, const XML_Char*) {
        auto& self = reader(data);
        // An empty stack means the comment stands before or after the root, which strict mode
        // allows.
        if (self.strictComments && !self.stack.empty()) fail(self);
    }

    static void declaration(void* data) { fail(reader(data)); }

    static void doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) { declaration(data); }

    static void entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
        declaration(data);
    }

    static void endElement(void* data, const XML_Char*) {
        auto& self = reader(data);
        if (self.bad) return;
        if (self.stack.empty()) {
            fail(self);
            return;
        }
        VantryXMLNode node = std::move(self.stack.back());
        const std::string lowerName = std::move(self.stackLowerNames.back());
        self.stack.pop_back();
        self.stackLowerNames.pop_back();
        if (self.stack.empty()) {
            if (self.hasRoot) self.bad = true;
            self.root = std::move(node);
            self.hasRoot = true;
            return;
        }
        // The ending element has been popped already, so only its ancestors are looked at, and a
        // listed element itself can stay a child node. With "description" listed, one that holds
        // "a", then an element with "x", then "c" ends up with the text "ax", a line feed and "c".
        const bool insidePlainContent =
            std::any_of(self.stackLowerNames.begin(), self.stackLowerNames.end(),
                        [&](const std::string& name) { return self.plainContentFields.count(name) > 0; });
        if (insidePlainContent) {
            if (lowerName != "script" && lowerName != "style") {
                self.stack.back().text += node.text;
                self.stack.back().text += '\n';
            }
            return;
        }
        self.stack.back().children.push_back(std::move(node));
    }
};

VantryXMLReader::VantryXMLReader(bool strictComments, const std::set<std::string>& plainContentFields)
    : strictComments(strictComments), plainContentFields(plainContentFields) {}

VantryXMLNode VantryXMLReader::parse(std::string_view data, std::int64_t limit, bool strict,
                                     const std::set<std::string>& plainContentFields) {
    if (data.empty() || static_cast<std::int64_t>(data.size()) > limit || !isUTF8(data) ||
        data.size() > static_cast<std::size_t>(INT32_MAX))
        throw VantryError::invalid(invalidMessage);
    std::string lower(data);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // The search covers the whole text, so these words are refused inside a comment or CDATA
    // section too. Only the copy is lower-cased; expat gets the original.
    if (lower.find("<!doctype") != std::string::npos || lower.find("<!entity") != std::string::npos)
        throw VantryError::invalid(invalidMessage);

    VantryXMLReader reader(strict, plainContentFields);
    // The text was checked as UTF-8 above; the document's own encoding declaration is overridden.
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), &XML_ParserFree);
    if (!parser) throw VantryError::invalid(unverifiedMessage);
    reader.parser = parser.get();
    // The handlers get this address back, so reader must stay in place; declared before parser, it
    // is also destroyed after it.
    XML_SetUserData(parser.get(), &reader);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(parser.get(), Events::startElement, Events::endElement);
    XML_SetCharacterDataHandler(parser.get(), Events::characters);
    XML_SetCdataSectionHandler(parser.get(), Events::startCDATA, nullptr);
    XML_SetCommentHandler(parser.get(), Events::comment);
    XML_SetStartDoctypeDeclHandler(parser.get(), Events::doctype);
    XML_SetEntityDeclHandler(parser.get(), Events::entity);

    const bool parsed = XML_Parse(parser.get(), data.data(), static_cast<int>(data.size()), XML_TRUE) == XML_STATUS_OK;
    // The flag needs its own test because characters() and endElement() can set it without
    // stopping expat. A member is not moved on return by itself, hence std::move.
    if (parsed && !reader.bad && reader.stack.empty() && reader.hasRoot) return std::move(reader.root);
    throw VantryError::invalid(unverifiedMessage);
}
