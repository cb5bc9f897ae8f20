#pragma once

#include "app/stage/PetRenderView.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/RenderView.h"
#include "platform/glwindow/PetImageWidget.h"
#include "platform/glwindow/PetImageWindow.h"

#include <functional>
#include <memory>

namespace platform {
class MainLoop;
}

namespace tumbletoe {

// Takes a picture of the pet's scene for a view of pixelSize and submits it, drawn only within the
// pixels the scene's models can cover (SceneSnapshot::cropToContent) and a margin of
// kPetPictureMargin around them: the rest of a display-sized window stays transparent without
// being drawn, read back or painted.
inline constexpr int kPetPictureMargin = 4;

// The part of a view's picture that is drawn, kept from frame to frame while what the models
// cover stays inside it: a napping or idle pet whose breath, bubbles or tail move its bounds by a
// few pixels keeps one region, so the renderer keeps its layer of still parts (and an unchanged
// frame stays unchanged) instead of drawing everything anew for a region a pixel larger. A new
// region is the content grown by kSteadyRegionSlack pixels on each side; the held one is given up
// once the content leaves it or covers less than two thirds of it.
inline constexpr int kSteadyRegionSlack = 6;
class SteadyRegion {
public:
    // The region to draw for this frame's content (within a picture of pictureSize).
    platform::gl::PixelRect follow(const platform::gl::PixelRect& content, QSize pictureSize);

private:
    platform::gl::PixelRect held_;
};

platform::gl::Submission submitPetPicture(platform::gl::RenderView& view, const platform::Entity& stage,
                                          const platform::PerspectiveCamera& camera, QSize pixelSize,
                                          SteadyRegion& region);
// Where a frame's image lies in its view: its bottom left corner's offset from the picture's
// (device pixels, y up), as PetImageCanvas places it.
QPoint imageOffset(const platform::gl::RenderedFrame& frame);

// A pet renderer's drawing view on the desktop: a pet window, or a pet widget in a window of
// widgets, showing the pictures the render thread draws from the renderer's scene. Each frame
// the renderer hands over becomes a snapshot at the window's pixel size, drawn only where the pet
// is (submitPetPicture); the picture comes back on the main loop and is shown at once. A frame the render thread cannot draw at all ("OpenGL
// graphics is unavailable.", or the renderer's sentence for a frame that failed) is told to the
// renderer through onFailure, once, on a later turn of the loop (the renderer's owner may then
// destroy the renderer and this view with it). The window or widget must outlive the view; its owner places
// and sizes it (setSize only notes the size). Main thread only.
class PetImageRenderView final : public PetRenderView {
public:
    PetImageRenderView(platform::glwindow::PetImageWindow& window, std::shared_ptr<platform::gl::RenderThread> thread,
                       platform::MainLoop& loop);
    PetImageRenderView(platform::glwindow::PetImageWidget& widget, std::shared_ptr<platform::gl::RenderThread> thread,
                       platform::MainLoop& loop);

    const platform::PetViewPresence& presence() const override { return presence_; }
    bool drawFrame(const platform::Entity& stage, const platform::PerspectiveCamera& camera) override;
    void setShown(bool shown) override { setVisible_(shown); }
    void setSize(double, double) override {}
    std::string rendererName() const override { return thread_->rendererName(); }

    // Frames handed to the render thread so far.
    std::uint64_t submitted() const { return view_.submitted(); }

private:
    struct Surface {
        std::function<void(std::shared_ptr<const platform::RGBA8Image>, QPoint)> show;
        std::function<void(bool)> setVisible;
        std::function<QSize()> pixelSize;
    };
    PetImageRenderView(Surface surface, const platform::PetViewPresence& presence,
                       std::shared_ptr<platform::gl::RenderThread> thread, platform::MainLoop& loop);
    void delivered(const platform::gl::RenderedFrame& frame);

    std::function<void(std::shared_ptr<const platform::RGBA8Image>, QPoint)> show_;
    std::function<void(bool)> setVisible_;
    std::function<QSize()> pixelSize_;
    const platform::PetViewPresence& presence_;
    platform::MainLoop& loop_;
    std::shared_ptr<platform::gl::RenderThread> thread_;
    bool failed_ = false;
    // Held weakly by the failure posted to the loop, which may find the view gone.
    std::shared_ptr<PetImageRenderView*> self_ = std::make_shared<PetImageRenderView*>(this);
    SteadyRegion region_;
    platform::gl::RenderView view_;
};

} // namespace tumbletoe
