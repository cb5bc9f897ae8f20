/*
 * Drives one pet's scene: it has an appearance prepared, lets an animator build and step it, and
 * hands the stage to the view whenever a frame is due. Settings run from configure through
 * runPreparation and preparationEnded to applyPrepared; the animator's messages come back through
 * receive and enqueue and leave as events through send. Callbacks keep only a weak anchor, and
 * preparationGeneration_ tells a current preparation from a superseded one. Events and messages
 * can lead the owner to call back in, so destroyed_, failed_ and the animator are tested again
 * after such calls.
 */
#include "app/stage/PetRenderer.h"

#include "app/behaviour/PetCatalog.h"
#include "app/core/CompanionCatalog.h"
#include "platform/core/Cancellation.h"
#include "platform/core/DecimalText.h"
#include "platform/core/MemoryRetention.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tumbletoe {

namespace {

// Used by the constructor, which corrects a bad size instead of reporting it: NaN, infinity, 0 and
// -5 all become 1, and anything above the maximum is cut to it.
double clampedSide(double side) {
    if (!std::isfinite(side) || !(side > 0)) return 1;
    return std::min(side, PetRenderer::maximumSide);
}

// Accepts the range clampedSide produces, above 0 up to and including maximumSide, but only tests
// it: resize reports a bad size instead of correcting it.
bool validSide(double side) { return std::isfinite(side) && side > 0 && side <= PetRenderer::maximumSide; }

// An exception_ptr can be looked into only by throwing it again. The pointer must not be null,
// which preparationEnded ensures by testing it first.
std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {}
    return "An unknown error occurred.";
}

// Cuts towards zero, so 319.9 gives "319"; a caller that wants the nearest number has to round
// first.
std::string wholeText(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

} // namespace

// No animator exists yet after construction; the first applyPrepared creates it. The initialiser
// of frames_ reads both services_ and view_, so those two members must stay declared ahead of it
// in the class.
PetRenderer::PetRenderer(std::unique_ptr<PetRenderView> view, glm::dvec2 viewport, PetRendererServices services,
                         EventSink onEvent)
    : view_(std::move(view)), services_(std::move(services)),
      stage_(std::make_shared<platform::Entity>("PemberfoldTumbletoe.Stage")),
      contentRoot_(std::make_shared<platform::Entity>("PemberfoldTumbletoe.Content")),
      camera_(std::make_shared<platform::PerspectiveCamera>()), onEvent_(std::move(onEvent)),
      viewport_(clampedSide(viewport.x), clampedSide(viewport.y)),
      frames_(*services_.tasks.loop, *services_.clock,
              view_->presence().screenRefreshRate().value_or(platform::FrameDriver::defaultRefreshRate)) {
    // The link every later callback goes through: it locks a weak reference to the anchor and then
    // tests this pointer, so a call arriving after the renderer is gone does nothing.
    anchor_->renderer = this;
    camera_->name = "PemberfoldTumbletoe.Camera";
    stage_->addChild(contentRoot_);
    stage_->addChild(camera_);
    updateCamera();
    view_->setSize(viewport_.x, viewport_.y);
    std::weak_ptr<Anchor> weak = anchor_;
    view_->onFailure = [weak](const std::string& message) {
        if (auto anchor = weak.lock(); anchor && anchor->renderer) anchor->renderer->viewFailed(message);
    };
    view_->setShown(true);
}

// destroy does nothing the second time, so an owner may have called it already. The pointer is
// cleared as well because a callback may be holding a strong reference to the anchor, which then
// outlives the renderer.
PetRenderer::~PetRenderer() {
    destroy();
    anchor_->renderer = nullptr;
}

// ---- Camera, activity and frames ------------------------------------------------------------

