/*
 * Checks the distribution channel read from the bundle's dictionary and the paths built below the
 * resource folder. The channel test swaps the dictionary for the whole process and has to put it
 * back, while the path tests mostly pass a root of their own. A path is returned even for a file
 * that does not exist; a refusal is an empty optional.
 */
#include "app/stage/AppResources.h"

#include "platform/core/BundleInformation.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tumbletoe {

namespace fs = std::filesystem;
using platform::PropertyListDictionary;

TEST(AppDistribution, ChannelIsTheTextUnderTheKeyElseDevelopment) {
    const std::vector<std::pair<PropertyListDictionary, std::string>> cases{
        {{}, "development"},
        {{{"VantryDistributionChannel", 5}}, "development"},
        {{{"VantryDistributionChannel", true}}, "development"},
        {{{"VantryDistributionChannel", "retail"}}, "retail"},
        {{{"VantryDistributionChannel", " Retail "}}, " Retail "},
        {{{"VantryDistributionChannel", ""}}, ""},
    };
    // A number or a bool under the key counts as no text and gives "development". An empty or
    // padded string is text and comes back unchanged, without trimming.
    for (std::size_t row = 0; row < cases.size(); ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        const auto& [dictionary, expected] = cases[row];
        platform::BundleInformation::substitute(dictionary);
        EXPECT_EQ(AppDistribution::channel(), expected);
    }
    // The substitution is shared by the process, so it is ended here before other tests ask for
    // the real bundle.
    platform::BundleInformation::substitute(std::nullopt);
}

// A nested directory, a trailing slash and a single dot inside a name are all accepted; "Coats/"
// does not lead to a doubled slash.
TEST(AppResources, JoinsDirectoryAndFileBelowTheResourceFolder) {
    const fs::path root = "/opt/resources";
    EXPECT_EQ(AppResources::url("Sounds", "purr.wav", root), root / "Sounds" / "purr.wav");
    EXPECT_EQ(AppResources::url("PetModels/Coats", "tabby.png", root), root / "PetModels" / "Coats" / "tabby.png");
    EXPECT_EQ(AppResources::url("Coats/", "a.b.png", root), root / "Coats" / "a.b.png");
    EXPECT_EQ(AppResources::url("Sounds", "not-there.wav", root), root / "Sounds" / "not-there.wav");
    // The real folder is found beside the executable.
    const auto folder = platform::BundleInformation::resourceFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(AppResources::url("Sounds", "purr.wav"), *folder / "Sounds" / "purr.wav");
}

TEST(AppResources, RefusesAnythingThatCouldLeaveTheFolder) {
    const fs::path root = "/opt/resources";
    // Two dots in a row are refused even where they name no parent folder, as in "x..y". The
    // explicit lengths 6 and 7 keep the null character inside the strings; without them the first
    // would end at "a", an ordinary name.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"Sounds", "a/b.wav"},
        {"Sounds", "../secret"},
        {"Sounds", "x..y"},
        {"Sounds", ".."},
        {"Sounds", "."},
        {"Sounds", ""},
        {"Sounds/../..", "a.wav"},
        {"a..b", "a.wav"},
        {"", "a.wav"},
        {"/etc", "passwd"},
        {"./Sounds", "a.wav"},
        {"Sounds/.", "a.wav"},
        {"Sounds", std::string("a\0.wav", 6)},
        {std::string("So\0unds", 7), "a.wav"},
    };
    for (const auto& [directory, filename] : refused) {
        EXPECT_FALSE(AppResources::url(directory, filename, root)) << directory << " | " << filename;
    }
}

// "Escape" and "passwd" are harmless as text, so the refusal has to come from following the link
// on disk. The accepted path in the same root shows that the root itself is not the reason.
TEST(AppResources, SymbolicLinkLeadingOutIsRefused) {
    const test_support::TempFolder folder("resources");
    const fs::path& root = folder.path();
    fs::create_directories(root / "Sounds");
    fs::create_directory_symlink("/etc", root / "Escape");
    EXPECT_TRUE(AppResources::url("Sounds", "purr.wav", root));
    EXPECT_FALSE(AppResources::url("Escape", "passwd", root));
}

} // namespace tumbletoe
