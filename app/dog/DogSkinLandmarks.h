#pragma once

#include "app/dog/DogSkinManifest.h"

#include <glm/vec3.hpp>

#include <array>

// The shapes the dog rig works with, made from a breed's validated catalogue landmarks in the
// breed model's space: the ellipsoid round a box (the ears' influence boxes), a point and normal on
// the belly for a downward direction (the belly rub's hand), and the eight capsules along the tail.
// Pure functions of validated data (three numbers a vector, a valid belly patch, 9 to 129 tail
// samples with one radius each); 32-bit floats throughout, no allocation.
namespace tumbletoe {

// One capsule of the tail: the points within radius of the segment from start to end.
struct DogSkinTailSegment {
    glm::vec3 start{0.0f};
    glm::vec3 end{0.0f};
    float radius = 0;
    bool operator==(const DogSkinTailSegment&) const = default;
};

struct DogSkinBellySample {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f, -1.0f, 0.0f}; // unit length
};

namespace DogSkinLandmarks {

// The box's centre, (min + max) / 2 per axis.
glm::vec3 center(const DogSkinBounds& bounds);
// The axis-aligned ellipsoid through the box's corners, widened by 0.003: (max - min) x sqrt(3)/2
// + 0.003 per axis.
glm::vec3 radii(const DogSkinBounds& bounds);

// The belly point and normal that belong to a downward direction, bilinear in the patch's grid.
// A direction with y above -0.001 counts as depth 0.001; a direction beyond the span (or NaN)
// samples the grid's border. A blended normal too short to normalise is (0, -1, 0).
DogSkinBellySample sample(const DogSkinBellyPatch& patch, glm::vec3 direction);

// The eight tail capsules over the centre line: segment k runs from sample k (n - 1) / 8 to sample
// (k + 1)(n - 1) / 8 (integer division), and its radius reaches every sample between them with its
// own radius, plus 0.003.
std::array<DogSkinTailSegment, 8> tailEnclosures(const DogSkinBreed& breed);

} // namespace DogSkinLandmarks
} // namespace tumbletoe
