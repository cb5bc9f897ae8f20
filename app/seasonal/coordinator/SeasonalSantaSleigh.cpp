/*
 * Draws a sleigh's flight into a layer and makes the rigs for such sleighs ahead of time. A
 * preparation readies the shared template, then has the supply make a rig in the background;
 * presenting a sleigh takes that rig and has the next one started. The sleigh gets its place and
 * pose through update(), submits pictures to the render thread and puts the finished images into
 * its layer in onFrame(). A paced sleigh also runs a frame driver, whose ticks step the owner
 * before a picture is considered. After destroy() or a failed frame no more pictures are
 * submitted.
 */
#include "app/seasonal/coordinator/SeasonalSantaSleigh.h"

#include "app/stage/PetPerformanceCapture.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Task.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

namespace tumbletoe {
namespace {

// cos 0.16 and sin 0.16: the camera is raised by 0.16 radian.
constexpr float cosRaise = 0.98722726f;
constexpr float sinRaise = 0.15931821f;
// 2 tan 5 degrees: the padded height fills a 10-degree vertical field of view.
constexpr float fieldHeight = 0.17497732f;
constexpr float pi = 3.14159265358979f;

// The comparisons are strict: a frame that merely touches an edge, such as x = -200 with a width
// of 200, is out of view, and so is an empty one.
bool intersects(const SeasonalRect& a, SeasonalSize size) {
    return a.width > 0 && a.height > 0 && size.width > 0 && size.height > 0 && a.x < size.width && a.x + a.width > 0 &&
           a.y < size.height && a.y + a.height > 0;
}

std::shared_ptr<platform::DirectionalLight> light(std::uint32_t rgb, float intensity, glm::vec3 from) {
    auto result = std::make_shared<platform::DirectionalLight>();
    result->light.color = platform::Color::rgb(rgb);
    result->light.intensity = intensity;
    result->shadow.reset();
    result->look(glm::vec3(0.0f), from, glm::vec3(0, 1, 0), nullptr);
    return result;
}

} // namespace

SeasonalSantaSleigh::SeasonalSantaSleigh(SeasonalSantaPlacement placement, const SeasonalSleighServices& services,
                                         const std::optional<SantaScene::Template>& prepared)
    : SeasonalSantaSleigh(std::move(placement), services, SantaFlightRig::make(prepared)) {}

SeasonalSantaSleigh::SeasonalSantaSleigh(SeasonalSantaPlacement placement, const SeasonalSleighServices& services,
                                         SantaFlightRig::Parts rig)
    : placement_(std::move(placement)), paced_(services.paced), layer_(std::make_shared<platform::layers::Layer>()),
      stage_(std::make_shared<platform::Entity>("stage")), content_(std::make_shared<platform::Entity>("content")),
      camera_(std::make_shared<platform::PerspectiveCamera>()), self_(std::make_shared<SeasonalSantaSleigh*>(this)) {
    if (!services.loop || !services.clock || !services.thread)
        throw std::invalid_argument("the sleigh needs a loop, a clock and a render thread");
    displayID = placement_.displayID;
    layer_->setFrame({0, 0, initialWidth, initialHeight});
    layer_->setContentsGravity(platform::layers::ContentsGravity::resize);
    // Hidden until update() has given the layer a frame that meets the viewport.
    layer_->setHidden(true);
    rig_ = std::make_unique<SantaFlightRig>(*content_, std::move(rig));
    stage_->addChild(content_);
    stage_->addChild(camera_);
    fitCamera();
    stage_->addChild(light(0xFFF2DF, 1550, {-8, 12, 10}));
    stage_->addChild(light(0xE8F0FF, 600, {7, 5, 9}));
    stage_->addChild(light(0xDDE9FF, 950, {-2, 9, -8}));

    // The callback holds self_ weakly, so a frame delivered after the sleigh is gone finds nothing
    // to call.
    view_ = std::make_unique<platform::gl::RenderView>(
        services.thread, *services.loop, [weak = std::weak_ptr(self_)](const platform::gl::RenderedFrame& frame) {
            if (const auto self = weak.lock()) (*self)->onFrame(frame);
        });
    if (paced_) driver_ = std::make_unique<platform::FrameDriver>(*services.loop, *services.clock);
    // Behind the particles.
    if (placement_.parent) {
        if (placement_.below)
            placement_.parent->insertSublayer(layer_, *placement_.below);
        else
            placement_.parent->addSublayer(layer_);
    }
}

SeasonalSantaSleigh::~SeasonalSantaSleigh() { destroy(); }

void SeasonalSantaSleigh::fitCamera() {
    const platform::BoundingBox bounds = rig_->root()->visualBounds(true, content_.get(), false);
    center_ = bounds.center();
    const glm::vec3 e = bounds.extents();
    const float paddedWidth = std::max(rig_->width(), 1.0f) * 1.12f;
    // The height of the bounds as the raised camera sees it, part of the depth showing as height:
    // 4 high and 5 deep give about 3.95 + 0.80 = 4.75.
    const float seenHeight = e.y * cosRaise + e.z * sinRaise;
    const float paddedHeight = std::max({rig_->height(), seenHeight, 1.0f}) * 1.16f;
    aspect_ = static_cast<double>(paddedWidth / paddedHeight);
    // A padded height of 11.6 puts the camera about 66.3 away, where that height just fills the
    // field of view; the far plane is then 1000, as four distances are less.
    const float distance = paddedHeight / fieldHeight;
    camera_->camera.near = 0.01f;
    camera_->camera.far = std::max(4 * distance, 1000.0f);
    camera_->camera.fieldOfViewInDegrees = 10;
    camera_->look(glm::vec3(0.0f), glm::vec3(0, distance * sinRaise, distance * cosRaise), glm::vec3(0, 1, 0), nullptr);
}

void SeasonalSantaSleigh::setInterval(std::optional<double> interval) {
    // An unpaced sleigh has no driver, so it must return here; its interval_ stays empty.
    if (!paced_ || destroyed_ || interval == interval_) return;
    const bool wasRunning = interval_.has_value();
    interval_ = interval;
    if (!interval) {
        driver_->stop();
        return;
    }
    // A running driver just changes its pace; one that was stopped by an empty interval has to be
    // started again with its callback.
    if (wasRunning)
        driver_->setPreferredInterval(interval);
    else
        driver_->start(interval, [this](const platform::FrameTick& tick) { onTick(tick); });
}

void SeasonalSantaSleigh::onTick(const platform::FrameTick& tick) {
    if (destroyed_ || broken_) return;
    // The coordinator's step poses the rig through update(); the frame follows.
    if (tick.step > 0 && placement_.advance) {
        // The step may end the flight and destroy this sleigh. The weak pointer is a local and can
        // still be asked then, so it is tested before the member destroyed_ is read.
        const auto alive = std::weak_ptr(self_);
        placement_.advance(tick.step);
        if (alive.expired() || destroyed_) return;
    }
    if (layer_->isHidden()) return;
    // A new picture once the pose has moved on far enough; the steps between only move the layer.
    const bool due = !lastDrawnPose_ || !lastPoseTime_ || *lastPoseTime_ < *lastDrawnPose_ ||
                     *lastPoseTime_ - *lastDrawnPose_ >= pictureSpacing;
    // A pose time below the drawn one counts as due too; by the difference alone it would be
    // negative, and the old picture would stay until the time had caught up.
    if (due) render();
}

SeasonalRect SeasonalSantaSleigh::wholeFrame(const SeasonalRect& rect) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height))
        return rect;
    // The size goes through pixels(), as it does again in render(), so the layer and its picture
    // are sized by one rule.
    return {std::round(rect.x), std::round(rect.y), static_cast<double>(pixels(rect.width)),
            static_cast<double>(pixels(rect.height))};
}

