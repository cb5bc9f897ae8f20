#include "platform/core/PreferenceDomain.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/RecordingSystemLog.h"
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

// The care diary as the companion keeps it: JSON text under its key.
const std::string diaryKey = "CatCareState";
const std::string diary = R"({"fed":1700000000,"mood":"content","journal":["purred"]})";

// Binary objects of a property list, as another program may write them.
std::string countedMarker(unsigned kind, std::size_t count) {
    if (count < 15) return std::string(1, static_cast<char>(kind << 4 | count));
    return std::string{static_cast<char>(kind << 4 | 0xF), '\x10', static_cast<char>(count)}; // count < 256
}
std::string asciiObject(const std::string& text) { return countedMarker(0x5, text.size()) + text; }
std::string utf16Object(const std::u16string& text) {
    std::string object = countedMarker(0x6, text.size());
    for (const char16_t unit : text) object += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    return object;
}

// A binary property list whose root dictionary holds the given objects (key, value), and whose
// value objects may be dictionaries of one entry of further (key, value) objects: one-byte
// references, two-byte offsets, fewer than 15 entries a dictionary.
struct RawEntry {
    std::string key, value;
    std::vector<std::pair<std::string, std::string>> nested; // when not empty, the value is a dictionary of these
};
std::string binaryDictionary(const std::vector<RawEntry>& entries) {
    std::vector<std::string> objects(1);
    std::string keys, values;
    const auto add = [&](std::string object) {
        objects.push_back(std::move(object));
        return static_cast<char>(objects.size() - 1);
    };
    for (const auto& entry : entries) {
        keys += add(entry.key);
        if (entry.nested.empty()) {
            values += add(entry.value);
            continue;
        }
        std::string nestedKeys, nestedValues;
        for (const auto& [key, value] : entry.nested) {
            nestedKeys += add(key);
            nestedValues += add(value);
        }
        values += add(countedMarker(0xD, entry.nested.size()) + nestedKeys + nestedValues);
    }
    objects[0] = countedMarker(0xD, entries.size()) + keys + values;
    std::string document = "bplist00", table;
    for (const auto& object : objects) {
        table += {static_cast<char>(document.size() >> 8), static_cast<char>(document.size() & 0xFF)};
        document += object;
    }
    const auto tableOffset = document.size();
    document += table;
    const auto bigEndian8 = [](std::uint64_t value) {
        std::string bytes(8, '\0');
        for (int index = 7; index >= 0; --index, value >>= 8)
            bytes[static_cast<std::size_t>(index)] = char(value & 0xFF);
        return bytes;
    };
    document += std::string(6, '\0') + '\x02' + '\x01';
    document += bigEndian8(objects.size()) + bigEndian8(0) + bigEndian8(tableOffset);
    return document;
}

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

// Each damaged file is kept aside under a name of its own before a fresh one is written, so no
// copy (nor the care diary in it) is ever lost to a later damage.
TEST_F(PreferenceFileTest, EveryUnreadableFileIsSetAsideUnderANameOfItsOwn) {
    const std::string wholeDiary =
        encodePropertyList(PropertyListDictionary{{diaryKey, diary}}, PropertyListFormat::binary);
    const std::string damaged[] = {
        "not a property list",
        wholeDiary.substr(0, wholeDiary.size() - 9), // cut short: the trailer is gone
        encodePropertyList(PropertyListDictionary{{diaryKey, diary}}, PropertyListFormat::xml) + std::string(1, '\0'),
    };
    const std::string asides[] = {"preferences.plist.unreadable", "preferences.plist.unreadable-2",
                                  "preferences.plist.unreadable-3"};
    for (std::size_t index = 0; index < std::size(damaged); ++index) {
        SCOPED_TRACE(index);
        fs::create_directories(file_.parent_path());
        writeFile(file_, damaged[index]);
        auto domain = FilePreferenceDomain::atPath(file_);
        EXPECT_FALSE(domain.copyValue(diaryKey));
        EXPECT_FALSE(domain.copyMultiple({diaryKey}));
        // A flush with nothing to write leaves it where it is, still unreadable.
        EXPECT_TRUE(domain.synchronize());
        EXPECT_EQ(contents(file_), damaged[index]);
        EXPECT_FALSE(domain.copyMultiple({diaryKey}));
        domain.setValue("Fresh", PropertyListValue(static_cast<int>(index)));
        ASSERT_TRUE(domain.synchronize());
        EXPECT_EQ(FilePreferenceDomain::atPath(file_).copyMultiple({"Fresh", diaryKey}),
                  (PropertyListDictionary{{"Fresh", static_cast<int>(index)}}));
    }
    // Every copy is there as it was.
    for (std::size_t index = 0; index < std::size(damaged); ++index) {
        SCOPED_TRACE(asides[index]);
        EXPECT_EQ(contents(file_.parent_path() / asides[index]), damaged[index]);
    }
}

// A file that parses but holds values the codec refuses (texts with U+0000, as another program
// may write them) loses those values alone: the care diary beside them is read, kept on the next
// write, and the file as it was is kept aside; the loss is logged once.
TEST_F(PreferenceFileTest, RefusedValuesAreDroppedAndTheRestIsKept) {
    using namespace std::string_literals;
    const RawEntry careDiary{asciiObject(diaryKey), asciiObject(diary), {}};
    const RawEntry volume{asciiObject("Volume"), "\x23"s + std::string("\x3F\xE0\0\0\0\0\0\0", 8), {}}; // 0.5
    const struct {
        const char* name;
        RawEntry refused;
        std::string loggedKey;
    } cases[] = {
        {"UTF-16 text holding U+0000", {asciiObject("Name"), utf16Object(u"Tum\u0000ble"s), {}}, "Name"},
        {"ASCII text holding NUL", {asciiObject("Name"), asciiObject("Tum\0ble"s), {}}, "Name"},
        {"text that is not UTF-8", {asciiObject("Name"), asciiObject("Tum\xFF"), {}}, "Name"},
        {"nested key holding U+0000", {asciiObject("Window"), "", {{utf16Object(u"x\u0000"s), "\x10\x05"s}}}, "Window"},
        {"key holding U+0000", {utf16Object(u"N\u0000me"s), asciiObject("Tumble"), {}}, "a key that cannot be read"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        const std::string original = binaryDictionary({careDiary, test.refused, volume});
        writeFile(file_, original);
        const platform::RecordingSystemLog log;

        auto domain = FilePreferenceDomain::atPath(file_);
        EXPECT_EQ(domain.copyValue(diaryKey), PropertyListValue(diary));
        EXPECT_EQ(domain.copyMultiple({diaryKey, "Volume", "Name", "Window"}),
                  (PropertyListDictionary{{diaryKey, diary}, {"Volume", 0.5}}));
        EXPECT_TRUE(domain.synchronize()); // nothing to write: the file stays as it is
        EXPECT_EQ(contents(file_), original);

        domain.setValue("Fresh", PropertyListValue(1));
        ASSERT_TRUE(domain.synchronize());
        EXPECT_EQ(FilePreferenceDomain::atPath(file_).copyMultiple({diaryKey, "Volume", "Name", "Window", "Fresh"}),
                  (PropertyListDictionary{{diaryKey, diary}, {"Volume", 0.5}, {"Fresh", 1}}));
        EXPECT_EQ(contents(file_.parent_path() / "preferences.plist.unreadable"), original);

        // One line for the damaged file, however often the domain read it; it names what was dropped.
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find(test.loggedKey), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find(diaryKey), std::string::npos) << lines[0];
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
