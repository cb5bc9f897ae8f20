/*
 * Checks the volumes that stand for the cat's body in contact work: ellipsoids for the trunk,
 * legs, head and paws, and capsules along the tail. The fixture puts a new rig into a known rest
 * pose, a rebuild fills the body, skull, mouth and paw lists from it, and helpers compare these
 * field by field with expected values. Other tests move the pivot, head, jaw or tail points and
 * rebuild, to see which lists follow and which stay. The combined list is joined from those four,
 * so a rebuild has to come first. Volumes are found by their place in a list, so order matters
 * throughout.
 */
#include "app/cat/CatRig.h"

#include "app/contact/PetContact.h"
#include "app/modelkit/CatCoat.h"
#include "tests/cat/CatRigProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {

namespace {

using Shape = PetContact::Volume::Shape;
using Volumes = std::vector<PetContact::Volume>;

// The expected values are mostly worked out in float, so they carry rounding errors that an exact
// comparison would trip over.
constexpr double tolerance = 1e-5;

// Where the rest pose puts the spine pivot and the head.
constexpr glm::vec3 pivotRest{0.0f, 0.95f, 0.0f};
// This is in the spine pivot's space. Adding pivotRest gives the head's place in the root's space,
// (0, 1.67, 0.76), which is also where the skull's volume is centred.
constexpr glm::vec3 headRest{0.0f, 0.72f, 0.76f};

// Rz(z) * Ry(y) * Rx(x), made here from three axis turns.
glm::quat turn(float x, float y, float z) {
    // The rightmost turn acts first, so a vector is turned about x, then y, then z. The angles are
    // in radians.
    return glm::angleAxis(z, glm::vec3(0, 0, 1)) * glm::angleAxis(y, glm::vec3(0, 1, 0)) *
           glm::angleAxis(x, glm::vec3(1, 0, 0));
}

// Each axis is checked on its own, so a failure names the one that is off.
void expectNear(PetContact::Vector actual, glm::dvec3 expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Compares every field whatever the shape, including those a shape has no use for, such as a
// capsule's radii. Stale values left in a reused volume would show up here.
void expectSame(const PetContact::Volume& actual, const PetContact::Volume& expected, const std::string& what) {
    EXPECT_EQ(actual.shape, expected.shape) << what;
    expectNear(actual.center, expected.center, what + " centre");
    expectNear(actual.radii, expected.radii, what + " radii");
    expectNear(actual.right, expected.right, what + " right");
    expectNear(actual.up, expected.up, what + " up");
    expectNear(actual.forward, expected.forward, what + " forward");
    expectNear(actual.end, expected.end, what + " end");
    EXPECT_NEAR(actual.radius, expected.radius, tolerance) << what;
    EXPECT_NEAR(actual.enclosingRadius, expected.enclosingRadius, tolerance) << what;
}

void expectSameList(std::span<const PetContact::Volume> actual, std::span<const PetContact::Volume> expected,
                    const std::string& what) {
    // The sizes must match before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, and the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) expectSame(actual[i], expected[i], what + " " + std::to_string(i));
}

// One ellipsoid of a dump: its centre, radii and turn in root space.
struct EllipsoidRow {
    // The name only labels failures and isn't compared with anything in the volume.
    std::string volume;
    glm::vec3 center;
    glm::vec3 radii;
    // The w part comes first, so the default is no turn and the volume's axes are the root's.
    glm::quat turn{1.0f, 0.0f, 0.0f, 0.0f};
};

// Checks the rows against the volumes starting at the given index. Further volumes may follow the
// last row, as the tail's capsules do in the body list, so callers check the full size themselves.
void expectEllipsoids(const Volumes& list, std::size_t first, const std::vector<EllipsoidRow>& rows) {
    ASSERT_GE(list.size(), first + rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EllipsoidRow& row = rows[i];
        const PetContact::Volume& volume = list[first + i];
        EXPECT_EQ(volume.shape, Shape::ellipsoid) << row.volume;
        expectNear(volume.center, row.center, row.volume + " centre");
        expectNear(volume.radii, row.radii, row.volume + " radii");
        // The three axes are the columns of the row's turn, so a volume with the right centre but
        // the wrong tilt still fails.
        expectNear(volume.right, row.turn * glm::vec3(1, 0, 0), row.volume + " right");
        expectNear(volume.up, row.turn * glm::vec3(0, 1, 0), row.volume + " up");
        expectNear(volume.forward, row.turn * glm::vec3(0, 0, 1), row.volume + " forward");
        // An ellipsoid keeps its end at its centre and its radius at zero, as only a capsule has a
        // second end.
        expectNear(volume.end, row.center, row.volume + " end");
        EXPECT_EQ(volume.radius, 0.0) << row.volume;
        // The smallest sphere about the centre that holds the ellipsoid has its longest radius,
        // such as 1.1016 for the torso.
        EXPECT_NEAR(volume.enclosingRadius, std::max({row.radii.x, row.radii.y, row.radii.z}), tolerance) << row.volume;
    }
}

// A capsule's centre field holds its start point, not its middle. Its axes stay the root's,
// however the capsule slopes.
void expectCapsule(const PetContact::Volume& volume, glm::vec3 from, glm::vec3 to, const std::string& what) {
    EXPECT_EQ(volume.shape, Shape::capsule) << what;
    expectNear(volume.center, from, what + " start");
    expectNear(volume.end, to, what + " end");
    EXPECT_NEAR(volume.radius, 0.27, tolerance) << what;
    expectNear(volume.radii, glm::dvec3(0.0), what + " radii");
    expectNear(volume.right, {1, 0, 0}, what + " right");
    expectNear(volume.up, {0, 1, 0}, what + " up");
    expectNear(volume.forward, {0, 0, 1}, what + " forward");
    // This is measured from the start point, so it takes the full length plus the radius. Two tail
    // points two steps apart differ by (0.1, 0.24, -0.4), a length of about 0.477, which gives
    // about 0.747.
    EXPECT_NEAR(volume.enclosingRadius, glm::distance(from, to) + 0.27, tolerance) << what;
}

// A straight, sloping tail centre line behind the torso, in the spine pivot's space.
std::vector<glm::vec3> tailLine(std::size_t count) {
    // Each step moves the point by (0.05, 0.12, -0.2), so the seventh is at (0.3, 0.82, -2.3). A
    // count of zero gives an empty line.
    std::vector<glm::vec3> points;
    for (std::size_t i = 0; i < count; ++i) {
        const auto u = static_cast<float>(i);
        points.push_back({0.05f * u, 0.1f + 0.12f * u, -1.1f - 0.2f * u});
    }
    return points;
}

// A cat at rest: the spine pivot and the head at their rest places, the legs hanging straight as
// built, and a tail centre line of seven points.
struct CatRigContactTest : testing::Test {
    // Declared before the rig because the rig is built into it. Members are destroyed in reverse,
    // so the scene also goes last.
    platform::Entity scene{"scene root"};
    CatRig rig{scene, CatCoat::find("grey-tabby").value_or(CatCoat::all().front()), true, CatGeometry::shared(),
               CatMaterialLibrary::shared()};

    // Sets the pose only and rebuilds nothing, so the contact lists stay empty until a test asks
    // for them. The test framework makes a new fixture for each test, so a pose set by one never
    // reaches another.
    CatRigContactTest() {
        CatRigProbe::parts(rig).bodyPivot->setPosition(pivotRest);
        CatRigProbe::parts(rig).head->setPosition(headRest);
        CatRigProbe::motion(rig).tailPoints = tailLine(7);
    }
};

TEST_F(CatRigContactTest, ListsStartEmptyAndHoldTheirVolumesAtRest) {
    EXPECT_TRUE(CatRigProbe::contacts(rig).bodyContacts.empty());
    EXPECT_TRUE(CatRigProbe::contacts(rig).skullContacts.empty());
    EXPECT_TRUE(CatRigProbe::contacts(rig).mouthContacts.empty());
    EXPECT_TRUE(CatRigProbe::contacts(rig).pawContacts.empty());

    CatRigProbe::rebuildContactVolumes(rig);
    // Two for the trunk, two for each of four legs and three for the tail make 13. The sizes are
    // asserted because the checks below index into the lists.
    ASSERT_EQ(CatRigProbe::contacts(rig).bodyContacts.size(), 2u + 8u + 3u);
    ASSERT_EQ(CatRigProbe::contacts(rig).skullContacts.size(), 4u);
    ASSERT_EQ(CatRigProbe::contacts(rig).mouthContacts.size(), 3u);
    ASSERT_EQ(CatRigProbe::contacts(rig).pawContacts.size(), 4u);

    // Body: torso, chest, then per leg its upper and lower segment (the hips at y 0.905).
    expectEllipsoids(CatRigProbe::contacts(rig).bodyContacts, 0,
                     {
                         {"torso", {0.0f, 0.98f, -0.16f}, {0.8325f, 0.749f, 1.1016f}},
                         {"chest", {0.0f, 1.15f, 0.47f}, {0.62f, 0.63f, 0.64f}},
                         {"leg 0 upper", {-0.42f, 0.6944f, 0.5f}, {0.215f, 0.3942f, 0.235f}},
                         {"leg 0 lower", {-0.42f, 0.165f, 0.5f}, {0.158f, 0.38f, 0.177f}},
                         {"leg 1 upper", {0.42f, 0.6944f, 0.5f}, {0.215f, 0.3942f, 0.235f}},
                         {"leg 1 lower", {0.42f, 0.165f, 0.5f}, {0.158f, 0.38f, 0.177f}},
                         {"leg 2 upper", {-0.46f, 0.7022f, -0.7f}, {0.285f, 0.3796f, 0.32f}},
                         {"leg 2 lower", {-0.46f, 0.181f, -0.7f}, {0.177f, 0.3876f, 0.2f}},
                         {"leg 3 upper", {0.46f, 0.7022f, -0.7f}, {0.285f, 0.3796f, 0.32f}},
                         {"leg 3 lower", {0.46f, 0.181f, -0.7f}, {0.177f, 0.3876f, 0.2f}},
                     });
    // Then the tail: three capsules over every other point, lifted by the pivot.
    const std::vector<glm::vec3> line = tailLine(7);
    // The ten trunk and leg volumes come first, so capsule k is at 10 + k. It joins points 2k and
    // 2k + 2, which gives 0-2, 2-4 and 4-6. The pivot isn't turned here, so adding its position is
    // enough.
    for (std::size_t k = 0; k < 3; ++k)
        expectCapsule(CatRigProbe::contacts(rig).bodyContacts[10 + k], pivotRest + line[2 * k],
                      pivotRest + line[2 * k + 2], "tail capsule " + std::to_string(k));

    // Skull: skull, nose (its centre below the model's middle), then the ears, each turned with its
    // anchor (the head at y 1.67, z 0.76).
    const glm::vec3 earOffset = glm::vec3(0.82f, 0.68f, 0.76f) * glm::vec3(0.0f, 0.34f, 0.015f);
    const glm::vec3 earRadii{0.3444f, 0.4896f, 0.1748f};
    // The ears mirror each other: the turns about y and z change sign and the one about x doesn't.
    // The offset, (0, 0.2312, 0.0114) after scaling, is turned with the ear before it is added to
    // the anchor, so a tilted ear's centre also moves sideways.
    const glm::quat leftEar = turn(-0.04f, -0.075f, 0.18f);
    const glm::quat rightEar = turn(-0.04f, 0.075f, -0.18f);
    expectEllipsoids(CatRigProbe::contacts(rig).skullContacts, 0,
                     {
                         {"skull", {0.0f, 1.67f, 0.76f}, {0.88f, 0.7176f, 0.672f}},
                         {"nose", {0.0f, 1.4764f, 1.523f}, {0.11f, 0.1105f, 0.0465f}},
                         {"left ear", glm::vec3(-0.4f, 1.99f, 0.705f) + leftEar * earOffset, earRadii, leftEar},
                         {"right ear", glm::vec3(0.4f, 1.99f, 0.705f) + rightEar * earOffset, earRadii, rightEar},
                     });

    // Mouth: the two muzzle pads, left first, then the lower jaw under the jaw joint.
    expectEllipsoids(CatRigProbe::contacts(rig).mouthContacts, 0,
                     {
                         {"left muzzle pad", {-0.15f, 1.415f, 1.355f}, {0.2499f, 0.1749f, 0.1734f}},
                         {"right muzzle pad", {0.15f, 1.415f, 1.355f}, {0.2499f, 0.1749f, 0.1734f}},
                         {"lower jaw", {0.0f, 1.275f, 1.375f}, {0.2703f, 0.1272f, 0.1581f}},
                     });

    // Paws: one per leg at its straight-hanging ankle.
    const glm::vec3 pawRadii{0.2397f, 0.1458f, 0.3213f};
    // Each paw sits 0.065 ahead of its leg: 0.5 becomes 0.565 in front and -0.7 becomes -0.635
    // behind. All four share the same radii.
    expectEllipsoids(CatRigProbe::contacts(rig).pawContacts, 0,
                     {
                         {"paw 0", {-0.42f, -0.135f, 0.565f}, pawRadii},
                         {"paw 1", {0.42f, -0.135f, 0.565f}, pawRadii},
                         {"paw 2", {-0.46f, -0.125f, -0.635f}, pawRadii},
                         {"paw 3", {0.46f, -0.125f, -0.635f}, pawRadii},
                     });

    // The trunk's volumes are the body list's first two, and asking for them stores nothing.
    const Volumes before = CatRigProbe::contacts(rig).bodyContacts;
    // The two volumes come back in an array of their own, so they can be compared with the stored
    // list.
    const std::array<PetContact::Volume, 2> trunk = CatRigProbe::trunkContacts(rig);
    expectSameList(trunk, std::span(CatRigProbe::contacts(rig).bodyContacts).first(2), "trunk");
    expectSameList(CatRigProbe::contacts(rig).bodyContacts, before, "body after trunkContacts");
}

TEST_F(CatRigContactTest, TailCapsulesRunOverEveryOtherPointToTheTip) {
    struct Case {
        std::size_t points;
        // Pairs of indices into the tail points, one for each expected capsule, in list order.
        std::vector<std::pair<std::size_t, std::size_t>> capsules;
    };
    // Capsules start at every second point, and the last one ends at the tip even if that is a
    // single step away. Four points give 0-2 and then 2-3. The count is half the number of points,
    // rounded down, so none or one gives no capsule.
    const std::vector<Case> cases = {
        {0, {}},
        {1, {}},
        {2, {{0, 1}}},
        {3, {{0, 2}}},
        {4, {{0, 2}, {2, 3}}},
        {5, {{0, 2}, {2, 4}}},
        {6, {{0, 2}, {2, 4}, {4, 5}}},
        {7, {{0, 2}, {2, 4}, {4, 6}}},
    };
    // The pivot turned and lifted: the capsules follow it into root space.
    const glm::quat pivotTurn = turn(0.3f, -0.6f, 0.1f);
    // With the pivot both turned and moved, turning a point after moving it would give a different
    // place, so the order of the two is tested as well.
    const glm::vec3 pivotAt{0.2f, 1.1f, -0.15f};
    CatRigProbe::parts(rig).bodyPivot->setOrientation(pivotTurn);
    CatRigProbe::parts(rig).bodyPivot->setPosition(pivotAt);
    for (const Case& c : cases) {
        CatRigProbe::motion(rig).tailPoints = tailLine(c.points);
        CatRigProbe::rebuildContactVolumes(rig);
        const std::string what = std::to_string(c.points) + " tail points";
        // The ten trunk and leg volumes are there even without a tail. The cases run on one rig,
        // so this also fails if capsules from an earlier case are still in the list.
        ASSERT_EQ(CatRigProbe::contacts(rig).bodyContacts.size(), 10 + c.capsules.size()) << what;
        for (std::size_t k = 0; k < c.capsules.size(); ++k) {
            // The tail points are in the pivot's space, so each is turned by the pivot and then
            // shifted by its position to reach the root's.
            const auto [from, to] = c.capsules[k];
            expectCapsule(CatRigProbe::contacts(rig).bodyContacts[10 + k],
                          pivotAt + pivotTurn * CatRigProbe::motion(rig).tailPoints[from],
                          pivotAt + pivotTurn * CatRigProbe::motion(rig).tailPoints[to],
                          what + ", capsule " + std::to_string(k));
        }
    }
}

TEST_F(CatRigContactTest, FaceVolumesFollowTheHeadAndTheJaw) {
    CatRigProbe::rebuildContactVolumes(rig);
    // These are copies, because the rebuilds below write into the rig's own lists.
    const Volumes body = CatRigProbe::contacts(rig).bodyContacts;
    const Volumes paws = CatRigProbe::contacts(rig).pawContacts;
    const Volumes skull = CatRigProbe::contacts(rig).skullContacts;
    const Volumes mouth = CatRigProbe::contacts(rig).mouthContacts;

    // The head turned and moved: every face volume turns about the head and moves with it, and a
    // face rebuild leaves the body and paw lists as they were.
    const glm::quat headTurn = turn(-0.35f, 0.5f, 0.2f);
    const glm::vec3 headAt = headRest + glm::vec3(0.1f, -0.2f, 0.15f);
    CatRigProbe::parts(rig).head->setOrientation(headTurn);
    CatRigProbe::parts(rig).head->setPosition(headAt);
    CatRigProbe::rebuildFaceContacts(rig);
    // Works out where a rest volume should be once the head has moved: its offset from the head's
    // rest place is turned and then added to the new place. The skull is centred on the head, so
    // its offset is zero and it lands at (0.1, 1.47, 0.91). The radii are kept, and the end
    // follows the centre since all of these are ellipsoids.
    const auto moved = [&](const PetContact::Volume& rest) {
        const glm::vec3 origin = pivotRest + headRest;
        PetContact::Volume v = rest;
        v.center = glm::dvec3(pivotRest + headAt + headTurn * (glm::vec3(rest.center) - origin));
        v.end = v.center;
        v.right = glm::dvec3(headTurn * glm::vec3(rest.right));
        v.up = glm::dvec3(headTurn * glm::vec3(rest.up));
        v.forward = glm::dvec3(headTurn * glm::vec3(rest.forward));
        return v;
    };
    // Without matching sizes the loops below could index past the end of a list.
    ASSERT_EQ(CatRigProbe::contacts(rig).skullContacts.size(), skull.size());
    ASSERT_EQ(CatRigProbe::contacts(rig).mouthContacts.size(), mouth.size());
    for (std::size_t i = 0; i < skull.size(); ++i)
        expectSame(CatRigProbe::contacts(rig).skullContacts[i], moved(skull[i]), "skull " + std::to_string(i));
    for (std::size_t i = 0; i < mouth.size(); ++i)
        expectSame(CatRigProbe::contacts(rig).mouthContacts[i], moved(mouth[i]), "mouth " + std::to_string(i));
    expectSameList(CatRigProbe::contacts(rig).bodyContacts, body, "body after a face rebuild");
    expectSameList(CatRigProbe::contacts(rig).pawContacts, paws, "paws after a face rebuild");

    // The jaw dropped: only the lower jaw's volume moves.
    const Volumes turnedSkull = CatRigProbe::contacts(rig).skullContacts;
    // Taken again with the head already turned, so that the next comparison shows the effect of
    // the jaw alone.
    const Volumes turnedMouth = CatRigProbe::contacts(rig).mouthContacts;
    CatRigProbe::parts(rig).jaw->setOrientation(turn(0.4f, 0.0f, 0.0f));
    CatRigProbe::rebuildFaceContacts(rig);
    expectSameList(CatRigProbe::contacts(rig).skullContacts, turnedSkull, "skull with the jaw open");
    // The first two are the muzzle pads, which belong to the head and not to the jaw.
    expectSameList(std::span(CatRigProbe::contacts(rig).mouthContacts).first(2), std::span(turnedMouth).first(2),
                   "muzzle with the jaw open");
    // Only asks that the volume moved by more than 0.01, not where it went.
    EXPECT_GT(glm::distance(CatRigProbe::contacts(rig).mouthContacts[2].center, turnedMouth[2].center), 0.01)
        << "lower jaw";

    // A full rebuild with the head moved keeps the body and paws where they were.
    CatRigProbe::rebuildContactVolumes(rig);
    // The head and jaw are still turned at this point, so this shows that neither has any effect
    // on the body or the paws.
    expectSameList(CatRigProbe::contacts(rig).bodyContacts, body, "body after a full rebuild");
    expectSameList(CatRigProbe::contacts(rig).pawContacts, paws, "paws after a full rebuild");
}

TEST_F(CatRigContactTest, AnOpenMouthLeavesOutTheMuzzleAndJaw) {
    CatRigProbe::rebuildContactVolumes(rig);
    // The lists are joined as body, skull and paws with the mouth last, and the comparison goes by
    // position, so this order is part of what is tested.
    Volumes expected;
    for (const Volumes* list : {&CatRigProbe::contacts(rig).bodyContacts, &CatRigProbe::contacts(rig).skullContacts,
                                &CatRigProbe::contacts(rig).pawContacts})
        expected.insert(expected.end(), list->begin(), list->end());
    // Copied before the mouth is added: 13 + 4 + 4 = 21 volumes. The three of the mouth then bring
    // the closed list to 24.
    const Volumes open = expected;
    expected.insert(expected.end(), CatRigProbe::contacts(rig).mouthContacts.begin(),
                    CatRigProbe::contacts(rig).mouthContacts.end());

    struct Case {
        bool mouthOpen;
        const Volumes* list;
        std::size_t size;
    };
    // Closed, open, closed again: each call gives its own list, nothing left over from the last.
    for (const Case& c : {Case{false, &expected, 24}, Case{true, &open, 21}, Case{false, &expected, 24}}) {
        const std::string what = c.mouthOpen ? "mouth open" : "mouth closed";
        // A span owns nothing, so the result is compared at once, before the next call can refill
        // the list behind it.
        const std::span<const PetContact::Volume> volumes = CatRigProbe::contactVolumes(rig, c.mouthOpen);
        EXPECT_EQ(volumes.size(), c.size) << what;
        expectSameList(volumes, *c.list, what);
    }
}

TEST_F(CatRigContactTest, RebuildsReuseTheListsStorage) {
    CatRigProbe::rebuildContactVolumes(rig);
    // The closed mouth gives the longer combined list, so its storage is already big enough for
    // both forms before the addresses are noted.
    CatRigProbe::contactVolumes(rig, false);
    // Pointers to the rig's own lists, so the loop below sees what they hold after each round and
    // not a copy from before.
    const std::vector<const Volumes*> lists = {
        &CatRigProbe::contacts(rig).bodyContacts, &CatRigProbe::contacts(rig).skullContacts,
        &CatRigProbe::contacts(rig).mouthContacts, &CatRigProbe::contacts(rig).pawContacts,
        &CatRigProbe::contacts(rig).combinedContacts};
    std::vector<Volumes> first;
    std::vector<const PetContact::Volume*> storage;
    for (const Volumes* list : lists) {
        first.push_back(*list);
        // The address of the first volume changes if a list has to move to a larger block, so it
        // serves as the mark of reused storage.
        storage.push_back(list->data());
    }

    // Two more rounds of every rebuild and both combined lists: the same volumes in the same storage.
    for (int round = 0; round < 2; ++round) {
        CatRigProbe::rebuildFaceContacts(rig);
        CatRigProbe::rebuildContactVolumes(rig);
        CatRigProbe::contactVolumes(rig, true);
        // The closed form has to come last. The copy was taken from it, and the 21 volumes of the
        // open form would fail the size check against its 24.
        CatRigProbe::contactVolumes(rig, false);
        for (std::size_t i = 0; i < lists.size(); ++i) {
            const std::string what = "list " + std::to_string(i) + ", round " + std::to_string(round);
            expectSameList(*lists[i], first[i], what);
            // Equal contents alone would not prove reuse, since a list rebuilt in a new block
            // would match as well.
            EXPECT_EQ(lists[i]->data(), storage[i]) << what;
        }
    }
}

} // namespace

} // namespace tumbletoe
