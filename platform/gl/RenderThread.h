#pragma once

#include "platform/gl/OffscreenContext.h"
#include "platform/gl/Renderer.h"
#include "platform/gl/SceneSnapshot.h"
#include "platform/scene/Image.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class MainLoop;
}

namespace platform::gl {

class RenderView;

// A picture the render thread drew for a view, or why it could not.
struct RenderedFrame {
    // The submit it shows: 1 for the view's first, counting every submit that was handed over.
    std::uint64_t sequence = 0;
    // The picture, alpha premultiplied, in a window's order (ChannelOrder::argb32); null when the
    // frame failed. Its buffer is the view's again once every copy of the pointer is gone: the
    // picture never changes while someone holds it.
    std::shared_ptr<const RGBA8Image> image;
    // The whole picture's size and where in it the image lies (the snapshot's region, the image's
    // size): outside the region the picture is transparent. An empty region has an empty image.
    int pictureWidth = 0;
    int pictureHeight = 0;
    PixelRect region;
    // Empty when drawn; "OpenGL graphics is unavailable." when there is no context, or the
    // renderer's sentence when a frame fails.
    std::string error;
    Renderer::Statistics statistics;
    // CPU time the render thread spent on the frame, reading the picture back included.
    double cpuSeconds = 0.0;
};

// What became of a snapshot a view submitted.
enum class Submission {
    handedOver,  // the render thread will draw it
    replaced,    // it took the place of a waiting snapshot, which will not be drawn
    unchanged,   // it draws the last submitted picture: nothing to do
    unavailable, // there is no context (the view heard why once), or the thread stopped
};

// The thread that draws: it owns the process's OpenGL context, its one GPU cache and one renderer,
// and draws the snapshots its views hand over, each view into a target of its own that holds the
// snapshot's region (not the whole picture). A target grows when a region outgrows it, with room
// to spare, and shrinks only once regions have stayed far smaller for a while, so that a region
// that changes with every frame makes no new target. Nothing of the context is touched on any
// other thread.
//
// The context is made on the thread when it starts. When it cannot be made, or the renderer cannot
// work with it, every view is told "OpenGL graphics is unavailable." once and nothing is drawn.
class RenderThread {
public:
    // Makes the context, on the render thread. Throws (RenderError) or gives null when it cannot.
    using ContextFactory = std::function<std::unique_ptr<OffscreenContext>()>;

    struct Options {
        // OffscreenContext::create when empty.
        ContextFactory makeContext;
        // Settings of the renderer (the background and the sky come with each snapshot).
        Renderer::Settings settings;
        // Runs on the render thread before each frame is drawn; for tests that hold a frame back.
        std::function<void()> beforeFrame;
    };

    static constexpr const char* kUnavailable = "OpenGL graphics is unavailable.";

    explicit RenderThread(Options options = {});
    // Stops and joins the thread (see stop()).
    ~RenderThread();

    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    // The process's render thread: the one still alive, or a new one. It lives as long as someone
    // holds it (every view does); the program keeps one for its whole run so that the context is
    // made once.
    static std::shared_ptr<RenderThread> shared();

    // Waits until no view has a frame waiting or being drawn (for tests and benchmarks).
    void waitUntilIdle();
    // Stops the thread: the frame being drawn is finished and thrown away, the waiting ones are
    // dropped, the GL objects and the context are freed on the thread, and no view hears from it
    // again. Views submitted to afterwards are ignored. Idempotent.
    void stop();

    // Frames drawn since the thread started (skipped and failed ones do not count).
    std::uint64_t framesDrawn() const;
    // The GL_RENDERER text of the thread's context (such as "llvmpipe (LLVM 15.0.6, 256 bits)"), or
    // empty before the context exists or when it could not be made.
    std::string rendererName() const;

private:
    friend class RenderView;
    struct Channel;
    class Channels;

    void attach(const std::shared_ptr<Channel>& channel);
    void detach(const std::shared_ptr<Channel>& channel);
    // Hands the channel's filled buffer over as its waiting snapshot.
    Submission submit(const std::shared_ptr<Channel>& channel);

    void run();
    bool start();
    std::shared_ptr<Channel> nextWork();
    void drawFrame(const std::shared_ptr<Channel>& channel);
    void fitTarget(Channel& channel, const SceneSnapshot& snapshot);
    void reportFailure(Channel& channel, const std::string& text);
    static void deliver(Channel& channel, RenderedFrame&& frame);
    static void deliverReady(std::uint64_t channelNumber);

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::shared_ptr<Channel>> channels_;
    std::vector<std::shared_ptr<Channel>> closing_; // views gone whose targets the thread frees
    std::size_t nextChannel_ = 0;                   // where the round of views starts looking for work
    bool stopping_ = false;
    bool failed_ = false;
    bool busy_ = false;     // a frame is being drawn
    bool finished_ = false; // the thread has freed its GL objects and ends
    std::uint64_t framesDrawn_ = 0;
    std::string rendererName_;
    // The thread's own; made and freed on it.
    std::unique_ptr<OffscreenContext> context_;
    std::unique_ptr<Renderer> renderer_;
    std::thread thread_;
};

} // namespace platform::gl
