#pragma once

#include "platform/scene/Image.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

struct TextureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A texture image shared by any number of materials. Immutable once made, so it may be made on a
// background thread and handed to the main thread; the renderer uploads it on first use (once per
// resource) with every mipmap level.
class TextureResource {
public:
    enum class Semantic {
        color,  // sRGB-encoded colour; decoded to linear when sampled
        normal, // tangent-space normal map, linear, (0.5, 0.5, 1) is flat
        raw,    // linear data (roughness, opacity, masks)
    };
    enum class MipmapsMode { allocateAndGenerateAll, none };

    struct CreateOptions {
        Semantic semantic = Semantic::color;
        MipmapsMode mipmapsMode = MipmapsMode::allocateAndGenerateAll;
    };

    // Throws TextureError for an empty image or one whose pixel count does not match its size.
    static std::shared_ptr<TextureResource> generate(RGBA8Image image, const std::string& name, CreateOptions options);
    // Reads a PNG file; throws TextureError (with the reader's reason) when it cannot.
    static std::shared_ptr<TextureResource> load(const std::filesystem::path& path, const std::string& name,
                                                 CreateOptions options);

    const std::string& name() const { return name_; }
    Semantic semantic() const { return options_.semantic; }
    MipmapsMode mipmapsMode() const { return options_.mipmapsMode; }
    int width() const { return image_.width; }
    int height() const { return image_.height; }
    // Row 0 is the top of the picture; texture coordinate (0, 0) is its bottom-left corner.
    const RGBA8Image& image() const { return image_; }
    // Unique for the life of the process; the renderer keys its GPU copies by it.
    std::uint64_t identifier() const { return identifier_; }

    TextureResource(RGBA8Image image, std::string name, CreateOptions options);

private:
    RGBA8Image image_;
    std::string name_;
    CreateOptions options_;
    std::uint64_t identifier_;
};

// Image-based light from an equirectangular picture (row 0 at the top of the sky, u = 0 at -z
// turning towards +x). Made once, then read by the renderer: it keeps the picture and its diffuse
// irradiance as nine spherical-harmonic coefficients (linear light).
class EnvironmentResource {
public:
    // Throws TextureError for an empty or malformed image.
    static std::shared_ptr<EnvironmentResource> generate(RGBA8Image equirectangular, const std::string& name);

    const std::string& name() const { return name_; }
    const std::shared_ptr<TextureResource>& skybox() const { return skybox_; }
    // Coefficients for the bands l = 0..2, already convolved with the cosine lobe.
    const glm::vec3* irradiance() const { return irradiance_; }

private:
    EnvironmentResource() = default;
    std::string name_;
    std::shared_ptr<TextureResource> skybox_;
    glm::vec3 irradiance_[9]{};
};

} // namespace platform
