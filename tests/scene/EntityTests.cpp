/*
 * Checks the scene graph's geometry against positions worked out by hand, then the transform,
 * rotation and projection maths beneath it. Tests that need a hierarchy build a small tree whose
 * middle entity is turned, scaled and moved, so a step applied in the wrong order gives a visibly
 * different point. A null reference entity stands for world space; another entity as reference
 * means that entity's own space. Rotations are compared by what they do to vectors or by the size
 * of their dot product, since q and -q are the same rotation.
 */
#include "platform/scene/Lights.h"
#include "platform/scene/ModelEntity.h"

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

#include <cmath>
#include <limits>

using namespace platform;

namespace {

// Loose enough for rounding in a few float operations on values near 1. Checks that pass through
// more steps or larger numbers hand in 1e-4 instead.
constexpr float kTolerance = 1e-5f;

// Compares per axis with non-fatal checks, so one failure still reports the other axes. A NaN
// component fails too, because no difference with NaN is within the tolerance.
void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = kTolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Root -> parent (moved, turned a quarter about +y, scaled 2) -> child (moved along x).
struct Chain {
    // The fixture keeps its own reference to each entity, so detaching one from the tree does not
    // destroy it while the Chain still holds it.
    std::shared_ptr<Entity> root = std::make_shared<Entity>("root");
    std::shared_ptr<Entity> parent = std::make_shared<Entity>("parent");
    std::shared_ptr<Entity> child = std::make_shared<Entity>("child");
    Chain() {
        // Arguments are scale, rotation, translation. The scale is uniform on purpose of the sums
        // below: a turned child under an uneven scale would be sheared, which scale, rotation and
        // translation alone cannot express.
        parent->transform = Transform(glm::vec3(2.0f), quaternion(glm::half_pi<float>(), {0, 1, 0}), {1, 2, 3});
        child->setPosition({1, 0, 0});
        root->addChild(parent);
        parent->addChild(child);
    }
};

} // namespace

TEST(Entity, TransformsComposeParentToChild) {
    Chain c;
    // x turned a quarter about +y points to -z; scaled by 2, then moved by (1, 2, 3).
    expectNear(c.child->position(nullptr), {1, 2, 1});
    // The point is (1, 1, 0) in the parent's space, (2, 2, 0) once scaled, (0, 2, -2) once turned,
    // and (1, 4, 1) once moved.
    expectNear(c.child->convert({0, 1, 0}, nullptr), {1, 4, 1});
    expectNear(c.child->convert({0, 0, 0}, c.parent.get()), {1, 0, 0});
    // Round trip between two entities.
    glm::vec3 p{0.3f, -0.7f, 2.0f};
    expectNear(c.child->convertFrom(c.child->convert(p, c.parent.get()), c.parent.get()), p);
    expectNear(c.child->convertFrom(c.child->convert(p, nullptr), nullptr), p);
    // A direction ignores translation but keeps scale, hence length 2 rather than 1. Callers that
    // want a unit vector must normalize the result.
    expectNear(c.child->convertDirection({1, 0, 0}, nullptr), {0, 0, -2});
    glm::mat4 m = c.child->transformMatrix(c.parent.get());
    // The fourth column of a column-major matrix is its translation, here the child's place in its
    // parent.
    expectNear(glm::vec3(m[3]), {1, 0, 0});
}

TEST(Entity, SetPositionRelativeToAnotherEntityAndWorld) {
    Chain c;
    c.child->setPosition({5, 6, 7}, nullptr);
    expectNear(c.child->position(nullptr), {5, 6, 7});
    auto other = std::make_shared<Entity>();
    other->setPosition({10, 0, 0});
    c.root->addChild(other);
    // The position is read in the space of a sibling branch, so it has to go through world space:
    // (10, 0, 0) + (0, 1, 0), then back into the turned and scaled parent.
    c.child->setPosition({0, 1, 0}, other.get());
    expectNear(c.child->position(nullptr), {10, 1, 0});
    expectNear(c.child->position(other.get()), {0, 1, 0});
}

