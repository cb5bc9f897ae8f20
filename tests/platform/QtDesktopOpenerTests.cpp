// The desktop opener on Qt, with a program of our own in place of the desktop's xdg-open: the
// address it is given, its exit status as the outcome, one still running after a while as opened,
// and nothing of it on our terminal.
#include "platform/qt/QtDesktopOpener.h"

#include "tests/support/QtWaiting.h"
#include "tests/support/TempFolder.h"

#include <QGuiApplication>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A folder first in PATH holding an xdg-open made of `body` (a shell script); the addresses it is
// given land in `calls`, one a line.
class FakeOpener : public ::testing::Test {
protected:
    test_support::TempFolder folder{"opener"};
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";

    void SetUp() override { setenv("PATH", (folder.path().string() + ":" + savedPath).c_str(), 1); }
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

    void install(const std::string& body) {
        const auto script = folder / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (folder / "calls").string() << "'\n"
                              << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(folder / "calls");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// What this process writes to its standard output and error while it lives (the child processes
// it starts inherit both).
class CapturedTerminal {
public:
    explicit CapturedTerminal(const std::filesystem::path& file) : file_(file) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        savedOut_ = ::dup(1);
        savedErr_ = ::dup(2);
        ::dup2(target, 1);
        ::dup2(target, 2);
        ::close(target);
    }
    ~CapturedTerminal() { restore(); }
    // Back to the terminal; what was written meanwhile.
    std::string restore() {
        if (savedOut_ >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(savedOut_, 1);
            ::dup2(savedErr_, 2);
            ::close(savedOut_);
            ::close(savedErr_);
            savedOut_ = savedErr_ = -1;
        }
        std::ifstream in(file_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path file_;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

TEST_F(FakeOpener, TheExitStatusIsTheOutcomeAndNothingReachesTheTerminal) {
    struct Case {
        const char* name;
        const char* body;
        bool fails;
    };
    const Case cases[] = {
        {"opened", "echo opened; echo 'gio: noise' >&2; exit 0", false},
        {"no browser", "echo 'xdg-open: no method available for opening' >&2; echo out; exit 3", true},
        {"killed", "kill -9 $$", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install(c.body);
        platform::QtDesktopOpener opener(60s);
        int failures = 0;
        bool accepted = false;
        std::string written;
        {
            CapturedTerminal terminal(folder / "terminal");
            accepted = opener.openURL("https://www.vantry.example/help/", [&] { ++failures; });
            test_support::waitFor([&] { return opener.running() == 0; }, 30000);
            written = terminal.restore();
        }
        ASSERT_TRUE(accepted);
        EXPECT_EQ(opener.running(), 0);
        EXPECT_EQ(opener.awaiting(), 0);
        EXPECT_EQ(written, "");
        // The failure comes on a later turn than the exit, and once.
        test_support::waitFor([&] { return failures > 0; }, c.fails ? 10000 : 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(failures, c.fails ? 1 : 0);
        std::filesystem::remove(folder / "calls");
    }
}

TEST_F(FakeOpener, AnOpenerStillRunningAfterAWhileHasOpenedTheAddress) {
    // A browser in the foreground: the opener returns when the page is closed, with whatever status.
    install("while [ ! -e '" + (folder / "closed").string() + "' ]; do sleep 0.05; done; exit 3");
    platform::QtDesktopOpener opener(100ms);
    int failures = 0;
    ASSERT_TRUE(opener.openURL("https://www.vantry.example/", [&] { ++failures; }));
    ASSERT_TRUE(test_support::waitFor([&] { return opener.awaiting() == 0; }));
    EXPECT_EQ(opener.running(), 1);
    std::ofstream(folder / "closed") << "";
    ASSERT_TRUE(test_support::waitFor([&] { return opener.running() == 0; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(failures, 0);
}

TEST_F(FakeOpener, AFolderBecomesTheFileURLOfItsExactPath) {
    install("exit 0");
    platform::QtDesktopOpener opener;
    const std::vector<std::string> folders{"/home/someone/.config/autostart", "/tmp/a b#c%20d?e=f&g",
                                           "/tmp/caf\xC3\xA9"};
    for (const std::string& path : folders) EXPECT_TRUE(opener.openFolder(path));
    ASSERT_TRUE(test_support::waitFor([&] { return opener.running() == 0; }, 30000));
    std::vector<std::string> received;
    for (const std::string& line : calls()) {
        const QUrl url(QString::fromStdString(line), QUrl::StrictMode);
        EXPECT_EQ(url.scheme(), "file") << line;
        received.push_back(url.toLocalFile().toStdString());
    }
    std::sort(received.begin(), received.end());
    std::vector<std::string> expected = folders;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(received, expected);

    EXPECT_FALSE(opener.openFolder("relative/folder"));
    EXPECT_FALSE(opener.openFolder(""));
    EXPECT_EQ(opener.running(), 0);
}

TEST_F(FakeOpener, OnlyAValidAbsoluteURLIsHandedOnAndOnlyToAnOpenerThatIsThere) {
    install("exit 0");
    platform::QtDesktopOpener opener;
    const std::string address = "https://www.vantry.example/oauth/authorize?client_id=a%20b&state=x-y_z~";
    EXPECT_TRUE(opener.openURL(address));
    ASSERT_TRUE(test_support::waitFor([&] { return opener.running() == 0; }, 30000));
    EXPECT_EQ(calls(), std::vector<std::string>{address});

    int failures = 0;
    for (const char* refused : {"", "www.vantry.example/page", "/oauth/authorize", "https://www.vantry.example/a b",
                                "https://www.vantry.example/%zz"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(opener.openURL(refused, [&] { ++failures; }));
    }
    // No opener in PATH: refused at once, and the failure callback is not called as well.
    platform::QtDesktopOpener missing(5s, "tumbletoe-no-such-opener");
    EXPECT_FALSE(missing.openURL(address, [&] { ++failures; }));
    EXPECT_EQ(opener.running() + missing.running(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(calls().size(), 1u);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
