// The preparation of a pet's appearance on the manual loop and background work, over a material
// library made from stand-in fur fields (nothing but the coats' own images is painted).
#include "app/modelkit/PetAssetPreparation.h"

#include "app/modelkit/CatBuildError.h"
#include "app/modelkit/CatCoatPainting.h"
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
using Semantic = platform::TextureResource::Semantic;
using Texture = Library::Texture;
using PetAssetPreparation::PreparedAppearance;

using test_modelkit::catCoat;
using test_modelkit::standInLibrary;
using test_modelkit::tiny;

// Sets the three appearance fields and leaves the rest at their defaults. When two results of this
// helper are compared with ==, a difference can therefore only come from species, breed or coat.
PetRendererConfiguration appearance(std::string species, std::string breed, std::string coat) {
    PetRendererConfiguration configuration;
    configuration.species = std::move(species);
    configuration.breed = std::move(breed);
    configuration.coat = std::move(coat);
    return configuration;
}

// A small coat atlas and what a catalogue would say of it.
struct AtlasFile : test_modelkit::AtlasFile {
    AtlasFile() : test_modelkit::AtlasFile("prepared-atlas", 31) {}
};

// What a dog model's surface preparation would do: one background job (reading its model file),
// then the atlas, or the dog model's error.
struct DogModelError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The record shared by a test and the fake surface preparation. The test sets `atlas` or `failure`
// beforehand and reads `asked` and `finished` afterwards. It is held by shared_ptr because the
// installed hook, the coroutine and its background job each keep a copy and may end at different
// times.
struct SurfaceCalls {
    CoatAtlasFile atlas;
    std::optional<std::string> failure;
    std::vector<std::pair<std::string, CatCoat>> asked;
    int finished = 0;

    // Each call adds to `asked` when it starts and to `finished` when it ends, so one entry with
    // `finished` at 0 means a call is under way. A test that starts over must reset both: an
    // emptied `asked` beside an old count of 1 would hide the next call.
    bool running() const { return asked.size() > static_cast<std::size_t>(finished); }
};

// The parameters are taken by value so that they live in the coroutine's frame. References to the
// hook's arguments could dangle once the coroutine suspends.
platform::Task<CoatAtlasFile> breedSurface(std::shared_ptr<SurfaceCalls> calls, std::string breed, CatCoat coat) {
    calls->asked.emplace_back(breed, coat);
    // Counts the call as finished however the coroutine ends: with the atlas, with an exception
    // from the job, or by its frame being destroyed after a cancellation. The reference stays
    // valid because this local is destroyed before the `calls` parameter.
    struct Finish {
        SurfaceCalls& calls;
        ~Finish() { ++calls.finished; }
    } finish{*calls};
    // Captures the shared_ptr and not the coroutine's locals, so the job can still run after the
    // coroutine is gone. `failure` is read when the job runs, so a test may set it at any time
    // before that.
    auto read = [calls](std::stop_token) {
        if (calls->failure) throw DogModelError(*calls->failure);
        return calls->atlas;
    };
    co_return co_await platform::runInBackground(std::move(read));
}

// Runs preparations by hand: nothing advances until a test turns the loop or runs the queued jobs,
// so a test can stop between any two steps. The order of the members matters, since `work` is
// built on `loop` and `environment` holds pointers to both. The cached library, the surface hook
// and the row observer are process-wide, so they are put back when the fixture goes.
struct Preparation : testing::Test {
    platform::ManualMainLoop loop;
    platform::ManualBackgroundWork work{loop};
    platform::TaskEnvironment environment{&loop, &work};
    AtlasFile atlas;
    std::shared_ptr<SurfaceCalls> surface = std::make_shared<SurfaceCalls>();

    Preparation() {
        Library::setCached(standInLibrary());
        surface->atlas = atlas.file;
    }
    ~Preparation() override {
        // Drops the hook, which holds a share of `surface`, and any observer a test left behind.
        // An observer that throws would otherwise break the painting of textures in the next test.
        PetAssetPreparation::setBreedSurfacePreparation({});
        CatTextureImages::detail::observeTextureRows({});
        Library::setCached(nullptr);
    }

    void installSurface() {
        // Copied to a local so that the lambda captures the pointer itself. Capturing the member
        // would capture `this`, and the hook sits in a process-wide slot that does not depend on
        // the fixture's lifetime.
        std::shared_ptr<SurfaceCalls> calls = surface;
        PetAssetPreparation::setBreedSurfacePreparation(
            [calls](const std::string& breed, const CatCoat& coat) { return breedSurface(calls, breed, coat); });
    }

