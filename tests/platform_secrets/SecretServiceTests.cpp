#include "framework/foundation/VantryKeychainSecretStore.h"
#include "framework/foundation/VantryRandom.h"
#include "platform/secrets/SecretBackend.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Storage = VantryKeychainSecretStore::Storage;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* probeVariable = "TUMBLETOE_SECRET_PROBE_FOLDER";
const auto unavailable = VantrySecurityError::operation(-25291);
// The operation bound of the backend the stalled service is asked through.
constexpr std::chrono::milliseconds stalledBound{200};
// A safety net only, however busy the machine: a call that got past its bound would wait for the
// bus's own timeout of 25 s, twice over for a process's first call.
constexpr std::chrono::seconds unboundedCall{20};

std::optional<VantrySecurityError> securityError(const std::function<void()>& body) {
    try {
        body();
    } catch (const VantrySecurityError& error) {
        return error;
    }
    return std::nullopt;
}

bool empty(const fs::path& folder) {
    return fs::recursive_directory_iterator(folder) == fs::recursive_directory_iterator();
}

// Reads one line from `fd`, waiting at most `seconds`; empty when nothing came.
std::string readLine(int fd, int seconds) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (line.empty() || line.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
        char c = 0;
        if (read(fd, &c, 1) != 1) return {};
        line.push_back(c);
    }
    line.pop_back();
    return line;
}

// A temporary home with its own XDG folders, removed at the end.
struct Sandbox {
    test_support::TempFolder temporary{"secrets"};
    fs::path folder = temporary.path();
    Sandbox() {
        for (const char* sub : {"home", "config", "data", "cache", "runtime"}) fs::create_directory(folder / sub);
        fs::permissions(folder / "runtime", fs::perms::owner_all);
    }
};

// Runs the probe test `name` of this executable in a child whose session bus is `busAddress` and
// whose home and XDG folders are the sandbox's; the child's wait status.
int runProbe(const Sandbox& sandbox, const std::string& name, const std::string& busAddress) {
    const char* const replaced[] = {"DBUS_SESSION_BUS_ADDRESS=",
                                    "HOME=",
                                    "XDG_CONFIG_HOME=",
                                    "XDG_DATA_HOME=",
                                    "XDG_CACHE_HOME=",
                                    "XDG_RUNTIME_DIR=",
                                    "G_DEBUG=",
                                    "GTEST_"};
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (std::none_of(std::begin(replaced), std::end(replaced),
                         [&](const char* prefix) { return variable.rfind(prefix, 0) == 0; }))
            variables.push_back(variable);
    }
    const fs::path& folder = sandbox.folder;
    variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    variables.push_back("HOME=" + (folder / "home").string());
    variables.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    variables.push_back("XDG_DATA_HOME=" + (folder / "data").string());
    variables.push_back("XDG_CACHE_HOME=" + (folder / "cache").string());
    variables.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());
    variables.push_back("G_DEBUG=fatal-criticals"); // a misused GLib call fails the probe
    variables.push_back(std::string(probeVariable) + "=" + (folder / "data").string());
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);

    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SecretService." + name;
    char* arguments[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// A child that owns the Secret Service's name on the session bus and is then stopped, so every
// call to the service waits for an answer that never comes. Forked before this process has used
// GLib, so the child starts with no threads of its parent.
class StalledSecretService {
public:
    StalledSecretService() {
        int ready[2];
        if (pipe(ready) != 0) return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // Gone with the probe, even when the probe dies without cleaning up.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            if (!bus) _exit(2);
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            guint32 answer = 0;
            if (reply) g_variant_get(reply, "(u)", &answer);
            if (answer != 1 /* primary owner */) _exit(3);
            if (write(ready[1], "owned\n", 6) != 6) _exit(4);
            for (;;) pause();
        }
        close(ready[1]);
        if (pid_ > 0 && readLine(ready[0], 10) == "owned") {
            kill(pid_, SIGSTOP);
            int status = 0;
            stopped_ = waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
        }
        close(ready[0]);
    }
    ~StalledSecretService() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool stopped() const { return stopped_; }
    void resume() const { kill(pid_, SIGCONT); }

private:
    pid_t pid_ = -1;
    bool stopped_ = false;
};

