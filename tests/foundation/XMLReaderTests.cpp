/*
 * Parses small XML strings and checks either the tree that comes back or which of two errors is
 * thrown. A helper turns a throw into an optional value, so accepted and refused documents are
 * compared the same way, and two generators build documents exactly at a limit and one past it.
 * The tests keep the errors apart: one answers empty, oversized, wrongly encoded or
 * declaration-bearing input, the other answers faults of structure, depth or element count.
 */
#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantryXMLReader.h"

#include <gtest/gtest.h>

namespace {

const VantryError invalid = VantryError::invalid("The XML response is invalid.");
const VantryError unverified = VantryError::invalid("The XML response could not be verified.");

// An empty result means the document parsed. Another exception type is not caught here and fails
// the test. The default limit of 1,048,576 bytes keeps size out of cases about something else.
std::optional<VantryError> refusal(const std::string& xml, bool strict = false, std::int64_t limit = 1 << 20) {
    try {
        VantryXMLReader::parse(xml, limit, strict);
        return std::nullopt;
    } catch (const VantryError& error) {
        return error;
    }
}

// The root counts as a level: nested(2) gives <e><e></e></e>.
std::string nested(int levels) {
    std::string xml;
    for (int level = 0; level < levels; ++level) xml += "<e>";
    for (int level = 0; level < levels; ++level) xml += "</e>";
    return xml;
}

std::string elements(int count) {
    std::string xml = "<r>";
    // Starts at 1 because the root is already one element: elements(3) gives <r><i/><i/></r>.
    for (int index = 1; index < count; ++index) xml += "<i/>";
    return xml + "</r>";
}

} // namespace

TEST(VantryXMLReader, BuildsTheTreeAsWritten) {
    const auto root = VantryXMLReader::parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss:Feed Version=\"2\" xmlns:rss=\"urn:x\">"
        " a <Item id=\"1\">one &amp; <![CDATA[<two>]]></Item> b <Item/></rss:Feed>\n",
        1 << 20, false);
    EXPECT_EQ(root.name, "rss:Feed");
    EXPECT_EQ(root.attributes, (std::map<std::string, std::string>{{"Version", "2"}, {"xmlns:rss", "urn:x"}}));
    // The root's own text is joined across its children: " a " and " b " meet with two spaces
    // between them.
    EXPECT_EQ(root.text, " a  b ");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "Item");
    EXPECT_EQ(root.children[0].attributes.at("id"), "1");
    EXPECT_EQ(root.children[0].text, "one & <two>");
    EXPECT_TRUE(root.children[1].children.empty());
}

TEST(VantryXMLReader, SizeAndEncodingLimits) {
    const std::string doc = "<a>x</a>";
    EXPECT_EQ(refusal("", false, 100), invalid);
    // The document is 8 bytes, so a limit of 7 refuses it and a limit of 8 accepts it: the limit
    // is inclusive.
    EXPECT_EQ(refusal(doc, false, doc.size() - 1), invalid);
    EXPECT_EQ(refusal(doc, false, doc.size()), std::nullopt);
    EXPECT_EQ(VantryXMLReader::parse(std::vector<std::uint8_t>(doc.begin(), doc.end()), 8, true).text, "x");
    EXPECT_EQ(refusal("<a>\xFF</a>"), invalid);
    EXPECT_EQ(refusal("<a>\xED\xA0\x80</a>"), invalid); // an encoded surrogate
}

TEST(VantryXMLReader, RefusesDeclarationsAnywhere) {
    // Letter case and position vary on purpose. A declaration inside a comment or CDATA is mere
    // text to an XML parser, yet it is refused too. The last case also has stray text after the
    // root, which alone would give the other error, so the declaration must win.
    for (const char* xml : {
             "<!DOCTYPE a><a/>",
             "<!doctype a [<!ENTITY x \"y\">]><a>&x;</a>",
             "<a><!-- <!DocType --></a>",
             "<a><![CDATA[<!eNtItY]]></a>",
             "<a>&lt;!doctype</a>x<!Doctype",
         }) {
        SCOPED_TRACE(xml);
        EXPECT_EQ(refusal(xml), invalid);
    }
}

TEST(VantryXMLReader, DepthAndElementCountLimits) {
    EXPECT_EQ(refusal(nested(16)), std::nullopt);
    EXPECT_EQ(refusal(nested(17)), unverified);
    EXPECT_EQ(refusal(elements(4096)), std::nullopt);
    EXPECT_EQ(refusal(elements(4097)), unverified);
}

TEST(VantryXMLReader, StrayTextCommentsAndCDATA) {
    struct Case {
        const char* xml;
        bool strict;
        bool accepted;
    };
    // Comments outside the root pass even in strict mode; comments and CDATA inside it are refused
    // only there.
    const Case cases[] = {
        {"  \n\t<a/>\r\n  ", false, true},
        {"<a/> word", false, false},
        {"word <a/>", false, false},
        {"<a/><b/>", false, false},
        {"<a>", false, false},
        {"<a></b>", false, false},
        {"<a>&undefined;</a>", false, false},
        {"<!-- before --><a/><!-- after -->", true, true},
        {"<a><!-- inside --></a>", true, false},
        {"<a><!-- inside --></a>", false, true},
        {"<a><![CDATA[x]]></a>", true, false},
        {"<a><![CDATA[x]]></a>", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto error = refusal(c.xml, c.strict);
        if (c.accepted)
            EXPECT_EQ(error, std::nullopt);
        else
            EXPECT_EQ(error, unverified);
    }
}

TEST(VantryXMLReader, PlainContentFieldsFlattenNestedMarkup) {
    const auto root = VantryXMLReader::parse("<feed><Message>Hi <p>Hello</p><script>alert(1)</script><STYLE>b{}</STYLE>"
                                             "<div><b>bold</b> tail</div></Message><p>kept</p></feed>",
                                             1 << 20, true, {"message"});
    ASSERT_EQ(root.children.size(), 2u);
    const auto& message = root.children[0];
    EXPECT_EQ(message.name, "Message");
    EXPECT_TRUE(message.children.empty());
    // Each kept element ends with a newline: "Hi " and "Hello\n", then "bold\n", then " tail\n" as
    // the div closes. Script and style vanish with their contents and add no newline.
    EXPECT_EQ(message.text, "Hi Hello\nbold\n tail\n");
    EXPECT_EQ(root.children[1].name, "p");
    EXPECT_EQ(root.children[1].text, "kept");

    // The set itself is compared as given: it must hold lower-case names.
    const auto upper = VantryXMLReader::parse("<m><p>x</p></m>", 100, false, {"M"});
    // The element name is lowered to "m", which does not match "M", so the field is not flattened
    // and keeps its child.
    EXPECT_EQ(upper.children.size(), 1u);
}
