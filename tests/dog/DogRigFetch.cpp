// The ball of the fetch game: the throw's arc and roll from the window points, and whole games of
// a real behaviour: the pickup, the carry, one bark at the drop, none when the ball was never
// reached, the fall of a game cut short, and the ball kept out of the dog on every frame.
#include "app/behaviour/CatBehavior.h"
#include "app/dog/DogRig.h"
#include "app/modelkit/PetHand.h"
#include "app/stage/PetStageSpace.h"
#include "tests/dog/DogRigProbe.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

using test_support::AllocationCounter;

constexpr double frameStep = 1.0 / 60.0;

CatSettings dogSettings(DogBreed breed) {
    CatSettings settings;
    settings.species = CompanionSpecies::dog;
    settings.breed = breed;
    return settings;
}

#define EXPECT_VEC_NEAR(a, b, tolerance)                                                                               \
    do {                                                                                                               \
        const glm::vec3 va = (a), vb = (b);                                                                            \
        EXPECT_NEAR(va.x, vb.x, tolerance);                                                                            \
        EXPECT_NEAR(va.y, vb.y, tolerance);                                                                            \
        EXPECT_NEAR(va.z, vb.z, tolerance);                                                                            \
    } while (0)

// ---- The throw, from the window points ----

// A dog placed on the stage by hand, the fetch state written straight into its behaviour.
struct Throw : ::testing::Test {
    platform::Entity scene{"scene root"};
    CatBehavior behavior{5};
    CatBehavior::State& state = CatBehaviorProbe::state(behavior);
    DogRig rig{
        scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {}};
    const float size = 1.5f;
    const glm::vec2 dog{300, 620};

    void SetUp() override {
        behavior.resize(1200, 800);
        state.position = glm::dvec2(dog);
        state.yaw = 0.7;
        state.action = PetAction::fetch;
        state.fetchPhase = FetchPhase::throwing;
        state.fetchHome = {620, 560};
        state.fetchBall = {900, 380};
        DogRigProbe::place(rig, behavior, size);
    }
    // The stage point of a window point on the ground, lifted h model units, worked out from the
    // stage's window mapping: 57 points a unit across, 57 sin(0.29) along the ground.
    glm::vec3 ground(glm::dvec2 window, float h) const {
        const glm::vec3 root = PetStageSpace::point(dog, behavior.width(), behavior.height());
        return root +
               glm::vec3((float(window.x) - dog.x) / 57.0f, h * size, (float(window.y) - dog.y) / (57.0f * 0.2859522f));
    }
    glm::vec3 launch() const { return ground(state.fetchHome + double(size) * glm::dvec2(58, -20), 1.25f); }
    glm::vec3 flightAt(double f) {
        state.fetchAge = f;
        return DogRigProbe::fetchFlight(rig, behavior);
    }
};

TEST_F(Throw, TheBallIsHeldThenArcsShortOfTheTargetAndRollsOntoIt) {
    const glm::vec3 L = launch();
    const glm::vec3 T = ground(state.fetchBall, 0.23f);
    glm::vec3 across = T - L;
    across.y = 0;
    const glm::vec3 D = T - 0.38f * size * glm::normalize(across);
    const glm::vec3 top = 0.5f * (L + D) + glm::vec3(0, 0.9f * size, 0);
    const float rolled = (1 - std::exp(-2.0f)) / (1 - std::exp(-4.0f)); // halfway through the roll
    struct Case {
        double f;
        glm::vec3 at;
    };
    const Case cases[] = {
        {0, L}, {0.8, L}, {1.1499, L}, {1.485, top}, {1.82, D}, {1.985, D + rolled * (T - D)}, {2.15, T}, {2.6, T},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_VEC_NEAR(flightAt(c.f), c.at, 2e-4f);
    }
}

TEST_F(Throw, ATargetStraightBelowTheHandIsLandedOnWithoutARoll) {
    state.fetchBall = state.fetchHome + double(size) * glm::dvec2(58, -20);
    const glm::vec3 T = ground(state.fetchBall, 0.23f);
    for (double f : {1.82, 1.9, 2.0, 2.15, 3.0}) {
        SCOPED_TRACE(f);
        EXPECT_VEC_NEAR(flightAt(f), T, 2e-4f);
    }
    // Straight down: the arc keeps the hand's x and z.
    const glm::vec3 mid = flightAt(1.485);
    EXPECT_NEAR(mid.x, T.x, 2e-4f);
    EXPECT_NEAR(mid.z, T.z, 2e-4f);
}

