#pragma once
// A small coat atlas written to a temporary folder, and what a catalogue would say of it.
#include "app/modelkit/CatMaterialLibrary.h"
#include "platform/core/Sha256.h"
#include "platform/scene/Image.h"
#include "tests/support/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tumbletoe::test_modelkit {

struct AtlasFile {
    test_support::TempFolder folder;
    platform::RGBA8Image picture{4, 2};
    CoatAtlasFile file;

    // `folderName` names the temporary folder; `step` sets the colour bytes (opaque alpha).
    explicit AtlasFile(const std::string& folderName, int step) : folder(folderName) {
        for (std::size_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : step * static_cast<int>(i));
        file.path = folder / "atlas.png";
        platform::writePng(file.path, picture);
        std::ifstream in(file.path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        file.byteCount = bytes.size();
        file.sha256 = platform::sha256Hex(bytes);
    }
};

} // namespace tumbletoe::test_modelkit
