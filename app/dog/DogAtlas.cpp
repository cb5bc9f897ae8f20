/*
 * Finds a material role's chart in a fixed table and turns longitude and polar fractions into
 * texture coordinates at texel centres.
 */
#include "app/dog/DogAtlas.h"

namespace tumbletoe::DogAtlas {

const std::array<Chart, 10>& charts() {
    static const std::array<Chart, 10> table{{
        {"body", 0, 0, 512},
        {"head", 512, 0, 512},
        {"chest", 0, 512, 256},
        {"muzzle", 256, 512, 256},
        {"ear", 512, 512, 256},
        {"earPink", 768, 512, 256},
        {"leg", 0, 768, 256},
        {"foot", 256, 768, 256},
        {"tail", 512, 768, 256},
        {"tailStripe", 768, 768, 256},
    }};
    return table;
}

const Chart& chart(std::string_view role) {
    for (const Chart& c : charts())
        if (c.role == role) return c;
    // Unknown roles get the first entry, so "body" has to stay first in the table.
    return charts().front();
}

// For the body chart inner() is 500, so s = 0 gives x = 6.5 and s = 1 gives 505.5, the centres of
// the first and last columns inside the gutter.
glm::vec2 textureCoordinate(const Chart& chart, float s, float t) {
    const auto span = static_cast<float>(chart.inner() - 1);
    const float x = static_cast<float>(chart.x + gutter) + 0.5f + s * span;
    const float y = static_cast<float>(chart.y + gutter) + 0.5f + t * span;
    return {x / static_cast<float>(side), 1.0f - y / static_cast<float>(side)};
}

} // namespace tumbletoe::DogAtlas
