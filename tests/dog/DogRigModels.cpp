// The dog rig over the generated breed models: what the construction builds, the coat switch, the
// teardown, the frame's step, size, weight, legs and tail, and the pose helpers.
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRig.h"
#include "app/cat/CatRigFactory.h"
#include "app/dog/DogRig.h"
#include "app/dog/DogRigFactory.h"
#include "app/dog/DogSkinCatalog.h"
#include "app/dog/DogSkinTemplates.h"
#include "app/modelkit/PetHand.h"
#include "tests/dog/DogRigProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

// Builds dog rigs into one scene, feeds them a behaviour state set by hand, and compares the
// entities, springs and materials that result with expected values. The fixture holds the scene, a
// seeded behaviour and a reference to its state; a test writes the action, entry number, age or
// weight there and then calls the rig's update or a single stage through DogRigProbe. The entry
// number tells the rig that an action has begun anew, so a test that wants the per-entry work to
// run has to change it. A rig attaches one world entity to the scene and takes it away on destroy
// or destruction, which lets loops reuse the scene.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The species has to be set: a default CatSettings gives a rig that is not a dog, as the factory
// test further down checks.
CatSettings dogSettings(DogBreed breed, std::string coat = "") {
    CatSettings settings;
    settings.species = CompanionSpecies::dog;
    settings.breed = breed;
    settings.coat = std::move(coat);
    return settings;
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(glm::quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The angle between two rotations (0 for the same rotation, whatever the quaternions' signs).
float angleBetween(glm::quat a, glm::quat b) {
    // acos gives half the rotation's angle, hence the 2. The cap at 1 keeps rounding in the dot
    // product from turning acos into NaN. The result is coarse near zero: the next float below 1
    // already gives about 0.0007 radians, so a limit of 1e-5 passes only when the dot rounds to 1
    // itself.
    return 2.0f * std::acos(std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b)))));
}

struct Dog : ::testing::Test {
    platform::Entity scene{"scene root"};
    CatBehavior behavior{11};
    // A reference into behavior, so behavior must stay declared above it: members are initialised
    // in the order of their declaration.
    CatBehavior::State& state = CatBehaviorProbe::state(behavior);

    Dog() {
        // No test of this fixture calls behavior.update, so the state holds what a test writes
        // into it and an action does not run on by itself.
        behavior.configure({{"species", std::string("dog")}, {"autoPlay", false}});
        // The rendered size test passes the same 1200 by 800 to PetStageSpace::point for its
        // expected root; change both together.
        behavior.resize(1200, 800);
        // A paused behaviour holds the springs and the gait, so the motion tests need it running.
        behavior.setPaused(false);
    }
};

// ---- Construction ----

TEST_F(Dog, BuildsTheWholeBodyWithItsCoatFollowersAndHiddenMouthParts) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever, "golden"), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    // An assertion, since the next line indexes the first child. Exactly one child also means that
    // detaching the world entity removes the whole dog.
    ASSERT_EQ(scene.children().size(), 1u);
    EXPECT_EQ(scene.children()[0], parts.world);
    EXPECT_EQ(parts.world->name, "Shared canine presentation");
    EXPECT_EQ(parts.coated.size(), 26u);
    EXPECT_EQ(parts.legs.size(), 4u);
    EXPECT_EQ(parts.eyes.size(), 2u);
    EXPECT_EQ(parts.ears.size(), 2u);
    EXPECT_EQ(parts.earEnclosures.size(), 2u);
    ASSERT_TRUE(parts.skin.has_value());
    EXPECT_EQ(rig.appearanceID(), "dog-golden-retriever-golden");

    // The mouth parts are built with the rig but start switched off, so showing them later needs
    // no new entity.
    EXPECT_FALSE(parts.mouth->isEnabled);
    EXPECT_FALSE(parts.tongue->isEnabled);
    EXPECT_FALSE(parts.contactTongue->isEnabled);
    for (const DogEye& eye : parts.eyes) {
        // The closed model starts hidden while the frame and upper parts show, so a new dog starts
        // with its eyes open.
        EXPECT_FALSE(eye.closed->isEnabled);
        EXPECT_TRUE(eye.frame->isEnabled);
        EXPECT_TRUE(eye.upper->isEnabled);
    }
    EXPECT_TRUE(parts.nose->isEnabled);
    EXPECT_TRUE(parts.lowerJaw->isEnabled);
    // The left eye and ear come first, at negative x.
    EXPECT_LT(parts.eyes[0].frame->position().x, 0.0f);
    EXPECT_GT(parts.eyes[1].frame->position().x, 0.0f);
    EXPECT_EQ(parts.ears[0]->name, "spine/head/earL");
    // The count covers the skin's surface as well as the procedural models.
    EXPECT_GT(rig.triangles(), parts.builder.triangles() + parts.skin->definition().totalTriangles);
}

