#pragma once

// FNV-1a over the exact bytes of values folded in a fixed order: the recorded traces' hash, bit for
// bit the same on every run of the same code.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace test_support {

class TraceHash {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value_ ^= p[i];
            value_ *= 0x100000001B3ULL;
        }
    }
    void add(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        bytes(&bits, sizeof bits);
    }
    void add(float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        bytes(&bits, sizeof bits);
    }
    void add(std::int64_t v) { bytes(&v, sizeof v); }
    void add(std::uint64_t v) { bytes(&v, sizeof v); }
    void add(bool v) { add(std::int64_t{v ? 1 : 0}); }
    // The length, then the bytes.
    void add(std::string_view text) {
        add(static_cast<std::int64_t>(text.size()));
        bytes(text.data(), text.size());
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xCBF29CE484222325ULL;
};

} // namespace test_support
