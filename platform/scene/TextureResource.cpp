#include "platform/scene/TextureResource.h"

#include "platform/scene/Color.h"
#include "platform/scene/SkyBasis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <numbers>

namespace platform {

namespace {

std::atomic<std::uint64_t> nextIdentifier{1};

using Level = TextureResource::Level;

// The linear value of each sRGB byte, and the linear values half-way between neighbouring bytes:
// a linear value encodes to the number of midpoints at or below it, the byte nearest in sRGB. A
// table over 4096 steps of linear light gives a byte at most one or two short of that, found
// without a search (a binary search over the midpoints costs as much as the averaging).
struct SrgbTables {
    static constexpr int kSteps = 4096;
    float linear[256];
    float midpoints[255];
    std::uint8_t atStep[kSteps + 1];

    SrgbTables() {
        for (int i = 0; i < 256; ++i) linear[i] = srgbToLinear(static_cast<float>(i) / 255.0f);
        for (int i = 0; i < 255; ++i) midpoints[i] = srgbToLinear((static_cast<float>(i) + 0.5f) / 255.0f);
        for (int i = 0; i <= kSteps; ++i) {
            const float value = static_cast<float>(i) / kSteps;
            atStep[i] = static_cast<std::uint8_t>(std::upper_bound(std::begin(midpoints), std::end(midpoints), value) -
                                                  std::begin(midpoints));
        }
    }

    std::uint8_t encode(float value) const {
        value = std::clamp(value, 0.0f, 1.0f);
        int byte = atStep[static_cast<int>(value * kSteps)];
        while (byte < 255 && value >= midpoints[byte]) ++byte;
        return static_cast<std::uint8_t>(byte);
    }
};

const SrgbTables& srgb() {
    static const SrgbTables tables;
    return tables;
}

// Rounded to the nearest byte, halves up.
std::uint8_t toByte(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

// The picture's rows bottom first, in place.
void flipRows(RGBA8Image& image) {
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(image.pixel(0, top), image.pixel(0, top) + stride, image.pixel(0, bottom));
}

// The painter's premultiplied bytes (sRGB components times alpha) as linear colour times alpha,
// sRGB-encoded. Opaque texels are the same either way; transparent ones become black.
void premultiplyInLinearLight(std::vector<std::uint8_t>& pixels) {
    const SrgbTables& tables = srgb();
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) continue;
        const float alpha = static_cast<float>(a) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            if (a == 0) {
                pixels[i + c] = 0;
                continue;
            }
            const float encoded = std::min(1.0f, static_cast<float>(pixels[i + c]) / static_cast<float>(a));
            pixels[i + c] = tables.encode(srgbToLinear(encoded) * alpha);
        }
    }
}

// The inverse, within rounding: linear colour times alpha back to sRGB components times alpha.
void premultiplyEncoded(std::vector<std::uint8_t>& pixels) {
    const SrgbTables& tables = srgb();
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255 || a == 0) continue;
        const float alpha = static_cast<float>(a) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            const float linear = std::min(1.0f, tables.linear[pixels[i + c]] / alpha);
            pixels[i + c] = toByte(linearToSrgb(linear) * static_cast<float>(a));
        }
    }
}

// The source texels a box filter gives each texel of a level half the size: a destination texel
// covers size / halved source texels (2 when the size is even, a little more when it is odd), and
// each source texel counts by how much of it falls inside, so no row or column is dropped.
struct Taps {
    struct Tap {
        int index;
        float weight;
    };
    std::vector<Tap> taps;
    std::vector<std::size_t> first; // taps of texel d: [first[d], first[d + 1])

    Taps(int size, int halved) {
        const double ratio = static_cast<double>(size) / halved;
        first.push_back(0);
        for (int d = 0; d < halved; ++d) {
            const double from = d * ratio, to = (d + 1) * ratio;
            for (int s = static_cast<int>(from); s < size && s < to; ++s) {
                const double covered = std::min<double>(s + 1, to) - std::max<double>(s, from);
                if (covered > 1e-9) taps.push_back({s, static_cast<float>(covered / ratio)});
            }
            first.push_back(taps.size());
        }
    }
};

