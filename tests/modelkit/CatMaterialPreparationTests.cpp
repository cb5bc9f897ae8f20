// The material library's preparation on the manual loop and background work: the test decides when
// background jobs run, counts them, and counts the rows the painters paint outside them.
#include "app/modelkit/CatMaterialLibrary.h"

#include "app/modelkit/CatBuildError.h"
#include "app/modelkit/CatCoatPainting.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatTextureImages.h"
#include "app/modelkit/DogAppearance.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Sha256.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/scene/Image.h"
#include "tests/modelkit/CoatAtlasFixture.h"
#include "tests/modelkit/StandInMaterialLibrary.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tumbletoe {

namespace {

using Library = CatMaterialLibrary;
using Role = CatMaterialRole;
using Semantic = platform::TextureResource::Semantic;
using Texture = Library::Texture;

// Texture and material names start with this; the expectations below prepend it to the key they
// look for.
const std::string prefix = CatGeometry::namePrefix;

using test_modelkit::catCoat;
using test_modelkit::standInLibrary;
using test_modelkit::tiny;

// Keys come out in the map's sorted order; the list only fills the failure message when prepared
// textures are left behind.
std::vector<std::string> keysOf(const std::map<std::string, Texture, std::less<>>& textures) {
    std::vector<std::string> keys;
    for (const auto& entry : textures) keys.push_back(entry.first);
    return keys;
}

// Gives each test its own loop and job queue, so nothing advances until the test turns one of
// them. The work takes the loop and the environment points to both, so they must stay declared in
// this order.
struct Preparation : testing::Test {
    platform::ManualMainLoop loop;
    platform::ManualBackgroundWork work{loop};
    platform::TaskEnvironment environment{&loop, &work};

    // True only while runJobs drains the queue; the row observers read it to tell a job's painting
    // from painting done on the loop.
    bool inBackground = false;
    int mainRows = 0; // rows any painter painted outside the background jobs
    int coatRows = 0; // rows the coat and iris painter painted anywhere
    // Makes the texture painters throw at their next observed row, to imitate a painting that
    // fails inside a job.
    bool failTextureRows = false;

    Preparation() {
        // Coat rows are counted wherever they are painted, and a second time as main rows when no
        // job is running.
        CatTextureImages::detail::observeRows([this](int) {
            ++coatRows;
            if (!inBackground) ++mainRows;
        });
        // The throw comes before the count, so a failing row is never taken for one painted on the
        // loop.
        CatTextureImages::detail::observeTextureRows([this](int) {
            if (failTextureRows) throw std::runtime_error("the painter failed");
            if (!inBackground) ++mainRows;
        });
    }
    ~Preparation() override {
        // Both observers captured this fixture's address and are held outside it, so they must be
        // emptied before the fixture goes.
        CatTextureImages::detail::observeRows({});
        CatTextureImages::detail::observeTextureRows({});
    }

    // A stand-in library, with the counts started afresh (its contact shadow may be painted).
    std::unique_ptr<Library> standIn(const CatFurGrain& faceGrain = {{0.0f}, 1, 0.25f}) {
        // The library is made first and the counters cleared after, so rows painted by its
        // construction don't count against the test.
        auto library = standInLibrary(faceGrain);
        mainRows = coatRows = 0;
        return library;
    }

    // The task is moved into the fixture's environment; its later steps need the loop to be turned
    // by settle, step or runPending.
    template <class T> platform::TaskHandle<T> start(platform::Task<T> task) {
        return platform::startTask(environment, std::move(task));
    }