    platform::TaskHandle<std::optional<PreparedAppearance>> start(PetRendererConfiguration configuration) {
        return platform::startTask(environment, PetAssetPreparation::prepare(std::move(configuration)));
    }

    // One turn of the loop, then the background jobs it queued.
    void step() {
        // The loop goes first because a coroutine's turn is what queues jobs. Anything those jobs
        // post back waits for the next step, which makes one step the smallest stretch the
        // cancellation sweep can stop after.
        loop.runPending();
        work.runAll();
    }
    void settle() {
        // Looks at both counts, because a posted turn can queue a job and a job can post a turn.
        // The cap of 1000 rounds turns an endless exchange into an unfinished handle, which
        // failureOf() reports as "waiting", instead of a hang.
        for (int round = 0; round < 1000 && (loop.postedCount() || work.queuedCount()); ++round) step();
        loop.runPending();
    }
};

// Turns an outcome into a word, so that a failed comparison prints what really happened. An
// unfinished handle is answered before result() is asked for. The specific errors are caught
// before std::exception: DogModelError derives from it and would otherwise lose its prefix.
std::string failureOf(const platform::TaskHandle<std::optional<PreparedAppearance>>& handle) {
    if (!handle.isFinished()) return "waiting";
    try {
        handle.result();
        return "none";
    } catch (const platform::CancellationError&) {
        return "cancelled";
    } catch (const CatBuildError& error) {
        // Tells apart just the one code: a CatBuildError with any other code reads as
        // "invalidMesh".
        return error.code() == CatBuildError::textureCreation ? "textureCreation" : "invalidMesh";
    } catch (const DogModelError& error) {
        return std::string("dog model: ") + error.what();
    } catch (const std::exception& error) {
        return error.what();
    }
}

// The same materials, role by role: tints, scales and the pictures of their textures.
void expectSamePalette(const CatPalette& prepared, const CatPalette& expected) {
    // Equal sizes together with the presence of each expected role mean that the two palettes have
    // the same roles. A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(prepared.size(), expected.size());
    for (const auto& [role, material] : expected) {
        SCOPED_TRACE(static_cast<int>(role));
        ASSERT_TRUE(prepared.contains(role));
        const platform::PhysicallyBasedMaterial& made = prepared.at(role);
        EXPECT_EQ(made.baseColor.tint, material.baseColor.tint);
        EXPECT_EQ(made.roughness.scale, material.roughness.scale);
        // Settles that both textures are null or both are set, so testing the expected one below
        // is enough before dereferencing either.
        ASSERT_EQ(made.baseColor.texture == nullptr, material.baseColor.texture == nullptr);
        if (material.baseColor.texture) {
            EXPECT_EQ(made.baseColor.texture->name(), material.baseColor.texture->name());
            // Compares pixels and not pointers, since the two palettes come from separate
            // libraries that each made their own textures.
            EXPECT_EQ(made.baseColor.texture->image().pixels, material.baseColor.texture->image().pixels);
        }
    }
}

TEST(AppearanceNames, IdentifierPerSpecies) {
    const struct {
        PetRendererConfiguration configuration;
        std::string identifier;
    } cases[] = {
        {appearance("human", "corgi", "calico"), "human-baby"},
        {appearance("human", "golden-retriever", "baby"), "human-baby"},
        {appearance("dog", "golden-retriever", "cream"), "dog-golden-retriever-cream"},
        {appearance("dog", "corgi", "red-white"), "dog-corgi-red-white"},
        {appearance("cat", "corgi", "calico"), "calico"},
        // Taken as given: anything but "dog" and "human" names its coat.
        {appearance("parrot", "corgi", "plaid"), "plaid"},
        {appearance("Dog", "corgi", "tricolor"), "tricolor"},
    };
    // The configurations go in without being normalised. The species is matched exactly, so "Dog"
    // does not give "dog-corgi-tricolor" but falls through to its bare coat, "tricolor", and the
    // breed plays no part.
    for (const auto& row : cases) {
        EXPECT_EQ(PetAssetPreparation::identifier(row.configuration), row.identifier)
            << row.configuration.species << " " << row.configuration.breed << " " << row.configuration.coat;
    }
}

TEST(AppearanceNames, TheFallbackAndVisitingCoatsAreTheTablesOwn) {
    // Later tests rely on these two ids as literals: an unknown cat coat is prepared as
    // "orange-tabby", and a dog's reservation also holds "grey-tabby".
    EXPECT_EQ(PetAssetPreparation::fallbackCoat(), catCoat("orange-tabby"));
    EXPECT_EQ(PetAssetPreparation::visitingCatCoat(), catCoat("grey-tabby"));
}

