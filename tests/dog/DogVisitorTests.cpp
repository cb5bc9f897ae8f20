// The dog's chase visitor: the squirrel and the visiting cat made once on their first entry, hidden
// outside their chase, measured on an entry's first frame, cleared of the dog's outline as seen in
// the window (here a stand-in outline of deep ellipses in the view plane, as the dog's silhouette
// is), and the squirrel's run.
#include "app/dog/DogVisitor.h"

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/ChaseScene.h"
#include "app/cat/CatRig.h"
#include "app/cat/CatRigFactory.h"
#include "app/contact/PetContact.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/modelkit/PetModelBuilder.h"
#include "app/stage/PetStageSpace.h"
#include "platform/scene/Entity.h"
#include "platform/scene/SceneMath.h"
#include "tests/dog/DogRigProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

namespace tumbletoe {
namespace {

using Volume = PetContact::Volume;

// One simulated step in seconds. Loop counts are built from it, so 30 * 60 frames stand for 30
// simulated seconds.
constexpr double frameStep = 1.0 / 60.0;
// The window size shared by dogIn() and view(). Several tests write the same 1200 x 800, or its
// middle (600, 400), as literals, so a change here has to be carried through to them.
constexpr double width = 1200;
constexpr double height = 800;

// A dog behaviour that has just started `action` (a chase), or null when it did not.
std::unique_ptr<CatBehavior> dogIn(PetAction action, std::uint64_t seed = 11, const char* breed = "golden-retriever") {
    auto behavior = std::make_unique<CatBehavior>(seed);
    behavior->resize(width, height);
    // With autoPlay off and the behaviour unpaused, the chase queued below is the one the loop
    // waits for.
    behavior->configure({{"species", std::string("dog")}, {"breed", std::string(breed)}, {"autoPlay", false}});
    behavior->setPaused(false);
    // A refused action gives null at once, which is why every caller asserts on the pointer before
    // using it.
    if (!behavior->queueAction(action, false, std::nullopt)) return nullptr;
    // Waits at most 600 steps, which is 10 simulated seconds. The check comes before the update,
    // so the behaviour is handed back on the first step that has the wanted chase, with no further
    // update applied to its scene.
    for (int i = 0; i < 600; ++i) {
        if (behavior->chaseScene() && behavior->state().action == action) return behavior;
        behavior->update(frameStep);
    }
    return nullptr;
}

// The view-plane point of a window point.
glm::dvec3 view(glm::vec2 point) { return {(point.x - width / 2) / 57, (point.y - height / 2) / 57, 0}; }

// A stand-in for the dog's outline around its feet at a window point: body and head as deep
// ellipses in the view plane.
std::vector<Volume> dogOutline(glm::dvec2 feet) {
    // Window y grows downwards and 57 window points make one view unit, so the negative y offsets
    // put the ellipses above the feet. For feet at (600, 400), f is the origin and the body's
    // centre lies 1.1 units, or about 63 points, higher in the window.
    const glm::dvec3 f = view(glm::vec2(feet));
    return {Volume::ellipsoid(f + glm::dvec3(0, -1.1, 0), {1.9, 0.9, 1000}),
            Volume::ellipsoid(f + glm::dvec3(1.5, -2.1, 0), {0.6, 0.6, 1000})};
}

// Checks the three parts one component at a time, because a single NaN or infinity in any of them
// is enough to spoil the transform.
bool finite(const platform::Transform& t) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(t.scale[i]) || !std::isfinite(t.translation[i])) return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(t.rotation[i])) return false;
    }
    return true;
}

// The first entity of the subtree with a transform that is not finite, or null.
const platform::Entity* notFinite(const platform::Entity& entity) {
    // The entity is tested before its children, so the result is the topmost bad transform on the
    // first failing branch, not a descendant of it.
    if (!finite(entity.transform)) return &entity;
    for (const auto& child : entity.children()) {
        if (const platform::Entity* found = notFinite(*child)) return found;
    }
    return nullptr;
}