void PetRenderer::updateCamera() {
    // 57 x 2 x tan 5 deg: one scene unit spans 57 points vertically at the stage origin.
    const float distance = static_cast<float>(viewport_.y / 9.973707641955336);
    // A viewport 320 points high puts the camera about 32.1 units away. The far plane stays at
    // 1000 until four times the distance exceeds it, at a height of roughly 2493 points, so that
    // the stage never falls behind it.
    camera_->camera.near = 0.01f;
    camera_->camera.far = std::max(4 * distance, 1000.0f);
    camera_->camera.fieldOfViewInDegrees = 10;
    // A unit direction 16.6 degrees above the horizon.
    camera_->look({0, 0, 0}, {0, 0.28595221f * distance, 0.9582439f * distance}, {0, 1, 0}, stage_.get());
}

// Brings the behaviour's pause flag, the animator and the frame driver into line with isActive().
// It is called after each change to visibility or pause, and can be repeated, since the flag is
// written only when it differs.
void PetRenderer::applyActivityState() {
    const bool active = isActive();
    if (liveAnimator()) {
        CatBehavior& behavior = animator_->behavior();
        if (active) {
            // A pet that has departed stays paused even in an active renderer; any other pet is
            // woken here.
            const bool departed = behavior.state().departed;
            if (behavior.paused() != departed) {
                behavior.setPaused(departed);
                animator_->configure({});
            }
        } else if (behavior.paused()) {
            // The behaviour is already paused and needs no new configure, but the pace may still
            // be running and has to end.
            stopFrames();
            return;
        } else {
            behavior.setPaused(true);
            animator_->configure({});
        }
    }
    // The animator's messages can reach the owner, who may destroy, hide or pause the renderer
    // meanwhile. The state is therefore read afresh instead of relying on `active`.
    if (destroyed_) return;
    if (!isActive()) {
        stopFrames();
        return;
    }
    // Done before framesRunning_ is set, so that a changed interval does not reconcile the driver
    // once here and again two lines below.
    refreshFrameInterval();
    framesRunning_ = true;
    reconcileFrames();
}

// A quiet pose takes precedence over quality: at "low" a resting pet runs at 12 steps a second and
// a moving one at 24, while qualities not listed here give 30.
void PetRenderer::refreshFrameInterval() {
    double interval = 1.0 / 30;
    if (liveAnimator() && animator_->isQuietPose())
        interval = 1.0 / 12;
    else if (quality_ == "low" || quality_ == "efficient" || quality_ == "economy")
        interval = 1.0 / 24;
    // Comparing doubles exactly works because the same three constant expressions produce the
    // values. Without this return each step would reconcile the driver, as advanceFrame ends by
    // calling this method.
    if (interval == frameInterval_) return;
    frameInterval_ = interval;
    if (framesRunning_) reconcileFrames();
}

// Ends the pace but not an owed frame: with needsFrame_ set, reconcileFrames keeps the driver
// ticking until that frame is drawn. The sampling state is reset so that the pointer is read at
// once on resuming, and a behaviour waiting for a sample is told there is no pointer.
void PetRenderer::stopFrames() {
    framesRunning_ = false;
    reconcileFrames();
    pointerSampling_ = false;
    pointerSampleElapsed_ = 0;
    if (liveAnimator() && animator_->behavior().wantsPointerSample()) animator_->behavior().updatePointer(std::nullopt);
}

// Asks for a picture without a step. While the view is hidden the request stays in needsFrame_,
// and it is met once reconcileFrames finds the view on the desktop again.
void PetRenderer::requestFrame() {
    needsFrame_ = true;
    reconcileFrames();
}

// The frame driver runs while the view is on the desktop and there is a pace to keep or a frame
// to draw; without a pace it still ticks, so an owed frame is drawn, but never steps.
void PetRenderer::reconcileFrames() {
    const platform::PetViewPresence& presence = view_->presence();
    const bool wanted =
        !destroyed_ && visible_ && presence.isInWindow() && !presence.isHidden() && (framesRunning_ || needsFrame_);
    if (!wanted) {
        frames_.stop();
        return;
    }
    // Read on each pass, so a view that has moved to a screen with another refresh rate is
    // followed at the next reconcile.
    frames_.setRefreshRate(presence.screenRefreshRate().value_or(platform::FrameDriver::defaultRefreshRate));
    const std::optional<double> interval = framesRunning_ ? std::optional<double>(frameInterval_) : std::nullopt;
    if (!frames_.isRunning()) {
        std::weak_ptr<Anchor> weak = anchor_;
        frames_.start(interval, [weak](const platform::FrameTick& tick) {
            if (auto anchor = weak.lock(); anchor && anchor->renderer) anchor->renderer->tick(tick);
        });
    } else {
        // A running driver keeps its callback and is only given the new pace, or none when just an
        // owed frame is left.
        frames_.setPreferredInterval(interval);
    }
}

