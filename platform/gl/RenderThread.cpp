#include "platform/gl/RenderThread.h"

#include "platform/core/CpuClock.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Thread.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/RenderView.h"
#include "platform/gl/SoftwareRendering.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace platform::gl {

namespace {

constexpr int kBuffers = 3;
constexpr int kNone = -1;

double threadSeconds() { return SystemCpuClock::shared().threadTime().value_or(0.0); }

} // namespace

// What a view and the render thread share. The buffers are filled on the main thread and read on
// the render thread; which is which is settled under the thread's mutex, so that the one being
// filled is never the one waiting or being drawn.
struct RenderThread::Channel {
    MainLoop* loop = nullptr;
    SceneSnapshot buffers[kBuffers];
    // False once the view is gone or the thread stopped: nothing is delivered after that.
    std::atomic<bool> live{true};

    // Main thread only.
    RenderView::FrameCallback callback;
    int filling = 0;
    int lastSubmitted = kNone; // waiting, being drawn or drawn; what an unchanged snapshot equals
    std::uint64_t submitted = 0;
    std::shared_ptr<EnvironmentResource> environment;
    float environmentIntensityExponent = 0.0f;

    // Under the thread's mutex.
    int waiting = kNone;
    int drawing = kNone;
    std::uint64_t waitingSequence = 0;
    std::uint64_t drawingSequence = 0;
    bool failureReported = false;

    // Render thread only.
    std::unique_ptr<RenderTarget> target;
};

// ---- RenderThread -------------------------------------------------------------------------------

RenderThread::RenderThread(Options options) : options_(std::move(options)) {
    // Set here, before the thread exists: the context made on it would otherwise write the
    // environment while this thread may read it.
    prepareSoftwareRendering();
    thread_ = startThread([this] { run(); });
}

RenderThread::~RenderThread() { stop(); }

std::shared_ptr<RenderThread> RenderThread::shared() {
    static std::mutex mutex;
    static std::weak_ptr<RenderThread> instance;
    const std::lock_guard lock(mutex);
    std::shared_ptr<RenderThread> thread = instance.lock();
    if (!thread) {
        thread = std::make_shared<RenderThread>();
        instance = thread;
    }
    return thread;
}

void RenderThread::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& channel : channels_) {
            channel->live = false;
            channel->waiting = kNone;
        }
    }
    wake_.notify_all();
    idle_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RenderThread::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] {
        return stopping_ || (!busy_ && std::none_of(channels_.begin(), channels_.end(),
                                                    [](const auto& channel) { return channel->waiting != kNone; }));
    });
}

std::string RenderThread::rendererName() const {
    const std::lock_guard lock(mutex_);
    return rendererName_;
}

std::uint64_t RenderThread::framesDrawn() const {
    const std::lock_guard lock(mutex_);
    return framesDrawn_;
}

void RenderThread::attach(const std::shared_ptr<Channel>& channel) {
    const std::lock_guard lock(mutex_);
    if (stopping_) channel->live = false;
    channels_.push_back(channel);
    if (failed_) reportFailure(channel, kUnavailable);
}

// The view is going: its target is freed on the render thread, which still holds the channel if it
// is drawing for it.
void RenderThread::detach(const std::shared_ptr<Channel>& channel) {
    {
        const std::lock_guard lock(mutex_);
        channel->live = false;
        channel->waiting = kNone;
        channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
        if (!finished_) closing_.push_back(channel);
    }
    wake_.notify_all();
    idle_.notify_all();
}

Submission RenderThread::submit(const std::shared_ptr<Channel>& channel) {
    Channel& c = *channel;
    Submission result;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || failed_) return Submission::unavailable;
        result = c.waiting == kNone ? Submission::handedOver : Submission::replaced;
        c.waiting = c.filling;
        c.waitingSequence = ++c.submitted;
        c.lastSubmitted = c.filling;
        for (int i = 0; i < kBuffers; ++i)
            if (i != c.waiting && i != c.drawing) {
                c.filling = i;
                break;
            }
    }
    wake_.notify_one();
    return result;
}

// Posts the failure to the view once.
void RenderThread::reportFailure(const std::shared_ptr<Channel>& channel, const std::string& text) {
    if (channel->failureReported || !channel->live) return;
    channel->failureReported = true;
    auto frame = std::make_shared<RenderedFrame>();
    frame->error = text;
    deliver(channel, std::move(frame));
}

// The frame reaches the view's callback on the main loop, unless the view or the thread is gone by
// then. A failed frame clears what an unchanged snapshot is compared with, so the next one tries
// again.
void RenderThread::deliver(const std::shared_ptr<Channel>& channel, std::shared_ptr<const RenderedFrame> frame) {
    channel->loop->post([channel, frame = std::move(frame)] {
        Channel& c = *channel;
        if (!c.live || !c.callback) return;
        if (!frame->error.empty()) c.lastSubmitted = kNone;
        // The callback may destroy the view, and with it the callback: it runs from a local.
        RenderView::FrameCallback callback = std::move(c.callback);
        callback(*frame);
        if (c.live && !c.callback) c.callback = std::move(callback);
    });
}

