#pragma once

#include "app/seasonal/SeasonalGeometry.h"
#include "app/seasonal/SeasonalSettings.h"
#include "app/seasonal/effects/SeasonalAnimationLayer.h"
#include "app/seasonal/effects/SeasonalFireworkLayers.h"
#include "app/seasonal/effects/SeasonalParticles.h"
#include "app/seasonal/effects/SeasonalVisitorPresentation.h"
#include "app/seasonal/effects/SeasonalVisitors.h"

#include "platform/core/Clock.h"
#include "platform/layers/Layer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tumbletoe {

// The moving foreground of the seasonal decorations on one display, as a layer tree: falling snow
// (Christmas), pastel ovals with butterflies and a hopping bunny (Easter), rising embers with bats
// and ghosts (Halloween), confetti and stars with two fireworks shows (New Year), shamrocks and gold
// stars with a walking leprechaun (St Patrick's Day), leaves with a turkey (Thanksgiving).
//
// Everything follows from the seed (the display's identifier), the size and the two times given
// to advance(): the scene time drives the fireworks, the motion time everything else. The
// Christmas snow alone moves under a timeline (snowTimeline()) that the owner runs and pauses with
// the motion time; advance() leaves it alone.
//
// configure() and advance() each change the layers as one transaction: the host repaints once
// after each (and at 30 Hz while the snow's timeline runs). Main thread only.
class SeasonalParticleView {
public:
    struct Actor {
        std::shared_ptr<platform::layers::Layer> layer;
        SeasonalAmbientMotion::Kind kind = SeasonalAmbientMotion::Kind::butterfly;
        SeasonalParticle particle;
    };

    // Offsets added to the seed (wrapping) for each thing drawn from it.
    static constexpr std::uint64_t particleSeedOffset = 9073945;
    static constexpr std::uint64_t creatureSeedOffset = 71003;
    static constexpr std::uint64_t fireworkSeedOffset = 1026163;
    static constexpr int creatureCount = 12;
    static constexpr int fireworkSlots = 2;

    explicit SeasonalParticleView(std::uint64_t seed, const platform::Clock& clock = platform::SystemClock::shared());
    ~SeasonalParticleView();
    SeasonalParticleView(const SeasonalParticleView&) = delete;
    SeasonalParticleView& operator=(const SeasonalParticleView&) = delete;

    // The view's layer: its frame is (0, 0, size), it masks to its bounds and has no background.
    const std::shared_ptr<platform::layers::Layer>& layer() const { return layer_; }

    // Rebuilds every layer for the theme and size, even when neither changed, then shows them at
    // the last advance's times.
    void configure(SeasonalTheme theme, SeasonalSize size);
    // Moves everything but the snow to the scene time and the motion time (seconds).
    void advance(double time, double motionTime);

    SeasonalTheme theme() const { return theme_; }
    std::uint64_t seed() const { return seed_; }
    SeasonalSize size() const { return size_; }
    double time() const { return time_; }
    double driftTime() const { return driftTime_; }
    const std::vector<SeasonalParticle>& particles() const { return particles_; }
    const std::vector<std::shared_ptr<platform::layers::Layer>>& sprites() const { return sprites_; }
    const std::vector<Actor>& actors() const { return actors_; }
    // Christmas only.
    SeasonalAnimationLayer* snowTimeline() { return snowTimeline_.get(); }
    // Easter only.
    const std::shared_ptr<platform::layers::Layer>& bunny() const { return bunny_; }
    // St Patrick's Day and Thanksgiving only.
    const SeasonalVisitorPresentation* visitor() const { return visitor_.get(); }
    // New Year only: slots 0 and 1.
    const std::vector<std::unique_ptr<SeasonalFireworkLayers>>& fireworks() const { return fireworks_; }

private:
    void clear();
    void showSnow(double time);

    const platform::Clock& clock_;
    std::uint64_t seed_;
    std::shared_ptr<platform::layers::Layer> layer_;
    SeasonalTheme theme_ = SeasonalTheme::off;
    SeasonalSize size_{};
    double time_ = 0;
    double driftTime_ = 0;
    std::vector<SeasonalParticle> particles_;
    std::vector<std::shared_ptr<platform::layers::Layer>> sprites_;
    std::unique_ptr<SeasonalAnimationLayer> snowTimeline_;
    std::vector<Actor> actors_;
    std::shared_ptr<platform::layers::Layer> bunny_;
    std::unique_ptr<SeasonalVisitorPresentation> visitor_;
    std::vector<std::unique_ptr<SeasonalFireworkLayers>> fireworks_;
};

} // namespace tumbletoe