// One tick first steps the scene, if a step is due and the renderer is active, and then draws it,
// so the picture shows the step just made. A tick with neither a step nor an owed frame draws
// nothing.
void PetRenderer::tick(const platform::FrameTick& tick) {
    if (tick.paced) PetPerformanceCapture::observePetTick(tick.gap, tick.early);
    bool stepped = false;
    if (tick.step > 0 && isActive()) {
        PetPerformanceCapture::measure(PetPerformanceCapture::Section::frame, [&] { advanceFrame(tick.step); });
        stepped = true;
    }
    if (destroyed_) return;
    if (stepped || needsFrame_) {
        // Cleared before drawing, so that a request made during drawFrame survives for the next
        // tick.
        needsFrame_ = false;
        // Only steps count as scene updates, not redraws of an unchanged scene, and only while
        // performanceSnapshot has asked for counting.
        if (countSteps_ && stepped) ++sceneSteps_;
        const bool busy = PetPerformanceCapture::measure(PetPerformanceCapture::Section::sceneSubmit,
                                                         [&] { return view_->drawFrame(*stage_, *camera_); });
        if (busy) PetPerformanceCapture::addBusyFrame();
    }
    // The owed frame was the last reason to tick, so this lets reconcileFrames stop the driver.
    if (!framesRunning_ && !needsFrame_) reconcileFrames();
}

// Samples the pointer before stepping, so the behaviour acts on a current position. The first step
// on which a sample is wanted takes one at once, because pointerSampling_ is still false; later
// ones wait for the interval to fill.
void PetRenderer::advanceFrame(double step) {
    if (liveAnimator() && animator_->behavior().wantsPointerSample()) {
        pointerSampleElapsed_ += step;
        // A step of exactly the sample interval, summed in floating point, may fall a hair short.
        if (!pointerSampling_ || pointerSampleElapsed_ >= pointerSampleInterval - 1e-9) {
            const std::optional<glm::dvec2> point = pointerInViewport();
            if (liveAnimator()) animator_->behavior().updatePointer(point);
            pointerSampleElapsed_ = 0;
        }
        pointerSampling_ = true;
    } else if (pointerSampling_) {
        pointerSampling_ = false;
        pointerSampleElapsed_ = 0;
    }

    // Splits a long step into equal parts no longer than maximumSubstep. A step 2.5 times that
    // long needs 3 parts, each a third of the step, and the flag is true for the first two and
    // false for the last. The small subtraction keeps an exact multiple from gaining a part
    // through rounding, and the max below guarantees one update even if that leaves 0.
    const int needed = static_cast<int>(std::ceil(step / maximumSubstep - 1e-9));
    const int count = std::max(1, needed);
    for (int i = 1; i <= count; ++i) {
        // An update can lead to destroy, which resets animator_, so both are tested before each
        // part.
        if (!animator_ || destroyed_) break;
        animator_->update(step / count, i < needed);
    }
    // The pose may have become quiet, or stopped being so, during this step.
    if (!destroyed_) refreshFrameInterval();
}

std::optional<glm::dvec2> PetRenderer::pointerInViewport() const {
    // Without a pointer service the answer is the same as for a pointer that cannot be placed in
    // the view: none, which advanceFrame passes on to the behaviour.
    if (!services_.pointer) return std::nullopt;
    const std::optional<platform::PointerPoint> point = platform::pointerInView(*services_.pointer, view_->presence());
    if (!point) return std::nullopt;
    // The view's own points count y up from its bottom left corner.
    const PointerCoordinates::Rect bounds{0, 0, viewport_.x, viewport_.y};
    return PointerCoordinates::logicalPoint({point->x, point->y}, bounds, viewport_, false);
}

