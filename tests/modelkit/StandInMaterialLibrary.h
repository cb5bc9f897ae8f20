#pragma once
// A material library made from stand-in textures and fur fields, so that tests of the library's
// preparation paint nothing but the coats' own images (and the contact shadow the first time).
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "platform/scene/Image.h"
#include "platform/scene/TextureResource.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tumbletoe::test_modelkit {

// The coat table's record for id; a test asking for a coat the table lacks is itself wrong.
inline CatCoat catCoat(std::string_view id) {
    const std::optional<CatCoat> coat = CatCoat::find(id);
    if (!coat) throw std::logic_error("no coat " + std::string(id));
    return *coat;
}

// A one-pixel texture.
inline CatMaterialLibrary::Texture tiny(const std::string& name, platform::TextureResource::Semantic semantic) {
    platform::RGBA8Image image(1, 1);
    image.pixels = {90, 120, 200, 255};
    return platform::TextureResource::generate(image, name, {semantic});
}

// The library; its face fur shades coat heads with `faceGrain`.
inline std::unique_ptr<CatMaterialLibrary> standInLibrary(const CatFurGrain& faceGrain = {{0.0f}, 1, 0.25f}) {
    using Library = CatMaterialLibrary;
    using Semantic = platform::TextureResource::Semantic;
    for (const char* key : {"body", "face", "nose"}) {
        const CatFurGrain grain = std::string_view(key) == "face" ? faceGrain : CatFurGrain{{0.0f}, 1, 0.25f};
        Library::preparedFields[key] = {tiny(std::string("stand-in-") + key, Semantic::normal), nullptr, grain.values,
                                        grain.side, grain.colorStrength};
    }
    for (const char* name : {"wool", "wool-highlight", "cardboard", "cardboard-inside", "tape", "ceramic", "biscuit",
                             "wing-gold", "wing-coral", "felt"}) {
        Library::preparedTextures["prop-" + std::string(name)] = tiny(name, Semantic::color);
    }
    auto library = std::make_unique<Library>();
    Library::preparedFields.clear();
    Library::preparedTextures.clear();
    return library;
}

} // namespace tumbletoe::test_modelkit
