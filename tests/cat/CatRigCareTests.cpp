// The care actions' props in motion: which prop shows and where at key ages of each action.
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCareTimeline.h"
#include "app/cat/CatChoreography.h"
#include "app/cat/CatRig.h"
#include "app/contact/PetContact.h"
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/MeshShapes.h"
#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "platform/scene/Entity.h"
#include "tests/cat/CatRigProbe.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace tumbletoe {

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// The non-finite test feeds this in with both signs, and the bristle test starts its running
// minimum from it.
constexpr float inf = std::numeric_limits<float>::infinity();

// Fills in a state by hand, so a test can jump to an age without running a behaviour up to it.
// Fields not set here keep their defaults. With the default duration of 12, an age of 11.9 lies
// just before the action's end.
CatBehavior::State stateOf(PetAction action, double age, double duration = 12, double weight = 1) {
    CatBehavior::State state;
    state.action = action;
    state.phase = CatPhase::active;
    state.age = age;
    state.duration = duration;
    state.weight = weight;
    return state;
}

// Sets the tongue alone and leaves the rest of the pose at its defaults.
CatRigPose poseWithTongue(float tongue) {
    CatRigPose pose;
    pose.tongue = tongue;
    return pose;
}

// One desktop cat for the whole file: building the props is the slow part.
struct CatRigCare : testing::Test {
    // Runs once before the first test of the suite. The rig is built into the scene, so the scene
    // has to exist first. All tests then share this one rig, so whatever a test changes on it and
    // doesn't put back or rebuild is still there for the next.
    static void SetUpTestSuite() {
        scene = std::make_unique<platform::Entity>("scene root");
        rig = std::make_unique<CatRig>(*scene, CatCoat::all().front(), false, CatGeometry::shared(),
                                       CatMaterialLibrary::shared());
    }
    // Takes things down in the reverse order, so that the scene outlives the rig that was built
    // into it.
    static void TearDownTestSuite() {
        rig.reset();
        scene.reset();
    }
    static inline std::unique_ptr<platform::Entity> scene;
    static inline std::unique_ptr<CatRig> rig;
};

// What shows at one age of one action: the serving bowl's root and its scale, the contact tongue,
// and the care props' tools.
struct CareFrame {
    // The action and age are the inputs of a row, and everything below them is what the frame
    // should show.
    PetAction action;
    double age;
    bool bowl;
    float bowlScale; // checked while the bowl shows
    bool tongue;
    bool spoon;
    bool brush;
    bool tray;
    bool scoop;
    bool bin;
};

// The rows run in this order on one rig, so each also checks that the props of the row before it
// were put away. Litter shows how the ages pick out stages: at 1.5 the tray and bin are out
// without the scoop, at 3.0 the scoop has joined them, and at 11.9 all three are gone. A scale of
// 0 in a row without a bowl is a filler and isn't compared.
const CareFrame careFrames[] = {
    // action               age   bowl   scale   tongue spoon  brush  tray   scoop  bin
    {PetAction::meal, 0.0, false, 0, false, false, false, false, false, false},
    {PetAction::meal, 0.3, true, 0.621f, false, false, false, false, false, false},
    {PetAction::meal, 6.0, true, 1, false, false, false, false, false, false},
    {PetAction::drink, 0.0, false, 0, false, false, false, false, false, false},
    {PetAction::drink, 0.3, true, 0.621f, true, false, false, false, false, false},
    {PetAction::drink, 11.9, true, 1, true, false, false, false, false, false},
    {PetAction::medicine, 0.3, false, 0, false, false, false, false, false, false},
    {PetAction::medicine, 3.0, false, 0, false, true, false, false, false, false},
    {PetAction::medicine, 11.9, false, 0, false, false, false, false, false, false},
    {PetAction::brush, 0.3, false, 0, false, false, false, false, false, false},
    {PetAction::brush, 3.0, false, 0, false, false, true, false, false, false},
    {PetAction::brush, 11.9, false, 0, false, false, false, false, false, false},
    {PetAction::poop, 3.0, false, 0, false, false, false, true, false, false},
    {PetAction::litter, 1.5, false, 0, false, false, false, true, false, true},
    {PetAction::litter, 3.0, false, 0, false, false, false, true, true, true},
    {PetAction::litter, 11.9, false, 0, false, false, false, false, false, false},
    {PetAction::idle, 3.0, false, 0, false, false, false, false, false, false},
};

