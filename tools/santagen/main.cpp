// Writes the Santa flight's scene and its catalogue into the given "Seasonal" folder:
// santa-flight.usdz, then manifest.json with the size and digest of what was written, each file
// replaced atomically. Then reads the folder back as the program does (catalogue checks, size and
// digest, import) and binds a flight rig to it, and fails when anything is refused.
#include "tools/santagen/SantaSceneBuilder.h"

#include "app/seasonal/santa/SantaFlightRig.h"
#include "app/seasonal/santa/SantaScene.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Sha256.h"
#include "platform/scene/Entity.h"
#include "platform/scene/SceneFile.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
    using namespace tumbletoe;
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Seasonal folder>\n", argv[0]);
        return 2;
    }
    try {
        const fs::path folder = argv[1];
        fs::create_directories(folder);

        SantaGen::Scene scene = SantaGen::build();
        const std::string archive = platform::UsdzWriter::archive(scene.layer, "santa.usda");
        platform::UsdzWriter::write(scene.layer, (folder / SantaFormat::sceneFile).string(), "santa.usda");
        scene.manifest.bytes = static_cast<std::int64_t>(archive.size());
        scene.manifest.sha256 =
            platform::sha256Hex({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
        platform::AtomicWriteOptions readable;
        readable.mode = 0644;
        readable.exactMode = true;
        const auto written = platform::writeFileAtomically(folder / SantaFormat::manifestFile,
                                                           SantaGen::manifestText(scene.manifest), readable);
        if (!written) throw std::runtime_error("the catalogue could not be written: " + written.reason());

        // The program's own checks over what was written.
        const SantaScene::ValidatedAsset asset = SantaScene::verifiedAsset({folder.parent_path()});
        const std::optional<SantaScene::Template> prepared =
            SantaScene::Template{platform::SceneFile::load(asset.url.string()), asset.manifest};
        platform::Entity parent;
        SantaFlightRig rig(parent, prepared);
        rig.destroy();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "santa scene: %s\n", error.what());
        return 1;
    }
}