// Makes the context and the renderer; on failure every view hears why and the thread has nothing
// more to do.
bool RenderThread::start() {
    try {
        context_ = options_.makeContext ? options_.makeContext() : OffscreenContext::create();
        if (context_) {
            renderer_ = std::make_unique<Renderer>(context_->loader());
            renderer_->settings = options_.settings;
            const std::lock_guard lock(mutex_);
            rendererName_ = renderer_->functions().renderer;
            return true;
        }
    } catch (const std::exception&) {}
    renderer_.reset();
    context_.reset();
    const std::lock_guard lock(mutex_);
    failed_ = true;
    for (const auto& channel : channels_) {
        channel->waiting = kNone;
        reportFailure(channel, kUnavailable);
    }
    idle_.notify_all();
    return false;
}

void RenderThread::run() {
    const bool started = start();
    std::unique_lock lock(mutex_);
    while (started) {
        wake_.wait(lock, [&] {
            return stopping_ || !closing_.empty() ||
                   std::any_of(channels_.begin(), channels_.end(),
                               [](const auto& channel) { return channel->waiting != kNone; });
        });
        if (stopping_) break;
        for (const auto& channel : closing_) channel->target.reset();
        closing_.clear();
        std::shared_ptr<Channel> channel = nextWork();
        if (!channel) continue;
        channel->drawing = channel->waiting;
        channel->drawingSequence = channel->waitingSequence;
        channel->waiting = kNone;
        busy_ = true;
        lock.unlock();
        drawFrame(channel);
        lock.lock();
        channel->drawing = kNone;
        busy_ = false;
        idle_.notify_all();
    }
    for (const auto& channel : channels_) channel->target.reset();
    for (const auto& channel : closing_) channel->target.reset();
    closing_.clear();
    finished_ = true;
    lock.unlock();
    renderer_.reset();
    context_.reset();
    idle_.notify_all();
}

// The next view with a snapshot waiting, taking the views in turn so that none waits on another.
std::shared_ptr<RenderThread::Channel> RenderThread::nextWork() {
    const std::size_t count = channels_.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = (nextChannel_ + k) % count;
        if (channels_[i]->waiting != kNone) {
            nextChannel_ = i + 1;
            return channels_[i];
        }
    }
    return nullptr;
}

// Draws the channel's snapshot into its target (made again when the size changes) and reads the
// picture back.
void RenderThread::drawFrame(const std::shared_ptr<Channel>& channel) {
    if (options_.beforeFrame) options_.beforeFrame();
    Channel& c = *channel;
    const SceneSnapshot& snapshot = c.buffers[c.drawing];
    auto frame = std::make_shared<RenderedFrame>();
    frame->sequence = c.drawingSequence;
    const double before = threadSeconds();
    try {
        if (snapshot.isDrawable()) {
            if (!c.target || c.target->width() != snapshot.width() || c.target->height() != snapshot.height()) {
                c.target.reset();
                c.target = std::make_unique<RenderTarget>(context_->functions(), snapshot.width(), snapshot.height());
            }
            renderer_->render(snapshot, *c.target);
            frame->statistics = renderer_->lastFrame();
            frame->image = std::make_shared<const RGBA8Image>(c.target->readPixels());
        } else {
            auto empty = std::make_shared<RGBA8Image>();
            empty->premultiplied = true;
            frame->image = std::move(empty);
        }
    } catch (const std::exception& error) {
        c.target.reset();
        frame->error = error.what();
    }
    frame->cpuSeconds = threadSeconds() - before;
    {
        const std::lock_guard lock(mutex_);
        if (frame->image) ++framesDrawn_;
        if (stopping_ || !c.live) return;
        // Posted under the lock: a view that detaches afterwards may let its main loop go, so the
        // loop is only used while the view is known to be live. Posting never blocks.
        deliver(channel, std::move(frame));
    }
}

// ---- RenderView ---------------------------------------------------------------------------------

RenderView::RenderView(std::shared_ptr<RenderThread> thread, MainLoop& loop, FrameCallback onFrame)
    : thread_(std::move(thread)), channel_(std::make_shared<RenderThread::Channel>()) {
    channel_->loop = &loop;
    channel_->callback = std::move(onFrame);
    thread_->attach(channel_);
}

RenderView::~RenderView() {
    thread_->detach(channel_);
    channel_->callback = nullptr;
}

SceneSnapshot& RenderView::snapshot() { return channel_->buffers[channel_->filling]; }

RenderView::Submission RenderView::submit() {
    RenderThread::Channel& c = *channel_;
    SceneSnapshot& filled = c.buffers[c.filling];
    filled.environment = c.environment;
    filled.environmentIntensityExponent = c.environmentIntensityExponent;
    // The last submitted buffer is only read, here and on the render thread, until a later
    // submit lets it go.
    if (c.lastSubmitted != kNone && filled.drawsSameAs(c.buffers[c.lastSubmitted])) return Submission::unchanged;
    return thread_->submit(channel_);
}

RenderView::Submission RenderView::submit(const Entity& root, const PerspectiveCamera& camera, int width, int height,
                                          Color background) {
    snapshot().capture(root, camera, width, height, background);
    return submit();
}

void RenderView::setEnvironment(std::shared_ptr<EnvironmentResource> environment, float intensityExponent) {
    channel_->environment = std::move(environment);
    channel_->environmentIntensityExponent = intensityExponent;
}

std::uint64_t RenderView::submitted() const { return channel_->submitted; }

} // namespace platform::gl