// ---- Visibility, pause, size ----------------------------------------------------------------

void PetRenderer::setVisible(bool visible) {
    if (destroyed_) return;
    if (visible) {
        const bool wasShown = visible_;
        visible_ = true;
        view_->setShown(true);
        // Only a change from hidden to shown owes a picture; repeating setVisible(true) does not
        // cause another draw.
        if (!wasShown) requestFrame();
    } else {
        visible_ = false;
        view_->setShown(false);
    }
    applyActivityState();
    completePreparedChangeWhenStopped();
}

void PetRenderer::setPaused(bool paused) {
    if (destroyed_) return;
    if (paused && !paused_) {
        // An action still waiting for loading to end is dropped, or it would unpause the pet
        // later, as requestAction clears paused_.
        pendingAction_.reset();
        paused_ = true;
        // The paused pose is drawn once more.
        if (visible_) requestFrame();
    } else {
        paused_ = paused;
    }
    applyActivityState();
    completePreparedChangeWhenStopped();
}

void PetRenderer::resize(double width, double height) {
    if (destroyed_) return;
    // An error message puts the renderer into its failed state, so unlike in the constructor an
    // unusable size ends the pet's run.
    if (!validSide(width) || !validSide(height)) {
        enqueue(PetSceneMessage::error("The native cat renderer received an invalid desktop size."));
        return;
    }
    if (glm::dvec2(width, height) == viewport_) return;
    viewport_ = {width, height};
    view_->setSize(width, height);
    updateCamera();
    if (liveAnimator()) {
        animator_->behavior().resize(width, height);
        // A step of zero seconds lets the animator take in the new size without moving time on.
        animator_->update(0, false);
    }
    // Drawn on the next tick, without a step.
    requestFrame();
}

// ---- Messages -------------------------------------------------------------------------------

void PetRenderer::receive(const PetModelValues& message) {
    if (destroyed_) return;
    const std::optional<std::string> kind = PetSceneMessage::type(message);
    if (!kind) return;
    if (*kind == "ready" || *kind == "departed" || *kind == "error") {
        enqueue(message);
    } else if (*kind == "status") {
        // Status and audio from an animator still under construction are dropped, since
        // configured_ is set only afterwards; applyPrepared sends the status itself when it is
        // done.
        if (configured_) enqueue(message);
    } else if (*kind == "audio") {
        if (configured_ && visible_ && !paused_) enqueue(message);
    } else if (*kind == "appearance-error") {
        // With the id forgotten, asking for the same appearance again prepares it anew instead of
        // taking configure's shortcut.
        preparedAppearanceID_.reset();
        pendingAction_.reset();
        releasePreparedPalettes();
        endLoading();
        if (configured_) {
            enqueue(message);
        } else {
            // With no configured pet to fall back on, the failure counts as an error for the whole
            // renderer; otherwise the renderer carries on after the appearance error.
            enqueue(PetSceneMessage::error(PetSceneMessage::cut(
                PetSceneMessage::text(message, "message", "The selected companion could not be drawn."))));
        }
    }
}

void PetRenderer::enqueue(const PetModelValues& message) {
    if (destroyed_) return;
    const std::optional<std::string> kind = PetSceneMessage::type(message);
    if (!kind) return;
    // Loading is ended first, so the owner hears that it is over before the error itself. Setting
    // paused_ then lets applyActivityState stop the pace.
    if (*kind == "error") {
        cancelPreparation();
        endLoading();
        failed_ = true;
        paused_ = true;
        applyActivityState();
    }
    // After a failure the owner still gets errors, departures and appearance errors, but nothing
    // that suggests a working pet.
    if (failed_ && (*kind == "ready" || *kind == "status" || *kind == "audio")) return;
    std::optional<std::string> species;
    if (animator_) species = std::string(rawValue(animator_->renderedSpecies()));
    const std::optional<PetRendererEvent> event = PetRendererEvent::fromMessage(message, species);
    if (!event) return;
    // Handled before the status is sent on, so the owner learns that loading has ended ahead of
    // the status that completed it.
    if (const auto* status = event->as<PetRendererEvent::Status>()) finishLoadingIfReady(status->status);
    send(*event);
}

