// The generated dog model catalogue against the validation: every breed and coat of the build's
// resources passes with its real files, and the generated catalogue, edited one way at a time over
// dummy model files, gives each refusal's exact message.
#include "app/dog/DogSkinCatalog.h"

#include "app/modelkit/CatMaterialLibrary.h"
#include "tests/dog/DogSkinCatalogFixture.h"
#include "tests/dog/DogSkinRefusals.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tumbletoe;

DogSkinCatalog::PreparedCatalog generated() {
    const auto candidates = DogSkinCatalog::resourceCandidates();
    if (candidates.empty()) throw std::runtime_error("the test has no resource folder");
    return DogSkinCatalog::readCatalog(candidates);
}

TEST(GeneratedDogCatalogue, EveryBreedAndCoatPasses) {
    const auto catalog = generated();
    ASSERT_EQ(catalog.manifest.breeds.size(), DogMorphology::all().size());
    for (const auto& row : DogMorphology::all()) {
        const std::string breed(rawValue(row.breed));
        SCOPED_TRACE(breed);
        const DogSkinBreed entry = DogSkinCatalog::validatedDefinition(breed, catalog);
        ASSERT_EQ(entry.coatTextures.size(), row.coats.size());
        for (const auto& [coat, texture] : entry.coatTextures) {
            // The coat texture check: the file the catalogue names, of its size and digest.
            const auto path = DogSkinCatalog::file(catalog, texture.file);
            ASSERT_TRUE(path);
            const CoatAtlasFile atlas{*path, static_cast<std::uint64_t>(texture.bytes), texture.sha256, nullptr};
            const platform::RGBA8Image image = readVerifiedAtlas(atlas);
            EXPECT_EQ(image.width, 1024) << coat;
            EXPECT_EQ(image.height, 1024) << coat;
        }
    }
}

TEST(GeneratedDogCatalogue, EachRefusalOfTheEditedCatalogueHasItsMessage) {
    dog_fixture::Catalogue files(generated().folder);
    const auto outcome = [&](const std::string& breed) -> std::string {
        try {
            DogSkinCatalog::validatedDefinition(breed, DogSkinCatalog::readCatalog({files.resources()}));
            return "valid";
        } catch (const DogSkinProblem& problem) {
            return problem.message();
        }
    };
    for (const auto& row : DogMorphology::all()) EXPECT_EQ(outcome(std::string(rawValue(row.breed))), "valid");

    const auto original = files.manifest;
    for (const dog_refusals::Refusal& refusal : dog_refusals::breedRefusals(files.entry("golden-retriever"))) {
        SCOPED_TRACE(refusal.name);
        files.manifest = original;
        refusal.edit(files.entry("golden-retriever"));
        files.write();
        EXPECT_EQ(outcome("golden-retriever"), refusal.message);
    }

    files.manifest = original;
    files.manifest["breeds"].erase("golden-retriever");
    files.write();
    EXPECT_EQ(outcome("golden-retriever"), dog_refusals::structure("golden-retriever", "breed entry missing"));
}

} // namespace
