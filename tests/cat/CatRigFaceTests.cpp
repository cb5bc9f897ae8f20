// The face in motion: the blink schedule, lids, pupils, mouth, jaw, tongue, nose, ears and whiskers.
#include "app/cat/CatChoreography.h"
#include "app/cat/CatRig.h"
#include "tests/cat/CatRigProbe.h"

#include "app/modelkit/CatCoat.h"
#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace tumbletoe {

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Each test gets a new fixture, and with it a new rig whose blink schedule has not yet started.
// The scene is declared before the rig because the rig's constructor takes it: members are built
// in this order and destroyed in reverse.
struct CatRigFace : testing::Test {
    platform::Entity scene{"scene root"};
    CatRig rig{scene, CatCoat::all().front(), true, CatGeometry::shared(), CatMaterialLibrary::shared()};
    CatBehavior::State state;
    CatRigPose pose;

    // Sets the clock and passes a zero look. The weight, action, age and pose keep whatever the
    // test last put in them.
    void frame(double clock, bool paused = false, float careLow = 0.0f) {
        state.clock = clock;
        CatRigProbe::updateFace(rig, state, paused, pose, glm::vec3(0.0f), careLow);
    }
    // Holds a blink of length 1 that started at 0, so the clock is the blink's progress.
    void holdBlink() {
        CatRigProbe::motion(rig).blinkStart = 0;
        CatRigProbe::motion(rig).blinkDuration = 1;
        // An infinite next time keeps the schedule from starting a regular blink over the held
        // one.
        CatRigProbe::motion(rig).nextBlink = std::numeric_limits<double>::infinity();
    }
};

// q and -q are the same turn, hence the absolute value. The dot product is the cosine of half the
// angle between the turns, so 1e-6 lets through about 0.003 rad. A NaN fails too, since it
// compares false.
void expectTurn(glm::quat actual, glm::quat expected) {
    EXPECT_GT(std::abs(glm::dot(actual, expected)), 1.0f - 1e-6f) << "turn differs";
}

