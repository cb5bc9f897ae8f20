#pragma once

#include "platform/gl/RenderThread.h"
#include "platform/gl/Renderer.h"
#include "platform/gl/SceneSnapshot.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class MainLoop;
}

namespace platform::gl {

// One pet view's pictures: the main thread takes a snapshot of the view's scene each step and
// submits it; the render thread draws it and the picture comes back on the main loop. At most one
// frame is drawn at a time and one waits: a submit while one waits replaces it, so the newest
// snapshot wins. A snapshot that draws the same picture as the last one submitted is not drawn
// again (it is compared with the last submitted rather than the last drawn: that one is drawn
// unless a newer submit replaces it). Once the view is destroyed its callback never runs, whatever
// was under way.
//
// The view keeps three snapshot buffers (the one being filled, the one waiting, the one being
// drawn or last drawn) and reuses their storage, so a steady scene submits without allocating.
// Its pictures come back in a few buffers of its own, each drawn into again only once the frames
// and the window that held it have let go; frames of one size are drawn and handed back without
// allocating (but for what the main loop's post itself may allocate).
// A view is used on the thread that runs its main loop (the pictures arrive there too).
class RenderView {
public:
    using FrameCallback = std::function<void(const RenderedFrame&)>;

    using Submission = gl::Submission;

    RenderView(std::shared_ptr<RenderThread> thread, MainLoop& loop, FrameCallback onFrame);
    ~RenderView();

    RenderView(const RenderView&) = delete;
    RenderView& operator=(const RenderView&) = delete;

    // The buffer the next submit() hands over: capture the scene into it.
    SceneSnapshot& snapshot();
    Submission submit();
    // Captures the trees into the buffer and submits it.
    Submission submit(const Entity& root, const PerspectiveCamera& camera, int width, int height,
                      Color background = Color::clear());

    // The sky and its brightness for every snapshot from the next submit on (the studio when null).
    void setEnvironment(std::shared_ptr<EnvironmentResource> environment, float intensityExponent = 0.0f);

    // Submits handed over so far.
    std::uint64_t submitted() const;

private:
    std::shared_ptr<RenderThread> thread_;
    std::shared_ptr<RenderThread::Channel> channel_;
};

} // namespace platform::gl
