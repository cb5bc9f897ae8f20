/*
 * Turns a breed's catalogue arrays into glm shapes, keeping no state between calls. Array lengths
 * are not checked here, so a record must have passed validation before any function indexes it.
 * The belly lookup finds a direction's grid cell and blends its four corners; the tail fit cuts
 * the centre line into eight runs and grows each capsule until it covers its samples.
 */
#include "app/dog/DogSkinLandmarks.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace tumbletoe::DogSkinLandmarks {

namespace {

glm::vec3 vec(const std::vector<float>& v) { return {v[0], v[1], v[2]}; }

// Where a direction coordinate falls on the grid: the cell (0 ... steps - 2) and the fraction in it.
void gridCoordinate(float value, float span, int steps, int* cell, float* fraction) {
    // The negated test also catches NaN, which could not be converted to an int cell below.
    if (!(value >= -span)) value = -span;
    // With span 0.2 and 9 steps, 0.06 gives f = 0.26 / 0.4 x 8 = 5.2: cell 5, fraction 0.2. At
    // 0.2, f is 8, held to cell 7 with fraction 1, so cell + 1 stays inside the grid.
    const float f = (std::min(value, span) + span) / (2.0f * span) * static_cast<float>(steps - 1);
    *cell = std::min(static_cast<int>(f), steps - 2);
    *fraction = f - static_cast<float>(*cell);
}

glm::vec3 blend(const std::vector<std::vector<float>>& grid, int steps, int iu, int iv, float tu, float tv) {
    const auto at = [&](int row, int column) {
        return vec(
            grid[static_cast<std::size_t>(row) * static_cast<std::size_t>(steps) + static_cast<std::size_t>(column)]);
    };
    return (1.0f - tv) * ((1.0f - tu) * at(iv, iu) + tu * at(iv, iu + 1)) +
           tv * ((1.0f - tu) * at(iv + 1, iu) + tu * at(iv + 1, iu + 1));
}

} // namespace

glm::vec3 center(const DogSkinBounds& bounds) { return (vec(bounds.min) + vec(bounds.max)) * 0.5f; }

// With radii sqrt(3) times the half extents, a corner's three ellipsoid terms are 1/3 each and sum
// to 1. The margin keeps a flat box's radius above zero.
glm::vec3 radii(const DogSkinBounds& bounds) { return (vec(bounds.max) - vec(bounds.min)) * 0.8660254f + 0.003f; }

DogSkinBellySample sample(const DogSkinBellyPatch& patch, glm::vec3 direction) {
    // Dividing by the depth moves the direction onto the plane y = -1, where the grid is laid out.
    const float d = direction.y <= -0.001f ? -direction.y : 0.001f;
    const auto steps = static_cast<int>(patch.steps);
    int iu = 0, iv = 0;
    float tu = 0, tv = 0;
    gridCoordinate(direction.x / d, patch.span, steps, &iu, &tu);
    gridCoordinate(direction.z / d, patch.span, steps, &iv, &tv);
    DogSkinBellySample result;
    result.point = blend(patch.points, steps, iu, iv, tu, tv);
    const glm::vec3 n = blend(patch.normals, steps, iu, iv, tu, tv);
    const float squared = glm::dot(n, n);
    result.normal = squared > 0.0001f ? n / std::sqrt(squared) : glm::vec3(0.0f, -1.0f, 0.0f);
    return result;
}

std::array<DogSkinTailSegment, 8> tailEnclosures(const DogSkinBreed& breed) {
    const auto& samples = breed.tailCenterline;
    const auto& radii = breed.tailRadii;
    // For 20 samples last is 19: segment 0 covers samples 0 to 2, segment 1 samples 2 to 4.
    // Neighbours share a sample, so the capsules join.
    const std::size_t last = samples.size() - 1;
    std::array<DogSkinTailSegment, 8> segments;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t i0 = k * last / 8, i1 = (k + 1) * last / 8;
        DogSkinTailSegment& segment = segments[k];
        segment.start = vec(samples[i0]);
        segment.end = vec(samples[i1]);
        const glm::vec3 axis = segment.end - segment.start;
        const float L = glm::dot(axis, axis);
        float reach = 0.0f;
        for (std::size_t j = i0; j <= i1; ++j) {
            const glm::vec3 s = vec(samples[j]);
            // When the ends nearly coincide, t stays 0 and distances are taken from start.
            float t = L > 0.000001f ? glm::dot(s - segment.start, axis) / L : 0.0f;
            if (!(t >= 0.0f)) t = 0.0f;
            t = std::min(t, 1.0f);
            reach = std::max(reach, glm::length(s - (segment.start + axis * t)) + radii[j]);
        }
        segment.radius = reach + 0.003f;
    }
    return segments;
}

} // namespace tumbletoe::DogSkinLandmarks
