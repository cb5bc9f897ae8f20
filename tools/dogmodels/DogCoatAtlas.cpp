#include "tools/dogmodels/DogModelBuilder.h"

#include "app/dog/DogAtlas.h"
#include "app/modelkit/CatCoatPainting.h"
#include "app/modelkit/DogAppearance.h"
#include "app/modelkit/DogFurProfile.h"
#include "app/modelkit/MeshShapes.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tumbletoe::DogModels {

namespace {

using glm::vec3;

// The painter's body-part kind for a material role: the fur and colour rules of the rig's own
// parts, so lids (head), the lower jaw (muzzle) and the pads (foot) match the skin round them.
std::string_view kindOf(std::string_view role) {
    if (role == "earPink") return "ear";
    if (role == "tailStripe") return "tail";
    return role;
}

float grainAt(const CatFurGrain& grain, float x, float y) {
    const int n = grain.side;
    const float fx = x - std::floor(x / static_cast<float>(n)) * static_cast<float>(n);
    const float fy = y - std::floor(y / static_cast<float>(n)) * static_cast<float>(n);
    const int x0 = static_cast<int>(fx) % n, y0 = static_cast<int>(fy) % n;
    const int x1 = (x0 + 1) % n, y1 = (y0 + 1) % n;
    const float s = fx - std::floor(fx), t = fy - std::floor(fy);
    const auto at = [&](int cx, int cy) { return grain.values[static_cast<std::size_t>(cy) * n + cx]; };
    return (1 - t) * ((1 - s) * at(x0, y0) + s * at(x1, y0)) + t * ((1 - s) * at(x0, y1) + s * at(x1, y1));
}

float smooth(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// How far a retriever's coat turns to its cream at a chart point: the belly and the inside of the
// body, the throat and chest ruff, the feathering behind the legs and under the tail. Each chart's
// point is the one its part was laid with (legs: z towards the back is negative; the neck: positive
// z is the throat; the tail: positive z underneath).
float retrieverCream(std::string_view role, vec3 p) {
    if (role == "body")
        return std::max(0.7f * smooth(0.0f, -0.8f, p.y), 0.6f * smooth(0.45f, 0.95f, p.z) * smooth(0.45f, -0.2f, p.y));
    if (role == "chest") return 0.6f * smooth(-0.1f, 0.75f, p.z);
    if (role == "leg") return 0.5f * smooth(0.05f, -0.85f, p.z);
    if (role == "tail" || role == "tailStripe") return 0.55f * smooth(0.0f, 0.8f, p.z);
    return 0.0f;
}

} // namespace

platform::RGBA8Image paintAtlas(const CatCoat& coat) {
    constexpr float pi = MeshShapes::floatBelowPi;
    platform::RGBA8Image image(DogAtlas::side, DogAtlas::side);
    std::map<std::string, CatFurGrain> grains;
    const vec3 earPink = CatTextureImages::pigment(0xDCA0A0);
    const vec3 dark = CatTextureImages::pigment(coat.dark);
    const bool retriever = coat.pattern == "dog-retriever";
    const vec3 cream = CatTextureImages::mix(CatTextureImages::pigment(coat.light), vec3(1.0f, 0.96f, 0.86f), 0.3f);

    for (const DogAtlas::Chart& chart : DogAtlas::charts()) {
        const std::string_view kind = kindOf(chart.role);
        const DogFurProfile profile = DogAppearance::furProfile(coat, kind);
        auto found = grains.find(profile.key);
        if (found == grains.end()) found = grains.emplace(profile.key, CatTextureImages::dogFur(profile).grain).first;
        const CatFurGrain& grain = found->second;

        const int n = chart.inner();
        const float grainScale = static_cast<float>(grain.side) / static_cast<float>(std::min(n, 256));
        for (int r = 0; r < n; ++r) {
            const float theta = pi * static_cast<float>(r) / static_cast<float>(n - 1);
            const float sinTheta = std::sin(theta), cosTheta = std::cos(theta);
            const float shading = grain.colorStrength * std::min(4.0f * sinTheta, 1.0f);
            for (int c = 0; c < n; ++c) {
                const float phi = 2.0f * pi * static_cast<float>(c) / static_cast<float>(n - 1);
                const vec3 p(std::cos(phi) * sinTheta, cosTheta, std::sin(phi) * sinTheta);
                vec3 color;
                if (chart.role == "earPink")
                    color = earPink;
                else if (chart.role == "tailStripe")
                    color = CatTextureImages::mix(CatTextureImages::dogColor(coat, kind, p), dark, 0.35f);
                else
                    color = CatTextureImages::dogColor(coat, kind, p);
                if (retriever) color = CatTextureImages::mix(color, cream, retrieverCream(chart.role, p));
                const float G = grainAt(grain, static_cast<float>(c) * grainScale, static_cast<float>(r) * grainScale);
                const int column = chart.x + DogAtlas::gutter + c, row = chart.y + DogAtlas::gutter + r;
                const auto x = static_cast<std::size_t>(column), y = static_cast<std::size_t>(row);
                CatTextureImages::write(color * (1.0f + G * shading), image.pixels.data(),
                                        (y * DogAtlas::side + x) * 4);
            }
        }
        // The gutter: every pixel copies the nearest painted one.
        for (int y = chart.y; y < chart.y + chart.size; ++y) {
            const int sy = std::clamp(y, chart.y + DogAtlas::gutter, chart.y + DogAtlas::gutter + n - 1);
            for (int x = chart.x; x < chart.x + chart.size; ++x) {
                const int sx = std::clamp(x, chart.x + DogAtlas::gutter, chart.x + DogAtlas::gutter + n - 1);
                if (sx == x && sy == y) continue;
                std::copy_n(image.pixel(sx, sy), 4, image.pixel(x, y));
            }
        }
    }
    return image;
}

} // namespace tumbletoe::DogModels
