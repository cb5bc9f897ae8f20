// The hair locks of each style, laid onto the sculpted face surface where they follow it.
#include "app/baby/BabyHair.h"

#include "app/baby/BabyGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/vec2.hpp>

namespace tumbletoe {

namespace {

constexpr float pi = 3.14159265358979f;

std::vector<BabyHairGeometry::Lock> sweptTuft() {
    // Three thin strands swept the same way, the first laid further back on the scalp and the
    // last further forward, so that they lie apart and read as strands.
    const std::array<std::array<glm::vec3, 4>, 3> strands{{
        {{{-0.356f, 0.418f, 0.063f}, {-0.286f, 0.545f, 0.138f}, {-0.083f, 0.613f, 0.083f}, {0.086f, 0.61f, -0.045f}}},
        {{{-0.23f, 0.46f, 0.172f}, {-0.11f, 0.556f, 0.28f}, {0.102f, 0.626f, 0.21f}, {0.208f, 0.652f, 0.064f}}},
        {{{-0.104f, 0.467f, 0.271f}, {0.015f, 0.529f, 0.341f}, {0.187f, 0.557f, 0.269f}, {0.29f, 0.548f, 0.142f}}},
    }};
    std::vector<BabyHairGeometry::Lock> locks;
    for (const auto& strand : strands) locks.push_back({{strand.begin(), strand.end()}, 0.038f, 0.16f});
    return locks;
}

// Combed from a parting near x = -0.1: the ends tuck into the scalp, the middle rides above it.
std::vector<BabyHairGeometry::Lock> sidePart() {
    const std::array<std::array<glm::vec2, 4>, 5> strands{{
        {{{-0.1f, 0.492f}, {-0.27f, 0.46f}, {-0.39f, 0.398f}, {-0.48f, 0.285f}}},
        {{{-0.14f, 0.522f}, {-0.3f, 0.468f}, {-0.42f, 0.398f}, {-0.49f, 0.305f}}},
        {{{-0.107f, 0.53f}, {0.02f, 0.51f}, {0.199f, 0.461f}, {0.4f, 0.36f}}},
        {{{-0.094f, 0.493f}, {0.09f, 0.478f}, {0.283f, 0.435f}, {0.453f, 0.298f}}},
        {{{-0.079f, 0.459f}, {0.1f, 0.439f}, {0.285f, 0.385f}, {0.438f, 0.279f}}},
    }};
    std::vector<BabyHairGeometry::Lock> locks;
    for (const auto& strand : strands) {
        BabyHairGeometry::Lock lock{{}, 0.064f, 0.34f};
        for (std::size_t k = 0; k < strand.size(); ++k) {
            const float lift = (k == 0 || k + 1 == strand.size()) ? -0.019f : 0.014f;
            const glm::vec2 p = strand[k];
            lock.points.push_back({p.x, p.y, BabyShape::faceDepth(p.x, p.y) + lift});
        }
        locks.push_back(std::move(lock));
    }
    return locks;
}

// Shrinking spirals of a little over one turn, neighbours turned against each other.
std::vector<BabyHairGeometry::Lock> curls() {
    const std::array<glm::vec2, 7> centres{{{-0.32f, 0.404f},
                                            {-0.17f, 0.465f},
                                            {0.004f, 0.482f},
                                            {0.17f, 0.462f},
                                            {0.316f, 0.402f},
                                            {-0.088f, 0.407f},
                                            {0.09f, 0.408f}}};
    std::vector<BabyHairGeometry::Lock> locks;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        BabyHairGeometry::Lock lock{{}, 0.045f, 0.62f};
        for (int k = 0; k < 10; ++k) {
            const float t = float(k) / 9.0f;
            const float angle = 2.1f * pi * t + float(i % 3) * 0.62f;
            const float r = 0.079f * (1.0f - 0.8f * t);
            const float x = centres[i].x + r * std::cos(angle);
            const float y = centres[i].y + r * std::sin(angle);
            // The surface is sampled no higher than 0.519.
            const float z = BabyShape::faceDepth(x, std::min(y, 0.519f)) - 0.016f + 0.069f * std::sin(0.78f * pi * t);
            lock.points.push_back({x, y, z});
        }
        locks.push_back(std::move(lock));
    }
    return locks;
}

} // namespace

std::vector<BabyHairGeometry::Lock> BabyHairGeometry::locks(BabyProfile::HairStyle style) {
    switch (style) {
    case BabyProfile::HairStyle::bald: return {};
    case BabyProfile::HairStyle::sweptTuft: return sweptTuft();
    case BabyProfile::HairStyle::sidePart: return sidePart();
    case BabyProfile::HairStyle::curls: return curls();
    }
    return {};
}

} // namespace tumbletoe
