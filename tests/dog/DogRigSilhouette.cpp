// The dog's contact geometry: the conversions between the window, the stage and the rig, the
// solid volumes in root space, and the outline in the view plane: one part's projected ellipse,
// the list the rig builds from its pose, and the chase visitors kept out of it by a real
// behaviour.
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/ChaseScene.h"
#include "app/cat/CatRigFactory.h"
#include "app/dog/DogRig.h"
#include "app/stage/PetStageSpace.h"
#include "platform/scene/SceneMath.h"
#include "tests/dog/DogRigProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

using Volume = PetContact::Volume;

// One frame at 60 Hz. The chase tests count their time limits in these frames, so 20 * 60 of them
// are 20 seconds.
constexpr double frameStep = 1.0 / 60.0;

CatSettings dogSettings(DogBreed breed) {
    CatSettings settings;
    settings.species = CompanionSpecies::dog;
    settings.breed = breed;
    return settings;
}

// The tests' own projection, to hold the rig's against. The view plane's y grows downwards as in
// the window: one unit up on the stage gives -cosPitch, one unit nearer gives +sinPitch. Depth is
// dropped, so z is zero.
glm::dvec3 viewPlane(glm::vec3 v) { return {v.x, PetStageSpace::sinPitch * v.z - PetStageSpace::cosPitch * v.y, 0.0}; }

// A real behaviour driving a rig that is also given the visiting cat, which the cat chase draws.
// Unlike the prop tests' driver it carries a size, and it leaves contact cues untaken.
struct Drive {
    platform::Entity scene{"scene root"};
    DogRig rig;
    CatBehavior behavior;
    // Handed to the rig on each frame as asked for; the rig draws no smaller than 0.6, so the
    // drawn size can be greater than this.
    float size;

    Drive(DogBreed breed, std::uint64_t seed, float size = 1)
        : rig(scene, dogSettings(breed), programRigServices(), DogSkinTemplates::shared(),
              catRigFactory(programRigServices()).visitingCat),
          behavior(seed), size(size) {
        behavior.configure(
            {{"species", std::string("dog")}, {"breed", std::string(rawValue(breed))}, {"autoPlay", false}});
        behavior.resize(1200, 800);
        behavior.setPaused(false);
    }
    // The behaviour moves first, so the pose and the visitor the rig draws belong to the state
    // that is read afterwards.
    void frame() {
        behavior.update(frameStep);
        rig.update(behavior, size, 1.0f, 0.0f, frameStep);
    }
    // Returns as soon as the action is entered, its approach included, or false after a minute
    // without it. A result instead of an assertion lets the caller stop its own test.
    bool begin(PetAction action) {
        if (!behavior.queueAction(action, false, std::nullopt)) return false;
        for (int i = 0; i < 60 * 60 && behavior.state().action != action; ++i) frame();
        return behavior.state().action == action;
    }
    // A span owns nothing, so the tests ask for it again after running frames instead of keeping
    // it across them.
    std::span<const Volume> outline() const { return DogRigProbe::silhouetteVolumes(rig); }
};

// ---- The conversions ----

#define EXPECT_VEC_NEAR(a, b, tolerance)                                                                               \
    do {                                                                                                               \
        const glm::vec3 va = (a), vb = (b);                                                                            \
        EXPECT_NEAR(va.x, vb.x, tolerance);                                                                            \
        EXPECT_NEAR(va.y, vb.y, tolerance);                                                                            \
        EXPECT_NEAR(va.z, vb.z, tolerance);                                                                            \
    } while (0)

// The dog placed by hand at a window point, turned by yaw and drawn at size.
void placeDog(Drive& dog, glm::dvec2 at, double yaw, float size) {
    // Writes the place and turn straight into the state and runs just the placing step: no pose is
    // applied, and the rendered root and size are fresh when this returns.
    CatBehavior::State& state = CatBehaviorProbe::state(dog.behavior);
    state.position = at;
    state.yaw = yaw;
    DogRigProbe::place(dog.rig, dog.behavior, size);
}