// The same rotation, component by component (q and -q being one rotation).
bool sameRotation(glm::quat a, glm::quat b, float tolerance = 1e-6f) {
    // A negative dot product means the two quaternions lie on opposite halves of the sphere, so b
    // is negated before the comparison. It is a by-value copy, and the caller's quaternion is
    // unchanged.
    if (glm::dot(a, b) < 0) b = -b;
    for (int i = 0; i < 4; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    }
    return true;
}

// Each test gets a fresh fixture, so its visitor starts with neither animal made, while the
// geometry and material libraries are shared by all tests. The visitor's callback reads silhouette
// and silhouetteAsked through this, so both are declared before the visitor and outlive it.
// Assigning a new silhouette changes what the visitor sees on its next request.
struct DogVisitorFrame : testing::Test {
    CatGeometry& geometry = CatGeometry::shared();
    CatMaterialLibrary& materials = CatMaterialLibrary::shared();
    platform::Entity world{"dog world"};
    std::vector<Volume> silhouette;
    // Counts the visitor's requests for the outline, which lets a test show that a frame did no
    // clearing work at all.
    int silhouetteAsked = 0;
    DogVisitor visitor{world,
                       [this] {
                           ++silhouetteAsked;
                           return std::span<const Volume>(silhouette);
                       },
                       catRigFactory(programRigServices()).visitingCat};

    // The visitor's sphere as cleared: its centre in the view plane and its radius.
    struct Sphere {
        // In view units, the same space as the silhouette's volumes, so the two can be compared
        // directly.
        glm::dvec3 center;
        double radius;
    };
    // Recomputes the sphere from the visitor's current point, heading and envelope. An envelope
    // must already have been measured, since the optional is dereferenced unchecked, and
    // renderedSize must equal the one given to advance() or the sphere will have the wrong size.
    Sphere sphere(const CatBehavior& behavior, float renderedSize) const {
        const DogVisitor::Envelope& envelope = *visitor.preyEnvelope();
        const float s = DogVisitor::visitorSize(behavior.state().action, renderedSize);
        // The envelope is kept in the animal's own unscaled space, so its centre is scaled and
        // turned by the heading before it can be placed.
        const glm::vec3 o = s * (platform::quaternion(visitor.preyHeading(), {0, 1, 0}) * envelope.center);
        // Projects that offset onto the view plane: x carries over, while height and depth combine
        // through the stage's pitch. Height enters with a minus sign because up is towards smaller
        // y there.
        const glm::dvec3 lift(o.x, PetStageSpace::sinPitch * o.z - PetStageSpace::cosPitch * o.y, 0);
        // The 0.015 is a margin on top of the scaled radius. A clearance of zero therefore still
        // leaves the envelope itself 0.015 units away from the outline.
        return {view(visitor.preyPoint()) + lift, static_cast<double>(envelope.radius * s) + 0.015};
    }
    // The least clearance of a sphere from the silhouette (negative inside).
    double clearance(const Sphere& sphere) const {
        // With an empty silhouette the result stays infinite, so a lower-bound check on the
        // clearance then passes without proving anything.
        double least = std::numeric_limits<double>::infinity();
        for (const Volume& volume : silhouette) {
            // The distance is taken from the sphere's centre, so the radius comes off it: a centre
            // 1.2 units outside with a radius of 0.9 leaves 0.3, and one 0.5 outside gives -0.4.
            least = std::min(least, PetContact::surface(sphere.center, volume, {0, -1, 0}).distance - sphere.radius);
        }
        return least;
    }
};

