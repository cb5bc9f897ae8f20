#include "app/stage/DesktopPetSurface.h"

#include "app/stage/PetRenderer.h"

#include <exception>
#include <utility>

namespace tumbletoe {
namespace {

class PetRendererOnSurface final : public DesktopSurfaceRenderer {
public:
    explicit PetRendererOnSurface(std::unique_ptr<PetRenderer> renderer) : renderer_(std::move(renderer)) {}

    void setVisible(bool visible) override { renderer_->setVisible(visible); }
    void setPaused(bool paused) override { renderer_->setPaused(paused); }
    void resize(double width, double height) override { renderer_->resize(width, height); }
    void configure(const PetRendererConfiguration& configuration) override { renderer_->configure(configuration); }
    void configureRetainedAppearance(const PetRendererConfiguration& configuration) override {
        renderer_->configureRetainedAppearance(configuration);
    }
    void requestAction(const std::string& action) override { renderer_->requestAction(action); }
    void destroy() override { renderer_->destroy(); }
    bool isLoading() const override { return renderer_->isLoading(); }
    bool isConfigured() const override { return renderer_->isConfigured(); }
    bool isFailed() const override { return renderer_->isFailed(); }
    bool isDestroyed() const override { return renderer_->isDestroyed(); }
    PetModelValues sceneStatus() const override {
        const CatAnimator* animator = renderer_->animator();
        return animator ? animator->status() : PetModelValues{};
    }
    PetRenderer* petRenderer() override { return renderer_.get(); }

private:
    std::unique_ptr<PetRenderer> renderer_;
};

const std::string startFailure = "The desktop companion could not start. ";

// Freed on a later turn: the renderer may be the one whose report is running now.
void destroyOnLoop(platform::MainLoop& loop, std::unique_ptr<DesktopSurfaceRenderer> taken) {
    std::shared_ptr<DesktopSurfaceRenderer> held(std::move(taken));
    loop.post([held] { held->destroy(); });
}

} // namespace

std::unique_ptr<DesktopSurfaceRenderer> DesktopSurfaceRenderer::of(std::unique_ptr<PetRenderer> renderer) {
    return std::make_unique<PetRendererOnSurface>(std::move(renderer));
}

double DesktopPetSurface::retryDelay(int attempts) {
    if (attempts <= 0) return 1;
    if (attempts == 1) return 4;
    return 16;
}

DesktopPetSurface::DesktopPetSurface(CompanionDisplay display_, std::unique_ptr<DesktopSurfaceWindow> window,
                                     DesktopPetSurfaceServices services)
    : display(std::move(display_)), recoveryToken(platform::Uuid::random()), window_(std::move(window)),
      services_(std::move(services)) {
    anchor_->surface = this;
    if (!(window_->frame() == display.visibleFrame)) window_->setFrame(display.visibleFrame);
    window_->setAlpha(0);
    window_->applyPlacement(placement_);
}

DesktopPetSurface::~DesktopPetSurface() {
    destroy();
    anchor_->surface = nullptr;
}

// ---- Owner's operations ---------------------------------------------------------------------

void DesktopPetSurface::place(const CompanionDisplay& newDisplay) {
    if (closed) return;
    display = newDisplay;
    needsOrdering_ = true;
    if (!(window_->frame() == display.visibleFrame)) window_->setFrame(display.visibleFrame);
    const double width = display.visibleFrame.width;
    const double height = display.visibleFrame.height;
    const auto anchor = anchor_;
    if (renderer) renderer->resize(width, height);
    if (!anchor->surface) return;
    if (candidateRenderer) candidateRenderer->resize(width, height);
    if (!anchor->surface) return;
    reconcileVisibility();
}

bool DesktopPetSurface::remember(const PetRendererConfiguration& configuration) {
    if (closed) return false;
    std::string id = services_.appearanceIdentifier ? services_.appearanceIdentifier(configuration) : std::string();
    const bool same = desiredAppearanceID_ && *desiredAppearanceID_ == id;
    desiredConfiguration_ = configuration;
    desiredAppearanceID_ = std::move(id);
    if (!same) {
        cancelRecovery();
        recovery = {};
        needsRecovery = false;
        appearanceError.clear();
    }
    return !same;
}

void DesktopPetSurface::configure(const PetRendererConfiguration& configuration) {
    if (closed) return;
    const bool changed = remember(configuration);
    applyPlacementText(configuration.seasonalPlacement);
    const auto anchor = anchor_;
    if (candidateRenderer) {
        if (renderer) renderer->configureRetainedAppearance(configuration);
        if (!anchor->surface) return;
        if (candidateRenderer) candidateRenderer->configure(configuration);
    } else if (renderer && renderer->isUsable()) {
        if (needsRecovery && !changed)
            renderer->configureRetainedAppearance(configuration);
        else
            renderer->configure(configuration);
    } else if (changed) {
        needsRecovery = true;
    }
    if (!anchor->surface || closed) return;
    reconcileVisibility();
    if (!anchor->surface || closed) return;
    reconcileRecovery();
}

void DesktopPetSurface::load(const PetRendererConfiguration& configuration) {
    if (closed) return;
    remember(configuration);
    cancelRecovery();
    recovery = {};
    needsRecovery = false;
    recoverySuppressed = false;
    hasDeparted = false;
    beginLoad(configuration);
}

void DesktopPetSurface::setPresentation(bool visible, bool paused) {
    if (closed) return;
    requestedVisible = visible;
    requestedPaused = paused;
    const auto anchor = anchor_;
    reconcileVisibility();
    if (!anchor->surface || closed) return;
    reconcileRecovery();
}

void DesktopPetSurface::requestAction(const std::string& action) {
    if (closed) return;
    if (action == "leave") {
        hasDeparted = false;
        needsRecovery = false;
        recoverySuppressed = true;
        cancelRecovery();
        candidateGeneration.reset();
        if (auto candidate = std::move(candidateRenderer)) {
            candidate->destroy();
            destroyLater(std::move(candidate));
        }
        isLoading = false;
        if (renderer) renderer->requestAction(action);
        return;
    }
    if (candidateRenderer)
        candidateRenderer->requestAction(action);
    else if (renderer)
        renderer->requestAction(action);
}

void DesktopPetSurface::showDogAccidents(const std::vector<DogAccident>& accidents) {
    std::vector<DogAccident> mine;
    for (const DogAccident& accident : accidents)
        if (accident.displayID == display.identity) mine.push_back(accident);
    if (accidentView_.setAccidents(std::move(mine))) window_->redrawAccidents(accidentView_);
}

std::optional<glm::dvec2> DesktopPetSurface::petLocation() const {
    if (!renderer || !renderer->isUsable()) return std::nullopt;
    return PetRendererStatus(renderer->sceneStatus()).desktopPosition;
}

void DesktopPetSurface::destroy() {
    if (closed) return;
    closed = true;
    cancelRecovery();
    desiredConfiguration_.reset();
    ++generation_;
    onEvent = nullptr;
    candidateGeneration.reset();
    if (auto candidate = std::move(candidateRenderer)) {
        candidate->destroy();
        destroyLater(std::move(candidate));
    }
    rendererGeneration_ = -1;
    isReady = false;
    if (auto live = std::move(renderer)) {
        live->destroy();
        destroyLater(std::move(live));
    }
    window_->orderOut();
    window_->close();
}

// ---- Loading --------------------------------------------------------------------------------

void DesktopPetSurface::applyPlacementText(const std::string& placement) {
    if (placement == placement_) return;
    placement_ = placement;
    needsOrdering_ = true;
    window_->applyPlacement(placement_);
}

void DesktopPetSurface::beginLoad(const PetRendererConfiguration& configuration) {
    if (closed) return;
    candidateGeneration.reset();
    if (auto candidate = std::move(candidateRenderer)) {
        candidate->destroy();
        destroyLater(std::move(candidate));
    }
    lastError.clear();
    appearanceError.clear();
    applyPlacementText(configuration.seasonalPlacement);
    const std::int64_t g = ++generation_;

    std::weak_ptr<Anchor> weak = anchor_;
    DesktopSurfaceRenderer::EventSink sink = [weak, g](const PetRendererEvent& event) {
        const auto anchor = weak.lock();
        if (anchor && anchor->surface && !anchor->surface->closed) anchor->surface->receive(g, event);
    };
    std::unique_ptr<DesktopSurfaceRenderer> created;
    try {
        created = window_->makeRenderer({display.visibleFrame.width, display.visibleFrame.height}, std::move(sink));
    } catch (const std::exception& failure) {
        failCandidate(startFailure + failure.what());
        return;
    } catch (...) {
        failCandidate(startFailure);
        return;
    }
    if (!created) {
        failCandidate(startFailure);
        return;
    }

    // The candidate may report from any of these calls (ready, or a failure that takes it out
    // again), and the owner may destroy the surface from such a report.
    const auto anchor = anchor_;
    const auto stillCandidate = [&] {
        return anchor->surface && !closed && candidateRenderer && candidateGeneration == g;
    };
    candidateRenderer = std::move(created);
    candidateGeneration = g;
    if (!candidateRenderer->isDestroyed()) candidateRenderer->setVisible(false);
    if (stillCandidate()) candidateRenderer->setPaused(requestedPaused || !requestedVisible);
    if (stillCandidate()) candidateRenderer->configure(configuration);
    if (!anchor->surface || closed) return;
    reconcileVisibility();
}

// ---- Events ---------------------------------------------------------------------------------

void DesktopPetSurface::receive(std::int64_t g, const PetRendererEvent& event) {
    if (closed) return;
    if (candidateGeneration && *candidateGeneration == g) {
        if (const auto* loading = event.as<PetRendererEvent::Loading>()) {
            isLoading = loading->loading;
            report(event);
        } else if (const auto* failure = event.as<PetRendererEvent::AppearanceError>()) {
            failCandidate(failure->message);
        } else if (const auto* error = event.as<PetRendererEvent::Error>()) {
            failCandidate(error->message);
        } else if (event.as<PetRendererEvent::Ready>() && candidateRenderer) {
            const auto anchor = anchor_;
            swapInCandidate(g);
            if (anchor->surface && !closed) report(event);
        }
        return;
    }
    if (g != rendererGeneration_) return;
    if (const auto* loading = event.as<PetRendererEvent::Loading>()) {
        if (!candidateRenderer) isLoading = loading->loading;
        if (loading->loading) appearanceError.clear();
        report(event);
    } else if (const auto* failure = event.as<PetRendererEvent::AppearanceError>()) {
        appearanceFailure(failure->message);
    } else if (const auto* error = event.as<PetRendererEvent::Error>()) {
        rendererFailure(error->message);
    } else if (event.as<PetRendererEvent::Ready>()) {
        isReady = true;
        lastError.clear();
        const auto anchor = anchor_;
        settle();
        if (anchor->surface && !closed) report(event);
    } else if (event.as<PetRendererEvent::Departed>()) {
        hasDeparted = true;
        needsRecovery = false;
        cancelRecovery();
        report(event);
    } else {
        report(event);
    }
}

void DesktopPetSurface::swapInCandidate(std::int64_t g) {
    std::unique_ptr<DesktopSurfaceRenderer> old = std::move(renderer);
    renderer = std::move(candidateRenderer);
    rendererGeneration_ = g;
    candidateGeneration.reset();
    isReady = true;
    hasDeparted = false;
    isLoading = renderer->isLoading();
    lastError.clear();
    appearanceError.clear();
    // Showing the new renderer may bring a report in which the owner ends this surface: the old
    // renderer is let go of on the loop all the same, with nothing of the surface read after.
    platform::MainLoop* const loop = services_.loop;
    settle();
    if (old) {
        old->destroy();
        destroyOnLoop(*loop, std::move(old));
    }
}

void DesktopPetSurface::settle() {
    needsRecovery = false;
    cancelRecovery();
    recovery.readySince = services_.clock->uptime();
    reconcileVisibility();
}

void DesktopPetSurface::failCandidate(const std::string& message) {
    candidateGeneration.reset();
    if (auto candidate = std::move(candidateRenderer)) destroyLater(std::move(candidate));
    isLoading = false;
    if (renderer && renderer->isUsable())
        appearanceFailure(message);
    else
        rendererFailure(message);
}

void DesktopPetSurface::applyUptimeRule() {
    if (recovery.readySince && services_.clock->uptime() - *recovery.readySince >= readyResetSeconds)
        recovery.attempts = 0;
    recovery.readySince.reset();
}

void DesktopPetSurface::rendererFailure(const std::string& message) {
    lastError = PetSceneMessage::cut(message);
    isReady = false;
    needsRecovery = true;
    applyUptimeRule();
    window_->orderOut();
    rendererGeneration_ = -1;
    if (auto live = std::move(renderer)) destroyLater(std::move(live));
    const auto anchor = anchor_;
    reconcileRecovery();
    if (!anchor->surface || closed) return;
    report(PetRendererEvent{PetRendererEvent::Error{lastError}});
}

void DesktopPetSurface::appearanceFailure(const std::string& message) {
    appearanceError = PetSceneMessage::cut(message);
    isLoading = candidateRenderer != nullptr;
    needsRecovery = true;
    applyUptimeRule();
    const auto anchor = anchor_;
    reconcileVisibility();
    if (!anchor->surface || closed) return;
    reconcileRecovery();
    if (!anchor->surface || closed) return;
    report(PetRendererEvent{PetRendererEvent::AppearanceError{appearanceError}});
}

void DesktopPetSurface::report(const PetRendererEvent& event) {
    if (!onEvent) return;
    // The owner may destroy the surface from its sink; the sink stays alive for the call.
    const EventSink sink = onEvent;
    sink(*this, event);
}

void DesktopPetSurface::destroyLater(std::unique_ptr<DesktopSurfaceRenderer> taken) {
    destroyOnLoop(*services_.loop, std::move(taken));
}

// ---- Visibility and retries -----------------------------------------------------------------

void DesktopPetSurface::reconcileVisibility() {
    if (closed) return;
    const bool shown = isReady && requestedVisible && lastError.empty();
    const auto anchor = anchor_;
    if (renderer) {
        renderer->setPaused(!shown || requestedPaused);
        if (!anchor->surface || closed) return;
        if (renderer) renderer->setVisible(shown);
        if (!anchor->surface || closed) return;
    }
    if (candidateRenderer) {
        candidateRenderer->setPaused(requestedPaused || !requestedVisible);
        if (!anchor->surface || closed) return;
        if (candidateRenderer && !candidateRenderer->isDestroyed()) candidateRenderer->setVisible(false);
        if (!anchor->surface || closed) return;
    }
    if (!shown) {
        if (window_->isVisible()) window_->orderOut();
        return;
    }
    if (needsOrdering_ || !window_->isVisible()) {
        needsOrdering_ = false;
        window_->setAlpha(1);
        if (placement_ == "above-windows")
            window_->orderFront();
        else
            window_->orderBack();
    }
}

void DesktopPetSurface::reconcileRecovery() {
    if (closed || recoverySuppressed || hasDeparted || !requestedVisible || requestedPaused) {
        cancelRecovery();
        return;
    }
    if (!needsRecovery || candidateRenderer || recoveryTask) return;
    if (!desiredConfiguration_) return;
    if (recovery.attempts >= maximumRetries) return;
    const platform::Uuid token = platform::Uuid::random();
    recoveryToken = token;
    std::weak_ptr<Anchor> weak = anchor_;
    recoveryTask = services_.loop->scheduleOnce(retryDelay(recovery.attempts), [weak, token] {
        if (const auto anchor = weak.lock(); anchor && anchor->surface) anchor->surface->retry(token);
    });
}

void DesktopPetSurface::retry(const platform::Uuid& token) {
    if (recoveryToken != token) return;
    // This run is over whatever it finds; a stale mark would block every later retry.
    recoveryTask.reset();
    if (closed || recoverySuppressed || hasDeparted || !requestedVisible || requestedPaused || !needsRecovery ||
        candidateRenderer || !desiredConfiguration_)
        return;
    ++recovery.attempts;
    beginLoad(PetRendererConfiguration(*desiredConfiguration_));
}

void DesktopPetSurface::cancelRecovery() {
    recoveryToken = platform::Uuid::random();
    if (recoveryTask) services_.loop->cancel(*recoveryTask);
    recoveryTask.reset();
}

} // namespace tumbletoe
