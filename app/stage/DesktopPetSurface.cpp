/*
 * Runs the pet window of one display and keeps at most two renderers behind it, a live one and a
 * candidate starting up. beginLoad() creates a candidate under a fresh generation number, its
 * events come back through receive(), and its ready event makes swapInCandidate() put it in the
 * live one's place. Failures go through rendererFailure() or appearanceFailure(), which record the
 * message, arrange a retry and then tell the owner. A call into a renderer may report back at
 * once, and the owner may delete the surface from that report. So methods hold a copy of anchor_
 * and look at it before they touch a member again.
 */
#include "app/stage/DesktopPetSurface.h"

#include "app/stage/PetRenderer.h"

#include <exception>
#include <utility>

namespace tumbletoe {
namespace {

// Passes a surface's calls on to a pet renderer it owns. Renderers that are not pet renderers
// implement the interface directly.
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
    // The animator may be absent, in which case the status is an empty dictionary, not an error.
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
    // A closure holding a shared_ptr can be copied, which one holding a unique_ptr could not. The
    // last copy of the closure frees the renderer.
    std::shared_ptr<DesktopSurfaceRenderer> held(std::move(taken));
    // For a failed renderer this is the one destroy() it gets from here. On the other paths
    // destroy() has run before, so a renderer must bear a second call.
    loop.post([held] { held->destroy(); });
}

} // namespace

std::unique_ptr<DesktopSurfaceRenderer> DesktopSurfaceRenderer::of(std::unique_ptr<PetRenderer> renderer) {
    return std::make_unique<PetRendererOnSurface>(std::move(renderer));
}

// Called with the retries already started: 0 gives 1 second, 1 gives 4, 2 and above give 16.
double DesktopPetSurface::retryDelay(int attempts) {
    if (attempts <= 0) return 1;
    if (attempts == 1) return 4;
    return 16;
}

DesktopPetSurface::DesktopPetSurface(CompanionDisplay display, std::unique_ptr<DesktopSurfaceWindow> window,
                                     DesktopPetSurfaceServices services)
    : display_(std::move(display)), recoveryToken_(platform::Uuid::random()), window_(std::move(window)),
      services_(std::move(services)) {
    // Retry timers and event sinks reach the surface through this pointer, not through a captured
    // this.
    anchor_->surface = this;
    if (!(window_->frame() == display_.visibleFrame)) window_->setFrame(display_.visibleFrame);
    // The window stays transparent until reconcileVisibility() first shows it and sets the alpha
    // to 1.
    window_->setAlpha(0);
    window_->applyPlacement(placement_);
}

// destroy() goes first, so events during the teardown find closed_ set. Clearing the anchor then
// tells callers further up the stack, and late callbacks, that the members are gone.
DesktopPetSurface::~DesktopPetSurface() {
    destroy();
    anchor_->surface = nullptr;
}

// ---- Owner's operations ---------------------------------------------------------------------

void DesktopPetSurface::place(const CompanionDisplay& newDisplay) {
    if (closed_) return;
    display_ = newDisplay;
    needsOrdering_ = true;
    if (!(window_->frame() == display_.visibleFrame)) window_->setFrame(display_.visibleFrame);
    const double width = display_.visibleFrame.width;
    const double height = display_.visibleFrame.height;
    // The local copy keeps the anchor alive if the surface is deleted inside resize(). A surface
    // merely closed there needs no extra test: destroy() has emptied candidateRenderer_, and
    // reconcileVisibility() returns when closed.
    const auto anchor = anchor_;
    if (renderer_) renderer_->resize(width, height);
    if (!anchor->surface) return;
    if (candidateRenderer_) candidateRenderer_->resize(width, height);
    if (!anchor->surface) return;
    reconcileVisibility();
}

// The first call counts as a change because no ID is stored yet. Without an identifier function
// each configuration gets the same ID, so later calls count as unchanged.
bool DesktopPetSurface::remember(const PetRendererConfiguration& configuration) {
    if (closed_) return false;
    std::string id = services_.appearanceIdentifier ? services_.appearanceIdentifier(configuration) : std::string();
    const bool same = desiredAppearanceID_ && *desiredAppearanceID_ == id;
    desiredConfiguration_ = configuration;
    desiredAppearanceID_ = std::move(id);
    // Retries used up on the old appearance must not count against a new one. With the same
    // appearance the count stays, so repeated calls cannot restart retries that have run out.
    if (!same) {
        cancelRecovery();
        recovery_ = {};
        needsRecovery_ = false;
        appearanceError_.clear();
    }
    return !same;
}