TEST(AppearanceNames, NormalisationGivesTheSettingsFormOfTheAppearance) {
    // The species is settled first, then the breed, then the coat against both. "Dog" with
    // "tricolor" becomes a cat, and as tricolor is no cat coat it ends as orange-tabby. A dog
    // "poodle" in "cream" first becomes a golden retriever, which has cream, so the coat survives.
    // A cat keeps a known breed, here "beagle", although it has no use for its coat.
    const struct {
        PetRendererConfiguration given;
        PetRendererConfiguration normalized;
    } cases[] = {
        {appearance("cat", "golden-retriever", "calico"), appearance("cat", "golden-retriever", "calico")},
        {appearance("parrot", "beagle", "calico"), appearance("cat", "beagle", "calico")},
        {appearance("Dog", "corgi", "tricolor"), appearance("cat", "corgi", "orange-tabby")},
        {appearance("", "", ""), appearance("cat", "golden-retriever", "orange-tabby")},
        {appearance("cat", "corgi", "plaid"), appearance("cat", "corgi", "orange-tabby")},
        {appearance("dog", "corgi", "tricolor"), appearance("dog", "corgi", "tricolor")},
        // A colour the breed lacks is the breed's first; an unknown breed the default one.
        {appearance("dog", "corgi", "cream"), appearance("dog", "corgi", "red-white")},
        {appearance("dog", "poodle", "cream"), appearance("dog", "golden-retriever", "cream")},
        {appearance("dog", "husky", "calico"), appearance("dog", "husky", "silver-white")},
        // The baby keeps a cat coat it is given (it wears none); any other coat becomes "baby".
        {appearance("human", "corgi", "calico"), appearance("human", "corgi", "calico")},
        {appearance("human", "corgi", "plaid"), appearance("human", "corgi", "baby")},
    };
    for (const auto& row : cases) {
        const PetRendererConfiguration made = PetAssetPreparation::normalized(row.given);
        EXPECT_EQ(made, row.normalized) << row.given.species << " " << row.given.breed << " " << row.given.coat
                                        << " gave " << made.species << " " << made.breed << " " << made.coat;
    }

    // Nothing but the appearance changes.
    PetRendererConfiguration full = appearance("fox", "poodle", "plaid");
    full.name = "Biscuit";
    full.quality = "economy";
    full.size = 1.6;
    full.volume = 0.9;
    full.careMood = "unwell";
    full.automaticActivities = std::vector<std::string>{"nap"};
    full.baby.outfit = "no-such-outfit";
    full.babyMeltdown = true;
    full.seasonalPlacement = "desktop";
    full.iconTargets = {{3, 4}};
    // Starts as a copy of the full configuration, so the comparison also covers the fields that
    // were given unusual values. Even an outfit that does not exist must come back untouched.
    PetRendererConfiguration expected = full;
    expected.species = "cat";
    expected.breed = "golden-retriever";
    expected.coat = "orange-tabby";
    EXPECT_EQ(PetAssetPreparation::normalized(full), expected);
}

TEST_F(Preparation, TheBabyNeedsNothingAndLeavesTheLibraryAlone) {
    // With no library cached, a baby that wrongly asked for one would show up below as a cached
    // library or as one being prepared.
    Library::setCached(nullptr);
    auto baby = start(appearance("human", "corgi", "calico"));
    // One turn of the loop and no background run: the baby must finish without waiting for a job,
    // and a job queued by mistake would still be counted at the end.
    loop.runPending();
    ASSERT_TRUE(baby.isFinished());
    ASSERT_EQ(failureOf(baby), "none");
    EXPECT_EQ(baby.result(), std::nullopt);
    EXPECT_EQ(Library::cached(), nullptr);
    EXPECT_FALSE(Library::isPreparingShared());
    EXPECT_EQ(work.queuedCount(), 0u);
}