// The visiting cat here draws from a mesh library of its own, which refuses every mesh after its
// own until told otherwise: the cat's tubes cannot be made on the first entry.
TEST_F(DogVisitorFrame, AVisitingCatThatCannotBeBuiltIsReportedAndTriedAgainNextEntry) {
    auto cat = dogIn(PetAction::catChase);
    ASSERT_TRUE(cat);
    // Captured by reference in the mesh maker below, so flipping it later changes the behaviour of
    // a library that already exists. It must be false while flaky is constructed, because the
    // library's own meshes go through the same maker.
    bool refuse = false;
    CatGeometry flaky{[&refuse](const platform::MeshDescriptor& descriptor) {
        if (refuse) throw std::runtime_error("no " + descriptor.name);
        return platform::MeshResource::generate(descriptor);
    }};
    refuse = true;
    // A second visitor in the same world. The fixture's own visitor is never entered in this test,
    // so every child the world gains comes from this one. The factory holds flaky by reference,
    // which is why flaky is declared first.
    DogVisitor flakyVisitor{world, [this] { return std::span<const Volume>(silhouette); },
                            catRigFactory({[&flaky]() -> CatGeometry& { return flaky; },
                                           []() -> CatMaterialLibrary& { return CatMaterialLibrary::shared(); }})
                                .visitingCat};
    // The failure comes back in the entry's error instead of as an exception, and no partly built
    // cat is left in the world. The shared geometry passed here does not help, since the cat draws
    // from the library given to its factory.
    const DogVisitor::Entry failed = flakyVisitor.enter(*cat, geometry, materials);
    EXPECT_EQ(failed.error, std::optional<std::string>(DogVisitor::visitorFailure));
    EXPECT_FALSE(flakyVisitor.visitor());
    EXPECT_TRUE(world.children().empty());
    flakyVisitor.advance(*cat, static_cast<float>(frameStep), 1, 1); // nothing to draw or measure
    EXPECT_FALSE(flakyVisitor.preyEnvelope());

    // The same behaviour is entered again with no new chase: having no cat is enough for enter()
    // to try building one.
    refuse = false;
    const DogVisitor::Entry again = flakyVisitor.enter(*cat, geometry, materials);
    EXPECT_FALSE(again.error);
    ASSERT_TRUE(flakyVisitor.visitor());
    EXPECT_EQ(world.children().size(), 1u);
}

TEST_F(DogVisitorFrame, EachVisitorIsMadeOnceOnTheFirstEntryOfItsActivity) {
    auto squirrel = dogIn(PetAction::squirrel);
    ASSERT_TRUE(squirrel);
    const ChaseScene& scene = *squirrel->chaseScene();
    // Plants an envelope as if left over from an earlier chase. The check further down that none
    // remains shows that enter() drops it, which makes the next advance() measure afresh.
    DogRigProbe::preyEnvelope(visitor) = DogVisitor::Envelope{{0, 0.3f, 0}, 0.7f};
    const DogVisitor::Entry first = visitor.enter(*squirrel, geometry, materials);
    ASSERT_TRUE(visitor.prey());
    EXPECT_EQ(visitor.prey()->root->parent(), &world);
    // The triangle count is reported by the entry that builds the squirrel. Later entries return
    // 0, so a caller adding up the counts does not count the same meshes twice.
    EXPECT_GT(first.squirrelTriangles, 0);
    EXPECT_EQ(first.squirrelTriangles, visitor.prey()->builder().triangles());
    EXPECT_FALSE(visitor.visitor());
    EXPECT_FALSE(visitor.preyEnvelope());
    EXPECT_EQ(visitor.preyPoint(), scene.visitor.point);
    EXPECT_EQ(visitor.preyHeading(), scene.visitor.yaw);
    EXPECT_EQ(visitor.preyViewport(), glm::vec2(1200, 800));

    // The address is kept so that the second entry can be shown to reuse the squirrel. The world's
    // child count also rules out a second one being added beside it.
    const PetSquirrel* made = visitor.prey();
    EXPECT_EQ(visitor.enter(*squirrel, geometry, materials).squirrelTriangles, 0);
    EXPECT_EQ(visitor.prey(), made);
    EXPECT_EQ(world.children().size(), 1u);

    auto cat = dogIn(PetAction::catChase);
    ASSERT_TRUE(cat);
    const DogVisitor::Entry chase = visitor.enter(*cat, geometry, materials);
    EXPECT_FALSE(chase.error);
    EXPECT_EQ(chase.squirrelTriangles, 0);
    ASSERT_TRUE(visitor.visitor());
    // The visitor hands out its cat through the VisitingCat interface, so the rig's own members,
    // such as its appearance, need a cast that yields null on a different type.
    const auto* visitingCat = dynamic_cast<const CatRig*>(visitor.visitor());
    ASSERT_TRUE(visitingCat);
    EXPECT_TRUE(visitingCat->visiting);
    EXPECT_EQ(visitingCat->appearanceID(), "grey-tabby");
    EXPECT_EQ(visitor.visitor()->visitorWorld().parent(), &world);
    const VisitingCat* cat0 = visitor.visitor();
    visitor.enter(*cat, geometry, materials);
    EXPECT_EQ(visitor.visitor(), cat0);
    EXPECT_EQ(world.children().size(), 2u);

    // Detaching takes the cat's world out of the dog's world but keeps the cat itself, so
    // visitor() can still be dereferenced afterwards.
    visitor.detach();
    EXPECT_EQ(visitor.visitor()->visitorWorld().parent(), nullptr);
}

