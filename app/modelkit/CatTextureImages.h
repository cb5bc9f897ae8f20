#pragma once

// The painted textures: the pets' fur (normal, roughness and the height grain the coat painter
// shades with), the dog's nose leather, the soft contact shadow and the props' surfaces. Every
// painter is a pure function of its arguments: fixed seeds, the same bytes on every run and thread.
//
// Images are square RGBA8, premultiplied (and opaque), memory row 0 the top row. Painters throw
// CatBuildError(textureCreation) when a bitmap cannot be made and platform::CancellationError when
// `stop` is requested; the per-pixel passes look at it every 16 rows.

#include "platform/core/Cancellation.h"
#include "platform/paint/Painter.h"
#include "platform/scene/Image.h"

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tumbletoe {

struct DogFurProfile;

// A fur's height field, centred on zero: side x side values, row 0 (the top) first.
struct CatFurGrain {
    std::vector<float> values;
    int side = 0;
    float colorStrength = 0; // how much the coat painter lets the heights shade the colour
};

struct CatFurImages {
    platform::RGBA8Image normal;                   // tangent-space normal
    std::optional<platform::RGBA8Image> roughness; // grey; the cat furs have none
    CatFurGrain grain;
};

using CatImageMap = std::map<std::string, platform::RGBA8Image, std::less<>>;

// What the material library's constructor needs, painted in one batch: the cat's body and face fur,
// the dog's nose, and by name the ten prop surfaces ("prop-wool", ...) and the contact shadow
// ("gaussian-contact-opacity").
struct CatSharedImages {
    CatFurImages body;
    CatFurImages face;
    CatFurImages nose;
    CatImageMap images;
};

// The coat and iris images one palette preparation paints, by name.
struct CatImageBatch {
    CatImageMap images;
};

namespace CatTextureImages {

// An empty side x side bitmap, antialiased. Throws CatBuildError(textureCreation) when it cannot be
// made.
platform::paint::Painter bitmap(int side);

// Stores one opaque pixel at `offset` (bytes) of `pixels`: each component times 255, limited to 255
// and rounded half away from zero; negative and not-a-number components give 0. Alpha 255.
void write(glm::vec3 color, std::uint8_t* pixels, std::size_t offset);
// 0xRRGGBB, each byte over 255, no gamma.
glm::vec3 pigment(std::uint32_t rgb);
// a + (b - a) * t with t limited to 0...1.
glm::vec3 mix(glm::vec3 a, glm::vec3 b, float t);

// The cat's body or face fur, 256 pixels; no roughness image.
CatFurImages fur(bool face, std::stop_token stop = {});
// One dog fur, 256 pixels, seeded by the profile's key.
CatFurImages dogFur(const DogFurProfile& profile, std::stop_token stop = {});
// The dog's nose leather, 128 pixels.
CatFurImages dogNose(std::stop_token stop = {});
// Turns the grey heights painted in `painted` (its red byte) into the normal, roughness and grain
// of a fur. `name` only labels the work. With polar fade the relief fades out towards the top and
// bottom rows.
CatFurImages dogSurface(const platform::paint::Painter& painted, std::string_view name, float strength, float roughness,
                        float colorStrength, bool polarFade, std::stop_token stop = {});
// The contact shadow's opacity as grey, 256 pixels: 0.2 at the centre, 0 at the rim.
platform::RGBA8Image shadow(std::stop_token stop = {});
// The butterfly's upper wings: a bright, saturated gold (a paler, greyer gold reads as dull ochre
// under the pet's warm lights).
inline constexpr std::uint32_t wingGold = 0xF7BE2C;
// A prop's surface of `color` with the fibres its name asks for ("wing...", "cardboard...",
// "ceramic", "biscuit", "wool..." and "felt"; any other name gets the plain weave), 256 pixels.
platform::RGBA8Image prop(std::string_view name, std::uint32_t color, std::stop_token stop = {});
// The shared batch; stop is also looked at before each prop.
CatSharedImages shared(std::stop_token stop = {});

// The FNV-1 hash that seeds a dog fur from its key (0 stands for the seed 0xBEEF1234).
std::uint64_t furSeed(std::string_view key);

namespace detail {
// furSeed with the hash started from `start` instead of the fixed value.
std::uint64_t furSeed(std::string_view key, std::uint64_t start);

// For tests that stop a painter part-way: `observer` is called with each row's index after a
// per-pixel pass of this file (normal, shadow, prop) has written it, on the calling thread only.
// An empty function ends the observation.
void observeTextureRows(std::function<void(int row)> observer);
} // namespace detail

} // namespace CatTextureImages
} // namespace tumbletoe
