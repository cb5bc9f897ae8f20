/*
 * Exercises the keychain-backed secret store, its error type and the secure random functions
 * without touching a real keychain. The store tests share one in-memory backend between the store
 * and the test: the test acts through the store, then inspects the backend's counters and items to
 * see what reached it. Errors of the device-only store are turned into optionals, so that success
 * and each kind of failure can be compared with plain equality. The error and random tests stand
 * alone and use no backend.
 */
#include "framework/foundation/VantryKeychainSecretStore.h"
#include "framework/foundation/VantryRandom.h"
#include "platform/secrets/testing/InMemorySecretBackend.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Storage = VantryKeychainSecretStore::Storage;
using Bytes = std::vector<std::uint8_t>;

const VantrySecurityError invalidConfiguration = VantrySecurityError::invalidConfiguration();

// Runs the body and returns the security error it threw, or nullopt when it finished. Another
// exception type passes through and fails the calling test, so a wrong type is not mistaken for
// success.
template <typename Body> std::optional<VantrySecurityError> securityError(Body body) {
    try {
        body();
    } catch (const VantrySecurityError& error) {
        return error;
    }
    return std::nullopt;
}

struct Fixture {
    // Must stay above the store: members are initialized in declaration order, and the store's
    // initializer takes this pointer.
    std::shared_ptr<platform::InMemorySecretBackend> backend = std::make_shared<platform::InMemorySecretBackend>();
    VantryKeychainSecretStore store{"example.vantry.PemberfoldTumbletoe", Storage::deviceOnly, backend};
};

} // namespace

TEST(VantryKeychainSecretStore, NameRule) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Some literals are split before "b" because a hex escape takes in each hex digit that follows
    // it; unsplit, the letter would become part of the escape.
    const Case cases[] = {
        {std::string(512, 's'), true},
        {std::string(510, 's') + "\xC3\xA9", true},  // 512 bytes, 511 characters
        {std::string(511, 's') + "\xC3\xA9", false}, // 513 bytes
        {std::string(513, 's'), false},
        {"", false},
        {"a\tb", false},
        {"a\nb", false},
        {"a\xE2\x80\x8D"
         "b",
         false}, // zero-width joiner (Cf)
        {"a\xC2\x85"
         "b",
         false}, // next line (Cc)
        {"a\xFF"
         "b",
         false}, // not UTF-8
        {"Pemberfold Tumbletoe \xF0\x9F\x90\xB1 installation", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(VantryKeychainSecretStore::isValidName(c.name), c.valid);
        const auto backend = std::make_shared<platform::InMemorySecretBackend>();
        // Here the name is used as the service name. The operations further down use it as an item
        // name under a valid service and are compared with this result, so both kinds of name must
        // obey one rule.
        const auto construction =
            securityError([&] { VantryKeychainSecretStore(c.name, Storage::deviceOnly, backend); });
        EXPECT_EQ(construction, c.valid ? std::nullopt : std::optional(invalidConfiguration));
        Fixture f;
        EXPECT_EQ(securityError([&] { f.store.read(c.name); }), construction);
        EXPECT_EQ(securityError([&] { f.store.write({1}, c.name); }), construction);
        EXPECT_EQ(securityError([&] { f.store.deleteValue(c.name); }), construction);
        if (!c.valid) {
            // The fixture is new for each case, so zero calls means the name was refused before
            // the backend was asked.
            EXPECT_EQ(f.backend->calls(), 0);
        }
    }
}