TEST_F(DogVisitorFrame, OnlyTheVisitorOfTheRunningChaseShows) {
    auto squirrel = dogIn(PetAction::squirrel);
    auto cat = dogIn(PetAction::catChase);
    ASSERT_TRUE(squirrel && cat);
    visitor.enter(*squirrel, geometry, materials);
    // A step of zero is enough here, because visibility is settled on each advance() and does not
    // depend on elapsed time.
    visitor.advance(*squirrel, 0, 1, 1);
    EXPECT_TRUE(visitor.prey()->root->isEnabled);

    visitor.enter(*cat, geometry, materials);
    visitor.advance(*cat, 0, 1, 1);
    EXPECT_FALSE(visitor.prey()->root->isEnabled);
    EXPECT_TRUE(visitor.visitor()->visitorWorld().isEnabled);

    visitor.enter(*squirrel, geometry, materials);
    visitor.advance(*squirrel, 0, 1, 1);
    EXPECT_TRUE(visitor.prey()->root->isEnabled);
    EXPECT_FALSE(visitor.visitor()->visitorWorld().isEnabled);

    // No chase at all, and a finished one: both hidden.
    CatBehavior idle(5);
    // This behaviour is given no action, so it has no chase to show. The visitor must hide both
    // animals without a fresh enter().
    idle.configure({{"species", std::string("dog")}, {"autoPlay", false}});
    visitor.advance(idle, 0, 1, 1);
    EXPECT_FALSE(visitor.prey()->root->isEnabled);
    EXPECT_FALSE(visitor.visitor()->visitorWorld().isEnabled);

    visitor.enter(*cat, geometry, materials);
    visitor.advance(*cat, 0, 1, 1);
    ASSERT_TRUE(visitor.visitor()->visitorWorld().isEnabled);
    // The scene object still exists and only its flag changes, so this covers a different case
    // from the behaviour that has no chase.
    cat->chaseScene()->completed = true;
    visitor.advance(*cat, 0, 1, 1);
    EXPECT_FALSE(visitor.visitor()->visitorWorld().isEnabled);
    EXPECT_FALSE(visitor.prey()->root->isEnabled);
}

