/*
 * Checks how a leg is bent to bring its paw to a target, the contact ellipsoid around the paw, and
 * how a raised or reaching paw is kept out of the head and trunk. The joint rotations returned by
 * the solver are put back together as a chain, so the tests judge where the ankle really lands
 * instead of comparing angles. Targets and results are in root space, while hips and bends are in
 * the spine pivot's space, and the tests convert between the two. The keep-out volumes carry state
 * from leg to leg: beginFrame starts a frame, and later selections reuse what that frame has made.
 */
#include "app/cat/CatLegReach.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tumbletoe {

namespace {

using Volume = PetContact::Volume;
// Used for targets and paw requests that must lead to a defined result instead of spreading
// through the solution.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The cat's left fore leg and right hind leg as built.
CatLegBones leftFore() {
    // The hip is given in the pivot's space. The two bones add up to 1.04, and the usable reach is
    // 0.002 less, 1.038, so the leg does not become quite straight.
    return {.front = true,
            .side = -1,
            .upperLength = 0.54f,
            .lowerLength = 0.5f,
            .hip = {-0.42f, -0.045f, 0.5f},
            .pawPosition = {0, 0, 0.065f},
            .pawScale = {0.235f, 0.135f, 0.315f}};
}

CatLegBones rightHind() {
    // Differs from the fore leg in its bend direction, side and bone lengths; its usable reach is
    // 0.52 + 0.51 - 0.002 = 1.028.
    return {.front = false,
            .side = 1,
            .upperLength = 0.52f,
            .lowerLength = 0.51f,
            .hip = {0.46f, -0.045f, -0.7f},
            .pawPosition = {0, 0, 0.065f},
            .pawScale = {0.235f, 0.135f, 0.315f}};
}

// Takes the leg by value, so the caller's leg stays as it was; hip, side and paw are kept.
CatLegBones withBones(CatLegBones leg, float upper, float lower) {
    leg.upperLength = upper;
    leg.lowerLength = lower;
    return leg;
}

// Moved up but not turned: the quaternion is written with w first, so 1, 0, 0, 0 is no rotation.
const CatPivotPose restingPivot{{0, 0.95f, 0}, {1, 0, 0, 0}};
// Shifted and turned about two axes, so a mix-up between pivot space and root space gives a wrong
// position instead of passing by luck.
const CatPivotPose turnedPivot{{0.1f, 0.9f, -0.05f},
                               glm::angleAxis(0.3f, glm::vec3(0, 1, 0)) * glm::angleAxis(-0.2f, glm::vec3(1, 0, 0))};
// Turned about two axes, so a wrong order of the joint rotations changes the paw's final
// orientation.
const glm::quat pawTurn = glm::angleAxis(-0.42f, glm::vec3(1, 0, 0)) * glm::angleAxis(0.1f, glm::vec3(0, 0, 1));

// Compares each component by itself, so a failure shows which axis is off.
void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The dot product of unit quaternions is the cosine of half the angle between them, so the
// tolerance of 0.0001 allows a difference of about 1.6 degrees.
void expectSameRotation(glm::quat actual, glm::quat expected) {
    // q and -q turn alike.
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-4f);
}

// The assertion leaves this helper only, not the test that called it. Finite values are checked
// first because a length says nothing useful about a broken quaternion.
void expectUnit(glm::quat q) {
    ASSERT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-4f);
}

// Where the joints land when the solution is written into the leg's joint entities: the knee hangs
// upperLength below the hip, the ankle lowerLength below the knee, each along its joint's -y.
struct Chain {
    glm::vec3 knee;      // spine pivot space
    glm::vec3 ankle;     // spine pivot space
    glm::vec3 rootAnkle; // root space
    glm::quat rootPaw;   // the ankle's orientation in root space
};

