// The menus' caption order: the same under C, POSIX and English locales (case ignored, numbers by
// value), and the user's language where it orders letters its own way.
#include "app/ui/CaptionCollation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

// Sorts its own copy. The stable sort keeps captions that compare equal in their input order, so
// the result is fully determined.
std::vector<std::string> sorted(std::vector<std::string> captions, const std::string& locale) {
    const CaptionCollation collation(locale);
    std::stable_sort(captions.begin(), captions.end(),
                     [&](const std::string& a, const std::string& b) { return collation.precedes(a, b); });
    return captions;
}

TEST(CaptionCollation, OrdersAlikeInEveryLocaleWithoutALanguageOfItsOwn) {
    // Plain byte order would fail here: "Take 10 naps" would stay before "Take 2 naps" because '1'
    // is less than '2', "chase a squirrel" would follow every capital, and "Éclair" would come
    // last.
    const std::vector<std::string> captions{
        "Chase Cursor", "Take 10 naps", "chase a squirrel", "Take 2 naps", "Chase a butterfly", "Éclair", "Eat"};
    const std::vector<std::string> expected{"Chase a butterfly", "chase a squirrel", "Chase Cursor", "Eat", "Éclair",
                                            "Take 2 naps",       "Take 10 naps"};
    for (const std::string locale : {"C", "POSIX", "C.UTF-8", "en_US.UTF-8", "en_GB", ""}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(sorted(captions, locale), expected);
    }
}

TEST(CaptionCollation, FollowsTheUsersLanguage) {
    // Swedish places Ö after Z, while German sorts it with O, so the same input must come out in
    // opposite orders.
    EXPECT_EQ(sorted({"Zebra", "Ödla"}, "sv_SE.UTF-8"), (std::vector<std::string>{"Zebra", "Ödla"}));
    EXPECT_EQ(sorted({"Zebra", "Ödla"}, "de_DE.UTF-8"), (std::vector<std::string>{"Ödla", "Zebra"}));
}

// Captions that differ only in case must be false both ways; true in both directions would break
// the strict weak ordering std::stable_sort requires.
TEST(CaptionCollation, EqualCaptionsAreNotOrdered) {
    const CaptionCollation collation("C");
    EXPECT_FALSE(collation.precedes("Nap", "nap"));
    EXPECT_FALSE(collation.precedes("nap", "Nap"));
}

} // namespace
} // namespace tumbletoe