// The owner's hand holds the ball where it is launched from, flicks it away between 1 s and
// 1.5 s and withdraws by 2 s.
TEST_F(Throw, TheThrowingHandHoldsTheBallAndWithdraws) {
    auto& parts = DogRigProbe::parts(rig);
    platform::Entity& hand = *parts.hand->root();
    struct Case {
        double f;
        float shown; // the hand's scale, 0 hidden
        float flick; // its pitch
    };
    const Case cases[] = {{0.5, 0.88f, -0.25f}, {1.25, 0.88f, 0.025f}, {1.725, 0.44f, 0.3f}, {2.0, 0.0f, 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        state.fetchAge = c.f;
        hand.isEnabled = false;
        DogRigProbe::updateFetch(rig, behavior, float(frameStep));
        // In the hand until the release.
        if (c.f < 1.15) {
            EXPECT_VEC_NEAR(parts.ball->position(), launch(), 2e-4f);
        }
        EXPECT_TRUE(parts.ball->isEnabled);
        EXPECT_VEC_NEAR(parts.ball->scale(), glm::vec3(size), 1e-6f);
        EXPECT_EQ(hand.isEnabled, c.shown > 0);
        if (c.shown == 0) continue;
        EXPECT_NEAR(hand.scale().x, c.shown, 1e-5f);
        EXPECT_VEC_NEAR(hand.position(), DogRigProbe::local(rig, launch()) + glm::vec3(0.0f, -0.18f, -0.2f), 1e-4f);
        EXPECT_NEAR(glm::angle(hand.orientation()), std::abs(c.flick), 1e-4f);
    }
}

// A game cut short before any stepped frame of its entry lets the ball fall from where it lies and
// as it is turned, not from where this frame's throw would have put it.
TEST_F(Throw, AGameCutShortBeforeAnySteppedFrameDropsTheBallFromWhereItLies) {
    const glm::vec3 lying = launch() + glm::vec3(0.6f, 0.4f, -0.3f);
    const glm::quat turned = glm::angleAxis(0.9f, glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)));
    DogRigProbe::parts(rig).ball->setPosition(lying);
    DogRigProbe::parts(rig).ball->setOrientation(turned);
    state.fetchAge = 1.5; // in the air: the throw alone would place and spin it elsewhere
    state.phase = CatPhase::settle;
    state.phaseAge = 0;
    DogRigProbe::updateFetch(rig, behavior, float(frameStep));
    EXPECT_VEC_NEAR(DogRigProbe::motion(rig).interruptedBallOrigin, lying, 1e-6f);
    EXPECT_GT(std::abs(glm::dot(DogRigProbe::motion(rig).interruptedBallOrientation, turned)),
              1.0f - 1e-6f); // the same turn
}

// ---- Whole games of a real behaviour ----

struct Game {
    platform::Entity scene{"scene root"};
    DogRig rig;
    CatBehavior behavior;
    float size;

    // size is the pet's size, for the behaviour and for the rig alike.
    Game(DogBreed breed, std::uint64_t seed, float size = 1)
        : rig(scene, dogSettings(breed), programRigServices(), DogSkinTemplates::shared(), {}), behavior(seed),
          size(size) {
        behavior.configure({{"species", std::string("dog")},
                            {"breed", std::string(rawValue(breed))},
                            {"size", double(size)},
                            {"autoPlay", false}});
        behavior.resize(1200, 800);
        behavior.setPaused(false);
    }
    const CatBehavior::State& state() const { return behavior.state(); }
    // One frame; the rig may be handed a step of its own (0: a frame drawn without a step).
    void frame(double rigStep = frameStep) {
        behavior.update(frameStep);
        rig.update(behavior, size, 1.0f, 0.0f, rigStep);
    }
    bool begin() {
        if (!behavior.queueAction(PetAction::fetch, false, std::nullopt)) return false;
        for (int i = 0; i < 60 * 60 && state().action != PetAction::fetch; ++i) frame();
        return state().action == PetAction::fetch;
    }
    bool fetching() const { return state().action == PetAction::fetch; }
    glm::vec3 target() const {
        const glm::dvec2 ball = state().fetchBall;
        const glm::dvec2 at = state().position;
        return DogRigProbe::motion(rig).renderedRoot + glm::vec3(float(ball.x - at.x) / 57.0f,
                                                                 0.23f * DogRigProbe::motion(rig).renderedSize,
                                                                 float(ball.y - at.y) / (57.0f * 0.2859522f));
    }
    // The least clearance of the ball from the body, head, paws, ears and tail.
    double ballClearance() const {
        const glm::dvec3 centre(DogRigProbe::local(rig, DogRigProbe::parts(rig).ball->position()));
        double least = std::numeric_limits<double>::infinity();
        for (const PetContact::Volume& volume : DogRigProbe::solidsWithoutMouth(rig))
            least = std::min(least, PetContact::surface(centre, volume, {0, 1, 0}).distance - 0.23);
        return least;
    }
};

