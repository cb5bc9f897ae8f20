#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "app/behaviour/ChaseVisitorMotion.h"

namespace tumbletoe {

// The rectangle, in stage pixels, that holds the pet's standing point.
struct SafeArea {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
};

// A scripted chase: a squirrel or a visiting cat enters the stage, races the dog around a fixed
// figure of curves and escapes over the nearer edge. Owned by the behaviour, advanced every
// behaviour sub-step, read by the dog rig. Stage points, x right, y down.
class ChaseScene {
public:
    enum class Stage {
        arrival,
        notice,
        runOut,
        tease,
        pounce,
        crossing,
        challenge,
        returnRun,
        escape,
        finished,
        farTurn,
        nearTurn,
    };

    static std::optional<Stage> stageFromRawValue(std::string_view rawValue);

    // A new scene at the arrival stage: the visitor just off the stage on its entry side, heading
    // in along a straight route to the first point of the figure.
    ChaseScene(glm::dvec2 dog, glm::dvec2 viewport, SafeArea area, double scale, bool isCat, bool mirror,
               bool enterFromBottom);

    Stage stage = Stage::arrival;
    double stageAge = 0;
    std::int64_t stageNumber = 0;
    ChaseVisitorMotion visitor;
    glm::dvec2 dogTarget{0, 0};
    glm::vec2 visitorTarget{0, 0};
    glm::dvec2 viewport{0, 0};
    bool completed = false;
    double presentedCycle = 0;
    float presentedAmount = 0;
    SafeArea area;
    double scale = 1;
    bool isCat = false;
    bool mirror = false;
    bool enterFromBottom = false;
    std::vector<glm::dvec2> visitorTrail;
    bool dogHasJoinedTrail = false;
    float raceProgress = 0;
    bool chasingToEdge = false;
    double remainingWhenYielding = 0;
    glm::vec2 contactNormal{0, 0};
    float wayAroundDog = 0;
    glm::vec2 routeStart{0, 0};
    glm::vec2 routeControl{0, 0};
    double escapeSign = -1;
    double exitRadius = 0;
    glm::dvec2 envelopeOffset{0, 0};
    double escapeStartX = 0;
    double furthestEscapeProgress = 0;
    double followingClearance = 0;
    glm::dvec2 lastDog{0, 0};
    glm::vec2 lastPresentedPoint{0, 0};
    double bestRemaining = std::numeric_limits<double>::infinity();
    double lastProgressAge = 0;
    bool yieldingDog = false;
    double lastContactAge = -std::numeric_limits<double>::infinity();
    // Seconds the visitor has stood still in the current race stage.
    double standingAge = 0;

    // The furthest the visitor has got toward its exit edge during the escape, in points, and
    // the stage age at which that last grew by a step.
    double escapeHeadway = 0;
    double escapeHeadwayAge = 0;

    // Seconds since the scene began.
    double sceneAge = 0;

    // A race still running after this long (the visitor kept from its route) is finished off:
    // the visitor escapes.
    static constexpr double maximumRaceAge = 300;
    // An escape that gains no ground for this long (the visitor is held back, pushed about by
    // the dog's body) counts as completed; a long escape that keeps moving runs to the edge.
    static constexpr double maximumEscapeStall = 8;
    // A visitor that has stood this long during a race (it cut a tight curve and halted at a
    // guide point that no longer moves on) counts as having arrived, so the race goes on.
    static constexpr double maximumStandingAge = 1.5;

    // One behaviour sub-step with the dog's position.
    void advance(double delta, glm::dvec2 dog);
    // Ends the race: the visitor escapes over the nearer edge.
    void requestExit(glm::dvec2 dog, bool finishingRace);
    // Where the rig drew the visitor, its drawn envelope and the frame step.
    void resolveVisitor(glm::vec2 at, glm::dvec2 envelopeOffset, double radius, float delta);
    void resize(double width, double height, SafeArea area, double size);

    double escapeProgress() const;
    bool dogIsRunning() const;

    // Maps a point of the scene's unit layout to the stage (values outside 0...1 extrapolate).
    glm::dvec2 location(double x, double y) const;

private:
    void enter(Stage next);
    glm::dvec2 clampToArea(glm::dvec2 p) const;
    void setStraightRoute(glm::vec2 to);
    void setRoute(glm::vec2 control, glm::vec2 to);
    void setExitRoute();
    glm::vec2 routePoint(float u) const;
    glm::vec2 routeTangent(float u) const;
    glm::vec2 guide();
    glm::vec2 guideAroundDog();
    void followVisitorTrail(glm::dvec2 p);
    void advanceSquirrelBeat();
    void advanceRace(glm::vec2 from, glm::dvec2 dog);
    void beginFarTurn();
    void beginNearTurn();
    float visitorScale() const;
    float strides() const;
};

std::string_view rawValue(ChaseScene::Stage stage);
// The race stages.
bool isRunning(ChaseScene::Stage stage);
// The stages in which the squirrel pauses and the dog barks.
bool isBarking(ChaseScene::Stage stage);

} // namespace tumbletoe