TEST(DogContact, LocalTakesAStagePointIntoTheRigAsItIsPlaced) {
    Drive dog(DogBreed::goldenRetriever, 3);
    const float quarter = std::numbers::pi_v<float> / 2;
    struct Case {
        float yaw, size;
        glm::vec3 offset; // from the rendered root, on the stage
        glm::vec3 local;
    };
    // A quarter turn points the dog's nose along the stage's x axis, so one unit of x is one unit
    // ahead. At size 2 stage lengths are halved: (0, 1, 2) becomes half a unit up and one unit to
    // the dog's negative x side. A size of 0.3 is drawn at 0.6, so 0.6 up is a whole unit.
    const Case cases[] = {
        {0, 1, {0, 0, 0}, {0, 0, 0}},           {0, 1, {0, 0, 1}, {0, 0, 1}},
        {0, 2, {0, 0, 1}, {0, 0, 0.5f}},        {quarter, 1, {1, 0, 0}, {0, 0, 1}},
        {quarter, 2, {0, 1, 2}, {-1, 0.5f, 0}}, {0.4f, 0.3f, {0, 0.6f, 0}, {0, 1, 0}}, // drawn at 0.6 at least
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " size " << c.size);
        placeDog(dog, {700, 530}, c.yaw, c.size);
        // Read after placing, because placing is what moves the root.
        const glm::vec3 root = DogRigProbe::motion(dog.rig).renderedRoot;
        // Checked both ways, so that the two conversions are shown to be each other's inverse as
        // well as right by the table.
        EXPECT_VEC_NEAR(DogRigProbe::local(dog.rig, root + c.offset), c.local, 1e-5f);
        EXPECT_VEC_NEAR(DogRigProbe::staged(dog.rig, c.local), root + c.offset, 1e-5f);
    }
    // The same as the root entity's own transform, wherever the dog stands and however it turns.
    for (float yaw : {-2.3f, 0.0f, 0.9f}) {
        // The formula is held against the entity tree: both have to agree, or contact points would
        // drift away from the drawn dog.
        placeDog(dog, {300, 200}, yaw, 1.4f);
        const glm::vec3 p{1.5f, -0.4f, 2.2f};
        EXPECT_VEC_NEAR(DogRigProbe::local(dog.rig, p),
                        DogRigProbe::parts(dog.rig).root->convertFrom(p, DogRigProbe::parts(dog.rig).world.get()),
                        1e-5f);
    }
}

TEST(DogContact, WindowPointsOnTheGroundAndOnTheWindowPlane) {
    Drive dog(DogBreed::corgi, 3);
    const glm::vec2 at{640, 560};
    // A turn and a size other than 1, so that a conversion which forgot either would miss.
    placeDog(dog, at, 1.1, 2.0f);
    const glm::vec3 root = DogRigProbe::motion(dog.rig).renderedRoot;
    struct Case {
        glm::vec2 offset; // window points from the dog's own
        float height;
        glm::vec3 stage; // from the rendered root
    };
    // 57 window points make one stage unit across. Along the ground the tilt shortens a unit to 57
    // * 0.2859522, about 16.3 points down the window. A height is in the dog's own units, so 0.5
    // at size 2 is one unit on the stage.
    const Case cases[] = {
        {{0, 0}, 0, {0, 0, 0}},
        {{57, 0}, 0, {1, 0, 0}},
        {{-28.5f, 57 * 0.2859522f}, 0, {-0.5f, 0, 1}},
        {{0, 0}, 0.5f, {0, 1, 0}}, // lifted by the drawn size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset.x << ", " << c.offset.y << " at " << c.height);
        EXPECT_VEC_NEAR(DogRigProbe::groundPoint(dog.rig, at + c.offset, c.height, dog.behavior), root + c.stage,
                        1e-5f);
    }
    // The dog's own window point on the window plane is the rig's origin; a height lifts it
    // straight up in the rig, whatever the turn and size.
    EXPECT_VEC_NEAR(DogRigProbe::localScreen(dog.rig, at, 0, dog.behavior), glm::vec3(0.0f), 1e-5f);
    // The result is in the rig's own space, so the height comes back as 0.35 and is not doubled by
    // the size of 2.
    EXPECT_VEC_NEAR(DogRigProbe::localScreen(dog.rig, at, 0.35f, dog.behavior), glm::vec3(0, 0.35f, 0), 1e-5f);
    // A point higher in the window lies up and back on the tilted plane.
    const glm::vec3 above = DogRigProbe::localScreen(dog.rig, at - glm::vec2(0, 57), 0, dog.behavior);
    // Moving 57 points up is one unit along the tilted plane. Projected again it gives -sinPitch²
    // - cosPitch² = -1, exactly one unit up in the view.
    EXPECT_VEC_NEAR(DogRigProbe::staged(dog.rig, above) - root,
                    glm::vec3(0, PetStageSpace::cosPitch, -PetStageSpace::sinPitch), 1e-5f);
}