void PetRenderer::send(const PetRendererEvent& event) {
    if (destroyed_ || !onEvent_) return;
    // The owner may destroy the renderer from its sink; the sink stays alive for the call.
    const EventSink sink = onEvent_;
    sink(event);
}

void PetRenderer::viewFailed(const std::string& message) {
    // Only the first failure is reported; the view may repeat its own, and a renderer that has
    // failed has already sent an error.
    if (destroyed_ || failed_) return;
    enqueue(PetSceneMessage::error(message));
}

// ---- Teardown and the performance line -------------------------------------------------------

void PetRenderer::destroy() {
    if (destroyed_) return;
    // Set before anything else, so that nothing called below can send an event or start the frame
    // driver again.
    destroyed_ = true;
    // Must come before the animator is reset, as it reads the rendered appearance from it.
    cancelPreparation();
    pendingAction_.reset();
    requestedConfiguration_.reset();
    framesRunning_ = false;
    needsFrame_ = false;
    frames_.stop();
    onEvent_ = nullptr;
    if (animator_) animator_->destroy();
    animator_.reset();
    view_->onFailure = nullptr;
    view_->setShown(false);
}

PetPerformanceCapture::SceneSnapshot PetRenderer::performanceSnapshot(bool keepCounting) {
    PetPerformanceCapture::SceneSnapshot snapshot;
    // Taking the count also zeroes it, so each snapshot reports only the steps since the one
    // before.
    snapshot.sceneEvents = std::exchange(sceneSteps_, 0);
    countSteps_ = keepCounting;
    // Rounded before wholeText truncates it, or a quotient a hair under 24 would be printed as 23.
    // An inactive renderer reports 0.
    const double target = isActive() ? std::round(1 / frameInterval_) : 0;
    snapshot.description = wholeText(viewport_.x) + "x" + wholeText(viewport_.y) +
                           "pt driver=" + PetPerformanceCapture::driverText(view_->rendererName()) +
                           " visible=" + (visible_ ? "true" : "false") + " paused=" + (paused_ ? "true" : "false") +
                           " quality=" + quality_ + " targetHz=" + wholeText(target) + " " +
                           (animator_ ? animator_->performanceDescription() : std::string("preparing pet"));
    return snapshot;
}

// ---- Configuration and loading --------------------------------------------------------------

std::string PetRenderer::appearanceOf(const PetRendererConfiguration& configuration) const {
    return services_.preparation.identifier(configuration);
}

// Names what the animator shows now, which differs from the requested appearance while a new one
// is being prepared; there is none before the first animator.
std::optional<std::string> PetRenderer::renderedAppearanceID() const {
    if (!animator_) return std::nullopt;
    return PetCatalog::appearanceID(animator_->renderedSpecies(), animator_->renderedBreed(),
                                    animator_->renderedCoat());
}

// Keeps the new settings but puts the shown species, breed and coat back in. If a dog is requested
// while a cat is on stage, the result is the cat with the dog request's other settings. Without an
// animator the configuration comes back unchanged.
PetRendererConfiguration PetRenderer::withRenderedAppearance(PetRendererConfiguration configuration) const {
    if (animator_) {
        configuration.species = rawValue(animator_->renderedSpecies());
        configuration.breed = rawValue(animator_->renderedBreed());
        configuration.coat = animator_->renderedCoat();
    }
    return configuration;
}

bool PetRenderer::speciesKnows(const std::string& species, const std::string& action) const {
    const std::optional<PetAction> parsed = petActionFromRawValue(action);
    if (!parsed) return false;
    // A species that is not recognised is judged as a cat; an unrecognised action has already been
    // refused.
    const CompanionSpecies kind = companionSpeciesFromRawValue(species).value_or(CompanionSpecies::cat);
    return PetCatalog::canPerform(kind, *parsed);
}

void PetRenderer::startLoading() {
    // This guard and the one in endLoading make the loading events alternate. The flag changes
    // before the event goes out, so an owner calling back in finds the new state.
    if (isLoading_ || destroyed_) return;
    isLoading_ = true;
    send(PetRendererEvent{PetRendererEvent::Loading{true}});
}