TEST_F(DogVisitorFrame, TheFirstFrameMeasuresAndPlacesLaterFramesSlideAgainstTheDog) {
    auto dog = dogIn(PetAction::squirrel);
    ASSERT_TRUE(dog);
    ChaseScene& scene = *dog->chaseScene();
    visitor.enter(*dog, geometry, materials);
    // A tall wall in the middle of the window: window x 600 +- 28.5.
    silhouette = {Volume::ellipsoid({0, 0, 0}, {0.5, 30, 1000})};

    // The first frame jumps to the scene's point however far it is from the last one drawn.
    DogRigProbe::preyPoint(visitor) = {300, 400};
    // The path from the planted point at x 300 to x 900 crosses the wall, which covers 571.5 to
    // 628.5. Arriving exactly at 900 shows that a frame without an envelope places the visitor and
    // does not sweep it.
    scene.visitor.point = {900, 400};
    visitor.advance(*dog, 0, 1, 1.2f);
    EXPECT_EQ(visitor.preyPoint(), glm::vec2(900, 400));
    ASSERT_TRUE(visitor.preyEnvelope());
    // The bounds are taken relative to the squirrel's own root, so its place and size in the
    // window do not enter the envelope. The radius is half the box's diagonal plus 0.18: a
    // diagonal of 1 would give 0.68.
    const platform::BoundingBox bounds = visitor.prey()->root->visualBounds(true, visitor.prey()->root.get(), false);
    EXPECT_FALSE(bounds.isEmpty());
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(visitor.preyEnvelope()->center[axis], bounds.center()[axis], 1e-6f);
    EXPECT_NEAR(visitor.preyEnvelope()->radius, 0.5f * glm::length(bounds.extents()) + 0.18f, 1e-6f);
    EXPECT_EQ(scene.visitor.point, visitor.preyPoint()); // the scene is told where it is drawn

    // The next frames sweep: the sphere stops at the wall and stays on its side.
    for (int i = 0; i < 3; ++i) {
        // The proposal has to be set again on each pass, because advance() overwrites the scene's
        // point with the one actually drawn.
        scene.visitor.point = {300, 400};
        visitor.advance(*dog, static_cast<float>(frameStep), 1, 1.2f);
        EXPECT_GT(visitor.preyPoint().x, 600) << i;
        // The small negative bound leaves room for rounding when the sphere rests against the
        // wall.
        EXPECT_GT(clearance(sphere(*dog, 1.2f)), -1e-4) << i;
        EXPECT_EQ(scene.visitor.point, visitor.preyPoint());
    }
    // With no outline in the way it arrives.
    silhouette.clear();
    scene.visitor.point = {300, 400};
    visitor.advance(*dog, static_cast<float>(frameStep), 1, 1.2f);
    EXPECT_NEAR(visitor.preyPoint().x, 300, 1e-2f);
}

TEST_F(DogVisitorFrame, AResizeMovesThePreviousPointAndAnUnusableEnvelopeKeepsIt) {
    // One frame's starting state, planted through the probe, and the point expected after it. Each
    // envelope is unusable, so the scene's proposal must not be taken up and only the change of
    // window size can move the visitor.
    struct Case {
        const char* name;
        glm::vec2 viewport;
        DogVisitor::Envelope envelope;
        glm::vec2 drawn;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The window is 1200 x 800; the visitor was drawn at (300, 200) and the scene proposes (900, 700).
    const Case cases[] = {
        {"window doubled", {600, 400}, {{0, 0, 0}, 0}, {600, 400}},
        {"viewport never seen", {0, 400}, {{0, 0, 0}, 0}, {300, 200}},
        {"radius at the limit", {1200, 800}, {{0, 0.2f, 0}, 0.01f}, {300, 200}},
        {"centre not finite", {1200, 800}, {{0, nan, 0}, 0.5f}, {300, 200}},
        {"radius not finite", {1200, 800}, {{0, 0.2f, 0}, nan}, {300, 200}},
    };
    auto dog = dogIn(PetAction::squirrel);
    ASSERT_TRUE(dog);
    visitor.enter(*dog, geometry, materials);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three values are planted anew for each case, since the previous advance() updated
        // the viewport and point. In the first case the window grows from 600 x 400 to 1200 x 800,
        // so (300, 200) doubles to (600, 400). With an old width of 0 there is no ratio to scale
        // by, and the point stays put.
        DogRigProbe::preyViewport(visitor) = c.viewport;
        DogRigProbe::preyPoint(visitor) = {300, 200};
        DogRigProbe::preyEnvelope(visitor) = c.envelope;
        dog->chaseScene()->visitor.point = {900, 700};
        visitor.advance(*dog, static_cast<float>(frameStep), 1, 1);
        EXPECT_EQ(visitor.preyPoint(), c.drawn);
        // The viewport is brought up to date even when the envelope is unusable, so the same
        // resize is not applied again on the next frame.
        EXPECT_EQ(visitor.preyViewport(), glm::vec2(1200, 800));
    }
}

