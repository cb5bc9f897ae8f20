// Reads arbitrary bytes as a scene file: the zip archive, its text layer and the entities a load
// makes. A layer entry that reads must come back the same through the archive writer, and an
// archive whose layer reads must load.
//
// The archive reader checks each entry's CRC, so plain byte mutations of a layer inside an archive
// almost never get past it. Half of the mutations therefore take the layer out of an archive that
// reads, mutate its text and pack it again with the archive writer; the other half mutate the
// archive's bytes as they are.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "platform/scene/SceneFile.h"
#include "SceneChecks.h"

using namespace platform;

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::minstd_rand random(seed);
    if (random() % 2 == 0) {
        Usdz::Entry entry;
        try {
            entry = Usdz::readLayer(std::string_view(reinterpret_cast<const char*>(data), size));
        } catch (const SceneFileError&) {
            return LLVMFuzzerMutate(data, size, maxSize);
        }
        // Room for the headers and the padding of one entry around the text.
        const std::size_t overhead = 200 + 2 * entry.name.size();
        if (maxSize <= overhead) return LLVMFuzzerMutate(data, size, maxSize);
        std::string text = entry.data;
        const std::size_t room = std::max(text.size(), std::min(maxSize - overhead, 2 * text.size() + 64));
        text.resize(room);
        text.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(text.data()), entry.data.size(), room));
        std::string archive;
        try {
            archive = Usdz::write({{entry.name, text}});
        } catch (const SceneFileError&) {
            return LLVMFuzzerMutate(data, size, maxSize);
        }
        if (archive.size() <= maxSize) {
            std::memcpy(data, archive.data(), archive.size());
            return archive.size();
        }
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    Usdz::Entry entry;
    try {
        entry = Usdz::readLayer(archive);
    } catch (const SceneFileError&) {
        return 0;
    }
    // Names come back from the archive reader in UTF-8 and may grow past the writer's bound.
    if (entry.name.size() <= 0xFFFF) {
        const Usdz::Entry again = Usdz::readLayer(Usdz::write({entry}));
        if (again.name != entry.name || again.data != entry.data) std::abort();
    }
    UsdLayer layer;
    try {
        layer = Usda::parse(entry.data);
    } catch (const SceneFileError&) {
        return 0;
    }
    const auto root = SceneFile::loadArchive(archive);
    scene_checks::checkScene(*root, layer);
    return 0;
}
