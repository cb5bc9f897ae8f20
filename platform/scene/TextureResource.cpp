#include "platform/scene/TextureResource.h"

#include "platform/scene/Color.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace platform {

namespace {
std::atomic<std::uint64_t> nextIdentifier{1};
}

TextureResource::TextureResource(RGBA8Image image, std::string name, CreateOptions options)
    : image_(std::move(image)), name_(std::move(name)), options_(options), identifier_(nextIdentifier++) {}

std::shared_ptr<TextureResource> TextureResource::generate(RGBA8Image image, const std::string& name,
                                                           CreateOptions options) {
    if (image.isEmpty() || image.width > 16384 || image.height > 16384 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        throw TextureError("The texture " + name + " could not be made from an empty or malformed image.");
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
    auto skybox = TextureResource::generate(
        std::move(image), name,
        {TextureResource::Semantic::color, TextureResource::MipmapsMode::allocateAndGenerateAll});
    std::shared_ptr<EnvironmentResource> result(new EnvironmentResource());
    result->name_ = name;
    result->skybox_ = skybox;

    // Project the sky onto the first nine spherical harmonics, weighting each texel by its solid
    // angle, then convolve with the clamped cosine (Ramamoorthi and Hanrahan).
    const RGBA8Image& sky = skybox->image();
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
            // u = 0 looks along -z, u = 0.25 along +x.
            double dx = sinTheta * std::sin(phi), dy = std::cos(theta), dz = -sinTheta * std::cos(phi);
            const std::uint8_t* p = sky.pixel(x, y);
            // The sky's own colour: a premultiplied picture's components divided by its alpha.
            const float divisor = sky.premultiplied && p[3] > 0 ? p[3] : 255.0f;
            const auto component = [&](int c) { return srgbToLinear(std::min(1.0f, p[c] / divisor)); };
            double rgb[3] = {component(0), component(1), component(2)};
            double basis[9] = {0.282095,
                               0.488603 * dy,
                               0.488603 * dz,
                               0.488603 * dx,
                               1.092548 * dx * dy,
                               1.092548 * dy * dz,
                               0.315392 * (3.0 * dz * dz - 1.0),
                               1.092548 * dx * dz,
                               0.546274 * (dx * dx - dy * dy)};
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
    return result;
}

} // namespace platform
