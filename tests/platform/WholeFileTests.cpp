// Whole-file reading: the size comes first and bounds what is read; what cannot be read is the
// system's error.
#include "platform/core/WholeFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

using platform::FileReadError;
using platform::OpenedFile;

void write(const std::filesystem::path& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(path, std::ios::binary | mode) << bytes;
}

std::string text(const platform::FileBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.bytes().data()), bytes.size()};
}

TEST(WholeFile, ReadsExactlyTheSizeTakenAtOpening) {
    test_support::TempFolder folder("whole-file");
    const auto path = folder / "data.bin";
    write(path, std::string("ab\0cd", 5));
    OpenedFile opened = OpenedFile::open(path);
    EXPECT_EQ(opened.size(), 5u);
    // The file grows between opening and reading: nothing past the size taken at opening is read.
    write(path, "more bytes", std::ios::app);
    const platform::FileBytes bytes = std::move(opened).read();
    EXPECT_EQ(text(bytes), std::string("ab\0cd", 5));

    write(folder / "empty", "");
    EXPECT_EQ(platform::readWholeFile(folder / "empty").size(), 0u);
}

TEST(WholeFile, WhatIsNoReadableRegularFileIsTheSystemsError) {
    test_support::TempFolder folder("whole-file");
    const auto fifo = folder / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<std::filesystem::path, std::errc>> cases{
        {folder / "missing", std::errc::no_such_file_or_directory},
        {folder.path(), std::errc::is_a_directory},
        {fifo, std::errc::invalid_argument}, // opened without waiting for a writer, and refused
    };
    for (const auto& [path, expected] : cases) {
        try {
            OpenedFile::open(path);
            ADD_FAILURE() << path << " opened";
        } catch (const FileReadError& error) {
            EXPECT_EQ(error.code(), expected) << path;
            EXPECT_EQ(error.path, path);
            EXPECT_TRUE(std::string(error.what()).starts_with("The file " + path.string() + " cannot be read: "))
                << error.what();
        }
    }
}

} // namespace
