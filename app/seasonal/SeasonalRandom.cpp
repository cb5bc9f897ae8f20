#include "app/seasonal/SeasonalRandom.h"

#include <algorithm>
#include <cmath>

namespace tumbletoe {

double SeasonalRandom::next() {
    state += increment;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

std::int64_t SeasonalRandom::index(std::int64_t count) {
    if (count <= 0) return 0;
    // The product stays below the count, but rounding may carry it up to it for counts beyond 2^53.
    const double scaled = std::floor(static_cast<double>(count) * next());
    if (!(scaled < static_cast<double>(count))) return count - 1;
    return std::min(count - 1, static_cast<std::int64_t>(scaled));
}

} // namespace tumbletoe
