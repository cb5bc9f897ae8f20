/*
 * Covers the diagnostics log and the text cuts. Each log test fills its own VantryDiagnostics
 * through record, then reads it back as a list of lines or as one joined text. Since every line
 * begins with the time of recording, the tests match that part by pattern and compare only the
 * message after it.
 */
#include "framework/foundation/TextCut.h"
#include "framework/foundation/VantryDiagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

// Splits at the first double space. The timestamp holds no spaces, so double spaces inside a
// message stay in the result; a line without the gap gives an empty string.
std::string messageOf(const std::string& line) {
    const auto gap = line.find("  ");
    return gap == std::string::npos ? std::string() : line.substr(gap + 2);
}

} // namespace

TEST(VantryDiagnostics, LineIsTimestampTwoSpacesAndMessage) {
    VantryDiagnostics log;
    log.record("");
    log.record("Pemberfold Tumbletoe renderer: failed\nsecond line");
    const auto lines = log.lineList();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  )")));
    EXPECT_EQ(messageOf(lines[1]), "Pemberfold Tumbletoe renderer: failed\nsecond line");
}

TEST(VantryDiagnostics, MessagesAreCutToGraphemeClusters) {
    VantryDiagnostics log;
    log.record(std::string(10'000, 'a'));
    log.record(std::string(8'192, 'b'));
    std::string flags;
    // A flag is two four-byte code points but one cluster, so 8,200 flags are cut to 8,192, which
    // is 65,536 bytes.
    for (int index = 0; index < 8'200; ++index) flags += "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"; // one flag each
    log.record(flags);
    const auto lines = log.lineList();
    EXPECT_EQ(messageOf(lines[0]), std::string(8'192, 'a'));
    EXPECT_EQ(messageOf(lines[1]), std::string(8'192, 'b'));
    EXPECT_EQ(messageOf(lines[2]).size(), 8'192u * 8u);
    EXPECT_EQ(TextCut::graphemeCount(messageOf(lines[2])), 8'192u);
}

TEST(VantryDiagnostics, KeepsTheNewestTenThousandLines) {
    VantryDiagnostics log;
    // Records 10,001 lines, 0 to 10000, one more than is kept, so "0" drops out.
    for (int index = 0; index <= 10'000; ++index) log.record(std::to_string(index));
    const auto lines = log.lineList();
    ASSERT_EQ(lines.size(), 10'000u);
    EXPECT_EQ(messageOf(lines.front()), "1");
    EXPECT_EQ(messageOf(lines.back()), "10000");
}

TEST(VantryDiagnostics, TextJoinsWithoutTrailingLineFeedAndClearEmpties) {
    VantryDiagnostics log;
    log.record("one");
    EXPECT_EQ(log.text().find('\n'), std::string::npos);
    log.record("two");
    const std::string both = log.text();
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 1);
    log.clear();
    EXPECT_EQ(log.text(), "");
}

TEST(TextCut, ByteCutsNeverSplitACharacter) {
    const std::string text = "ab\xC3\xA9\xE2\x82\xAC"; // a b é €
    EXPECT_EQ(TextCut::prefixBytes(text, 3), "ab");
    EXPECT_EQ(TextCut::prefixBytes(text, 4), "ab\xC3\xA9");
    // Six bytes would end inside the three-byte euro sign, which fills bytes 5 to 7, so the cut
    // falls back to 4.
    EXPECT_EQ(TextCut::prefixBytes(text, 6), "ab\xC3\xA9");
    EXPECT_EQ(TextCut::prefixBytes(text, 7), text);
    EXPECT_EQ(TextCut::prefixGraphemes("e\xCC\x81x", 1), "e\xCC\x81"); // e + combining acute
}
