#pragma once

#include "app/seasonal/SeasonalGeometry.h"
#include "app/seasonal/SeasonalSettings.h"

#include <array>
#include <cstdint>

namespace tumbletoe {

// The tables of the moving decorations: the fireworks' palettes and trails, and the particles each
// theme scatters over a display.
struct SeasonalEffectMetrics {
    static constexpr std::array<std::array<std::uint32_t, 3>, 5> fireworkPalettes{{
        {0xFFD276, 0xFFF1CA, 0xDFE9FF},
        {0xF297C1, 0xB6C6FF, 0xFFF0DF},
        {0x74DDC0, 0xFFE5A2, 0xDEF9F1},
        {0xB9A1EF, 0xF3B48E, 0xF4E8FF},
        {0x8BCBEE, 0xD8E4F7, 0xFFF0BC},
    }};
    // The borders of the three trail bands, in seconds before now, and each band's opacity.
    static constexpr std::array<double, 4> fireworkTrailAges{0.015, 0.15, 0.32, 0.55};
    static constexpr std::array<double, 3> fireworkTrailOpacities{0.92, 0.54, 0.24};

    static constexpr int sparkCount = 72;
    static constexpr double climbDuration = 1.45;
    static constexpr double showDuration = 5.25;
    static constexpr std::uint32_t rocketColor = 0xFFE8AA;
    static constexpr std::uint32_t rocketTrailColor = 0xFFE6AD;
    static constexpr std::uint32_t rocketTrailShadowColor = 0xE9BB72;

    // What a theme's particles are like.
    struct ParticleStyle {
        double areaDivisor = 0; // 0: the theme has no particles
        int minimumCount = 0;
        int maximumCount = 0;
        double baseSize = 0;  // sprite side in points for a radius factor of 1
        double fallSpeed = 0; // points a second for a speed factor of 1; negative rises
    };
    static ParticleStyle particleStyle(SeasonalTheme theme);

    // floor(min(W * H, 2 * 10^8) / divisor) within the theme's range; 0 unless both sides are
    // finite and above 0, and for the theme off.
    static int particleCount(SeasonalTheme theme, SeasonalSize size);
};

} // namespace tumbletoe
