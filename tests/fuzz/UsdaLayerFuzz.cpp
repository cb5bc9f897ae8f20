// Reads arbitrary bytes as the text layer of a scene file. A layer that reads must write, read
// back equal and write the same text again, and make entities the renderer can use.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/scene/SceneFile.h"
#include "SceneChecks.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    UsdLayer layer;
    try {
        layer = Usda::parse(text);
    } catch (const SceneFileError&) {
        return 0;
    }
    // Past this point nothing may throw: what reads must write and load.
    const std::string written = Usda::write(layer);
    const UsdLayer again = Usda::parse(written);
    if (!(again == layer) || Usda::write(again) != written) std::abort();
    const auto root = SceneFile::makeEntity(layer);
    scene_checks::checkScene(*root, layer);
    return 0;
}
