#include "framework/foundation/VantryKeychainSecretStore.h"
#include "framework/foundation/VantryRandom.h"
#include "platform/secrets/SecretBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Storage = VantryKeychainSecretStore::Storage;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* probeVariable = "TUMBLETOE_SECRET_PROBE_FOLDER";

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

// Runs in a child process of the test below, which points the session bus at a dead socket.
TEST(SecretService, UnavailableWithoutABusProbe) {
    const char* folder = std::getenv(probeVariable);
    if (!folder) GTEST_SKIP() << "run by UnavailableWithoutABus";
    const VantryKeychainSecretStore store("example.vantry.tests.unavailable");
    const auto unavailable = VantrySecurityError::operation(-25291);
    EXPECT_EQ(securityError([&] { store.read("installation"); }), unavailable);
    EXPECT_EQ(securityError([&] { store.write({1, 2, 3}, "installation"); }), unavailable);
    EXPECT_EQ(securityError([&] { store.deleteValue("installation"); }), unavailable);
    EXPECT_EQ(unavailable.errorDescription(),
              "The device\xE2\x80\x99s secure storage is unavailable. Try again or contact Vantry support "
              "with security error -25291.");
    EXPECT_TRUE(empty(folder)); // nothing was kept anywhere else
}

TEST(SecretService, UnavailableWithoutABus) {
    if (std::getenv(probeVariable)) GTEST_SKIP();
    char pattern[] = "/tmp/tumbletoe-secrets-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    for (const char* sub : {"home", "config", "data", "cache", "runtime"}) fs::create_directory(folder / sub);
    fs::permissions(folder / "runtime", fs::perms::owner_all);

    const char* const replaced[] = {"DBUS_SESSION_BUS_ADDRESS=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                    "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "GTEST_"};
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (std::none_of(std::begin(replaced), std::end(replaced),
                         [&](const char* prefix) { return variable.rfind(prefix, 0) == 0; }))
            variables.push_back(variable);
    }
    variables.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus").string());
    variables.push_back("HOME=" + (folder / "home").string());
    variables.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    variables.push_back("XDG_DATA_HOME=" + (folder / "data").string());
    variables.push_back("XDG_CACHE_HOME=" + (folder / "cache").string());
    variables.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());
    variables.push_back(std::string(probeVariable) + "=" + (folder / "data").string());
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);

    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SecretService.UnavailableWithoutABusProbe";
    char* arguments[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()), 0);
    int status = 0;
    waitpid(child, &status, 0);
    fs::remove_all(folder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the probe failed: status " << status;
}
