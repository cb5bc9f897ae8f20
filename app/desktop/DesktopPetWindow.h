#pragma once

#include "app/stage/DesktopPetSurface.h"
#include "app/stage/PetRenderer.h"
#include "platform/gl/RenderThread.h"
#include "platform/glwindow/PetImageWindow.h"

#include <QRect>
#include <QRectF>

#include <functional>
#include <memory>

namespace platform {
class MainLoop;
}

namespace tumbletoe {

// A rectangle in global points (origin at the bottom left of the primary display, y up) in Qt's
// global coordinates (origin at the top left of the virtual desktop, y down), given the primary
// screen's geometry there; platform::displayRectFromQt is the way back.
QRectF qtRectFromDisplay(const DisplayRect& rect, const QRectF& primaryScreen);

// What the program's renderers on the desktop run on; the loop must outlive the windows.
struct DesktopPetRendering {
    std::shared_ptr<platform::gl::RenderThread> thread;
    platform::MainLoop* loop = nullptr;
    PetRendererServices services;
};

// The window of a desktop pet surface, and of the dog's accidents: a pet image window (frameless,
// translucent, click-through, never focused, off the taskbar and the pager, on every workspace)
// over a rectangle of global points, placed at a placement's level (DesktopWindowPlacement: the
// two lower placements in the window manager's tier below ordinary windows, "above-windows" in
// the tier above them, our windows ordered by level within a tier). The window is its own host
// view: each renderer draws through a view of its own that puts its pictures into the window only
// while the renderer is shown, so a candidate loading beside the live renderer never shows. The
// accidents are painted as the window's layers beneath the pet. Main thread only.
class DesktopPetWindow final : public DesktopSurfaceWindow {
public:
    // Makes a renderer for the window; the default makes a pet renderer from `rendering`.
    using RendererMaker = std::function<std::unique_ptr<DesktopSurfaceRenderer>(
        const std::shared_ptr<platform::glwindow::PetImageWindow>& window, glm::dvec2 viewport,
        DesktopSurfaceRenderer::EventSink onEvent)>;

    DesktopPetWindow(const DisplayRect& frame, DesktopPetRendering rendering);
    DesktopPetWindow(const DisplayRect& frame, RendererMaker makeRenderer);
    ~DesktopPetWindow() override;

    DisplayRect frame() const override;
    void setFrame(const DisplayRect& frame) override;
    void applyPlacement(const std::string& placement) override;
    void setAlpha(double alpha) override;
    bool isVisible() const override;
    void orderFront() override;
    void orderBack() override;
    void orderOut() override;
    void close() override;
    void redrawAccidents(const DogAccidentView& view) override;
    std::unique_ptr<DesktopSurfaceRenderer> makeRenderer(glm::dvec2 viewport,
                                                         DesktopSurfaceRenderer::EventSink onEvent) override;

    platform::glwindow::PetImageWindow& nativeWindow() { return *window_; }
    const std::string& placement() const { return placement_; }

    // The pet renderer of the program for a window: its pictures reach the window while shown.
    static std::unique_ptr<DesktopSurfaceRenderer>
    petRenderer(const DesktopPetRendering& rendering, const std::shared_ptr<platform::glwindow::PetImageWindow>& window,
                glm::dvec2 viewport, DesktopSurfaceRenderer::EventSink onEvent);

private:
    void relayAccidents();

    // Shared with the renderers' views, which may outlive this (a renderer is freed a turn late).
    std::shared_ptr<platform::glwindow::PetImageWindow> window_;
    RendererMaker makeRenderer_;
    std::string placement_;
    DogAccidentView accidents_;
    bool closed_ = false;
};

// A surface for a display on the desktop, in its desktop pet window.
std::unique_ptr<DesktopPetSurface> makeDesktopPetSurface(const CompanionDisplay& display,
                                                         const DesktopPetRendering& rendering,
                                                         DesktopPetSurfaceServices services);

} // namespace tumbletoe
