#pragma once
// Materials for tests that watch the textures being made.
#include "app/baby/BabyMaterials.h"

#include <functional>
#include <string>

namespace tumbletoe {

// A texture maker that first tells watch, when it is set, each texture's name: watch counts them
// or makes the creation fail by throwing. watch must outlive the maker.
inline BabyMaterials::TextureMaker watchedTextures(const std::function<void(const std::string& name)>& watch) {
    return [&watch](const platform::RGBA8Image& image, const std::string& name) {
        if (watch) watch(name);
        return BabyMaterials::generateTexture(image, name);
    };
}

} // namespace tumbletoe
