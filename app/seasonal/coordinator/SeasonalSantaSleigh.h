#pragma once

#include "app/seasonal/coordinator/SeasonalSantaStage.h"
#include "app/seasonal/santa/SantaFlightRig.h"
#include "app/seasonal/santa/SantaScene.h"

#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/core/FrameDriver.h"
#include "platform/core/MainLoop.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/RenderView.h"
#include "platform/layers/Layer.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tumbletoe {

// What the sleighs render on.
struct SeasonalSleighServices {
    platform::MainLoop* loop = nullptr;
    const platform::Clock* clock = nullptr;
    std::shared_ptr<platform::gl::RenderThread> thread;
    // The paced kind (its own frame driver) rather than the one drawn on the coordinator's ticks.
    bool paced = true;
};

// The sleigh of one flight: the Santa flight rig under a turning content entity, a fixed camera
// that frames the padded rig in a 10-degree field of view from 0.16 radian above, and three
// directional lights, drawn off screen by the render thread into the contents of a layer placed in
// the display's foreground beneath the particles. The main thread hands over a snapshot of the
// pose and gets the picture back, one frame in flight (the newest snapshot wins, an unchanged one
// is not drawn again). The layer sits on whole points at the picture's size.
//
// The paced kind steps on a frame driver of its own at the interval the coordinator sets (1/30 s
// while running and visible), calling `advance` at each step, which moves the layer along the
// path; it draws a new picture at every step whose pose lies at least `pictureSpacing` of flight
// time after the one drawn last (every other step at 1/30 s, so the gallop is drawn 15 times a
// second while the sleigh moves 30 times). The other kind draws when the coordinator's ticks change
// the pose. Either draws one frame on demand when it comes into view
// or its pose changes while the scene stands still. When the renderer fails (no OpenGL context, or
// a frame that cannot be drawn) the placement's `failed` is told the sentence once and nothing more
// is drawn.
class SeasonalSantaSleigh final : public SeasonalSantaPresentation {
public:
    // The frame the view starts with, before its first placement.
    static constexpr double initialWidth = 800;
    static constexpr double initialHeight = 180;
    // The least flight time between the poses of two pictures the paced kind draws on its steps:
    // three quarters of 1/15 s, so that steps of 1/30 s that come a little early still draw every
    // other one.
    static constexpr double pictureSpacing = 0.75 / 15.0;

    // Builds the rig from the template; a rig's refusal (SantaFlightProblem) passes through, and
    // nothing is left in the parent then.
    SeasonalSantaSleigh(SeasonalSantaPlacement placement, const SeasonalSleighServices& services,
                        const std::optional<SantaScene::Template>& prepared);
    // Attaches a rig made before (SantaRigSupply).
    SeasonalSantaSleigh(SeasonalSantaPlacement placement, const SeasonalSleighServices& services,
                        SantaFlightRig::Parts rig);
    ~SeasonalSantaSleigh() override;
    SeasonalSantaSleigh(const SeasonalSantaSleigh&) = delete;
    SeasonalSantaSleigh& operator=(const SeasonalSantaSleigh&) = delete;

    bool isPaced() const override { return paced_; }
    bool isHidden() const override { return layer_->isHidden(); }
    SeasonalRect frame() const override { return layer_->frame(); }
    void setInterval(std::optional<double> interval) override;
    void update(const SeasonalFlight& flight, SeasonalSize viewport) override;
    void destroy() override;

    const std::shared_ptr<platform::layers::Layer>& layer() const { return layer_; }
    const SantaFlightRig& rig() const { return *rig_; }
    const platform::Entity& stage() const { return *stage_; }
    const platform::Entity& content() const { return *content_; }
    const platform::PerspectiveCamera& camera() const { return *camera_; }
    // Width over height of the padded rig (computed in 32-bit floats).
    double aspect() const { return aspect_; }
    glm::vec3 center() const { return center_; }
    std::optional<bool> lastFacing() const { return lastFacing_; }
    std::optional<double> lastPoseTime() const { return lastPoseTime_; }
    std::optional<double> interval() const { return interval_; }
    // Snapshots handed to the render thread, and pictures received.
    std::uint64_t submissions() const { return submissions_; }
    std::uint64_t frames() const { return frames_; }
    // The picture size the next frame is drawn at: the layer's size in pixels at the scale.
    static int pixels(double points) { return points >= 1 ? static_cast<int>(points + 0.5) : 1; }
    // The flight's rectangle on whole points, its size the picture's: the picture then lies on
    // whole pixels at its own size, and the window copies it rather than resampling it each frame
    // (a fraction of a point of the path is not seen at the sleigh's speed).
    static SeasonalRect wholeFrame(const SeasonalRect& rect);

private:
    void fitCamera();
    void render();
    void onFrame(const platform::gl::RenderedFrame& frame);
    void onTick(const platform::FrameTick& tick);

