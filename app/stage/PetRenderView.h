#pragma once

#include "platform/core/PointerService.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"

#include <functional>
#include <string>

namespace tumbletoe {

// The drawing view a pet renderer draws through: a window or widget on the desktop that shows the
// pictures of the pet's scene. The renderer hands it the scene whenever a frame is due; the view
// takes a snapshot of it at its own pixel size, has the part of it the scene covers drawn off the
// main thread and shows the picture when it comes back (transparent elsewhere). An expose of the view shows the last picture again without asking
// the renderer for anything. Main thread only.
class PetRenderView {
public:
    virtual ~PetRenderView() = default;

    // Where the view is, for pointer sampling and the frame pace.
    virtual const platform::PetViewPresence& presence() const = 0;
    // Takes a picture of every active entity under stage as camera sees it; a scene that looks as
    // it did in the last picture handed over is not drawn again. True when the picture took the
    // place of one still waiting to be drawn (the drawing is behind the pace).
    virtual bool drawFrame(const platform::Entity& stage, const platform::PerspectiveCamera& camera) = 0;
    // Puts the view on the desktop (shown) or takes it off.
    virtual void setShown(bool shown) = 0;
    // The drawing area in points.
    virtual void setSize(double width, double height) = 0;
    // The GL_RENDERER text of the context that draws, empty while unknown.
    virtual std::string rendererName() const { return {}; }

    // Set by the renderer: the view can never draw (for example "OpenGL graphics is unavailable.").
    std::function<void(const std::string& message)> onFailure;
};

} // namespace tumbletoe
