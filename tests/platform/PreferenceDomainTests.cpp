#include "platform/core/PreferenceDomain.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "tests/support/LibplistDocument.h"
#include "tests/support/PropertyListPrinting.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class PreferenceFileTest : public ::testing::Test {
protected:
    static std::string contents(const fs::path& path) {
        std::ifstream stream(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }
    static void writeFile(const fs::path& path, const std::string& bytes) {
        const auto temporary = path.string() + ".outside";
        std::ofstream(temporary, std::ios::binary) << bytes;
        fs::rename(temporary, path);
    }

    test_support::TempFolder folder_{"preferences"};
    fs::path file_ = folder_ / "example.vantry.Test" / "preferences.plist";
};

} // namespace

TEST_F(PreferenceFileTest, WrittenFileIsAPropertyListForAnyReader) {
    auto domain = FilePreferenceDomain::atPath(file_);
    domain.setValue("Name", PropertyListValue("Tumble"));
    domain.setValue("Volume", PropertyListValue(0.5));
    domain.setValue("Enabled", PropertyListValue(true));
    ASSERT_TRUE(domain.synchronize());

    const auto bytes = contents(file_);
    const test_support::LibplistDocument document(bytes);
    ASSERT_TRUE(document.isDictionary());
    EXPECT_EQ(document.string({"Name"}), "Tumble");
    EXPECT_TRUE(document.boolean({"Enabled"}));
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A fresh domain on the same file reads it; a removal lands as well.
    auto reader = FilePreferenceDomain::atPath(file_);
    EXPECT_EQ(reader.copyValue("Volume"), PropertyListValue(0.5));
    reader.setValue("Volume", std::nullopt);
    ASSERT_TRUE(reader.synchronize());
    EXPECT_FALSE(FilePreferenceDomain::atPath(file_).copyValue("Volume"));
    EXPECT_EQ(FilePreferenceDomain::atPath(file_).copyValue("Name"), PropertyListValue("Tumble"));
}