TEST_F(DogVisitorFrame, AFinishedChaseIsNeitherClearedNorDrawn) {
    auto dog = dogIn(PetAction::squirrel);
    ASSERT_TRUE(dog);
    ChaseScene& scene = *dog->chaseScene();
    visitor.enter(*dog, geometry, materials);
    // Measures the envelope while the silhouette is still empty. Without it, the later frame would
    // be a first frame and would skip the sweep for that reason instead of because the chase is
    // over.
    visitor.advance(*dog, 0, 1, 1);
    ASSERT_TRUE(visitor.preyEnvelope());
    silhouette = {Volume::ellipsoid({0, 0, 0}, {3, 3, 1000})};
    scene.completed = true;
    scene.visitor.point = {600, 400}; // in the middle of the outline
    // An unchanged count shows that the outline is not even requested for a finished chase, and
    // the proposed point passes through although it lies inside the ellipse.
    const int asked = silhouetteAsked;
    visitor.advance(*dog, static_cast<float>(frameStep), 1, 1);
    EXPECT_EQ(visitor.preyPoint(), glm::vec2(600, 400));
    EXPECT_EQ(silhouetteAsked, asked);
    EXPECT_FALSE(visitor.prey()->root->isEnabled);
}

// The squirrel's pose for a stride phase, amount and motion weight: hop, body rock, legs.
struct RunCase {
    const char* name;
    // Counted in strides, so theta is the fractional part times a full turn: 0.25 gives sin(theta)
    // = 1 and 1.75 gives -1. The roll uses half that angle, so it also depends on how whole
    // strides are dropped. The expected signs need truncation towards zero: 1.75 becomes 0.75 and
    // rolls positive, while -0.75 stays negative and rolls the other way.
    double cycle;
    // The amount scales the hop, rock and leg swing together. The motion weight scales only the
    // hop and swing, so with motion 0 the body still pitches and rolls.
    float amount, motion;
    // Expected results. The hop follows only the positive half of the sine, so it is 0 on the way
    // down, and the front and hind legs swing in opposite directions.
    float hop, pitch, roll, frontSwing, hindSwing;
};

TEST_F(DogVisitorFrame, TheSquirrelHopsRocksAndSwingsItsLegsWithTheStride) {
    const float rollUp = 0.025f * std::sin(std::numbers::pi_v<float> / 4); // sin(theta / 2) at a quarter and three
    const RunCase cases[] = {
        {"stride up", 0.25, 1, 1, 0.15f, 0.07f, rollUp, -0.5f, 0.5f},
        {"negative cycle, same phase", -0.75, 1, 1, 0.15f, 0.07f, -rollUp, -0.5f, 0.5f},
        {"stride down", 1.75, 1, 1, 0, -0.07f, rollUp, 0.5f, -0.5f},
        {"half running", 0.25, 0.5f, 1, 0.075f, 0.035f, 0.5f * rollUp, -0.25f, 0.25f},
        {"steps stilled", 0.25, 1, 0, 0, 0.07f, rollUp, 0, 0},
        {"standing", 0.25, 0, 1, 0, 0, 0, 0, 0},
    };
    auto dog = dogIn(PetAction::squirrel);
    ASSERT_TRUE(dog);
    ChaseScene& scene = *dog->chaseScene();
    visitor.enter(*dog, geometry, materials);
    const PetSquirrel& squirrel = *visitor.prey();
    // Read once, because draw() does not step the behaviour and every case is posed at the same
    // clock.
    const float clock = static_cast<float>(dog->state().clock);
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene.presentedCycle = c.cycle;
        scene.presentedAmount = c.amount;
        // draw() uses the visitor's stored point and heading as they are. Planting them and
        // skipping advance() keeps measuring and clearing out of the expected pose.
        DogRigProbe::preyPoint(visitor) = {420, 500};
        DogRigProbe::preyHeading(visitor) = 0.6f;
        visitor.draw(*dog, 0, c.motion, 1.5f);

        EXPECT_TRUE(squirrel.root->isEnabled);
        EXPECT_EQ(squirrel.root->position(), PetStageSpace::point({420, 500}, width, height));
        EXPECT_FLOAT_EQ(squirrel.root->scale().x, 0.88f * 1.5f);
        EXPECT_TRUE(sameRotation(squirrel.root->orientation(), platform::quaternion(0.6f, {0, 1, 0})));
        EXPECT_NEAR(squirrel.body->position().y, c.hop, 1e-6f);
        EXPECT_TRUE(sameRotation(squirrel.body->orientation(), PetModelBuilder::rotation(c.pitch, 0, c.roll)));
        for (std::size_t i = 0; i < 4; ++i) {
            // The first two limbs are the front pair and the last two the hind pair, the order in
            // which the squirrel builds them.
            const float swing = i < 2 ? c.frontSwing : c.hindSwing;
            EXPECT_TRUE(sameRotation(squirrel.limbs()[i]->orientation(), PetModelBuilder::rotation(swing, 0, 0))) << i;
        }
        // The head looks about, less the more it runs: 0.18 rad at most standing, 0.072 running.
        const float yaw = 0.18f * std::sin(1.1f * clock) * (1 - 0.6f * c.amount);
        EXPECT_TRUE(sameRotation(squirrel.head->orientation(),
                                 PetModelBuilder::rotation(-0.035f, yaw, 0.045f * std::sin(1.5f * clock))));
    }
}