struct GameRun {
    DogBreed breed;
    std::uint64_t seed;
    float size;
};
const GameRun games[] = {{DogBreed::goldenRetriever, 3, 1.0f},
                         {DogBreed::corgi, 11, 1.6f},
                         {DogBreed::husky, 29, 0.6f},
                         {DogBreed::dachshund, 8, 1.3f}};

TEST(FetchGame, TheDogTakesTheBallCarriesItHomeAndBarksOnceAsItDropsIt) {
    for (const GameRun& run : games) {
        Game game(run.breed, run.seed, run.size);
        auto& parts = DogRigProbe::parts(game.rig);
        SCOPED_TRACE(game.rig.appearanceID() + " at size " + std::to_string(run.size));
        ASSERT_TRUE(game.begin());
        int woofs = 0, carried = 0, framesOutside = 0;
        float outboundMiss = 1;
        double attachedAt = -1;
        glm::vec3 dropped{0.0f};
        while (game.fetching()) {
            game.frame();
            const CatBehavior::State& s = game.state();
            if (!game.fetching()) break;
            const bool attached = DogRigProbe::attached(game.rig);
            if (attached && attachedAt < 0) {
                EXPECT_EQ(s.fetchPhase, FetchPhase::pickup);
                attachedAt = s.fetchAge;
            }
            // Carried home in the mouth.
            if (s.fetchPhase == FetchPhase::returning && attached) {
                ++carried;
                EXPECT_LT(glm::length(parts.ball->position() - DogRigProbe::fetchMouth(game.rig)), 1e-3f);
            }
            // Lying on its target when the dog gets there (on the way out the dog may have
            // nudged it: a ball thrown past a big dog's head can bounce off it).
            if (s.fetchPhase == FetchPhase::outbound)
                outboundMiss = glm::length(parts.ball->position() - game.target());
            if (const auto cue = game.rig.takeContactCue()) {
                EXPECT_EQ(*cue, "woof");
                EXPECT_EQ(s.fetchPhase, FetchPhase::drop);
                EXPECT_GE(float(s.fetchAge), 0.9f);
                ++woofs;
            }
            if (s.fetchPhase == FetchPhase::done) dropped = parts.ball->position();
            if (s.phase != CatPhase::settle) {
                ASSERT_GT(game.ballClearance(), -1e-3) << rawValue(s.fetchPhase) << " " << s.fetchAge;
                ++framesOutside;
            }
        }
        EXPECT_LT(outboundMiss, 1e-3f);
        EXPECT_GE(float(attachedAt), 1.05f) << "taken too early, or never";
        EXPECT_GT(carried, 30);
        EXPECT_EQ(woofs, 1);
        EXPECT_GT(framesOutside, 300);
        // It came to rest at the owner's feet: on the ground, or against a paw.
        const float ground =
            DogRigProbe::motion(game.rig).renderedRoot.y + 0.23f * DogRigProbe::motion(game.rig).renderedSize;
        EXPECT_GE(dropped.y, ground - 1e-4f);
        EXPECT_TRUE(dropped.y < ground + 0.005f || game.ballClearance() < 0.005) << dropped.y - ground;
    }
}

