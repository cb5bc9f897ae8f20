/*
 * Writes settings files and desktop items into a temporary home folder and checks which icon
 * positions are read back from them. The code under test finds the desktop folder, picks one
 * settings file as the store, parses its groups and keeps those whose items exist in the folder.
 * read() and failure() build a new reader object at each call, so what lies on disk is all that
 * carries over from one call to the next. Further tests turn to the limits: malformed text, names
 * outside the folder, file size, item count, time and cancelling.
 */
#include "app/stage/DesktopItemSource.h"

#include "platform/core/testing/ManualClock.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tumbletoe {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Points = std::vector<glm::dvec2>;

// A home folder with its config folder, a desktop folder and files written into them.
class DesktopItemFilesTest : public ::testing::Test {
protected:
    test_support::TempFolder root{"desktop-items"};
    fs::path home = root / "home";
    fs::path config = root / "home" / ".config";
    fs::path desktop = home / "Desktop";
    platform::ManualClock clock;

    void SetUp() override { fs::create_directories(config); }

    // Makes missing parent folders and replaces a file that exists. The view carries its length,
    // so a zero byte in the text is written too, provided the caller's string was made with its
    // length, as the s suffix does.
    static void write(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void items(std::initializer_list<const char*> names) {
        fs::create_directories(desktop);
        for (const char* name : names) write(desktop / name, "");
    }
    DesktopItemFiles files() const { return DesktopItemFiles({home, config}, clock); }
    Points read() const { return files().positions(std::stop_token()); }
    // 0 stands for a read without a DesktopIconError; an exception of another kind passes through
    // and fails the test.
    int failure() const {
        try {
            read();
        } catch (const DesktopIconError& error) {
            return error.code;
        }
        return 0;
    }
};

TEST_F(DesktopItemFilesTest, DesktopFolderComesFromUserDirsElseDesktopInHome) {
    // $HOME counts only as a whole name, so $HOMEWORK is not home plus WORK, and the value must be
    // quoted, closed and absolute once expanded. The last case needs its s suffix: without it the
    // text would end at the zero byte and test an unclosed quote instead.
    const std::vector<std::pair<std::string, fs::path>> cases{
        {"", home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home / "Schreibtisch"},
        {"# written by xdg-user-dirs\nXDG_DOWNLOAD_DIR=\"$HOME/In\"\n  XDG_DESKTOP_DIR=\"$HOME/My Desk\"  \n",
         home / "My Desk"},
        {"XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", home},
        {"XDG_DESKTOP_DIR=\"$HOME/a \\\"b\\\"\"\n", home / "a \"b\""},
        {"XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"\n", home / "Two"},
        // Not a valid assignment: the earlier one, or the default, stays.
        {"XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"relative/desk\"\n", home / "One"},
        {"XDG_DESKTOP_DIR=\"$HOMEWORK/desk\"\n", home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/unclosed\n", home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/a\" trailing\n", home / "Desktop"},
        {"XDG_DESKTOP_DIR=$HOME/unquoted\n", home / "Desktop"},
        {"#XDG_DESKTOP_DIR=\"$HOME/commented\"\n", home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/a\0b\"\n"s, home / "Desktop"},
    };
    for (const auto& [text, expected] : cases) {
        // The file of the case before must go first, because an empty text stands for no file at
        // all, not for an empty one.
        fs::remove(config / "user-dirs.dirs");
        if (!text.empty()) write(config / "user-dirs.dirs", text);
        EXPECT_EQ(files().desktopFolder(), expected) << text;
    }
}

TEST_F(DesktopItemFilesTest, AFifoWhereAFileIsReadIsPassedOverWithoutWaitingForAWriter) {
    // Opening a FIFO for reading waits for a writer that never comes: the read would hold its pool
    // thread for good. The FIFOs are left in place, so nothing but the reader could end the wait.
    ASSERT_EQ(mkfifo((config / "user-dirs.dirs").c_str(), 0600), 0);
    EXPECT_EQ(files().desktopFolder(), home / "Desktop");

    items({"a"});
    const fs::path store = config / "pcmanfm-qt" / "default" / "desktop-items-0.conf";
    fs::create_directories(store.parent_path());
    ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
    EXPECT_EQ(files().authorization(true), DesktopIconError::noSource);
    EXPECT_EQ(failure(), DesktopIconError::noSource);
}

TEST_F(DesktopItemFilesTest, SessionFoldersFollowHomeAndConfigVariables) {
    const char* savedHome = std::getenv("HOME");
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string oldHome = savedHome ? savedHome : "";
    const std::optional<std::string> oldConfig = savedConfig ? std::optional<std::string>(savedConfig) : std::nullopt;
    const fs::path elsewhere = root / "elsewhere";
    setenv("HOME", home.c_str(), 1);
    // This config folder lies outside home, so the files in it are found only if the variable is
    // followed rather than .config in home.
    setenv("XDG_CONFIG_HOME", elsewhere.c_str(), 1);
    write(elsewhere / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    write(elsewhere / "pcmanfm-qt" / "lxqt" / "desktop-items-0.conf", "[a.txt]\npos=@Point(5 6)\n");
    fs::create_directories(home / "Bureau");
    write(home / "Bureau" / "a.txt", "");

    // sessionFolders() takes the variables as they are now, so it has to come after setenv(). The
    // checks are EXPECT and not ASSERT, so that a mismatch does not return before the variables
    // are put back.
    const DesktopItemFiles session(DesktopItemFiles::sessionFolders(), clock);
    EXPECT_EQ(session.desktopFolder(), home / "Bureau");
    EXPECT_EQ(session.positions(std::stop_token()), (Points{{5, 6}}));

    setenv("HOME", oldHome.c_str(), 1);
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(DesktopItemFilesTest, PcmanfmQtPositionsOfItemsInTheFolderInFileOrder) {
    items({"notes.txt", "Photos", "été.png", "🐈 cat.jpg", "a b"});
    fs::create_directory(desktop / "Photos.dir");
    // Names are percent-encoded: %E9 is é, %20 a space, and %UD83D%UDC08 the surrogate pair for
    // U+1F408, the cat. The text also mixes line endings, plain pairs with @Point, and extra
    // spaces. The groups gone.txt and trash-can.desktop name nothing in the folder and give no
    // position.
    write(config / "pcmanfm-qt" / "default" / "desktop-items-0.conf", "[notes.txt]\npos=@Point(12 40)\n\n"
                                                                      "[gone.txt]\npos=@Point(500 500)\n"
                                                                      "[Photos]\r\npos=@Point(112 40)\r\n"
                                                                      "[trash-can.desktop]\npos=@Point(0 0)\n"
                                                                      "[%E9t%E9.png]\npos=140,-20\n"
                                                                      "[%UD83D%UDC08%20cat.jpg]\npos = @Point( 7  9 )\n"
                                                                      "[a%20b]\npos=@Point(1 2)\n"
                                                                      "[notes.txt]\npos=@Point(13 41)\n");
    EXPECT_EQ(files().authorization(false), 0);
    // The group written twice keeps its first place and takes its later value, as the desktop's
    // own reader merges it.
    EXPECT_EQ(read(), (Points{{13, 41}, {112, 40}, {140, -20}, {7, 9}, {1, 2}}));
}

TEST_F(DesktopItemFilesTest, PcmanfmPositionsAsXAndY) {
    items({"one", "two", "three"});
    write(config / "pcmanfm" / "LXDE" / "desktop-items-0.conf",
          "[*]\nwallpaper=x\n[one]\nx=10\ny=20\n[two]\npos=30,40\n[three]\nx=50\n");
    // "three" has no y: no position, passed over while the others count.
    EXPECT_EQ(read(), (Points{{10, 20}, {30, 40}}));
}

TEST_F(DesktopItemFilesTest, XfdesktopGridCellsBecomePixels) {
    items({"Documents", "todo.txt", "photo.png"});
    // A group may name its item by file name, by full path or by file URL, where %2E is a dot. col
    // gives x and row gives y: row=2 with col=1 becomes (cell, 2 * cell). Trash is not in the
    // folder and is left out.
    write(config / "xfce4" / "desktop" / "icons.screen0-1904x1016.rc",
          "[xfdesktop-version-4.10.3+-rcfile_format]\n4.10.3+=true\n\n"
          "[Documents]\nrow=0\ncol=0\n\n"
          "[Trash]\nrow=1\ncol=0\n\n"
          "[" +
              desktop.string() +
              "/todo.txt]\nrow=2\ncol=1\n\n"
              "[file://" +
              desktop.string() + "/photo%2Epng]\nrow=0\ncol=3\n");
    const double cell = DesktopItemFiles::cellSize;
    EXPECT_EQ(read(), (Points{{0, 0}, {cell, 2 * cell}, {3 * cell, 0}}));
}

TEST_F(DesktopItemFilesTest, TheStoreWrittenLastCounts) {
    items({"x"});
    const fs::path xfce = config / "xfce4" / "desktop" / "icons.screen0.rc";
    const fs::path qt = config / "pcmanfm-qt" / "default" / "desktop-items-0.conf";
    write(xfce, "[x]\nrow=1\ncol=1\n");
    write(qt, "[x]\npos=@Point(3 4)\n");
    // Files that only look like stores are never read.
    write(config / "xfce4" / "desktop" / "icons.screen0-big.rc", "[x]\nrow=2\ncol=2\n");
    write(config / "xfce4" / "desktop" / "icons.screen1.rc", "[x]\nrow=2\ncol=2\n");
    fs::create_directories(config / "pcmanfm" / "default" / "desktop-items-0.conf");

    // The look-alikes keep their fresh write times while both real stores are set back below, so a
    // look-alike would win the first check if it were taken for a store.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(xfce, now - std::chrono::hours(2));
    fs::last_write_time(qt, now - std::chrono::hours(1));
    EXPECT_EQ(read(), (Points{{3, 4}}));
    fs::last_write_time(xfce, now);
    EXPECT_EQ(read(), (Points{{DesktopItemFiles::cellSize, DesktopItemFiles::cellSize}}));
}

TEST_F(DesktopItemFilesTest, NoStoreIsNoSourceAndAMissingFolderAnEmptyDesktop) {
    items({"x"});
    EXPECT_EQ(files().authorization(true), DesktopIconError::noSource);
    EXPECT_EQ(failure(), DesktopIconError::noSource);

    write(config / "pcmanfm-qt" / "default" / "desktop-items-0.conf", "[x]\npos=@Point(3 4)\n");
    fs::remove_all(desktop);
    EXPECT_EQ(files().authorization(false), 0);
    EXPECT_EQ(read(), Points{});
}

TEST_F(DesktopItemFilesTest, NumbersAreWholeDecimalsWithinTheLimit) {
    // 99999 is the largest value taken on either side of zero. The two long numbers test overflow:
    // one has too many digits for 64 bits, the other is the lowest signed 64-bit value, which has
    // no positive counterpart in that range.
    const std::vector<std::pair<std::string, std::optional<glm::dvec2>>> cases{
        {"@Point(99999 -99999)", glm::dvec2(99999, -99999)},
        {"0,0", glm::dvec2(0, 0)},
        {" 7 , 8 ", glm::dvec2(7, 8)},
        {"@Point(100000 0)", std::nullopt},
        {"@Point(0 -100000)", std::nullopt},
        {"@Point(99999999999999999999 1)", std::nullopt},
        {"@Point(-9223372036854775808 1)", std::nullopt},
        {"@Point(12abc 1)", std::nullopt},
        {"@Point(+5 1)", std::nullopt},
        {"@Point(1e3 1)", std::nullopt},
        {"@Point(1.5 1)", std::nullopt},
        {"@Point(0x10 1)", std::nullopt},
        {"@Point(1 2 3)", std::nullopt},
        {"@Point(1)", std::nullopt},
        {"@Point(1 2", std::nullopt},
        {"1,2,3", std::nullopt},
        {",", std::nullopt},
        {"-,-", std::nullopt},
        {"", std::nullopt},
    };
    items({"item", "anchor"});
    for (const auto& [text, expected] : cases) {
        write(config / "pcmanfm-qt" / "default" / "desktop-items-0.conf",
              "[anchor]\npos=1,1\n[item]\npos=" + text + "\n");
        // The anchor is always readable. Without it, a rejected item would leave no position at
        // all and the read would throw noPosition; with it, the rejection shows as a list of one.
        Points points{{1, 1}};
        if (expected) points.push_back(*expected);
        EXPECT_EQ(read(), points) << text;
    }

    // Grid cells are whole, not negative, and a cell beyond the limit is no position.
    const double cell = DesktopItemFiles::cellSize;
    // The limit applies to the pixels and not to the cell number, so row 961 is the last that fits
    // and row 962 falls beyond it.
    const std::vector<std::pair<std::string, std::optional<glm::dvec2>>> cells{
        {"row=961\ncol=2", glm::dvec2(2 * cell, 961 * cell)},
        {"row=962\ncol=0", std::nullopt},
        {"row=-1\ncol=0", std::nullopt},
        {"row=1", std::nullopt},
        {"row=1\ncol=x", std::nullopt},
    };
    for (const auto& [text, expected] : cells) {
        // The pcmanfm-qt file of the loop above is still there; this one counts because it is
        // written later.
        write(config / "xfce4" / "desktop" / "icons.screen0.rc", "[anchor]\nrow=0\ncol=0\n[item]\n" + text + "\n");
        Points points{{0, 0}};
        if (expected) points.push_back(*expected);
        EXPECT_EQ(read(), points) << text;
    }
}

TEST_F(DesktopItemFilesTest, NamesThatLeaveTheFolderAreNoItems) {
    items({"inside"});
    // This file and sub/deep below exist, so their groups can be turned down only for their names
    // and not for a missing file.
    write(root / "home" / "outside", "");
    fs::create_directories(desktop / "sub");
    write(desktop / "sub" / "deep", "");
    fs::create_symlink("/nowhere/at/all", desktop / "dangling");
    // Each group has its own number, so a wrong result tells which name slipped through. A full
    // path is accepted for a direct child of the folder, as the xfdesktop test shows, but not for
    // sub/deep or for a path that climbs out through "..".
    write(config / "pcmanfm" / "default" / "desktop-items-0.conf",
          "[../outside]\npos=1,1\n[sub/deep]\npos=2,2\n[" + (home / "outside").string() + "]\npos=3,3\n[" +
              (desktop / "sub" / "deep").string() + "]\npos=4,4\n[" + (desktop / ".." / "outside").string() +
              "]\npos=5,5\n[.]\npos=6,6\n[..]\npos=7,7\n[]\npos=8,8\n[inside]\npos=9,9\n[dangling]\npos=10,10\n");
    // A link in the folder is an item on the desktop even when what it names is gone.
    EXPECT_EQ(read(), (Points{{9, 9}, {10, 10}}));
}

TEST_F(DesktopItemFilesTest, GarbageIsPassedOver) {
    items({"good", "later"});
    // The s suffix applies to the joined literals as a whole and so keeps the zero byte in the
    // second one.
    std::string text = "pos=1,1\n"s                          // a key before any group
                       "\x01\x02\xff\xfe garbage \0 bytes\n" // not a line of the format
                       "[good\npos=2,2\n"                    // a broken group line drops its keys
                       "[good]\n; a comment\n# another\nnot a key\n=5\npos=3,3\n";
    text += "[" + std::string(300, 'x') + "]\npos=4,4\n"; // longer than any file name
    text += "[later]\nname=" + std::string(100'000, 'y') + "\npos=5,5\n";
    // Cut at the zero byte, this name would be later again, and 6,6 would replace 5,5, since the
    // later group wins.
    text += "[later\0]\npos=6,6\n"s;
    write(config / "pcmanfm" / "default" / "desktop-items-0.conf", text);
    EXPECT_EQ(read(), (Points{{3, 3}, {5, 5}}));
}

TEST_F(DesktopItemFilesTest, ItemsWithoutAnyPositionThatReadsFailTheRead) {
    items({"a", "b"});
    const fs::path store = config / "pcmanfm-qt" / "default" / "desktop-items-0.conf";
    // c has a good position but no file, so it cannot save the read: a and b are on the desktop
    // and neither has a position that parses.
    write(store, "[a]\npos=garbage\n[b]\nicon=x\n[c]\npos=1,1\n");
    EXPECT_EQ(failure(), DesktopIconError::noPosition);
    // Groups alone, for items the folder lacks, make an empty desktop rather than a failure.
    write(store, "[c]\npos=1,1\n[d]\npos=garbage\n");
    EXPECT_EQ(read(), Points{});
}

TEST_F(DesktopItemFilesTest, AnOversizedStoreIsNotRead) {
    items({"a"});
    std::string text = "[a]\npos=1,1\n";
    // The padding is empty lines, so the size alone decides: one byte over the maximum gives no
    // position, while exactly the maximum is read.
    text.resize(DesktopItemFiles::maximumFileBytes + 1, '\n');
    write(config / "pcmanfm-qt" / "default" / "desktop-items-0.conf", text);
    EXPECT_EQ(failure(), DesktopIconError::noPosition);
    text.resize(DesktopItemFiles::maximumFileBytes);
    write(config / "pcmanfm-qt" / "default" / "desktop-items-0.conf", text);
    EXPECT_EQ(read(), (Points{{1, 1}}));
}

TEST_F(DesktopItemFilesTest, AtMostAHundredItemsCount) {
    fs::create_directories(desktop);
    std::string text;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "item" + std::to_string(i);
        if (i != 0) write(desktop / name, ""); // item0 is not on the desktop and does not count
        text += "[" + name + "]\npos=" + std::to_string(i) + "," + std::to_string(i) + "\n";
    }
    write(config / "pcmanfm-qt" / "default" / "desktop-items-0.conf", text);
    const Points points = read();
    // item1 to item100 fill the limit and item101 to item149 are left out. This is an ASSERT
    // because front() and back() need a list that is not empty.
    ASSERT_EQ(points.size(), 100u);
    EXPECT_EQ(points.front(), glm::dvec2(1, 1));
    EXPECT_EQ(points.back(), glm::dvec2(100, 100));
}

TEST_F(DesktopItemFilesTest, UnreadableStoreGivesTheSystemError) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    items({"a"});
    const fs::path store = config / "pcmanfm-qt" / "default" / "desktop-items-0.conf";
    write(store, "[a]\npos=1,1\n");
    fs::permissions(store, fs::perms::none);
    EXPECT_EQ(failure(), EACCES);
}

// A clock whose uptime moves on by step at every reading, as if each item took that long.
class SteppingClock final : public platform::Clock {
public:
    explicit SteppingClock(double step) : step_(step) {}
    double now() const override { return 0; }
    double uptime() const override { return time_ += step_; }

private:
    double step_;
    mutable double time_ = 0;
};

TEST_F(DesktopItemFilesTest, TheBudgetEndsTheReadWithWhatWasReadElseTimesOut) {
    items({"a", "b", "c", "d"});
    const fs::path store = config / "pcmanfm-qt" / "default" / "desktop-items-0.conf";
    // With 3 s an item the budget of 8 s runs out at the third item.
    const SteppingClock slow(3);
    const DesktopItemFiles files({home, config}, slow);
    write(store, "[a]\npos=1,1\n[b]\npos=2,2\n[c]\npos=3,3\n[d]\npos=4,4\n");
    // 3 s and 6 s fall within the budget, so a and b are read; at c 9 s have gone and the read
    // ends with what it has.
    EXPECT_EQ(files.positions(std::stop_token()), (Points{{1, 1}, {2, 2}}));

    // c would be readable but lies past the budget. As nothing has been gathered by then, the read
    // times out instead of reporting noPosition.
    write(store, "[a]\npos=no\n[b]\npos=no\n[c]\npos=3,3\n");
    try {
        files.positions(std::stop_token());
        ADD_FAILURE() << "read within an exhausted budget";
    } catch (const DesktopIconError& error) {
        EXPECT_EQ(error.code, DesktopIconError::timedOut);
    }
}

TEST_F(DesktopItemFilesTest, ACancelledReadGivesNoPositions) {
    items({"a"});
    write(config / "pcmanfm-qt" / "default" / "desktop-items-0.conf", "[a]\npos=1,1\n");
    std::stop_source stop;
    stop.request_stop();
    try {
        // The stop was requested before the call. The read must throw, as an empty list would pass
        // for a desktop without icons.
        files().positions(stop.get_token());
        ADD_FAILURE() << "a cancelled read gave positions";
    } catch (const DesktopIconError& error) {
        EXPECT_EQ(error.code, DesktopIconError::cancelled);
    }
}

} // namespace
} // namespace tumbletoe