void SeasonalSantaSleigh::update(const SeasonalFlight& flight, SeasonalSize viewport) {
    if (destroyed_) return;
    const SeasonalRect rect = wholeFrame(flight.frame(viewport, aspect_));
    const SeasonalRect current = layer_->frame();
    if (current.width != rect.width || current.height != rect.height || current.x != rect.x || current.y != rect.y)
        layer_->setFrame(rect);
    const bool visible = intersects(rect, viewport);
    bool wanted = false;
    // Equal values mean the layer is in the wrong state: in view but hidden, or out of view but
    // shown. One that comes into view wants a picture even if its pose is unchanged.
    if (visible == layer_->isHidden()) {
        layer_->setHidden(!visible);
        wanted = visible;
    }
    if (visible) {
        if (!lastFacing_ || *lastFacing_ != flight.leftToRight) {
            const glm::quat turn = glm::angleAxis(flight.leftToRight ? 0.0f : pi, glm::vec3(0, 1, 0));
            content_->setOrientation(turn);
            // The turn is about the origin, so it carries an off-centre rig away. A centre of (1,
            // 2, 0) turned by pi lands on (-1, 2, 0), and the position (1, -2, 0) brings it back
            // to the origin, where the camera looks.
            content_->setPosition(-(turn * center_));
            lastFacing_ = flight.leftToRight;
            wanted = true;
        }
        // A repeated elapsed time, as while the scene stands still, leaves the rig alone and asks
        // for no picture.
        if (!lastPoseTime_ || *lastPoseTime_ != flight.elapsed) {
            rig_->update(flight.elapsed);
            lastPoseTime_ = flight.elapsed;
            // A paced sleigh that runs draws on its own ticks; otherwise this pose is drawn now.
            wanted = wanted || !paced_ || !running || !interval_;
        }
    }
    if (wanted && visible) render();
}