TEST(Entity, ReparentingKeepsLocalOrWorldTransform) {
    Chain c;
    auto moved = std::make_shared<Entity>();
    moved->setPosition({1, 0, 0});
    c.root->addChild(moved);
    c.parent->addChild(moved); // local transform kept: now relative to parent
    EXPECT_EQ(moved->parent(), c.parent.get());
    // An entity has one parent at a time: adding it to the new one takes it out of root's list,
    // leaving only the original parent there.
    EXPECT_EQ(c.root->children().size(), 1u);
    expectNear(moved->position(nullptr), {1, 2, 1});

    c.root->addChild(moved, /*preservingWorldTransform=*/true);
    expectNear(moved->position(nullptr), {1, 2, 1});
    // Root has an identity transform, so the local position rewritten to keep the world place
    // equals the world position.
    expectNear(moved->position(), {1, 2, 1});

    c.parent->addChild(moved, true);
    // With no parent left, the preserved world transform becomes the local one. Without the flag
    // the position would stay in the old parent's units.
    c.parent->removeChild(moved.get(), true);
    EXPECT_EQ(moved->parent(), nullptr);
    expectNear(moved->position(), {1, 2, 1});
}

TEST(Entity, RefusesCyclesAndForgetsADeadParent) {
    Chain c;
    // Root is an ancestor of child, so accepting it would close a loop of owners that walks up or
    // down the tree would never leave. The refusal is reported by the return value and changes
    // nothing.
    EXPECT_FALSE(c.child->addChild(c.root));
    EXPECT_FALSE(c.child->addChild(c.child));
    EXPECT_EQ(c.root->parent(), nullptr);
    auto orphan = c.child;
    // Detaching first drops the tree's reference, which makes the reset below release the last
    // one.
    c.parent->removeFromParent();
    c.parent.reset(); // the parent dies; its child must not point at it any more
    EXPECT_EQ(orphan->parent(), nullptr);
}

TEST(Entity, LookPointsMinusZAtTheTargetKeepingScale) {
    auto e = std::make_shared<Entity>();
    e->setScale(glm::vec3(3.0f));
    // Arguments are the target, the eye position, the up vector and the reference space. From (-4,
    // 7, 8) to the origin the view direction is (4, -7, -8).
    e->look({0, 0, 0}, {-4, 7, 8}, {0, 1, 0}, nullptr);
    expectNear(e->position(), {-4, 7, 8});
    expectNear(e->scale(), glm::vec3(3.0f));
    glm::vec3 forward = glm::normalize(e->convertDirection({0, 0, -1}, nullptr));
    expectNear(forward, glm::normalize(glm::vec3(4, -7, -8)));
    // Up stays in the plane of the view direction and the wanted up, on its side.
    glm::vec3 up = glm::normalize(e->convertDirection({0, 1, 0}, nullptr));
    EXPECT_NEAR(glm::dot(up, forward), 0.0f, kTolerance);
    EXPECT_GT(up.y, 0.0f);
    // The cross product is the sideways axis. An up vector at right angles to it has no roll, and
    // the sign check above rules out the upside-down answer.
    EXPECT_NEAR(glm::dot(glm::cross(forward, glm::vec3(0, 1, 0)), up), 0.0f, kTolerance);
}