TEST(VantryKeychainSecretStore, DeviceOnlySizeRuleComesBeforeAnyCall) {
    Fixture f;
    // A device-only value holds 1 to 1,048,576 bytes (1024 * 1024). Zero bytes and one byte over
    // are refused here; the exact limit is accepted below.
    EXPECT_EQ(securityError([&] { f.store.write({}, "installation"); }), invalidConfiguration);
    EXPECT_EQ(securityError([&] { f.store.write(Bytes(1'048'577, 7), "installation"); }), invalidConfiguration);
    EXPECT_EQ(securityError([&] { f.store.write({}, ""); }), invalidConfiguration);
    EXPECT_EQ(f.backend->calls(), 0);
    f.store.write(Bytes(1'048'576, 7), "installation");
    EXPECT_EQ(f.store.read("installation")->size(), 1'048'576u);

    const VantryKeychainSecretStore legacy("svc", Storage::legacyMacOS, f.backend);
    legacy.write({}, "empty");
    // Legacy storage accepts an empty value and returns it as empty bytes, distinct from the
    // nullopt of a missing item.
    EXPECT_EQ(legacy.read("empty"), Bytes{});
}

TEST(VantryKeychainSecretStore, AddReplaceReadDelete) {
    Fixture f;
    EXPECT_EQ(f.store.read("installation"), std::nullopt);
    f.store.deleteValue("installation"); // nothing there: no error
    f.store.write({1, 2, 3}, "installation");
    EXPECT_EQ(f.backend->adds, 1);
    const platform::SecretItemQuery item{"example.vantry.PemberfoldTumbletoe", "installation", "device"};
    // Taken before the second write, so that the later comparison shows the same item holding new
    // bytes and not a new item in its place.
    const int identity = f.backend->item(item)->identity;
    f.store.write({9}, "installation");
    EXPECT_EQ(f.backend->adds, 1); // replaced in place
    EXPECT_EQ(f.backend->item(item)->identity, identity);
    EXPECT_EQ(f.store.read("installation"), Bytes{9});

    // Other services and the other keychain keep their own items.
    const VantryKeychainSecretStore other("other", Storage::deviceOnly, f.backend);
    // Has the same service name as the fixture's store and differs only in storage, so finding
    // nothing proves that storage is part of an item's key.
    const VantryKeychainSecretStore legacy("example.vantry.PemberfoldTumbletoe", Storage::legacyMacOS, f.backend);
    EXPECT_EQ(other.read("installation"), std::nullopt);
    EXPECT_EQ(legacy.read("installation"), std::nullopt);

    f.store.deleteValue("installation");
    EXPECT_EQ(f.store.read("installation"), std::nullopt);
}

TEST(VantryKeychainSecretStore, FailuresAreReportedByStorage) {
    Fixture f;
    // Both stores use the fixture's backend, so one failWith setting makes both of them fail.
    const VantryKeychainSecretStore legacy("svc", Storage::legacyMacOS, f.backend);
    f.backend->failWith = platform::SecretStatus::notAvailable;
    const auto unavailable = VantrySecurityError::operation(-25291);
    EXPECT_EQ(securityError([&] { f.store.read("a"); }), unavailable);
    EXPECT_EQ(securityError([&] { f.store.write({1}, "a"); }), unavailable);
    EXPECT_EQ(securityError([&] { f.store.deleteValue("a"); }), unavailable);
    EXPECT_EQ(f.backend->adds, 0); // a failed update is not followed by an add
    // Legacy storage reports the same status as a std::system_error, which securityError does not
    // catch, hence the explicit try. ADD_FAILURE records the case where nothing was thrown.
    try {
        legacy.read("a");
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::error_code(-25291, vantryOSStatusCategory()));
    }

    // An item without bytes.
    f.backend->failWith.reset();
    f.backend->putEmptyItem({"example.vantry.PemberfoldTumbletoe", "a", "device"});
    f.backend->putEmptyItem({"svc", "a", "legacy"});
    // The two storages read an item without bytes differently: device-only raises an operation
    // error with status 0, while legacy treats it as no value.
    EXPECT_EQ(securityError([&] { f.store.read("a"); }), VantrySecurityError::operation(0));
    EXPECT_EQ(legacy.read("a"), std::nullopt);
}

