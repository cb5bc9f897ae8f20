#pragma once

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatSettings.h"
#include "app/behaviour/PetActionAudio.h"
#include "app/behaviour/PetModelValue.h"
#include "app/stage/PetLighting.h"
#include "app/stage/PetRig.h"
#include "app/stage/PetRigFactory.h"
#include "platform/scene/Entity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glm/vec2.hpp>

namespace tumbletoe {

// The scene driver of one pet: the single object between a pet renderer and the 3D scene. It owns
// the pet's behaviour, the rig of the pet's species (made through the factory it is given) and the
// light rig; it advances the behaviour, eases the size, bulk and care level the rig draws with,
// poses the rig, turns rig contacts and action starts into sound cues and reports everything as
// scene messages (PetRendererEvents.h) through one sink. Despite its name it drives every species.
//
// Main thread only (or whichever single thread owns the scene); no locks, timers or background work.
// A step allocates nothing once the pet settles into an action; the status dictionary is built only
// when the behaviour's change number moves and at least every 15 s of behaviour clock.
//
// The sink may call destroy() on the driver it hears from, but must not delete it from inside the
// call: a renderer that drops its driver on a message drops it after the sink returns.
class CatAnimator {
public:
    using Emit = std::function<void(const PetModelValues& message)>;

    // Sub-steps are at most this long; longer deltas advance by this much.
    static constexpr double maximumStep = 0.05;
    // The status is republished at least this often, in seconds of behaviour clock.
    static constexpr double statusInterval = 15;
    // Easing rate of size, bulk and care level: each advancing step closes 1 - e^(-rate x dt).
    static constexpr double easingRate = 4.5;

    // Builds the behaviour (seeded at random), the rig of values' species under root and the light
    // rig, then poses the rig once; publishes no status. viewport is the view's size in points.
    // Throws the rig's construction error, leaving nothing in the scene.
    CatAnimator(platform::Entity& root, glm::dvec2 viewport, const PetModelValues& values, PetRigFactory factory,
                Emit emit);
    CatAnimator(const CatAnimator&) = delete;
    CatAnimator& operator=(const CatAnimator&) = delete;
    // Leaves the scene as destroy() does.
    ~CatAnimator();

    // Applies new model values. An empty dictionary only republishes the status. A change of
    // species (or a dog's breed) is applied at once while the behaviour is paused or a meltdown is
    // on, else left pending until update() finds the pet still; a coat or baby-look change is
    // applied to the rig in place.
    void configure(const PetModelValues& values);
    // Advances one sub-step of deltaTime seconds (at most maximumStep is used). 0 re-poses without
    // advancing; a negative or non-finite delta, or a paused behaviour, does nothing else.
    // deferQuietPose: this is not the frame's last sub-step, so a quiet pose may be skipped.
    void update(double deltaTime, bool deferQuietPose);
    // The behaviour's status with the driver's keys set over it.
    PetModelValues status() const;
    // The pet holds still enough for the renderer to draw at its slow interval.
    bool isQuietPose() const;
    // One diagnostic line for the performance capture.
    std::string performanceDescription() const;

    // Where a dog accident should appear: a point as a fraction of the window and the pet's size.
    struct AccidentPlace {
        glm::dvec2 point{0, 0};
        double size = 0;
        bool operator==(const AccidentPlace&) const = default;
    };
    // None unless a live, running, present dog stands in a valid window.
    std::optional<AccidentPlace> dogAccidentPosition() const;

    // Tears the scene down: pauses the behaviour, drops the sink, destroys the rig and detaches
    // the lights. Calling it again does nothing.
    void destroy();

    // The renderer sets the behaviour's pause, feeds it the pointer and queues actions directly.
    CatBehavior& behavior() { return *behavior_; }
    const CatBehavior& behavior() const { return *behavior_; }
    const PetRig& rig() const { return *rig_; }
    const PetLighting& lighting() const { return *lighting_; }
    bool destroyed() const { return destroyed_; }

    // What the rig is drawn as and with.
    CompanionSpecies renderedSpecies() const { return renderedSpecies_; }
    DogBreed renderedBreed() const { return renderedBreed_; }
    const std::string& renderedCoat() const { return renderedCoat_; }
    float renderedSize() const { return renderedSize_; }
    float renderedBulk() const { return renderedBulk_; }
    float renderedCare() const { return renderedCare_; }

    // The care level a care mood draws with: 0 with care off; 1 tired or unwell, 0.55 hungry or
    // lonely, 0.15 content, 0 otherwise.
    static float careTarget(const CatSettings& settings);

private:
    void recordAppearance();
    float bulkTarget() const { return bulkTarget_; }
    void refreshBulkTarget();
    void drawPose(double deltaTime);
    void publishStatus();
    bool presentationChanged() const;
    void replacePresentation();
    void applyCoat(const CatSettings& previous);
    void playCue(const std::string& cue);
    void send(const PetModelValues& message);

    std::unique_ptr<CatBehavior> behavior_;
    PetRigFactory factory_;
    std::unique_ptr<PetRig> rig_;
    platform::Entity* sceneRoot_;
    std::unique_ptr<PetLighting> lighting_;
    CompanionSpecies renderedSpecies_ = CompanionSpecies::cat;
    DogBreed renderedBreed_ = DogBreed::goldenRetriever;
    std::string renderedCoat_ = "orange-tabby";
    Emit emit_;
    bool destroyed_ = false;
    bool emitting_ = false;
    float renderedSize_ = 1.0f;
    float renderedBulk_ = 1.17f;
    float renderedCare_ = 0.0f;
    // The bulk target of the rendered species and coat, looked up when either changes.
    float bulkTarget_ = 1.0f;
    std::int64_t lastEntry_ = -1;
    bool entryCuePlayed_ = false;
    // The entry beat of the tracked entry, looked up once per entry.
    std::optional<PetActionAudio::Beat> entryBeat_;
    std::int64_t lastChange_ = -1;
    double lastStatusTime_ = -15;
    bool departureReported_ = false;
};

} // namespace tumbletoe