TEST(Entity, LookRelativeToAParentOrAReference) {
    Chain c;
    auto eye = std::make_shared<Entity>();
    c.child->addChild(eye);
    // The wanted pose is in world space, so the ancestors' turn and scale must be undone before it
    // is stored as a local transform.
    eye->look({0, 0, 0}, {0, 0, 5}, {0, 1, 0}, nullptr); // world space, under a scaled turned parent
    expectNear(eye->position(nullptr), {0, 0, 5}, 1e-4f);
    glm::vec3 forward = glm::normalize(eye->convertDirection({0, 0, -1}, nullptr));
    expectNear(forward, {0, 0, -1}, 1e-4f);

    eye->look({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, c.parent.get());
    expectNear(eye->position(c.parent.get()), {0, 0, 1}, 1e-4f);
    expectNear(glm::normalize(eye->convertDirection({0, 0, -1}, c.parent.get())), {0, 0, -1}, 1e-4f);
}

TEST(Entity, LookDegenerateCases) {
    auto e = std::make_shared<Entity>();
    // View direction and up vector are parallel here, so their cross product is zero and
    // normalizing it would give NaN; another sideways axis has to be chosen.
    e->look({0, 0, 0}, {0, 5, 0}, {0, 1, 0}, nullptr); // looking straight down along the up vector
    glm::vec3 forward = e->convertDirection({0, 0, -1}, nullptr);
    expectNear(forward, {0, -1, 0});
    EXPECT_TRUE(std::isfinite(e->orientation().w));
    e->setOrientation(quaternion(0.5f, {0, 0, 1}));
    glm::quat before = e->orientation();
    e->look({1, 1, 1}, {1, 1, 1}, {0, 1, 0}, nullptr); // no direction: only moves
    expectNear(e->position(), {1, 1, 1});
    EXPECT_NEAR(std::abs(glm::dot(e->orientation(), before)), 1.0f, kTolerance);
}

TEST(Entity, VisualBoundsFollowTransformsAndSkipOnlyWhenAsked) {
    auto root = std::make_shared<Entity>();
    auto box = std::make_shared<ModelEntity>(MeshResource::generateBox({2, 4, 6}), std::vector<Material>{});
    box->transform = Transform({1, 1, 1}, quaternion(glm::half_pi<float>(), {0, 1, 0}), {10, 0, 0});
    auto hidden = std::make_shared<ModelEntity>(MeshResource::generateBox(1.0f), std::vector<Material>{});
    hidden->setPosition({-5, 0, 0});
    hidden->isEnabled = false;
    root->addChild(box);
    root->addChild(hidden);

    // In its own space the box ignores its transform: sizes 2, 4, 6 give half extents 1, 2, 3
    // about the origin.
    BoundingBox own = box->visualBounds(false, box.get());
    expectNear(own.min, {-1, -2, -3});
    expectNear(own.max, {1, 2, 3});
    BoundingBox turned = box->visualBounds(false, nullptr);
    // Half extents become 3, 2, 1 around x = 10, so x runs from 7 to 13.
    expectNear(turned.min, {7, -2, -1}, 1e-4f); // the turn swaps x and z extents
    expectNear(turned.max, {13, 2, 1}, 1e-4f);

    BoundingBox all = root->visualBounds(true, nullptr);
    // The disabled unit cube at x = -5 reaches -5.5 and counts by default; y and z still come from
    // the larger box.
    expectNear(all.min, {-5.5f, -2, -1}, 1e-4f);
    BoundingBox active = root->visualBounds(true, nullptr, /*excludeInactive=*/true);
    expectNear(active.min, {7, -2, -1}, 1e-4f);
    EXPECT_TRUE(std::make_shared<Entity>()->visualBounds(true, nullptr).isEmpty());
    // Without recursion a root that has no mesh has empty bounds, whose centre must still be a
    // usable point.
    expectNear(root->visualBounds(false, nullptr).center(), {0, 0, 0});
}

TEST(Entity, DeepCloneCopiesTreeAndSharesResources) {
    auto root = std::make_shared<Entity>("root");
    root->setPosition({1, 2, 3});
    auto texture = TextureResource::generate(RGBA8Image(2, 2), "t", {});
    PhysicallyBasedMaterial material;
    material.baseColor.texture = texture;
    auto model = std::make_shared<ModelEntity>(MeshResource::generateBox(1.0f), std::vector<Material>{material});
    model->name = "model";
    model->isEnabled = false;
    model->jointTransforms = {Transform()};
    auto light = std::make_shared<PointLight>();
    light->light.intensity = 1234.0f;
    light->name = "light";
    root->addChild(model);
    model->addChild(light);

    auto copy = root->clone(true);
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->name, "root");
    expectNear(copy->position(), {1, 2, 3});
    ASSERT_EQ(copy->children().size(), 1u);
    // The cast proves that cloning through the base class keeps the derived type, not just the
    // Entity part.
    auto* copiedModel = dynamic_cast<ModelEntity*>(copy->children()[0].get());
    ASSERT_NE(copiedModel, nullptr);
    EXPECT_NE(copiedModel, model.get());
    EXPECT_FALSE(copiedModel->isEnabled);
    EXPECT_EQ(copiedModel->parent(), copy.get());
    // Mesh and texture are compared by pointer: a clone refers to the same resources, while its
    // list of materials is its own, as clearing it below shows.
    EXPECT_EQ(copiedModel->model->mesh, model->model->mesh);
    EXPECT_EQ(std::get<PhysicallyBasedMaterial>(copiedModel->model->materials[0]).baseColor.texture, texture);
    EXPECT_EQ(copiedModel->jointTransforms.size(), 1u);
    auto* copiedLight = dynamic_cast<PointLight*>(copy->findEntity("light"));
    ASSERT_NE(copiedLight, nullptr);
    EXPECT_EQ(copiedLight->light.intensity, 1234.0f);

    // Changing the copy leaves the original alone.
    copiedModel->model->materials.clear();
    copiedLight->setPosition({9, 9, 9});
    EXPECT_EQ(model->model->materials.size(), 1u);
    expectNear(light->position(), {0, 0, 0});
    EXPECT_TRUE(root->clone(false)->children().empty());
}

