// One running instance per user: the socket, what a later start hands over, a socket file that an
// instance left behind, and two starts at the same moment.
#include "platform/qt/QtSingleInstance.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using platform::QtSingleInstance;

// A later start runs in a process of its own; a thread serves here, since it blocks while the
// listener needs the event loop. The running one answers at once; the bound, longer than the
// program's own, only stops a hang on a busy machine (within the wait for it below).
std::future<bool> sendFromAnotherStart(const std::filesystem::path& socket, std::string message) {
    return std::async(std::launch::async,
                      [socket, message] { return QtSingleInstance(socket).sendToRunning(message, 20); });
}

template <typename Result> Result settle(std::future<Result>& sent) {
    EXPECT_TRUE(
        test_support::waitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return sent.get();
}

// Sets (or with nullptr unsets) an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// A folder, not a symbolic link, of this user's own that nobody else may enter.
bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 0777) == 0700;
}

// Starts in processes of their own wait at the gate until it opens (its writing end closes).
class Gate {
public:
    Gate() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
    }
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    int waitingEnd() const { return ends_[0]; }
    void open() {
        for (int& end : ends_)
            if (end >= 0) ::close(std::exchange(end, -1));
    }

private:
    int ends_[2];
};

// A start in a process of its own (the helper program), its standard output read a line at a time.
class SeparateStart {
public:
    SeparateStart(const std::filesystem::path& socket, int gate, const std::string& message) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        output_ = out[0];
        pid_ = test_support::forkAndExec({SINGLE_INSTANCE_START, socket.string(), std::to_string(gate), message},
                                         test_support::environmentOfThisProcess(), gate, out[1]);
        ::close(out[1]);
    }
    ~SeparateStart() {
        if (pid_ > 0) test_support::stopChild(pid_);
        if (output_ >= 0) ::close(output_);
    }
    SeparateStart(const SeparateStart&) = delete;
    SeparateStart& operator=(const SeparateStart&) = delete;

    // Its next line; empty once it closed its output, or when it wrote nothing for a long while
    // (a safety net only).
    std::string line() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 30000) <= 0) return {};
            char chunk[256];
            const ssize_t count = ::read(output_, chunk, sizeof chunk);
            if (count <= 0) return {};
            buffer_.append(chunk, static_cast<size_t>(count));
        }
    }

    // Ends it as a crash would: nothing of its own runs.
    void kill() {
        ::kill(pid_, SIGKILL);
        test_support::waitForExit(pid_);
        pid_ = -1;
    }

    int exitStatus() {
        const int status = test_support::waitForExit(pid_);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffer_;
};

TEST(SingleInstance, ALaterStartHandsItsMessageToTheRunningOneOverASocketOnlyTheUserReaches) {
    test_support::TempFolder folder;
    const auto socket = folder.path() / "tumbletoe.instance";
    QtSingleInstance running(socket);
    std::vector<std::string> received;
    ASSERT_TRUE(running.listen([&](const std::string& message) { received.push_back(message); }));

    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u) << std::oct << info.st_mode;

    auto first = sendFromAnotherStart(socket, "reopen");
    EXPECT_TRUE(settle(first));
    auto second = sendFromAnotherStart(socket, "reopen");
    EXPECT_TRUE(settle(second));
    EXPECT_EQ(received, (std::vector<std::string>{"reopen", "reopen"}));

    // A second instance does not take over the socket of the one that answers on it.
    QtSingleInstance another(socket);
    EXPECT_FALSE(another.listen([](const std::string&) {}));
    EXPECT_TRUE(running.isListening());
}

TEST(SingleInstance, WithNoneRunningTheStartFindsNobodyAndListensItself) {
    test_support::TempFolder folder;
    const auto socket = folder.path() / "tumbletoe.instance";
    EXPECT_FALSE(QtSingleInstance(socket).sendToRunning("reopen", 5));

    // An instance that was killed leaves its socket file, which nobody answers on.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(socket));
    EXPECT_FALSE(QtSingleInstance(socket).sendToRunning("reopen", 5));

    QtSingleInstance next(socket);
    std::vector<std::string> received;
    ASSERT_TRUE(next.listen([&](const std::string& message) { received.push_back(message); }));
    auto sent = sendFromAnotherStart(socket, "reopen");
    EXPECT_TRUE(settle(sent));
    EXPECT_EQ(received, std::vector<std::string>{"reopen"});
}