// ---- The solid volumes ----

// Each flag adds its volumes at its place: body, neck, [skull], [muzzle, jaw, nose], per leg the
// two capsules [and the paw], the ears, the tail.
TEST(DogContact, SolidVolumesFollowTheFlagsInTheirOrder) {
    // An odd size, so that radii scaled by it where they should not be would stand out.
    Drive dog(DogBreed::goldenRetriever, 5, 1.7f);
    ASSERT_TRUE(dog.begin(PetAction::stroll));
    // Twenty frames into the walk the legs and tail have left their rest pose, so a volume tied to
    // the wrong joint ends up in the wrong place.
    for (int i = 0; i < 20; ++i) dog.frame();
    const DogRig& rig = dog.rig;
    auto& parts = DogRigProbe::parts(rig);
    const platform::Entity& root = *parts.root;
    // Joint positions relative to the root, the space the solid volumes are given in.
    const auto at = [&](const platform::Entity& e) { return glm::dvec3(e.position(&root)); };
    ASSERT_EQ(parts.legs.size(), 4u);
    // The three lowest bits are the three flags, which covers their eight combinations.
    for (int flags = 0; flags < 8; ++flags) {
        const bool head = flags & 1, paws = flags & 2, mouth = flags & 4;
        SCOPED_TRACE(testing::Message() << "head " << head << " paws " << paws << " mouth " << mouth);
        const std::span<const Volume> solids = DogRigProbe::solidVolumes(rig, head, paws, mouth);
        // With no flag it is 2 + 4 * 2 + 2 + 8 = 20 volumes; with the three set, 2 + 1 + 3 + 4 * 3
        // + 2 + 8 = 28.
        ASSERT_EQ(solids.size(), 2u + head + 3u * mouth + 4u * (2u + paws) + 2u + 8u);
        // Where each volume starts, in the order of the list.
        std::vector<glm::dvec3> starts{at(*parts.torso), at(*parts.neck)};
        if (head) starts.push_back(at(*parts.skull));
        // The mouth's three volumes come after the skull and before the legs, so setting this flag
        // shifts the index of whatever follows.
        if (mouth) starts.insert(starts.end(), {at(*parts.upperMuzzle), at(*parts.lowerJaw), at(*parts.nose)});
        for (const DogLeg& leg : parts.legs) {
            starts.insert(starts.end(), {at(*leg.hip), at(*leg.knee)});
            if (paws) starts.push_back(at(*leg.paw));
        }
        for (std::size_t i = 0; i < 2; ++i)
            starts.push_back(glm::dvec3(parts.ears[i]->convert(parts.earEnclosures[i].first, &root)));
        // The tail's segments are stored in the space of the tail root and have to be carried into
        // root space before comparing.
        for (const DogSkinTailSegment& segment : parts.tailEnclosures)
            starts.push_back(glm::dvec3(parts.tailRoot->convert(segment.start, &root)));
        // For a capsule, center is the end it starts from and not its middle, so a leg's volume is
        // compared with the hip or knee.
        for (std::size_t i = 0; i < solids.size(); ++i)
            EXPECT_LT(glm::length(solids[i].center - starts[i]), 1e-5) << "volume " << i;
    }
    // In root space, which carries the drawn size: the body is the torso's own shape, the legs
    // keep their model clearances.
    const std::span<const Volume> solids = DogRigProbe::solidVolumes(rig, false, false, false);
    // No factor of 1.7 here: the size sits on the root itself, so inside root space the radii are
    // those of the model.
    const glm::vec3 torso = parts.torso->scale() * parts.dogGeometry->bodyRadii();
    EXPECT_NEAR(solids[0].radii.x, torso.x, 1e-5);
    EXPECT_NEAR(solids[0].radii.y, torso.y, 1e-5);
    EXPECT_NEAR(solids[0].radii.z, torso.z, 1e-5);
    // With the flags off the list is torso, neck, then two capsules per leg, so 2 and 3 are the
    // first fore leg and 6 is the upper part of the first hind leg.
    EXPECT_NEAR(solids[2].radius, parts.dogGeometry->foreUpperClearance(), 1e-6);
    EXPECT_NEAR(solids[3].radius, parts.dogGeometry->foreLowerClearance(), 1e-6);
    EXPECT_NEAR(solids[6].radius, parts.dogGeometry->hindUpperClearance(), 1e-6);
    for (const Volume& volume : solids) EXPECT_TRUE(volume.valid());
}

