/*
 * Checks the property list codec in both directions and both formats, and what it must refuse. The
 * helpers at the top build binary documents byte by byte, so that tests can feed the reader
 * objects the encoder would not write. Most tests pass a document to decodePropertyList and
 * compare the value or expect PropertyListError. Three concern cost as well as results: nesting
 * must be refused before the stack runs out, a huge array must be read in one pass, and large
 * dictionaries must stay within a bound on key comparisons.
 */
#include "platform/core/PropertyList.h"
#include "platform/core/PropertyListXml.h"
#include "tests/support/LibplistDocument.h"
#include "tests/support/PropertyListPrinting.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <locale.h>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Values picked to show losses on a round trip. 9,007,199,254,740,993 is 2^53 + 1, which no double
// can hold, so an integer that passed through one would come back changed. The date 10 lies before
// 2001, so it is negative in the binary form, and both dates are whole seconds because XML keeps
// no fraction.
PropertyListValue sample() {
    return PropertyListDictionary{
        {"text", "Pemberfold \xC3\xA9 <&>"},
        {"empty", ""},
        {"negative", -42},
        {"large", PropertyListValue::integer(9'007'199'254'740'993)},
        {"real", 0.1},
        {"yes", true},
        {"no", false},
        {"date", PropertyListValue::date(1'700'000'000)},
        {"old", PropertyListValue::date(10)},
        {"data", PropertyListData{0, 1, 254, 255}},
        {"list", PropertyListArray{1, "two", PropertyListArray{}, PropertyListDictionary{}}},
        {"nested", PropertyListDictionary{{"inner", PropertyListDictionary{{"x", 2.5}}}}},
    };
}

// Appends the low width bytes of value, highest first: 0x0102 with width 2 gives shifts 8 and 0,
// so bytes 01 and 02. Higher bits that do not fit in the width are dropped.
void bigEndian(std::string& out, std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A binary document of objects the caller has encoded, with one-byte references; object 0 is
// the top.
std::string binaryDocument(const std::vector<std::string>& objects) {
    std::string document = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        // The offset is taken before the object is appended, so it points at the object's marker
        // byte, counted from the start of the document with its eight-byte header.
        offsets.push_back(document.size());
        document += object;
    }
    const auto table = document.size();
    for (const auto offset : offsets) bigEndian(document, offset, 4);
    // The trailer is 32 bytes and must come last: six zero bytes, the width of an offset (4), the
    // width of a reference (1), then the number of objects, the index of the top object and the
    // position of the offset table, eight bytes each. The widths must match what was written
    // above.
    document += std::string(6, '\0');
    document += static_cast<char>(4);
    document += static_cast<char>(1);
    bigEndian(document, objects.size(), 8);
    bigEndian(document, 0, 8);
    bigEndian(document, table, 8);
    return document;
}

// Text objects of fewer than 15 characters.
std::string asciiObject(std::string_view text) { return static_cast<char>(0x50 | text.size()) + std::string(text); }
// The count is the low half of the marker byte and counts units, not bytes. Units are taken raw
// and unchecked, so a test can write a zero or a lone surrogate, which a u16string literal would
// make awkward.
std::string utf16Object(const std::vector<std::uint16_t>& units) {
    std::string object(1, static_cast<char>(0x60 | units.size()));
    for (const auto unit : units) bigEndian(object, unit, 2);
    return object;
}
const std::string kTrueObject = "\x09";
// A dictionary of one entry whose key is object 1 and whose value is object 2.
const std::string kOneEntryDictionary = "\xD1\x01\x02";
// An array of the one element object 1.
const std::string kOneElementArray = "\xA1\x01";

// Two digits make one byte; a single digit left at the end is ignored. The loop tests index + 1 so
// that an empty text gives an empty result without size() wrapping below zero.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16));
    }
    return bytes;
}

// Runs work on a thread with an 8 MiB stack, the usual size of a main thread, so a fault that
// runs the stack out shows the same whatever the shell's stack limit.
void onEightMebibyteStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8u << 20);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create takes. The
    // work therefore travels through the void pointer argument, with its const cast away for the
    // call and put back here.
    const auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const int created = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    // A fatal assertion returns from this function, so a thread that was not created is never
    // joined. The attributes are destroyed before it so that both ways out release them.
    ASSERT_EQ(created, 0);
    // Waiting here keeps work, and whatever the caller captured by reference, alive until the
    // thread is done with it.
    pthread_join(thread, nullptr);
}

