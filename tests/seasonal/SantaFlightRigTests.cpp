/*
 * Checks how a rig binds, poses and gives up a copy of the generated sleigh scene, and how a
 * supply makes such rigs ahead of time. A rig clones a template under its parent, matches the
 * entities to the manifest by name and refuses a scene that does not fit; update() then writes the
 * joint transforms for a time. The supply tests move work in two stages, background work and then
 * the main loop, so that a fill can be cancelled, overtaken or outlived at each point between
 * them.
 */
#include "app/seasonal/santa/SantaFlightRig.h"
#include "app/seasonal/coordinator/SeasonalSantaSleigh.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"
#include "platform/scene/SceneFile.h"
#include "tests/support/AllocationCounter.h"
#include "tools/santagen/SantaSceneBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tumbletoe;

namespace {

// The generated scene imported once; each test clones what it changes.
const SantaScene::Template& generated() {
    // Built by the first caller and kept for the whole run, so tests have to leave it untouched;
    // copy() hands out clones.
    static const SantaScene::Template prepared = [] {
        SantaGen::Scene scene = SantaGen::build();
        return SantaScene::Template{platform::SceneFile::makeEntity(scene.layer), scene.manifest};
    }();
    return prepared;
}

std::optional<SantaScene::Template>
copy(const std::function<void(platform::Entity& top, SantaManifest&)>& change = {}) {
    // The clone takes the whole subtree and the manifest is copied by value. A change gets the
    // first child of the template's top entity, under which the reindeer, sleigh and reins are
    // found by name.
    SantaScene::Template prepared{generated().entity->clone(true), generated().manifest};
    if (change) change(*prepared.entity->children()[0], prepared.manifest);
    return prepared;
}

std::string refusal(const std::optional<SantaScene::Template>& prepared, platform::Entity& parent) {
    try {
        SantaFlightRig rig(parent, prepared);
    } catch (const SantaFlightProblem& problem) {
        return problem.message();
    }
    return "built";
}

// Everything a pose writes, flattened, to compare two poses.
std::vector<float> pose(const SantaFlightRig& rig) {
    std::vector<float> out;
    // Seven floats a transform, in a fixed order and without the scale, so equal vectors mean
    // equal positions and rotations.
    const auto add = [&](const platform::Transform& t) {
        out.insert(out.end(), {t.translation.x, t.translation.y, t.translation.z, t.rotation.w, t.rotation.x,
                               t.rotation.y, t.rotation.z});
    };
    for (const auto& deer : rig.deer()) {
        for (const auto& t : deer.transforms) add(t);
        for (const auto& mesh : deer.driven)
            for (const auto& t : mesh.entity->jointTransforms) add(t);
    }
    add(rig.sleigh()->transform);
    for (const auto& t : rig.reinTransforms()) add(t);
    for (const auto& mesh : rig.reins())
        for (const auto& t : mesh.entity->jointTransforms) add(t);
    return out;
}

glm::quat rotZ(float angle) { return glm::quat(std::cos(angle / 2), 0, 0, std::sin(angle / 2)); }

} // namespace