// ---- One part ----

struct Part {
    // Half axes in the part's own space, before scale and turn are applied.
    glm::vec3 radii;
    glm::vec3 scale;
    float angle;
    glm::vec3 axis;
    glm::vec3 position;
};

// The projected ellipse holds every projected point of the ellipsoid's surface and is touched by
// its outline, whatever the part's scale and turn.
TEST(DogSilhouette, APartsEllipseHoldsItsProjectedSurfaceAndTouchesIt) {
    Drive dog(DogBreed::goldenRetriever, 3);
    // Uneven scales together with tilted axes are the hard case: the ellipse's axes then line up
    // with neither the part's nor the window's.
    const Part parts[] = {
        {{0.3f, 0.2f, 0.5f}, {1.0f, 1.5f, 0.8f}, 0.7f, {0.3f, 1.0f, 0.2f}, {1.0f, 2.0f, -3.0f}},
        {{0.6f, 0.1f, 0.1f}, {1.0f, 1.0f, 1.0f}, 1.2f, {0.0f, 0.0f, 1.0f}, {0.0f, 0.5f, 0.0f}},
        {{0.2f, 0.4f, 0.3f}, {2.0f, 2.0f, 2.0f}, 0.9f, {1.0f, 0.0f, 0.0f}, {-2.0f, 0.0f, 1.0f}},
        {{0.5f, 0.05f, 0.25f}, {1.0f, 0.5f, 1.0f}, 2.3f, {0.4f, -0.6f, 1.0f}, {0.3f, 1.2f, 0.7f}},
    };
    auto entity = std::make_shared<platform::Entity>("part");
    // Hung directly below the rig's world, so the entity's own transform is its whole placement
    // there.
    DogRigProbe::parts(dog.rig).world->addChild(entity);
    for (const Part& part : parts) {
        SCOPED_TRACE(part.angle);
        entity->setPosition(part.position);
        entity->setScale(part.scale);
        entity->setOrientation(platform::quaternion(part.angle, glm::normalize(part.axis)));
        // A centre away from the entity's origin, which has to be scaled and turned with the part.
        const glm::vec3 center{0.1f, -0.2f, 0.05f};
        const Volume outline = DogRigProbe::silhouette(dog.rig, *entity, part.radii, center);
        // The outline is made so deep that, for points at z = 0, the distance to it is in effect
        // that to a flat ellipse.
        EXPECT_EQ(outline.radii.z, 1000);
        EXPECT_EQ(outline.enclosingRadius, 1000);
        EXPECT_EQ(outline.center.z, 0);
        const glm::mat4 m = entity->transformMatrix(DogRigProbe::parts(dog.rig).world.get());
        // Holds the greatest signed distance so far. Points inside give negative values, so a part
        // that just touches its ellipse brings this up to about zero.
        double outermost = -std::numeric_limits<double>::infinity();
        constexpr int steps = 48;
        // Goes from pole to pole with both ends included, and 96 steps round: 49 * 96 = 4704
        // surface points for each part.
        for (int i = 0; i <= steps; ++i) {
            const float polar = std::numbers::pi_v<float> * i / steps;
            for (int j = 0; j < 2 * steps; ++j) {
                const float turn = std::numbers::pi_v<float> * j / steps;
                // A point of the unit sphere; multiplied by the radii it lies on the ellipsoid.
                const glm::vec3 u{std::sin(polar) * std::cos(turn), std::cos(polar), std::sin(polar) * std::sin(turn)};
                const glm::dvec3 p = viewPlane(glm::vec3(m * glm::vec4(center + part.radii * u, 1.0f)));
                const double distance = PetContact::surface(p, outline, {0, 1, 0}).distance;
                ASSERT_LT(distance, 1e-4) << "point " << i << ", " << j << " outside";
                outermost = std::max(outermost, distance);
            }
        }
        // Without this a huge ellipse would pass the check above. The 0.01 is for the gaps between
        // sampled points.
        EXPECT_GT(outermost, -0.01) << "the ellipse is larger than the part";
    }
}