TEST(Transform, MatrixRoundTripAndQuaternionHelpers) {
    // One negative axis makes this a mirroring matrix. The same matrix could also be split with
    // the minus sign on x or z and another rotation, so this expects the sign to come back on y.
    Transform t({2, 3, 4}, quaternion(0.7f, {1, 2, 3}), {5, -6, 7});
    Transform back(t.matrix());
    expectNear(back.scale, t.scale, 1e-4f);
    expectNear(back.translation, t.translation, 1e-4f);
    EXPECT_NEAR(std::abs(glm::dot(back.rotation, t.rotation)), 1.0f, 1e-5f);

    expectNear(quaternion(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)) * glm::vec3(1, 0, 0), {0, 1, 0});
    // Opposite vectors have a zero cross product, so the axis cannot come from it; any axis at
    // right angles will do.
    expectNear(quaternion(glm::vec3(0, 0, 1), glm::vec3(0, 0, -1)) * glm::vec3(0, 0, 1), {0, 0, -1});
    expectNear(quaternion(glm::vec3(1, 0, 0), glm::vec3(1, 0, 0)) * glm::vec3(0, 1, 0), {0, 1, 0});
    // An axis of zero length gives the identity, written with w first.
    EXPECT_EQ(quaternion(1.0f, glm::vec3(0.0f)), glm::quat(1, 0, 0, 0));
}

