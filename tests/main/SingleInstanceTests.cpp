// One running instance per user: the socket, what a later start hands over, and a socket file that
// an instance left behind.
#include "platform/qt/QtSingleInstance.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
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

bool settle(std::future<bool>& sent) {
    EXPECT_TRUE(
        test_support::waitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return sent.get();
}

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

TEST(SingleInstance, TheSocketLiesInTheUsersRuntimeFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(QtSingleInstance::socketPath("app.instance"), "/run/user/4242/app.instance");
    ::unsetenv("XDG_RUNTIME_DIR");
    const auto fallback = QtSingleInstance::socketPath("app.instance");
    EXPECT_EQ(fallback.filename(), "app.instance-" + std::to_string(::getuid()));
    if (saved) ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