    SeasonalSantaPlacement placement_;
    bool paced_;
    std::shared_ptr<platform::layers::Layer> layer_;
    std::shared_ptr<platform::Entity> stage_;
    std::shared_ptr<platform::Entity> content_;
    std::shared_ptr<platform::PerspectiveCamera> camera_;
    std::unique_ptr<SantaFlightRig> rig_;
    glm::vec3 center_{0.0f};
    double aspect_ = 5;
    std::optional<bool> lastFacing_;
    std::optional<double> lastPoseTime_;
    std::optional<double> lastDrawnPose_; // the pose time of the last picture handed over
    std::optional<double> interval_;
    std::unique_ptr<platform::FrameDriver> driver_;
    std::unique_ptr<platform::gl::RenderView> view_;
    std::uint64_t submissions_ = 0;
    std::uint64_t frames_ = 0;
    bool destroyed_ = false;
    bool broken_ = false;
    std::shared_ptr<SeasonalSantaSleigh*> self_;
};

// Rigs made ahead of their flights. Cloning and binding the template takes some 20 ms, too long for
// one turn of the main loop, so background work makes the rig of the next flight while the scene
// waits for it, and a flight only attaches what was made. Each piece of work carries the
// generation it was started in: one that was cancelled, or that ends after the supply moved on (a
// discard, another template, the supply gone), changes nothing. Main thread.
class SantaRigSupply {
public:
    // Without background work every rig is made when it is taken.
    explicit SantaRigSupply(platform::BackgroundWork* work) : work_(work) {}
    ~SantaRigSupply() { discard(); }
    SantaRigSupply(const SantaRigSupply&) = delete;
    SantaRigSupply& operator=(const SantaRigSupply&) = delete;

    // Starts making a rig of the template, dropping one made or being made before. `done` runs on
    // the main loop when that work ends, told whether its rig (or its refusal) was kept; at once,
    // with true, when there is no background work.
    void fill(const std::optional<SantaScene::Template>& from, std::function<void(bool kept)> done = {});
    // Whether a rig of this template, or the refusal met making one, has been made since it was
    // first filled from it (another may be being made now).
    bool isPrimed(const std::optional<SantaScene::Template>& from) const;
    // Whether a rig of this template, or its refusal, is waiting to be taken.
    bool isReady(const std::optional<SantaScene::Template>& from) const;
    bool isMaking() const { return state_->job != 0; }
    // The rig made ahead of this template, and the next one started; when none is ready, one made
    // now. Throws the rig's refusal (SantaFlightProblem), kept for every later take.
    SantaFlightRig::Parts take(const std::optional<SantaScene::Template>& from);
    // Drops the rig made and cancels the one being made.
    void discard();

private:
    struct State {
        std::uint64_t generation = 0;
        platform::JobId job = 0;
        std::weak_ptr<const platform::Entity> source;
        bool primed = false;
        std::optional<SantaFlightRig::Parts> parts;
        std::exception_ptr refusal;
    };
    bool isFrom(const std::optional<SantaScene::Template>& from) const;

    platform::BackgroundWork* work_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The program's Santa scene: the prepared template of the scene (SantaScene), prepared on the
// background work through a task of its own, then the first flight's rig made from it on the same
// work before the scene counts as prepared, and sleighs over the render thread.
class SeasonalSantaScenes final : public SeasonalSantaScene {
public:
    SeasonalSantaScenes(platform::TaskEnvironment tasks, SeasonalSleighServices sleighs)
        : tasks_(tasks), sleighs_(std::move(sleighs)), rigs_(std::make_shared<SantaRigSupply>(tasks.work)) {}

    bool isPrepared() const override { return rigs_->isPrimed(SantaScene::preparedTemplate()); }
    void prepare(std::stop_token stop, std::function<void(std::optional<std::string>)> done) override;
    void release() override {
        rigs_->discard();
        SantaScene::clearTemplate();
    }
    std::unique_ptr<SeasonalSantaPresentation> present(SeasonalSantaPlacement placement) override;

private:
    platform::TaskEnvironment tasks_;
    SeasonalSleighServices sleighs_;
    std::shared_ptr<SantaRigSupply> rigs_;
};

} // namespace tumbletoe