void DesktopPetSurface::configure(const PetRendererConfiguration& configuration) {
    if (closed_) return;
    const bool changed = remember(configuration);
    applyPlacementText(configuration.seasonalPlacement);
    const auto anchor = anchor_;
    // While a candidate starts, it takes the new appearance and the live renderer keeps the one it
    // shows. The first call may end the surface or the candidate, hence the tests in between.
    if (candidateRenderer_) {
        if (renderer_) renderer_->configureRetainedAppearance(configuration);
        if (!anchor->surface) return;
        if (candidateRenderer_) candidateRenderer_->configure(configuration);
    } else if (renderer_ && renderer_->isUsable()) {
        // A retry still owed for the same appearance means the live renderer could not show it. It
        // then takes the other settings and keeps its look until the retry brings a new renderer.
        if (needsRecovery_ && !changed)
            renderer_->configureRetainedAppearance(configuration);
        else
            renderer_->configure(configuration);
    } else if (changed) {
        // There is nothing to hand the configuration to, so the retry path loads it: the count was
        // just reset, and the first attempt comes after 1 second if the pet is shown and running.
        needsRecovery_ = true;
    }
    // The anchor is tested before closed_, since closed_ is itself a member of a surface that may
    // be deleted.
    if (!anchor->surface || closed_) return;
    reconcileVisibility();
    if (!anchor->surface || closed_) return;
    reconcileRecovery();
}

// Starts over even when the appearance is unchanged: the retry count is cleared, and retries
// turned off by a "leave" are allowed again.
void DesktopPetSurface::load(const PetRendererConfiguration& configuration) {
    if (closed_) return;
    remember(configuration);
    cancelRecovery();
    recovery_ = {};
    needsRecovery_ = false;
    recoverySuppressed_ = false;
    hasDeparted_ = false;
    beginLoad(configuration);
}

void DesktopPetSurface::setPresentation(bool visible, bool paused) {
    if (closed_) return;
    requestedVisible_ = visible;
    requestedPaused_ = paused;
    const auto anchor = anchor_;
    // Visibility comes before recovery. Hiding or pausing voids a pending retry without counting
    // it; showing and running again schedules it anew with its full delay.
    reconcileVisibility();
    if (!anchor->surface || closed_) return;
    reconcileRecovery();
}

void DesktopPetSurface::requestAction(const std::string& action) {
    if (closed_) return;
    // Leaving drops any candidate, which would otherwise become ready and bring the pet back.
    // Retries stay off until the next load().
    if (action == "leave") {
        hasDeparted_ = false;
        needsRecovery_ = false;
        recoverySuppressed_ = true;
        cancelRecovery();
        // Cleared before destroy(), so that anything the candidate reports while going down
        // matches no generation and is ignored.
        candidateGeneration_.reset();
        if (auto candidate = std::move(candidateRenderer_)) {
            candidate->destroy();
            destroyLater(std::move(candidate));
        }
        isLoading_ = false;
        if (renderer_) renderer_->requestAction(action);
        return;
    }
    if (candidateRenderer_)
        candidateRenderer_->requestAction(action);
    else if (renderer_)
        renderer_->requestAction(action);
}

void DesktopPetSurface::showDogAccidents(const std::vector<DogAccident>& accidents) {
    std::vector<DogAccident> mine;
    for (const DogAccident& accident : accidents)
        if (accident.displayID == display_.identity) mine.push_back(accident);
    // The window redraws only when the view says that its list changed.
    if (accidentView_.setAccidents(std::move(mine))) window_->redrawAccidents(accidentView_);
}

std::optional<glm::dvec2> DesktopPetSurface::petLocation() const {
    if (!renderer_ || !renderer_->isUsable()) return std::nullopt;
    return PetRendererStatus(renderer_->sceneStatus()).desktopPosition;
}