void PetRenderer::endLoading() {
    if (!isLoading_ || destroyed_) return;
    isLoading_ = false;
    send(PetRendererEvent{PetRendererEvent::Loading{false}});
    // The preparation's scratch, and what the appearance before held, are freed by now: their
    // memory goes back to the system.
    platform::askToGiveBackFreedMemory();
}

// Takes one of three ways: an appearance already prepared is applied at once, one being prepared
// keeps its task, and any other starts a new one. In the last two the shown pet takes the other
// settings immediately.
void PetRenderer::configure(const PetRendererConfiguration& configuration) {
    if (destroyed_ || failed_) return;
    const PetRendererConfiguration normalised = services_.preparation.normalized(configuration);
    requestedConfiguration_ = normalised;
    if (pendingAction_ && !speciesKnows(normalised.species, *pendingAction_)) pendingAction_.reset();
    const std::string id = appearanceOf(normalised);

    // Also catches a return to the pet on stage: with A shown and B being prepared,
    // cancelPreparation has left A's id here, so asking for A drops B's task and applies A
    // directly. The held resources are kept, as they may belong to this appearance, which is why
    // cancelPreparation is not used.
    if (preparedAppearanceID_ == id) {
        ++preparationGeneration_;
        if (preparationTask_) preparationTask_.cancel();
        preparationTask_ = {};
        preparingAppearanceID_.reset();
        applyPrepared(normalised);
        return;
    }
    if (preparingAppearanceID_ == id && preparationTask_) {
        // The running task need not restart, because preparationEnded applies
        // requestedConfiguration_, which by now holds these newer settings.
        applyWhilePreparing(normalised);
        return;
    }
    cancelPreparation();
    // Read after cancelPreparation has raised it, so the number belongs to this request alone.
    const std::uint64_t generation = preparationGeneration_;
    preparingAppearanceID_ = id;
    applyWhilePreparing(normalised);
    startLoading();
    if (destroyed_ || preparationGeneration_ != generation) return; // the owner acted on the event
    preparationTask_ = platform::startTask(services_.tasks,
                                           runPreparation(anchor_, services_.preparation, normalised, generation, id));
}

// The parameters are taken by value because they must live on in the coroutine across its
// suspensions, when the renderer may be gone.
platform::Task<void> PetRenderer::runPreparation(std::weak_ptr<Anchor> anchor, PetAppearancePreparation preparation,
                                                 PetRendererConfiguration configuration, std::uint64_t generation,
                                                 std::string appearance) {
    std::optional<PetAppearancePreparation::Release> prepared;
    std::exception_ptr failure;
    try {
        prepared = co_await preparation.prepare(std::move(configuration));
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler, and the
        // cancellation state still has to be awaited.
        failure = std::current_exception();
    }
    const bool cancelled = co_await platform::isTaskCancelled();
    const std::shared_ptr<Anchor> held = anchor.lock();
    if (held && held->renderer) {
        // The renderer takes over the prepared resources here; if it no longer exists, the branch
        // below releases them, as nobody else would.
        held->renderer->preparationEnded(generation, appearance, std::move(prepared), failure, cancelled);
    } else if (prepared && *prepared) {
        (*prepared)();
    }
}