void SeasonalSantaSleigh::render() {
    if (destroyed_ || broken_ || !view_) return;
    const SeasonalRect rect = layer_->frame();
    PetPerformanceCapture::measure(PetPerformanceCapture::Section::sleighSubmit, [&] {
        view_->submit(*stage_, *camera_, pixels(rect.width), pixels(rect.height), platform::Color::clear());
    });
    ++submissions_;
    // A pose counts as drawn once it is submitted, not when its image arrives, so ticks in between
    // don't submit it again.
    lastDrawnPose_ = lastPoseTime_;
}

void SeasonalSantaSleigh::onFrame(const platform::gl::RenderedFrame& frame) {
    if (destroyed_ || broken_) return;
    // A frame without an image is a failure even when it brings no error text; the handler then
    // gets kUnavailable. broken_ is set before the handler runs, so the failure is told once.
    if (!frame.error.empty() || !frame.image) {
        broken_ = true;
        if (driver_) driver_->stop();
        if (placement_.failed) {
            // Called through a copy, because the handler may destroy the sleigh and placement_
            // with it.
            const auto failed = placement_.failed;
            failed(frame.error.empty() ? std::string(platform::gl::RenderThread::kUnavailable) : frame.error);
        }
        return;
    }
    ++frames_;
    layer_->setContents(frame.image);
    if (placement_.redraw) {
        const auto redraw = placement_.redraw;
        redraw();
    }
}

void SeasonalSantaSleigh::destroy() {
    if (destroyed_) return;
    // Set first, so that a call arriving during the teardown returns early, and so that the
    // destructor does nothing after an explicit destroy(). The driver and the view go before the
    // rig they draw.
    destroyed_ = true;
    if (driver_) driver_->stop();
    driver_.reset();
    view_.reset();
    layer_->removeFromSuperlayer();
    if (rig_) rig_->destroy();
}