// A pickup whose frames all come without a step takes nothing: the ball lies on its target
// (nudged only by the dog's own head and paws) and is there once the dog has gone home to drop
// what it does not have, and nothing barks.
TEST(FetchGame, ABallNeverReachedStaysOnItsTargetAndNothingBarks) {
    for (const GameRun& run : games) {
        Game game(run.breed, run.seed, run.size);
        SCOPED_TRACE(game.rig.appearanceID() + " at size " + std::to_string(run.size));
        ASSERT_TRUE(game.begin());
        bool sawDrop = false;
        int woofs = 0;
        while (game.fetching()) {
            const bool pickup = game.state().fetchPhase == FetchPhase::pickup;
            game.frame(pickup ? 0.0 : frameStep);
            if (!game.fetching()) break;
            ASSERT_FALSE(DogRigProbe::attached(game.rig));
            const FetchPhase phase = game.state().fetchPhase;
            if (phase == FetchPhase::drop || phase == FetchPhase::done) {
                sawDrop = true;
                EXPECT_LT(glm::length(DogRigProbe::parts(game.rig).ball->position() - game.target()), 1e-4f)
                    << rawValue(phase) << " " << game.state().fetchAge;
            }
            woofs += game.rig.takeContactCue().has_value();
        }
        EXPECT_TRUE(sawDrop);
        EXPECT_EQ(woofs, 0);
    }
}

// A paused pet does not pick the ball up even with its mouth on it; the first frame after the
// pause does.
TEST(FetchGame, APausedPetTakesNothing) {
    Game game(DogBreed::goldenRetriever, 3);
    ASSERT_TRUE(game.begin());
    while (game.fetching() && !(game.state().fetchPhase == FetchPhase::pickup && game.state().fetchAge >= 1.06))
        game.frame(0.0);
    ASSERT_TRUE(game.fetching());
    ASSERT_LT(glm::length(DogRigProbe::fetchMouth(game.rig) - game.target()), 0.035f) << "the mouth is not on the ball";
    game.behavior.setPaused(true);
    for (int i = 0; i < 30; ++i) game.frame();
    EXPECT_FALSE(DogRigProbe::attached(game.rig));
    game.behavior.setPaused(false);
    game.frame();
    EXPECT_TRUE(DogRigProbe::attached(game.rig));
}

// A game cut short in the middle of the throw lets the ball fall straight down from where it was
// to the ground at the dog's feet, and the ball fades out with the other props.
TEST(FetchGame, ABallInTheAirWhenTheGameIsCutShortFallsStraightDown) {
    Game game(DogBreed::corgi, 11);
    auto& parts = DogRigProbe::parts(game.rig);
    ASSERT_TRUE(game.begin());
    while (game.fetching() && !(game.state().fetchPhase == FetchPhase::throwing && game.state().fetchAge >= 1.5))
        game.frame();
    ASSERT_TRUE(game.fetching());
    const glm::vec3 inAir = parts.ball->position();
    ASSERT_TRUE(game.behavior.queueAction(PetAction::stroll, false, std::nullopt));
    bool landed = false;
    float previousY = inAir.y;
    while (game.fetching()) {
        game.frame();
        if (!game.fetching()) break;
        const glm::vec3 ball = parts.ball->position();
        const float floor =
            DogRigProbe::motion(game.rig).renderedRoot.y + 0.23f * DogRigProbe::motion(game.rig).renderedSize;
        EXPECT_NEAR(ball.x, inAir.x, 1e-4f);
        EXPECT_NEAR(ball.z, inAir.z, 1e-4f);
        EXPECT_LE(ball.y, previousY + 1e-5f);
        EXPECT_GE(ball.y, floor - 1e-4f);
        landed |= std::abs(ball.y - floor) < 1e-4f;
        previousY = ball.y;
        const double p = game.state().phaseAge;
        if (p < 0.4) {
            EXPECT_TRUE(parts.ball->isEnabled) << p;
        } else if (p >= 0.88) {
            EXPECT_FALSE(parts.ball->isEnabled) << p;
        }
    }
    EXPECT_TRUE(landed);
}

TEST(FetchGame, AWholeGameAllocatesNothingAfterItsFirstFrame) {
    Game game(DogBreed::goldenRetriever, 3);
    ASSERT_TRUE(game.begin());
    game.frame();
    std::int64_t allocations = 0;
    int frames = 0;
    bool dropped = false;
    while (game.fetching()) {
        game.behavior.update(frameStep);
        if (!game.fetching()) break;
        AllocationCounter counter;
        game.rig.update(game.behavior, 1.0f, 1.0f, 0.0f, frameStep);
        allocations += counter.count();
        ++frames;
        dropped |= game.rig.takeContactCue().has_value();
    }
    EXPECT_TRUE(dropped);
    EXPECT_GT(frames, 400);
    EXPECT_EQ(allocations, 0);
}

} // namespace
} // namespace tumbletoe
