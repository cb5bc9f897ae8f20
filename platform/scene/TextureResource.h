#pragma once

#include "platform/scene/Image.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

struct TextureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A texture image shared by any number of materials, with its whole mip chain. Immutable once
// made, so it may be made on a background thread (where the chain is built) and handed to the
// main thread; the renderer uploads the levels as they are, with nothing left to compute.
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

    // One level of the chain in the GPU's layout: packed RGBA8 rows, the bottom row of the picture
    // first, so texture coordinate (0, 0) is the first texel. A premultiplied colour picture is
    // premultiplied in linear light here (see premultiplied()).
    struct Level {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
    };

    // Throws TextureError for an empty image or one whose pixel count does not match its size.
    static std::shared_ptr<TextureResource> generate(RGBA8Image image, const std::string& name, CreateOptions options);
    // Reads a PNG file; throws TextureError (with the reader's reason) when it cannot.
    static std::shared_ptr<TextureResource> load(const std::filesystem::path& path, const std::string& name,
                                                 CreateOptions options);

    const std::string& name() const { return name_; }
    Semantic semantic() const { return options_.semantic; }
    MipmapsMode mipmapsMode() const { return options_.mipmapsMode; }
    int width() const { return levels_.front().width; }
    int height() const { return levels_.front().height; }
    // Whether the colour components are multiplied by alpha (the sampler divides them back). For
    // colour textures the product is taken in linear light, so that filtering, which decodes sRGB
    // first, averages linear colour times alpha; the painter multiplies the encoded components.
    bool premultiplied() const { return premultiplied_; }
    // Level 0 is the picture; each next one halves the width and the height (rounding down, at
    // least 1) down to 1 by 1, as GL counts levels. MipmapsMode::none keeps level 0 alone.
    const std::vector<Level>& levels() const { return levels_; }
    // The bytes of every level together.
    std::size_t byteCount() const;
    // The picture as it was given, row 0 at the top, rebuilt from level 0 (the resource keeps no
    // second copy), in R, G, B, A bytes whatever channel order it was given in. A premultiplied
    // colour picture comes back within rounding of its bytes.
    RGBA8Image image() const;
    // Unique for the life of the process; the renderer keys its GPU copies by it.
    std::uint64_t identifier() const { return identifier_; }

    // Builds the chain; throws TextureError as generate() does.
    TextureResource(RGBA8Image image, std::string name, CreateOptions options);

private:
    std::vector<Level> levels_;
    std::string name_;
    CreateOptions options_;
    bool premultiplied_;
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