void SeasonalSantaScenes::prepare(std::stop_token stop, std::function<void(std::optional<std::string>)> done) {
    platform::TaskHandle<void> task = platform::startTask(tasks_, SantaScene::prepare());
    auto callback = std::make_shared<std::stop_callback<std::function<void()>>>(
        stop, std::function<void()>([task] { task.cancel(); }));
    // Capturing the stop callback keeps it registered until the task has finished; dropped
    // earlier, a stop request would no longer cancel the task.
    task.whenFinished([task, callback, stop, rigs = std::weak_ptr(rigs_), done = std::move(done)] {
        std::optional<std::string> error;
        try {
            task.result();
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        const auto supply = rigs.lock();
        // A failed or stopped preparation, or one whose supply is gone, makes no rig but still
        // calls done, with the error if there is one.
        if (error || stop.stop_requested() || !supply) {
            done(std::move(error));
            return;
        }
        // The first flight's rig, so that no flight makes one on the main thread. A refusal is
        // kept for the flight, which reports it.
        supply->fill(SantaScene::preparedTemplate(), [done](bool) { done(std::nullopt); });
    });
}

std::unique_ptr<SeasonalSantaPresentation> SeasonalSantaScenes::present(SeasonalSantaPlacement placement) {
    // take() rethrows a kept refusal, so present() can throw before any sleigh exists.
    return std::make_unique<SeasonalSantaSleigh>(std::move(placement), sleighs_,
                                                 rigs_->take(SantaScene::preparedTemplate()));
}

bool SantaRigSupply::isFrom(const std::optional<SantaScene::Template>& from) const {
    if (!from || !from->entity || state_->source.expired()) return false;
    // Compares ownership, not addresses: the weak source holds no template alive, and another
    // entity made later at the same address does not match.
    const std::weak_ptr<const platform::Entity> entity = from->entity;
    return !state_->source.owner_before(entity) && !entity.owner_before(state_->source);
}

bool SantaRigSupply::isPrimed(const std::optional<SantaScene::Template>& from) const {
    return isFrom(from) && state_->primed;
}

bool SantaRigSupply::isReady(const std::optional<SantaScene::Template>& from) const {
    // A kept refusal counts as ready too, as it answers take() without another attempt.
    return isFrom(from) && state_->job == 0 && (state_->parts || state_->refusal);
}

void SantaRigSupply::discard() {
    State& state = *state_;
    // Cancelling may come too late for a job that is already finishing. With the generation moved
    // from 5 to 6, the outcome of job 5 no longer matches and is dropped.
    ++state.generation;
    if (state.job != 0 && work_) work_->cancel(state.job);
    state.job = 0;
    state.source.reset();
    state.primed = false;
    state.parts.reset();
    state.refusal = nullptr;
}

void SantaRigSupply::fill(const std::optional<SantaScene::Template>& from, std::function<void(bool)> done) {
    // These three are read before discard(), which clears them. Being primed and a refusal carry
    // over for the same template; a new template starts without either.
    const bool same = isFrom(from);
    const bool primed = same && state_->primed;
    const std::exception_ptr refusal = same ? state_->refusal : nullptr;
    discard();
    if (!from || !from->entity) {
        if (done) done(false);
        return;
    }
    state_->source = from->entity;
    state_->primed = primed;
    // Without background work nothing is made here: the supply counts as primed but not ready, and
    // take() makes the rig itself.
    if (!work_) {
        state_->primed = true;
        if (done) done(true);
        return;
    }
    if (refusal) {
        // The template refuses every rig the same way.
        state_->primed = true;
        state_->refusal = refusal;
        if (done) done(true);
        return;
    }

    struct Outcome {
        std::optional<SantaFlightRig::Parts> parts;
        std::exception_ptr refusal;
    };
    const std::uint64_t generation = state_->generation;
    // The state is held weakly, so an outcome may arrive after the supply is gone. done is called
    // in that case too, with false, as it is for an outdated generation.
    const auto finish = [weak = std::weak_ptr(state_), generation, done](std::optional<Outcome> outcome) {
        const auto state = weak.lock();
        const bool kept = state && state->generation == generation && outcome;
        if (kept) {
            state->job = 0;
            state->primed = true;
            state->parts = std::move(outcome->parts);
            state->refusal = outcome->refusal;
        }
        if (done) done(kept);
    };
    state_->job = work_->run(
        [source = *from](std::stop_token stop) {
            if (stop.stop_requested()) throw platform::CancellationError();
            Outcome outcome;
            try {
                outcome.parts = SantaFlightRig::make(source);
            } catch (...) {
                // A refusal by the template is an outcome worth keeping, so it is caught here; an
                // exception that leaves the job goes to the failure callback and stores nothing.
                outcome.refusal = std::current_exception();
            }
            return outcome;
        },
        [finish](Outcome outcome) { finish(std::move(outcome)); },
        [finish](std::exception_ptr) { finish(std::nullopt); });
}

SantaFlightRig::Parts SantaRigSupply::take(const std::optional<SantaScene::Template>& from) {
    if (isReady(from)) {
        // Rethrown before anything is cleared, so later calls for this template get the same
        // refusal.
        if (state_->refusal) std::rethrow_exception(state_->refusal);
        SantaFlightRig::Parts parts = std::move(*state_->parts);
        state_->parts.reset();
        // Starts the next rig, after the finished one has been moved out, since fill() discards
        // what the supply holds.
        fill(from);
        return parts;
    }
    // Nothing made ahead (no background work, or it is still busy): made now, the work in
    // progress left to make the next.
    SantaFlightRig::Parts parts = SantaFlightRig::make(from);
    // A job already making a rig from this template is left to finish; fill() would cancel it and
    // begin again.
    if (work_ && !(isFrom(from) && isMaking())) fill(from);
    return parts;
}

} // namespace tumbletoe