TEST_F(DogVisitorFrame, TheTailWaveGrowsTowardsTheTipAndStopsWithTheMotion) {
    auto dog = dogIn(PetAction::squirrel);
    ASSERT_TRUE(dog);
    visitor.enter(*dog, geometry, materials);
    const PetSquirrel& squirrel = *visitor.prey();
    const float t = 2.8f * static_cast<float>(dog->state().clock);
    for (const float motion : {0.0f, 1.0f}) {
        SCOPED_TRACE(motion);
        visitor.draw(*dog, 0, motion, 1);
        for (const PetSquirrel::TailLink& link : squirrel.tailLinks()) {
            const platform::Transform& placed = link.model->transform;
            // The sideways offset grows with u, from nothing at the root to at most 0.08 at the
            // tip, and its phase lags by u, so the wave travels outwards.
            const float sway = 0.08f * motion * link.u * std::sin(t - link.u);
            EXPECT_NEAR(placed.translation.x, sway, 1e-6f) << link.u;
            EXPECT_EQ(placed.translation.y, link.center.y);
            EXPECT_EQ(placed.translation.z, link.center.z);
            EXPECT_EQ(placed.scale, link.scale);
            // The link's long axis lies along the swayed chord.
            const float across =
                0.08f * motion * (link.upper * std::sin(t - link.upper) - link.lower * std::sin(t - link.lower));
            // The tangent keeps its unnormalised length, so the difference in sway between the
            // link's two ends can be put in directly as its x part. Normalising comes last; doing
            // it earlier would change the lean.
            const glm::vec3 chord = glm::normalize(glm::vec3(across, link.tangent.y, link.tangent.z));
            const glm::vec3 axis = placed.rotation * glm::vec3(0, 1, 0);
            EXPECT_NEAR(glm::dot(axis, chord), 1.0f, 1e-5f) << link.u;
        }
        if (motion == 0) {
            EXPECT_EQ(squirrel.tailLinks().back().model->position().x, 0.0f);
        } else {
            // Link 4 sits at u = 4/19, about 0.21, and the last link at u = 1. Each offset also
            // carries a sine of the clock, so the comparison is made for the clock at which this
            // seeded chase starts.
            EXPECT_GT(std::abs(squirrel.tailLinks().back().model->position().x),
                      std::abs(squirrel.tailLinks()[4].model->position().x));
        }
    }
}

