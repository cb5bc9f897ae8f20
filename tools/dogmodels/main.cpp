// Writes the dog's breed models, coat atlases and their catalogue into the given "PetModels"
// folder: Coats/dog-<breed>-<coat>.png, <breed>.usdz and last manifest.json, each file replaced
// atomically. Then reads the folder back through the program's own catalogue validation, breed by
// breed, and fails when any breed or coat is refused.
#include "tools/dogmodels/DogModelBuilder.h"

#include "app/dog/DogSkinCatalog.h"
#include "app/modelkit/DogAppearance.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Sha256.h"
#include "platform/scene/Image.h"
#include "platform/scene/SceneFile.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tumbletoe;

// Reads in binary so that the size and digest taken from the result match the bytes on disk.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hexDigest(const std::string& bytes) {
    return platform::sha256Hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

} // namespace

// Exit status is 2 for a wrong argument count, 1 for any standard exception thrown in the work
// below, and 0 once the finished folder has been checked.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <PetModels folder>\n", argv[0]);
        return 2;
    }
    try {
        const fs::path folder = argv[1];
        fs::create_directories(folder / DogSkinFormat::coatsFolder);

        // Each coat and each breed is independent: paint and build them side by side.
        struct CoatJob {
            // breed and coat are the keys that later find the catalogue entry; file is the
            // texture's path relative to the output folder.
            std::string breed, coat, file;
            // Carries no value, only completion or the exception the painting task threw.
            std::future<void> done;
        };
        // Futures from std::async wait in their destructors, so if an exception leaves this block,
        // tasks already started still finish before the handler runs.
        std::vector<CoatJob> coats;
        for (const DogMorphology& breed : DogMorphology::all()) {
            const std::string id(rawValue(breed.breed));
            for (const std::string& color : breed.coats) {
                const std::string file = DogSkinFormat::coatTextureFile(id, color);
                // The strings are captured by copy because id, color and file belong to loop
                // iterations that end while the task may still be running.
                coats.push_back({id, color, file, std::async(std::launch::async, [folder, id, color, file] {
                                     platform::writePng(folder / file,
                                                        DogModels::paintAtlas(DogAppearance::coat(id, color)));
                                 })});
            }
        }
        std::vector<std::future<DogModels::BreedModel>> models;
        // Here breed is captured by reference, so the table behind all() must outlive the tasks.
        for (const DogMorphology& breed : DogMorphology::all())
            models.push_back(std::async(std::launch::async, [&breed] { return DogModels::buildBreed(breed); }));

        DogSkinManifest manifest;
        manifest.version = DogSkinFormat::version;
        // models was filled in the order of all(), so index b names the same breed in both.
        for (std::size_t b = 0; b < models.size(); ++b) {
            DogModels::BreedModel model = models[b].get();
            // Size and digest come from this in-memory archive, not from the file, so write() must
            // produce the same bytes for the same layer and inner name.
            const std::string archive = platform::UsdzWriter::archive(model.layer, "dog.usda");
            const fs::path path = folder / model.entry.file;
            platform::UsdzWriter::write(model.layer, path.string(), "dog.usda");
            model.entry.bytes = static_cast<std::int64_t>(archive.size());
            model.entry.sha256 = hexDigest(archive);
            manifest.breeds[std::string(rawValue(DogMorphology::all()[b].breed))] = std::move(model.entry);
        }
        // Runs after the breed loop because at() throws for a breed that has no entry yet.
        for (CoatJob& job : coats) {
            // Waits for the PNG to be written and rethrows a failure, so it must precede the read.
            job.done.get();
            const std::string bytes = readAll(folder / job.file);
            DogSkinCoatTexture& texture = manifest.breeds.at(job.breed).coatTextures[job.coat];
            texture.file = job.file;
            texture.bytes = static_cast<std::int64_t>(bytes.size());
            texture.sha256 = hexDigest(bytes);
        }
        platform::AtomicWriteOptions readable;
        readable.mode = 0644;
        readable.exactMode = true;
        const auto written = platform::writeFileAtomically(folder / DogSkinFormat::manifestFile,
                                                           DogModels::manifestText(manifest), readable);
        if (!written) throw std::runtime_error("the catalogue could not be written: " + written.reason());

        // The program's own checks over what was written.
        const auto catalog = DogSkinCatalog::readCatalog({folder.parent_path()});
        // The result is dropped: a refusal counts only as an exception, which ends in status 1.
        for (const auto& [id, breed] : manifest.breeds) DogSkinCatalog::validatedDefinition(id, catalog);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dog models: %s\n", error.what());
        return 1;
    }
}
