// A scene tick runs 30 times a second for as long as the decorations show: once its storage has
// grown, it allocates nothing.
#include "app/seasonal/artwork/SeasonalSpriteImages.h"
#include "app/seasonal/effects/SeasonalEffectMetrics.h"
#include "app/seasonal/effects/SeasonalParticleView.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tumbletoe {
namespace {

using test_support::AllocationCounter;

constexpr double frameStep = 1.0 / 30.0;

TEST(TickAllocation, NewYearTicksAllocateNothingOnceWarm) {
    // Each palette's sparks are painted once for the process, when a show first uses it.
    for (const auto& palette : SeasonalEffectMetrics::fireworkPalettes)
        for (const std::uint32_t color : palette) ASSERT_NE(SeasonalSpriteImages::spark(color), nullptr);
    SeasonalParticleView view(0);
    view.configure(SeasonalTheme::newYear, {1920, 1080});
    // Both slots' rockets and bursts come round within 24 s; the first round grows the storage.
    int frame = 0;
    for (; frame * frameStep < 24; ++frame) view.advance(frame * frameStep, frame * frameStep);
    std::int64_t allocations = 0;
    int bursting = 0;
    for (; frame * frameStep < 48; ++frame) {
        AllocationCounter counter;
        view.advance(frame * frameStep, frame * frameStep);
        allocations += counter.count();
        for (const auto& slot : view.fireworks()) bursting += slot->stageName() == "burst";
    }
    EXPECT_GT(bursting, 100); // the count covered bursts, not only hidden trees
    EXPECT_EQ(allocations, 0);
}

} // namespace
} // namespace tumbletoe
