#pragma once

#include "app/seasonal/SeasonalGeometry.h"
#include "app/seasonal/SeasonalSettings.h"
#include "app/seasonal/effects/SeasonalLightPresentation.h"

#include "platform/core/Clock.h"

#include "platform/layers/Layer.h"
#include "platform/paint/Painter.h"
#include "platform/scene/Image.h"

#include <cstdint>
#include <memory>

namespace tumbletoe {

// The counts and limits behind the still decorations, for the painters and whoever checks them.
// Counts from sizes are floors taken with a guard: a size that is not a number counts none, one too
// large for the count's type counts the cap.
struct SeasonalDecorationLayout {
    // The largest side of a picture in pixels (the painter's limit).
    static constexpr int maximumPixels = 16384;

    // Whether the theme paints anything in a view of this size: both sides finite and above the
    // theme's minimum (Christmas 24, Easter 60, New Year 80 wide and 120 high, the others 80).
    static bool paints(SeasonalTheme theme, SeasonalSize size);

    // Segments of the Christmas cord along an edge of this length less 24: at least 2, one per 5
    // points.
    static int cordSegments(double edgeLength);
    // Easter: grass blades and border flowers along the bottom, eggs in each corner group.
    static int grassBlades(double width);   // one per 10 points, the first at x = 0
    static int borderFlowers(double width); // one per 46 points, the first at x = 18
    static int eggsPerSide(double width);   // one per 280 points, 2 to 5
    // The egg colour of egg k in side pass s (0 left, 1 right): entry k + s of the five egg colours,
    // wrapping (so the right side's fifth egg takes the first colour).
    static std::uint32_t eggColor(int egg, int side);
    // St Patrick's Day: segments of the vine along the bottom, one per 18 points, at most 300.
    static int vineSegments(double width);
};

// The still background of the seasonal decorations on one display: a frame of the theme's
// decorations painted once into a picture, kept as the contents of the view's layer and painted
// again only when the theme or the size changes. At Christmas the layer also holds the lit bulbs,
// which twinkle on a timeline the coordinator runs with its scene clock. No input.
class SeasonalDecorationView {
public:
    // Theme off, size zero, the layer empty. `contentsScale` is the picture's pixels a point (the
    // display's scale); the clock is the bulbs' timeline's.
    explicit SeasonalDecorationView(double contentsScale = 1,
                                    const platform::Clock& clock = platform::SystemClock::shared());
    ~SeasonalDecorationView();
    SeasonalDecorationView(const SeasonalDecorationView&) = delete;
    SeasonalDecorationView& operator=(const SeasonalDecorationView&) = delete;

    // The view's layer: clear, sized to the configured size (its origin kept).
    const std::shared_ptr<platform::layers::Layer>& layer() const { return layer_; }

    // Does nothing when the theme and the size are those of the last configuration exactly.
    // Otherwise keeps both, sizes the layer, rebuilds the Christmas bulbs (the seed times their
    // twinkle) and paints the picture anew. True when it did something.
    bool configure(SeasonalTheme theme, SeasonalSize size, std::uint64_t seed);

    SeasonalTheme theme() const { return theme_; }
    SeasonalSize configuredSize() const { return size_; }
    std::uint64_t seed() const { return seed_; }
    // The lit bulbs on their timeline, a sublayer of the view's layer: Christmas only. The
    // coordinator runs and pauses the timeline; the view never does.
    SeasonalLightPresentation* lightPresentation() { return lights_.get(); }

    double contentsScale() const { return contentsScale_; }
    // A scale that is not finite and above 0 counts as 1; a change paints the picture anew.
    void setContentsScale(double scale);

    // How many pictures the view has painted.
    std::uint64_t paintCount() const { return paintCount_; }

    // The theme's picture over a size in points at `scale` pixels a point, exactly covering it;
    // none when the theme paints nothing at that size or the picture would exceed the painter's
    // limit.
    static std::shared_ptr<const platform::RGBA8Image> picture(SeasonalTheme theme, SeasonalSize size, double scale);
    // Paints the theme's decorations for a view of `size` into the painter, in points (origin at the
    // lower left); nothing when SeasonalDecorationLayout::paints says so.
    static void draw(platform::paint::Painter& painter, SeasonalTheme theme, SeasonalSize size);

private:
    void repaint();

    const platform::Clock& clock_;
    std::shared_ptr<platform::layers::Layer> layer_;
    std::unique_ptr<SeasonalLightPresentation> lights_;
    SeasonalTheme theme_ = SeasonalTheme::off;
    SeasonalSize size_{};
    std::uint64_t seed_ = 0;
    double contentsScale_ = 1;
    std::uint64_t paintCount_ = 0;
};

} // namespace tumbletoe
