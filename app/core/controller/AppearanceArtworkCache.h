#pragma once

#include "platform/core/BackgroundWork.h"
#include "platform/scene/Image.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tumbletoe {

// One appearance's picture: the file at one density and, when there is one, the sharper file for
// double-density screens (its pixels twice as many each way, shown at the same size).
struct AppearanceArtwork {
    platform::RGBA8Image image;
    std::optional<platform::RGBA8Image> doubleDensity;
};

// The pictures of the selectable appearances for menus, the settings and the welcome window:
// "Coats/<identifier>.png" and "Coats/<identifier>@2x.png" in the resource folder, read and decoded
// in the background on first request and kept for the life of the cache. A picture that could not
// be read is looked for again on the next request. Until attach() no picture is ever loaded.
// Main thread only.
class AppearanceArtworkCache {
public:
    AppearanceArtworkCache();
    ~AppearanceArtworkCache();
    AppearanceArtworkCache(const AppearanceArtworkCache&) = delete;
    AppearanceArtworkCache& operator=(const AppearanceArtworkCache&) = delete;

    // Loads from now on, on `work` (results on its loop); from `resourceFolder` when given, else
    // the program's own resource folder.
    void attach(platform::BackgroundWork& work, std::optional<std::filesystem::path> resourceFolder = std::nullopt);

    // The picture when loaded; none while it loads (the first request starts the load) or when it
    // cannot be had.
    const AppearanceArtwork* image(const std::string& appearanceID);
    // Whether the picture is being loaded.
    bool isLoading(const std::string& appearanceID) const { return pending_.count(appearanceID) > 0; }

    // Sets what is called on the main thread after a requested picture was loaded and cached.
    void setOnImageLoaded(std::function<void(const std::string& appearanceID)> onImageLoaded) {
        onImageLoaded_ = std::move(onImageLoaded);
    }

private:
    std::function<void(const std::string& appearanceID)> onImageLoaded_;
    platform::BackgroundWork* work_ = nullptr;
    std::optional<std::filesystem::path> resourceFolder_;
    std::map<std::string, AppearanceArtwork> images_;
    std::set<std::string> pending_;
    std::shared_ptr<AppearanceArtworkCache*> self_;
};

} // namespace tumbletoe
