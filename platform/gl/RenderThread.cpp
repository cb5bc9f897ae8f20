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
#include <unordered_map>

namespace platform::gl {

namespace {

constexpr int kBuffers = 3;
constexpr int kNone = -1;
// Picture buffers a view keeps for reuse: the one the window shows, one on its way to it and one
// being drawn, and one to spare for a main loop that is late.
constexpr std::size_t kKeptImages = 4;

double threadSeconds() { return SystemCpuClock::shared().threadTime().value_or(0.0); }

// A target's room for a region: the region's sides with a quarter and 32 pixels to spare, rounded
// up to 64 pixels, never beyond the picture's own.
int roomFor(int side, int pictureSide) {
    const int roomy = side + side / 4 + 32;
    return std::max(side, std::min(pictureSide, (roomy + 63) / 64 * 64));
}

// Frames in a row whose region would fit a quarter of the target before it is made smaller.
constexpr int kShrinkAfterFrames = 90;

// The picture of a snapshot with nothing to draw.
std::shared_ptr<const RGBA8Image> emptyImage() {
    static const std::shared_ptr<const RGBA8Image> empty = [] {
        auto image = std::make_shared<RGBA8Image>();
        image->premultiplied = true;
        image->order = ChannelOrder::argb32;
        return image;
    }();
    return empty;
}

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
    int smallFrames = 0; // frames in a row whose region the target holds four times over
    // The view's picture buffers. One is free once the pool's is the only pointer to it left: the
    // frames and the window that held it have let go, so nothing reads it any more.
    std::vector<std::shared_ptr<RGBA8Image>> images;
    std::size_t nextForgotten = 0;

    // The number the view's deliveries find the channel by (see Channels below).
    std::uint64_t number = 0;
    // Frames drawn and not yet given to the callback, oldest first, and whether a delivery is
    // posted that will give them (or is giving a batch of them now). Under deliveryMutex, which the
    // main thread takes without the thread's (the thread may be gone).
    std::mutex deliveryMutex;
    std::vector<RenderedFrame> ready;
    bool deliveryPosted = false;
    // Main thread only: the batch a delivery gives, swapped with ready so that neither allocates
    // once both have room.
    std::vector<RenderedFrame> delivering;

    Channel() {
        ready.reserve(kKeptImages);
        delivering.reserve(kKeptImages);
    }