TEST(DogSilhouette, ASphereIsACircleOfItsScaledRadiusAndAFlatPartKeepsAHundredthAcross) {
    Drive dog(DogBreed::corgi, 3);
    auto entity = std::make_shared<platform::Entity>("part");
    DogRigProbe::parts(dog.rig).world->addChild(entity);
    entity->setPosition({0.5f, 1.0f, 2.0f});
    entity->setScale(glm::vec3(1.7f));
    entity->setOrientation(platform::quaternion(0.8f, glm::normalize(glm::vec3(1, 2, 3))));
    // A sphere with an even scale looks the same from each side, so the turn must leave no trace:
    // both radii are 1 * 1.7.
    const Volume circle = DogRigProbe::silhouette(dog.rig, *entity, glm::vec3(1.0f), glm::vec3(0.0f));
    EXPECT_NEAR(circle.radii.x, 1.7, 1e-5);
    EXPECT_NEAR(circle.radii.y, 1.7, 1e-5);
    EXPECT_NEAR(circle.center.x, 0.5, 1e-6);
    EXPECT_NEAR(circle.center.y, PetStageSpace::sinPitch * 2.0 - PetStageSpace::cosPitch * 1.0, 1e-6);

    // Radii of zero would make an invalid volume, so the outline keeps at least 0.01; the entity's
    // scale of 1.7 does not enlarge that minimum.
    const Volume flat = DogRigProbe::silhouette(dog.rig, *entity, glm::vec3(0.0f), glm::vec3(0.0f));
    EXPECT_NEAR(flat.radii.x, 0.01, 1e-9);
    EXPECT_NEAR(flat.radii.y, 0.01, 1e-9);
    EXPECT_TRUE(flat.valid());
}

// ---- The rig's list ----

