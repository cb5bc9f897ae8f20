/*
 * Runs VantryPreferences against real files below a temporary configuration folder, which the
 * fixture puts into XDG_CONFIG_HOME before a test body and takes out again afterwards. The tests
 * write through one store and then check the result from outside it: with libplist, with a second
 * store on the same identifier, or after a forked process has edited the file. The folder is found
 * through the environment, so a store has to be created inside the test body, once SetUp has run.
 */
#include "framework/foundation/VantryPreferences.h"
#include "tests/support/LibplistDocument.h"
#include "tests/support/PropertyListPrinting.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using platform::PropertyListDictionary;
using platform::PropertyListValue;

namespace {

// Each test gets its own configuration folder.
class PreferencesFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        // The text is copied because a later setenv may invalidate the pointer getenv returned.
        if (previous) previous_ = previous;
        setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
    }
    void TearDown() override {
        if (previous_) {
            setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        } else {
            // A variable that was unset is unset again; setting it to "" would leave it present
            // but empty.
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    fs::path file() const { return folder_ / "example.vantry.Test" / "preferences.plist"; }

    test_support::TempFolder folder_{"store"};
    std::optional<std::string> previous_;
};

} // namespace

TEST_F(PreferencesFileTest, StoreWritesAPropertyListOtherReadersAccept) {
    VantryPreferences store("example.vantry.Test");
    ASSERT_TRUE(store.setValues({{"Pet", "cat"},
                                 {"Scale", 1.25},
                                 {"Diary", PropertyListDictionary{{"day", 3}}},
                                 {"Seen", PropertyListValue::date(1'766'000'000.123456)}}));

    // The raw bytes go to libplist, so an encoding mistake that the store's own reader would share
    // still shows.
    std::ifstream stream(file(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), {});
    const test_support::LibplistDocument document(bytes);
    ASSERT_TRUE(document.isDictionary());
    EXPECT_EQ(document.string({"Pet"}), "cat");
    EXPECT_EQ(document.real({"Scale"}), 1.25);
    EXPECT_EQ(document.unsignedInteger({"Diary", "day"}), 3u);

    VantryPreferences again("example.vantry.Test");
    EXPECT_EQ(again.string("Pet", ""), "cat");
    EXPECT_TRUE(again.setValues({{"Seen", PropertyListValue::date(1'766'000'000.123456)}})); // unchanged
    // A clock reading whose microsecond the file once lost, so its read-back failed.
    EXPECT_TRUE(again.set(PropertyListValue::date(1'759'565'023.840197), "Seen"));
    EXPECT_EQ(VantryPreferences("example.vantry.Test").object("Seen"), PropertyListValue::date(1'759'565'023.840197));
}

TEST_F(PreferencesFileTest, SynchronizePicksUpAnotherProcessesEdit) {
    VantryPreferences store("example.vantry.Test");
    ASSERT_TRUE(store.set(PropertyListValue("mine"), "Name"));
    const pid_t child = fork();
    if (child == 0) {
        VantryPreferences other("example.vantry.Test");
        // _exit skips destructors, so the child does not delete the parent's temporary folder. The
        // exit status carries the result, since a failed expectation in the child would not reach
        // the parent.
        _exit(other.set(PropertyListValue("theirs"), "Name") && other.set(PropertyListValue(7), "Count") ? 0 : 1);
    }
    int status = 0;
    // The child's writes have to be finished before synchronize, or the reads below would race
    // with them.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(store.string("Name", ""), "theirs");
    EXPECT_EQ(store.integer("Count", 0), 7);
}

TEST_F(PreferencesFileTest, UnwritableStorageRestoresAndReportsFailure) {
    VantryPreferences store("example.vantry.Test");
    ASSERT_TRUE(store.set(PropertyListValue(1), "A"));
    // A folder where the writers' lock file belongs: no write can start.
    const auto lock = file().string() + ".lock";
    // The earlier write may have left a regular file here, and create_directory fails on one.
    fs::remove(lock);
    fs::create_directory(lock);
    EXPECT_FALSE(store.set(PropertyListValue(2), "A"));
    EXPECT_EQ(store.object("A"), PropertyListValue(1)); // the previous value is back
    // A fresh store reads the file, so this checks the disk and not just the first store's memory.
    EXPECT_EQ(VantryPreferences("example.vantry.Test").integer("A", 0), 1);
    fs::remove(lock);
    EXPECT_TRUE(store.set(PropertyListValue(3), "A"));
    EXPECT_EQ(VantryPreferences("example.vantry.Test").integer("A", 0), 3);
}