TEST_F(PreferenceFileTest, OutsideEditsArePickedUpAndMergedWithLocalChanges) {
    auto domain = FilePreferenceDomain::atPath(file_);
    domain.setValue("Mine", PropertyListValue(1));
    domain.setValue("Shared", PropertyListValue("old"));
    ASSERT_TRUE(domain.synchronize());

    // Another process replaces the file (as XML, which is read as well).
    const pid_t child = fork();
    if (child == 0) {
        auto other = FilePreferenceDomain::atPath(file_);
        other.setValue("Shared", PropertyListValue("new"));
        other.setValue("Theirs", PropertyListValue(2));
        _exit(other.synchronize() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(domain.copyValue("Shared"), PropertyListValue("new"));

    writeFile(file_, encodePropertyList(PropertyListDictionary{{"Mine", 1}, {"Shared", "xml"}, {"Theirs", 2}},
                                        PropertyListFormat::xml));
    domain.setValue("Mine", PropertyListValue(3));
    EXPECT_EQ(domain.copyValue("Mine"), PropertyListValue(3)); // local change wins until written
    ASSERT_TRUE(domain.synchronize());
    auto fresh = FilePreferenceDomain::atPath(file_);
    EXPECT_EQ(fresh.copyMultiple({"Mine", "Shared", "Theirs", "Absent"}),
              (PropertyListDictionary{{"Mine", 3}, {"Shared", "xml"}, {"Theirs", 2}}));
}

TEST_F(PreferenceFileTest, WriterKilledBeforeRenameLeavesThePreviousFileWhole) {
    {
        auto domain = FilePreferenceDomain::atPath(file_);
        domain.setValue("Record", PropertyListValue("previous"));
        ASSERT_TRUE(domain.synchronize());
    }
    const auto before = contents(file_);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        auto domain = FilePreferenceDomain::atPath(file_);
        domain.setBeforeRenameHook([&] {
            const char byte = 1;
            (void)!write(ready[1], &byte, 1);
            for (;;) pause();
        });
        domain.setValue("Record", PropertyListValue(std::string(1'000'000, 'x')));
        domain.synchronize();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1); // the child's temporary file is written; it waits
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(contents(file_), before);
    auto domain = FilePreferenceDomain::atPath(file_);
    EXPECT_EQ(domain.copyValue("Record"), PropertyListValue("previous"));
    // The next writer clears the abandoned temporary file, and one an older build left behind.
    std::ofstream(file_.parent_path() / ".preferences.plist.tmp-0lderbuild12") << "partial";
    domain.setValue("Record", PropertyListValue("next"));
    ASSERT_TRUE(domain.synchronize());
    for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

TEST_F(PreferenceFileTest, UnreadableFileIsSetAsideNotOverwritten) {
    // A binary document whose key is UTF-16 text holding U+0000, which the property-list
    // library cannot take.
    const std::string nulInKey("bplist00\xD1\x01\x02\x62\x00\xE9\x00\x00\x09\x08\x0B\x10"
                               "\0\0\0\0\0\0\x01\x01\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x11",
                               52);
    for (const std::string& unreadable : {std::string("not a property list"), nulInKey}) {
        SCOPED_TRACE(unreadable.substr(0, 8));
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << unreadable;
        auto domain = FilePreferenceDomain::atPath(file_);
        EXPECT_FALSE(domain.copyValue("Anything"));
        EXPECT_FALSE(domain.copyMultiple({"Anything"}));
        // A flush with nothing to write leaves it where it is, still unreadable.
        EXPECT_TRUE(domain.synchronize());
        EXPECT_EQ(contents(file_), unreadable);
        EXPECT_FALSE(domain.copyMultiple({"Anything"}));
        domain.setValue("Fresh", PropertyListValue(1));
        ASSERT_TRUE(domain.synchronize());
        EXPECT_EQ(contents(file_.parent_path() / "preferences.plist.unreadable"), unreadable);
        EXPECT_EQ(FilePreferenceDomain::atPath(file_).copyMultiple({"Fresh"}), (PropertyListDictionary{{"Fresh", 1}}));
    }
}

TEST_F(PreferenceFileTest, MissingFileReadsAsEmptyAndUnwritableFolderFailsTheFlush) {
    auto domain = FilePreferenceDomain::atPath(file_);
    EXPECT_EQ(domain.copyMultiple({"A"}), PropertyListDictionary{});
    EXPECT_TRUE(domain.synchronize()); // nothing to write

    fs::create_directories(folder_ / "blocked");
    std::ofstream(folder_ / "blocked" / "file") << "x"; // a file where the folder should be
    auto blocked = FilePreferenceDomain::atPath(folder_ / "blocked" / "file" / "preferences.plist");
    blocked.setValue("A", PropertyListValue(1));
    EXPECT_FALSE(blocked.synchronize());
    EXPECT_EQ(blocked.copyValue("A"), PropertyListValue(1)); // still pending
}

TEST_F(PreferenceFileTest, ValuesPutBackAfterAFailedFlushDoNotOverwriteLaterOutsideEdits) {
    auto domain = FilePreferenceDomain::atPath(file_);
    domain.setValue("A", PropertyListValue(1));
    ASSERT_TRUE(domain.synchronize());

    const auto lock = file_.parent_path() / "preferences.plist.lock";
    fs::remove(lock);
    fs::create_directory(lock); // the lock cannot be taken: every flush fails
    domain.setValue("A", PropertyListValue(2));
    EXPECT_FALSE(domain.synchronize());
    domain.setValue("A", PropertyListValue(1)); // put back, as a failed batch does
    EXPECT_FALSE(domain.synchronize());
    fs::remove(lock);

    writeFile(file_, encodePropertyList(PropertyListDictionary{{"A", 5}}, PropertyListFormat::binary));
    EXPECT_EQ(domain.copyValue("A"), PropertyListValue(5));
    domain.setValue("B", PropertyListValue(1));
    ASSERT_TRUE(domain.synchronize());
    EXPECT_EQ(FilePreferenceDomain::atPath(file_).copyMultiple({"A", "B"}),
              (PropertyListDictionary{{"A", 5}, {"B", 1}}));
}

TEST(FakePreferenceDomain, FailsFlushesAndReadsBackOverriddenValuesOnce) {
    FakePreferenceDomain domain;
    domain.failingSynchronizations = 1;
    domain.readBackOverrides["A"] = PropertyListValue(99);
    domain.setValue("A", PropertyListValue(1));
    EXPECT_FALSE(domain.synchronize());
    EXPECT_TRUE(domain.synchronize());
    EXPECT_EQ(domain.copyValue("A"), PropertyListValue(99));
    domain.setValue("A", PropertyListValue(2));
    EXPECT_EQ(domain.copyValue("A"), PropertyListValue(2));
    EXPECT_EQ(domain.setCount, 2);
    EXPECT_EQ(domain.synchronizeCount, 2);
}
