/*
 * Imports breed models and verifies coat textures, remembering both so that repeated requests cost
 * little. A surface request first gets the breed's template from the cache or from an import
 * shared with other callers, then matches the coat to the breed's entry and hashes the texture in
 * a background job. The catalogue, the template cache and the set of verified coats are the state
 * shared by the synchronous and the coroutine paths. Background jobs work on copies and return
 * values; members are written only after the co_await has resumed.
 */
#include "app/dog/DogSkinTemplates.h"

#include "app/modelkit/PetAssetPreparation.h"
#include "app/stage/PetBackgroundWork.h"
#include "app/stage/PetResourceLoading.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Sha256.h"
#include "platform/core/WholeFile.h"
#include "platform/scene/SceneFile.h"

#include <exception>
#include <system_error>
#include <utility>

namespace tumbletoe {

namespace {

std::string importFailure(const std::string& file, const char* reason) {
    return "the model reader could not import " + file + ": " + reason;
}

// The catalogue file's path, or the system's error for a name that leads outside the resources.
std::filesystem::path catalogPath(const DogSkinCatalog::PreparedCatalog& catalog, const std::string& relative) {
    if (auto path = DogSkinCatalog::file(catalog, relative)) return *path;
    throw platform::FileReadError(catalog.folder / relative, std::make_error_code(std::errc::invalid_argument));
}

// The catalogue (the known one, or read now) and the breed's validated entry.
struct Validated {
    DogSkinCatalog::PreparedCatalog catalog;
    DogSkinBreed definition;
};

// Reads the texture file and checks it against its entry: sized first, so that a file of another
// size is refused before a byte of it is read.
std::shared_ptr<const platform::FileBytes> verifiedTexture(const std::filesystem::path& path,
                                                           const DogSkinCoatTexture& entry, const std::string& coatID,
                                                           std::stop_token stop) {
    const std::string mismatch = "the bundled " + coatID + " coat does not match its catalog.";
    platform::OpenedFile opened = platform::OpenedFile::open(path);
    if (opened.size() != static_cast<std::uint64_t>(entry.bytes)) throw DogSkinProblem(mismatch);
    // Stops are honoured before the read and again before the hash, the two steps whose time grows
    // with the file.
    platform::throwIfStopRequested(stop);
    // Shared ownership lets the caller pass on the very bytes that were hashed, without a copy or
    // a second read.
    auto bytes = std::make_shared<const platform::FileBytes>(std::move(opened).read());
    platform::throwIfStopRequested(stop);
    if (platform::sha256Hex(bytes->bytes()) != entry.sha256) throw DogSkinProblem(mismatch);
    return bytes;
}

} // namespace

DogSkinTemplates::DogSkinTemplates() = default;

// No destructor runs at exit, so coroutines that hold the raw pointer stay valid to the end.
DogSkinTemplates& DogSkinTemplates::shared() {
    static DogSkinTemplates* templates = new DogSkinTemplates(); // lives for the process
    return *templates;
}

// Also called for its effect alone: once it returns, catalog_ is set and may be dereferenced.
std::filesystem::path DogSkinTemplates::resources() {
    if (!catalog_) catalog_ = DogSkinCatalog::readCatalog(candidates_());
    return catalog_->folder;
}

DogSkinTemplates::Template DogSkinTemplates::templateFor(const std::string& breed) {
    // The entry is copied out, so the caller's template survives a later eviction; the copy shares
    // ownership of the tree.
    if (const Template* cached = templates_.find(breed)) return *cached;
    resources();
    DogSkinBreed definition = DogSkinCatalog::validatedDefinition(breed, *catalog_);
    const std::filesystem::path path = catalogPath(*catalog_, definition.file);
    std::shared_ptr<platform::Entity> root;
    try {
        root = platform::SceneFile::load(path.string());
    } catch (const std::exception& error) {
        throw DogSkinProblem(importFailure(definition.file, error.what()));
    }
    // Our scene files carry no animations, so there is nothing to stop in the imported tree.
    Template made{std::move(root), std::move(definition)};
    // Reached only after a successful import, so a failure caches nothing and the next call tries
    // again.
    templates_.insert(made, breed);
    return made;
}

platform::Task<DogSkinTemplates::Template> DogSkinTemplates::prepareTemplate(DogSkinTemplates* self,
                                                                             std::string breed) {
    if (const Template* cached = self->templates_.find(breed)) co_return *cached;
    // importTemplate takes breed by value, so its coroutine frame owns the string even after this
    // closure is gone.
    auto operation = [self, breed] { return importTemplate(self, breed); };
    co_return co_await self->preparation_.value(breed, std::move(operation));
}

platform::Task<DogSkinTemplates::Template> DogSkinTemplates::importTemplate(DogSkinTemplates* self, std::string breed) {
    // The known catalogue, if any, and the candidates are taken here, on the main thread.
    std::optional<DogSkinCatalog::PreparedCatalog> known = self->catalog_;
    // Left empty when the catalogue is known, because the job then does not look at it.
    std::vector<std::filesystem::path> candidates = known ? std::vector<std::filesystem::path>() : self->candidates_();
    // Captures copies and no self, so the job cannot touch members off the main thread.
    auto validate = [known = std::move(known), candidates = std::move(candidates), breed]() {
        Validated validated;
        validated.catalog = known ? *known : DogSkinCatalog::readCatalog(candidates);
        validated.definition = DogSkinCatalog::validatedDefinition(breed, validated.catalog);
        return validated;
    };
    Validated validated = co_await PetBackgroundWork::run(std::move(validate));

    const std::string file = validated.definition.file;
    const std::filesystem::path path = catalogPath(validated.catalog, file);
    std::shared_ptr<platform::Entity> root;
    std::exception_ptr failure;
    try {
        root = co_await PetResourceLoading::entity(path);
    } catch (const platform::CancellationError&) {
        // Handled ahead of std::exception so that a cancellation is rethrown as it is and not
        // reported as an import problem.
        throw;
    } catch (const std::exception& error) {
        failure = std::make_exception_ptr(DogSkinProblem(importFailure(file, error.what())));
    }
    if (failure) std::rethrow_exception(failure);
    // A cancellation seen here leaves the catalogue and the cache as they were.
    co_await platform::checkCancellation();

    // Our scene files carry no animations, so there is nothing to stop in the imported tree.
    self->catalog_ = std::move(validated.catalog);
    // The catalogue and the definition are separate members of validated, so having moved the one
    // leaves the other intact.
    Template made{std::move(root), std::move(validated.definition)};
    self->templates_.insert(made, breed);
    co_return made;
}

// Not a coroutine itself: it moves its arguments into surfaceOf, whose frame then owns them across
// every suspension.
platform::Task<CoatAtlasFile> DogSkinTemplates::prepareSurface(std::string breed, CatCoat coat) {
    return surfaceOf(this, std::move(breed), std::move(coat));
}

platform::Task<CoatAtlasFile> DogSkinTemplates::surfaceOf(DogSkinTemplates* self, std::string breed, CatCoat coat) {
    // Held by value in this frame because textures and entry point into it; an eviction during a
    // later co_await cannot invalidate them.
    const Template made = co_await prepareTemplate(self, breed);
    co_await platform::checkCancellation();

    const std::string prefix = "dog-" + breed + "-";
    const auto& textures = made.definition.coatTextures;
    // For breed "a" the prefix is "dog-a-", so coat id "dog-a-b" looks up key "b". An id without
    // the prefix counts as not found.
    const auto entry = coat.id.starts_with(prefix) ? textures.find(coat.id.substr(prefix.size())) : textures.end();
    // The file name is compared too, so the entry found by key must also name the texture that
    // belongs to this id.
    if (entry == textures.end() || entry->second.file != "Coats/" + coat.id + ".png")
        throw DogSkinProblem("the selected coat does not belong to this dog.");

    // Guarantees a catalogue before the dereference below. Both ways of making a template set it
    // already, so this normally returns at once.
    self->resources();
    CoatAtlasFile atlas;
    atlas.path = catalogPath(*self->catalog_, entry->second.file);
    atlas.byteCount = static_cast<std::uint64_t>(entry->second.bytes);
    atlas.sha256 = entry->second.sha256;

    // For a coat that passed before, atlas.bytes is not assigned and only the path, size and
    // digest are filled in. Overlapping first requests for one coat can each run the check, since
    // the id is recorded after it passes.
    if (!self->verifiedCoats_.contains(coat.id)) {
        auto check = [path = atlas.path, texture = entry->second, id = coat.id](std::stop_token stop) {
            return verifiedTexture(path, texture, id, stop);
        };
        atlas.bytes = co_await PetBackgroundWork::run(std::move(check));
        // A failed check throws before this line, so the coat is checked again next time.
        self->verifiedCoats_.insert(coat.id);
    }
    // A cancellation seen here still leaves the coat recorded, so a later call skips the hash.
    co_await platform::checkCancellation();
    co_return atlas;
}

platform::Task<void> DogSkinTemplates::prepare(std::string breed, CatCoat coat, CatMaterialLibrary* materials) {
    return prepareOf(this, std::move(breed), std::move(coat), materials);
}

platform::Task<void> DogSkinTemplates::prepareOf(DogSkinTemplates* self, std::string breed, CatCoat coat,
                                                 CatMaterialLibrary* materials) {
    // The coat is copied into the call outside the co_await expression (see Task.h).
    auto surface = surfaceOf(self, breed, coat);
    // Both atlas and coat stay in this frame until the library's task has finished. If the surface
    // fails, the library is not called.
    const CoatAtlasFile atlas = co_await std::move(surface);
    co_await materials->prepareDogSkinMaterial(coat, atlas);
}

void DogSkinTemplates::installAsBreedSurfacePreparation() {
    // The lambda calls shared() when it runs, so installing it does not yet create the templates.
    PetAssetPreparation::setBreedSurfacePreparation(
        [](const std::string& breed, const CatCoat& coat) { return shared().prepareSurface(breed, coat); });
}

} // namespace tumbletoe