TEST(Transform, ShortestRotationBetweenVectors) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const glm::vec3 tilted = glm::normalize(glm::vec3(1, 2, 3));
    // Nearly opposite: 1e-4 radians short of a half turn, about z.
    const glm::vec3 almostBack(std::cos(3.1415f), std::sin(3.1415f), 0.0f);
    // Lengths span extremes because squaring them in float fails: 1e-30 squared underflows to zero
    // and 3e30 squared overflows to infinity, though both vectors have a clear direction.
    struct Case {
        const char* name;
        glm::vec3 from, to;
    } turning[] = {
        {"quarter turn", {1, 0, 0}, {0, 1, 0}},
        {"lengths do not matter", {0, 0, 5}, {0, 0.2f, 0}},
        {"tiny lengths", {1e-30f, 0, 0}, {0, 1e-30f, 0}},
        {"huge lengths", {3e30f, 0, 0}, {0, 0, -2e30f}},
        {"same direction", tilted, tilted * 4.0f},
        {"opposite along x", {1, 0, 0}, {-1, 0, 0}},
        {"opposite along z", {0, 0, 1}, {0, 0, -1}},
        {"opposite, tilted", tilted, -tilted},
        {"opposite, unequal lengths", {1, 2, 3}, {-2, -4, -6}},
        {"nearly opposite", {1, 0, 0}, almostBack},
    };
    for (const Case& c : turning) {
        SCOPED_TRACE(c.name);
        // The directions worked out in double, where neither length under- or overflows.
        const glm::vec3 from(glm::normalize(glm::dvec3(c.from))), to(glm::normalize(glm::dvec3(c.to)));
        const glm::quat q = quaternion(c.from, c.to);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
        expectNear(q * from, to);
        // Shortest: the axis lies across both directions (opposite ones turn half a circle).
        EXPECT_NEAR(glm::dot(glm::vec3(q.x, q.y, q.z), from), 0.0f, 1e-6f);
        // Tilting the axis toward either vector could still carry one onto the other, but by a
        // larger angle, which the mapping check alone would accept.
        EXPECT_NEAR(glm::dot(glm::vec3(q.x, q.y, q.z), to), 0.0f, 1e-6f);
    }

    // Without a direction on either side there is no rotation to make.
    const Case still[] = {
        {"zero from", {0, 0, 0}, {0, 1, 0}},      {"zero to", {0, 1, 0}, {0, 0, 0}},
        {"both zero", {0, 0, 0}, {0, 0, 0}},      {"NaN from", {nan, 0, 0}, {0, 1, 0}},
        {"NaN to", {1, 0, 0}, {0, nan, 1}},       {"infinite from", {inf, 1, 0}, {0, 1, 0}},
        {"infinite to", {1, 0, 0}, {0, -inf, 0}},
    };
    for (const Case& c : still) {
        SCOPED_TRACE(c.name);
        // Exact equality is intended: the identity must be returned as such, not approached by
        // arithmetic on zero, NaN or infinity.
        EXPECT_EQ(quaternion(c.from, c.to), glm::quat(1, 0, 0, 0));
    }
}

TEST(PerspectiveCamera, ProjectionMapsNearAndFarForBothDepthConventions) {
    // Gives the depth after the perspective divide for a point on the view axis. The camera looks
    // along -z, so visible points have negative z.
    auto depth = [](const glm::mat4& p, float z) {
        glm::vec4 clip = p * glm::vec4(0, 0, z, 1);
        return clip.z / clip.w;
    };
    PerspectiveCamera camera; // near 0.01, far 1000
    // Reversed depth is the default: near maps to 1 and far to 0. Passing false gives the -1 to 1
    // range instead.
    EXPECT_NEAR(depth(camera.projectionMatrix(1.5f), -0.01f), 1.0f, 1e-5f);
    EXPECT_NEAR(depth(camera.projectionMatrix(1.5f), -1000.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(depth(camera.projectionMatrix(1.5f, false), -0.01f), -1.0f, 1e-4f);
    EXPECT_NEAR(depth(camera.projectionMatrix(1.5f, false), -1000.0f), 1.0f, 1e-4f);

    // An infinite far plane turns the usual far / (far - near) into infinity over infinity, so the
    // limit is needed. Reversed depth then becomes near / distance: 1 at 0.01 and about 1e-11 at
    // 1e9.
    camera.camera.far = std::numeric_limits<float>::infinity();
    for (bool reversed : {true, false}) {
        glm::mat4 p = camera.projectionMatrix(1.0f, reversed);
        EXPECT_NEAR(depth(p, -0.01f), reversed ? 1.0f : -1.0f, 1e-4f);
        const float distant = depth(p, -1e9f);
        EXPECT_TRUE(std::isfinite(distant));
        EXPECT_NEAR(distant, reversed ? 0.0f : 1.0f, 1e-4f);
    }

    // Unusable values fall back instead of poisoning the picture.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (PerspectiveCamera::Component bad :
         {PerspectiveCamera::Component{nan, 1000.0f, 60.0f}, PerspectiveCamera::Component{0.01f, nan, 60.0f},
          PerspectiveCamera::Component{0.01f, 1000.0f, nan}, PerspectiveCamera::Component{-1.0f, -5.0f, 200.0f}}) {
        camera.camera = bad;
        for (bool reversed : {true, false}) {
            // The aspect ratio is NaN as well, so each case combines a bad camera value with a bad
            // argument.
            glm::mat4 p = camera.projectionMatrix(nan, reversed);
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(p[c][r]));
        }
    }
}