TEST(DogSilhouette, TheListIsBodyAndHeadThenLegsEarsAndTailOfThePoseAtTheDrawnSize) {
    struct Run {
        DogBreed breed;
        PetAction action;
        float size;
    };
    // Three sizes on purpose: the model's own, an enlarged one, and 0.3, which is below the
    // smallest drawn size.
    const Run runs[] = {{DogBreed::goldenRetriever, PetAction::stroll, 1.0f},
                        {DogBreed::corgi, PetAction::squirrel, 2.0f},
                        {DogBreed::goldenRetriever, PetAction::nap, 0.3f}};
    for (const Run& run : runs) {
        Drive dog(run.breed, 17, run.size);
        SCOPED_TRACE(dog.rig.appearanceID() + " " + std::string(rawValue(run.action)));
        ASSERT_TRUE(dog.begin(run.action));
        for (int i = 0; i < 40; ++i) dog.frame();
        const DogRig& rig = dog.rig;
        auto& parts = DogRigProbe::parts(rig);
        const DogGeometry& shape = *parts.dogGeometry;
        // The rig's lower limit on size, so the napping dog asked for at 0.3 is expected at 0.6.
        const float drawn = std::max(run.size, 0.6f);
        const std::span<const Volume> outline = dog.outline();
        ASSERT_EQ(parts.legs.size(), 4u);
        ASSERT_EQ(parts.earEnclosures.size(), 2u);
        // Six for body and head, three for each of the four legs, two ears and eight tail
        // segments: 28, with no flags to leave parts out.
        ASSERT_EQ(outline.size(), 6u + 12u + 2u + 8u);

        // Both sides come from the same projection, so they should agree almost to the last bit;
        // 1e-9 tells a different part or radius from rounding.
        const auto same = [](const Volume& a, const Volume& b) {
            return a.shape == b.shape && glm::length(a.center - b.center) < 1e-9 && glm::length(a.end - b.end) < 1e-9 &&
                   glm::length(a.radii - b.radii) < 1e-9 && std::abs(a.radius - b.radius) < 1e-9;
        };
        // The neck is modelled with unit radii, so its thickness lies wholly in its entity's
        // scale.
        const std::pair<const platform::Entity*, glm::vec3> bodyAndHead[] = {
            {parts.torso.get(), shape.bodyRadii()},   {parts.neck.get(), glm::vec3(1.0f)},
            {parts.skull.get(), shape.skullRadii()},  {parts.upperMuzzle.get(), shape.muzzleRadii()},
            {parts.lowerJaw.get(), shape.jawRadii()}, {parts.nose.get(), shape.noseRadii()},
        };
        // One index runs through the list to the end of this pass, and each check takes the next
        // volume, so a part out of order fails from there on.
        std::size_t n = 0;
        for (const auto& [entity, radii] : bodyAndHead) {
            EXPECT_TRUE(same(outline[n++], DogRigProbe::silhouette(rig, *entity, radii, glm::vec3(0.0f)))) << n;
        }
        // The body's outline is centred on the torso as it stands in the scene.
        EXPECT_LT(glm::length(outline[0].center - viewPlane(parts.torso->transformMatrix(nullptr)[3])), 1e-5);

        for (const DogLeg& leg : parts.legs) {
            // A leg is two capsules that share the knee, hip to knee and knee to ankle, followed
            // by the paw as an ellipse.
            const Volume& upper = outline[n++];
            const Volume& lower = outline[n++];
            ASSERT_EQ(upper.shape, Volume::Shape::capsule);
            ASSERT_EQ(lower.shape, Volume::Shape::capsule);
            // The fourth column of a transform is where the joint stands in the scene, and passing
            // no reference entity asks for scene space.
            const glm::dvec3 hip = viewPlane(leg.hip->transformMatrix(nullptr)[3]);
            const glm::dvec3 knee = viewPlane(leg.knee->transformMatrix(nullptr)[3]);
            const glm::dvec3 ankle = viewPlane(leg.ankle->transformMatrix(nullptr)[3]);
            EXPECT_LT(glm::length(upper.center - hip), 1e-5);
            EXPECT_LT(glm::length(upper.end - knee), 1e-5);
            EXPECT_LT(glm::length(lower.center - knee), 1e-5);
            EXPECT_LT(glm::length(lower.end - ankle), 1e-5);
            // The view plane is in stage units, so the model's clearance has to be multiplied by
            // the drawn size here, unlike in the root-space volumes.
            EXPECT_NEAR(upper.radius, (leg.front ? shape.foreUpperClearance() : shape.hindUpperClearance()) * drawn,
                        1e-6);
            EXPECT_NEAR(lower.radius, (leg.front ? shape.foreLowerClearance() : shape.hindLowerClearance()) * drawn,
                        1e-6);
            EXPECT_TRUE(same(outline[n++], DogRigProbe::silhouette(rig, *leg.paw, shape.pawRadii(), glm::vec3(0.0f))));
        }
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& [center, radii] = parts.earEnclosures[i];
            EXPECT_TRUE(same(outline[n++], DogRigProbe::silhouette(rig, *parts.ears[i], radii, center))) << "ear " << i;
        }
        // The tail's segments follow the tail root: one chain from the root out, each the
        // segment's thickness at the drawn size.
        const glm::mat4 tail = parts.tailRoot->transformMatrix(nullptr);
        for (const DogSkinTailSegment& segment : parts.tailEnclosures) {
            const Volume& capsule = outline[n++];
            ASSERT_EQ(capsule.shape, Volume::Shape::capsule);
            EXPECT_LT(glm::length(capsule.center - viewPlane(tail * glm::vec4(segment.start, 1.0f))), 1e-5);
            EXPECT_LT(glm::length(capsule.end - viewPlane(tail * glm::vec4(segment.end, 1.0f))), 1e-5);
            EXPECT_NEAR(capsule.radius, segment.radius * drawn, 1e-6);
            // The enclosing sphere sits at the capsule's start and not at its middle, so it needs
            // the full length plus the radius to reach the far end.
            EXPECT_NEAR(capsule.enclosingRadius, glm::length(capsule.end - capsule.center) + capsule.radius, 1e-9);
        }
        for (const Volume& volume : outline) EXPECT_TRUE(volume.valid());
    }
}

