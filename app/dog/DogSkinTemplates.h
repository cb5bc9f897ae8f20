#pragma once

// The dog breeds' skin templates: a breed's model is imported only after its catalogue entry and
// its model file's size and digest have been validated (DogSkinCatalog.h); the imported tree is a
// template that every dog skin of the breed clones and binds to its rig's joints. The templates of
// the three most recently used breeds are kept.
//
// Two ways to a template: templateFor() on demand, wholly on the main thread (digest included),
// for a breed not prepared or evicted since; and prepare(), which the dog's appearance preparation
// runs before a rig is built: catalogue reading, validation and digests on background work, the
// import loaded on background work too, one run per breed for every caller at once, then the coat
// checked against the breed and its texture file verified once per process, and the coat's skin
// material made ready.
//
// Main thread only, except the background jobs, which only compute and return values. State lives
// for the object's life; the program's is shared(), for the whole process.

#include "app/dog/DogSkinCatalog.h"
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/modelkit/PetPreparationWork.h"
#include "app/modelkit/RecentResourceCache.h"
#include "platform/core/Task.h"
#include "platform/scene/Entity.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tumbletoe {

class DogSkinTemplates {
public:
    // One breed's imported tree (never added to a scene: skins clone it) and its validated entry.
    // Copies share the tree.
    struct Template {
        std::shared_ptr<const platform::Entity> root;
        DogSkinBreed definition;
    };

    static constexpr std::ptrdiff_t templateLimit = 3;

    DogSkinTemplates();
    DogSkinTemplates(const DogSkinTemplates&) = delete;
    DogSkinTemplates& operator=(const DogSkinTemplates&) = delete;

    // The program's templates, made on first use.
    static DogSkinTemplates& shared();

    // Where the catalogue is looked for; the application's resource folder unless a test says
    // otherwise. Read when the catalogue has not been read yet.
    using Candidates = std::function<std::vector<std::filesystem::path>()>;
    void setCandidates(Candidates candidates) { candidates_ = std::move(candidates); }

    // The catalogue's "PetModels" folder: the remembered one, or the catalogue read now from the
    // candidates and remembered with its decoded content. A failure remembers nothing, so the next
    // call reads again. Throws what DogSkinCatalog::readCatalog throws.
    std::filesystem::path resources();
    // The remembered catalogue, once read (by resources() or by a preparation's import); never
    // forgotten afterwards.
    const std::optional<DogSkinCatalog::PreparedCatalog>& catalog() const { return catalog_; }

    // The breed's template: the cached one (now the most recently used), or validated and imported
    // here and now and cached. Throws DogSkinProblem ("the model reader could not import <file>:
    // <reason>" when the validated file does not import) or FileReadError.
    Template templateFor(const std::string& breed);

    // Makes the breed's template and the coat's texture ready for a rig and returns the coat's
    // atlas file, with the bytes just verified when the texture check ran (then the material
    // library need not read the file again). In order: the template (cached, or prepared once for
    // all overlapping callers: catalogue and validation in one background job, the import in
    // another); the coat's membership of the breed ("the selected coat does not belong to this
    // dog."); the texture file's size (taken before anything is read) and SHA-256 against its
    // entry, unless the coat passed before in this object's life ("the bundled <coat id> coat does
    // not match its catalog."). Throws those problems, FileReadError, or CancellationError (never
    // wrapped) when the awaiting task is cancelled.
    platform::Task<CoatAtlasFile> prepareSurface(std::string breed, CatCoat coat);

    // prepareSurface, then the coat's skin material prepared in the library, so that a skin
    // applying the coat finds it without loading the texture.
    platform::Task<void> prepare(std::string breed, CatCoat coat, CatMaterialLibrary* materials);

    // Installs shared().prepareSurface as the dog's share of a pet's appearance preparation
    // (PetAssetPreparation::setBreedSurfacePreparation). Called once by the program at start.
    static void installAsBreedSurfacePreparation();

    const RecentResourceCache<std::string, Template>& templates() const { return templates_; }
    const std::set<std::string>& verifiedCoats() const { return verifiedCoats_; }
    bool isPreparing(const std::string& breed) const { return preparation_.isRunning(breed); }

private:
    Candidates candidates_ = DogSkinCatalog::resourceCandidates;

    // Coroutines over a pointer to this object, which outlives its tasks (the shared one lives for
    // the process; a test's outlives its loop's work).
    static platform::Task<Template> prepareTemplate(DogSkinTemplates* self, std::string breed);
    static platform::Task<Template> importTemplate(DogSkinTemplates* self, std::string breed);
    static platform::Task<CoatAtlasFile> surfaceOf(DogSkinTemplates* self, std::string breed, CatCoat coat);
    static platform::Task<void> prepareOf(DogSkinTemplates* self, std::string breed, CatCoat coat,
                                          CatMaterialLibrary* materials);

    RecentResourceCache<std::string, Template> templates_{templateLimit};
    std::optional<DogSkinCatalog::PreparedCatalog> catalog_;
    PetPreparationWork<Template> preparation_;
    std::set<std::string> verifiedCoats_;
};

} // namespace tumbletoe
