#include "platform/scene/Image.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

int run(const std::string& arguments) {
    int status = std::system((std::string(SNAPSHOT_TOOL) + " " + arguments + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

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
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) opaque += image.pixels[i] == 255;
    EXPECT_GT(opaque, 120 * 80 / 10);
}

TEST(SnapshotTool, RefusesBadRequestsWithoutWriting) {
    const test_support::TempFolder folder("snapshot");
    const auto out = folder / "never.png";
    EXPECT_EQ(run("--scene no-such-scene --out " + out.string()), 1);
    EXPECT_EQ(run("--scene sphere --size 0x10 --out " + out.string()), 2);
    EXPECT_EQ(run("--scene sphere --size 10 --out " + out.string()), 2);
    EXPECT_EQ(run("--scene sphere"), 2);
    EXPECT_EQ(run("--scene sphere --out /no/such/folder/x.png"), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(run("--list"), 0);
}