    // A buffer to draw the next picture into.
    std::shared_ptr<RGBA8Image> freeImage() {
        for (const auto& image : images)
            if (image.use_count() == 1) {
                // The count fell to one when the last other holder released its pointer (an
                // acquire-release step); this fence orders that holder's reads of the pixels before
                // the writes to come.
                std::atomic_thread_fence(std::memory_order_acquire);
                return image;
            }
        auto image = std::make_shared<RGBA8Image>();
        if (images.size() < kKeptImages)
            images.push_back(image);
        else // all held: the pool forgets one, whose holders still free it
            images[nextForgotten++ % kKeptImages] = image;
        return image;
    }
};

// The live views' channels by number. A delivery posted to a main loop carries only the number: a
// closure that small is kept inside its std::function, so posting a frame allocates nothing (in a
// loop whose queue does not either), and it finds nothing once the view is gone.
class RenderThread::Channels {
public:
    static Channels& shared() {
        static Channels& channels = *new Channels; // never destroyed: views may outlive statics
        return channels;
    }
    std::uint64_t add(const std::shared_ptr<Channel>& channel) {
        const std::lock_guard lock(mutex_);
        channels_.emplace(++last_, channel);
        return last_;
    }
    void remove(std::uint64_t number) {
        const std::lock_guard lock(mutex_);
        channels_.erase(number);
    }
    std::shared_ptr<Channel> find(std::uint64_t number) {
        const std::lock_guard lock(mutex_);
        const auto found = channels_.find(number);
        return found == channels_.end() ? nullptr : found->second.lock();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::weak_ptr<Channel>> channels_;
    std::uint64_t last_ = 0;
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
    if (failed_) reportFailure(*channel, kUnavailable);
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
void RenderThread::reportFailure(Channel& channel, const std::string& text) {
    if (channel.failureReported || !channel.live) return;
    channel.failureReported = true;
    RenderedFrame frame;
    frame.error = text;
    deliver(channel, std::move(frame));
}

// Queues the frame for the view's callback on the main loop, posting a delivery unless one is on
// its way. Called under the thread's mutex with the view live: a view that detaches afterwards may
// let its main loop go, so the loop is only used while the view is known to be live, and the post
// comes after the delivery lock is let go (the main thread takes that one on its own). Posting never
// blocks.
void RenderThread::deliver(Channel& channel, RenderedFrame&& frame) {
    {
        const std::lock_guard lock(channel.deliveryMutex);
        channel.ready.push_back(std::move(frame));
        if (channel.deliveryPosted) return;
        channel.deliveryPosted = true;
    }
    channel.loop->post([number = channel.number] { deliverReady(number); });
}

// On the main loop: the frames waiting when the delivery starts reach the view's callback in order,
// unless the view or the thread is gone by then. Frames drawn meanwhile (a callback that submits
// again, a render thread that keeps up) wait for a delivery posted after this one, so the loop gets
// its turn between batches. A failed frame clears what an unchanged snapshot is compared with, so
// the next one tries again.
void RenderThread::deliverReady(std::uint64_t channelNumber) {
    const std::shared_ptr<Channel> channel = Channels::shared().find(channelNumber);
    if (!channel) return;
    Channel& c = *channel;
    // Taken out of the channel while the callbacks run, whatever they do, and put back for reuse.
    std::vector<RenderedFrame> batch = std::move(c.delivering);
    {
        const std::lock_guard lock(c.deliveryMutex);
        batch.swap(c.ready);
    }
    for (const RenderedFrame& frame : batch) {
        if (!c.live || !c.callback) break;
        if (!frame.error.empty()) c.lastSubmitted = kNone;
        // The callback may destroy the view, and with it the callback: it runs from a local.
        RenderView::FrameCallback callback = std::move(c.callback);
        callback(frame);
        if (c.live && !c.callback) c.callback = std::move(callback);
    }
    batch.clear(); // lets go of the pictures, so that their buffers are free again
    c.delivering = std::move(batch);
    {
        const std::lock_guard lock(c.deliveryMutex);
        if (c.ready.empty() || !c.live) {
            c.ready.clear();
            c.deliveryPosted = false;
            return;
        }
    }
    // On the main thread with the view live: its loop is still there.
    c.loop->post([channelNumber] { deliverReady(channelNumber); });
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
        reportFailure(*channel, kUnavailable);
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

// A target that holds the region: the one the channel has, unless the region outgrows it or has
// long been far smaller than it.
void RenderThread::fitTarget(Channel& c, const SceneSnapshot& snapshot) {
    const PixelRect& region = snapshot.region();
    if (snapshot.width() > 16384 || snapshot.height() > 16384)
        throw RenderError("A picture of " + std::to_string(snapshot.width()) + " by " +
                          std::to_string(snapshot.height()) + " pixels cannot be drawn.");
    const int roomWidth = roomFor(region.width, snapshot.width());
    const int roomHeight = roomFor(region.height, snapshot.height());
    if (c.target && region.width <= c.target->width() && region.height <= c.target->height()) {
        const bool small = static_cast<long long>(roomWidth) * roomHeight * 4 <=
                           static_cast<long long>(c.target->width()) * c.target->height();
        c.smallFrames = small ? c.smallFrames + 1 : 0;
        if (c.smallFrames < kShrinkAfterFrames) return;
    }
    c.smallFrames = 0;
    c.target.reset();
    c.target = std::make_unique<RenderTarget>(context_->functions(), roomWidth, roomHeight);
}

// Draws the channel's snapshot's region into its target and reads it back into one of the view's
// free buffers.
void RenderThread::drawFrame(const std::shared_ptr<Channel>& channel) {
    if (options_.beforeFrame) options_.beforeFrame();
    Channel& c = *channel;
    const SceneSnapshot& snapshot = c.buffers[c.drawing];
    RenderedFrame frame;
    frame.sequence = c.drawingSequence;
    frame.pictureWidth = snapshot.width();
    frame.pictureHeight = snapshot.height();
    frame.region = snapshot.region();
    const double before = threadSeconds();
    try {
        if (snapshot.isDrawable() && !snapshot.region().isEmpty()) {
            fitTarget(c, snapshot);
            renderer_->render(snapshot, *c.target);
            frame.statistics = renderer_->lastFrame();
            std::shared_ptr<RGBA8Image> image = c.freeImage();
            // The buffers reserve the target's room, so that regions it holds need no new ones.
            c.target->readPixels(*image, ChannelOrder::argb32, frame.region.width, frame.region.height,
                                 static_cast<std::size_t>(c.target->width()) * c.target->height() * 4);
            frame.image = std::move(image);
        } else {
            frame.image = emptyImage();
        }
    } catch (const std::exception& error) {
        c.target.reset();
        frame.image.reset();
        frame.error = error.what();
    }
    frame.cpuSeconds = threadSeconds() - before;
    const std::lock_guard lock(mutex_);
    if (frame.image) ++framesDrawn_;
    if (stopping_ || !c.live) return;
    deliver(c, std::move(frame));
}

// ---- RenderView ---------------------------------------------------------------------------------

RenderView::RenderView(std::shared_ptr<RenderThread> thread, MainLoop& loop, FrameCallback onFrame)
    : thread_(std::move(thread)), channel_(std::make_shared<RenderThread::Channel>()) {
    channel_->loop = &loop;
    channel_->callback = std::move(onFrame);
    channel_->number = RenderThread::Channels::shared().add(channel_);
    thread_->attach(channel_);
}

RenderView::~RenderView() {
    RenderThread::Channels::shared().remove(channel_->number);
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