// ---- The chase visitors ----

// The visitor's sphere in the view plane as the chase clears it.
struct Sphere {
    glm::dvec3 center;
    double radius;
};
Sphere visitorSphere(const Drive& dog, glm::vec2 point) {
    const DogVisitor& chase = DogRigProbe::chase(dog.rig);
    // There must be an envelope: the callers check for one first, because reading an empty
    // optional is undefined.
    const DogVisitor::Envelope& envelope = *chase.preyEnvelope();
    // The visitor's size depends on the action as well as on the dog's drawn size, so the sphere
    // is right just for the current state.
    const float s = DogVisitor::visitorSize(dog.behavior.state().action, DogRigProbe::motion(dog.rig).renderedSize);
    // The envelope's centre lies off the visitor's origin, so it is turned by the heading and
    // scaled before it is added to the stage point.
    const glm::vec3 offset = s * (platform::quaternion(chase.preyHeading(), {0, 1, 0}) * envelope.center);
    const glm::vec3 stage = PetStageSpace::point(point, dog.behavior.width(), dog.behavior.height()) + offset;
    return {viewPlane(stage), static_cast<double>(envelope.radius * s)};
}
double clearance(std::span<const Volume> outline, const Sphere& sphere) {
    // With no volumes the result stays infinite and would pass for a perfect clearance, so the
    // outline must not be empty.
    double least = std::numeric_limits<double>::infinity();
    for (const Volume& volume : outline) {
        // The distance from the sphere's centre to the surface, less its radius: positive with a
        // gap, zero when touching, negative when they overlap. The nearest volume decides.
        least = std::min(least, PetContact::surface(sphere.center, volume, {0, -1, 0}).distance - sphere.radius);
    }
    return least;
}

TEST(DogSilhouette, RealChasesDrawTheVisitorOutsideTheDogOnEveryFrame) {
    struct Run {
        DogBreed breed;
        PetAction action;
        std::uint64_t seed;
    };
    const Run runs[] = {
        {DogBreed::goldenRetriever, PetAction::squirrel, 11},
        {DogBreed::corgi, PetAction::squirrel, 4242},
        {DogBreed::goldenRetriever, PetAction::catChase, 11},
        {DogBreed::corgi, PetAction::catChase, 97},
    };
    // Counts the frames really measured, since the loop below skips those without a visitor to
    // check.
    int cleared = 0;
    for (const Run& run : runs) {
        Drive dog(run.breed, run.seed);
        SCOPED_TRACE(dog.rig.appearanceID() + " " + std::string(rawValue(run.action)));
        ASSERT_TRUE(dog.begin(run.action));
        // Ends with the chase, or after 20 seconds if it lasts longer.
        for (int frame = 0; frame < 20 * 60 && dog.behavior.state().action == run.action; ++frame) {
            dog.frame();
            const ChaseScene* scene = dog.behavior.chaseScene();
            // Before a chase scene exists, after it is completed, or while the visitor has no
            // envelope, there is no sphere to compare.
            if (!scene || scene->completed || !DogRigProbe::chase(dog.rig).preyEnvelope()) continue;
            const std::span<const Volume> outline = dog.outline();
            ASSERT_FALSE(outline.empty());
            ++cleared;
            // The limit lies a thousandth of a unit below zero, because the visitor may be set
            // down touching the outline.
            ASSERT_GT(clearance(outline, visitorSphere(dog, DogRigProbe::chase(dog.rig).preyPoint())), -1e-3)
                << "frame " << frame;
        }
    }
    // Guards against passing without having looked: the four runs together must give more than 600
    // measured frames, ten seconds of chase.
    EXPECT_GT(cleared, 600);
}