TEST(SingleInstance, WhileAnotherHoldsTheClaimALaterStartWaitsForItsSocketAndNeverRunsItself) {
    using Start = QtSingleInstance::Start;
    test_support::TempFolder folder;
    const auto socket = folder.path() / "tumbletoe.instance";
    QtSingleInstance running(socket);
    ASSERT_TRUE(running.claim());

    // Claimed but not listening yet: nobody answers, and nobody else claims.
    EXPECT_EQ(QtSingleInstance(socket).start("reopen", {}, 0.2), Start::Unanswered);
    EXPECT_FALSE(QtSingleInstance(socket).sendToRunning("reopen", 0.2));
    QtSingleInstance another(socket);
    EXPECT_FALSE(another.claim());
    EXPECT_FALSE(another.listen([](const std::string&) {}));

    // A start that asks meanwhile gets through once the running one listens.
    auto later = std::async(std::launch::async, [socket] { return QtSingleInstance(socket).start("reopen", {}, 60); });
    std::vector<std::string> received;
    ASSERT_TRUE(running.listen([&](const std::string& message) { received.push_back(message); }));
    EXPECT_EQ(settle(later), Start::HandedOver);
    EXPECT_EQ(received, std::vector<std::string>{"reopen"});

    // Too busy to answer in time (here: the loop does not run), it still keeps the program to itself.
    EXPECT_EQ(QtSingleInstance(socket).start("while busy", {}, 0.2), Start::Unanswered);
    EXPECT_TRUE(running.isListening());
}

TEST(SingleInstance, TheSocketLiesInAFolderThatOnlyTheUserCanWrite) {
    test_support::TempFolder home("instance");
    const std::string name = "app.instance";
    const auto cache = home / "cache";
    ScopedVariable cacheHome("XDG_CACHE_HOME", cache.c_str());
    std::filesystem::create_directory(home / "own");
    std::filesystem::permissions(home / "own", std::filesystem::perms::owner_all);
    std::filesystem::create_directory(home / "shared");
    ::chmod((home / "shared").c_str(), 01777);
    std::filesystem::create_directory_symlink(home / "own", home / "link");

    const struct {
        const char* runtime; // $XDG_RUNTIME_DIR below `home` (absolute when it starts with '/'), or unset
        bool used;
    } cases[] = {
        {"own", true},     {nullptr, false}, {"relative/own", false},
        {"shared", false}, {"link", false},  {"missing", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.runtime ? row.runtime : "unset");
        const std::string runtime = !row.runtime            ? ""
                                    : row.runtime[0] == 'r' ? row.runtime
                                                            : (home / row.runtime).string();
        ScopedVariable variable("XDG_RUNTIME_DIR", row.runtime ? runtime.c_str() : nullptr);
        const auto socket = QtSingleInstance::socketPath(name);
        if (row.used) {
            EXPECT_EQ(socket, home / row.runtime / name);
        } else {
            // Otherwise a folder of the program's own in the user's cache, made for it.
            EXPECT_EQ(socket.parent_path(), cache / name);
            EXPECT_TRUE(isPrivateFolder(cache / name));
        }
    }

    ScopedVariable noRuntime("XDG_RUNTIME_DIR", nullptr);
    // A folder of the user's own that others may enter is closed to them; a symbolic link there,
    // or a path too long for a socket, leaves no folder to use.
    ::chmod((cache / name).c_str(), 0755);
    EXPECT_EQ(QtSingleInstance::socketPath(name).parent_path(), cache / name);
    EXPECT_TRUE(isPrivateFolder(cache / name));
    std::filesystem::remove(cache / name);
    std::filesystem::create_directory_symlink(home / "own", cache / name);
    EXPECT_EQ(QtSingleInstance::socketPath(name), std::filesystem::path());
    ScopedVariable longCache("XDG_CACHE_HOME", (home / std::string(100, 'c')).c_str());
    EXPECT_EQ(QtSingleInstance::socketPath(name), std::filesystem::path());
}

