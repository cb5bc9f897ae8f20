#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "app/behaviour/CatBehaviorDetail.h"
#include "app/behaviour/CatSettings.h"
#include "app/behaviour/ChaseScene.h"
#include "app/behaviour/PetCatalog.h"
#include "app/behaviour/PetModelValue.h"

namespace tumbletoe {

// The phases of the fetch game; `done` also while no game runs.
enum class FetchPhase {
    throwing,  // "throw": the ball flies; the dog faces it
    outbound,  // the dog runs to the ball
    pickup,    // it takes the ball in its mouth
    returning, // "return": it carries the ball home
    drop,      // it drops the ball
    done,
};

std::string_view rawValue(FetchPhase phase);
std::optional<FetchPhase> fetchPhaseFromRawValue(std::string_view rawValue);

// The per-pet behaviour: which action the pet performs, in which phase, where it stands, where it
// walks and how fast. Plain arithmetic advanced by `update`; it draws nothing and draws all its
// randomness from its own generator, so two behaviours made with the same seed and fed the same
// calls behave alike. The scene driver owns it; the renderer feeds it pointer samples, requested
// actions and the pause; the rigs, the scene driver and the sound read `state()`.
//
// Stage pixels: x right, y down, (0, 0) top left. Headings in radians: 0 faces the viewer (toward
// larger y), pi/2 faces right; vertical screen offsets are divided by `depthScale` before a heading
// is computed.
class CatBehavior {
public:
    static constexpr double depthScale = 0.28595222510483553; // sin 0.29
    static constexpr std::uint64_t zeroSeedReplacement = 3203338804ULL;

    // What the behaviour publishes: read every frame by the rigs, the scene driver, the renderer
    // and the sound, written only by the behaviour. Stage pixels, seconds and radians.
    struct State {
        // Where the pet stands (its feet) and how it moves.
        glm::dvec2 position{636, 640};
        glm::dvec2 velocity{0, 0};   // pixels per second
        double speed = 0;            // the velocity's length
        double yaw = 0.28;           // heading; turns accumulate, it is never wrapped
        double turnRate = 0;         // heading change of the last sub-step, radians per second
        double gait = 0;             // stride phase: distance walked / (42 x size); grows without bound
        glm::dvec2 target{636, 640}; // where it walks to
        glm::dvec2 gaze{636, 640};   // the point it looks at

        // The action and its timing.
        PetAction action = PetAction::idle;
        CatPhase phase = CatPhase::enter;
        // The action that begins once the current one has settled.
        std::optional<PetAction> pending;
        // While resting between automatic activities: the activity the rest follows.
        std::optional<PetAction> restingAfter = PetAction::idle;
        // Seconds since the action began; restarts when an approach ends, stands while settling.
        double age = 0;
        double phaseAge = 0;
        double weight = 0;   // the action's pose weight, 0 to 1
        double duration = 5; // the age at which the action is due to end
        double clock = 0;    // behaviour time; runs only while running
        // The pet has walked off the stage for good.
        bool departed = false;
        // Rises whenever what the status reports may have changed.
        std::int64_t changeNumber = 0;
        // Rises each time an action begins.
        std::int64_t enterNumber = 0;

        // The fetch game.
        FetchPhase fetchPhase = FetchPhase::done;
        double fetchAge = 0;            // seconds in the fetch phase
        glm::dvec2 fetchBall{636, 640}; // where the thrown ball lies
        glm::dvec2 fetchHome{636, 640}; // where the dog brings it back to
    };

    // A seed drawn uniformly from 1 to 2^64 - 1 by the system random source.
    static std::uint64_t makeSeed();

    // A paused behaviour resting in "idle" on the default stage; a seed of 0 is replaced.
    explicit CatBehavior(std::uint64_t seed);
    CatBehavior(const CatBehavior&) = delete;
    CatBehavior& operator=(const CatBehavior&) = delete;
    ~CatBehavior();

    // What callers set.
    //
    // Merges a settings update and reacts to it.
    void configure(const PetModelValues& values);
    // Sets the stage size; sides that are not positive finite numbers are ignored.
    void resize(double width, double height);
    // A pointer sample in stage pixels, or none when the pointer is outside the stage; taken only
    // while `wantsPointerSample()`.
    void updatePointer(std::optional<glm::dvec2> point);
    bool wantsPointerSample() const;
    // A paused behaviour does not advance. The renderer pauses it while the pet's surface is
    // inactive or hidden, and otherwise sets it to `state().departed`.
    void setPaused(bool paused);

    const CatSettings& settings() const { return settings_; }
    double width() const { return width_; }
    double height() const { return height_; }
    bool paused() const { return paused_; }

    // Requests.
    //
    // Asks for an action to follow the current one; false (and nothing changed) when refused.
    bool queueAction(PetAction action, bool automatic, std::optional<PetAction> restAfter);
    // Puts a paused pet back to a fresh idle.
    void resetForAppearanceChangeWhilePaused();

