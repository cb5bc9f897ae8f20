/*
 * Runs the snapshot tool as a separate process through the shell and judges it by exit status,
 * printed text and the PNG it leaves. One helper yields just the exit code, for requests that
 * should succeed or be refused; another captures standard output, from which the tests parse
 * triangle counts and PSNR figures. A failed run gives empty text, which the parsing turns into a
 * failed assertion rather than a plausible number.
 */
#include "platform/scene/Image.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

int run(const std::string& arguments) {
    // The result of system() is a wait status, not the exit code, so it has to be unpacked; a
    // shell ended by a signal gives -1, which matches no expected code.
    int status = std::system((std::string(SNAPSHOT_TOOL) + " " + arguments + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the tool printed, or empty when it failed.
std::string output(const std::string& arguments) {
    std::string printed;
    if (FILE* pipe = popen((std::string(SNAPSHOT_TOOL) + " " + arguments + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) printed += buffer;
        // The exit status is known only here, after reading to the end, so text from a run that
        // then failed is dropped.
        if (pclose(pipe) != 0) printed.clear();
    }
    return printed;
}

// The triangles a printed line says were drawn ("..., 2976 triangles in 1 draws").
long trianglesOf(const std::string& printed) {
    const std::size_t end = printed.find(" triangles");
    if (end == std::string::npos) return -1;
    // Searching back from just before the space at `end` finds the space ahead of the number: in
    // "..., 2976 triangles" strtol starts at the 2 and stops after the 6. With no earlier space,
    // npos + 1 wraps to 0, the start of the text.
    const std::size_t start = printed.rfind(' ', end - 1);
    return std::strtol(printed.c_str() + start + 1, nullptr, 10);
}

} // namespace

TEST(SnapshotTool, DrawsWholeMeshesUnlessAskedForLevels) {
    const test_support::TempFolder folder("snapshot");
    const std::string out = " --out " + (folder / "sphere.png").string();
    const long whole = trianglesOf(output("--scene sphere --size 60x40" + out));
    ASSERT_GT(whole, 0);
    // An error bound without --levels must change nothing.
    EXPECT_EQ(trianglesOf(output("--scene sphere --size 60x40 --level-error 10" + out)), whole);
    const long levelled = trianglesOf(output("--scene sphere --size 60x40 --levels --level-error 10" + out));
    EXPECT_GT(levelled, 0);
    EXPECT_LT(levelled, whole);
}

TEST(SnapshotTool, WritesAPngWithAlpha) {
    const test_support::TempFolder folder("snapshot");
    const auto out = folder / "sphere.png";
    ASSERT_EQ(run("--scene sphere --size 120x80 --out " + out.string()), 0);
    platform::RGBA8Image image = platform::readPng(out);
    EXPECT_EQ(image.width, 120);
    EXPECT_EQ(image.height, 80);
    EXPECT_EQ(image.pixel(0, 0)[3], 0);
    EXPECT_EQ(image.pixel(119, 79)[3], 0);
    int opaque = 0;
    // Alpha is every fourth byte, from index 3; at least a tenth of the picture, over 960 pixels,
    // must be opaque.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) opaque += image.pixels[i] == 255;
    EXPECT_GT(opaque, 120 * 80 / 10);
}

TEST(SnapshotTool, RefusesBadRequestsWithoutWriting) {
    const test_support::TempFolder folder("snapshot");
    const auto out = folder / "never.png";
    // Exit code 1 is for well-formed requests that cannot be carried out, 2 for missing or
    // malformed arguments.
    EXPECT_EQ(run("--scene no-such-scene --out " + out.string()), 1);
    EXPECT_EQ(run("--scene sphere --size 0x10 --out " + out.string()), 2);
    EXPECT_EQ(run("--scene sphere --size 10 --out " + out.string()), 2);
    EXPECT_EQ(run("--scene sphere"), 2);
    EXPECT_EQ(run("--scene sphere --out /no/such/folder/x.png"), 1);
    EXPECT_EQ(run("--scene sphere --levels --level-error 0 --out " + out.string()), 2);
    EXPECT_EQ(run("--scene sphere --levels --level-span -1 --out " + out.string()), 2);
    // The refusals that name this path share it, so one check covers them all.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(run("--list"), 0);
}

// The pets on the desktop at sizes 0.6, 1 and 1.8 and in the settings' gallery, drawn at their
// levels under the program's bound, against their whole pictures.
TEST(SnapshotTool, TheDetailCheckFindsEveryPetWithin36Decibels) {
    const test_support::TempFolder folder("snapshot");
    const std::string printed = output("--detail-check " + (folder / "sheet.png").string());
    ASSERT_FALSE(printed.empty());
    int rows = 0;
    for (std::size_t at = printed.find("PSNR "); at != std::string::npos; at = printed.find("PSNR ", at + 1)) {
        // The figure follows the five characters of "PSNR "; text that is no number reads as 0 and
        // fails the bound.
        const double figure = std::strtod(printed.c_str() + at + 5, nullptr);
        const std::size_t lineStart = printed.rfind('\n', at);
        const std::string row = printed.substr(lineStart == std::string::npos ? 0 : lineStart + 1, 44);
        EXPECT_GE(figure, 36.0) << row;
        ++rows;
    }
    // Without this count, output with no PSNR rows would pass the loop unchecked.
    EXPECT_EQ(rows, 15);
    EXPECT_EQ(printed.find("below 36 dB"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder / "sheet.png"));
}