// Rebuilds the leg from hip to paw. It uses the bone lengths and rotations, not s.reached, which
// makes it an independent check on the position the solver reports.
Chain chain(const CatLegBones& leg, const CatPivotPose& pivot, const CatLegSolution& s) {
    Chain c;
    c.knee = leg.hip + s.hip * glm::vec3(0, -leg.upperLength, 0);
    // The knee's rotation is relative to the upper leg, so the hip's rotation has to be applied in
    // front of it.
    c.ankle = c.knee + (s.hip * s.knee) * glm::vec3(0, -leg.lowerLength, 0);
    c.rootAnkle = pivot.position + pivot.orientation * c.ankle;
    // Multiplies from the root outwards; the solver has to choose the ankle so that this product
    // equals the requested paw rotation.
    c.rootPaw = pivot.orientation * s.hip * s.knee * s.ankle;
    return c;
}

// Walks through the limits of the distance from hip to ankle: pulled in to the reach, pushed out
// to at least 0.06, and straight down at 0.06 when the target gives no usable direction.
TEST(CatLegSolve, ReachLimitFoldFloorAndDegenerateTargets) {
    const float foreReach = 0.54f + 0.5f - 0.002f;
    // About 3.03 long, so the ankle must stop at the reach along the same direction.
    const glm::vec3 far{0, -3, 0.4f};
    // Exactly 0.03 long, half the shortest allowed distance, so it has to be doubled along its own
    // direction.
    const glm::vec3 close{0.02f, -0.01f, 0.02f};
    struct Case {
        std::string name;
        CatLegBones leg;
        // The target as an offset from the hip in pivot space; non-finite offsets are the target.
        glm::vec3 offset;
        // Where the ankle ends, from the hip in pivot space.
        glm::vec3 expected;
        // The joints' chain closes on the returned ankle (the bones can span the distance).
        bool closes;
    };
    // When limits conflict the reach wins over the floor: bones of 0.02 and 0.02 give 0.038,
    // although the floor is 0.06. With a single bone the reported position is still limited in the
    // same way, but that bone may be unable to end there: a 0.5 bone cannot place the ankle 0.3
    // away, so closes is false.
    const Case cases[] = {
        {"within reach", leftFore(), {0.05f, -0.8f, 0.1f}, {0.05f, -0.8f, 0.1f}, true},
        {"hind within reach", rightHind(), {-0.1f, -0.7f, 0.25f}, {-0.1f, -0.7f, 0.25f}, true},
        {"beyond reach", leftFore(), far, foreReach * glm::normalize(far), true},
        {"hind beyond reach", rightHind(), {3, 0, 0}, {0.52f + 0.51f - 0.002f, 0, 0}, true},
        {"closer than the floor", leftFore(), close, 0.06f * glm::normalize(close), true},
        {"at the hip", leftFore(), {0, 0, 0}, {0, -0.06f, 0}, true},
        {"not a number", leftFore(), {nan, 0, 0}, {0, -0.06f, 0}, true},
        {"infinitely far", leftFore(), {0, -inf, inf}, {0, -0.06f, 0}, true},
        // Finite, but its distance overflows.
        {"too far to measure", leftFore(), {3e38f, -3e38f, 0}, {0, -0.06f, 0}, true},
        {"hind at the hip", rightHind(), {0, 0, 0}, {0, -0.06f, 0}, true},
        {"no bones", withBones(leftFore(), 0, 0), {0.2f, -0.5f, 0}, {0, 0, 0}, true},
        {"no upper bone", withBones(leftFore(), 0, 0.5f), {0, -0.3f, 0}, {0, -0.3f, 0}, false},
        {"no lower bone", withBones(rightHind(), 0.52f, 0), {0, -2, 0}, {0, -0.518f, 0}, false},
        {"bones shorter than the floor", withBones(leftFore(), 0.02f, 0.02f), {0, 0, 0.01f}, {0, 0, 0.038f}, true},
    };
    // Running the table with both pivots shows that the limits depend on the hip's distance to the
    // target and not on how the body stands.
    for (const CatPivotPose& pivot : {restingPivot, turnedPivot}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (&pivot == &restingPivot ? " (resting pivot)" : " (turned pivot)"));
            // Turns the offset into root space, where the solver expects its target, so one table
            // serves both pivots.
            const glm::vec3 target = pivot.position + pivot.orientation * (c.leg.hip + c.offset);
            const CatLegSolution s = CatLegReach::solve(c.leg, pivot, target, pawTurn);
            // The rotations must be usable even for rows without bones or without a finite target.
            expectUnit(s.hip);
            expectUnit(s.knee);
            expectUnit(s.ankle);
            const glm::vec3 reached = pivot.position + pivot.orientation * (c.leg.hip + c.expected);
            expectNear(s.reached, reached);
            const Chain joints = chain(c.leg, pivot, s);
            // The paw turns as asked in root space, however the leg bends.
            expectSameRotation(joints.rootPaw, pawTurn);
            // Where the bones cannot span the distance, only the reported position and the paw's
            // rotation are checked.
            if (c.closes) expectNear(joints.rootAnkle, s.reached);
        }
    }
}