// The frame update hides the contact tongue before the licks of a frame; so do the tests.
void careFrame(CatRig& rig, const CatBehavior::State& state, const CatRigPose& pose) {
    // This has to come before the props update. A tongue shown by an earlier frame could otherwise
    // still be showing and pass for a lick of this one.
    CatRigProbe::parts(rig).contactTongue->isEnabled = false;
    CatRigProbe::updateCareProps(rig, state, pose);
}

TEST_F(CatRigCare, EachCareActionShowsItsOwnProps) {
    for (const CareFrame& frame : careFrames) {
        // The tongue is out at 0.8 for every row, whatever the action. The rows that expect no
        // contact tongue therefore show that a tongue in the pose is not enough: it takes a drink,
        // and one past age 0.
        careFrame(*rig, stateOf(frame.action, frame.age), poseWithTongue(0.8f));
        const std::string what =
            "action " + std::to_string(static_cast<int>(frame.action)) + " at " + std::to_string(frame.age);
        const auto& bowl = *CatRigProbe::parts(*rig).servingBowl->root();
        const auto& care = *CatRigProbe::parts(*rig).careProps;
        EXPECT_EQ(bowl.isEnabled, frame.bowl) << what;
        // A bowl that is wrongly hidden has already failed the check above, so its scale is
        // compared only when it really shows.
        if (frame.bowl && bowl.isEnabled) {
            EXPECT_NEAR(bowl.scale().x, frame.bowlScale, 1e-3f) << what;
        }
        EXPECT_EQ(CatRigProbe::parts(*rig).contactTongue->isEnabled, frame.tongue) << what;
        EXPECT_EQ(care.spoon()->isEnabled, frame.spoon) << what;
        EXPECT_EQ(care.brush()->isEnabled, frame.brush) << what;
        EXPECT_EQ(care.tray()->isEnabled, frame.tray) << what;
        EXPECT_EQ(care.scoop()->isEnabled, frame.scoop) << what;
        EXPECT_EQ(care.bin()->isEnabled, frame.bin) << what;
    }
    // Leaving the care actions puts every tool away again.
    careFrame(*rig, stateOf(PetAction::idle, 1.0), poseWithTongue(1.0f));
    EXPECT_FALSE(CatRigProbe::parts(*rig).servingBowl->root()->isEnabled);
    EXPECT_FALSE(CatRigProbe::parts(*rig).careProps->tray()->isEnabled);
    EXPECT_FALSE(CatRigProbe::parts(*rig).careProps->bin()->isEnabled);
}

TEST_F(CatRigCare, TheDrinkLapsFromTheJawTowardsTheWaterSurface) {
    // With the contact lists empty, nothing on the cat's own body can cut the lick short, and the
    // reach depends on distance and lap alone. The lists live on the shared rig, so volumes
    // rebuilt by another test could still be in them.
    CatRigProbe::contacts(*rig).pawContacts.clear();
    CatRigProbe::contacts(*rig).bodyContacts.clear();
    CatRigProbe::contacts(*rig).skullContacts.clear();
    CatRigProbe::contacts(*rig).mouthContacts.clear();
    for (const float lap : {1.0f, 0.5f}) {
        careFrame(*rig, stateOf(PetAction::drink, 6.0), poseWithTongue(lap));
        // The jaw's tip is read after the frame has run, and the expected tongue starts from
        // there.
        const glm::vec3 from = CatRigProbe::jawTip(*rig);
        // The surface height the frame lapped at (serving again with the same inputs gives it).
        const float height = CatRigProbe::parts(*rig).servingBowl->serve(6.0f, 12.0f, true, lap, 1.0f);
        const glm::vec3 to{0.0f, height, 1.28f};
        const glm::vec3 direction = glm::normalize(to - from);
        // The distance is capped at 0.4 first and scaled by the lap afterwards. For a surface 0.5
        // away and a lap of 0.5 that gives 0.4 * 0.5 = 0.2, not 0.25.
        const float reach = std::min(glm::length(to - from), 0.4f) * lap;
        const auto& tongue = *CatRigProbe::parts(*rig).contactTongue;
        ASSERT_TRUE(tongue.isEnabled) << lap;
        // The tongue is placed by its middle and its z scale is half its length, so it runs from
        // the jaw's tip to the full reach. A reach of 0.4 means a centre 0.2 along the way and a z
        // scale of 0.2.
        const glm::vec3 middle = from + direction * (reach / 2);
        EXPECT_NEAR(tongue.position().x, middle.x, 1e-4f) << lap;
        EXPECT_NEAR(tongue.position().y, middle.y, 1e-4f) << lap;
        EXPECT_NEAR(tongue.position().z, middle.z, 1e-4f) << lap;
        EXPECT_NEAR(tongue.scale().x, 0.045f, 1e-6f);
        EXPECT_NEAR(tongue.scale().y, 0.016f, 1e-6f);
        EXPECT_NEAR(tongue.scale().z, reach / 2, 1e-4f) << lap;
        // The model's long axis is its own +z. A dot product above 0.9999 allows it to be off by
        // about 0.8 degrees.
        const glm::vec3 along = tongue.orientation() * glm::vec3(0.0f, 0.0f, 1.0f);
        EXPECT_GT(glm::dot(along, direction), 0.9999f) << lap;
    }
    // A lap of 0.01 or less leaves the tongue hidden.
    careFrame(*rig, stateOf(PetAction::drink, 6.0), poseWithTongue(0.01f));
    EXPECT_FALSE(CatRigProbe::parts(*rig).contactTongue->isEnabled);
}

