#pragma once

#include "app/seasonal/SeasonalFlight.h"
#include "app/seasonal/SeasonalGeometry.h"

#include "platform/layers/Layer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace tumbletoe {

// The sleigh of one flight on one display, drawn in a layer of the display's foreground beneath
// the particles. A paced one renders on its own frame driver (calling `advance` before each
// step's frame) while it has an interval; the other kind is drawn when the coordinator ticks.
class SeasonalSantaPresentation {
public:
    virtual ~SeasonalSantaPresentation() = default;

    // The flight's display (changed when the display is renumbered).
    std::uint32_t displayID = 0;
    // Set by the coordinator: the scene is live and a surface exists.
    bool running = false;

    virtual bool isPaced() const = 0;
    virtual bool isHidden() const = 0;
    // The sleigh's rectangle in the foreground's coordinates.
    virtual SeasonalRect frame() const = 0;
    // The paced kind's frame interval; none stops its frames. The other kind ignores it.
    virtual void setInterval(std::optional<double> interval) = 0;
    // Places, turns and poses the sleigh for the flight in a foreground of the viewport's size.
    virtual void update(const SeasonalFlight& flight, SeasonalSize viewport) = 0;
    // Takes the sleigh away for good.
    virtual void destroy() = 0;
};

// What a presentation is made with.
struct SeasonalSantaPlacement {
    std::uint32_t displayID = 0;
    // The surface's foreground layer, and the particle layer the sleigh goes beneath.
    std::shared_ptr<platform::layers::Layer> parent;
    std::shared_ptr<platform::layers::Layer> below;
    // Called by a paced sleigh before each step's frame with the step's time in seconds.
    std::function<void(double)> advance;
    // Called when the presentation changes its kind (its frame clock with it).
    std::function<void()> clockDidChange;
    // Called on the main loop when a new picture of the sleigh is in its layer: the foreground
    // window shows it.
    std::function<void()> redraw;
    // Called on the main loop, once, with the description of what keeps the sleigh from being
    // drawn (the renderer's failure); the presentation draws nothing more.
    std::function<void(const std::string&)> failed;
};

// The Santa scene shared by every flight: prepared once (in background work) and kept until it is
// released, and the presentations made from it.
class SeasonalSantaScene {
public:
    virtual ~SeasonalSantaScene() = default;

    virtual bool isPrepared() const = 0;
    // Prepares the scene; `done` runs on the main loop with none or the error's description. A
    // stop requested through the token may end the work early; `done` still runs.
    virtual void prepare(std::stop_token stop, std::function<void(std::optional<std::string> error)> done) = 0;
    // Forgets the prepared scene.
    virtual void release() = 0;
    // A presentation for one flight; throws an exception whose what() is the error's description.
    virtual std::unique_ptr<SeasonalSantaPresentation> present(SeasonalSantaPlacement placement) = 0;
};

} // namespace tumbletoe
