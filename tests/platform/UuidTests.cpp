/*
 * Checks reading, writing and making identifiers against one another. Parsing takes hex digits of
 * either case but only in the 36-character form with its four hyphens, and writing gives upper
 * case, so text that was parsed and written again parses to the same value. Random identifiers go
 * through the same round trip after their fixed bits have been checked.
 */
#include "platform/core/Uuid.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

using platform::Uuid;

TEST(Uuid, ParsesOnlyTheHyphenatedHexFormAndWritesItUpperCase) {
    struct Case {
        const char* text;
        const char* canonical; // nullptr: refused
    };
    // Most refused rows keep the right length, so a check of the length alone would let them
    // through. The last one begins with 0x, which number-reading functions may accept as a prefix.
    const Case cases[] = {
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},
        {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},
        {"0f1E2d3C-4b5A-6978-8796-a5B4c3D2e1F0", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
        {"", nullptr},
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F", nullptr},        // one digit short
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F00", nullptr},      // one digit over
        {"0F1E2D3C4B5A-6978-8796-A5B4C3D2E1F0-", nullptr},       // a hyphen moved
        {"0F1E2D3C-4B5A-6978-8796_A5B4C3D2E1F0", nullptr},       // not a hyphen
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG", nullptr},       // not a hex digit
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F ", nullptr},       // white space
        {"{F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F}", nullptr},       // braces
        {"0F1E2D3C04B5A069780879600A5B4C3D2E1F0", nullptr},      // digits where hyphens go
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1\xC3\xB0", nullptr}, // a non-ASCII byte
        {"0x1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        const auto parsed = Uuid::parse(row.text);
        if (!row.canonical) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->text(), row.canonical);
        EXPECT_EQ(Uuid::parse(parsed->text()), parsed);
    }
    // Bytes in text order.
    const auto uuid = Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->bytes[0], 0x0F);
    // Byte 6 is the first pair of the third group, the 69 of 6978, since the groups before it hold
    // four and two bytes.
    EXPECT_EQ(uuid->bytes[6], 0x69);
    EXPECT_EQ(uuid->bytes[15], 0xF0);
}

TEST(Uuid, RandomOnesAreVersionFourVariantOneAndDiffer) {
    std::unordered_set<Uuid> seen;
    for (int index = 0; index < 64; ++index) {
        const Uuid uuid = Uuid::random();
        EXPECT_EQ(uuid.bytes[6] >> 4, 4);
        // The variant is the top two bits, binary 10, so this byte lies between 0x80 and 0xBF.
        EXPECT_EQ(uuid.bytes[8] >> 6, 2);
        const std::string text = uuid.text();
        // Twelve digits and two hyphens come before the version digit, which puts it at index 14.
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(Uuid::parse(text), uuid);
        // Inserting fails for a value already seen. With 122 random bits a repeat among 64 is
        // practically impossible.
        EXPECT_TRUE(seen.insert(uuid).second) << text;
    }
}