// The next level of the chain. Colour is averaged as light: the sRGB components are decoded,
// averaged and encoded again, and alpha (always linear) is averaged as it is. Normal and raw
// textures hold linear data and average their bytes as they are (a normal map's averaged normals
// come out a little short; the shader normalises what it samples).
Level halve(const Level& source, bool color) {
    Level next;
    next.width = std::max(1, source.width / 2);
    next.height = std::max(1, source.height / 2);
    next.pixels.resize(static_cast<std::size_t>(next.width) * next.height * 4);
    const SrgbTables& tables = srgb();
    std::uint8_t* out = next.pixels.data();
    const auto store = [&](const float* sum) {
        for (int c = 0; c < 3; ++c) out[c] = color ? tables.encode(sum[c]) : toByte(sum[c]);
        out[3] = toByte(sum[3]);
        out += 4;
    };
    if (source.width % 2 == 0 && source.height % 2 == 0) {
        // Even both ways (every level of a power-of-two picture but the last): plain 2 by 2 boxes.
        const std::size_t stride = static_cast<std::size_t>(source.width) * 4;
        for (int y = 0; y < next.height; ++y) {
            const std::uint8_t* upper = source.pixels.data() + 2 * static_cast<std::size_t>(y) * stride;
            const std::uint8_t* lower = upper + stride;
            for (int x = 0; x < next.width; ++x, upper += 8, lower += 8) {
                float sum[4];
                for (int c = 0; c < 4; ++c) {
                    const bool light = color && c < 3;
                    const auto value = [&](std::uint8_t byte) {
                        return light ? tables.linear[byte] : static_cast<float>(byte);
                    };
                    sum[c] = 0.25f * (value(upper[c]) + value(upper[c + 4]) + value(lower[c]) + value(lower[c + 4]));
                }
                store(sum);
            }
        }
        return next;
    }
    const Taps across(source.width, next.width), down(source.height, next.height);
    for (int y = 0; y < next.height; ++y)
        for (int x = 0; x < next.width; ++x) {
            float sum[4] = {};
            for (std::size_t j = down.first[y]; j < down.first[y + 1]; ++j) {
                const Taps::Tap row = down.taps[j];
                const std::uint8_t* line =
                    source.pixels.data() + static_cast<std::size_t>(row.index) * source.width * 4;
                for (std::size_t i = across.first[x]; i < across.first[x + 1]; ++i) {
                    const Taps::Tap column = across.taps[i];
                    const float weight = row.weight * column.weight;
                    const std::uint8_t* p = line + static_cast<std::size_t>(column.index) * 4;
                    if (color) {
                        for (int c = 0; c < 3; ++c) sum[c] += weight * tables.linear[p[c]];
                        sum[3] += weight * static_cast<float>(p[3]);
                    } else {
                        for (int c = 0; c < 4; ++c) sum[c] += weight * static_cast<float>(p[c]);
                    }
                }
            }
            store(sum);
        }
    return next;
}

bool wellFormed(const RGBA8Image& image) {
    return !image.isEmpty() && image.width <= 16384 && image.height <= 16384 &&
           image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

int levelCount(int width, int height) {
    int count = 1;
    for (int side = std::max(width, height); side > 1; side /= 2) ++count;
    return count;
}

} // namespace

TextureResource::TextureResource(RGBA8Image image, std::string name, CreateOptions options)
    : name_(std::move(name)), options_(options), premultiplied_(image.premultiplied), identifier_(nextIdentifier++) {
    if (!wellFormed(image))
        throw TextureError("The texture " + name_ + " could not be made from an empty or malformed image.");
    // Textures hold bytes R, G, B, A, whatever order the picture came in.
    if (image.order != ChannelOrder::rgba) image = withOrder(std::move(image), ChannelOrder::rgba);
    const bool color = options.semantic == Semantic::color;
    if (premultiplied_ && color) premultiplyInLinearLight(image.pixels);
    flipRows(image);
    const bool mipmaps = options.mipmapsMode == MipmapsMode::allocateAndGenerateAll;
    levels_.reserve(mipmaps ? levelCount(image.width, image.height) : 1);
    levels_.push_back({image.width, image.height, std::move(image.pixels)});
    while (mipmaps && (levels_.back().width > 1 || levels_.back().height > 1))
        levels_.push_back(halve(levels_.back(), color));
}