void expectNear(glm::vec3 actual, glm::vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

glm::quat turnX(float a) { return PetModelBuilder::rotation(a, 0.0f, 0.0f); }
// The right-hand factor acts first: the half turn about z sends the lid's pole from up to down,
// then the x turn swings it back as the eye opens. Closed (0) leaves the pole at (0, -1, 0); fully
// open (1) gives about (0, -0.36, -0.93), behind the eye.
glm::quat lowerLid(float open) {
    return turnX(1.2f * open) * PetModelBuilder::rotation(0.0f, 0.0f, std::numbers::pi_v<float>);
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(glm::quat q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Records each frame on which a blink starts, then replays the random draws and checks every
// recorded start and length against them.
TEST_F(CatRigFace, TheBlinkScheduleFollowsItsSeed) {
    // Nothing starts before 2.2 s, nor while paused.
    frame(2.19);
    // The blink is overdue at 2.5 s, but the pause holds it back, so it starts on the first
    // running frame below, also at 2.5 s.
    frame(2.5, true);
    // -10 is the start held before any blink. It lies so far back that no blink is under way.
    EXPECT_EQ(CatRigProbe::motion(rig).blinkStart, -10);

    struct Blink {
        double start, duration;
    };
    std::vector<Blink> seen;
    for (int i = 0; i <= 61 * 40; ++i) {
        const double clock = 2.5 + i / 61.0;
        frame(clock);
        // Exact equality is right here: a new blink stores the clock of the frame that starts it,
        // and an older blink holds an earlier clock.
        if (CatRigProbe::motion(rig).blinkStart == clock)
            seen.push_back({clock, CatRigProbe::motion(rig).blinkDuration});
    }
    ASSERT_GE(seen.size(), 5u);

    // Frames of 1/61 s, so that no scheduled time falls on a frame. The same schedule replayed from the seed: three draws per regular blink, at the first frame
    // at or after its time; a double blink's second half lasts 0.2 s and leaves the next time alone.
    CatRandom random{19841};
    // Rounds a time up to the frame grid 2.5 + n/61. For 2.6 s, 0.1 * 61 = 6.1 goes up to frame 7,
    // at about 2.6148 s.
    const auto frameAt = [](double t) { return 2.5 + std::ceil((t - 2.5) * 61.0) / 61.0; };
    double next = 2.5;
    std::size_t doubles = 0;
    std::size_t k = 0;
    while (k < seen.size()) {
        // The order of the draws matters: length, gap to the next blink, then the chance of a
        // double. Declarators are initialised left to right, so the three calls run in that order.
        const double u1 = random.next(), u2 = random.next(), u3 = random.next();
        ASSERT_NEAR(seen[k].start, frameAt(next), 1e-9) << "blink " << k;
        EXPECT_DOUBLE_EQ(seen[k].duration, 0.22 + 0.08 * u1);
        const double start = seen[k].start;
        // The gap counts from the frame the blink really started on, not from its scheduled time,
        // so each rounding up carries over into the later blinks.
        next = start + 2.8 + 4.3 * u2;
        ++k;
        // The third draw is used up even when no double follows. The size check covers a recording
        // that ends between the two halves of a double blink.
        if (u3 < 0.22 && k < seen.size()) {
            ++doubles;
            // The second half is due 0.4 s after the first half's start and takes no draws, so the
            // replay stays in step with the seed.
            EXPECT_NEAR(seen[k].start, frameAt(start + 0.4), 1e-9);
            EXPECT_DOUBLE_EQ(seen[k].duration, 0.2);
            ++k;
        }
    }
    EXPECT_GE(doubles, 1u) << "the seed's first 40 s hold a double blink";
}

TEST_F(CatRigFace, TheSeedsFirstBlinks) {
    // The first three blinks of the rig's seed, each frame landing on the scheduled time; the
    // third is a double blink.
    const struct {
        // Each row follows from its draws. In the first, 0.271913 is 0.22 + 0.08 * 0.6489 and
        // 6.463462 is 2.2 + 2.8 + 4.3 * 0.3403, both draws rounded. Each next time is the
        // following row's start.
        double duration, next;
    } blinks[] = {{0.271913, 6.463462}, {0.260654, 12.965516}, {0.233059, 16.680857}};
    double at = 2.2;
    for (const auto& blink : blinks) {
        SCOPED_TRACE(at);
        frame(at);
        EXPECT_EQ(CatRigProbe::motion(rig).blinkStart, at);
        EXPECT_NEAR(CatRigProbe::motion(rig).blinkDuration, blink.duration, 1e-6);
        EXPECT_NEAR(CatRigProbe::motion(rig).nextBlink, blink.next, 1e-6);
        at = CatRigProbe::motion(rig).nextBlink;
    }
    EXPECT_NEAR(CatRigProbe::motion(rig).doubleBlinkAt, 12.965516 + 0.4, 1e-6);
    // The second half is due at 13.365516, so 13.3 is still too early and the start must stay that
    // of the first half.
    frame(13.3);
    EXPECT_NEAR(CatRigProbe::motion(rig).blinkStart, 12.965516, 1e-6);
    // The second half starts at the first frame after its time, lasts 0.2 s and keeps the next blink.
    frame(13.37);
    EXPECT_EQ(CatRigProbe::motion(rig).blinkStart, 13.37);
    EXPECT_EQ(CatRigProbe::motion(rig).blinkDuration, 0.2);
    EXPECT_NEAR(CatRigProbe::motion(rig).nextBlink, 16.680857, 1e-6);
    // Infinity means no second half is waiting. Without this reset the same half would start again
    // on later frames.
    EXPECT_EQ(CatRigProbe::motion(rig).doubleBlinkAt, std::numeric_limits<double>::infinity());
}

TEST_F(CatRigFace, BlinkProgressClosesAndOpensTheLids) {
    holdBlink();
    // The lids close until progress 0.38 and open over the rest, so half closure comes at 0.19 and
    // again at 0.69, half way from 0.38 to 1. A progress before 0 leaves the eyes open.
    const struct {
        double progress;
        float closure;
    } cases[] = {{0.0, 0.0f}, {0.19, 0.5f}, {0.38, 1.0f}, {0.69, 0.5f}, {1.0, 0.0f}, {-0.1, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        // The pause stops new blinks from being scheduled, but a blink under way still follows the
        // clock.
        frame(c.progress, true);
        expectTurn(CatRigProbe::parts(rig).eyes[0].upperLid->orientation(), turnX(-1.28f * (1.0f - c.closure)));
        expectTurn(CatRigProbe::parts(rig).eyes[1].lowerLid->orientation(), lowerLid(1.0f - c.closure));
    }
}

TEST_F(CatRigFace, ALowCareCatRestsItsLidsAndFoldsItsEars) {
    // At rest (weight 0, no care need) the ears keep their construction angle.
    const glm::quat built0 = CatRigProbe::parts(rig).ears[0]->orientation(),
                    built1 = CatRigProbe::parts(rig).ears[1]->orientation();
    frame(0.0);
    expectTurn(CatRigProbe::parts(rig).ears[0]->orientation(), built0);
    expectTurn(CatRigProbe::parts(rig).ears[1]->orientation(), built1);
    expectTurn(CatRigProbe::parts(rig).eyes[0].upperLid->orientation(), turnX(-1.28f));

    // The weight is still 0, so this change comes from the care need alone and not from the pose.
    frame(0.0, false, 1.0f);
    for (const auto& eye : CatRigProbe::parts(rig).eyes) {
        expectTurn(eye.upperLid->orientation(), turnX(-1.28f * 0.9f));
        expectTurn(eye.lowerLid->orientation(), lowerLid(0.9f));
        EXPECT_TRUE(eye.globe->isEnabled);
        EXPECT_FALSE(eye.closed->isEnabled);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const float s = i == 0 ? -1.0f : 1.0f;
        // A full care need folds the ears by 0.18: the x angle becomes -0.04 - 0.198 = -0.238 and
        // the z angle 0.18 + 0.144 = 0.324. The sign s mirrors the two ears.
        expectTurn(CatRigProbe::parts(rig).ears[i]->orientation(),
                   PetModelBuilder::rotation(-0.04f - 1.1f * 0.18f, 0.075f * s, -s * (0.18f + 0.8f * 0.18f)));
    }
}

TEST_F(CatRigFace, FoldedEarsLieBackAndFlat) {
    // The nap folds the ears by 0.7: each ear's axis turns well back and out from its rest.
    CatRigProbe::updateEars(rig, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    std::vector<glm::vec3> rest;
    for (const auto& ear : CatRigProbe::parts(rig).ears) rest.push_back(ear->orientation() * glm::vec3(0, 1, 0));
    CatRigProbe::updateEars(rig, 0.0f, 0.7f, 0.0f, 0.0f, 0.0f);
    for (std::size_t i = 0; i < 2; ++i) {
        const glm::vec3 folded = CatRigProbe::parts(rig).ears[i]->orientation() * glm::vec3(0, 1, 0);
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN,
        // hence the clamp. 0.6 rad is about 34 degrees.
        EXPECT_GT(std::acos(std::clamp(glm::dot(folded, rest[i]), -1.0f, 1.0f)), 0.6f) << "ear " << i;
        EXPECT_LT(folded.z, rest[i].z) << "ear " << i << " leans back";
        EXPECT_GT(std::abs(folded.x), std::abs(rest[i].x)) << "ear " << i << " leans out";
    }
}

TEST_F(CatRigFace, ClosedEyesShowOnlyTheClosedLine) {
    state.weight = 1;
    // The switch to the closed line happens at 0.985 inclusive. At 0.984 the globe still shows and
    // the upper lid is 0.016 * 1.28, about 0.02 rad, short of shut.
    const struct {
        float closeEyes;
        bool closed;
    } cases[] = {{1.0f, true}, {0.985f, true}, {0.984f, false}, {0.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closeEyes);
        pose.closeEyes = c.closeEyes;
        // Clock 0 is before the first blink, so the closure comes from the pose alone.
        frame(0.0);
        for (const auto& eye : CatRigProbe::parts(rig).eyes) {
            EXPECT_EQ(eye.closed->isEnabled, c.closed);
            EXPECT_EQ(eye.globe->isEnabled, !c.closed);
            expectTurn(eye.upperLid->orientation(), turnX(-1.28f * (1.0f - c.closeEyes)));
        }
    }
}

TEST_F(CatRigFace, TheLidsCoverEverythingUnderThemAtEveryClosure) {
    // In the lid pivot's space each lid is a half of the unit sphere, the half its turned pole
    // points into. Wherever a lid covers a point of the globe's front (socket, iris, pupil, glints),
    // that point lies inside the sphere, so behind the lid. Checked at the pupil's far looks, alert.
    state.weight = 1;
    pose.alert = 1;
    const glm::vec3 looks[] = {{0, 0, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}};
    for (const glm::vec3 look : looks) {
        float worst = 0, worstClosure = 0;
        // 49 steps of 0.02 end at 0.98, just under the 0.985 at which the globe is hidden. A
        // further step would fail the check that the globe is enabled.
        for (int step = 0; step <= 49; ++step) {
            pose.closeEyes = 0.02f * static_cast<float>(step);
            state.clock = 0;
            CatRigProbe::updateFace(rig, state, true, pose, look);
            for (const CatEye& eye : CatRigProbe::parts(rig).eyes) {
                ASSERT_TRUE(eye.globe->isEnabled);
                const platform::Entity* pivot = eye.upperLid->parent();
                const glm::vec3 poles[] = {eye.upperLid->orientation() * glm::vec3(0, 1, 0),
                                           eye.lowerLid->orientation() * glm::vec3(0, 1, 0)};
                for (const auto& child : eye.globe->children()) {
                    const auto* piece = dynamic_cast<const platform::ModelEntity*>(child.get());
                    ASSERT_NE(piece, nullptr);
                    // Maps the piece's vertices into the space of the lids' pivot, where both lids
                    // lie on the unit sphere and a point's length tells whether it is behind them.
                    const glm::mat4 toPivot = piece->transformMatrix(pivot);
                    for (const auto& part : piece->model->mesh->parts())
                        for (const glm::vec3 v : part.positions) {
                            const glm::vec3 p(toPivot * glm::vec4(v, 1));
                            const bool covered = p.z > 0 && (glm::dot(p, poles[0]) > 0 || glm::dot(p, poles[1]) > 0);
                            // Length minus 1 is how far a covered point pokes out through the lid.
                            // Points inside give negative values and leave worst at 0, so the
                            // final check passes exactly when nothing pokes out.
                            if (covered && glm::length(p) - 1 > worst) {
                                worst = glm::length(p) - 1;
                                worstClosure = pose.closeEyes;
                            }
                        }
                }
            }
        }
        EXPECT_LE(worst, 0.0f) << "worst at closure " << worstClosure << ", look " << look.x << ", " << look.y;
    }
}

TEST_F(CatRigFace, MouthJawAndTongueFollowThePose) {
    // The openings are pose times weight, clamped to 1: 1.0 at weight 0.5 gives 0.5, and 2.0 at
    // weight 1 gives 1. Openings of 0.015 and 0.01 are too small to show the part. While treat or
    // groom runs, this tongue stays hidden even at 1.
    const struct {
        PetAction action;
        float weight, mouthOpen, tongue;
        bool mouthShown, tongueShown;
        float m, t; // the weighed, clamped openings
    } cases[] = {
        {PetAction::idle, 1.0f, 0.0f, 0.0f, false, false, 0.0f, 0.0f},
        {PetAction::idle, 1.0f, 0.015f, 0.0f, false, false, 0.015f, 0.0f},
        {PetAction::wake, 0.5f, 1.0f, 1.0f, true, true, 0.5f, 0.5f},
        {PetAction::wake, 1.0f, 2.0f, 0.01f, true, false, 1.0f, 0.01f},
        {PetAction::treat, 1.0f, 0.6f, 1.0f, true, false, 0.6f, 1.0f},
        {PetAction::groom, 1.0f, 0.6f, 1.0f, true, false, 0.6f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mouthOpen << " " << c.tongue << " w " << c.weight);
        state.action = c.action;
        state.weight = c.weight;
        pose.mouthOpen = c.mouthOpen;
        pose.tongue = c.tongue;
        frame(0.0);
        EXPECT_EQ(CatRigProbe::parts(rig).mouth->isEnabled, c.mouthShown);
        // The transforms are checked for hidden parts as well. At m = 0.5 the mouth sits at y =
        // -0.33 - 0.019 = -0.349 with height 0.012 + 0.0575 = 0.0695, and the jaw drops to y =
        // -0.3875.
        expectNear(CatRigProbe::parts(rig).mouth->position(), {0.0f, -0.33f - 0.038f * c.m, 0.716f});
        expectNear(CatRigProbe::parts(rig).mouth->scale(), {0.105f + 0.035f * c.m, 0.012f + 0.115f * c.m, 0.024f});
        expectNear(CatRigProbe::parts(rig).jaw->position(), {0.0f, -0.33f - 0.115f * c.m, 0.615f});
        expectTurn(CatRigProbe::parts(rig).jaw->orientation(), turnX(0.2f * c.m));
        EXPECT_EQ(CatRigProbe::parts(rig).tongue->isEnabled, c.tongueShown);
        expectNear(CatRigProbe::parts(rig).tongue->position(), {0.0f, -0.005f, 0.16f + 0.055f * c.t});
        expectNear(CatRigProbe::parts(rig).tongue->scale(), {0.063f, 0.018f, 0.035f + 0.095f * c.t});
    }
}

TEST_F(CatRigFace, OnlyACuriousCatTwitchesItsNoseAndSpreadsItsWhiskers) {
    state.weight = 1;
    // The twitch follows sin(5.2 * age), which is 1 at this age of about 0.302 s.
    state.age = std::numbers::pi / (2.0 * 5.2); // the twitch at its peak
    const glm::vec3 nose = CatRigProbe::parts(rig).nose->position();
    for (const PetAction action : {PetAction::curious, PetAction::cursor}) {
        state.action = action;
        frame(0.0);
        const float twitch = action == PetAction::curious ? 1.0f : 0.0f;
        expectNear(CatRigProbe::parts(rig).nose->position(), {nose.x, nose.y, 0.763f + 0.008f * twitch});
        expectTurn(CatRigProbe::parts(rig).whiskerFans[0]->orientation(),
                   PetModelBuilder::rotation(0.0f, 0.08f * twitch, 0.0f));
        // The second fan also sways about z, one radian of phase ahead of the first. At clock 0
        // the first fan's sway is sin(0) = 0 and this one's is 0.008 * sin(1), about 0.0067,
        // whatever the action.
        expectTurn(CatRigProbe::parts(rig).whiskerFans[1]->orientation(),
                   PetModelBuilder::rotation(0.0f, -0.08f * twitch, 0.008f * std::sin(1.0f)));
    }
}

// One rig goes through all three bad values, so damage kept from one of them would also show up in
// the next round.
TEST_F(CatRigFace, InputsThatAreNotFiniteGiveFiniteTransforms) {
    const float bad[] = {nan, inf, -inf};
    for (const float x : bad) {
        SCOPED_TRACE(x);
        state.action = PetAction::curious;
        state.weight = x;
        state.age = x;
        pose.alert = pose.pleasure = pose.closeEyes = pose.mouthOpen = pose.tongue = pose.earFold = x;
        state.clock = x;
        CatRigProbe::updateFace(rig, state, false, pose, glm::vec3(x), x, x);
        // The second frame has a good clock and full weight, while the pose, age, look and last
        // two arguments stay bad. It shows both that bad input is stopped and that the first frame
        // left nothing harmful in the rig.
        state.weight = 1;
        state.clock = 3.0;
        CatRigProbe::updateFace(rig, state, false, pose, glm::vec3(x), x, x);
        // A NaN kept as the next blink time would compare false with every clock, and the cat
        // would never blink again.
        EXPECT_TRUE(std::isfinite(CatRigProbe::motion(rig).blinkStart) &&
                    std::isfinite(CatRigProbe::motion(rig).nextBlink));
        std::vector<platform::Entity*> pieces{CatRigProbe::parts(rig).mouth.get(), CatRigProbe::parts(rig).jaw.get(),
                                              CatRigProbe::parts(rig).tongue.get(), CatRigProbe::parts(rig).nose.get()};
        // The casts give the braced list a single element type, which a range-based for needs.
        for (const auto& eye : CatRigProbe::parts(rig).eyes)
            for (platform::Entity* piece : {static_cast<platform::Entity*>(eye.upperLid.get()),
                                            static_cast<platform::Entity*>(eye.lowerLid.get()),
                                            static_cast<platform::Entity*>(eye.pupil.get()), eye.brow.get()})
                pieces.push_back(piece);
        for (const auto& ear : CatRigProbe::parts(rig).ears) pieces.push_back(ear.get());
        for (const auto& fan : CatRigProbe::parts(rig).whiskerFans) pieces.push_back(fan.get());
        for (platform::Entity* piece : pieces) {
            EXPECT_TRUE(finite(piece->position()) && finite(piece->scale()) && finite(piece->orientation()))
                << piece->name;
        }
    }
}

} // namespace
} // namespace tumbletoe