TEST(SantaFlightRig, BindsTheGeneratedSceneCentredUnderItsParent) {
    platform::Entity parent;
    SantaFlightRig rig(parent, copy());
    const SantaManifest& m = rig.manifest();
    ASSERT_EQ(parent.children().size(), 1u);
    EXPECT_EQ(parent.children()[0], rig.root());
    EXPECT_EQ(rig.root()->name, "Santa flight");
    EXPECT_EQ(rig.width(), m.width);
    EXPECT_EQ(rig.height(), m.height);
    EXPECT_EQ(rig.depth(), m.bounds.max[2] - m.bounds.min[2]);
    EXPECT_EQ(rig.triangles(), m.triangles);
    const auto center = m.bounds.center();
    // Moving the content by minus the centre of the bounds puts the middle of the scene on the
    // root's origin.
    EXPECT_EQ(rig.content()->position(), -glm::vec3(center[0], center[1], center[2]));

    ASSERT_EQ(rig.deer().size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        const auto& deer = rig.deer()[i];
        EXPECT_EQ(deer.entity->name, m.deer[i].name);
        EXPECT_EQ(deer.entity->position(),
                  glm::vec3(m.deer[i].position[0], m.deer[i].position[1], m.deer[i].position[2]));
        EXPECT_EQ(deer.driven.size(), m.deerParts.size());
        for (const auto& mesh : deer.driven) EXPECT_EQ(mesh.entity->jointTransforms.size(), mesh.indices.size());
    }
    EXPECT_EQ(rig.reins().size(), m.reins.parts.size());
    // Index 1 follows the sleigh and 2 to 10 follow the nine reindeer, which with index 0 makes
    // 11.
    EXPECT_EQ(rig.reinTransforms().size(), 11u);
    // The rig's own boxes: the scene, centred, spans the catalogue's width.
    const platform::BoundingBox box = rig.root()->visualBounds(true, rig.root().get());
    EXPECT_NEAR(box.max.x - box.min.x, m.width, 0.3f);
}

TEST(SantaFlightRig, PosesTheGallop) {
    platform::Entity parent;
    SantaFlightRig rig(parent, copy());
    const SantaFlightRig::Reindeer& first = rig.deer()[0];
    ASSERT_EQ(first.definition.phase, 0.0f);

    // At time 0 the first reindeer's body rests unrotated and its fore left hip is back by 0.1.
    EXPECT_EQ(first.transforms[0].translation, first.restBody);
    EXPECT_EQ(first.transforms[0].rotation, glm::quat(1, 0, 0, 0));
    // Undoing the expected turn must leave an angle of nearly 0. The sign of z then confirms the
    // direction: for -0.1 it is sin(-0.05).
    EXPECT_NEAR(glm::angle(first.transforms[3].rotation * glm::inverse(rotZ(-0.1f))), 0.0f, 1e-5f);
    EXPECT_LT(first.transforms[3].rotation.z, 0.0f);
    const std::vector<float> atZero = pose(rig);

    rig.update(6000.0);
    EXPECT_EQ(pose(rig), atZero) << "the motion repeats every 6000 s";
    rig.update(1.3);
    const std::vector<float> moved = pose(rig);
    EXPECT_NE(moved, atZero);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        // The reference is the pose at 1.3 s, not the one at 0: an unusable time keeps whatever
        // was posed last.
        rig.update(bad);
        EXPECT_EQ(pose(rig), moved) << bad;
    }
    rig.update(-1.3);
    const std::vector<float> negative = pose(rig);
    EXPECT_NE(negative, moved);
    // This repeats -1.3 only up to rounding, as neither decimal is exact in binary, so the poses
    // are compared with a tolerance, unlike those at 6000 and 0.
    rig.update(-6001.3);
    const std::vector<float> wrapped = pose(rig);
    ASSERT_EQ(wrapped.size(), negative.size());
    for (std::size_t i = 0; i < wrapped.size(); ++i) EXPECT_NEAR(wrapped[i], negative[i], 1e-3f) << i;

    // Every rein anchor rides on its reindeer's body; the sleigh's on the sleigh.
    for (double time : {0.0, 0.37, 2.9, 41.0}) {
        rig.update(time);
        EXPECT_EQ(rig.reinTransforms()[1], rig.sleigh()->transform);
        for (std::size_t k = 0; k < 9; ++k) {
            const auto& deer = rig.deer()[k];
            // A reindeer's transforms are relative to its own entity, while the rein anchors share
            // one space, so the entity's position is added before comparing. The rotation needs no
            // change.
            const glm::vec3 at(deer.definition.position[0], deer.definition.position[1], deer.definition.position[2]);
            EXPECT_EQ(rig.reinTransforms()[2 + k].translation, deer.transforms[0].translation + at) << time;
            EXPECT_EQ(rig.reinTransforms()[2 + k].rotation, deer.transforms[0].rotation) << time;
        }
    }
}