    // Advances by a span of seconds (capped at 0.05 s; non-positive or non-finite spans are ignored).
    void update(double deltaTime);

    // What it publishes.
    const State& state() const { return state_; }
    // The running chase, if any. The dog rig tells it where it drew the visitor.
    const ChaseScene* chaseScene() const { return chaseScene_.get(); }
    ChaseScene* chaseScene() { return chaseScene_.get(); }
    // The chase stage and stage age to pose, frozen while settling.
    ChaseScene::Stage chasePoseStage() const;
    double chasePoseAge() const;
    // The rectangle that holds the pet's position.
    SafeArea safeArea() const;
    // The status dictionary published by the scene driver.
    PetModelValues status() const;

private:
    // Tests reach the private state and steps through this.
    friend class CatBehaviorProbe;

    using SubStep = cat_behavior_detail::SubStep;
    using WayAhead = cat_behavior_detail::WayAhead;
    using Response = cat_behavior_detail::Response;

    // Reacting to settings (CatBehavior.cpp).
    void enterMeltdown();
    void followAutomaticPlay(bool inForce, bool wasInForce);
    void followSpeciesChange(bool inForce);
    void followCursorPlay(bool wasOn);
    void replaceDisallowedActivity();
    void refitToSafeArea();

    // Beginning actions (CatBehavior.cpp).
    void begin(PetAction next);
    double plannedDuration();
    double stretchedLength(PetAction action);
    double restDuration() const;
    void setUpAction();
    void setUpNap();
    void setUpCurious();

    // The automatic choice and the rests between its activities (CatBehaviorChoice.cpp).
    void queueFollowingActivity();
    void startRest();
    PetAction chooseRest();
    void continueWith(PetAction choice);
    PetAction automaticAction();
    std::vector<PetAction> allowedCandidates(PetAction prev, std::vector<PetAction> candidates);

    // Travel, targets and the pointer (CatBehaviorTravel.cpp).
    void chooseTarget(double radius);
    void planTravel(double bend);
    void retarget(glm::dvec2 spot);
    glm::dvec2 travelGuide() const;
    double locomotionPace() const;
    void prepareDeparture();
    void advanceCursor(double h);

    // The fetch game and the chase (CatBehaviorGames.cpp).
    void prepareFetch();
    bool retargetFetchContact();
    void constrainFetchTargets();
    void advanceFetch(double h);
    void setFetchPhase(FetchPhase next);
    void startChase();
    void advanceChase(double h);

    // The movement step, in its order (CatBehaviorMovement.cpp).
    void advanceMotion(double h);
    void takeOverIdleForCursorPlay();
    void advancePhaseClock(double h);
    SubStep describeSubStep() const;
    void advancePursuitBeat(const SubStep& step);
    void countDownWaypointPause(const SubStep& step, double h);
    Response responseFor(const SubStep& step) const;
    WayAhead wayAhead() const;
    double aimFor(const SubStep& step, const WayAhead& way) const;
    void turnToward(double aim, double h);
    glm::dvec2 wantedVelocity(const SubStep& step, const WayAhead& way, double aim, double acceleration);
    double speedFactor(const SubStep& step) const;
    void pauseAtWaypoint();
    glm::dvec2 pushedIntoSafeArea(glm::dvec2 wanted) const;
    void integrate(glm::dvec2 wanted, const Response& response, double h);
    void followGaze(const SubStep& step, glm::dvec2 guide);
    void endPhase();
    bool waitsPastItsEnd() const;

    // Facts read on the way.
    bool automaticPlayInForce() const;
    bool lowEnergy() const;
    bool moodSlowsDown() const;
    bool hasArrived() const;
    double fetchReach() const;
    const DogMorphology& morphology() const;
    double draw();

    // Set by callers.
    CatSettings settings_;
    double width_ = 1200;
    double height_ = 800;
    bool initializedBounds_ = false;
    bool paused_ = true;
    cat_behavior_detail::Pointer pointer_;

    // Published.
    State state_;
    std::unique_ptr<ChaseScene> chaseScene_;

    // The behaviour's own workings.
    cat_behavior_detail::Travel travel_;
    cat_behavior_detail::Choice choice_;
    cat_behavior_detail::Settle settle_;
    cat_behavior_detail::FetchAim fetchAim_;
    CatRandom random_;
};

// Turns a pointer location in a window's coordinates into stage pixels.
struct PointerCoordinates {
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };

    PointerCoordinates() = delete;

    // None for any degenerate input or a point outside [minX, maxX) x [minY, maxY). `flipped`:
    // the bounds' y grows downwards.
    static std::optional<glm::dvec2> logicalPoint(glm::dvec2 point, Rect bounds, glm::dvec2 viewport, bool flipped);
};

} // namespace tumbletoe