// A visitor sent straight at the dog's body, head or a paw, from any side, is stopped outside the
// dog's outline.
TEST(DogSilhouette, AVisitorSweptThroughTheDogEndsOutsideEveryVolume) {
    struct Run {
        DogBreed breed;
        PetAction action;
    };
    const Run runs[] = {{DogBreed::goldenRetriever, PetAction::squirrel}, {DogBreed::corgi, PetAction::catChase}};
    // Unit directions in the view plane, four along the axes and one slanted, since 0.36 + 0.64 =
    // 1.
    const glm::dvec2 sides[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0.6, -0.8}};
    for (const Run& run : runs) {
        Drive dog(run.breed, 11);
        SCOPED_TRACE(dog.rig.appearanceID() + " " + std::string(rawValue(run.action)));
        ASSERT_TRUE(dog.begin(run.action));
        for (int i = 0; i < 30; ++i) dog.frame();
        // The thirty frames after the start could have ended the action, and the visitor's size
        // depends on it.
        ASSERT_EQ(dog.behavior.state().action, run.action);
        const DogVisitor& chase = DogRigProbe::chase(dog.rig);
        ASSERT_TRUE(chase.preyEnvelope());
        // Stays valid for the whole sweep, as no further frame moves the dog.
        const std::span<const Volume> outline = dog.outline();
        const double width = dog.behavior.width(), height = dog.behavior.height();
        // The window point that puts the visitor's sphere centre at a view-plane point.
        const glm::dvec3 lift = visitorSphere(dog, chase.preyPoint()).center -
                                viewPlane(PetStageSpace::point(chase.preyPoint(), width, height));
        // The projection run backwards: take off the fixed gap between the visitor's window point
        // and its sphere, scale to window points and count from the middle. The gap holds because
        // heading and size do not change during the sweep.
        const auto windowPoint = [&](glm::dvec2 v) {
            return glm::vec2(width / 2 + PetStageSpace::pixelsPerUnit * (v.x - lift.x),
                             height / 2 + PetStageSpace::pixelsPerUnit * (v.y - lift.y));
        };
        // Places in the outline's fixed order: after the six of body and head, the first leg's two
        // capsules are 6 and 7, so its paw is 8.
        const std::size_t torso = 0, skull = 2, firstPaw = 8;
        ASSERT_GT(outline.size(), firstPaw);
        for (std::size_t target : {torso, skull, firstPaw}) {
            const glm::dvec2 at(outline[target].center);
            const glm::vec2 proposal = windowPoint(at);
            // The aim has to overlap the dog, or the visitor could stay where it was sent and the
            // check would prove nothing.
            ASSERT_LT(clearance(outline, visitorSphere(dog, proposal)), 0) << "the aim is not inside the dog";
            for (const glm::dvec2 side : sides) {
                SCOPED_TRACE(testing::Message() << "part " << target << " from " << side.x << ", " << side.y);
                const glm::vec2 from = windowPoint(at + 6.0 * side);
                // Six units out must be clear of the dog, so that the sweep starts from a place
                // the visitor may be in.
                ASSERT_GT(clearance(outline, visitorSphere(dog, from)), 0);
                const glm::vec2 drawn =
                    chase.clear(proposal, from, dog.behavior, DogRigProbe::motion(dog.rig).renderedSize);
                // Just the gap is checked, not where the visitor stops, so the way it is turned
                // aside may change as long as it ends outside.
                EXPECT_GT(clearance(outline, visitorSphere(dog, drawn)), -1e-3);
            }
        }
    }
}

} // namespace
} // namespace tumbletoe
