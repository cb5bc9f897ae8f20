#pragma once

#include "app/stage/CatAnimator.h"
#include "app/stage/PetPerformanceCapture.h"
#include "app/stage/PetRenderView.h"
#include "app/stage/PetRendererConfiguration.h"
#include "app/stage/PetRendererEvents.h"
#include "app/stage/PetRigFactory.h"
#include "platform/core/Clock.h"
#include "platform/core/FrameDriver.h"
#include "platform/core/PointerService.h"
#include "platform/core/Task.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glm/vec2.hpp>

namespace tumbletoe {

// How a renderer gets a new appearance ready before its scene shows it. The program fills it from
// the model kit's appearance preparation (the stage cannot see the model kit); tests fill it with
// their own.
struct PetAppearancePreparation {
    // A preparation's hold on what it readied (reserved palettes); called exactly once, when the
    // appearance shows or is given up.
    using Release = std::function<void()>;

    // Species, breed and coat in the settings' form, so equal appearances compare equal.
    std::function<PetRendererConfiguration(PetRendererConfiguration)> normalized;
    // The appearance a normalised configuration shows.
    std::function<std::string(const PetRendererConfiguration&)> identifier;
    // Readies the appearance (a main-loop task); none when nothing was reserved. A preparation
    // that fails or is cancelled has released what it held.
    std::function<platform::Task<std::optional<Release>>(PetRendererConfiguration)> prepare;
};

// What a renderer runs on and with; the loop, the work, the clock and the pointer must outlive it.
struct PetRendererServices {
    platform::TaskEnvironment tasks;
    const platform::Clock* clock = nullptr;
    const platform::PointerService* pointer = nullptr;
    PetRigFactory rigs;
    PetAppearancePreparation preparation;
};

// Shows one pet in one drawing view: it owns the view, the stage with its camera and the scene
// driver, paces frames on the main loop (a step only on a frame driver tick: 1/30 s, 1/24 s in the
// low, efficient and economy qualities, 1/12 s while the pet holds a quiet pose; a step covers at
// most 0.1 s in sub-steps of at most 0.05 s), samples the pointer for a pet that wants it, turns the
// scene's messages into events for its owner and describes itself for the performance capture.
//
// Configurations arrive at any time. What needs no preparation takes effect at once; a new
// appearance is prepared first by a task guarded by a generation number, so a preparation that
// was given up never lands. While an appearance is on its way `isLoading()` is true (each change
// is the event Loading), a manual action asked for meanwhile waits until the new appearance shows,
// and "leave" is taken at once in the current appearance. The change is confirmed by the scene's
// status once the rig draws the requested appearance.
//
// Created paused, shown and unconfigured; it steps only while configured, shown, unpaused and not
// failed or destroyed. An "error" message fails it for good. Main thread only; every operation does
// nothing once destroy() ran, and the destructor destroys.
class PetRenderer {
public:
    using EventSink = std::function<void(const PetRendererEvent& event)>;

    static constexpr double maximumSubstep = 0.05;
    static constexpr double pointerSampleInterval = 1.0 / 30;
    static constexpr double maximumSide = 32768;

    // viewport: the drawing area in points; each side that is not finite or not above 0 becomes 1,
    // and none is larger than maximumSide.
    PetRenderer(std::unique_ptr<PetRenderView> view, glm::dvec2 viewport, PetRendererServices services,
                EventSink onEvent);
    ~PetRenderer();
    PetRenderer(const PetRenderer&) = delete;
    PetRenderer& operator=(const PetRenderer&) = delete;

    void setVisible(bool visible);
    void setPaused(bool paused);
    // A new drawing size in points; an invalid one fails the renderer.
    void resize(double width, double height);
    void destroy();

    void configure(const PetRendererConfiguration& configuration);
    // Applies a configuration but keeps the appearance the scene shows now.
    void configureRetainedAppearance(const PetRendererConfiguration& configuration);
    // A manual action by its id ("leave", "feed" ...). Resumes a paused pet.
    void requestAction(const std::string& action);