TEST_F(Dog, AnUnknownBreedBuildsAGoldenRetrieverAndAForeignCoatGivesTheBreedsFirst) {
    // The coat is settled after the breed has been replaced: black was asked for, but the result
    // is the golden retriever's golden.
    DogRig unknown(scene, dogSettings(static_cast<DogBreed>(77), "black"), tumbletoe::programRigServices(),
                   DogSkinTemplates::shared(), {});
    EXPECT_EQ(unknown.appearanceID(), "dog-golden-retriever-golden");
    DogRig corgi(scene, dogSettings(DogBreed::corgi, "silver-white"), tumbletoe::programRigServices(),
                 DogSkinTemplates::shared(), {});
    EXPECT_EQ(corgi.appearanceID(), "dog-corgi-red-white");
}

TEST_F(Dog, ACoatSwitchKeepsTheBreedAndReMaterialsTheCoatFollowers) {
    DogRig rig(scene, dogSettings(DogBreed::labrador, "yellow"), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    const auto before =
        std::get<platform::PhysicallyBasedMaterial>(DogRigProbe::parts(rig).nose->model->materials.at(0));
    // The settings name another breed on purpose. A live rig takes only the coat from them and
    // looks it up among its own breed's coats, so husky with black on a labrador gives a black
    // labrador.
    rig.applyAppearance(dogSettings(DogBreed::husky, "black"));
    EXPECT_EQ(rig.appearanceID(), "dog-labrador-black");
    EXPECT_EQ(DogRigProbe::colorID(rig), "black");
    const auto after =
        std::get<platform::PhysicallyBasedMaterial>(DogRigProbe::parts(rig).nose->model->materials.at(0));
    // The nose is compared with the rig's palette after the switch, not with a fixed colour, so
    // the check survives a change of the coat's colours. Tint and texture are both compared, as
    // either could be left behind from the old coat.
    const auto& expected = DogRigProbe::palette(rig).at(CatMaterialRole::nose);
    EXPECT_EQ(after.baseColor.tint.red, expected.baseColor.tint.red);
    EXPECT_EQ(after.baseColor.texture, expected.baseColor.texture);
    (void)before;
    // A husky colour is no labrador colour: the labrador's first.
    rig.applyAppearance(dogSettings(DogBreed::labrador, "silver-white"));
    EXPECT_EQ(rig.appearanceID(), "dog-labrador-yellow");
}

TEST_F(Dog, ASecondDogOfTheBreedSharesTheEyeTubes) {
    DogRig first(scene, dogSettings(DogBreed::beagle), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
    DogRig second(scene, dogSettings(DogBreed::beagle), tumbletoe::programRigServices(), DogSkinTemplates::shared(),
                  {});
    // Eye 0 of one dog is compared with eye 1 of the other, so the mesh has to be shared across
    // the two sides as well as across the two rigs.
    EXPECT_EQ(DogRigProbe::parts(first).eyes[0].closed->model->mesh,
              DogRigProbe::parts(second).eyes[1].closed->model->mesh);
    EXPECT_EQ(DogRigProbe::parts(first).dogGeometry, DogRigProbe::parts(second).dogGeometry);
}

TEST_F(Dog, ShortLeggedBreedsGetTheThinnerSoles) {
    DogRig corgi(scene, dogSettings(DogBreed::corgi), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
    DogRig husky(scene, dogSettings(DogBreed::husky), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
    // These two assertions keep the breeds on either side of the 0.65 leg length where the sole
    // changes: below it the paw's y scale is 0.115, from it upwards 0.145. If new anatomy moves a
    // breed across, the test stops here instead of blaming the soles.
    ASSERT_LT(DogRigProbe::parts(corgi).anatomy.legLength, 0.65);
    ASSERT_GE(DogRigProbe::parts(husky).anatomy.legLength, 0.65);
    EXPECT_FLOAT_EQ(DogRigProbe::parts(corgi).legs[0].paw->scale().y, 0.115f);
    EXPECT_FLOAT_EQ(DogRigProbe::parts(husky).legs[0].paw->scale().y, 0.145f);
}

// A catalogue entry without a landmark the build reads is refused by name, never read past its end.
TEST_F(Dog, LandmarksMissingFromAnEntryAreRefusedByName) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    // A copy, like spoiled in the loop below, so that cutting landmarks out never touches the
    // rig's own definition.
    const DogSkinBreed valid = DogRigProbe::parts(rig).skin->definition();
    const DogRigLandmarks marks = DogRigLandmarks::read(valid, "golden-retriever");
    EXPECT_EQ(marks.nosePosition.x, valid.faceLandmarks.nose.position[0]);
    // The entry may list its eyes in either order. Reading sorts them by side, so index 0 of the
    // result is the eye with side -1 wherever the entry had it.
    EXPECT_EQ(marks.eyes[0].center.x, valid.faceLandmarks.eyes[0].side == -1 ? valid.faceLandmarks.eyes[0].center[0]
                                                                             : valid.faceLandmarks.eyes[1].center[0]);

    // named is the text that the refusal must contain for the case. spoil is a plain function
    // pointer, so the lambdas in the table cannot capture anything.
    struct Case {
        const char* name;
        void (*spoil)(DogSkinBreed&);
        const char* named;
    };
    // With both eyes gone the message names side -1, as the left eye is the first one missed. The
    // text "side -1" does not contain "side 1", so the first two cases cannot pass on each other's
    // message. The other cases shorten one vector each, to a length below the components that are
    // read.
    const Case cases[] = {
        {"no right eye",
         [](DogSkinBreed& d) { std::erase_if(d.faceLandmarks.eyes, [](auto& e) { return e.side == 1; }); }, "side 1"},
        {"no eyes", [](DogSkinBreed& d) { d.faceLandmarks.eyes.clear(); }, "side -1"},
        {"short centre", [](DogSkinBreed& d) { d.faceLandmarks.eyes[0].center.resize(2); }, "eye landmark"},
        {"short half size", [](DogSkinBreed& d) { d.faceLandmarks.eyes[1].halfSize.resize(1); }, "eye landmark"},
        {"short head scale", [](DogSkinBreed& d) { d.headVisualScale.resize(2); }, "head's visual scale"},
        {"short nose scale", [](DogSkinBreed& d) { d.faceLandmarks.nose.scale.clear(); }, "nose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DogSkinBreed spoiled = valid;
        c.spoil(spoiled);
        try {
            DogRigLandmarks::read(spoiled, "golden-retriever");
            // Reached only when the read returns normally. An exception of another type passes the
            // catch below and fails the test too.
            ADD_FAILURE() << "read";
        } catch (const DogSkinProblem& problem) {
            EXPECT_NE(problem.message().find("golden-retriever"), std::string::npos) << problem.message();
            EXPECT_NE(problem.message().find(c.named), std::string::npos) << problem.message();
            // Searching backwards from position 0 can only match at the start, so this is a
            // "starts with" test on what(), while the two checks above search message().
            EXPECT_EQ(std::string(problem.what()).rfind("The dog model could not load: ", 0), 0u);
        }
    }
}

// A library that cannot be made fails the rig and leaves nothing in the scene, whether it is asked
// for first (the meshes), before anything is built (the materials) or halfway through the anatomy
// (the breed's skin template); the next rig asks for it again and builds.
TEST_F(Dog, ALibraryThatCannotBeMadeFailsTheRigAndTheNextRigAsksAgain) {
    enum class Failing { meshes, materials, skins };
    for (const auto& [library, failing] :
         {std::pair{"meshes", Failing::meshes}, std::pair{"materials", Failing::materials},
          std::pair{"skin templates", Failing::skins}}) {
        SCOPED_TRACE(library);
        int asked = 0;
        // True on the first call only. The copies of this lambda inside the services all count
        // through the same reference, so the first rig's request fails and the second's succeeds.
        // A final count of 2 therefore means that each rig asked exactly once.
        const auto fail = [&asked] { return ++asked == 1; };
        PetRigServices services = programRigServices();
        // A local set of templates and not the shared one, so the replaced candidate list ends
        // with this pass of the loop.
        DogSkinTemplates skins;
        // The wrapper captures a copy of the old function before the assignment replaces it.
        // Calling services.geometry from inside the wrapper would call the wrapper again. The
        // materials below work the same way.
        if (failing == Failing::meshes)
            services.geometry = [fail, made = services.geometry]() -> CatGeometry& {
                if (fail()) throw std::runtime_error("no meshes");
                return made();
            };
        if (failing == Failing::materials)
            services.materials = [fail, made = services.materials]() -> CatMaterialLibrary& {
                if (fail()) throw std::runtime_error("no materials");
                return made();
            };
        if (failing == Failing::skins)
            skins.setCandidates([fail]() -> std::vector<std::filesystem::path> {
                // The skin library fails without a throw here: an empty candidate list leaves it
                // nowhere to look, and the rig's construction has to turn that into an exception.
                if (fail()) return {};
                return DogSkinCatalog::resourceCandidates();
            });
        EXPECT_ANY_THROW({ DogRig rig(scene, dogSettings(DogBreed::corgi), services, skins, {}); });
        // The constructor threw, so there is no rig to call destroy on. Whatever it had already
        // attached must have been detached on the way out.
        EXPECT_TRUE(scene.children().empty());

        // This rig goes out of scope at the end of the pass and leaves the scene empty again,
        // which the next pass relies on.
        DogRig rig(scene, dogSettings(DogBreed::corgi), services, skins, {});
        EXPECT_EQ(asked, 2);
        ASSERT_EQ(scene.children().size(), 1u);
        EXPECT_EQ(scene.children()[0], DogRigProbe::parts(rig).world);
    }
}

TEST_F(Dog, TheProgramsRigsDrawADogForTheDogSpecies) {
    PetRigFactory rigs = catRigFactory(programRigServices());
    // The dog is added to a factory that already draws cats; the default settings below check that
    // the cat's way through it still works.
    addDogRig(rigs, programRigServices());
    const std::unique_ptr<PetRig> dog = rigs.make(scene, dogSettings(DogBreed::corgi, "tricolor"));
    ASSERT_NE(dynamic_cast<DogRig*>(dog.get()), nullptr);
    EXPECT_EQ(dog->appearanceID(), "dog-corgi-tricolor");
    CatSettings cat;
    const std::unique_ptr<PetRig> other = rigs.make(scene, cat);
    EXPECT_EQ(dynamic_cast<DogRig*>(other.get()), nullptr);
}

// ---- Teardown ----

TEST_F(Dog, DestroyDetachesOnceAndADroppedRigLeavesTheScene) {
    auto rig = std::make_unique<DogRig>(scene, dogSettings(DogBreed::dachshund), tumbletoe::programRigServices(),
                                        DogSkinTemplates::shared(), tumbletoe::VisitingCat::Maker());
    rig->destroy();
    EXPECT_TRUE(scene.children().empty());
    // A second destroy must do nothing. The rig still owns its parts after detaching them, which
    // is why the world's parent can be read on the next line.
    rig->destroy();
    EXPECT_EQ(DogRigProbe::parts(*rig).world->parent(), nullptr);

    // The new rig is built before the assignment deletes the old one. One child afterwards shows
    // that deleting a destroyed rig leaves the new rig's world in place.
    rig = std::make_unique<DogRig>(scene, dogSettings(DogBreed::dachshund), tumbletoe::programRigServices(),
                                   DogSkinTemplates::shared(), tumbletoe::VisitingCat::Maker());
    ASSERT_EQ(scene.children().size(), 1u);
    // No destroy call this time: the destructor alone has to detach the world.
    rig.reset();
    EXPECT_TRUE(scene.children().empty());
}

TEST_F(Dog, ACatChaseEntryMakesOneVisitorWhichDestroyDetaches) {
    DogRig rig(scene, dogSettings(DogBreed::beagle), programRigServices(), DogSkinTemplates::shared(),
               catRigFactory(programRigServices()).visitingCat);
    const std::int64_t alone = rig.triangles();
    state.action = PetAction::catChase;
    state.enterNumber = 5;
    DogRigProbe::initialize(rig, behavior);
    ASSERT_NE(DogRigProbe::chase(rig).visitor(), nullptr);
    // Kept to compare addresses after the next entry: entry 6 has to reuse this visitor, not make
    // another.
    const VisitingCat* first = DogRigProbe::chase(rig).visitor();
    EXPECT_EQ(DogRigProbe::chase(rig).visitor()->visitorWorld().parent(), DogRigProbe::parts(rig).world.get());
    EXPECT_EQ(rig.triangles(), alone + DogRigProbe::chase(rig).visitor()->triangles());
    state.enterNumber = 6;
    DogRigProbe::initialize(rig, behavior);
    EXPECT_EQ(DogRigProbe::chase(rig).visitor(), first);
    EXPECT_EQ(rig.takeError(), std::nullopt);
    rig.destroy();
    // The chase still owns the visitor after destroy, so its world can be asked for its parent.
    // The visitor has left the dog's world, and the dog's world has left the scene.
    EXPECT_EQ(DogRigProbe::chase(rig).visitor()->visitorWorld().parent(), nullptr);
    EXPECT_EQ(DogRigProbe::parts(rig).world->parent(), nullptr);
}

TEST_F(Dog, TwoSquirrelEntriesMakeOneSquirrelCountedOnce) {
    DogRig rig(scene, dogSettings(DogBreed::corgi), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
    const std::int64_t alone = rig.triangles();
    state.action = PetAction::squirrel;
    for (std::int64_t entry : {8, 9}) {
        state.enterNumber = entry;
        DogRigProbe::initialize(rig, behavior);
    }
    ASSERT_NE(DogRigProbe::chase(rig).prey(), nullptr);
    EXPECT_EQ(DogRigProbe::chase(rig).prey()->root->parent(), DogRigProbe::parts(rig).world.get());
    // Two entries, 8 and 9, must add one squirrel's triangles. Counting them at each entry would
    // give twice the builder's number.
    EXPECT_EQ(DogRigProbe::extraTriangles(rig), DogRigProbe::chase(rig).prey()->builder().triangles());
    EXPECT_EQ(rig.triangles(), alone + DogRigProbe::extraTriangles(rig));
}

// ---- The PetRig side and the per-entry reset ----

TEST_F(Dog, CuesAndErrorsAreHandedOverOnceAndAnEntryResetsOnlyOnce) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    state.enterNumber = 3;
    // This first update does the reset for entry 3. The values planted below have to come after
    // it, or it would wipe them.
    rig.update(behavior, 1, 1, 0, 1.0 / 60);
    DogRigProbe::motion(rig).contactCue = "crunch";
    DogRigProbe::presentationError(rig) = "broken";
    DogRigProbe::motion(rig).played.insert("treat-bite");
    DogRigProbe::motion(rig).treatCaptured = true;
    EXPECT_EQ(rig.takeContactCue(), "crunch");
    EXPECT_EQ(rig.takeContactCue(), std::nullopt);
    EXPECT_EQ(rig.takeError(), "broken");
    EXPECT_EQ(rig.takeError(), std::nullopt);

    rig.update(behavior, 1, 1, 0, 1.0 / 60); // the same entry: nothing is reset
    EXPECT_TRUE(DogRigProbe::motion(rig).played.contains("treat-bite"));
    EXPECT_TRUE(DogRigProbe::motion(rig).treatCaptured);
    state.enterNumber = 4;
    rig.update(behavior, 1, 1, 0, 1.0 / 60);
    EXPECT_TRUE(DogRigProbe::motion(rig).played.empty());
    EXPECT_FALSE(DogRigProbe::motion(rig).treatCaptured);
    // The reset also puts the treat back at the snack point, which comes from this breed's anatomy
    // and is no fixed position.
    EXPECT_EQ(DogRigProbe::motion(rig).treatPosition, DogMouth::snackPoint(DogRigProbe::parts(rig).anatomy));
}

// ---- The frame ----

TEST_F(Dog, ALongStepCountsAsTheLongestAndNaNOrPauseHoldsTheSprings) {
    DogRig longStep(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
                    DogSkinTemplates::shared(), {});
    DogRig longest(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
                   DogSkinTemplates::shared(), {});
    // One equal frame for both rigs, so that the move below is measured from the same last
    // position.
    longStep.update(behavior, 1, 1, 0, 0.05);
    longest.update(behavior, 1, 1, 0, 0.05);
    state.position += glm::dvec2(14, 3);
    state.turnRate = 2;
    // Both rigs see the same move, one over 0.2 s and one over 0.05 s. The results must match
    // exactly, as the longer step is cut to 0.05 before anything is worked out from it.
    longStep.update(behavior, 1, 1, 0, 0.2);
    longest.update(behavior, 1, 1, 0, 0.05);
    // Guards the comparisons below: if the move had started no gait, equal zeros would prove
    // nothing.
    EXPECT_GT(DogRigProbe::motion(longest).locomotion.amount, 0.0f);
    EXPECT_EQ(DogRigProbe::motion(longStep).locomotion.amount, DogRigProbe::motion(longest).locomotion.amount);
    EXPECT_EQ(DogRigProbe::motion(longStep).locomotion.cycle, DogRigProbe::motion(longest).locomotion.cycle);
    EXPECT_EQ(DogRigProbe::motion(longStep).balanceSpring.value, DogRigProbe::motion(longest).balanceSpring.value);
    EXPECT_EQ(DogRigProbe::parts(longStep).spine->transform, DogRigProbe::parts(longest).spine->transform);

    const PetSpring balance = DogRigProbe::motion(longest).balanceSpring;
    const PetSpring headSpring = DogRigProbe::motion(longest).headSpring;
    const float amount = DogRigProbe::motion(longest).locomotion.amount;
    // The dog moves again before the two held frames, so a frame that failed to hold would change
    // the gait's amount. The NaN step and the paused step both run before the checks, so each of
    // them has to hold.
    state.position += glm::dvec2(14, 3);
    longest.update(behavior, 1, 1, 0, nan);
    behavior.setPaused(true);
    longest.update(behavior, 1, 1, 0, 0.05);
    EXPECT_EQ(DogRigProbe::motion(longest).balanceSpring.value, balance.value);
    EXPECT_EQ(DogRigProbe::motion(longest).balanceSpring.velocity, balance.velocity);
    EXPECT_EQ(DogRigProbe::motion(longest).headSpring.value, headSpring.value);
    EXPECT_EQ(DogRigProbe::motion(longest).locomotion.amount, amount);
}

TEST_F(Dog, TheRootTakesTheRawSizeWhileTheRenderedSizeStopsAtPointSix) {
    DogRig rig(scene, dogSettings(DogBreed::corgi), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
    rig.update(behavior, 0.3f, 1, 0, 1.0 / 60);
    // With a size of 0.3 the root is scaled by 0.3 itself, while the size kept for others to read
    // is raised to its lower limit of 0.6.
    EXPECT_EQ(DogRigProbe::parts(rig).root->scale(), glm::vec3(0.3f));
    EXPECT_EQ(DogRigProbe::motion(rig).renderedSize, 0.6f);
    EXPECT_EQ(DogRigProbe::motion(rig).renderedRoot,
              PetStageSpace::point({float(state.position.x), float(state.position.y)}, 1200, 800));
}

TEST_F(Dog, AWeightAboveOneBlendsPositionsAtOneAndScalesAngles) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    DogPose pose = parts.restPose;
    pose.bodyPosition += glm::vec3(0.0f, 0.2f, 0.1f);
    pose.headPosition += glm::vec3(0.0f, 0.0f, 0.1f);
    pose.bodyAngles = {0.1f, 0.0f, 0.0f};
    pose.headAngles = {0.0f, 0.0f, 0.2f};
    pose.gazeWeight = 0; // no look
    // At weight 1.5 the body's offset of 0.2 stays 0.2 and does not become 0.3, but the angles do
    // grow: 0.1 becomes 0.15 for the body and 0.2 becomes 0.3 for the head.
    state.weight = 1.5;
    DogRigProbe::frame(rig, behavior, pose);
    // The expected numbers leave out any gait, so the dog has to be standing still.
    ASSERT_EQ(DogRigProbe::motion(rig).locomotion.amount, 0.0f);
    EXPECT_NEAR(parts.spine->position().y, parts.restPose.bodyPosition.y + 0.2f, 1e-6f);
    EXPECT_NEAR(parts.spine->position().z, 0.1f, 1e-6f);
    EXPECT_LT(angleBetween(parts.spine->orientation(), DogHeadMotion::euler({0.15f, 0.0f, 0.0f})), 1e-5f);
    EXPECT_LT(angleBetween(parts.head->orientation(), DogHeadMotion::euler({0.0f, 0.0f, 0.3f})), 1e-5f);
}

// The reach from the hip to the paw, solved in spine space, as the joint tree places the ankle.
float reach(const DogRig& rig, std::size_t leg) {
    // Both points are read in the root's space, so the root's own size and place on the stage do
    // not enter the length.
    const glm::vec3 hip = DogRigProbe::parts(rig).legs[leg].hip->position(DogRigProbe::parts(rig).root.get());
    return glm::length(DogRigProbe::parts(rig).legs[leg].ankle->position(DogRigProbe::parts(rig).root.get()) - hip);
}

TEST_F(Dog, LegsStraightenAtTheirReachBendAtTheShortestAndKneesGoSidewaysAlongThePole) {
    DogRig rig(scene, dogSettings(DogBreed::labrador), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    const DogLeg& fore = parts.legs[0];
    const float full = fore.upper + fore.lower;
    // The left fore hip worked out again from the anatomy, so the targets do not depend on an
    // earlier frame. For a body width of 1 its x is -0.72 * 0.84 = -0.6048.
    const glm::vec3 hipAtRest = parts.restPose.bodyPosition + glm::vec3(-float(parts.anatomy.bodyWidth * 0.72) * 0.84f,
                                                                        -0.075f, float(parts.anatomy.shoulder));
    struct Case {
        const char* name;
        glm::vec3 target;
        float reach;
    };
    // A reach is held between 0.06 and 0.002 short of the full leg. Within those limits it is
    // simply the distance to the target: for a full length of 1 the last case gives the root of
    // 0.49 + 0.01, about 0.707.
    const Case cases[] = {
        {"far below", hipAtRest + glm::vec3(0.0f, -3.0f * full, 0.0f), full - 0.002f},
        {"on the hip", hipAtRest, 0.06f},
        {"within reach", hipAtRest + glm::vec3(0.0f, -0.7f * full, 0.1f),
         glm::length(glm::vec3(0, -0.7f * full, 0.1f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DogPose pose = parts.restPose;
        pose.pawOverride = 1;
        pose.paws[0] = c.target;
        state.weight = 1;
        DogRigProbe::frame(rig, behavior, pose);
        EXPECT_NEAR(reach(rig, 0), c.reach, 1e-4f);
        // The joint tree puts the ankle where the solver says the paw is.
        EXPECT_LT(glm::length(fore.ankle->position(parts.root.get()) - DogRigProbe::motion(rig).solvedPaws[0]), 1e-4f);
        // The target on the hip leaves no direction to aim along; normalising that zero vector
        // would put NaN into the joints.
        EXPECT_TRUE(finite(fore.knee->orientation()));
    }

    // Straight behind a fore leg lies along its pole (0, 0, -1): the knee bends out to the leg's side.
    for (std::size_t leg : {0u, 1u}) {
        DogPose pose = parts.restPose;
        pose.pawOverride = 1;
        // Read from the tree as the last frame left it. It still holds for the next frame because
        // the body stays in its rest pose.
        const glm::vec3 hip = parts.legs[leg].hip->position(parts.root.get());
        pose.paws[leg] = hip + glm::vec3(0.0f, 0.0f, -0.6f * full);
        DogRigProbe::frame(rig, behavior, pose);
        const glm::vec3 knee = parts.legs[leg].knee->position(parts.root.get()) - hip;
        // The product is positive only when the knee lies on the same side as its leg, so one
        // check serves the left and the right leg.
        EXPECT_GT(knee.x * parts.legs[leg].side, 0.01f) << "leg " << leg;
        EXPECT_TRUE(finite(parts.legs[leg].ankle->orientation()));
    }
}

TEST_F(Dog, ASleepingTailSwingsToItsSideCurledOrStraight) {
    struct Case {
        DogBreed breed;
        glm::vec3 angles;
    };
    const Case cases[] = {{DogBreed::husky, {-0.16f, 0.18f, 0.288f}},
                          {DogBreed::goldenRetriever, {-0.16f, 0.68f, 0.0f}}};
    for (const Case& c : cases) {
        DogRig rig(scene, dogSettings(c.breed), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
        auto& parts = DogRigProbe::parts(rig);
        SCOPED_TRACE(rig.appearanceID());
        // Ties the expected angles to the anatomy: the husky's row is for a curled tail, the
        // golden retriever's for a straight one.
        ASSERT_EQ(parts.anatomy.curledTail, c.breed == DogBreed::husky);
        DogPose pose = parts.restPose;
        pose.sleep = 1;
        state.weight = 1;
        state.clock = 12.3;
        DogRigProbe::frame(rig, behavior, pose);
        EXPECT_LT(angleBetween(parts.tailRoot->orientation(), DogHeadMotion::euler(c.angles)), 1e-5f);
        // Compared exactly, so the rig has to multiply in double and then narrow to float as this
        // line does. For a body depth of 0.5, z is -0.44.
        EXPECT_EQ(parts.tailRoot->position(), glm::vec3(0.0f, 0.12f, float(-0.88 * parts.anatomy.bodyDepth)));
    }
}

TEST_F(Dog, LeavingAPropActionSwitchesThePropsOffOnItsFirstFrameOnly) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    platform::Entity& hand = *parts.hand->root();
    EXPECT_FALSE(parts.ball->isEnabled || parts.hearts->isEnabled || parts.treat->isEnabled);
    state.action = PetAction::treat;
    state.enterNumber = 1;
    rig.update(behavior, 1, 1, 0, 1.0 / 60);
    EXPECT_TRUE(parts.props->isEnabled);

    // Stands for what a prop action may leave switched on at its last frame; the entry into stroll
    // has to clear all of it.
    hand.isEnabled = true;
    parts.ball->isEnabled = true;
    parts.contactTongue->isEnabled = true;
    state.action = PetAction::stroll;
    state.enterNumber = 2;
    rig.update(behavior, 1, 1, 0, 1.0 / 60);
    EXPECT_FALSE(parts.props->isEnabled);
    EXPECT_FALSE(hand.isEnabled);
    EXPECT_FALSE(parts.ball->isEnabled);
    EXPECT_FALSE(parts.contactTongue->isEnabled);

    // Later frames of the action leave everything alone.
    hand.isEnabled = true;
    // The entry number is still 2, so this is a later frame of the same stroll and the hand must
    // stay as the test set it.
    rig.update(behavior, 1, 1, 0, 1.0 / 60);
    EXPECT_TRUE(hand.isEnabled);
}

// ---- Pose helpers ----

TEST_F(Dog, ABoneBelowTheFloorIsLiftedBeforeItSlides) {
    // The end lies a whole unit under the floor. For a scale of 1.1 the centre is raised to 0.078
    // * 1.1 = 0.0858, while the knobs reach 0.0814 below it, which leaves 0.0044 of clearance.
    const glm::vec3 end = DogRig::clearBone({0.0f, 0.3f, 0.0f}, {0.5f, -1.0f, 0.2f}, glm::quat(1, 0, 0, 0), 1.1f, {});
    // Its centre rests high enough that its knobs (0.074 of its scale below it) clear the floor.
    EXPECT_NEAR(end.y, 0.078f * 1.1f, 1e-6f);
    EXPECT_NEAR(end.x, 0.5f, 1e-6f);
}

TEST_F(Dog, TheBellyHandArrivesStaysAndLeavesOnItsTimes) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    const platform::Entity& hand = *parts.hand->root();
    state.action = PetAction::belly;
    state.duration = 10;
    state.phase = CatPhase::active;
    struct Case {
        double age;
        float scale; // 0: hidden
    };
    // The hand is at half size at 2.45 s, full at 2.85 s, starts to shrink after 8.1 s and is gone
    // by 9.3 s. The times belong to the duration of 10 set above.
    const Case cases[] = {{2.0, 0.0f}, {2.45, 0.45f}, {2.85, 0.9f}, {5.0, 0.9f},
                          {8.1, 0.9f}, {8.7, 0.45f},  {9.3, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        state.age = c.age;
        DogRigProbe::rubBelly(rig, behavior, parts.restPose, 1);
        EXPECT_EQ(hand.isEnabled, c.scale > 0);
        if (c.scale > 0) {
            EXPECT_NEAR(hand.scale().x, c.scale, 1e-5f);
            EXPECT_TRUE(finite(hand.position()));
            EXPECT_TRUE(finite(hand.orientation()));
        }
    }
    // Settling: an early end takes the hand away over 0.48 s; one at the action's own end, when
    // the hand has already left, does not bring it back.
    struct Settle {
        double age, phaseAge;
        bool shown;
    };
    // Age less phase age is the moment settling began. In the last row that is 10.2 - 0.2 = 10,
    // after the hand had gone at 9.3, so it stays hidden. In the first row it is 4.76, when the
    // hand was fully there, and half of its 0.48 s is left.
    for (const Settle& c :
         {Settle{5, 0.24, true}, Settle{5, 0.48, false}, Settle{10, 0.0, false}, Settle{10.2, 0.2, false}}) {
        // One number carries both values in the trace: age 5 with phase age 0.24 prints as 5.0024.
        SCOPED_TRACE(c.age + c.phaseAge / 100);
        state.phase = CatPhase::settle;
        state.age = c.age;
        state.phaseAge = c.phaseAge;
        DogRigProbe::rubBelly(rig, behavior, parts.restPose, 1);
        EXPECT_EQ(hand.isEnabled, c.shown);
    }
}

// A belly normal along the spine's forward axis leaves no forward direction across it: the hand
// takes the spine's x axis instead of dividing by zero.
TEST_F(Dog, ABellyNormalAlongTheSpineStillPlacesAFiniteHand) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    for (auto& normal : DogRigProbe::definition(*parts.skin).bellyPatch.normals) normal = {0.0f, 0.0f, 1.0f};
    // With no rotation the spine's axes are the plain x, y and z, so the expected directions below
    // can be written as unit vectors.
    parts.spine->setOrientation(glm::quat(1, 0, 0, 0));
    state.action = PetAction::belly;
    state.duration = 10;
    state.phase = CatPhase::active;
    // In the middle of the hand's stay, as the times in the test above show, so it is out at full
    // size.
    state.age = 5;
    DogRigProbe::rubBelly(rig, behavior, parts.restPose, 1);
    const platform::Entity& hand = *parts.hand->root();
    ASSERT_TRUE(hand.isEnabled);
    EXPECT_TRUE(finite(hand.position()));
    EXPECT_TRUE(finite(hand.orientation()));
    // Its y axis is the normal, its z axis the spine's x axis.
    EXPECT_LT(glm::length(hand.orientation() * glm::vec3(0, 1, 0) - glm::vec3(0, 0, 1)), 1e-4f);
    // These two axes fix the whole rotation: the hand's own x axis is then y cross z, which is (0,
    // 1, 0).
    EXPECT_LT(glm::length(hand.orientation() * glm::vec3(0, 0, 1) - glm::vec3(1, 0, 0)), 1e-4f);
}

} // namespace
} // namespace tumbletoe