TEST(SantaFlightRig, APoseAllocatesNothing) {
    platform::Entity parent;
    SantaFlightRig rig(parent, copy());
    // Posed once before counting starts, so that storage set up by a first pose is not counted
    // against the frames.
    rig.update(0.5);
    test_support::AllocationCounter counter;
    for (int frame = 0; frame < 60; ++frame) rig.update(frame / 30.0);
    EXPECT_EQ(counter.count(), 0);
}

TEST(SantaFlightRig, RigsOfOneTemplateAreIndependent) {
    platform::Entity parent;
    const auto prepared = copy();
    SantaFlightRig a(parent, prepared);
    SantaFlightRig b(parent, prepared);
    EXPECT_NE(a.sleigh(), b.sleigh());
    b.update(2.0);
    // Taken before a is destroyed, since destroy() empties its list of reindeer.
    const std::vector<float> aPose = pose(a);
    a.destroy();
    EXPECT_TRUE(a.destroyed());
    ASSERT_EQ(parent.children().size(), 1u);
    EXPECT_EQ(parent.children()[0], b.root());
    // After destroy(), another update() or destroy() has to do nothing, and b must go on with
    // entities of its own.
    a.update(3.0);
    a.destroy();
    EXPECT_TRUE(a.deer().empty());
    EXPECT_EQ(a.root()->children().size(), 0u);
    b.update(3.0);
    EXPECT_NE(pose(b), aPose);
    // The template itself is never posed or attached.
    EXPECT_EQ(prepared->entity->parent(), nullptr);
}

TEST(SantaFlightRig, ScenesTheRigCannotBindAreRefusedAndLeaveTheParentAlone) {
    const SantaManifest& m = generated().manifest;
    // Writes a surface the way the refusals list it, with 15 joints and 1 material for a
    // reindeer's part.
    const auto listed = [&](const SantaPart& part) {
        return part.name + "{part=" + part.name + ",triangles=" + std::to_string(part.triangles) +
               ",joints=15,materials=1}";
    };
    const std::string coat = listed(m.deerParts[0]);
    // Deer02 without its nose: every other part listed in order.
    std::int64_t all = 0;
    std::string noseless;
    for (const SantaPart& part : m.deerParts) {
        all += part.triangles;
        if (part.name != "Nose") noseless += (noseless.empty() ? "" : "; ") + listed(part);
    }
    // Takes the nose by its place in the manifest, while the loop above finds it by name; the two
    // must agree or the expected triangle count is off.
    const std::int64_t noseTriangles = m.deerParts[1].triangles;
    const auto nose = [](platform::Entity& top, const std::string& deer) {
        return dynamic_cast<platform::ModelEntity*>(top.findEntity(deer)->findEntity("Nose"));
    };
    // Each change spoils one thing in a fresh copy. A reindeer's parts are gone through in order:
    // the nose without its material ends that with only the first part listed, whereas a missing
    // nose shows up at the end, with every other part listed and the total short by the nose's
    // triangles.
    const struct {
        const char* what;
        std::function<void(platform::Entity&, SantaManifest&)> change;
        std::string expected;
    } cases[] = {
        {"a second Deer03",
         [](platform::Entity& top, SantaManifest&) { top.addChild(top.findEntity("Deer03")->clone(true)); },
         "the imported scene does not contain exactly one Deer03."},
        {"no Reins", [](platform::Entity& top, SantaManifest&) { top.removeChild(top.findEntity("Reins")); },
         "the imported scene does not contain exactly one Reins."},
        {"a model outside every actor",
         [&](platform::Entity& top, SantaManifest&) {
             auto stray = nose(top, "Deer00")->clone(true);
             stray->name = "Stray";
             top.addChild(stray);
         },
         "the imported scene has an unexpected mesh inventory."},
        {"one entity for two reindeer",
         [](platform::Entity&, SantaManifest& manifest) { manifest.deer[1].name = "Deer00"; },
         "an imported surface belongs to more than one scene actor."},
        {"a nose without its material",
         [&](platform::Entity& top, SantaManifest&) { nose(top, "Deer04")->model->materials.clear(); },
         "Deer04: The Santa flight could not load: the imported Deer04/Nose surface has incomplete material "
         "assignments. Imported surfaces: " +
             coat},
        {"a nose too few",
         [&](platform::Entity& top, SantaManifest&) {
             auto* deer = top.findEntity("Deer02");
             deer->removeChild(deer->findEntity("Nose"));
         },
         "Deer02: The imported geometry is incomplete or duplicated. Expected " + std::to_string(all) +
             " triangles; found " + std::to_string(all - noseTriangles) + ". Imported surfaces: " + noseless},
    };
    for (const auto& c : cases) {
        platform::Entity parent;
        const std::string message = refusal(copy(c.change), parent);
        EXPECT_EQ(message, c.expected) << c.what;
        EXPECT_TRUE(parent.children().empty()) << c.what;
    }
    platform::Entity parent;
    EXPECT_EQ(refusal(std::nullopt, parent), "the seasonal artwork has not finished loading.");
    // Empties the template that a rig uses when none is passed; that has to be refused just as
    // std::nullopt is.
    SantaScene::clearTemplate();
    try {
        SantaFlightRig rig(parent);
        ADD_FAILURE() << "built before preparation";
    } catch (const SantaFlightProblem& problem) {
        EXPECT_EQ(std::string(problem.what()),
                  "The Santa flight could not load: the seasonal artwork has not finished loading.");
    }
    EXPECT_TRUE(parent.children().empty());
}