    // Runs the loop and the background work until both are idle; the number of background jobs
    // that ran.
    std::size_t settle() {
        std::size_t jobs = 0;
        // The cap of 1000 rounds ends a test whose tasks keep posting to each other, where an open
        // loop would hang.
        for (int round = 0; round < 1000 && (loop.postedCount() || work.queuedCount()); ++round) {
            loop.runPending();
            // Counted before the queue is drained, since runAll leaves nothing to count. A run
            // that queues one painting and then five textures gives 1 + 5 = 6.
            jobs += work.queuedCount();
            runJobs();
        }
        loop.runPending();
        return jobs;
    }
    void runJobs() {
        inBackground = true;
        work.runAll();
        inBackground = false;
    }
    // One turn of the loop, then the jobs it queued; the number of jobs.
    std::size_t step() {
        // Turning the loop first lets a waiting task take its last job's result and queue the
        // next, so one call moves a sequential run on by one job.
        loop.runPending();
        const std::size_t jobs = work.queuedCount();
        runJobs();
        return jobs;
    }
};

// Turns a task's outcome into a word that can be compared. The two specific handlers must stand
// before std::exception, because the first handler that matches wins. A CatBuildError with another
// code than textureCreation reads as invalidMesh.
template <class T> std::string failureOf(const platform::TaskHandle<T>& handle) {
    if (!handle.isFinished()) return "waiting";
    try {
        handle.result();
        return "none";
    } catch (const platform::CancellationError&) {
        return "cancelled";
    } catch (const CatBuildError& error) {
        return error.code() == CatBuildError::textureCreation ? "textureCreation" : "invalidMesh";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Both tests of the shared build start without a library and leave the one they made cached.
TEST_F(Preparation, AFailedSharedBuildLeavesNothingAndTwoLaterCallersShareOneBuild) {
    // The cached library is shared by the whole process, so one left by an earlier test would end
    // the preparation at once.
    Library::setCached(nullptr);
    failTextureRows = true;
    auto failed = start(Library::prepareShared());
    settle();
    EXPECT_EQ(failureOf(failed), "the painter failed");
    EXPECT_FALSE(Library::isPreparingShared());
    EXPECT_EQ(Library::cached(), nullptr);
    // The prepared maps are static too: entries left by a failed build would still be there for
    // the next one.
    EXPECT_TRUE(Library::preparedFields.empty());
    EXPECT_TRUE(Library::preparedTextures.empty());

    failTextureRows = false;
    // Both tasks are started before the loop turns, so the second arrives while the first is still
    // building and has to join it.
    auto first = start(Library::prepareShared());
    auto second = start(Library::prepareShared());
    loop.runPending();
    EXPECT_TRUE(Library::isPreparingShared());
    // One queued job, not two, shows that the second caller waits for the first one's painting.
    EXPECT_EQ(work.queuedCount(), 1u) << "the shared images are painted once, for both";
    // The painting, then one job for each texture: four fur maps (the nose has a roughness map),
    // ten props and the shadow.
    EXPECT_EQ(settle(), 16u);
    ASSERT_EQ(failureOf(first), "none");
    ASSERT_EQ(failureOf(second), "none");
    Library* library = first.result();
    // The same pointer for both callers, and the cache holds it too, so neither of them made a
    // library of its own.
    EXPECT_EQ(second.result(), library);
    EXPECT_EQ(Library::cached(), library);
    EXPECT_FALSE(Library::isPreparingShared());
    EXPECT_TRUE(Library::preparedFields.empty());
    EXPECT_TRUE(Library::preparedTextures.empty());
    // Everything the constructor needed was handed over: nothing was painted on the loop.
    EXPECT_EQ(mainRows, 0);
    EXPECT_EQ(library->bodyFur.normal->name(), prefix + "plush-body-normal");
    EXPECT_EQ(library->dogNose.roughness.texture->name(), prefix + "dog-nose-roughness");
    EXPECT_EQ(library->dogNose.roughness.texture->semantic(), Semantic::raw);
    EXPECT_EQ(library->cardboard.baseColor.texture->name(), prefix + "prop-cardboard");

    // With a library cached, the task ends within one turn of the loop and queues no job.
    auto later = start(Library::prepareShared());
    loop.runPending();
    ASSERT_TRUE(later.isFinished());
    EXPECT_EQ(work.queuedCount(), 0u);
    EXPECT_EQ(later.result(), library);
}

// A library put in the cache while the build runs wins: the build hands out that one and still
// empties its prepared images.
TEST_F(Preparation, ALibraryARigMadeDuringTheSharedBuildStays) {
    Library::setCached(nullptr);
    auto preparing = start(Library::prepareShared());
    loop.runPending();
    // The build is now held at its painting job, which is the moment when the other library must
    // be cached.
    ASSERT_EQ(work.queuedCount(), 1u);
    Library::setCached(standInLibrary());
    Library* rigs = Library::cached();
    settle();
    ASSERT_EQ(failureOf(preparing), "none");
    EXPECT_EQ(preparing.result(), rigs);
    EXPECT_EQ(Library::cached(), rigs);
    EXPECT_TRUE(Library::preparedFields.empty());
    EXPECT_TRUE(Library::preparedTextures.empty());
}

// Two requests for the same coat, made before either has run, share one batch and one set of
// textures.
TEST_F(Preparation, ACatCoatsRunPaintsInOneJobAndMakesItsFiveTextures) {
    const auto library = standIn();
    const CatCoat coat = catCoat("calico");
    auto first = start(library->preparePalette(coat));
    auto second = start(library->preparePalette(coat));
    loop.runPending();
    EXPECT_EQ(work.queuedCount(), 1u) << "one batch of coat images for both callers";
    // One painting job and five textures make six; two separate runs would have made twelve.
    EXPECT_EQ(settle(), 1u + 5u);
    EXPECT_EQ(failureOf(first), "none");
    EXPECT_EQ(failureOf(second), "none");
    EXPECT_EQ(mainRows, 0);
    EXPECT_TRUE(Library::preparedTextures.empty());
    EXPECT_FALSE(library->isPreparingPalette(coat.id));

    ASSERT_TRUE(library->palettes().contains(coat.id));
    const CatPalette& palette = library->palettes().at(coat.id);
    // Each role is paired with the texture key it must carry; the iris has a key form of its own,
    // without the coat prefix.
    for (const auto& [role, key] :
         {std::pair{Role::body, "coat-calico-body"}, std::pair{Role::chest, "coat-calico-chest"},
          std::pair{Role::head, "coat-calico-head"}, std::pair{Role::leg, "coat-calico-leg"},
          std::pair{Role::iris, "iris-calico"}}) {
        const Texture& texture = palette.at(role).baseColor.texture;
        ASSERT_NE(texture, nullptr) << key;
        EXPECT_EQ(texture->name(), prefix + key);
        EXPECT_EQ(texture->semantic(), Semantic::color);
        // More than one level means that the smaller mip levels were made along with the full
        // image.
        EXPECT_GT(texture->levels().size(), 1u) << key;
    }
    // The coat is listed once although two callers asked for it.
    EXPECT_EQ(library->recentPalettes(), std::vector<std::string>{coat.id});
}

TEST_F(Preparation, ACachedPaletteIsOnlyMadeTheMostRecent) {
    const auto library = standIn();
    // These two calls make the palettes directly, without a task, and leave the order tuxedo,
    // cream. The coat rows are cleared after them so that only the later request is counted.
    library->palette(catCoat("tuxedo"));
    library->palette(catCoat("cream"));
    coatRows = 0;
    auto again = start(library->preparePalette(catCoat("tuxedo")));
    loop.runPending();
    ASSERT_TRUE(again.isFinished());
    EXPECT_EQ(failureOf(again), "none");
    EXPECT_EQ(work.queuedCount(), 0u);
    EXPECT_EQ(coatRows, 0);
    // The last entry is the most recent: asking for tuxedo again moved it from the front to the
    // back.
    EXPECT_EQ(library->recentPalettes(), (std::vector<std::string>{"cream", "tuxedo"}));
}

TEST_F(Preparation, DogFursArePaintedOncePerProfileKey) {
    const auto library = standIn();
    const CatCoat yellow = DogAppearance::coat("labrador", "yellow");
    const CatCoat black = DogAppearance::coat("labrador", "black");
    // A set, because head and muzzle may share a profile key, and the number of fur jobs follows
    // the distinct keys, not the kinds.
    std::set<std::string> keys;
    for (const char* kind : {"head", "muzzle"}) {
        keys.insert(DogAppearance::furProfile(yellow, kind).key);
        // Both coats must resolve to the same keys, or the second run below would rightly paint
        // furs of its own.
        ASSERT_EQ(DogAppearance::furProfile(black, kind).key, DogAppearance::furProfile(yellow, kind).key);
    }

    auto first = start(library->preparePalette(yellow));
    // Per new fur: its painting, its normal and its roughness map; then the coat batch and the
    // head, muzzle and iris textures.
    EXPECT_EQ(settle(), 3 * keys.size() + 1 + 3);
    // With one distinct key the count above is 3 + 1 + 3 = 7, with two it is 6 + 1 + 3 = 10.
    ASSERT_EQ(failureOf(first), "none");
    ASSERT_EQ(library->dogFurFields().size(), keys.size());
    for (const std::string& key : keys) {
        const Library::CatFurField& fur = library->dogFurFields().at(key);
        EXPECT_EQ(fur.normal->name(), prefix + "fur-" + key + "-normal");
        EXPECT_EQ(fur.normal->semantic(), Semantic::normal);
        ASSERT_NE(fur.roughness, nullptr);
        EXPECT_EQ(fur.roughness->name(), prefix + "fur-" + key + "-roughness");
        EXPECT_EQ(fur.roughness->semantic(), Semantic::raw);
    }
    const CatPalette& palette = library->palettes().at(yellow.id);
    EXPECT_EQ(palette.at(Role::head).baseColor.texture->name(), prefix + "coat-" + yellow.id + "-head");
    EXPECT_EQ(palette.at(Role::muzzle).baseColor.texture->name(), prefix + "coat-" + yellow.id + "-muzzle");
    EXPECT_EQ(palette.at(Role::iris).baseColor.texture->name(), prefix + "iris-" + yellow.id);
    // The palette holds the very texture stored for the fur, not a second one with equal pixels.
    EXPECT_EQ(palette.at(Role::head).normal.texture,
              library->dogFurFields().at(DogAppearance::furProfile(yellow, "head").key).normal);

    // Another coat of the same breed needs only its batch and its head, muzzle and iris textures,
    // because the fur fields outlive the run that made them.
    auto second = start(library->preparePalette(black));
    EXPECT_EQ(settle(), 1u + 3u) << "no fur painted for keys met before";
    ASSERT_EQ(failureOf(second), "none");
    EXPECT_EQ(library->dogFurFields().size(), keys.size());
    EXPECT_TRUE(library->palettes().contains(black.id));
    EXPECT_EQ(mainRows, 0);
    EXPECT_TRUE(Library::preparedTextures.empty());
}

// Walks a run job by job and cancels it on either side of the point where the fur field is stored,
// then shows that a third run builds on what was kept.
TEST_F(Preparation, ACancelledRunDropsAFurNotYetStoredAndKeepsOneStored) {
    const auto library = standIn();
    const CatCoat coat = DogAppearance::coat("husky", "silver-white");
    const std::string key = DogAppearance::furProfile(coat, "head").key;
    // Head and muzzle share one key, so there is a single fur and each step below finds exactly
    // one job.
    ASSERT_EQ(DogAppearance::furProfile(coat, "muzzle").key, key);

    // Cancelled once the fur's last map has been made, before the run stores the field.
    auto dropped = start(library->preparePalette(coat));
    ASSERT_EQ(step(), 1u); // the fur painted
    ASSERT_EQ(step(), 1u); // its normal map
    // Only the loop is turned, not step, so the third job stays queued and the cancel can land
    // before its result is taken.
    loop.runPending();
    ASSERT_EQ(work.queuedCount(), 1u); // its roughness map
    dropped.cancel();
    runJobs();
    settle();
    EXPECT_EQ(failureOf(dropped), "cancelled");
    // All three fur jobs ran, yet nothing was stored, since storing comes after the last result is
    // taken.
    EXPECT_FALSE(library->dogFurFields().contains(key));
    EXPECT_FALSE(library->isPreparingPalette(coat.id));

    // Cancelled after the field was stored, while the coat's images wait to be painted.
    auto stored = start(library->preparePalette(coat));
    // Three steps run the fur's three jobs; the loop turn that follows stores the field and queues
    // the coat batch.
    for (int job = 0; job < 3; ++job) ASSERT_EQ(step(), 1u);
    loop.runPending();
    ASSERT_TRUE(library->dogFurFields().contains(key));
    ASSERT_EQ(work.queuedCount(), 1u); // the coat batch
    // Kept so that the third run can be shown to use this same texture, compared by pointer.
    const Texture normal = library->dogFurFields().at(key).normal;
    stored.cancel();
    // The batch was already queued, so it still counts as a job, but it ends before painting a
    // row.
    EXPECT_EQ(settle(), 1u);
    EXPECT_EQ(failureOf(stored), "cancelled");
    EXPECT_EQ(coatRows, 0) << "the batch never started";
    EXPECT_FALSE(library->palettes().contains(coat.id));
    EXPECT_TRUE(Library::preparedTextures.empty());

    auto reused = start(library->preparePalette(coat));
    EXPECT_EQ(settle(), 1u + 3u) << "the stored fur is not painted again";
    ASSERT_EQ(failureOf(reused), "none");
    EXPECT_EQ(library->palettes().at(coat.id).at(Role::head).normal.texture, normal);
}

TEST_F(Preparation, AGrainOfTheWrongSizeFailsBeforeAnyImageIsPainted) {
    // The face fur's grain claims two by two values and holds two: the head, third of the cat
    // kinds, cannot be painted, and neither body nor chest is painted first.
    const auto library = standIn({{0.1f, -0.1f}, 2, 0.25f});
    const CatCoat coat = catCoat("tuxedo");
    auto failed = start(library->preparePalette(coat));
    // The one job is the coat batch itself; it fails, so no texture job follows.
    EXPECT_EQ(settle(), 1u);
    EXPECT_EQ(failureOf(failed), "textureCreation");
    EXPECT_EQ(coatRows, 0);
    EXPECT_FALSE(library->palettes().contains(coat.id));
    // A coat that failed is not listed as recent either, so the list names no palette that does
    // not exist.
    EXPECT_TRUE(library->recentPalettes().empty());
    EXPECT_TRUE(Library::preparedTextures.empty()) << testing::PrintToString(keysOf(Library::preparedTextures));
}

// A small coat atlas and what a catalogue would say of it.
struct AtlasFile : test_modelkit::AtlasFile {
    AtlasFile() : test_modelkit::AtlasFile("coat-atlas", 29) {}
};

// Three requests for one coat: the first is refused for its digest, the second succeeds, and the
// third is answered from the stored material.
TEST_F(Preparation, ASkinMaterialComesFromAVerifiedAtlasAndOnceStoredTheFileIsNotLookedAt) {
    const auto library = standIn();
    const CatCoat coat = DogAppearance::coat("corgi", "tricolor");
    AtlasFile atlas;

    CoatAtlasFile otherDigest = atlas.file;
    // Changes the last digit to one that surely differs and is still a hex digit of the same
    // length, so only the comparison can fail: a final 0 becomes 1, anything else becomes 0.
    otherDigest.sha256.back() = otherDigest.sha256.back() == '0' ? '1' : '0';
    auto refused = start(library->prepareDogSkinMaterial(coat, otherDigest));
    EXPECT_EQ(settle(), 1u) << "refused before any texture is made";
    EXPECT_NE(failureOf(refused).find("does not match its catalogue"), std::string::npos) << failureOf(refused);
    EXPECT_FALSE(library->dogSkinMaterials().contains(coat.id));
    // The refused run is no longer marked as under way, so the same coat can be prepared again
    // right below.
    EXPECT_FALSE(library->isPreparingDogSkin(coat.id));

    auto made = start(library->prepareDogSkinMaterial(coat, atlas.file));
    EXPECT_EQ(settle(), 2u); // read and verified, then the texture
    ASSERT_EQ(failureOf(made), "none");
    ASSERT_TRUE(library->dogSkinMaterials().contains(coat.id));
    const Texture& texture = library->dogSkinMaterials().at(coat.id).baseColor.texture;
    EXPECT_EQ(texture->name(), "canine-atlas-" + coat.id);
    EXPECT_EQ(texture->semantic(), Semantic::color);
    EXPECT_GT(texture->levels().size(), 1u);
    // The top level holds the picture exactly as the fixture drew it, so reading the file altered
    // no pixel.
    EXPECT_EQ(texture->image().pixels, atlas.picture.pixels);

    // The path and digest given here would fail if they were used, so ending without a job or an
    // error shows that the stored material answers first.
    auto again = start(library->prepareDogSkinMaterial(coat, {atlas.folder / "missing.png", 1, "00", nullptr}));
    loop.runPending();
    ASSERT_TRUE(again.isFinished());
    EXPECT_EQ(failureOf(again), "none");
    EXPECT_EQ(work.queuedCount(), 0u);
    EXPECT_EQ(library->dogSkinMaterials().at(coat.id).baseColor.texture, texture);
}

} // namespace

} // namespace tumbletoe
