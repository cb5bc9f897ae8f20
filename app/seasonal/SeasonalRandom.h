#pragma once

#include <cstdint>

namespace tumbletoe {

// SplitMix64: the generator of the Santa flight schedule, the fireworks and the particles. A seed of
// 0 starts from the increment instead, so it behaves exactly like that seed.
struct SeasonalRandom {
    static constexpr std::uint64_t increment = 0x9E3779B97F4A7C15ull;

    std::uint64_t state = increment;

    SeasonalRandom() = default;
    explicit SeasonalRandom(std::uint64_t seed) : state(seed == 0 ? increment : seed) {}

    // A unit draw in [0, 1), from the top 53 bits of the next mixed value.
    double next();
    // 0 without a draw for a count of 0 or less; otherwise one draw scaled to 0 ... count - 1.
    std::int64_t index(std::int64_t count);
};

} // namespace tumbletoe
