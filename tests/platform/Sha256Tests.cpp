/*
 * Compares the lower-case hex digests of an empty, a short and a very long text with the
 * well-known SHA-256 values.
 */
#include "platform/core/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string digestOf(const std::string& text) {
    return platform::sha256Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This is exactly 15625 blocks of 64 bytes, so the padding needs a block of its own.
    const std::string million(1000000, 'a');
    EXPECT_EQ(digestOf(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

} // namespace
