/*
 * Makes textures and entities in background work that sits between two cancellation checks. The
 * first check spares a cancelled task the work; the second drops a finished result instead of
 * returning it. Parameters are taken by value, so each coroutine owns them across its suspensions.
 */
#include "app/stage/PetResourceLoading.h"

#include "platform/scene/SceneFile.h"

#include <utility>

namespace tumbletoe::PetResourceLoading {

namespace {
platform::TextureResource::CreateOptions options(platform::TextureResource::Semantic semantic) {
    return {semantic, platform::TextureResource::MipmapsMode::allocateAndGenerateAll};
}
} // namespace

platform::Task<std::shared_ptr<platform::TextureResource>> texture(platform::RGBA8Image image, std::string name,
                                                                   platform::TextureResource::Semantic semantic) {
    co_await platform::checkCancellation();
    // The closure is mutable so that its body can move the captured pixels out; through a const
    // capture std::move could not hand them over. It is therefore good for a single run.
    auto generate = [image = std::move(image), name, semantic]() mutable {
        return platform::TextureResource::generate(std::move(image), name, options(semantic));
    };
    auto made = co_await platform::runInBackground(std::move(generate));
    co_await platform::checkCancellation();
    co_return made;
}

platform::Task<std::shared_ptr<platform::TextureResource>> texture(std::filesystem::path at, std::string name,
                                                                   platform::TextureResource::Semantic semantic) {
    co_await platform::checkCancellation();
    auto load = [at, name, semantic] { return platform::TextureResource::load(at, name, options(semantic)); };
    auto made = co_await platform::runInBackground(std::move(load));
    co_await platform::checkCancellation();
    co_return made;
}

platform::Task<std::shared_ptr<platform::Entity>> entity(std::filesystem::path at) {
    co_await platform::checkCancellation();
    auto load = [at] { return platform::SceneFile::load(at.string()); };
    auto loaded = co_await platform::runInBackground(std::move(load));
    co_await platform::checkCancellation();
    co_return loaded;
}

} // namespace tumbletoe::PetResourceLoading
