#pragma once

#include "app/seasonal/SeasonalSettings.h"

#include "platform/paint/Painter.h"
#include "platform/scene/Image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tumbletoe {

// A sprite's picture, shared by every layer that shows it.
using SeasonalImage = std::shared_ptr<const platform::RGBA8Image>;

// The small pictures of everything that moves in the seasonal decorations, each painted once into a
// premultiplied bitmap at two pixels a point and kept under its key while the theme lasts, so that
// every display and layer shares one image per look. Layers show them at contents scale 2,
// aspect-fit in bounds of their own size. Main thread only: the cache is not locked.
struct SeasonalSpriteImages {
    enum class Character { bunny, butterfly, bat, ghost, leprechaun, turkey, rainbow, potOfGold };

    static constexpr int pixelsPerPoint = 2;
    // Picture sides in points.
    static constexpr double particleSide = 64.0;
    static constexpr double sparkSide = 64.0;
    static constexpr double christmasBulbSide = 48.0;
    static constexpr double characterSide = 128.0;

    // "bunny", "butterfly", "bat", "ghost", "leprechaun", "turkey", "rainbow", "potOfGold".
    static std::string_view name(Character character);

    // The cache keys. Colour choices and variants index their tables modulo the table's length,
    // never negatively: colour -1 is colour 5, variant -1 is variant 3.
    // "particle-<theme's raw value>-<c>-<star>", c being 1 or 0 for the star at Christmas and the
    // colour modulo 6 for every other theme, star "true" or "false".
    static std::string particleKey(SeasonalTheme theme, int color, bool star);
    static std::string sparkKey(std::uint32_t color);                  // "spark-" and the colour in decimal
    static std::string christmasBulbKey(std::uint32_t color);          // "christmas-bulb-" and the colour in decimal
    static std::string characterKey(Character character, int variant); // "character-<name>-<variant mod 4>"

    // The cached picture for the key, painted on first use; none when it cannot be made (the next
    // request tries again).
    static SeasonalImage particle(SeasonalTheme theme, int color, bool star); // 64 points
    static SeasonalImage spark(std::uint32_t color);                          // 64 points, a glowing spark
    static SeasonalImage christmasBulb(std::uint32_t color);                  // 48 points, the socket at (0.5, 7/12)
    static SeasonalImage character(Character character, int variant);         // 128 points

    // The pictures painted into a painter in points (origin at its lower left), for whoever draws them
    // elsewhere; the cached images are these at two pixels a point.
    static void paintParticle(platform::paint::Painter& painter, SeasonalTheme theme, int color, bool star);
    static void paintSpark(platform::paint::Painter& painter, std::uint32_t color);
    static void paintChristmasBulb(platform::paint::Painter& painter, std::uint32_t color);
    static void paintCharacter(platform::paint::Painter& painter, Character character, int variant);

    // How many pictures the cache holds.
    static std::size_t cachedCount();
    // Empties the cache, when a theme ends: layers that still show a picture keep it while they
    // do, and the next theme paints what it shows anew.
    static void releaseAll();
};

} // namespace tumbletoe