// Two circles of joint positions are not enough to fix a bend, since the middle joint may lie
// anywhere around the line from hip to ankle; these rows pin down which side is chosen.
TEST(CatLegSolve, ElbowsBendBackKneesForwardAndSidewaysWhenAimedAlongThem) {
    struct Case {
        std::string name;
        CatLegBones leg;
        glm::vec3 offset;
        // The knee's offset from the hip must point this way (pivot space).
        glm::vec3 bendSign;
    };
    const Case cases[] = {
        {"fore leg down", leftFore(), {0, -0.7f, 0}, {0, 0, -1}},
        {"fore leg reaching forward and down", leftFore(), {0, -0.5f, 0.4f}, {0, 0, -1}},
        {"hind leg down", rightHind(), {0, -0.7f, 0}, {0, 0, 1}},
        {"hind leg tucked back", rightHind(), {0, -0.4f, -0.3f}, {0, 0, 1}},
        // Aimed along the preferred bend: the middle joint goes out to the leg's own side.
        {"fore leg aimed straight back", leftFore(), {0, 0, -0.7f}, {-1, 0, 0}},
        {"hind leg aimed straight forward", rightHind(), {0, 0, 0.7f}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain addition is enough because the resting pivot has no turn.
        const glm::vec3 target = restingPivot.position + c.leg.hip + c.offset;
        const CatLegSolution s = CatLegReach::solve(c.leg, restingPivot, target, glm::quat(1, 0, 0, 0));
        const Chain joints = chain(c.leg, restingPivot, s);
        // The knee's distance from the line between hip and ankle, along the expected side.
        const glm::vec3 line = glm::normalize(c.offset);
        const glm::vec3 knee = joints.knee - c.leg.hip;
        // Removes the part along the line from hip to ankle and leaves how far the middle joint
        // sticks out, and to which side.
        const glm::vec3 outward = knee - glm::dot(knee, line) * line;
        // The bound rejects the wrong side and also a nearly straight leg. For the fore leg down
        // at 0.7 the joint lies about 0.38 off the line.
        EXPECT_GT(glm::dot(outward, c.bendSign), 0.1f);
        // Choosing the side must not cost accuracy: the ankle still lands on the target.
        expectNear(joints.ankle - c.leg.hip, c.offset);
    }
}

// The pad sits at the paw's offset from the ankle, 0.065 forward, and that offset turns with the
// paw: a quarter turn about up moves it from z to x.
TEST(CatLegPad, EllipsoidAtTheAnkleTurnedWithThePaw) {
    struct Case {
        std::string name;
        glm::vec3 ankle;
        glm::quat orientation;
        glm::vec3 center;
        glm::vec3 right, up, forward;
    };
    const Case cases[] = {
        {"unturned", {0.1f, 0.2f, 0.3f}, {1, 0, 0, 0}, {0.1f, 0.2f, 0.365f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"quarter turn about up",
         {1, 2, 3},
         glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)),
         {1.065f, 2, 3},
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
        {"tipped toes down",
         {0, 0, 0},
         glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0)),
         {0, -0.065f, 0},
         {1, 0, 0},
         {0, 0, 1},
         {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Volume pad = CatLegReach::padVolume(leftFore(), c.ankle, c.orientation);
        EXPECT_EQ(pad.shape, Volume::Shape::ellipsoid);
        EXPECT_TRUE(pad.valid());
        expectNear(glm::vec3(pad.center), c.center);
        // Start and end coincide, as the pad is an ellipsoid and not a volume stretched between
        // two points.
        expectNear(glm::vec3(pad.end), c.center);
        // Slightly larger than the paw's scale: 0.235 * 1.04 = 0.2444, 0.135 * 1.15 = 0.15525 and
        // 0.315 * 1.04 = 0.3276.
        expectNear(glm::vec3(pad.radii), {0.2444f, 0.15525f, 0.3276f});
        expectNear(glm::vec3(pad.right), c.right);
        expectNear(glm::vec3(pad.up), c.up);
        expectNear(glm::vec3(pad.forward), c.forward);
        EXPECT_EQ(pad.radius, 0.0);
        // The enclosing radius is the largest of the three radii, the forward one.
        EXPECT_NEAR(pad.enclosingRadius, 0.3276, 1e-5);
    }
}

// The left fore leg's request with the cat standing at rest.
CatPawRequest foreRequest(glm::vec3 requested, bool batting = false) {
    // All points are in root space. The shoulder is the leg's hip raised by the resting pivot,
    // -0.045 + 0.95 = 0.905, and must be kept in step with leftFore and restingPivot.
    return {.requested = requested,
            .resting = {-0.43f, 0.135f, 0.8f},
            .shoulder = {-0.42f, 0.905f, 0.5f},
            .headPoint = {0, 1.67f, 0.76f},
            .pawRotation = pawTurn,
            .batting = batting};
}

// Checks the two decisions separately: face for a paw near the head, and trunk for a fore paw that
// is raised or batting.
TEST(CatLegKeepOut, ReachFaceAndRaisedPaw) {
    struct Case {
        std::string name;
        CatLegBones leg;
        CatPawRequest request;
        glm::vec3 expected;
        bool face;
        bool trunk;
    };
    // Starts from the fore leg's request and replaces what belongs to the leg; the head point
    // stays the same for all legs.
    CatPawRequest hindRaised = foreRequest({0.4f, 0.5f, -0.5f});
    hindRaised.resting = {0.48f, 0.135f, -0.62f};
    hindRaised.shoulder = {0.46f, 0.905f, -0.7f};
    CatPawRequest hindBatting = hindRaised;
    // Neither the lift to 0.5 nor batting may set a flag for a hind paw.
    hindBatting.batting = true;
    const CatPawRequest noBones = foreRequest({-0.42f, 0.405f, 0.5f});
    // The trunk rows bracket the raised height: 0.19 above the resting paw does not count and 0.21
    // does. For the face, the low paw 1.39 from the head point counts, while the resting paw 1.59
    // away does not. Without bones the reach is 0, so the request collapses onto the shoulder,
    // which is both raised and near the head.
    const Case cases[] = {
        {"resting paw", leftFore(), foreRequest({-0.43f, 0.135f, 0.8f}), {-0.43f, 0.135f, 0.8f}, false, false},
        {"reaching up to the face", leftFore(), foreRequest({-0.3f, 0.6f, 1}), {-0.3f, 0.6f, 1}, true, true},
        {"just under the raised height",
         leftFore(),
         foreRequest({-0.9f, 0.325f, 0.8f}),
         {-0.9f, 0.325f, 0.8f},
         false,
         false},
        {"just over the raised height",
         leftFore(),
         foreRequest({-0.9f, 0.345f, 0.8f}),
         {-0.9f, 0.345f, 0.8f},
         false,
         true},
        {"batting the yarn from rest",
         leftFore(),
         foreRequest({-0.43f, 0.135f, 0.8f}, true),
         {-0.43f, 0.135f, 0.8f},
         false,
         true},
        {"near the head but low", leftFore(), foreRequest({-0.2f, 0.3f, 0.9f}), {-0.2f, 0.3f, 0.9f}, true, false},
        // Pulled back to the reach of 1.038 before anything else is judged.
        {"beyond reach ahead", leftFore(), foreRequest({-0.42f, 0.905f, 3}), {-0.42f, 0.905f, 1.538f}, true, true},
        {"hind paw lifted", rightHind(), hindRaised, {0.4f, 0.5f, -0.5f}, false, false},
        {"hind paw on the batting side", rightHind(), hindBatting, {0.4f, 0.5f, -0.5f}, false, false},
        {"no bones", withBones(leftFore(), 0, 0), noBones, {-0.42f, 0.905f, 0.5f}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CatPawKeepOut k = CatLegReach::keepOut(c.leg, c.request);
        expectNear(k.request, c.expected);
        EXPECT_EQ(k.face, c.face);
        EXPECT_EQ(k.trunk, c.trunk);
    }

    // A request that is not a number comes back unchanged with no flags, even while batting, so no
    // volumes are made for it.
    const CatPawKeepOut broken = CatLegReach::keepOut(leftFore(), foreRequest({nan, 1, 1}, true));
    EXPECT_FALSE(broken.any());
    EXPECT_TRUE(std::isnan(broken.request.x));
}

// Makers that count their calls and hand out volumes told apart by their centres.
struct CountingMakers {
    // Count the calls, not the volumes, because the tests ask how often the making is done.
    int faceCalls = 0;
    int trunkCalls = 0;
    std::vector<Volume> face;
    std::vector<Volume> trunk;

    // The returned maker holds a pointer to this object, which must outlive it, and reads the
    // volumes when called. A test can therefore replace them between frames.
    auto makeFace() {
        return [this](std::vector<Volume>& into) {
            ++faceCalls;
            // Appends and does not clear, so the contents of the list passed in are left to its
            // owner.
            into.insert(into.end(), face.begin(), face.end());
        };
    }
    auto makeTrunk() {
        return [this](std::vector<Volume>& into) {
            ++trunkCalls;
            into.insert(into.end(), trunk.begin(), trunk.end());
        };
    }
};

// One object serves three frames in turn, because what is tested is which volumes survive from leg
// to leg and which are dropped at beginFrame.
TEST(CatLegKeepOut, VolumesMadeOncePerFrameOnlyWhenNeeded) {
    CountingMakers makers;
    // Skull, muzzle, jaw; torso, chest.
    makers.face = {Volume::ellipsoid({1, 0, 0}, {0.1, 0.1, 0.1}), Volume::ellipsoid({2, 0, 0}, {0.1, 0.1, 0.1}),
                   Volume::ellipsoid({3, 0, 0}, {0.1, 0.1, 0.1})};
    makers.trunk = {Volume::ellipsoid({4, 0, 0}, {0.1, 0.1, 0.1}), Volume::ellipsoid({5, 0, 0}, {0.1, 0.1, 0.1})};
    // The x coordinates are all different, so they show both which volumes were selected and in
    // what order.
    auto centres = [](std::span<const Volume> volumes) {
        std::vector<double> xs;
        for (const Volume& v : volumes) xs.push_back(v.center.x);
        return xs;
    };

    CatKeepOutVolumes volumes;
    struct Leg {
        CatPawKeepOut keepOut;
        std::vector<double> selected;
    };
    // One frame's four legs: the first near the head, the second also raised, the hind legs free.
    const Leg frame[] = {
        {{{0, 0, 0}, true, false}, {1, 2, 3}},
        {{{0, 0, 0}, true, true}, {1, 2, 3, 4, 5}},
        {{{0, 0, 0}, false, false}, {}},
        {{{0, 0, 0}, false, true}, {4, 5}},
    };
    // Marks the earlier volumes as out of date; nothing is made until a leg asks for it.
    volumes.beginFrame();
    // The order of the legs matters. The third gets nothing although both groups exist by then,
    // and the fourth gets the trunk alone, without the face made for others.
    for (const Leg& leg : frame)
        EXPECT_EQ(centres(volumes.select(leg.keepOut, makers.makeFace(), makers.makeTrunk())), leg.selected);
    // Two legs asked for the face and two for the trunk, yet each maker ran once.
    EXPECT_EQ(makers.faceCalls, 1);
    EXPECT_EQ(makers.trunkCalls, 1);

    // A frame with every paw clear makes nothing.
    volumes.beginFrame();
    for (int leg = 0; leg < 4; ++leg) volumes.select({}, makers.makeFace(), makers.makeTrunk());
    EXPECT_EQ(makers.faceCalls, 1);
    EXPECT_EQ(makers.trunkCalls, 1);

    // The next frame's face is made afresh, from the head as it is then.
    makers.face = {Volume::ellipsoid({7, 0, 0}, {0.1, 0.1, 0.1})};
    volumes.beginFrame();
    // The old face, 1 to 3, must be gone. The trunk has not changed but is made again as well,
    // which the counts below confirm.
    EXPECT_EQ(centres(volumes.select({{0, 0, 0}, true, true}, makers.makeFace(), makers.makeTrunk())),
              (std::vector<double>{7, 4, 5}));
    EXPECT_EQ(makers.faceCalls, 2);
    EXPECT_EQ(makers.trunkCalls, 2);
}

// Follows a request through the whole path, from pulling it into reach to pushing the paw out of
// the volumes, and checks that the second step does not undo the first.
TEST(CatLegKeepOut, PlacedPawClearsTheVolumesWithinReach) {
    CountingMakers makers;
    // A head ball at the head's origin and a chest in front of the shoulder.
    makers.face = {Volume::ellipsoid({0, 1.67, 0.76}, {0.42, 0.4, 0.45})};
    makers.trunk = {Volume::ellipsoid({0, 0.95 + 0.2, 0.47}, {0.58, 0.6, 0.64})};
    const CatLegBones leg = leftFore();
    const float reach = CatLegReach::reach(leg);

    struct Case {
        std::string name;
        CatPawRequest request;
        bool moves;
    };
    const Case cases[] = {
        {"into the head", foreRequest({-0.2f, 1.5f, 0.9f}), true},
        {"into the chest", foreRequest({-0.25f, 0.9f, 0.8f}), true},
        {"raised beside the body", foreRequest({-0.95f, 0.6f, 0.8f}), false},
        {"far ahead at the face's height", foreRequest({-0.4f, 1.6f, 3}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for every case, so no volumes are carried over from the one before.
        CatKeepOutVolumes volumes;
        volumes.beginFrame();
        const glm::vec3 placed = volumes.place(leg, c.request, makers.makeFace(), makers.makeTrunk());
        // place returns just the position, so the decision is worked out again here for the flags
        // and for the request after it was pulled into reach.
        const CatPawKeepOut k = CatLegReach::keepOut(leg, c.request);
        // Moving out of a volume must not take the paw further than the bones can follow.
        EXPECT_LE(glm::length(placed - c.request.shoulder), reach + 1e-4f);
        // The pad is built at the request and then moved by the correction, so it is tested where
        // the paw was finally placed.
        const Volume pad = CatLegReach::padVolume(leg, k.request, c.request.pawRotation);
        // Still the same frame, so this selection covers the volumes that place worked with. The
        // small negative bound lets the pad touch a surface.
        for (const Volume& v : volumes.select(k, makers.makeFace(), makers.makeTrunk()))
            EXPECT_GE(PetContact::padContact(pad, glm::dvec3(placed - k.request), v).distance, -1e-4);
        // A paw that is already clear has to stay put, but relative to the pulled-in request: the
        // far row asks for z = 3 and is held to about (-0.41, 1.18, 1.50).
        if (c.moves)
            EXPECT_GT(glm::length(placed - k.request), 0.01f);
        else
            expectNear(placed, k.request);
    }
}

} // namespace

} // namespace tumbletoe
