// The breeds' skin templates on the manual loop and background work: preparation coalesced per
// breed, cancellation, the three most recent breeds kept, the coat's membership and its texture
// check (once per coat, sized before it is read).
#include "app/dog/DogSkinTemplates.h"

#include "app/modelkit/CatMaterialLibrary.h"
#include "app/modelkit/DogAppearance.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/scene/Image.h"
#include "tests/dog/DogSkinCatalogFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace tumbletoe;
using platform::TaskHandle;

// Holds one set of catalogue files and one template cache. Google Test makes a new fixture for
// each test, so the cache, the verified coats and the job count start empty. The order of the
// members matters: the work is built on the loop and the environment points to both, and the
// templates are destroyed before any of them.
struct Templates : testing::Test {
    dog_fixture::Catalogue files;
    platform::ManualMainLoop loop;
    platform::ManualBackgroundWork work{loop};
    platform::TaskEnvironment environment{&loop, &work};
    DogSkinTemplates templates;
    // Counts the jobs that drive() runs. A test that calls work.runAll() itself does not add to
    // it.
    int jobsRun = 0;

    Templates() {
        // The folder is asked for when the templates call this, not when it is set. Capturing this
        // is sound because the templates are a member of the same fixture.
        templates.setCandidates([this] { return std::vector<std::filesystem::path>{files.resources()}; });
    }

    // Runs the loop and the background work until both are idle.
    void drive() {
        // Loop and work take turns because a finished job may let a task go on, and that task may
        // queue another job. The queue is checked straight after the loop has run, so an empty
        // queue there means nothing is left to start.
        for (;;) {
            loop.runPending();
            if (work.queuedCount() == 0) break;
            // Taken before the jobs run, as running them empties the queue.
            jobsRun += static_cast<int>(work.queuedCount());
            work.runAll();
        }
    }

    // Starts the preparation and returns its handle. Tests move it forward with drive(), or step
    // by step when they need to act between two stages.
    TaskHandle<CoatAtlasFile> prepare(const std::string& breed, const std::string& color) {
        return platform::startTask(environment, templates.prepareSurface(breed, DogAppearance::coat(breed, color)));
    }

    // Turns a task's end into text that can be compared. An unfinished task is reported as waiting
    // before its result is asked for, and the result call rethrows whatever the task failed with.
    // Handlers are tried in order, so the general one comes last and does not hide a cancellation
    // or a refusal's message.
    static std::string outcome(const TaskHandle<CoatAtlasFile>& handle) {
        if (!handle.isFinished()) return "waiting";
        try {
            handle.result();
            return "ready";
        } catch (const platform::CancellationError&) {
            return "cancelled";
        } catch (const DogSkinProblem& problem) {
            return problem.message();
        } catch (const std::exception& error) {
            return std::string("error ") + error.what();
        }
    }

    // Takes the coat from the breed table instead of a fixed colour, so the tests do not depend on
    // which coats a breed has. The breed must have at least one.
    std::string firstCoat(const std::string& breed) { return DogMorphology::find(breed).coats.front(); }
    std::filesystem::path texture(const std::string& breed, const std::string& color) {
        return files.folder() / DogSkinFormat::coatTextureFile(breed, color);
    }
};

// Both requests start before anything is driven, so the second finds the first still under way.
// Four jobs are expected: one validation, one import and two texture checks. Without sharing there
// would be more.
TEST_F(Templates, OverlappingPreparationsOfABreedImportOnce) {
    const std::string coat = firstCoat("beagle");
    auto first = prepare("beagle", coat);
    auto second = prepare("beagle", coat);
    drive();
    EXPECT_EQ(outcome(first), "ready");
    EXPECT_EQ(outcome(second), "ready");
    // One validation and one import for both; the texture checks are not coalesced.
    EXPECT_EQ(jobsRun, 4);
    ASSERT_EQ(templates.templates().order, std::vector<std::string>{"beagle"});
    // The root is kept to compare identity: a new import would build another tree, and the
    // comparison would fail.
    const auto held = templates.templates().values.at("beagle").root;
    EXPECT_EQ(templates.templateFor("beagle").root, held) << "the cached tree, not a new import";
    EXPECT_EQ(templates.verifiedCoats(), std::set<std::string>{"dog-beagle-" + coat});
    ASSERT_TRUE(templates.catalog());
    EXPECT_EQ(templates.resources(), files.folder());
    EXPECT_EQ(first.result().path, texture("beagle", coat));
}

