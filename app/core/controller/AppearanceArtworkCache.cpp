/*
 * Loads appearance pictures on demand in the background and keeps them by appearance identifier. A
 * request returns the picture if it is held; otherwise it starts at most one load and returns
 * null, and the listener is told once the picture is stored. `attach` must come first, as nothing
 * is loaded without a work queue.
 */
#include "app/core/controller/AppearanceArtworkCache.h"

#include "app/stage/AppResources.h"

#include <exception>
#include <utility>

namespace tumbletoe {
namespace {

struct Loaded {
    std::optional<platform::RGBA8Image> image;
    std::optional<platform::RGBA8Image> doubleDensity;
};

// Turns a read error or an empty picture into none, so a bad double-density file does not cost the
// caller the normal one.
std::optional<platform::RGBA8Image> readPicture(const std::filesystem::path& path) {
    try {
        platform::RGBA8Image image = platform::readPng(path);
        if (image.isEmpty()) return std::nullopt;
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

AppearanceArtworkCache::AppearanceArtworkCache() : self_(std::make_shared<AppearanceArtworkCache*>(this)) {}

// Callbacks hold only a weak reference to this shared pointer cell, so one that runs after
// destruction finds it expired or null and does nothing.
AppearanceArtworkCache::~AppearanceArtworkCache() { *self_ = nullptr; }

void AppearanceArtworkCache::attach(platform::BackgroundWork& work,
                                    std::optional<std::filesystem::path> resourceFolder) {
    work_ = &work;
    resourceFolder_ = std::move(resourceFolder);
}

const AppearanceArtwork* AppearanceArtworkCache::image(const std::string& appearanceID) {
    if (auto found = images_.find(appearanceID); found != images_.end()) return &found->second;
    if (pending_.count(appearanceID) || !work_) return nullptr;
    const std::string single = appearanceID + ".png", sharper = appearanceID + "@2x.png";
    const auto url = [&](const std::string& name) {
        return resourceFolder_ ? AppResources::url("Coats", name, *resourceFolder_) : AppResources::url("Coats", name);
    };
    std::optional<std::filesystem::path> first = url(single), second = url(sharper);
    if (!first || !second) return nullptr;
    // Marked before the work starts, so repeated requests do not queue the same files again and
    // the callback always finds an entry to erase.
    pending_.insert(appearanceID);
    std::weak_ptr<AppearanceArtworkCache*> weak = self_;
    work_->run(
        [first = *first, second = *second] {
            return Loaded{readPicture(first), readPicture(second)};
        },
        [weak, appearanceID](Loaded loaded) {
            auto self = weak.lock();
            if (!self || !*self) return;
            AppearanceArtworkCache& cache = **self;
            // Cleared even when the picture could not be read, so a later request tries again.
            cache.pending_.erase(appearanceID);
            if (!loaded.image) return;
            AppearanceArtwork& stored = cache.images_[appearanceID];
            stored.image = std::move(*loaded.image);
            stored.doubleDensity = std::move(loaded.doubleDensity);
            // Called after storing, so a listener that asks for the image now receives it.
            if (cache.onImageLoaded_) cache.onImageLoaded_(appearanceID);
        },
        [weak, appearanceID](std::exception_ptr) {
            auto self = weak.lock();
            if (self && *self) (*self)->pending_.erase(appearanceID);
        });
    return nullptr;
}

} // namespace tumbletoe