// Whether `name` gets an owner on the bus at `address` before `safety` passes (a net only: the
// wait ends as soon as the name is owned).
bool waitForOwner(const std::string& address, const char* name, std::chrono::seconds safety) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool owned = false, timedOut = false;
    if (bus) {
        const guint watch = g_bus_watch_name_on_connection(
            bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; },
            nullptr, &owned, nullptr);
        GSource* alarm = g_timeout_source_new_seconds(static_cast<guint>(safety.count()));
        g_source_set_callback(
            alarm,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &timedOut, nullptr);
        g_source_attach(alarm, context);
        while (!owned && !timedOut) g_main_context_iteration(context, TRUE);
        g_source_destroy(alarm);
        g_source_unref(alarm);
        g_bus_unwatch_name(watch);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return owned;
}

// gnome-keyring's Secret Service on a private bus, in folders of its own that hold no keyring:
// the service answers, but has no collection to keep an item in yet, as while the login
// keyring is still to be made or opened.
class KeyringWithoutCollection {
public:
    explicit KeyringWithoutCollection(const std::string& busAddress) {
        std::vector<std::string> environment;
        for (const auto& variable : test_support::environmentOfThisProcess()) {
            if (variable.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0 && variable.rfind("XDG_", 0) != 0 &&
                variable.rfind("HOME=", 0) != 0 && variable.rfind("GNOME_KEYRING", 0) != 0)
                environment.push_back(variable);
        }
        const fs::path& folder = folders_.folder;
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
        environment.push_back("HOME=" + (folder / "home").string());
        environment.push_back("XDG_DATA_HOME=" + (folder / "data").string());
        environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
        environment.push_back("XDG_CACHE_HOME=" + (folder / "cache").string());
        environment.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());
        pid_ = test_support::forkAndExec({"gnome-keyring-daemon", "--foreground", "--components=secrets"}, environment);
    }
    ~KeyringWithoutCollection() {
        if (pid_ > 0) test_support::stopChild(pid_);
    }
    bool started() const { return pid_ > 0; }

private:
    Sandbox folders_;
    pid_t pid_ = -1;
};

} // namespace

TEST(SecretService, StoreReadReplaceDelete) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the headless session (scripts/headless)";
    const std::string service = "example.vantry.tests." + VantrySecureRandom::base64URL(9);
    const VantryKeychainSecretStore store(service);
    const VantryKeychainSecretStore legacy(service, Storage::legacyMacOS);
    const Bytes first{0, 1, 2, 255, 0};
    const Bytes second(70'000, 0x5A);

    EXPECT_EQ(store.read("installation"), std::nullopt);
    store.deleteValue("installation");
    store.write(first, "installation");
    EXPECT_EQ(store.read("installation"), first);
    EXPECT_EQ(legacy.read("installation"), std::nullopt); // the two keychains stay apart
    EXPECT_EQ(VantryKeychainSecretStore(service).read("other"), std::nullopt);

    store.write(second, "installation");
    EXPECT_EQ(store.read("installation"), second);
    std::optional<std::vector<std::uint8_t>> raw;
    ASSERT_EQ(platform::secretServiceBackend()->find({service, "installation", "device"}, raw), 0);
    EXPECT_EQ(raw, second);

    legacy.write({}, "installation");
    EXPECT_EQ(legacy.read("installation"), Bytes{});
    legacy.deleteValue("installation");

    store.deleteValue("installation");
    EXPECT_EQ(store.read("installation"), std::nullopt);
    EXPECT_EQ(platform::secretServiceBackend()->remove({service, "installation", "device"}), -25300);
}