TEST_F(DogVisitorFrame, TheVisitingCatIsMeasuredAndDrawnAtItsOwnSize) {
    auto dog = dogIn(PetAction::catChase);
    ASSERT_TRUE(dog);
    visitor.enter(*dog, geometry, materials);
    ASSERT_TRUE(visitor.visitor());
    dog->chaseScene()->visitor.point = {700, 520};
    visitor.advance(*dog, 0, 1, 1.3f);
    // Casting to a reference throws if the visitor is another type, which fails the test at this
    // point.
    const CatRig& cat = dynamic_cast<const CatRig&>(*visitor.visitor());
    EXPECT_TRUE(cat.world().isEnabled);
    EXPECT_EQ(visitor.preyPoint(), glm::vec2(700, 520));
    EXPECT_EQ(cat.root().position(), PetStageSpace::point({700, 520}, width, height));
    // The cat has its own factor of 0.52 where the squirrel has 0.88, so a rendered size of 1.3
    // gives a scale of 0.676. Its envelope margin differs too: 0.2 against 0.18.
    EXPECT_FLOAT_EQ(cat.root().scale().x, 0.52f * 1.3f);
    ASSERT_TRUE(visitor.preyEnvelope());
    const platform::BoundingBox bounds = cat.visitorBounds();
    EXPECT_NEAR(visitor.preyEnvelope()->radius, 0.5f * glm::length(bounds.extents()) + 0.2f, 1e-3f);
}

// Real chases, several seeds and breeds, for 30 simulated seconds each, a stand-in outline
// following the dog: while a chase runs the visitor's sphere never ends inside it, though the
// scene's proposals often would, and nothing of either visitor goes non-finite.
TEST_F(DogVisitorFrame, RealChasesKeepTheVisitorOutsideTheDogAndFinite) {
    struct Run {
        PetAction action;
        std::uint64_t seed;
        const char* breed;
    };
    const Run runs[] = {
        {PetAction::squirrel, 11, "golden-retriever"}, {PetAction::squirrel, 4242, "corgi"},
        {PetAction::catChase, 11, "golden-retriever"}, {PetAction::catChase, 97, "corgi"},
        {PetAction::squirrel, 97, "golden-retriever"}, {PetAction::catChase, 4242, "corgi"},
    };
    // These two totals keep the test from passing emptily: enough frames must really have been
    // cleared, and some proposals must have lain inside the outline.
    int clearedFrames = 0;
    int proposalsInside = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.breed) + " " + std::to_string(run.seed));
        auto dog = dogIn(run.action, run.seed, run.breed);
        ASSERT_TRUE(dog);
        // Reset for each run because every run has a new behaviour with its own entry numbers,
        // while the one visitor is kept across all of them.
        std::int64_t entry = -1;
        for (int frame = 0; frame < 30 * 60; ++frame) {
            dog->update(frameStep);
            const CatBehavior::State& state = dog->state();
            if (state.enterNumber != entry) {
                entry = state.enterNumber;
                visitor.enter(*dog, geometry, materials);
            }
            // Refreshed before advance(), so the visitor is cleared against the dog's position in
            // this frame and not the last one.
            silhouette = dogOutline(state.position);
            const ChaseScene* scene = dog->chaseScene();
            // Evaluated before advance(). A chase's first frame has no envelope yet and jumps
            // straight to the scene's point, so it is left out of the clearance check.
            const bool clearing = scene && !scene->completed && visitor.preyEnvelope();
            if (clearing) {
                const glm::vec2 proposal = scene->visitor.point;
                const glm::vec2 drawn = visitor.preyPoint();
                // Borrows the visitor's point to measure the raw proposal with the same sphere
                // code, then puts the drawn point back. Without the restore, advance() would sweep
                // from the proposal instead of from where the visitor was last drawn.
                DogRigProbe::preyPoint(visitor) = proposal;
                if (clearance(sphere(*dog, 1)) < -0.01) ++proposalsInside;
                DogRigProbe::preyPoint(visitor) = drawn;
            }
            visitor.advance(*dog, static_cast<float>(frameStep), 1, 1);
            if (clearing && state.action == run.action) {
                ++clearedFrames;
                ASSERT_GT(clearance(sphere(*dog, 1)), -1e-3) << "frame " << frame;
            }
            // Walks the whole world, so an animal that is hidden during this run is checked as
            // well.
            ASSERT_EQ(notFinite(world), nullptr) << "frame " << frame;
        }
    }
    EXPECT_GT(clearedFrames, 1000);
    EXPECT_GT(proposalsInside, 0);
}

} // namespace
} // namespace tumbletoe