TEST_F(Templates, CancellingOneWaiterLeavesTheOtherAndCancellingBothCancelsTheImport) {
    const std::string coat = firstCoat("corgi");
    auto kept = prepare("corgi", coat);
    auto dropped = prepare("corgi", coat);
    // Lets both requests reach the shared preparation before one is cancelled, so the cancellation
    // hits a waiter and not a task that has yet to start.
    loop.runPending();
    dropped.cancel();
    drive();
    EXPECT_EQ(outcome(dropped), "cancelled");
    EXPECT_EQ(outcome(kept), "ready");

    // A different breed is needed here, because the corgi is cached by now and would need no
    // import to cancel.
    auto one = prepare("husky", firstCoat("husky"));
    auto two = prepare("husky", firstCoat("husky"));
    loop.runPending();
    ASSERT_TRUE(templates.isPreparing("husky"));
    one.cancel();
    two.cancel();
    drive();
    EXPECT_EQ(outcome(one), "cancelled");
    EXPECT_EQ(outcome(two), "cancelled");
    EXPECT_FALSE(templates.isPreparing("husky"));
    EXPECT_FALSE(templates.templates().values.contains("husky")) << "a cancelled import caches nothing";
    // Shows that the cancelled import leaves nothing behind that would block the breed: a new
    // request starts over and succeeds.
    auto again = prepare("husky", firstCoat("husky"));
    drive();
    EXPECT_EQ(outcome(again), "ready");
}

// Steps by hand to the point where the validation is done and the model load is queued but has not
// run. A cancellation there must come out as a cancellation, not as the message that the model
// could not be imported.
TEST_F(Templates, ACancellationDuringTheModelLoadIsNoImportFailure) {
    auto task = prepare("dachshund", firstCoat("dachshund"));
    loop.runPending();
    work.runAll(); // the validation
    loop.runPending();
    ASSERT_EQ(work.queuedCount(), 1u) << "the model load waits";
    task.cancel();
    drive();
    EXPECT_EQ(outcome(task), "cancelled");
    EXPECT_TRUE(templates.templates().values.empty());
}

// The order list runs from oldest to newest and holds three breeds, so the beagle pushes out the
// golden retriever. Asking for that one again puts it at the end and pushes out the labrador in
// turn.
TEST_F(Templates, AFourthBreedEvictsTheFirstWhichIsImportedAgainOnDemand) {
    for (const std::string breed : {"golden-retriever", "labrador", "corgi", "beagle"}) {
        auto task = prepare(breed, firstCoat(breed));
        drive();
        EXPECT_EQ(outcome(task), "ready") << breed;
    }
    EXPECT_EQ(templates.templates().order, (std::vector<std::string>{"labrador", "corgi", "beagle"}));
    // Remembers the job count. It must stay the same below, because templateFor gives its result
    // directly and queues no background work.
    const int before = jobsRun;
    const auto golden = templates.templateFor("golden-retriever");
    EXPECT_EQ(jobsRun, before) << "imported here, on the calling thread";
    EXPECT_TRUE(golden.root);
    EXPECT_EQ(golden.definition.file, "golden-retriever.usdz");
    EXPECT_EQ(templates.templates().order, (std::vector<std::string>{"corgi", "beagle", "golden-retriever"}));
}

TEST_F(Templates, ACoatOfAnotherBreedIsRefusedAfterTheTemplateIsCached) {
    // Three ways an id can fail to belong to the beagle: a coat made for another breed, an id
    // without the dog- prefix, and a colour the beagle does not have. The last two are built by
    // hand.
    const std::vector<std::pair<std::string, CatCoat>> coats{
        {"labrador's coat", DogAppearance::coat("labrador", "black")},
        {"no prefix", {"beagle-tan", "", 0, 0, 0, 0, 0, "dog-", 1}},
        {"unknown colour", {"dog-beagle-purple", "", 0, 0, 0, 0, 0, "dog-", 1}},
    };
    for (const auto& [name, coat] : coats) {
        auto task = platform::startTask(environment, templates.prepareSurface("beagle", coat));
        drive();
        EXPECT_EQ(outcome(task), "the selected coat does not belong to this dog.") << name;
    }
    // The refusal concerns the coat and not the breed, so the imported template is kept. No coat
    // is marked as verified, since none got through the membership check.
    EXPECT_TRUE(templates.templates().values.contains("beagle"));
    EXPECT_TRUE(templates.verifiedCoats().empty());
}