std::string repeated(std::string_view text, int count) {
    std::string result;
    result.reserve(text.size() * static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) result += text;
    return result;
}

// A binary document of arrays: objects[i] lists the objects array i refers to (an empty list
// is an empty array). References and offsets are four bytes wide; object 0 is the top.
std::string binaryArrays(const std::vector<std::vector<std::uint32_t>>& objects) {
    std::string document = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& references : objects) {
        offsets.push_back(document.size());
        // A count below 15 fits in the marker; 15 in its low half means that the count follows as
        // an integer object of its own, here 0x12 and four bytes. The list {1, 1} becomes A2 and
        // then the reference 1 twice, four bytes each.
        if (references.size() < 15) {
            document += static_cast<char>(0xA0 | references.size());
        } else {
            document += static_cast<char>(0xAF);
            document += static_cast<char>(0x12);
            bigEndian(document, references.size(), 4);
        }
        for (const auto reference : references) bigEndian(document, reference, 4);
    }
    const auto table = document.size();
    for (const auto offset : offsets) bigEndian(document, offset, 4);
    document += std::string(6, '\0');
    document += static_cast<char>(4);
    document += static_cast<char>(4);
    bigEndian(document, objects.size(), 8);
    bigEndian(document, 0, 8);
    bigEndian(document, table, 8);
    return document;
}

// Every array but the last refers to the next one referencesEach times, and the last is empty:
// chain(3, 2) is {{1, 1}, {2, 2}, {}}. Depth grows with length, while the number of copies a
// reader unfolds is multiplied by referencesEach at each level. The test index + 1 < length also
// holds for a length of 0, where length - 1 would wrap.
std::vector<std::vector<std::uint32_t>> chain(std::uint32_t length, int referencesEach) {
    std::vector<std::vector<std::uint32_t>> objects(length);
    for (std::uint32_t index = 0; index + 1 < length; ++index) objects[index].assign(referencesEach, index + 1);
    return objects;
}

} // namespace

TEST(PropertyListValue, BooleansAreNotNumbersAndKindsDoNotMix) {
    EXPECT_TRUE(PropertyListValue(true).isBool());
    EXPECT_FALSE(PropertyListValue(true).isNumber());
    EXPECT_THROW(PropertyListValue(true).asDouble(), std::bad_variant_access);
    EXPECT_TRUE(PropertyListValue(3).isNumber());
    EXPECT_TRUE(PropertyListValue(3.5).isNumber());
    EXPECT_EQ(PropertyListValue(3).asDouble(), 3.0);
    EXPECT_NE(PropertyListValue(1), PropertyListValue(true));
    // Equality looks at the kind before the number, so an integer and a real of the same size
    // differ. The round-trip tests rely on this to notice a value that comes back as another kind.
    EXPECT_NE(PropertyListValue(1), PropertyListValue(1.0));
    EXPECT_NE(PropertyListValue("1"), PropertyListValue(1));
    EXPECT_EQ(sample(), sample());
}

TEST(PropertyListCodec, BothFormatsRoundTripEveryKind) {
    for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        const auto document = encodePropertyList(sample(), format);
        PropertyListFormat detected{};
        // The reader is not told the format. It has to recognise it from the bytes and report it,
        // and both formats are tried so that a fixed answer cannot pass.
        EXPECT_EQ(decodePropertyList(document, &detected), sample());
        EXPECT_EQ(detected, format);
    }
}

