/*
 * Checks the values looked up by key in the bundle dictionary, and the resource folder found from
 * the executable's own. The dictionary outlives a single test: substitute() swaps it whole,
 * without merging, and std::nullopt brings the built-in one back. A test that swaps it therefore
 * has to restore it before it ends.
 */
#include "platform/core/BundleInformation.h"

#include <gtest/gtest.h>

#include <regex>

using namespace platform;

TEST(BundleInformation, BuiltInDictionaryHoldsTheBuildFacts) {
    // Starts from the built-in dictionary, whatever ran earlier in the process.
    BundleInformation::substitute(std::nullopt);
    EXPECT_EQ(BundleInformation::object("CFBundleIdentifier"), PropertyListValue("example.vantry.PemberfoldTumbletoe"));
    EXPECT_EQ(BundleInformation::bundleIdentifier(), "example.vantry.PemberfoldTumbletoe");
    ASSERT_TRUE(BundleInformation::object("CFBundleShortVersionString"));
    EXPECT_TRUE(BundleInformation::object("CFBundleShortVersionString")->isText());
    EXPECT_TRUE(BundleInformation::object("CFBundleVersion")->isText());
    EXPECT_TRUE(BundleInformation::object("VantryPrerelease")->isBool());
    EXPECT_TRUE(std::regex_match(BundleInformation::object("VantryBuildDate")->asText(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_FALSE(BundleInformation::object("NoSuchKey"));
}

TEST(BundleInformation, TestsCanSubstituteTheDictionary) {
    BundleInformation::substitute(PropertyListDictionary{{"VantryDistributionChannel", 7}});
    EXPECT_EQ(BundleInformation::object("VantryDistributionChannel"), PropertyListValue(7));
    EXPECT_FALSE(BundleInformation::object("CFBundleVersion"));
    // The substitute has no CFBundleIdentifier, yet the identifier is still given:
    // bundleIdentifier() does not need the key to be in the dictionary.
    EXPECT_EQ(BundleInformation::bundleIdentifier(), "example.vantry.PemberfoldTumbletoe");
    BundleInformation::substitute(std::nullopt);
    EXPECT_TRUE(BundleInformation::object("CFBundleVersion"));
}

TEST(BundleInformation, ResourceFolderIsBesideTheExecutable) {
    const auto folder = BundleInformation::executableFolder();
    ASSERT_TRUE(folder);
    const auto resources = BundleInformation::resourceFolder();
    ASSERT_TRUE(resources); // tests live in <build>/bin, beside <build>/bin/resources
    EXPECT_EQ(*resources, *folder / "resources");
}