// Accepts a result only if it is still the one wanted. A superseded failure is ignored, while a
// superseded success must first give its resources back.
void PetRenderer::preparationEnded(std::uint64_t generation, const std::string& appearance,
                                   std::optional<PetAppearancePreparation::Release> prepared,
                                   std::exception_ptr failure, bool cancelled) {
    const auto release = [&prepared] {
        if (prepared && *prepared) (*prepared)();
    };
    if (failure) {
        if (cancelled || destroyed_ || preparationGeneration_ != generation) return;
        preparationTask_ = {};
        preparingAppearanceID_.reset();
        pendingAction_.reset();
        endLoading();
        const std::string message = "The selected companion could not be prepared: " + errorText(failure);
        // A failed change leaves the previous pet running and reports an appearance error; a
        // failed first preparation has no pet to keep and fails the renderer.
        if (configured_)
            enqueue(PetSceneMessage::appearanceError(message));
        else
            enqueue(PetSceneMessage::error(PetSceneMessage::cut(message)));
        return;
    }
    if (cancelled || destroyed_ || failed_ || preparationGeneration_ != generation || !requestedConfiguration_ ||
        appearanceOf(*requestedConfiguration_) != appearance) {
        release();
        return;
    }
    // Cleared before applying, since finishLoadingIfReady returns early while a task is set, and
    // the status sent by applyPrepared would then not end the loading.
    preparationTask_ = {};
    preparingAppearanceID_.reset();
    preparedAppearanceID_ = appearance;
    releasePreparedPalettes();
    preparedResources_ = std::move(prepared);
    // A copy, because applying can reach the owner, whose call to configure would replace
    // requestedConfiguration_ while it is in use.
    const PetRendererConfiguration requested = *requestedConfiguration_;
    applyPrepared(requested);
}

void PetRenderer::cancelPreparation() {
    // Raised even without a task: it also invalidates a result already on its way and the call
    // posted by completePreparedChangeWhenStopped.
    ++preparationGeneration_;
    if (preparationTask_) preparationTask_.cancel();
    preparationTask_ = {};
    preparingAppearanceID_.reset();
    releasePreparedPalettes();
    // Falls back to what is on stage, so that configuring that same appearance again needs no
    // preparation.
    preparedAppearanceID_ = renderedAppearanceID();
}

void PetRenderer::releasePreparedPalettes() {
    // Emptied before the release runs, so the same resources cannot be released twice.
    std::optional<PetAppearancePreparation::Release> prepared = std::exchange(preparedResources_, std::nullopt);
    if (prepared && *prepared) (*prepared)();
}

void PetRenderer::applyPrepared(const PetRendererConfiguration& configuration) {
    if (destroyed_ || failed_) return;
    const PetModelValues values = configuration.modelValues();
    // Later changes go to the existing animator; only the first builds one, and a failure there is
    // reported as an error that ends the renderer.
    if (animator_) {
        animator_->configure(values);
    } else {
        std::weak_ptr<Anchor> weak = anchor_;
        try {
            animator_ = std::make_unique<CatAnimator>(*contentRoot_, viewport_, values, services_.rigs,
                                                      [weak](const PetModelValues& message) {
                                                          if (auto anchor = weak.lock(); anchor && anchor->renderer)
                                                              anchor->renderer->receive(message);
                                                      });
        } catch (const std::exception& failure) {
            enqueue(PetSceneMessage::error(
                PetSceneMessage::cut(std::string("The companion scene could not be constructed: ") + failure.what())));
            return;
        }
    }
    if (!animator_ || destroyed_ || failed_) return;
    // Stored before refreshFrameInterval, which picks the pace from it.
    quality_ = configuration.quality;
    configured_ = true;
    refreshFrameInterval();
    requestFrame();
    applyActivityState();
    if (!readySent_) {
        readySent_ = true;
        enqueue(PetSceneMessage::ready());
    }
    // Sent even if the animator reported nothing itself, since this status is what lets
    // finishLoadingIfReady end the loading.
    if (liveAnimator()) enqueue(animator_->status());
}

void PetRenderer::applyWhilePreparing(const PetRendererConfiguration& configuration) {
    if (!configured_ || !liveAnimator()) return;
    animator_->configure(withRenderedAppearance(configuration).modelValues());
    requestFrame();
    applyActivityState();
}

void PetRenderer::configureRetainedAppearance(const PetRendererConfiguration& configuration) {
    if (!configured_ || destroyed_ || failed_ || !liveAnimator()) return;
    const PetRendererConfiguration retained = withRenderedAppearance(services_.preparation.normalized(configuration));
    // The pending action is dropped along with the preparation, so it cannot run when the status
    // from applyPrepared ends the loading.
    cancelPreparation();
    pendingAction_.reset();
    requestedConfiguration_ = retained;
    preparedAppearanceID_ = appearanceOf(retained);
    applyPrepared(retained);
}