TEST_F(Preparation, ACatsPaletteIsPreparedAndReservedForTheCoatItWears) {
    const struct {
        std::string coat;
        std::string prepared;
    } cases[] = {
        {"calico", "calico"},
        // Not in the table (a configuration that was not normalised): the orange tabby.
        {"plaid", "orange-tabby"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.coat);
        // A fresh library for each row, so that the reservation and the recent list hold nothing
        // from the row before. The plain pointer is fetched again because it belongs to the
        // library just cached.
        Library::setCached(standInLibrary());
        Library* library = Library::cached();
        auto preparing = start(appearance("cat", "corgi", row.coat));
        settle();
        ASSERT_EQ(failureOf(preparing), "none");
        const std::optional<PreparedAppearance> prepared = preparing.result();
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->materials, library);
        ASSERT_EQ(library->paletteReservations.size(), 1u);
        // The reservation must name the coat that was really made. If it held "plaid" while the
        // palette is filed under "orange-tabby", it would protect nothing from being trimmed.
        EXPECT_EQ(library->paletteReservations.at(prepared->paletteReservation), std::set<std::string>{row.prepared});
        EXPECT_EQ(library->recentPalettes(), std::vector<std::string>{row.prepared});

        // A second library that never went through the preparation serves as the yardstick: its
        // palette() makes the same coat directly.
        const auto other = standInLibrary();
        expectSamePalette(library->palettes().at(row.prepared), other->palette(catCoat(row.prepared)));

        PetAssetPreparation::release(*prepared);
        EXPECT_TRUE(library->paletteReservations.empty());
    }
}

TEST_F(Preparation, ADogReservesItsCoatAndTheVisitingCatAndPreparesItsSkin) {
    const CatCoat coat = DogAppearance::coat("golden-retriever", "cream");
    // The order matters: once installed, the hook stays for the rest of the test. Going without it
    // first also means that `asked` holds exactly one call when the second pass checks it.
    for (const bool withSurface : {false, true}) {
        SCOPED_TRACE(withSurface ? "with the breed's surface" : "without a breed surface");
        Library::setCached(standInLibrary());
        Library* library = Library::cached();
        if (withSurface) installSurface();
        auto preparing = start(appearance("dog", "golden-retriever", "cream"));
        settle();
        ASSERT_EQ(failureOf(preparing), "none");
        const std::optional<PreparedAppearance> prepared = preparing.result();
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->materials, library);
        EXPECT_EQ(library->paletteReservations.at(prepared->paletteReservation),
                  (std::set<std::string>{coat.id, "grey-tabby"}));

        const auto other = standInLibrary();
        expectSamePalette(library->palettes().at(coat.id), other->palette(coat));
        expectSamePalette(library->palettes().at("grey-tabby"), other->palette(catCoat("grey-tabby")));

        if (withSurface) {
            ASSERT_EQ(surface->asked.size(), 1u);
            EXPECT_EQ(surface->asked[0].first, "golden-retriever");
            EXPECT_EQ(surface->asked[0].second, coat);
            ASSERT_TRUE(library->dogSkinMaterials().contains(coat.id));
            // Finding the atlas picture's own pixels here shows that the atlas returned by the
            // background job travelled through the preparation into the library's skin for this
            // coat.
            EXPECT_EQ(library->dogSkinMaterials().at(coat.id).baseColor.texture->image().pixels, atlas.picture.pixels);
        } else {
            EXPECT_TRUE(library->dogSkinMaterials().empty());
        }
        PetAssetPreparation::release(*prepared);
    }
}

TEST_F(Preparation, CancellingAtAnyPointLandsNothingAndReleasesTheReservation) {
    installSurface();
    bool finishedUncancelled = false;
    int cancelledWhileReserved = 0;
    int cancelledDuringSkin = 0;
    // Each pass runs one step more than the last and then cancels, beginning with a cancellation
    // before any step. The sweep ends when a preparation finishes by itself, so each step boundary
    // before that has been tried. The limit of 200 only stops a preparation that never finishes.
    for (int steps = 0; steps < 200 && !finishedUncancelled; ++steps) {
        SCOPED_TRACE(steps);
        // A new library each time, because palettes left by an earlier pass could shorten this one
        // and shift the points at which it is cancelled.
        Library::setCached(standInLibrary());
        Library* library = Library::cached();
        surface->asked.clear();
        surface->finished = 0;
        auto preparing = start(appearance("dog", "corgi", "tricolor"));
        for (int i = 0; i < steps; ++i) step();
        if (preparing.isFinished()) {
            ASSERT_EQ(failureOf(preparing), "none");
            // The flag is part of the loop's condition, so this `continue` ends the sweep.
            finishedUncancelled = true;
            continue;
        }
        // Both counters are taken before cancel(), while the reservation and the surface call can
        // still be seen.
        if (!library->paletteReservations.empty()) ++cancelledWhileReserved;
        if (surface->running()) ++cancelledDuringSkin;
        preparing.cancel();
        // The cancellation has to travel through the loop before the handle finishes and the
        // reservation is released, so the outcome is read after settling.
        settle();
        EXPECT_EQ(failureOf(preparing), "cancelled");
        EXPECT_TRUE(library->paletteReservations.empty());
    }
    EXPECT_TRUE(finishedUncancelled);
    // Without these counts the sweep could pass by never cancelling at the moments that matter.
    // More than three of the stops must fall while a reservation is held, and at least one while
    // the surface call is under way.
    EXPECT_GT(cancelledWhileReserved, 3);
    EXPECT_GT(cancelledDuringSkin, 0);
}

