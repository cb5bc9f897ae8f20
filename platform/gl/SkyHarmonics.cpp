/*
 * Turns each mip level of a sky texture into nine RGB spherical harmonic coefficients. Each level
 * is decoded to linear floats, sampled over a grid of directions with the filtering a GPU would
 * use, and summed against the basis with each sample weighted by the area it covers. The levels
 * are handled independently, and their coefficients are laid end to end in one vector.
 */
#include "platform/gl/SkyHarmonics.h"

#include "platform/scene/Color.h"
#include "platform/scene/SkyBasis.h"

#include <glm/common.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace platform::gl {

namespace {

constexpr int kCoefficients = 9;

// Directions round the sphere each level is sampled in: its own texels up to this many across,
// and at least enough to integrate the filtering between the few texels of the coarsest levels.
constexpr int kMostSamplesAcross = 256;
constexpr int kFewestSamplesAcross = 64;

// A level's texels in linear light, alpha in [0, 1].
struct LinearLevel {
    int width = 0;
    int height = 0;
    std::vector<glm::vec4> texels; // bottom row first, as the GPU holds them

    const glm::vec4& at(int x, int y) const {
        x %= width;
        y %= height;
        // The remainder takes the sign of x: with width 4, x = -1 stays -1 and becomes 3 here, the
        // texel across the seam.
        if (x < 0) x += width;
        if (y < 0) y += height;
        return texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }

    // GL_LINEAR with GL_REPEAT at texture coordinate (u, v).
    glm::vec4 sample(float u, float v) const {
        // Texel centres lie at half units, so with width 4, u = 0.125 gives 0 and reads texel 0
        // unblended.
        const float x = u * static_cast<float>(width) - 0.5f;
        const float y = v * static_cast<float>(height) - 0.5f;
        const float x0 = std::floor(x), y0 = std::floor(y);
        const float fx = x - x0, fy = y - y0;
        const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
        const glm::vec4 bottom = at(ix, iy) * (1.0f - fx) + at(ix + 1, iy) * fx;
        const glm::vec4 top = at(ix, iy + 1) * (1.0f - fx) + at(ix + 1, iy + 1) * fx;
        return bottom * (1.0f - fy) + top * fy;
    }
};

LinearLevel decode(const TextureResource::Level& level, bool srgb) {
    std::array<float, 256> toLinear{};
    for (int i = 0; i < 256; ++i) toLinear[i] = srgb ? srgbToLinear(i / 255.0f) : i / 255.0f;
    LinearLevel result{level.width, level.height, {}};
    result.texels.resize(static_cast<std::size_t>(level.width) * static_cast<std::size_t>(level.height));
    for (std::size_t i = 0; i < result.texels.size(); ++i) {
        const std::uint8_t* p = &level.pixels[i * 4];
        // Alpha is not a colour and skips the sRGB curve.
        result.texels[i] = {toLinear[p[0]], toLinear[p[1]], toLinear[p[2]], p[3] / 255.0f};
    }
    return result;
}

void project(const LinearLevel& level, bool premultiplied, glm::vec3* out) {
    using std::numbers::pi;
    // A level 1024 wide is sampled 256 by 128, and one 4 wide 64 by 32.
    const int across = std::clamp(level.width, kFewestSamplesAcross, kMostSamplesAcross);
    const int down = across / 2;
    std::array<glm::dvec3, kCoefficients> sums{};
    double totalWeight = 0.0;
    for (int j = 0; j < down; ++j) {
        const double theta = pi * (j + 0.5) / down; // 0 at the zenith
        const double sinTheta = std::sin(theta);
        // Rows are stored bottom first, so the zenith, at j = 0, is read near v = 1.
        const float v = static_cast<float>(1.0 - (j + 0.5) / down);
        for (int i = 0; i < across; ++i) {
            const double phi = 2.0 * pi * (i + 0.5) / across;
            const glm::dvec3 direction = platform::skyDirection(theta, phi);
            glm::vec4 texel = level.sample(static_cast<float>((i + 0.5) / across), v);
            glm::dvec3 rgb(texel);
            // Divides after filtering, as straight does in the shader; texels without alpha are
            // left as they are.
            if (premultiplied && texel.a > 0.0f) rgb = glm::min(rgb / static_cast<double>(texel.a), glm::dvec3(1.0));
            const std::array<double, kCoefficients> basis = platform::skyHarmonicBasis(direction);
            // Rows near the poles cover less of the sphere, so the sine shrinks their share.
            for (int k = 0; k < kCoefficients; ++k) sums[k] += rgb * (basis[k] * sinTheta);
            totalWeight += sinTheta;
        }
    }
    // Makes the weights add up to the sphere's whole area, 4 pi, whatever the grid's size.
    const double scale = 4.0 * pi / totalWeight;
    for (int k = 0; k < kCoefficients; ++k) out[k] = glm::vec3(sums[k] * scale);
}

} // namespace

std::vector<glm::vec3> skyLevelHarmonics(const TextureResource& sky, int levelCount) {
    // A negative count gives an empty result, and one beyond the texture's levels gives them all,
    // so callers should take the level count from the result's size.
    const int levels = std::clamp(levelCount, 0, static_cast<int>(sky.levels().size()));
    const bool srgb = sky.semantic() == TextureResource::Semantic::color;
    std::vector<glm::vec3> result(static_cast<std::size_t>(levels) * kCoefficients);
    for (int i = 0; i < levels; ++i)
        project(decode(sky.levels()[static_cast<std::size_t>(i)], srgb), sky.premultiplied(),
                &result[static_cast<std::size_t>(i) * kCoefficients]);
    return result;
}

} // namespace platform::gl
