#pragma once

#include "platform/core/Task.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Image.h"
#include "platform/scene/TextureResource.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tumbletoe {

// Images and files made into textures and entities for the scene. The heavy part (decoding a
// picture, building its mipmap chain, reading a scene file) runs on background work; the caller
// gets the result back on the main loop. Every texture has its full mipmap chain.
namespace PetResourceLoading {

// Throws CancellationError when the awaiting task is cancelled before the work starts or by the
// time it has ended; errors of the image or file pass through unchanged.
platform::Task<std::shared_ptr<platform::TextureResource>> texture(platform::RGBA8Image image, std::string name,
                                                                   platform::TextureResource::Semantic semantic);
platform::Task<std::shared_ptr<platform::TextureResource>> texture(std::filesystem::path at, std::string name,
                                                                   platform::TextureResource::Semantic semantic);
platform::Task<std::shared_ptr<platform::Entity>> entity(std::filesystem::path at);

} // namespace PetResourceLoading

} // namespace tumbletoe
