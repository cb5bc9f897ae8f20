// Which texts count as free of control characters: names and sign-in values are refused on it.
#include "framework/foundation/TextCut.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextCut, ControlAndFormatCharactersAndInvalidUTF8AreRefused) {
    const struct {
        std::string text;
        bool free;
    } cases[] = {
        {"", true},
        {"plain name", true},
        {"Caf\xC3\xA9 \xF0\x9F\x90\xBE", true}, // é and a paw, outside the basic plane
        {"tab\there", false},                   // Cc
        {std::string("nul\0in", 6), false},     // Cc
        {"del\x7F", false},                     // Cc
        {"left\xE2\x80\x8Eto right", false},    // U+200E, Cf
        {"\xEF\xBB\xBF"
         "bom",
         false},                            // U+FEFF, Cf
        {"cut \xC3", false},                // a lead byte without its tail
        {"over\xC0\xAFlong", false},        // an overlong "/"
        {"surrogate \xED\xA0\x80", false},  // U+D800 written as UTF-8
        {"beyond \xF4\x90\x80\x80", false}, // above U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(TextCut::isFreeOfControlCharacters(c.text), c.free) << c.text;
}

} // namespace
