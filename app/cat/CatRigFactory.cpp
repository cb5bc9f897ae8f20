#include "app/cat/CatRigFactory.h"

#include "app/cat/CatRig.h"

#include <memory>
#include <optional>
#include <string_view>

namespace tumbletoe {

CatCoat fallbackCatCoat() {
    return {"orange-tabby", "Marmalade · Orange tabby", 0xD99656, 0xFFF0D4, 0x8F542E, 0xBE783D, 0x93B984, "tabby",
            1.17f};
}

PetRigFactory catRigFactory() {
    PetRigFactory factory;
    factory.cat = [](platform::Entity& parent, const CatSettings& settings) -> std::unique_ptr<PetRig> {
        const std::optional<CatCoat> coat = CatCoat::find(settings.coat);
        return std::make_unique<CatRig>(parent, coat ? *coat : fallbackCatCoat(), false);
    };
    factory.catCoatBulk = [](std::string_view id) -> std::optional<float> {
        for (const CatCoat& coat : CatCoat::all()) {
            if (coat.id == id) return coat.bulk;
        }
        return std::nullopt;
    };
    return factory;
}

} // namespace tumbletoe