void DesktopPetSurface::destroy() {
    if (closed_) return;
    // Set before anything is torn down, so calls that come back in from a renderer return at once.
    closed_ = true;
    cancelRecovery();
    desiredConfiguration_.reset();
    ++generation_;
    // A sink that is running now stays alive, because report() calls a copy of it.
    onEvent_ = nullptr;
    candidateGeneration_.reset();
    if (auto candidate = std::move(candidateRenderer_)) {
        candidate->destroy();
        destroyLater(std::move(candidate));
    }
    // Generations handed out start at 1, so -1 matches no event.
    rendererGeneration_ = -1;
    isReady_ = false;
    if (auto live = std::move(renderer_)) {
        live->destroy();
        destroyLater(std::move(live));
    }
    // The renderers are told to stop before the window they draw into is closed.
    window_->orderOut();
    window_->close();
}

// ---- Loading --------------------------------------------------------------------------------

void DesktopPetSurface::applyPlacementText(const std::string& placement) {
    if (placement == placement_) return;
    placement_ = placement;
    // A new placement can mean another stacking order, so the next reconcileVisibility() orders
    // the window in again even if it is already visible.
    needsOrdering_ = true;
    window_->applyPlacement(placement_);
}

// An unfinished candidate is replaced, but the live renderer stays up until the new one is ready.
// The configuration is used after calls that may report back, so the caller must keep it alive
// throughout.
void DesktopPetSurface::beginLoad(const PetRendererConfiguration& configuration) {
    if (closed_) return;
    candidateGeneration_.reset();
    if (auto candidate = std::move(candidateRenderer_)) {
        candidate->destroy();
        destroyLater(std::move(candidate));
    }
    lastError_.clear();
    appearanceError_.clear();
    applyPlacementText(configuration.seasonalPlacement);
    const std::int64_t g = ++generation_;

    // Held weakly, so a renderer that outlives the surface on the loop does not keep the anchor
    // alive, and its late events go nowhere.
    std::weak_ptr<Anchor> weak = anchor_;
    DesktopSurfaceRenderer::EventSink sink = [weak, g](const PetRendererEvent& event) {
        const auto anchor = weak.lock();
        if (anchor && anchor->surface && !anchor->surface->closed_) anchor->surface->receive(g, event);
    };
    std::unique_ptr<DesktopSurfaceRenderer> created;
    try {
        // A throw or a null result takes the same path as a candidate that fails later, so it
        // leads to a retry as well.
        created = window_->makeRenderer({display_.visibleFrame.width, display_.visibleFrame.height}, std::move(sink));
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
    // The generation is compared too, because a report may have started another load whose
    // candidate now sits in the same member. After a swap the member is empty and the remaining
    // steps are skipped.
    const auto stillCandidate = [&] {
        return anchor->surface && !closed_ && candidateRenderer_ && candidateGeneration_ == g;
    };
    candidateRenderer_ = std::move(created);
    // Events sent before this point, from within makeRenderer(), carry a number that is neither
    // live nor candidate and are dropped.
    candidateGeneration_ = g;
    if (!candidateRenderer_->isDestroyed()) candidateRenderer_->setVisible(false);
    if (stillCandidate()) candidateRenderer_->setPaused(requestedPaused_ || !requestedVisible_);
    if (stillCandidate()) candidateRenderer_->configure(configuration);
    if (!anchor->surface || closed_) return;
    reconcileVisibility();
}

// ---- Events ---------------------------------------------------------------------------------

void DesktopPetSurface::receive(std::int64_t g, const PetRendererEvent& event) {
    if (closed_) return;
    // A candidate's events beyond loading, failure and ready are swallowed. Both kinds of error
    // end it, since it has no earlier appearance to fall back on.
    if (candidateGeneration_ && *candidateGeneration_ == g) {
        if (const auto* loading = event.as<PetRendererEvent::Loading>()) {
            isLoading_ = loading->loading;
            report(event);
        } else if (const auto* failure = event.as<PetRendererEvent::AppearanceError>()) {
            failCandidate(failure->message);
        } else if (const auto* error = event.as<PetRendererEvent::Error>()) {
            failCandidate(error->message);
        } else if (event.as<PetRendererEvent::Ready>() && candidateRenderer_) {
            const auto anchor = anchor_;
            // The swap comes before the report, so an owner reading the accessors in its sink
            // finds the new renderer already live.
            swapInCandidate(g);
            if (anchor->surface && !closed_) report(event);
        }
        return;
    }
    if (g != rendererGeneration_) return;
    if (const auto* loading = event.as<PetRendererEvent::Loading>()) {
        // While a candidate exists the flag follows the candidate, so the live renderer must not
        // overwrite it.
        if (!candidateRenderer_) isLoading_ = loading->loading;
        if (loading->loading) appearanceError_.clear();
        report(event);
    } else if (const auto* failure = event.as<PetRendererEvent::AppearanceError>()) {
        appearanceFailure(failure->message);
    } else if (const auto* error = event.as<PetRendererEvent::Error>()) {
        rendererFailure(error->message);
    } else if (event.as<PetRendererEvent::Ready>()) {
        isReady_ = true;
        lastError_.clear();
        const auto anchor = anchor_;
        settle();
        if (anchor->surface && !closed_) report(event);
    } else if (event.as<PetRendererEvent::Departed>()) {
        // A departed pet is not retried: reconcileRecovery() checks this flag until a load, a swap
        // or a new "leave" clears it.
        hasDeparted_ = true;
        needsRecovery_ = false;
        cancelRecovery();
        report(event);
    } else {
        report(event);
    }
}

void DesktopPetSurface::swapInCandidate(std::int64_t g) {
    std::unique_ptr<DesktopSurfaceRenderer> old = std::move(renderer_);
    renderer_ = std::move(candidateRenderer_);
    // From here the renderer's events, still carrying the same number, take the live branch of
    // receive(), and those of the old renderer are stale.
    rendererGeneration_ = g;
    candidateGeneration_.reset();
    isReady_ = true;
    hasDeparted_ = false;
    isLoading_ = renderer_->isLoading();
    lastError_.clear();
    appearanceError_.clear();
    // Showing the new renderer_ may bring a report in which the owner ends this surface: the old
    // renderer_ is let go of on the loop all the same, with nothing of the surface read after.
    platform::MainLoop* const loop = services_.loop;
    // The new renderer is shown before the old one is destroyed, so the old drawing is not taken
    // away first.
    settle();
    if (old) {
        old->destroy();
        destroyOnLoop(*loop, std::move(old));
    }
}

void DesktopPetSurface::settle() {
    needsRecovery_ = false;
    cancelRecovery();
    // Becoming ready starts the uptime but leaves the attempts alone. A renderer that becomes
    // ready and soon fails again therefore still runs out of retries.
    recovery_.readySince = services_.clock->uptime();
    reconcileVisibility();
}

// The candidate may be in the middle of reporting this failure, so it is only handed to the loop.
// With a usable live renderer the old look stays on screen; without one the window is hidden.
void DesktopPetSurface::failCandidate(const std::string& message) {
    candidateGeneration_.reset();
    if (auto candidate = std::move(candidateRenderer_)) destroyLater(std::move(candidate));
    isLoading_ = false;
    if (renderer_ && renderer_->isUsable())
        appearanceFailure(message);
    else
        rendererFailure(message);
}

// Ready at uptime 100 and failing at 130 keeps the count, as 30 is below 60; failing at 165 sets
// it to 0. The start time is then cleared, so one stretch of uptime cannot be counted for two
// failures.
void DesktopPetSurface::applyUptimeRule() {
    if (recovery_.readySince && services_.clock->uptime() - *recovery_.readySince >= readyResetSeconds)
        recovery_.attempts = 0;
    recovery_.readySince.reset();
}

void DesktopPetSurface::rendererFailure(const std::string& message) {
    lastError_ = PetSceneMessage::cut(message);
    isReady_ = false;
    needsRecovery_ = true;
    applyUptimeRule();
    window_->orderOut();
    rendererGeneration_ = -1;
    if (auto live = std::move(renderer_)) destroyLater(std::move(live));
    const auto anchor = anchor_;
    // The retry is arranged before the report, so the owner's sink sees the pending state and its
    // own calls act on top of it.
    reconcileRecovery();
    if (!anchor->surface || closed_) return;
    report(PetRendererEvent{PetRendererEvent::Error{lastError_}});
}

void DesktopPetSurface::appearanceFailure(const std::string& message) {
    appearanceError_ = PetSceneMessage::cut(message);
    // The live renderer stays in place here, so loading goes on only if a candidate is still
    // starting.
    isLoading_ = candidateRenderer_ != nullptr;
    needsRecovery_ = true;
    applyUptimeRule();
    const auto anchor = anchor_;
    reconcileVisibility();
    if (!anchor->surface || closed_) return;
    reconcileRecovery();
    if (!anchor->surface || closed_) return;
    report(PetRendererEvent{PetRendererEvent::AppearanceError{appearanceError_}});
}

void DesktopPetSurface::report(const PetRendererEvent& event) {
    if (!onEvent_) return;
    // The owner may destroy the surface from its sink; the sink stays alive for the call.
    const EventSink sink = onEvent_;
    sink(*this, event);
}

void DesktopPetSurface::destroyLater(std::unique_ptr<DesktopSurfaceRenderer> taken) {
    destroyOnLoop(*services_.loop, std::move(taken));
}

// ---- Visibility and retries -----------------------------------------------------------------

void DesktopPetSurface::reconcileVisibility() {
    if (closed_) return;
    // A live renderer that is not ready, or a recorded error, keeps the window hidden whatever the
    // owner asked for.
    const bool shown = isReady_ && requestedVisible_ && lastError_.empty();
    const auto anchor = anchor_;
    if (renderer_) {
        renderer_->setPaused(!shown || requestedPaused_);
        if (!anchor->surface || closed_) return;
        if (renderer_) renderer_->setVisible(shown);
        if (!anchor->surface || closed_) return;
    }
    if (candidateRenderer_) {
        // The candidate runs whenever the owner wants the pet running, yet stays invisible until
        // it is swapped in.
        candidateRenderer_->setPaused(requestedPaused_ || !requestedVisible_);
        if (!anchor->surface || closed_) return;
        if (candidateRenderer_ && !candidateRenderer_->isDestroyed()) candidateRenderer_->setVisible(false);
        if (!anchor->surface || closed_) return;
    }
    // needsOrdering_ is left set on this path, so an order owed while hidden is made good at the
    // next showing.
    if (!shown) {
        if (window_->isVisible()) window_->orderOut();
        return;
    }
    // A window already visible and in order is left alone; otherwise each call would restack it.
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
    // Any of these states voids a pending retry but leaves needsRecovery_ as it is, so a retry
    // held back by hiding or pausing can be scheduled later.
    if (closed_ || recoverySuppressed_ || hasDeparted_ || !requestedVisible_ || requestedPaused_) {
        cancelRecovery();
        return;
    }
    // One retry at a time: a starting candidate or a pending timer already stands for it.
    if (!needsRecovery_ || candidateRenderer_ || recoveryTask_) return;
    if (!desiredConfiguration_) return;
    // Three failed retries wait 1, 4 and 16 seconds; after that needsRecovery_ stays set but
    // nothing more is scheduled until the count is reset.
    if (recovery_.attempts >= maximumRetries) return;
    const platform::Uuid token = platform::Uuid::random();
    recoveryToken_ = token;
    std::weak_ptr<Anchor> weak = anchor_;
    recoveryTask_ = services_.loop->scheduleOnce(retryDelay(recovery_.attempts), [weak, token] {
        if (const auto anchor = weak.lock(); anchor && anchor->surface) anchor->surface->retry(token);
    });
}

void DesktopPetSurface::retry(const platform::Uuid& token) {
    // A timer whose token has been replaced must not touch recoveryTask_, which may by now belong
    // to a newer retry.
    if (recoveryToken_ != token) return;
    // This run is over whatever it finds; a stale mark would block every later retry.
    recoveryTask_.reset();
    if (closed_ || recoverySuppressed_ || hasDeparted_ || !requestedVisible_ || requestedPaused_ || !needsRecovery_ ||
        candidateRenderer_ || !desiredConfiguration_)
        return;
    // Counted at the start, so a load that fails at once already finds the next, longer delay.
    ++recovery_.attempts;
    // A copy is passed because a report during the load may let the owner replace or clear
    // desiredConfiguration_ while beginLoad() still reads its argument.
    beginLoad(PetRendererConfiguration(*desiredConfiguration_));
}

void DesktopPetSurface::cancelRecovery() {
    // The new token disarms a callback that cancelling the timer comes too late to stop.
    recoveryToken_ = platform::Uuid::random();
    if (recoveryTask_) services_.loop->cancel(*recoveryTask_);
    recoveryTask_.reset();
}

} // namespace tumbletoe
