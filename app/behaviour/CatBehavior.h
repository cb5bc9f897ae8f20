#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "app/behaviour/CatSettings.h"
#include "app/behaviour/ChaseScene.h"
#include "app/behaviour/PetCatalog.h"
#include "app/behaviour/PetModelValue.h"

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
// walks and how fast. Plain arithmetic advanced by `update`; it draws nothing. The scene driver owns
// it, the renderer feeds it pointer samples and requested actions, the rigs read its fields.
//
// Stage pixels: x right, y down, (0, 0) top left. Headings in radians: 0 faces the viewer (toward
// larger y), pi/2 faces right; vertical screen offsets are divided by `depthScale` before a heading
// is computed.
class CatBehavior {
public:
    static constexpr double depthScale = 0.28595222510483553; // sin 0.29
    static constexpr std::uint64_t zeroSeedReplacement = 3203338804ULL;

    // A seed drawn uniformly from 1 to 2^64 - 1 by the system random source.
    static std::uint64_t makeSeed();

    explicit CatBehavior(std::uint64_t seed);
    CatBehavior(const CatBehavior&) = delete;
    CatBehavior& operator=(const CatBehavior&) = delete;
    ~CatBehavior();

    // Merges a settings update and reacts to it.
    void configure(const PetModelValues& values);
    // Sets the stage size; sides that are not positive finite numbers are ignored.
    void resize(double width, double height);
    // Advances by a span of seconds (capped at 0.05 s; non-positive or non-finite spans are ignored).
    void update(double deltaTime);
    // Asks for an action to follow the current one; false (and nothing changed) when refused.
    bool queueAction(PetAction action, bool automatic, std::optional<PetAction> restAfter);
    // Puts a paused pet back to a fresh idle.
    void resetForAppearanceChangeWhilePaused();
    // The status dictionary published by the scene driver.
    PetModelValues status() const;

    // A pointer sample in stage pixels, or none when the pointer is outside the stage.
    void updatePointer(std::optional<glm::dvec2> point);
    bool wantsPointerSample() const;
    SafeArea safeArea() const;
    ChaseScene::Stage chasePoseStage() const;
    double chasePoseAge() const;

    // State, read by the rigs, the scene driver and the renderer. Only the renderer writes
    // `paused`; everything else changes through the operations above.
    CatSettings settings;
    double width = 1200;
    double height = 800;
    double x = 636;
    double y = 640;
    double vx = 0;
    double vy = 0;
    double yaw = 0.28;
    double speed = 0;
    double gait = 0;
    PetAction action = PetAction::idle;
    CatPhase phase = CatPhase::enter;
    std::optional<PetAction> pending;
    double age = 0;
    double phaseAge = 0;
    double weight = 0;
    double duration = 5;
    double clock = 0;
    bool paused = true;
    bool departed = false;
    std::int64_t changeNumber = 0;
    std::int64_t enterNumber = 0;
    double targetX = 636;
    double targetY = 640;
    double gazeX = 636;
    double gazeY = 640;
    double turnRate = 0;
    FetchPhase fetchPhase = FetchPhase::done;
    double fetchAge = 0;
    double fetchBallX = 636;
    double fetchBallY = 640;
    double fetchHomeX = 636;
    double fetchHomeY = 640;
    std::unique_ptr<ChaseScene> chaseScene;
    ChaseScene::Stage settlingChaseStage = ChaseScene::Stage::arrival;
    double settlingChaseAge = 0;
    double settleStart = 0;
    std::optional<PetAction> previousAuto;
    std::optional<PetAction> restingAfter = PetAction::idle;
    double restStartAge = 0;
    bool initializedBounds = false;
    double departurePace = 0;
    double pathStartX = 636;
    double pathStartY = 640;
    double pathControlX = 636;
    double pathControlY = 640;
    double pathBend = 0;
    double waypointPause = 0;
    bool waitingAtWaypoint = false;
    std::int64_t pursuitBeat = 0;
    bool pendingAutomatic = false;
    bool currentAutomatic = false;
    std::optional<glm::dvec2> pointerPoint;
    double pointerSeenAt = -std::numeric_limits<double>::infinity();
    double cursorStartedAt = 0;
    std::optional<glm::dvec2> filteredPointer;
    double fetchHeading = 0.28;
    double fetchDestinationX = 636;
    double fetchDestinationY = 640;
    CatRandom random;

private:
    // Tests reach the private steps through this.
    friend class CatBehaviorProbe;

    void begin(PetAction next);
    void setUpAction();
    void startChase();
    void advanceMotion(double h);
    void queueFollowingActivity();
    PetAction automaticAction();
    void chooseTarget(double radius);
    void planTravel(double bend);
    glm::dvec2 travelGuide() const;
    double locomotionPace() const;
    void prepareDeparture();
    void advanceCursor(double h);
    void prepareFetch();
    bool retargetFetchContact();
    void constrainFetchTargets();
    void advanceFetch(double h);
    void advanceChase(double h);
    void setFetchPhase(FetchPhase next);

    bool automaticPlayInForce() const;
    bool lowEnergy() const;
    bool moodSlowsDown() const;
    double fetchReach() const;
    PetMotion currentMotion() const;
    const DogMorphology& morphology() const;
    double draw();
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