    bool isLoading() const { return isLoading_; }
    bool isConfigured() const { return configured_; }
    bool isFailed() const { return failed_; }
    bool isDestroyed() const { return destroyed_; }
    bool isActive() const { return configured_ && visible_ && !destroyed_ && !failed_ && !paused_; }
    // Seconds between scene steps now.
    double frameInterval() const { return frameInterval_; }
    glm::dvec2 viewport() const { return viewport_; }
    const platform::PerspectiveCamera& camera() const { return *camera_; }
    const platform::Entity& stage() const { return *stage_; }
    // The scene driver, once the first configuration made it.
    const CatAnimator* animator() const { return animator_.get(); }
    const platform::FrameDriver& frameDriver() const { return frames_; }

    // Scene steps since the last call (counting on while keepCounting) and the renderer's line.
    PetPerformanceCapture::SceneSnapshot performanceSnapshot(bool keepCounting);

private:
    struct Anchor {
        PetRenderer* renderer = nullptr;
    };

    static platform::Task<void> runPreparation(std::weak_ptr<Anchor> anchor, PetAppearancePreparation preparation,
                                               PetRendererConfiguration configuration, std::uint64_t generation,
                                               std::string appearance);
    void preparationEnded(std::uint64_t generation, const std::string& appearance,
                          std::optional<PetAppearancePreparation::Release> prepared, std::exception_ptr failure,
                          bool cancelled);

    void updateCamera();
    void applyActivityState();
    void refreshFrameInterval();
    void stopFrames();
    void requestFrame();
    void reconcileFrames();
    void tick(const platform::FrameTick& tick);
    void advanceFrame(double step);
    std::optional<glm::dvec2> pointerInViewport() const;

    void receive(const PetModelValues& message);
    void enqueue(const PetModelValues& message);
    void send(const PetRendererEvent& event);
    void viewFailed(const std::string& message);

    void cancelPreparation();
    void releasePreparedPalettes();
    void applyPrepared(const PetRendererConfiguration& configuration);
    void applyWhilePreparing(const PetRendererConfiguration& configuration);
    void finishLoadingIfReady(const PetRendererStatus& status);
    void completePreparedChangeWhenStopped();
    void startLoading();
    void endLoading();
    bool liveAnimator() const { return animator_ && !animator_->destroyed(); }
    std::optional<std::string> renderedAppearanceID() const;
    PetRendererConfiguration withRenderedAppearance(PetRendererConfiguration configuration) const;
    bool speciesKnows(const std::string& species, const std::string& action) const;
    std::string appearanceOf(const PetRendererConfiguration& configuration) const;

    std::unique_ptr<PetRenderView> view_;
    PetRendererServices services_;
    std::shared_ptr<platform::Entity> stage_;
    std::shared_ptr<platform::Entity> contentRoot_;
    std::shared_ptr<platform::PerspectiveCamera> camera_;
    std::unique_ptr<CatAnimator> animator_;
    EventSink onEvent_;
    glm::dvec2 viewport_{1, 1};
    platform::FrameDriver frames_;
    bool needsFrame_ = false;
    bool pointerSampling_ = false;
    double pointerSampleElapsed_ = 0;
    std::string quality_ = "high";
    double frameInterval_ = 1.0 / 30;
    bool framesRunning_ = false; // an interval is set on the frame driver
    bool configured_ = false;
    bool failed_ = false;
    bool readySent_ = false;
    bool destroyed_ = false;
    bool paused_ = true;
    bool visible_ = true;
    std::int64_t sceneSteps_ = 0;
    bool countSteps_ = false;
    platform::TaskHandle<void> preparationTask_;
    std::optional<PetAppearancePreparation::Release> preparedResources_;
    std::uint64_t preparationGeneration_ = 0;
    std::optional<std::string> preparingAppearanceID_;
    std::optional<std::string> preparedAppearanceID_;
    std::optional<PetRendererConfiguration> requestedConfiguration_;
    std::optional<std::string> pendingAction_;
    bool isLoading_ = false;
    std::shared_ptr<Anchor> anchor_ = std::make_shared<Anchor>();
};

} // namespace tumbletoe