TEST_F(CatRigCare, ALickStopsAtTheCatsOwnBodyAndPointsAnyWay) {
    // The drinking test empties these lists on the shared rig, so they are filled again here
    // whatever ran before.
    CatRigProbe::rebuildContactVolumes(*rig);
    // Straight at the torso's flank from 0.2 off its surface: the tongue's sphere (radius 0.046) touches
    // after about 0.154 of the free 0.4.
    ASSERT_FALSE(CatRigProbe::contacts(*rig).bodyContacts.empty());
    const PetContact::Volume& torso = CatRigProbe::contacts(*rig).bodyContacts.front();
    const glm::vec3 centre(torso.center);
    // Asking from a point 3 out along x gives the surface point and its normal on the cat's side.
    // The lick then starts 0.2 out along that normal and aims back at the torso's centre.
    const PetContact::Surface surface =
        PetContact::surface(PetContact::Vector(centre + glm::vec3(3.0f, 0.0f, 0.0f)), torso, {0, 1, 0});
    const glm::vec3 from = glm::vec3(surface.point + surface.normal * 0.2);
    CatRigProbe::lick(*rig, from, centre, 1.0f);
    ASSERT_TRUE(CatRigProbe::parts(*rig).contactTongue->isEnabled);
    // The z scale is half the length, so it is doubled to compare with 0.2 - 0.046 = 0.154.
    EXPECT_NEAR(CatRigProbe::parts(*rig).contactTongue->scale().z * 2, 0.154f, 0.03f);
    // Backwards along -z (the half turn) and in the open: the whole 0.4, pointing the right way.
    CatRigProbe::lick(*rig, {0.0f, 3.0f, 0.0f}, {0.0f, 3.0f, -2.0f}, 1.0f);
    ASSERT_TRUE(CatRigProbe::parts(*rig).contactTongue->isEnabled);
    EXPECT_NEAR(CatRigProbe::parts(*rig).contactTongue->scale().z, 0.2f, 1e-5f);
    const glm::vec3 along = CatRigProbe::parts(*rig).contactTongue->orientation() * glm::vec3(0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(along.z, -1.0f, 1e-5f);
    // Too short a lick hides it.
    CatRigProbe::lick(*rig, {0.0f, 3.0f, 0.0f}, {0.0f, 3.0f, 0.0005f}, 1.0f);
    EXPECT_FALSE(CatRigProbe::parts(*rig).contactTongue->isEnabled);
}

TEST_F(CatRigCare, TheMedicineSpoonIsOfferedAtTheJawsTip) {
    // Runs one frame at an age when the spoon shows and returns copies of both positions. The age
    // and pose are the same in each call, so a difference between two results comes from the jaw
    // alone.
    const auto frameSpoon = [&] {
        careFrame(*rig, stateOf(PetAction::medicine, 3.0), poseWithTongue(0.0f));
        return std::pair{CatRigProbe::parts(*rig).careProps->spoon()->position(), CatRigProbe::jawTip(*rig)};
    };
    const auto [spoon, tip] = frameSpoon();
    const glm::vec3 rest = CatRigProbe::parts(*rig).jaw->position();
    // Each axis moves by a different amount, so a spoon that followed only some of them would be
    // noticed.
    CatRigProbe::parts(*rig).jaw->setPosition(rest + glm::vec3(0.1f, 0.05f, -0.08f));
    const auto [movedSpoon, movedTip] = frameSpoon();
    // The jaw goes back before anything is asserted. A failed ASSERT leaves the test at once, and
    // the shared rig would keep the moved jaw.
    CatRigProbe::parts(*rig).jaw->setPosition(rest);
    // If the tip had not moved, a spoon that never follows it would pass the comparisons below
    // with a shift of zero.
    ASSERT_GT(glm::length(movedTip - tip), 0.01f);
    const glm::vec3 shift = movedSpoon - spoon;
    EXPECT_NEAR(shift.x, (movedTip - tip).x, 1e-4f);
    EXPECT_NEAR(shift.y, (movedTip - tip).y, 1e-4f);
    EXPECT_NEAR(shift.z, (movedTip - tip).z, 1e-4f);
}

// While the brush strokes down on the back (fully in, not lifting back), the tip of its lowest
// bristle is on the drawn torso's surface, measured along the ray from the torso's centre.
TEST_F(CatRigCare, TheBrushsBristlesTouchTheDrawnBack) {
    const auto& parts = CatRigProbe::parts(*rig);
    const platform::Entity& root = *parts.root;
    const platform::Entity& body = *parts.body;
    for (const double age : {2.2, 2.7, 3.1, 4.4, 5.0}) {
        careFrame(*rig, stateOf(PetAction::brush, age), CatRigPose{});
        // The gap is only meaningful while the brush is pressed down, so each age must fall in
        // that phase.
        ASSERT_EQ(parts.careProps->phase(), "brush-contact") << age;
        // Takes the torso's own space to the root's. Its last column is the torso's centre in root
        // space.
        const glm::mat4 toRoot = body.transformMatrix(&root);
        const glm::vec3 centre(toRoot[3]);
        float lowest = inf;
        for (const auto& part : parts.careProps->brush()->children()) {
            if (part->name != "bristle") continue;
            // A bristle's tip is at y = -1 in its own space.
            const glm::vec3 tip(part->transformMatrix(&root) * glm::vec4(0, -1, 0, 1));
            const glm::vec3 local = body.convertFrom(tip, &root);
            // The tip's direction from the centre, made unit length in the torso's space, is put
            // through the shape function for the torso. That gives the drawn surface point under
            // the tip, which is then taken to root space.
            const glm::vec3 surface(toRoot * glm::vec4(MeshShapes::deform("torso", glm::normalize(local)), 1));
            // The gap is positive above the surface and negative below it. A tip 1.00 from the
            // centre over a surface at 1.03 gives -0.03, which is inside the limits below.
            lowest = std::min(lowest, glm::distance(tip, centre) - glm::distance(surface, centre));
        }
        EXPECT_LT(lowest, 0.02f) << age;
        EXPECT_GT(lowest, -0.06f) << age;
    }
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Checks the position, scale and orientation of the entity and then of everything beneath it,
// stopping at the first value that isn't finite. Hidden entities are checked too.
bool finiteTree(const platform::Entity& entity) {
    if (!finite(entity.position()) || !finite(entity.scale())) return false;
    const glm::quat q = entity.orientation();
    if (!std::isfinite(q.w) || !finite({q.x, q.y, q.z})) return false;
    for (const auto& child : entity.children())
        if (!finiteTree(*child)) return false;
    return true;
}

TEST_F(CatRigCare, InputsThatAreNotFiniteKeepEveryPropFinite) {
    const PetAction actions[] = {PetAction::meal,  PetAction::drink, PetAction::medicine,
                                 PetAction::brush, PetAction::poop,  PetAction::litter};
    for (PetAction action : actions)
        for (const float bad : {nan, inf, -inf}) {
            careFrame(*rig, stateOf(action, bad, bad, bad), poseWithTongue(bad));
            // The second frame has a good age and weight but still a bad duration. The checks
            // follow both frames, so they also catch a bad value from the first that the second
            // did not overwrite.
            careFrame(*rig, stateOf(action, 3.0, bad, 1.0), poseWithTongue(1.0f));
            const std::string what = std::to_string(static_cast<int>(action)) + " " + std::to_string(bad);
            EXPECT_TRUE(finiteTree(*CatRigProbe::parts(*rig).servingBowl->root())) << what;
            EXPECT_TRUE(finiteTree(*CatRigProbe::parts(*rig).careProps->root())) << what;
            EXPECT_TRUE(finiteTree(*CatRigProbe::parts(*rig).contactTongue)) << what;
        }
    // The start, the target and the lap are all bad here. The tongue must be hidden and its
    // transform must stay finite as well, since a later frame may show it again.
    CatRigProbe::lick(*rig, {nan, 0.0f, 0.0f}, {0.0f, inf, 1.0f}, nan);
    EXPECT_FALSE(CatRigProbe::parts(*rig).contactTongue->isEnabled);
    EXPECT_TRUE(finiteTree(*CatRigProbe::parts(*rig).contactTongue));
}

} // namespace
} // namespace tumbletoe