// Rigs made ahead on background work: a flight takes the one made, and work that was cancelled or
// overtaken leaves the supply as it was.
class SantaRigSupplyTest : public ::testing::Test {
protected:
    // A template told apart from others by its top entity's name, which each clone keeps.
    static std::optional<SantaScene::Template> named(const std::string& name) {
        auto prepared = copy();
        prepared->entity->name = name;
        return prepared;
    }
    void settle() {
        // Two stages: runAll() does the making, runPending() delivers the result on the main loop.
        // Tests that call them separately act between the two.
        work.runAll();
        loop.runPending();
    }

    // The order of these members matters: work uses loop and supply uses work, and destruction
    // runs in reverse, so the supply goes first.
    platform::ManualMainLoop loop;
    platform::ManualBackgroundWork work{loop};
    SantaRigSupply supply{&work};
    // One entry for each fill() that was given record: true when its result was kept, false when
    // it was dropped.
    std::vector<bool> kept;
    std::function<void(bool)> record = [this](bool k) { kept.push_back(k); };
};

TEST_F(SantaRigSupplyTest, AFlightTakesTheRigMadeAheadAndTheNextIsStarted) {
    const auto prepared = named("made ahead");
    supply.fill(prepared, record);
    EXPECT_FALSE(supply.isPrimed(prepared));
    settle();
    EXPECT_EQ(kept, std::vector<bool>{true});
    ASSERT_TRUE(supply.isReady(prepared));
    // Renamed after the work ran: a rig made when taken would carry the new name.
    prepared->entity->name = "made when taken";
    SantaFlightRig::Parts parts = supply.take(prepared);
    EXPECT_EQ(parts.content->name, "made ahead");
    EXPECT_TRUE(supply.isMaking());
    // Being primed outlasts the rig that was taken. During the first fill the supply was making
    // one too, but was not primed yet.
    EXPECT_TRUE(supply.isPrimed(prepared));

    platform::Entity parent;
    SantaFlightRig rig(parent, std::move(parts));
    EXPECT_EQ(rig.root()->parent(), &parent);
    EXPECT_EQ(rig.deer().size(), 9u);
}

