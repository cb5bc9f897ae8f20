/*
 * Checks that a URL is split into its parts exactly as written or refused as a whole, and that the
 * text helpers for encoding and case folding work on bytes.
 */
#include "framework/foundation/VantryURLParts.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

// Nothing is normalised: letter case and the port's leading zero survive. A bare "?" or "#" gives
// a part that is present but empty.
TEST(VantryURLParts, PartsAsWritten) {
    const auto parts = VantryURLParts::read("HTTPS://Me:pw@WWW.Vantry.example:0443?#");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme, "HTTPS");
    EXPECT_EQ(parts->user, "Me");
    EXPECT_EQ(parts->password, "pw");
    EXPECT_EQ(parts->host, "WWW.Vantry.example");
    EXPECT_EQ(parts->port, "0443");
    EXPECT_EQ(parts->path, "");
    EXPECT_EQ(parts->query, "");
    EXPECT_EQ(parts->fragment, "");

    // An empty port after the colon is accepted, dot segments stay in the path and %41 is not
    // decoded. Without a "#" the fragment is absent, not empty.
    const auto plain = VantryURLParts::read("com.vantry.example://signin:/a/../b?x=%41");
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->hasCredentials());
    EXPECT_EQ(plain->port, "");
    EXPECT_EQ(plain->path, "/a/../b");
    EXPECT_EQ(plain->query, "x=%41");
    EXPECT_EQ(plain->fragment, std::nullopt);
}

// What the text and the library would read differently, or what a URL cannot hold.
TEST(VantryURLParts, Refusals) {
    for (const std::string& text :
         {""s, "https:/www.vantry.example/"s, "https:www.vantry.example"s, "https:///path"s, "//host/path"s,
          "1https://host/"s, "https://a@b@host/"s, "https://host:4x3/"s, "https://host:70000/"s,
          "https://www.vantry.e%78ample/"s, "https://host/a b"s, "https://host/a\"b"s, "https://host/%G1"s,
          "https://host/\0evil.example"s, "https://host/\xC3\xA9"s, "https://[::1]/"s}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(VantryURLParts::read(text).has_value());
    }
}

// Letters, digits and - . _ ~ stay as they are; the second argument names further characters to
// leave alone, here the slash. Case folding changes ASCII letters only, so the two bytes of É pass
// through unchanged.
TEST(VantryURLText, PercentEncodingAndCaseFolding) {
    EXPECT_EQ(VantryURLText::percentEncoded("A-z.0_9~ /\xC3\xA9%"), "A-z.0_9~%20%2F%C3%A9%25");
    EXPECT_EQ(VantryURLText::percentEncoded("a b/c", "/"), "a%20b/c");
    EXPECT_EQ(VantryURLText::asciiLowercased("HTTPS\xC3\x89Z"), "https\xC3\x89z");
}