// Swaps the texture file between a matching and a wrong text of equal length. A refusal is not
// remembered, so the repaired file passes on the next request; a pass is remembered, so spoiling
// the file afterwards changes nothing.
TEST_F(Templates, AFailedTextureCheckRunsAgainAndAPassedOneDoesNot) {
    const std::string coat = firstCoat("beagle");
    const std::string id = "dog-beagle-" + coat;
    const auto path = texture("beagle", coat);
    const std::string good = "texture of beagle in " + coat;
    std::string bad = good;
    // Keeping the length means the size check passes and the digest has to find the difference.
    bad[0] = 'T'; // the same size, another digest
    dog_fixture::writeFile(path, bad);
    auto refused = prepare("beagle", coat);
    drive();
    EXPECT_EQ(outcome(refused), "the bundled " + id + " coat does not match its catalog.");
    EXPECT_TRUE(templates.templates().values.contains("beagle")) << "the template stays cached";
    EXPECT_TRUE(templates.verifiedCoats().empty());

    dog_fixture::writeFile(path, good);
    auto passed = prepare("beagle", coat);
    drive();
    ASSERT_EQ(outcome(passed), "ready");
    ASSERT_TRUE(passed.result().bytes) << "the verified bytes are handed to the material library";
    // Compares the bytes handed over with the file's text, which shows that they are the checked
    // content itself.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(passed.result().bytes->bytes().data()),
                          passed.result().bytes->size()),
              good);

    dog_fixture::writeFile(path, bad);
    auto later = prepare("beagle", coat);
    drive();
    EXPECT_EQ(outcome(later), "ready") << "a coat that passed is not checked again";
    // No check ran for this request, so there are no freshly read bytes to hand over.
    EXPECT_FALSE(later.result().bytes);
}

// The texture is sized before it is read: a terabyte (sparse) file is refused at once.
TEST_F(Templates, ATextureOfAnotherSizeIsRefusedUnread) {
    const std::string coat = firstCoat("labrador");
    // Grows the file to 2 to the power of 40 bytes. The shift is done in off_t because it would
    // overflow an int. The assertion stops the test if the file system refuses such a size, since
    // the rest would then prove nothing.
    ASSERT_EQ(truncate(texture("labrador", coat).c_str(), off_t{1} << 40), 0);
    auto task = prepare("labrador", coat);
    drive();
    EXPECT_EQ(outcome(task), "the bundled dog-labrador-" + coat + " coat does not match its catalog.");
}

// The dummy replaces the model and its catalogue entry together, so size and digest agree and the
// failure comes from the model reader.
TEST_F(Templates, AModelThatDoesNotImportIsNamedAndCachesNothing) {
    const std::string dummy = "not a scene file, but the one the catalogue describes";
    files.replaceModel("corgi", dummy);
    files.replaceModel("beagle", dummy);
    auto task = prepare("corgi", firstCoat("corgi"));
    drive();
    const std::string failure = outcome(task);
    // Only the start is fixed, because the rest is the reader's own reason.
    EXPECT_TRUE(failure.starts_with("the model reader could not import corgi.usdz: ")) << failure;
    EXPECT_TRUE(templates.templates().values.empty());
    EXPECT_FALSE(templates.catalog()) << "only an import that succeeds records the catalogue";

    files.replaceModel("corgi", dog_fixture::modelArchive("corgi"));
    auto again = prepare("corgi", firstCoat("corgi"));
    drive();
    EXPECT_EQ(outcome(again), "ready") << "the next request tries again";

    // The import on demand says the same.
    try {
        // The direct call must throw; reaching the next line is the failure.
        templates.templateFor("beagle");
        ADD_FAILURE() << "imported";
    } catch (const DogSkinProblem& problem) {
        // Cuts the reason out of the first failure and expects it again for the beagle. Both
        // breeds hold the same dummy text, so the messages may differ in the file name alone.
        const std::string reason = failure.substr(std::string("the model reader could not import corgi.usdz: ").size());
        EXPECT_EQ(problem.message(), "the model reader could not import beagle.usdz: " + reason);
    }
    EXPECT_FALSE(templates.templates().values.contains("beagle"));
}