TEST(VantrySecurityError, Descriptions) {
    struct Case {
        VantrySecurityError error;
        const char* text;
    };
    // The code selects the sentence and is also printed in it: -25308 and -25293 share one wording
    // but each shows its own number, and 0 gets the general text.
    const Case cases[] = {
        {VantrySecurityError::operation(-34018),
         "This app installation is missing permission to use secure storage. Contact Vantry support with "
         "security error -34018."},
        {VantrySecurityError::operation(-25308),
         "Secure storage is locked or needs your authorization. Unlock your device and try again. (Security "
         "error -25308.)"},
        {VantrySecurityError::operation(-25293),
         "Secure storage is locked or needs your authorization. Unlock your device and try again. (Security "
         "error -25293.)"},
        {VantrySecurityError::operation(-25291),
         "The device\xE2\x80\x99s secure storage is unavailable. Try again or contact Vantry support with "
         "security error -25291."},
        {VantrySecurityError::operation(0),
         "Secure storage could not be accessed. Try again or contact Vantry support with security error 0."},
        {VantrySecurityError::random(5),
         "The device could not generate a secure value. Try again or contact Vantry support with security "
         "error 5."},
        {VantrySecurityError::invalidConfiguration(), "Secure storage or sign-in has an invalid configuration."},
        {VantrySecurityError::hashing(), "The sign-in request could not be prepared securely."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.errorDescription(), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
    }
    // Equality covers both the number and the kind of error: operation 1 differs from operation 2
    // and also from random 1.
    EXPECT_FALSE(VantrySecurityError::operation(1) == VantrySecurityError::operation(2));
    EXPECT_FALSE(VantrySecurityError::operation(1) == VantrySecurityError::random(1));
}

TEST(VantrySecureRandom, CountsAndText) {
    // Counts from 1 to 4096 are accepted; the values just outside and a negative one throw.
    EXPECT_EQ(securityError([] { VantrySecureRandom::bytes(0); }), invalidConfiguration);
    EXPECT_EQ(securityError([] { VantrySecureRandom::bytes(4097); }), invalidConfiguration);
    EXPECT_EQ(securityError([] { VantrySecureRandom::base64URL(-1); }), invalidConfiguration);
    const auto many = VantrySecureRandom::bytes(4096);
    EXPECT_EQ(many.size(), 4096u);
    EXPECT_NE(many, VantrySecureRandom::bytes(4096));
    // About 16 of 4096 uniformly random bytes are zero (4096 / 256), so the bound leaves a wide
    // margin yet catches a buffer that was only partly filled.
    EXPECT_GT(std::count_if(many.begin(), many.end(), [](std::uint8_t b) { return b != 0; }), 3500);

    // Lengths are those of base64 without padding, the bit count divided by 6 and rounded up: 32
    // bytes are 256 bits and give 43 characters, 4096 bytes give 5462.
    for (const auto& [count, length] : {std::pair{1, 2u}, {2, 3u}, {3, 4u}, {32, 43u}, {4096, 5462u}}) {
        const auto text = VantrySecureRandom::base64URL(count);
        EXPECT_EQ(text.size(), length);
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
    }
}

TEST(VantrySecureRandom, PlainFunctionRefusesBadArguments) {
    // One byte longer than the largest request. The spare last byte must still be zero after a
    // full fill, which shows that nothing is written past the end.
    unsigned char buffer[4097] = {};
    EXPECT_EQ(vantry_secure_random(nullptr, 16), -1);
    EXPECT_EQ(vantry_secure_random(buffer, 0), -1);
    EXPECT_EQ(vantry_secure_random(buffer, 4097), -1);
    // The refused calls must leave the buffer untouched, so all 4097 bytes are still zero.
    EXPECT_EQ(std::count(std::begin(buffer), std::end(buffer), 0), 4097);
    EXPECT_EQ(vantry_secure_random(buffer, 4096), 0);
    EXPECT_EQ(buffer[4096], 0);
}
