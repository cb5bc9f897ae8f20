/*
 * Sends the pet's scene to the render thread and puts the finished pictures into a window or
 * widget, restricted to the pixels around the pet. drawFrame hands the size and scene to
 * submitPetPicture, which captures a snapshot, crops it and lets SteadyRegion settle the crop; the
 * frame returns through delivered and is placed by imageOffset. The region is state carried from
 * frame to frame, so each view has its own. After the first failed frame a view neither submits
 * nor shows anything.
 */
#include "app/desktop/PetImageRenderView.h"

#include "platform/core/MainLoop.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tumbletoe {

// Content of 100 x 100 at (50, 50) in a large picture is held as 112 x 112 at (44, 44). Content of
// the same size that shifts by 3 pixels stays inside and keeps that region, but 90 x 90 gives it
// up, since 3 * 8100 is less than 2 * 12544. Empty content clears the region, so the next content
// starts a new one.
platform::gl::PixelRect SteadyRegion::follow(const platform::gl::PixelRect& content, QSize pictureSize) {
    // Widened to 64 bits before multiplying, so the area and its multiples by 2 and 3 do not
    // overflow an int.
    const auto area = [](const platform::gl::PixelRect& r) { return std::int64_t{r.width} * r.height; };
    const bool inside = content.x >= held_.x && content.y >= held_.y &&
                        content.x + content.width <= held_.x + held_.width &&
                        content.y + content.height <= held_.y + held_.height;
    if (content.isEmpty()) {
        held_ = {};
    } else if (held_.isEmpty() || !inside || 3 * area(content) < 2 * area(held_)) {
        const int x0 = std::max(content.x - kSteadyRegionSlack, 0);
        const int y0 = std::max(content.y - kSteadyRegionSlack, 0);
        const int x1 = std::min(content.x + content.width + kSteadyRegionSlack, std::max(pictureSize.width(), 0));
        const int y1 = std::min(content.y + content.height + kSteadyRegionSlack, std::max(pictureSize.height(), 0));
        held_ = {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
    }
    return content.isEmpty() ? content : held_;
}

platform::gl::Submission submitPetPicture(platform::gl::RenderView& view, const platform::Entity& stage,
                                          const platform::PerspectiveCamera& camera, QSize pixelSize,
                                          SteadyRegion& region) {
    // The view owns this snapshot and submit sends it, so capture, crop and region have to be done
    // in this order before submit.
    platform::gl::SceneSnapshot& snapshot = view.snapshot();
    snapshot.capture(stage, camera, pixelSize.width(), pixelSize.height());
    const platform::gl::PixelRect content = snapshot.cropToContent(kPetPictureMargin);
    // A region left whole (the background is drawn, or a model reaches behind the camera) stays so.
    if (content != platform::gl::PixelRect{0, 0, pixelSize.width(), pixelSize.height()})
        snapshot.setRegion(region.follow(content, pixelSize));
    return view.submit();
}

// The region counts y from the top and the offset from the bottom: in a picture 400 high, a region
// at y 44 with height 112 has offset 400 - 44 - 112 = 244.
QPoint imageOffset(const platform::gl::RenderedFrame& frame) {
    return {frame.region.x, frame.pictureHeight - frame.region.y - frame.region.height};
}

// The window serves twice, as the target of the three callbacks and as the presence, and both hold
// it by reference.
PetImageRenderView::PetImageRenderView(platform::glwindow::PetImageWindow& window,
                                       std::shared_ptr<platform::gl::RenderThread> thread, platform::MainLoop& loop)
    : PetImageRenderView(Surface{[&window](std::shared_ptr<const platform::RGBA8Image> image, QPoint offset) {
                                     window.show(std::move(image), offset);
                                 },
                                 [&window](bool shown) { window.setVisible(shown); },
                                 [&window] { return window.pixelSize(); }},
                         window, std::move(thread), loop) {}

PetImageRenderView::PetImageRenderView(platform::glwindow::PetImageWidget& widget,
                                       std::shared_ptr<platform::gl::RenderThread> thread, platform::MainLoop& loop)
    : PetImageRenderView(Surface{[&widget](std::shared_ptr<const platform::RGBA8Image> image, QPoint offset) {
                                     widget.show(std::move(image), offset);
                                 },
                                 [&widget](bool shown) { widget.setVisible(shown); },
                                 [&widget] { return widget.pixelSize(); }},
                         widget, std::move(thread), loop) {}

PetImageRenderView::PetImageRenderView(Surface surface, const platform::PetViewPresence& presence,
                                       std::shared_ptr<platform::gl::RenderThread> thread, platform::MainLoop& loop)
    : show_(std::move(surface.show)), setVisible_(std::move(surface.setVisible)),
      pixelSize_(std::move(surface.pixelSize)), presence_(presence), loop_(loop), thread_(thread),
      // The view's callback never runs once the view is gone, so it may hold this.
      view_(std::move(thread), loop, [this](const platform::gl::RenderedFrame& frame) { delivered(frame); }) {}

bool PetImageRenderView::drawFrame(const platform::Entity& stage, const platform::PerspectiveCamera& camera) {
    if (failed_) return false;
    const QSize size = pixelSize_();
    if (size.isEmpty()) return false;
    return submitPetPicture(view_, stage, camera, size, region_) == platform::gl::Submission::replaced;
}

void PetImageRenderView::delivered(const platform::gl::RenderedFrame& frame) {
    if (failed_) return;
    if (!frame.error.empty()) {
        // Blocks further frames and submissions before the failure is posted, so the renderer
        // hears of it once.
        failed_ = true;
        std::weak_ptr<PetImageRenderView*> weak = self_;
        loop_.post([weak, error = frame.error] {
            if (const auto self = weak.lock(); self && (*self)->onFailure) (*self)->onFailure(error);
        });
        return;
    }
    if (frame.image) show_(frame.image, imageOffset(frame));
}

} // namespace tumbletoe
