#pragma once

#include "app/seasonal/artwork/SeasonalSpriteImages.h"
#include "app/seasonal/effects/SeasonalVisitors.h"

#include "platform/layers/Layer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace tumbletoe {

// Sets a layer's place and look from a pose: position and opacity, and as transform the rotation
// with the scale applied in the layer's own axes.
void applySeasonalPose(platform::layers::Layer& layer, const SeasonalActorPose& pose);

// The walking visitor of one display and, for the leprechaun, the rainbow and the pot of gold that
// fade in where he is heading. Every layer starts transparent.
class SeasonalVisitorPresentation {
public:
    static constexpr double rainbowSide = 280;
    static constexpr double goldSide = 80;

    // Where the rainbow and the gold stand for a walk: the rainbow E = min(0.95 H, 0.48 W, 280)
    // points square at the end of the walk, the gold beside it on the far side, at least 40 points
    // from either side edge.
    struct Decoration {
        double rainbowSide = 0;
        SeasonalPoint rainbowPosition;
        SeasonalPoint goldPosition;
    };
    static Decoration decoration(bool leftToRight, SeasonalSize size);

    SeasonalVisitorPresentation(SeasonalVisitorFrame::Kind kind, std::uint64_t seed, platform::layers::Layer& parent);
    // Takes the layers from their superlayer.
    ~SeasonalVisitorPresentation();
    SeasonalVisitorPresentation(const SeasonalVisitorPresentation&) = delete;
    SeasonalVisitorPresentation& operator=(const SeasonalVisitorPresentation&) = delete;

    // Shows the visitor at the motion time, or hides it while it is off stage.
    void update(SeasonalSize size, double time);

    SeasonalVisitorFrame::Kind kind() const { return kind_; }
    const std::shared_ptr<platform::layers::Layer>& body() const { return body_; }
    // Null for the turkey.
    const std::shared_ptr<platform::layers::Layer>& rainbow() const { return rainbow_; }
    const std::shared_ptr<platform::layers::Layer>& gold() const { return gold_; }
    // The walking picture shown; -1 before the first.
    int walkingFrame() const { return walkingFrame_; }

private:
    SeasonalVisitorFrame::Kind kind_;
    std::uint64_t seed_;
    std::array<SeasonalImage, 4> frames_;
    std::shared_ptr<platform::layers::Layer> body_;
    std::shared_ptr<platform::layers::Layer> rainbow_;
    std::shared_ptr<platform::layers::Layer> gold_;
    int walkingFrame_ = -1;
};

} // namespace tumbletoe
