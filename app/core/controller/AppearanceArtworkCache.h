#pragma once

#include <functional>
#include <string>

namespace tumbletoe {

// Pictures of the selectable appearances for menus and settings. For now it keeps no pictures:
// lookups find none and nothing is ever loaded, so `onImageLoaded` is never called.
class AppearanceArtworkCache {
public:
    // Called on the main thread after a requested picture was loaded and cached.
    std::function<void(const std::string& appearanceID)> onImageLoaded;
};

} // namespace tumbletoe