// Loading ends only when no task is left, the rendered appearance is the requested one and no
// transition between the two is under way.
void PetRenderer::finishLoadingIfReady(const PetRendererStatus& status) {
    if (!isLoading_ || preparationTask_ || !requestedConfiguration_) return;
    if (appearanceOf(*requestedConfiguration_) != status.renderedAppearanceID || status.appearanceTransition) return;
    releasePreparedPalettes();
    endLoading();
    if (!pendingAction_) return;
    const std::string action = *pendingAction_;
    std::weak_ptr<Anchor> weak = anchor_;
    // Posted rather than run here, so that the status being handled reaches the owner first. By
    // the time it runs the action may have been replaced or a new loading begun, hence the checks.
    services_.tasks.loop->post([weak, action] {
        const auto anchor = weak.lock();
        if (!anchor || !anchor->renderer) return;
        PetRenderer& renderer = *anchor->renderer;
        if (renderer.destroyed_ || renderer.failed_ || renderer.isLoading_ || renderer.pendingAction_ != action) return;
        renderer.pendingAction_.reset();
        renderer.requestAction(action);
    });
}

// A paused or hidden pet gets no steps to carry a change through. The prepared configuration is
// therefore applied once more from the loop, and the status that follows gives
// finishLoadingIfReady another chance to end the loading.
void PetRenderer::completePreparedChangeWhenStopped() {
    if (!configured_ || !isLoading_ || preparationTask_ || !(paused_ || !visible_) || !requestedConfiguration_ ||
        preparedAppearanceID_ != appearanceOf(*requestedConfiguration_))
        return;
    std::weak_ptr<Anchor> weak = anchor_;
    const std::uint64_t generation = preparationGeneration_;
    services_.tasks.loop->post([weak, generation] {
        const auto anchor = weak.lock();
        if (!anchor || !anchor->renderer) return;
        PetRenderer& renderer = *anchor->renderer;
        // Everything is tested again because the pet may have been resumed or reconfigured between
        // posting and running.
        if (renderer.destroyed_ || renderer.failed_ || !renderer.isLoading_ || renderer.preparationTask_ ||
            renderer.preparationGeneration_ != generation || !(renderer.paused_ || !renderer.visible_) ||
            !renderer.requestedConfiguration_ ||
            renderer.preparedAppearanceID_ != renderer.appearanceOf(*renderer.requestedConfiguration_))
            return;
        const PetRendererConfiguration requested = *renderer.requestedConfiguration_;
        renderer.applyPrepared(requested);
    });
}

void PetRenderer::requestAction(const std::string& action) {
    if (destroyed_ || failed_) return;
    const bool leave = action == "leave";
    // Only "leave" may interrupt loading, and only with a configured pet on stage: the change is
    // abandoned and the shown pet departs. Other actions wait in pendingAction_.
    if (!isLoading_ || (leave && configured_)) {
        pendingAction_.reset();
        if (leave && isLoading_) {
            cancelPreparation();
            endLoading();
            if (requestedConfiguration_) {
                const PetRendererConfiguration requested = *requestedConfiguration_;
                applyWhilePreparing(requested);
            }
        }
        if (!configured_ || destroyed_ || failed_ || !liveAnimator()) return;
        const std::optional<PetAction> parsed = petActionFromRawValue(action);
        if (!parsed) return;
        CatBehavior& behavior = animator_->behavior();
        // A refused action changes nothing, so a paused pet stays paused; an accepted one wakes it
        // below.
        if (!behavior.queueAction(*parsed, false, std::nullopt)) return;
        behavior.setPaused(behavior.state().departed);
        animator_->configure({});
        if (destroyed_ || !liveAnimator()) return;
        paused_ = false;
        applyActivityState();
        if (liveAnimator()) enqueue(animator_->status());
        return;
    }
    // Holds one action at most, a later one replacing it, and only if the requested species, not
    // the one on stage, can perform it.
    if (requestedConfiguration_ && speciesKnows(requestedConfiguration_->species, action)) pendingAction_ = action;
}

} // namespace tumbletoe
