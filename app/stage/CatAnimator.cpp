/*
 * Keeps three things in step for one pet: the behaviour that decides what it does, the rig that
 * shows it, and the lights that follow it. New settings enter through configure(), which rebuilds
 * the rig, recolours it or leaves the change pending. Each update() then advances the behaviour,
 * swaps a pending rig if the pet is still, eases the drawn values, poses the rig and sends errors,
 * departure, cues and status, in that order. The rendered fields describe the rig on screen and
 * may lag behind the behaviour's settings. Messages pass through send(), whose sink may call
 * destroy(), so destroyed_ is tested again after sends that have more work behind them.
 */
#include "app/stage/CatAnimator.h"

#include "app/behaviour/PetCatalog.h"
#include "app/stage/PetPerformanceCapture.h"
#include "app/stage/PetRendererEvents.h"
#include "app/stage/PetStageSpace.h"
#include "platform/core/DecimalText.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

namespace tumbletoe {

namespace {

// Rethrowing is the way to reach the text held by an exception_ptr; anything not derived from
// std::exception gets a fixed sentence.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

bool isPositiveFinite(double value) { return std::isfinite(value) && value > 0; }

} // namespace

CatAnimator::CatAnimator(platform::Entity& root, glm::dvec2 viewport, const PetModelValues& values,
                         PetRigFactory factory, Emit emit)
    : behavior_(std::make_unique<CatBehavior>(CatBehavior::makeSeed())), factory_(std::move(factory)),
      sceneRoot_(&root), emit_(std::move(emit)) {
    // Size and settings go in before the rig is made, because the factory reads the species and
    // looks from the configured behaviour.
    behavior_->resize(viewport.x, viewport.y);
    behavior_->configure(values);
    if (behavior_->settings().species == CompanionSpecies::dog) behavior_->resetForAppearanceChangeWhilePaused();
    rig_ = factory_.make(root, behavior_->settings());
    try {
        lighting_ = std::make_unique<PetLighting>(root);
    } catch (...) {
        // A constructor that throws never runs its destructor, so the rig already placed under
        // root has to be taken down here.
        rig_->destroy();
        throw;
    }
    recordAppearance();
    // Size and care start at their targets, as recordAppearance() does for bulk, so the first pose
    // shows the pet as configured instead of easing in from the field defaults.
    renderedSize_ = static_cast<float>(behavior_->settings().size);
    renderedCare_ = careTarget(behavior_->settings());
    drawPose(0);
}

CatAnimator::~CatAnimator() { destroy(); }

float CatAnimator::careTarget(const CatSettings& settings) {
    if (!settings.careMode) return 0.0f;
    switch (settings.careMood) {
    case CareMood::tired:
    case CareMood::unwell: return 1.0f;
    case CareMood::hungry:
    case CareMood::lonely: return 0.55f;
    case CareMood::content: return 0.15f;
    case CareMood::happy: break;
    }
    return 0.0f;
}

// The target is 1 for every species but the cat, and also for a cat when the factory has no lookup
// or the lookup does not know the coat. It reads the rendered species and coat, so those must be
// set first.
void CatAnimator::refreshBulkTarget() {
    bulkTarget_ = 1.0f;
    if (renderedSpecies_ != CompanionSpecies::cat || !factory_.catCoatBulk) return;
    if (const std::optional<float> bulk = factory_.catCoatBulk(renderedCoat_)) bulkTarget_ = *bulk;
}

// Copies what the current rig was built from. Bulk jumps to its target here, since easing from the
// previous rig's bulk would show the new pet in the wrong build for a moment.
void CatAnimator::recordAppearance() {
    const CatSettings& settings = behavior_->settings();
    renderedSpecies_ = settings.species;
    renderedBreed_ = settings.breed;
    renderedCoat_ = settings.coat;
    lighting_->configure(renderedSpecies_);
    refreshBulkTarget();
    renderedBulk_ = bulkTarget_;
}

// Tells whether the settings ask for a pet that needs another rig. Breed counts for dogs alone,
// and coat is left out because applyCoat() changes it on the existing rig.
bool CatAnimator::presentationChanged() const {
    const CatSettings& settings = behavior_->settings();
    if (settings.species != renderedSpecies_) return true;
    return settings.species == CompanionSpecies::dog && settings.breed != renderedBreed_;
}

void CatAnimator::configure(const PetModelValues& values) {
    if (destroyed_) return;
    if (values.empty()) {
        publishStatus();
        return;
    }
    // This must be a copy taken before the new values go in: applyCoat() compares the baby look
    // with it and returns to its coat and baby values if the rig refuses the new ones.
    const CatSettings previous = behavior_->settings();
    behavior_->configure(values);
    const bool changed = presentationChanged();
    if (changed && (behavior_->paused() || behavior_->settings().babyMeltdown)) {
        // During a meltdown the rig is swapped without resetting the behaviour, so the meltdown
        // carries on with the new rig.
        if (!behavior_->settings().babyMeltdown) behavior_->resetForAppearanceChangeWhilePaused();
        replacePresentation();
    } else if (!changed) {
        applyCoat(previous);
    }
    // A change of presentation while the pet moves waits for update() to find it still.
    if (destroyed_) return;
    // update() eases nothing while paused, so the drawn values jump to their targets here;
    // otherwise a size changed during a pause would not show until the pet resumed.
    if (behavior_->paused()) {
        renderedSize_ = static_cast<float>(behavior_->settings().size);
        renderedBulk_ = bulkTarget_;
        renderedCare_ = careTarget(behavior_->settings());
    }
    drawPose(0);
    publishStatus();
}

// Swaps the rig for one made from the current settings. The new rig is built while the old one is
// still in place, so a factory that throws leaves a complete pet on stage, and the settings are
// then put back to match it.
void CatAnimator::replacePresentation() {
    std::unique_ptr<PetRig> made;
    std::exception_ptr failure;
    try {
        made = factory_.make(*sceneRoot_, behavior_->settings());
    } catch (...) {
        failure = std::current_exception();
    }
    if (made) {
        std::unique_ptr<PetRig> old = std::exchange(rig_, std::move(made));
        recordAppearance();
        // The current entry's sound may play again on the new rig.
        lastEntry_ = -1;
        // The old rig goes last, once rig_ and the rendered fields already describe its successor.
        old->destroy();
        return;
    }
    // The pet stays what it was.
    behavior_->configure({
        {"species", std::string(rawValue(renderedSpecies_))},
        {"breed", std::string(rawValue(renderedBreed_))},
        {"coat", renderedCoat_},
    });
    // The behaviour may already have taken up an action that belongs to the refused species; the
    // pet that stays is sent to idle if it cannot perform it.
    if (!PetCatalog::canPerform(renderedSpecies_, behavior_->state().action))
        behavior_->queueAction(PetAction::idle, false, std::nullopt);
    send(PetSceneMessage::appearanceError("The selected companion could not be prepared: " + describe(failure)));
}

// Recolours the existing rig in place, for a change that keeps species and, for dogs, breed. On
// failure renderedCoat_ and the bulk target are untouched, and only coat and baby are rolled back,
// so other values from the same configure() call stay in force.
void CatAnimator::applyCoat(const CatSettings& previous) {
    const CatSettings& settings = behavior_->settings();
    const std::string wanted = PetCatalog::appearanceID(settings.species, settings.breed, settings.coat);
    // The appearance ID is made from species, breed and coat, so a changed baby flag does not show
    // in it and is compared separately, for humans only.
    const bool looksUnchanged = renderedSpecies_ != CompanionSpecies::human || previous.baby == settings.baby;
    if (rig_->appearanceID() == wanted && looksUnchanged) return;
    try {
        rig_->applyAppearance(settings);
    } catch (...) {
        const std::string reason = describe(std::current_exception());
        behavior_->configure({{"coat", previous.coat}, {"baby", previous.baby}});
        send(PetSceneMessage::appearanceError("The companion's coat could not be prepared: " + reason));
        return;
    }
    // The bulk then eases toward the new coat's in update().
    renderedCoat_ = settings.coat;
    refreshBulkTarget();
}

// Poses the rig with the eased values, not the raw settings, and then moves the lights to the
// pet's stage point. A deltaTime of 0 draws the present state again without passing time to the
// rig.
void CatAnimator::drawPose(double deltaTime) {
    PetPerformanceCapture::measure(PetPerformanceCapture::Section::pose, [&] {
        rig_->update(*behavior_, renderedSize_, renderedBulk_, renderedCare_, deltaTime);
    });
    const glm::dvec2 position = behavior_->state().position;
    const glm::vec3 point = PetStageSpace::point(glm::vec2(position), behavior_->width(), behavior_->height());
    platform::Entity& lights = *lighting_->root();
    // The position is written only when it differs, so a pet that stands still causes no change to
    // the light entity.
    if (lights.position() != point) lights.setPosition(point);
}

void CatAnimator::update(double deltaTime, bool deferQuietPose) {
    if (destroyed_) return;
    if (behavior_->paused() || !isPositiveFinite(deltaTime)) {
        // An exact 0 is a request to redraw and is honoured even while paused.
        if (deltaTime == 0) drawPose(0);
        return;
    }
    // A long frame is cut, not caught up: a delta of 0.2 s advances the pet by 0.05 s and the rest
    // is dropped.
    const double dt = std::min(deltaTime, maximumStep);
    PetPerformanceCapture::measure(PetPerformanceCapture::Section::behavior, [&] { behavior_->update(dt); });
    const CatBehavior::State& state = behavior_->state();
    if (PetPerformanceCapture::isActive())
        PetPerformanceCapture::observe(rawValue(state.action), state.restingAfter && !state.pending, dt);

    // A pending species or breed is swapped in only while entering or approaching with both weight
    // and speed at 0, so the rig is not replaced in the middle of a movement.
    if (presentationChanged() && (state.phase == CatPhase::enter || state.phase == CatPhase::approach) &&
        state.weight == 0 && state.speed == 0)
        replacePresentation();
    if (destroyed_) return;

    const CatSettings& settings = behavior_->settings();
    // The exponential makes easing independent of step length: one step of 0.05 s closes 1 -
    // e^(-0.225), about 20% of the gap, and two steps of 0.025 s close the same share. A size
    // going from 1 to 2 is thus drawn at about 1.2 after the first full step.
    const float k = static_cast<float>(1.0 - std::exp(-easingRate * dt));
    renderedSize_ += (static_cast<float>(settings.size) - renderedSize_) * k;
    renderedBulk_ += (bulkTarget_ - renderedBulk_) * k;
    renderedCare_ += (careTarget(settings) - renderedCare_) * k;

    // Only drawing is skipped; the behaviour and the eased values have already advanced, so the
    // next drawn pose includes this step.
    if (!(deferQuietPose && isQuietPose())) drawPose(dt);

    if (std::optional<std::string> message = rig_->takeError()) {
        send(PetSceneMessage::error(*message));
        if (destroyed_) return;
    }
    // The flag is never cleared, so a driver reports departure once in its life.
    if (state.departed && !departureReported_) {
        departureReported_ = true;
        send(PetSceneMessage::departed());
        if (destroyed_) return;
    }
    // A new entry number means another action entry has begun, so its beat is looked up and its
    // cue may play once. This comes before the cue test below, which would otherwise use the
    // previous entry's beat.
    if (state.enterNumber != lastEntry_) {
        lastEntry_ = state.enterNumber;
        entryCuePlayed_ = false;
        entryBeat_ = PetActionAudio::entryBeat(state.action, renderedSpecies_);
    }
    if (std::optional<std::string> contact = rig_->takeContactCue()) {
        if (const std::optional<std::string> cue = PetActionAudio::contactCue(*contact, state.action, renderedSpecies_))
            playCue(*cue);
        if (destroyed_) return;
    }
    // The cue waits until the entry is old enough and the pet fast enough: with a delay of 0.3 and
    // a minimum speed of 10, an age of 0.4 at speed 5 stays silent until the speed reaches 10.
    if (!entryCuePlayed_ && (state.phase == CatPhase::enter || state.phase == CatPhase::active) && entryBeat_ &&
        state.age >= entryBeat_->delay && state.speed >= entryBeat_->minimumSpeed) {
        // Marked before playCue() decides whether sound is on, so a cue muted at its moment is
        // spent and does not sound late when audio is enabled during the same entry.
        entryCuePlayed_ = true;
        playCue(entryBeat_->cue);
        if (destroyed_) return;
    }
    if (state.changeNumber != lastChange_ || state.clock - lastStatusTime_ >= statusInterval) publishStatus();
}

// Drops the cue when sound is off, the pet is paused or nobody listens; the negated comparison
// also rejects a NaN volume. The species sent is the rendered one, so a pending change does not
// give the old pet the new one's voice.
void CatAnimator::playCue(const std::string& cue) {
    const CatSettings& settings = behavior_->settings();
    if (!settings.audio || !(settings.volume > 0) || behavior_->paused() || !emit_) return;
    send(PetSceneMessage::audio(cue, std::string(rawValue(renderedSpecies_)), settings.volume));
}

void CatAnimator::publishStatus() {
    // Both marks are stored even without a sink, and before the message goes out, so update() does
    // not ask for the same status again on the next step.
    lastChange_ = behavior_->state().changeNumber;
    lastStatusTime_ = behavior_->state().clock;
    if (emit_) send(status());
}

void CatAnimator::send(const PetModelValues& message) {
    if (!emit_ || destroyed_) return;
    // The sink may destroy this driver; the sink itself is dropped once it has returned.
    emitting_ = true;
    emit_(message);
    emitting_ = false;
    if (destroyed_) emit_ = nullptr;
}

// Starts from the behaviour's own dictionary and overwrites any key both provide. Species, breed
// and appearanceID are what the settings ask for, while renderedAppearanceID comes from the rig;
// the two may differ while a change is pending, which appearanceTransition reports.
PetModelValues CatAnimator::status() const {
    const CatSettings& settings = behavior_->settings();
    const CatBehavior::State& state = behavior_->state();
    PetModelValues values = behavior_->status();
    PetModelValue::List actions;
    for (const PetAction action : PetCatalog::actions(settings.species)) actions.emplace_back(rawValue(action));
    values["ready"] = !destroyed_;
    values["renderer"] = std::string(PetSceneMessage::rendererName);
    values["triangles"] = rig_->triangles();
    values["careMood"] = std::string(rawValue(settings.careMood));
    values["careMode"] = settings.careMode;
    values["age"] = state.age;
    values["duration"] = state.duration;
    values["speed"] = state.speed;
    values["species"] = std::string(rawValue(settings.species));
    values["breed"] = std::string(rawValue(settings.breed));
    values["appearanceID"] = PetCatalog::appearanceID(settings.species, settings.breed, settings.coat);
    values["renderedAppearanceID"] = rig_->appearanceID();
    values["appearanceTransition"] = presentationChanged();
    values["actions"] = std::move(actions);
    values["fetchPhase"] = std::string(rawValue(state.fetchPhase));
    values["fetchAge"] = state.fetchAge;
    const ChaseScene* chase = behavior_->chaseScene();
    values["chaseEscapeProgress"] = chase ? chase->escapeProgress() : 0.0;
    return values;
}

// A pending rig change or queued action rules quiet out, since either needs prompt steps. What
// remains is an active idle, or a nap past its first 6 seconds, at a speed below 1.
bool CatAnimator::isQuietPose() const {
    if (presentationChanged()) return false;
    const CatBehavior::State& state = behavior_->state();
    if (state.pending || state.phase != CatPhase::active || !(state.speed < 1)) return false;
    return state.action == PetAction::idle || (state.action == PetAction::nap && state.age > 6);
}

std::string CatAnimator::performanceDescription() const {
    const CatSettings& settings = behavior_->settings();
    const CatBehavior::State& state = behavior_->state();
    // A rest counts as a break only while no next action is queued; with one pending the line says
    // "activity".
    const bool onBreak = !state.pending && state.restingAfter;
    const ChaseScene* chase = behavior_->chaseScene();
    const std::string allowed =
        settings.automaticActivities ? std::to_string(settings.automaticActivities->size()) : "default";
    const std::string line = std::string(rawValue(renderedSpecies_)) + " " + (onBreak ? "break" : "activity") + "=" +
                             std::string(rawValue(state.action)) + " phase=" + std::string(rawValue(state.phase)) +
                             " next=" + std::string(state.pending ? rawValue(*state.pending) : "none");
    // The remaining time stops at zero: an age of 3.2 in a duration of 10 leaves 6.8, and an age
    // of 11 leaves 0.
    const std::string timing = " age=" + platform::fixedDecimal(state.age, 1) + "s timerRemaining=" +
                               platform::fixedDecimal(std::max(0.0, state.duration - state.age), 1) + "s";
    return line + timing + " chase=" + std::string(chase ? rawValue(chase->stage) : "none") + " allowed=" + allowed;
}

std::optional<CatAnimator::AccidentPlace> CatAnimator::dogAccidentPosition() const {
    if (destroyed_ || renderedSpecies_ != CompanionSpecies::dog) return std::nullopt;
    const CatBehavior::State& state = behavior_->state();
    if (behavior_->paused() || state.departed) return std::nullopt;
    const double s = renderedSize_;
    const double width = behavior_->width();
    const double height = behavior_->height();
    const double x = state.position.x;
    const double y = state.position.y;
    const double yaw = state.yaw;
    // Non-finite input has to be refused here, because NaN would pass through the min and max
    // clamps below and end up in the returned point.
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(yaw) || !(width > 0) || !(height > 0) || !isPositiveFinite(s))
        return std::nullopt;
    // 0.52 stage units (scaled by size) behind the hip, along the heading, in window pixels.
    const double d = (DogMorphology::find(renderedBreed_).hip - 0.52) * s * 57;
    // Yaw 0 lies along the window's y axis, as sin 0 is 0 and cos 0 is 1; depthScale applies to y
    // alone because that axis shows depth.
    glm::dvec2 target{x + d * std::sin(yaw), y + d * std::cos(yaw) * CatBehavior::depthScale};
    // Keeps the spot 28 by 14 pixels, times size, from the edges. The cap at half the window stops
    // the two limits from crossing: a width of 40 at size 1 gives a margin of 20, which leaves
    // exactly the centre.
    const glm::dvec2 margin{std::min(28 * s, width / 2), std::min(14 * s, height / 2)};
    target.x = std::min(std::max(target.x, margin.x), width - margin.x);
    target.y = std::min(std::max(target.y, margin.y), height - margin.y);
    return AccidentPlace{{target.x / width, target.y / height}, s};
}

void CatAnimator::destroy() {
    if (destroyed_) return;
    // Set before anything is torn down, so a repeated call returns at once and configure(),
    // update() and send() do nothing from here on.
    destroyed_ = true;
    behavior_->setPaused(true);
    // Clearing a std::function while it runs would destroy the callable in use, so during a send
    // the sink is left for send() to drop.
    if (!emitting_) emit_ = nullptr;
    rig_->destroy();
    lighting_->root()->removeFromParent(false);
}

} // namespace tumbletoe
