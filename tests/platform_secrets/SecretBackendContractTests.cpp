// What every secret backend promises, on the in-memory backend and on the Secret Service of the
// headless session's keyring.
#include "platform/secrets/SecretBackend.h"
#include "platform/secrets/testing/InMemorySecretBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Data = std::optional<Bytes>;

struct InMemory {
    static std::shared_ptr<SecretBackend> make() { return std::make_shared<InMemorySecretBackend>(); }
};

struct SecretService {
    static std::shared_ptr<SecretBackend> make() {
        // Without a session bus there is no Secret Service to talk to, and the null makes SetUp
        // skip the test instead of failing it.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
        return secretServiceBackend();
    }
};

template <class Backend> class SecretBackendContract : public testing::Test {
protected:
    void SetUp() override {
        backend = Backend::make();
        if (!backend) GTEST_SKIP() << "needs the headless session (scripts/headless)";
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when there is no backend.
        if (!backend) return;
        // A real keyring keeps its items after the test, so they are removed here. The status is
        // ignored, because many were removed by the test already or were not stored at all.
        for (const auto& query : used) backend->remove(query);
    }

    // An item of a service of this test's own, so that runs side by side never meet.
    SecretItemQuery item(const std::string& account, const std::string& keychain = "device") {
        // Made once for each backend type and process, so the items of all its tests share one
        // service name, while the process id and the clock keep other runs apart.
        static const std::string service = "example.vantry.tests.contract." + std::to_string(getpid()) + "." +
                                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        SecretItemQuery query{service, account, keychain};
        // Noted before the test stores anything, so the item is cleaned up even if an assertion
        // ends the test early.
        used.push_back(query);
        return query;
    }

    std::shared_ptr<SecretBackend> backend;
    std::vector<SecretItemQuery> used;
};

struct BackendNames {
    template <class Backend> static std::string GetName(int) {
        return std::is_same_v<Backend, InMemory> ? "InMemory" : "SecretService";
    }
};
using Backends = testing::Types<InMemory, SecretService>;
TYPED_TEST_SUITE(SecretBackendContract, Backends, BackendNames);

TYPED_TEST(SecretBackendContract, StoreReadUpdateDelete) {
    // An empty value, one with zero bytes inside and at its end, and one longer than 65536 bytes:
    // a backend that stops at a zero byte or has a 16-bit length would fail.
    const Bytes values[] = {{}, {0, 1, 2, 255, 0}, Bytes(70'000, 0x5A)};
    for (const Bytes& first : values) {
        SCOPED_TRACE(testing::Message() << first.size() << " bytes");
        const auto query = this->item("installation-" + std::to_string(first.size()));
        const Bytes second{9, 8, 7};
        ASSERT_EQ(this->backend->add(query, first), SecretStatus::success);
        Data data;
        ASSERT_EQ(this->backend->find(query, data), SecretStatus::success);
        // For the empty value this must be an empty vector, not nullopt: an item holding nothing
        // is still an item.
        EXPECT_EQ(data, first);

        ASSERT_EQ(this->backend->update(query, second), SecretStatus::success);
        // Cleared so that a find that reports success without writing anything cannot pass on the
        // data of the read before.
        data.reset();
        ASSERT_EQ(this->backend->find(query, data), SecretStatus::success);
        EXPECT_EQ(data, second);
        // Updating back to the first value covers growing to 70000 bytes and shrinking to none.
        ASSERT_EQ(this->backend->update(query, first), SecretStatus::success);
        data.reset();
        ASSERT_EQ(this->backend->find(query, data), SecretStatus::success);
        EXPECT_EQ(data, first);

        EXPECT_EQ(this->backend->remove(query), SecretStatus::success);
        data.reset();
        EXPECT_EQ(this->backend->find(query, data), SecretStatus::itemNotFound);
        EXPECT_EQ(data, std::nullopt);
    }
}

TYPED_TEST(SecretBackendContract, MissingItemsAreNotFound) {
    const auto stored = this->item("installation");
    ASSERT_EQ(this->backend->add(stored, {1, 2, 3}), SecretStatus::success);
    // Items differ by service, account and keychain.
    const SecretItemQuery others[] = {
        this->item("never-stored"),
        this->item("installation", "legacy"),
        {stored.service + ".other", stored.account, stored.keychain},
    };
    for (const auto& query : others) {
        SCOPED_TRACE(query.service + " " + query.account + " " + query.keychain);
        Data data;
        EXPECT_EQ(this->backend->find(query, data), SecretStatus::itemNotFound);
        EXPECT_EQ(data, std::nullopt);
        // An update must not create the item. If it did, the remove that follows would find it and
        // report success.
        EXPECT_EQ(this->backend->update(query, {4}), SecretStatus::itemNotFound);
        EXPECT_EQ(this->backend->remove(query), SecretStatus::itemNotFound);
    }
    Data data;
    // The refused updates and removes above used near namesakes of this item, so its unchanged
    // bytes show that none of them reached it.
    ASSERT_EQ(this->backend->find(stored, data), SecretStatus::success);
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
}

// A name that is not UTF-8, or holds NUL, is refused at once by every operation, and nothing is
// stored under it or under the name it would be cut to.
TYPED_TEST(SecretBackendContract, NamesThatAreNotTextAreRefused) {
    // Only the name is made here and nothing is stored under it, which the last check in the loop
    // depends on.
    const auto valid = this->item("installation");
    using namespace std::string_literals;
    // The s suffix keeps the NUL and what follows it in the string. A plain literal would end at
    // the NUL, and the last row would then be the valid name.
    const SecretItemQuery cases[] = {
        {valid.service + "\xFF", valid.account, valid.keychain},
        {valid.service, "a\xC3\x28", valid.keychain},     // a lead byte without its continuation
        {valid.service, "a\xED\xA0\x80", valid.keychain}, // an encoded surrogate
        {valid.service, valid.account, "dev\xC0\xAFice"}, // overlong
        {valid.service, valid.account + "\0suffix"s, valid.keychain},
    };
    for (const auto& query : cases) {
        // PrintToString escapes the bytes that are not text, so a failure message stays readable.
        SCOPED_TRACE(
            testing::Message() << testing::PrintToString(query.service + "|" + query.account + "|" + query.keychain));
        EXPECT_EQ(this->backend->add(query, {1}), SecretStatus::invalidParameter);
        Data data;
        EXPECT_EQ(this->backend->find(query, data), SecretStatus::invalidParameter);
        EXPECT_EQ(data, std::nullopt);
        EXPECT_EQ(this->backend->update(query, {2}), SecretStatus::invalidParameter);
        EXPECT_EQ(this->backend->remove(query), SecretStatus::invalidParameter);
        // Cut at its NUL, the last row's account would be the valid one, so an item found here
        // would mean that the add had stored under the shortened name.
        EXPECT_EQ(this->backend->find(valid, data), SecretStatus::itemNotFound);
    }
}

} // namespace
