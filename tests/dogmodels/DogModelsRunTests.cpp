/*
 * Runs the generator twice through the shell, reads each output folder into a map from relative
 * path to bytes, and compares the two maps.
 */
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

// The generator as the build runs it: two runs into fresh folders write the same files, byte for
// byte, and leave nothing else behind.
namespace {

namespace fs = std::filesystem;

// Keys are relative to the folder, so files from runs 0 and 1 match by name.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

TEST(DogModelsTool, TwoRunsWriteTheSameBytesAndNothingElse) {
    const test_support::TempFolder temp("dogmodels");
    const fs::path& scratch = temp.path();
    std::map<std::string, std::string> runs[2];
    for (int run = 0; run < 2; ++run) {
        // The test creates neither level of this path; that is left to the tool.
        const fs::path folder = scratch / std::to_string(run) / "PetModels";
        const std::string command = std::string(DOGMODELS_TOOL) + " '" + folder.string() + "'";
        // A failed run ends the test here, before contents() walks a folder that may not exist.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        runs[run] = contents(folder);
    }
    EXPECT_EQ(runs[0].size(), 1u + 6u + 14u); // the catalogue, six models, fourteen coats
    EXPECT_TRUE(runs[0].contains("manifest.json"));
    EXPECT_TRUE(runs[0].contains("husky.usdz"));
    EXPECT_TRUE(runs[0].contains("Coats/dog-husky-red-white.png"));
    // With equal sizes, finding each first-run name in the second map proves the name sets equal;
    // at() throws on a missing one.
    ASSERT_EQ(runs[0].size(), runs[1].size());
    // EXPECT_TRUE keeps the raw bytes out of the failure message.
    for (const auto& [name, bytes] : runs[0]) EXPECT_TRUE(runs[1].at(name) == bytes) << name << " differs";
}

} // namespace