// A failed read is not remembered, so writing the manifest back is enough for the next call to
// succeed. After that success the manifest can go, and the folder is still known.
TEST_F(Templates, ACatalogueThatCannotBeReadIsReadAgainNextTime) {
    std::filesystem::remove(files.manifestPath());
    EXPECT_THROW(templates.resources(), DogSkinProblem);
    EXPECT_FALSE(templates.catalog());
    files.write();
    EXPECT_EQ(templates.resources(), files.folder());
    // Remembered from here on: the folder is not read again.
    std::filesystem::remove(files.manifestPath());
    EXPECT_EQ(templates.resources(), files.folder());
}

// A real atlas picture as the coat's texture, its entry made to match.
platform::RGBA8Image writeAtlas(dog_fixture::Catalogue& files, const std::string& breed, const std::string& coat) {
    const auto path = files.folder() / DogSkinFormat::coatTextureFile(breed, coat);
    platform::RGBA8Image image;
    // Two by two pixels of four bytes each: red, green, blue and a dark grey, all fully opaque.
    // Four different pixels would show a swapped row or column after decoding.
    image.width = image.height = 2;
    image.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    platform::writePng(path, image);
    // The file is read back because the entry needs the size and digest of the encoded PNG, not of
    // the pixels.
    std::ifstream in(path, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), {});
    files.entry(breed)["coatTextures"][coat] = {{"file", DogSkinFormat::coatTextureFile(breed, coat)},
                                                {"sha256", dog_fixture::digest(png)},
                                                {"bytes", png.size()}};
    // The changed entry has to be on disk before a preparation starts, since the templates read
    // the catalogue from there and then remember it.
    files.write();
    return image;
}

// The material library takes the bytes the texture check verified and does not read the file again.
TEST_F(Templates, TheLibraryDecodesTheVerifiedBytesWithoutReadingTheFile) {
    const std::string coat = firstCoat("husky");
    const platform::RGBA8Image image = writeAtlas(files, "husky", coat);
    auto task = prepare("husky", coat);
    drive();
    ASSERT_EQ(outcome(task), "ready");
    const CoatAtlasFile atlas = task.result();
    // With the file gone, decoding can succeed only from the bytes carried in the result.
    std::filesystem::remove(texture("husky", coat));
    const platform::RGBA8Image decoded = readVerifiedAtlas(atlas);
    EXPECT_EQ(decoded.width, 2);
    // PNG is lossless, so the pixels must come back exactly as they were written.
    EXPECT_EQ(decoded.pixels, image.pixels);
}

// The whole preparation: the coat's skin material is made from the one read of the texture check.
TEST_F(Templates, PreparingForARigLeavesTheSkinMaterialMadeFromOneRead) {
    const std::string coat = firstCoat("corgi");
    const std::string id = "dog-corgi-" + coat;
    writeAtlas(files, "corgi", coat);
    // Declared before the task that holds a pointer to it, so it is destroyed after the task.
    CatMaterialLibrary library;
    auto task =
        platform::startTask(environment, templates.prepare("corgi", DogAppearance::coat("corgi", coat), &library));
    // Once the texture has passed its check the file goes: the library must not need it.
    for (;;) {
        // The same turns as drive(), written out so that the file can be removed between the
        // texture check and the steps after it.
        loop.runPending();
        // This may run in several rounds; removing a file that is already gone is no error.
        if (templates.verifiedCoats().contains(id)) std::filesystem::remove(texture("corgi", coat));
        if (work.queuedCount() == 0) break;
        work.runAll();
    }
    ASSERT_TRUE(task.isFinished());
    // Asking for the result rethrows a failure of the task, so a library that still wanted the
    // file would show up here.
    EXPECT_NO_THROW(task.result());
    EXPECT_TRUE(library.dogSkinMaterials().contains(id));
    EXPECT_EQ(templates.templates().order, std::vector<std::string>{"corgi"});
}

} // namespace