TEST(PropertyListCodec, BinaryDatesRoundTripToTheMicrosecondOnBothSidesOf2001) {
    // Clock readings as the program keeps them, in whole microseconds; every one comes back the
    // same double. Runs of consecutive microseconds catch a fraction that is cut instead of rounded.
    std::vector<double> dates = {
        978'307'200.000001,   978'307'198.75,  978'307'199.5,        10.5, 0.0, 1'766'111'791.123456,
        1'759'565'023.840197, 3'000'000'000.5, -1'000'000'000.000001};
    // One run climbs from a time after 2001 and the other goes down from 500,000,000, well before
    // it, so the distance from 2001 is positive in one and negative in the other. Dividing whole
    // microseconds by 1e6 gives the double nearest to each decimal.
    for (std::int64_t microsecond = 0; microsecond < 2'000; ++microsecond) {
        dates.push_back(static_cast<double>(1'759'565'023'840'000 + microsecond) / 1e6);
        dates.push_back(static_cast<double>(500'000'000'000'000 - microsecond) / 1e6);
    }
    // Changed dates are collected rather than checked one by one, so that a rounding mistake gives
    // one failure with a count and the first five dates, not thousands of messages. Seventeen
    // digits tell any two doubles apart.
    std::vector<double> changed;
    for (const double seconds : dates) {
        const PropertyListValue date = PropertyListValue::date(seconds);
        if (decodePropertyList(encodePropertyList(date, PropertyListFormat::binary)) != date)
            changed.push_back(seconds);
    }
    std::ostringstream first;
    for (std::size_t index = 0; index < std::min<std::size_t>(changed.size(), 5); ++index) {
        first << std::setprecision(17) << changed[index] << ' ';
    }
    EXPECT_TRUE(changed.empty()) << changed.size() << " of " << dates.size() << " dates changed, such as "
                                 << first.str();

    // A date object is the marker 0x33 and a big-endian double of seconds since 2001, both ways.
    std::string object = "\x33";
    std::uint64_t bits;
    const double sinceReference = 781'257'823.840197;
    // Copying the bytes gives the double's bit pattern as an integer, which bigEndian can then
    // write highest byte first whatever the machine's own order. The number is
    // 1,759,565,023.840197 less 978,307,200, the Unix time at which 2001 began.
    std::memcpy(&bits, &sinceReference, sizeof bits);
    bigEndian(object, bits, 8);
    EXPECT_NE(
        encodePropertyList(PropertyListValue::date(1'759'565'023.840197), PropertyListFormat::binary).find(object),
        std::string::npos);
    EXPECT_EQ(decodePropertyList(binaryDocument({kOneElementArray, object})),
              PropertyListValue(PropertyListArray{PropertyListValue::date(1'759'565'023.840197)}));

    // XML dates are whole seconds, the fraction dropped (also before 2001).
    for (const auto& [written, read] : {std::pair{1e9 + 0.75, 1e9}, std::pair{978'307'199.5, 978'307'199.0}}) {
        // The second pair shows which way the fraction goes. Counted from 2001, 978,307,199.5 is
        // -0.5, and cutting that towards zero would give 978,307,200; the expected 978,307,199
        // needs rounding down.
        EXPECT_EQ(decodePropertyList(encodePropertyList(PropertyListValue::date(written), PropertyListFormat::xml)),
                  PropertyListValue::date(read))
            << std::setprecision(17) << written;
    }
    // A double could hold 1e12 seconds, some 31,700 years, so this refusal is a limit on dates and
    // not on the number format.
    EXPECT_THROW(encodePropertyList(PropertyListValue::date(1e12), PropertyListFormat::binary), PropertyListError);
    EXPECT_THROW(encodePropertyList(PropertyListValue::date(NAN), PropertyListFormat::binary), PropertyListError);
    std::string notANumber = "\x33";
    // These bits are a quiet NaN. The reader must refuse it as the encoder does, or it would
    // return a date that cannot be written back and that does not equal itself.
    bigEndian(notANumber, 0x7FF8'0000'0000'0000, 8);
    EXPECT_THROW(decodePropertyList(binaryDocument({kOneElementArray, notANumber})), PropertyListError);
}

TEST(PropertyListCodec, BinaryOutputIsReadByLibplistItself) {
    // A round trip through one codec would hide a mistake made the same way in the encoder and the
    // reader, so a second parser reads the output here.
    const test_support::LibplistDocument document(encodePropertyList(sample(), PropertyListFormat::binary));
    ASSERT_TRUE(document.isDictionary());
    EXPECT_EQ(document.string({"text"}), "Pemberfold \xC3\xA9 <&>");
}

TEST(PropertyListCodec, TextsThatCannotBeStoredAreRefused) {
    // The length is given because a string made from the literal alone would end at the NUL. The
    // other texts are a lead byte with nothing after it, a surrogate put into UTF-8 and an
    // overlong form of the slash.
    const std::string withNul("a\0b", 3);
    for (const auto& text : {withNul, std::string("\xC3"), std::string("\xED\xA0\x80"), std::string("\xC0\xAF")}) {
        // Each text is tried as a value in XML and as a dictionary key in binary, so the check has
        // to cover keys as well as values.
        EXPECT_THROW(encodePropertyList(PropertyListValue(text), PropertyListFormat::xml), PropertyListError);
        EXPECT_THROW(encodePropertyList(PropertyListDictionary{{text, 1}}, PropertyListFormat::binary),
                     PropertyListError);
    }
}

TEST(PropertyListCodec, ReadTextsMustBeOnesTheCodecCanWriteBack) {
    const std::string nul(1, '\0');
    const std::string xml = "<plist version=\"1.0\">";
    // Most cases differ from a readable document in one text, placed as a key or as a value. The
    // surrogate pair must be joined: 0xD83D gives 0x3D shifted left by ten, 0xF400, and 0xDE00
    // adds 0x200 and 0x10000, which makes U+1F600, or F0 9F 98 80 in UTF-8. The empty key is kept,
    // since empty is not the same as unreadable.
    const struct {
        const char* name;
        std::string document;
        std::optional<PropertyListValue> expected; // nothing: refused
    } cases[] = {
        {"binary: the UTF-16 key \"\xC3\xA9\" and U+0000",
         fromHex("62706c6973743030d101026200e9000009080b10000000000000010100000000000000030000000000000000000000000000"
                 "0011"),
         std::nullopt},
        {"binary: a UTF-16 key that starts with U+0000",
         binaryDocument({kOneEntryDictionary, utf16Object({0, 'a'}), kTrueObject}), std::nullopt},
        {"binary: an ASCII key holding NUL",
         binaryDocument({kOneEntryDictionary, asciiObject("a" + nul + "b"), kTrueObject}), std::nullopt},
        {"binary: a UTF-16 text holding U+0000", binaryDocument({kOneElementArray, utf16Object({'a', 0, 'b'})}),
         std::nullopt},
        {"binary: an ASCII text holding NUL", binaryDocument({kOneElementArray, asciiObject("a" + nul)}), std::nullopt},
        {"binary: an ASCII text that is not UTF-8", binaryDocument({kOneElementArray, asciiObject("a\xFF")}),
         std::nullopt},
        {"binary: a key ending in a lone high surrogate",
         binaryDocument({kOneEntryDictionary, utf16Object({'a', 0xD800}), kTrueObject}), std::nullopt},
        {"binary: a text with a lone low surrogate", binaryDocument({kOneElementArray, utf16Object({0xDC00, 'a'})}),
         std::nullopt},
        {"binary: a text with a high surrogate before a letter",
         binaryDocument({kOneElementArray, utf16Object({0xD83D, 'a'})}), std::nullopt},
        {"binary: a UTF-16 key and a surrogate pair",
         binaryDocument({kOneEntryDictionary, utf16Object({0xE9}), utf16Object({0xD83D, 0xDE00})}),
         PropertyListDictionary{{"\xC3\xA9", "\xF0\x9F\x98\x80"}}},
        {"binary: an empty ASCII key", binaryDocument({kOneEntryDictionary, asciiObject(""), kTrueObject}),
         PropertyListDictionary{{"", true}}},
        {"XML: a key holding NUL", xml + "<dict><key>a" + nul + "b</key><true/></dict></plist>", std::nullopt},
        {"XML: a text holding NUL", xml + "<string>a" + nul + "b</string></plist>", std::nullopt},
        {"XML: NUL in a character-data section", xml + "<string><![CDATA[a" + nul + "]]></string></plist>",
         std::nullopt},
        {"XML: a text that is not UTF-8", xml + "<string>a\xC3</string></plist>", std::nullopt},
        {"XML: a key that is not UTF-8", xml + "<dict><key>\xFF</key><true/></dict></plist>", std::nullopt},
        {"XML: a surrogate written as a character reference", xml + "<string>&#xD800;</string></plist>", std::nullopt},
        {"XML: characters written as references", xml + "<string>&#xE9;&amp;&lt;</string></plist>",
         PropertyListValue("\xC3\xA9&<")},
    };
    for (const auto& entry : cases) {
        if (entry.expected) {
            // An exception that escaped would end the test at this case. Caught here, it becomes a
            // failure that carries the case's name, and the remaining cases still run.
            try {
                EXPECT_EQ(decodePropertyList(entry.document), *entry.expected) << entry.name;
            } catch (const PropertyListError& error) {
                ADD_FAILURE() << entry.name << ": " << error.what();
            }
        } else {
            EXPECT_THROW(decodePropertyList(entry.document), PropertyListError) << entry.name;
        }
    }
}

TEST(PropertyListCodec, DoctypeIsReadButEntitiesAndForeignDtdsAreRefused) {
    // The same readable body follows every document type, so the document type alone decides
    // whether a document is accepted.
    const std::string body = "<plist version=\"1.0\"><dict><key>a</key><string>x</string></dict></plist>";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const PropertyListValue expected = PropertyListDictionary{{"a", "x"}};
    for (const std::string doctype :
         {"", "<!DOCTYPE plist>",
          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
          "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"}) {
        EXPECT_EQ(decodePropertyList(head + doctype + body), expected) << doctype;
    }
    // These declare entities, name an outside file or address, or put a second document type after
    // an acceptable one. The last shows that checking the first declaration alone is not enough.
    for (const std::string doctype :
         {"<!DOCTYPE plist [<!ENTITY e \"boom\">]>", "<!DOCTYPE plist SYSTEM \"file:///etc/passwd\">",
          "<!DOCTYPE plist PUBLIC \"x\" \"http://attacker.example/a.dtd\">",
          "<!DOCTYPE plist [ <!ENTITY % p SYSTEM \"x\"> %p; ]>",
          "<!DOCTYPE plist><!DOCTYPE plist SYSTEM \"file:///etc/passwd\">"}) {
        EXPECT_THROW(decodePropertyList(head + doctype + body), PropertyListError) << doctype;
    }
}

TEST(PropertyListCodec, DamagedDocumentsAreRefused) {
    const auto binary = encodePropertyList(sample(), PropertyListFormat::binary);
    // None of these arrays is closed, so the text is malformed as well as deep, and the reader has
    // to end in an error either way. Half of the binary document has the right header but no
    // trailer at its end.
    std::string deep;
    for (int index = 0; index < 100'000; ++index) deep += "<array>";
    for (const auto& document : {std::string(), std::string("garbage"), binary.substr(0, binary.size() / 2), deep}) {
        EXPECT_THROW(decodePropertyList(document), PropertyListError);
    }
}

TEST(PropertyListCodec, HostileStructuresAreRefusedBeforeTheParserRecurses) {
    // Readable: 512 levels, and one array referred to from two places (read as two copies).
    EXPECT_NO_THROW(decodePropertyList(binaryArrays(chain(513, 1))));
    // Object 0 holds object 1 twice, and object 1 holds the empty object 2. Sharing is therefore
    // allowed as long as it stays small, and each reference becomes a value of its own.
    EXPECT_EQ(decodePropertyList(binaryArrays({{1, 1}, {2}, {}})),
              PropertyListValue(
                  PropertyListArray{PropertyListArray{PropertyListArray{}}, PropertyListArray{PropertyListArray{}}}));

    // Readable: what the XML parser skips does not close anything, and 512 levels with a
    // skipped closing tag in each are still 512. A document type inside the root is no XML.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    // If one of these hidden closing tags counted, the outer array would end early and the strings
    // after it would be lost or refused. The comment and the instruction leave no element behind,
    // so two strings remain.
    EXPECT_EQ(decodePropertyList(xml + "<array><!-- </array> --><?note </array> ?>"
                                       "<string><![CDATA[</array>]]></string><string note=\"&lt;/array>\">b</string>"
                                       "</array></plist>"),
              PropertyListValue(PropertyListArray{"</array>", "b"}));
    EXPECT_THROW(decodePropertyList(xml + "<array><!DOCTYPE x [ \"]>\" ]></array></plist>"), PropertyListError);
    EXPECT_NO_THROW(
        decodePropertyList(xml + repeated("<array><!--</array>-->", 512) + repeated("</array>", 512) + "</plist>"));

    // Each level's closing tag is hidden where the parser does not see it, so the parser builds
    // every level: deep enough that freeing the result would run an 8 MiB stack out.
    const auto hidden = [&](std::string_view level) {
        // The true closing tags all come at the end, so the document is well formed and has to be
        // refused for its depth. A count fooled by the hidden tags would see each level close as
        // soon as it opens and stay near 1, while the real depth reaches 200,000 against a limit
        // of 512.
        constexpr int levels = 200'000;
        return xml + repeated(level, levels) + repeated("</array>", levels) + "</plist>";
    };
    std::string deepXml = "<plist version=\"1.0\">";
    // Each level opens an array and then a string that is closed at once. The closed strings must
    // not lower the depth, which still grows by one a level.
    for (int index = 0; index < 400'000; ++index) deepXml += "<array><string>a</string>";
    // Documents are given as functions so that each large one is built when its turn comes and
    // freed before the next. The doubling case is only 40 arrays deep, well within the depth
    // limit, yet unfolds to 2^39 copies of the last array, so the reader must bound the copies
    // too. The array that holds itself has no end at all: object 0 leads to 1 and back to 0.
    const struct {
        const char* name;
        std::function<std::string()> document;
    } refused[] = {
        {"binary nesting one level too deep", [] { return binaryArrays(chain(514, 1)); }},
        {"binary nesting deep enough to exhaust the stack", [] { return binaryArrays(chain(200'000, 1)); }},
        {"binary references doubling at every level", [] { return binaryArrays(chain(40, 2)); }},
        {"binary array that holds itself",
         [] {
             return binaryArrays({{1}, {0}});
         }},
        {"binary reference past the object table", [] { return binaryArrays({{7}}); }},
        {"XML nesting with closed elements in between", [&] { return deepXml; }},
        {"XML closing tags in comments", [&] { return hidden("<array><!--</array>-->"); }},
        {"XML closing tags in processing instructions", [&] { return hidden("<array><?x </array>?>"); }},
        {"XML closing tags in processing instructions after a quoted ?>",
         [&] { return hidden("<array><?x \"?>\"</array>?>"); }},
        {"XML closing tags in document type subsets", [&] { return hidden("<array><!DOCTYPE x [</array>]>"); }},
        {"XML closing tags in subsets after a quoted ]>",
         [&] { return hidden("<array><!DOCTYPE x [\"]>\"</array>]>"); }},
        {"XML closing tags in character data", [&] { return hidden("<array><string><![CDATA[</array>]]></string>"); }},
        {"XML closing tags in attribute values", [&] { return hidden("<array a=\"</array>\">"); }},
        {"XML opening tags that look self-closed", [&] { return hidden("<array a=\"/>\">"); }},
    };
    // Building, reading and freeing all happen on the thread of known stack size. The references
    // captured here stay valid because the call returns after the thread has been joined.
    onEightMebibyteStack([&] {
        for (const auto& entry : refused) {
            EXPECT_THROW(decodePropertyList(entry.document()), PropertyListError) << entry.name;
        }
    });
}

TEST(PropertyListCodec, AMillionElementArrayIsReadInOnePass) {
    // One true referred to a million times: about a megabyte. Fetching each element by its
    // index took minutes for this; ctest's timeout is the bound.
    constexpr std::uint32_t count = 1'000'000;
    // The marker says that the count follows, and 0x12 that it is four bytes wide: 1,000,000 is 00
    // 0F 42 40. One-byte references are enough because the document has two objects, and each of
    // the million is the byte 01.
    std::string array = "\xAF\x12";
    bigEndian(array, count, 4);
    array += std::string(count, '\x01');
    const auto decoded = decodePropertyList(binaryDocument({array, kTrueObject}));
    ASSERT_TRUE(decoded.isArray());
    // The size has to be settled first, since all_of is true for an empty range.
    ASSERT_EQ(decoded.asArray().size(), count);
    EXPECT_TRUE(std::all_of(decoded.asArray().begin(), decoded.asArray().end(),
                            [](const PropertyListValue& item) { return item == PropertyListValue(true); }));
}

TEST(PropertyListCodec, NumbersIgnoreTheCurrentLocale) {
    const auto comma = [] {
        const test_support::TempFolder scratch("locale");
        return test_support::decimalCommaLocale(scratch.path());
    }();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    // uselocale changes the locale of this thread alone and returns the one it replaces, which is
    // kept to be put back at the end.
    const auto previous = uselocale(comma);
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    // Without this check the test would prove nothing where the locale did not take effect, since
    // numbers would be printed and read with a point anyway.
    EXPECT_STREQ(printed, "0,5"); // the locale is in force

    EXPECT_EQ(decodePropertyList("<plist version=\"1.0\"><real>0.25</real></plist>"), PropertyListValue(0.25));
    const PropertyListValue values = PropertyListDictionary{{"ratio", 0.5}, {"list", PropertyListArray{1.75, -2.5}}};
    for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        EXPECT_EQ(decodePropertyList(encodePropertyList(values, format)), values);
    }
    // The thread must leave the locale before it is freed, as freeing a locale still in use is
    // undefined.
    uselocale(previous);
    freelocale(comma);
}

TEST(PropertyListCodec, XmlValuesAreReadWhole) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string doctype =
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    const auto plist = [&](const std::string& body) {
        return head + doctype + "<plist version=\"1.0\">" + body + "</plist>";
    };
    const auto data = [](std::initializer_list<std::uint8_t> bytes) {
        return PropertyListValue(PropertyListData(bytes));
    };
    // Numbers are decimal unless 0x says otherwise, so 010 is 10 and -0x10 is -16. The largest
    // unsigned value, 2^64 - 1, has the bits of -1, and one more no longer fits. An integer out of
    // range is refused, while a real out of range becomes infinity. Data is read in groups of four
    // characters: AAEC is 0, 1, 2 and AAE= is 0, 1, while AA lacks its padding and AA==AA== goes
    // on after it.
    const struct {
        std::string document;
        std::optional<PropertyListValue> expected; // nothing: refused
    } cases[] = {
        {plist("<integer> 42 </integer>"), 42},
        {plist("<integer>+7</integer>"), 7},
        {plist("<integer>-0x10</integer>"), -16},
        {plist("<integer>010</integer>"), 10},
        {plist("<integer>-9223372036854775808</integer>"), PropertyListValue::integer(INT64_MIN)},
        {plist("<integer>18446744073709551615</integer>"), -1}, // unsigned, kept bit for bit
        {plist("<integer>18446744073709551616</integer>"), std::nullopt},
        {plist("<integer>-9223372036854775809</integer>"), std::nullopt},
        {plist("<integer>5abc</integer>"), std::nullopt},
        {plist("<integer>1.5</integer>"), std::nullopt},
        {plist("<integer>- 5</integer>"), std::nullopt},
        {plist("<integer></integer>"), std::nullopt},
        {plist("<real> 2.5 </real>"), 2.5},
        {plist("<real>0x1p3</real>"), 8.0},
        {plist("<real>-infinity</real>"), -INFINITY},
        {plist("<real>1e400</real>"), INFINITY},
        {plist("<real>1,5</real>"), std::nullopt},
        {plist("<real>nanx</real>"), std::nullopt},
        {plist("<real/>"), std::nullopt},
        {plist("<date>1969-12-31T23:59:59Z</date>"), PropertyListValue::date(-1)},
        {plist("<date>2000-02-29T12:00:00.75Z</date>"), PropertyListValue::date(951'825'600)},
        {plist("<date> 2000-02-29T12:00:00 </date>"), PropertyListValue::date(951'825'600)},
        {plist("<date>2001-02-29T00:00:00Z</date>"), std::nullopt},
        {plist("<date>2001-01-01T24:00:00Z</date>"), std::nullopt},
        {plist("<date>2001-01-01T00:00:00+0100</date>"), std::nullopt},
        {plist("<date>2001-01-01</date>"), std::nullopt},
        {plist("<data> AA\nEC </data>"), data({0, 1, 2})},
        {plist("<data>AAE=</data>"), data({0, 1})},
        {plist("<data>AA==</data>"), data({0})},
        {plist("<data></data>"), data({})},
        {plist("<data>AA</data>"), std::nullopt},
        {plist("<data>A!B=</data>"), std::nullopt},
        {plist("<data>AA==AA==</data>"), std::nullopt},
        {plist("<true> </true>"), true},
        {plist("<true>x</true>"), std::nullopt},
        // Texts keep their line ends, and the characters XML itself cannot carry.
        {plist("<string>a\r\nb\rc&#10;</string>"), "a\r\nb\rc\n"},
        {plist("<string>\x01\x1F\xEF\xBF\xBE\xEF\xBF\xBF\xF4\x8F\xBF\xBF</string>"),
         "\x01\x1F\xEF\xBF\xBE\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        {plist("<string>&nbsp;</string>"), std::nullopt}, // an entity the document never declares
        {plist("<string>a<b/>c</string>"), std::nullopt},
        // A key outside a dictionary is a text; in one, a key left without a value is dropped.
        {plist("<array><key>k</key></array>"), PropertyListArray{"k"}},
        {plist("<dict><key>a</key><true/><key></key><false/><key>left</key></dict>"),
         PropertyListDictionary{{"a", true}, {"", false}}},
        {plist("<dict><true/></dict>"), std::nullopt},
        {plist("<dict><key>a</key><key>b</key><true/></dict>"), std::nullopt},
        {"<string>bare</string>", "bare"},
        {plist("<true/><false/>"), std::nullopt},
        {plist("<array>text</array>"), std::nullopt},
        {plist("<array><plist><true/></plist></array>"), std::nullopt},
        {plist("<foo/>"), std::nullopt},
        {plist("<true/>") + "x", std::nullopt},
    };
    // These cases have no names, so a failure prints the document itself.
    for (const auto& entry : cases) {
        if (entry.expected) {
            try {
                EXPECT_EQ(decodePropertyList(entry.document), *entry.expected) << entry.document;
            } catch (const PropertyListError& error) {
                ADD_FAILURE() << entry.document << ": " << error.what();
            }
        } else {
            EXPECT_THROW(decodePropertyList(entry.document), PropertyListError) << entry.document;
        }
    }
    // What the library writes reads back, the characters XML cannot carry included.
    const PropertyListValue texts =
        PropertyListArray{"\r", "a\r\nb", "\x01", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF!", "]]>"};
    // A bare carriage return is turned into a line feed by an ordinary XML parser, and "]]>" may
    // not stand as it is in character data. These texts come back equal only if the encoder and
    // the reader agree on how they are written.
    EXPECT_EQ(decodePropertyList(encodePropertyList(texts, PropertyListFormat::xml)), texts);
}

TEST(PropertyListCodec, LargeXmlDictionariesKeepEachKeysLastValueInNLogNComparisons) {
    // 100,000 keys, every thousandth of them given again later and the first once more at the
    // end. Looking each key up among those read before it, as the library's reader does, takes
    // n^2 / 2 comparisons: five billion here.
    constexpr int count = 100'000;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "\t<key>entries</key>\n\t<dict>\n";
    // Counts every key put into the inner dictionary, repeats included: 100,000, then 100 given
    // again and key-0 once more, so 100,101.
    std::size_t written = 0;
    for (int index = 0; index < count; ++index) {
        const auto number = std::to_string(index);
        xml += "\t\t<key>key-" + number + "</key>\n\t\t<integer>" + number + "</integer>\n";
        ++written;
        if (index % 1000 == 999) {
            // At index 999 this repeats key-499, at 1999 key-1499, and so on. The repeat comes 500
            // keys after the first, so comparing neighbours in document order would not find it.
            xml += "\t\t<key>key-" + std::to_string(index - 500) + "</key>\n\t\t<string>again</string>\n";
            ++written;
        }
    }
    xml += "\t\t<key>key-0</key>\n\t\t<true/>\n\t</dict>\n\t<key>count</key>\n\t<integer>100000</integer>\n</dict>\n"
           "</plist>\n";
    ++written;

    XmlPropertyListReading reading;
    const PropertyListValue value = readXmlPropertyList(xml, &reading);
    // For 100,101 keys log2 is about 16.6, so the bound is about 1.86 million comparisons. That
    // leaves room for a sort and a pass or two over the keys. Counting comparisons, unlike timing,
    // gives the same answer on a slow machine.
    EXPECT_LE(static_cast<double>(reading.keyComparisons),
              static_cast<double>(written) * (std::log2(static_cast<double>(written)) + 2));
    ASSERT_TRUE(value.isDictionary());
    EXPECT_EQ(value.asDictionary().size(), 2u);
    EXPECT_EQ(value.asDictionary().at("count"), PropertyListValue(count));
    const auto& entries = value.asDictionary().at("entries").asDictionary();
    // A repeated key replaces the earlier value and adds no entry, so the size is the number of
    // different keys.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(count));
    std::size_t wrong = 0;
    for (int index = 0; index < count; ++index) {
        // Mirrors the writing loop: key-0 ends as true, keys ending in 499 as the repeated text,
        // and the others as their own number.
        const PropertyListValue expected = index == 0            ? PropertyListValue(true)
                                           : index % 1000 == 499 ? PropertyListValue("again")
                                                                 : PropertyListValue(index);
        const auto found = entries.find("key-" + std::to_string(index));
        if (found == entries.end() || found->second != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    // The general entry point must give the same value as the XML reader called directly, repeated
    // keys included.
    EXPECT_EQ(decodePropertyList(xml), value);
}
