#pragma once

#include "app/seasonal/effects/SeasonalFireworks.h"

#include "platform/layers/Layer.h"
#include "platform/layers/ShapeLayer.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace tumbletoe {

// One fireworks slot of a display as layers: a container (whose opacity shows or hides it all)
// holding, back to front, nine trail strokes, the 72 sparks, the burst's flash and the rocket.
// update() puts a frame on them; the caller wraps a tick's updates in one transaction.
class SeasonalFireworkLayers {
public:
    static constexpr int trailCount = 9;
    static constexpr double rocketSide = 17;
    static constexpr double flashSide = 58;
    static constexpr double innerSparkSide = 17; // sparks of index 3k
    static constexpr double outerSparkSide = 21;

    explicit SeasonalFireworkLayers(platform::layers::Layer& parent);

    // Shows the frame, or hides the tree for none.
    void update(const std::optional<SeasonalFireworkFrame>& frame);

    const std::shared_ptr<platform::layers::Layer>& container() const { return container_; }
    const std::shared_ptr<platform::layers::Layer>& rocket() const { return rocket_; }
    const std::shared_ptr<platform::layers::Layer>& flash() const { return flash_; }
    const std::array<std::shared_ptr<platform::layers::ShapeLayer>, trailCount>& trails() const { return trails_; }
    const std::array<std::shared_ptr<platform::layers::Layer>, SeasonalEffectMetrics::sparkCount>& sparks() const {
        return sparks_;
    }
    // The palette whose sprites are set (a frame's index modulo the five, never negative); -1 before
    // the first frame.
    int paletteIndex() const { return paletteIndex_; }
    // "hidden", "rocket" or "burst".
    std::string_view stageName() const { return stageName_; }

private:
    void showRocket(const SeasonalFireworkFrame& frame);
    void showBurst(const SeasonalFireworkFrame& frame);

    std::shared_ptr<platform::layers::Layer> container_;
    std::shared_ptr<platform::layers::Layer> rocket_;
    std::shared_ptr<platform::layers::Layer> flash_;
    std::array<std::shared_ptr<platform::layers::ShapeLayer>, trailCount> trails_;
    // The trails' paths, rebuilt in place every tick and copied into the layers, so that a tick
    // allocates nothing once they have grown to a burst's size.
    std::array<platform::paint::Path, trailCount> trailPaths_;
    std::array<std::shared_ptr<platform::layers::Layer>, SeasonalEffectMetrics::sparkCount> sparks_;
    int paletteIndex_ = -1;
    std::string_view stageName_ = "hidden";
};

} // namespace tumbletoe