TEST_F(Preparation, FailuresComeThroughUnchangedAndReleaseTheReservation) {
    // The breed's surface fails.
    installSurface();
    surface->failure = "The dog model could not load: the model file is missing.";
    Library* library = Library::cached();
    auto dog = start(appearance("dog", "beagle", "tricolor"));
    settle();
    // The "dog model: " prefix comes from failureOf() and appears only if the exception is still a
    // DogModelError, so this checks the type as well as the message.
    EXPECT_EQ(failureOf(dog), "dog model: The dog model could not load: the model file is missing.");
    EXPECT_TRUE(library->paletteReservations.empty());

    // The coat's palette cannot be made (a face fur grain of the wrong size).
    Library::setCached(standInLibrary({{0.0f, 0.0f, 0.0f}, 2, 0.25f}));
    library = Library::cached();
    auto cat = start(appearance("cat", "beagle", "calico"));
    settle();
    EXPECT_EQ(failureOf(cat), "textureCreation");
    EXPECT_TRUE(library->paletteReservations.empty());

    // The library itself cannot be made: nothing is reserved anywhere.
    Library::setCached(nullptr);
    // With nothing cached, the preparation has to build the library itself, and the observer
    // throws as soon as a texture row is reported. The failed library must not be left in the
    // cache.
    CatTextureImages::detail::observeTextureRows([](int) { throw std::runtime_error("the painter failed"); });
    auto first = start(appearance("cat", "beagle", "calico"));
    settle();
    EXPECT_EQ(failureOf(first), "the painter failed");
    EXPECT_EQ(Library::cached(), nullptr);
}

TEST_F(Preparation, OverlappingPreparationsHoldTheirOwnReservationsUntilEachIsReleased) {
    Library* library = Library::cached();
    // Both are started before the loop turns once, so they overlap from the beginning: one coat
    // and one palette, but two reservations.
    auto first = start(appearance("cat", "corgi", "calico"));
    auto second = start(appearance("cat", "corgi", "calico"));
    settle();
    ASSERT_EQ(failureOf(first), "none");
    ASSERT_EQ(failureOf(second), "none");
    const PreparedAppearance one = *first.result();
    const PreparedAppearance two = *second.result();
    EXPECT_NE(one.paletteReservation, two.paletteReservation);
    EXPECT_EQ(library->paletteReservations.size(), 2u);

    // As many newer palettes as the cache keeps, all held by another holder: with the calico the
    // cache is one over, and only a reservation keeps the calico.
    std::set<std::string> others;
    for (const CatCoat& coat : CatCoat::all()) {
        if (coat.id != "calico" && coat.id != "grey-tabby" && others.size() < Library::paletteCacheLimit)
            others.insert(coat.id);
    }
    ASSERT_EQ(others.size(), Library::paletteCacheLimit);
    // Reserved before the palettes are made, so that trimming cannot drop one of them while the
    // rest are added. That leaves the calico as the one palette whose fate depends on the two
    // preparations.
    library->paletteReservations[platform::Uuid::random()] = others;
    for (const std::string& id : others) library->palette(catCoat(id));
    EXPECT_EQ(library->palettes().size(), Library::paletteCacheLimit + 1);

    PetAssetPreparation::release(one);
    // A second release of the same reservation must do nothing. If releases were counted by coat
    // and not by reservation id, this one would take away the second preparation's hold on the
    // calico.
    PetAssetPreparation::release(one);
    EXPECT_TRUE(library->palettes().contains("calico")) << "the second preparation still holds it";
    EXPECT_TRUE(library->paletteReservations.contains(two.paletteReservation));

    PetAssetPreparation::release(two);
    // The one left is the other holder's. The calico is then the only palette without a holder, so
    // trimming from the limit plus one down to the limit has to drop it.
    EXPECT_EQ(library->paletteReservations.size(), 1u);
    EXPECT_FALSE(library->palettes().contains("calico")) << "the release trims the cache";
    EXPECT_EQ(library->palettes().size(), Library::paletteCacheLimit);
}

} // namespace

} // namespace tumbletoe