TEST(SingleInstance, WithoutARuntimeFolderANameTakenInTheSharedTemporaryFolderDoesNotStopTheStart) {
    test_support::TempFolder home("instance");
    ScopedVariable cacheHome("XDG_CACHE_HOME", (home / "cache").c_str());
    ScopedVariable noRuntime("XDG_RUNTIME_DIR", nullptr);
    // Another user can listen first on any name in /tmp, and answer whatever comes.
    const std::string name = "tumbletoe-test-" + std::to_string(::getpid()) + ".instance";
    const std::filesystem::path squatted = "/tmp/" + name + "-" + std::to_string(::getuid());
    Gate gate;
    auto squatter = std::make_unique<SeparateStart>(squatted, gate.waitingEnd(), "unused");
    gate.open();
    ASSERT_EQ(squatter->line(), "running");

    QtSingleInstance instance(QtSingleInstance::socketPath(name));
    std::vector<std::string> received;
    EXPECT_EQ(instance.start("reopen", [&](const std::string& message) { received.push_back(message); }),
              QtSingleInstance::Start::Running);
    EXPECT_TRUE(instance.isListening());
    EXPECT_TRUE(isPrivateFolder(instance.socket().parent_path())) << instance.socket();
    auto sent = sendFromAnotherStart(instance.socket(), "reopen");
    EXPECT_TRUE(settle(sent));
    EXPECT_EQ(received, std::vector<std::string>{"reopen"});

    squatter.reset();
    std::error_code ignored;
    std::filesystem::remove(squatted, ignored);
    std::filesystem::remove(squatted.string() + ".lock", ignored);
}

TEST(SingleInstance, OfTwoStartsAtTheSameMomentOneRunsAndTheOtherHandsItsMessageOver) {
    constexpr int rounds = 50;
    int twoRunning = 0;
    for (int round = 0; round < rounds; ++round) {
        test_support::TempFolder folder("instance");
        const auto socket = folder / "tumbletoe.instance";
        Gate gate;
        SeparateStart first(socket, gate.waitingEnd(), "from first");
        SeparateStart second(socket, gate.waitingEnd(), "from second");
        gate.open();

        const std::string outcomes[] = {first.line(), second.line()};
        SCOPED_TRACE("round " + std::to_string(round) + ": " + outcomes[0] + " / " + outcomes[1]);
        if (outcomes[0] == "running" && outcomes[1] == "running") {
            ++twoRunning;
            continue;
        }
        const bool firstRuns = outcomes[0] == "running";
        ASSERT_EQ(outcomes[firstRuns ? 1 : 0], "handed over");
        ASSERT_EQ(outcomes[firstRuns ? 0 : 1], "running");
        SeparateStart& running = firstRuns ? first : second;
        SeparateStart& later = firstRuns ? second : first;
        EXPECT_EQ(running.line(), firstRuns ? "received from second" : "received from first");
        EXPECT_EQ(later.exitStatus(), 0);
        EXPECT_EQ(running.exitStatus(), 0);
    }
    EXPECT_EQ(twoRunning, 0) << "of " << rounds << " rounds";
}

TEST(SingleInstance, TheClaimEndsWithTheProcessThatHeldIt) {
    test_support::TempFolder folder("instance");
    const auto socket = folder / "tumbletoe.instance";
    Gate gate;
    SeparateStart crashing(socket, gate.waitingEnd(), "unused");
    gate.open();
    ASSERT_EQ(crashing.line(), "running");
    crashing.kill();
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(socket))) << "the socket file stays";

    EXPECT_FALSE(QtSingleInstance(socket).sendToRunning("reopen", 5));
    QtSingleInstance next(socket);
    std::vector<std::string> received;
    ASSERT_EQ(next.start("unused", [&](const std::string& message) { received.push_back(message); }),
              QtSingleInstance::Start::Running);
    EXPECT_TRUE(next.isListening());
    auto sent = sendFromAnotherStart(socket, "reopen");
    EXPECT_TRUE(settle(sent));
    EXPECT_EQ(received, std::vector<std::string>{"reopen"});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