TEST_F(SantaRigSupplyTest, CancelledOrOutdatedWorkChangesNothing) {
    const auto first = named("first");
    const auto second = named("second");

    // Discarded before it ran: the work never runs, and nothing is made.
    supply.fill(first, record);
    supply.discard();
    settle();
    EXPECT_EQ(kept, std::vector<bool>{false});
    EXPECT_FALSE(supply.isPrimed(first));
    EXPECT_FALSE(supply.isReady(first));
    EXPECT_FALSE(supply.isMaking());

    // Overtaken by another template after it ran but before its rig was handed back.
    kept.clear();
    supply.fill(first, record);
    work.runAll();
    // The first rig is made by now but waits in the loop. Filling with second makes it outdated,
    // so its delivery reports false while the work for second is still queued.
    supply.fill(second, record);
    loop.runPending();
    EXPECT_EQ(kept, std::vector<bool>{false});
    EXPECT_FALSE(supply.isReady(first));
    EXPECT_FALSE(supply.isReady(second));
    EXPECT_TRUE(supply.isMaking());
    settle();
    EXPECT_EQ(kept, (std::vector<bool>{false, true}));
    EXPECT_FALSE(supply.isPrimed(first));
    EXPECT_EQ(supply.take(second).content->name, "second");

    // Discarded after it ran: its rig is dropped when it comes back.
    kept.clear();
    // The take() above started another rig for second; this drops it, so the one entry expected
    // below comes from the fill with first.
    supply.discard();
    supply.fill(first, record);
    work.runAll();
    supply.discard();
    loop.runPending();
    EXPECT_EQ(kept, std::vector<bool>{false});
    EXPECT_FALSE(supply.isReady(first));
    EXPECT_FALSE(supply.isPrimed(first));
}

TEST_F(SantaRigSupplyTest, WorkEndingAfterTheSupplyWentAwayTouchesNothing) {
    auto gone = std::make_unique<SantaRigSupply>(&work);
    const auto prepared = named("gone");
    gone->fill(prepared, record);
    work.runAll();
    // The rig is made and its delivery pending when the supply goes. The callback still has to
    // run, with false, without reaching into the supply.
    gone.reset();
    loop.runPending();
    EXPECT_EQ(kept, std::vector<bool>{false});
}

TEST_F(SantaRigSupplyTest, ARefusalMetAheadIsThrownByEveryTake) {
    const auto refused =
        copy([](platform::Entity& top, SantaManifest&) { top.addChild(std::make_shared<platform::Entity>("Sleigh")); });
    supply.fill(refused, record);
    settle();
    // A refusal counts as a result: it is kept, reported as true and primes the supply.
    EXPECT_EQ(kept, std::vector<bool>{true});
    EXPECT_TRUE(supply.isPrimed(refused));
    for (int take = 0; take < 2; ++take) {
        try {
            supply.take(refused);
            ADD_FAILURE() << "a rig was made";
        } catch (const SantaFlightProblem& problem) {
            EXPECT_EQ(problem.message(), "the imported scene does not contain exactly one Sleigh.");
        }
    }
    // Taking a refusal starts no new work, unlike taking a rig.
    EXPECT_FALSE(supply.isMaking());
}

TEST_F(SantaRigSupplyTest, WithoutBackgroundWorkTheRigIsMadeWhenTaken) {
    SantaRigSupply inline_{nullptr};
    const auto prepared = named("now");
    inline_.fill(prepared, record);
    // No settle() is needed: without background work fill() reports at once and leaves the making
    // to take().
    EXPECT_EQ(kept, std::vector<bool>{true});
    EXPECT_TRUE(inline_.isPrimed(prepared));
    EXPECT_EQ(inline_.take(prepared).content->name, "now");
}