// Runs in a child process of the test below, whose session bus has no Secret Service.
TEST(SecretService, UnavailableWithoutAServiceProbe) {
    const char* folder = std::getenv(probeVariable);
    if (!folder) GTEST_SKIP() << "run by UnavailableWithoutAService";
    const VantryKeychainSecretStore store("example.vantry.tests.unavailable");
    // A read says the store is not there, as a write does, rather than that the item is missing.
    EXPECT_EQ(securityError([&] { store.read("installation"); }), unavailable);
    EXPECT_EQ(securityError([&] { store.write({1, 2, 3}, "installation"); }), unavailable);
    EXPECT_EQ(securityError([&] { store.deleteValue("installation"); }), unavailable);
    EXPECT_EQ(securityError([&] { store.read("installation"); }), unavailable);
    EXPECT_EQ(unavailable.errorDescription(),
              "The device\xE2\x80\x99s secure storage is unavailable. Try again or contact Vantry support "
              "with security error -25291.");
    EXPECT_TRUE(empty(folder)); // nothing was kept anywhere else
}

TEST(SecretService, UnavailableWithoutAService) {
    if (std::getenv(probeVariable)) GTEST_SKIP();
    const Sandbox sandbox;
    const test_support::PrivateBus bare; // a bus of our own that starts no service
    ASSERT_TRUE(bare.ok()) << bare.error();
    const test_support::PrivateBus keyringBus;
    ASSERT_TRUE(keyringBus.ok()) << keyringBus.error();
    const KeyringWithoutCollection keyring(keyringBus.address());
    ASSERT_TRUE(keyring.started());
    ASSERT_TRUE(waitForOwner(keyringBus.address(), "org.freedesktop.secrets", std::chrono::seconds(60)))
        << "gnome-keyring-daemon did not take the Secret Service's name";
    const std::pair<const char*, std::string> buses[] = {
        {"no bus", "unix:path=" + (sandbox.folder / "no-bus").string()},
        {"a bus without a Secret Service", bare.address()},
        {"a Secret Service without a collection", keyringBus.address()},
    };
    for (const auto& [name, address] : buses) {
        SCOPED_TRACE(name);
        const int status = runProbe(sandbox, "UnavailableWithoutAServiceProbe", address);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the probe failed: status " << status;
    }
}

// Runs in a child process of the test below, on a private bus where nobody answers for the
// Secret Service.
TEST(SecretService, StalledServiceProbe) {
    const char* folder = std::getenv(probeVariable);
    if (!folder) GTEST_SKIP() << "run by StalledService";
    const StalledSecretService stalled;
    ASSERT_TRUE(stalled.stopped()) << "no stopped process owns the Secret Service's name";

    // A tight bound of the test's own: the calls below wait for it, not for the program's 2 s.
    const VantryKeychainSecretStore store("example.vantry.tests.stalled", Storage::deviceOnly,
                                          platform::makeSecretServiceBackend({.operationBound = stalledBound}));
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"read", [&] { store.read("installation"); }},
        {"write",
         [&] {
             store.write({1, 2, 3}, "installation");
         }},
        {"delete", [&] { store.deleteValue("installation"); }},
        {"read again", [&] { store.read("installation"); }},
    };
    for (const auto& [name, body] : operations) {
        SCOPED_TRACE(name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(securityError(body), unavailable);
        EXPECT_LT(std::chrono::steady_clock::now() - start, unboundedCall);
    }

    // Two threads at once take turns; neither waits past the bound for the other.
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 2; ++caller)
        callers.emplace_back([&] {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(securityError([&] { store.read("installation"); }), unavailable);
            EXPECT_LT(std::chrono::steady_clock::now() - start, unboundedCall);
        });
    for (auto& caller : callers) caller.join();

    // The service wakes up and answers the calls given up on, and then a new one: every late
    // reply is dropped harmlessly and the store still answers.
    stalled.resume();
    EXPECT_NE(securityError([&] { store.read("installation"); }), std::nullopt);
    EXPECT_TRUE(empty(folder)); // nothing was kept anywhere else
}

TEST(SecretService, StalledService) {
    if (std::getenv(probeVariable)) GTEST_SKIP();
    const Sandbox sandbox;
    const test_support::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    const int status = runProbe(sandbox, "StalledServiceProbe", bus.address());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the probe failed: status " << status;
}