std::size_t TextureResource::byteCount() const {
    std::size_t bytes = 0;
    for (const Level& level : levels_) bytes += level.pixels.size();
    return bytes;
}

RGBA8Image TextureResource::image() const {
    const Level& level = levels_.front();
    RGBA8Image picture;
    picture.width = level.width;
    picture.height = level.height;
    picture.pixels = level.pixels;
    picture.premultiplied = premultiplied_;
    flipRows(picture);
    if (premultiplied_ && options_.semantic == Semantic::color) premultiplyEncoded(picture.pixels);
    return picture;
}

std::shared_ptr<TextureResource> TextureResource::generate(RGBA8Image image, const std::string& name,
                                                           CreateOptions options) {
    return std::make_shared<TextureResource>(std::move(image), name, options);
}

std::shared_ptr<TextureResource> TextureResource::load(const std::filesystem::path& path, const std::string& name,
                                                       CreateOptions options) {
    RGBA8Image image;
    try {
        image = readPng(path);
    } catch (const ImageFileError& error) {
        throw TextureError(std::string("The texture ") + name + " could not be loaded. " + error.what());
    }
    return generate(std::move(image), name, options);
}

std::shared_ptr<EnvironmentResource> EnvironmentResource::generate(RGBA8Image image, const std::string& name) {
    if (!wellFormed(image))
        throw TextureError("The environment " + name + " could not be made from an empty or malformed image.");
    std::shared_ptr<EnvironmentResource> result(new EnvironmentResource());
    result->name_ = name;

    // Project the sky onto the first nine spherical harmonics, weighting each texel by its solid
    // angle, then convolve with the clamped cosine (Ramamoorthi and Hanrahan).
    const RGBA8Image& sky = image;
    const int stepX = std::max(1, sky.width / 128);
    const int stepY = std::max(1, sky.height / 64);
    using std::numbers::pi;
    double sums[9][3] = {};
    double totalWeight = 0.0;
    for (int y = 0; y < sky.height; y += stepY) {
        double theta = pi * (y + 0.5 * stepY) / sky.height; // 0 at the zenith
        double sinTheta = std::sin(theta);
        for (int x = 0; x < sky.width; x += stepX) {
            double phi = 2.0 * pi * (x + 0.5 * stepX) / sky.width;
            const glm::dvec3 direction = skyDirection(theta, phi);
            const std::uint8_t* p = sky.pixel(x, y);
            // The sky's own colour: a premultiplied picture's components divided by its alpha.
            const float divisor = sky.premultiplied && p[3] > 0 ? p[3] : 255.0f;
            const auto component = [&](int c) { return srgbToLinear(std::min(1.0f, p[c] / divisor)); };
            double rgb[3] = {component(0), component(1), component(2)};
            const std::array<double, 9> basis = skyHarmonicBasis(direction);
            for (int k = 0; k < 9; ++k)
                for (int c = 0; c < 3; ++c) sums[k][c] += basis[k] * rgb[c] * sinTheta;
            totalWeight += sinTheta;
        }
    }
    if (totalWeight <= 0.0) throw TextureError("The environment " + name + " has no usable pixels.");
    const double scale = 4.0 * pi / totalWeight;
    const double band[9] = {pi,       2.0 * pi / 3.0, 2.0 * pi / 3.0, 2.0 * pi / 3.0, pi / 4.0,
                            pi / 4.0, pi / 4.0,       pi / 4.0,       pi / 4.0};
    for (int k = 0; k < 9; ++k)
        result->irradiance_[k] = glm::vec3(float(sums[k][0] * scale * band[k]), float(sums[k][1] * scale * band[k]),
                                           float(sums[k][2] * scale * band[k]));
    result->skybox_ = TextureResource::generate(
        std::move(image), name,
        {TextureResource::Semantic::color, TextureResource::MipmapsMode::allocateAndGenerateAll});
    return result;
}

} // namespace platform
