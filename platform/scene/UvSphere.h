#pragma once

#include "platform/scene/MeshArrays.h"

#include <numbers>

namespace platform {

// A UV sphere centred on the origin with its poles on the y axis: rings + 1 rows of slices + 1
// vertices, the north pole (+y) row first, vertex (i, j) at index i * (slices + 1) + j. With
// theta = pi * i / rings and phi = 2 pi * j / slices the unit point is
// (sin theta cos phi, cos theta, sin theta sin phi), its x negated when the seam is on -x; the
// position is the point times the radius, the normal the point itself and the texture coordinate
// (j / slices, 1 - i / rings), so u runs once round from the seam through +z and v is 1 at the
// north pole. The last column repeats the first (the texture seam). Each quad below the first and
// above the last ring gives two triangles; the quads at the poles give one, leaving out the
// degenerate ones. Triangles face outward.
struct UvSphere {
    enum class Seam { plusX, minusX };

    int slices = 48;
    int rings = 32;
    float radius = 1.0f;
    Seam seam = Seam::plusX;
    // The value of pi the angles are taken with.
    float pi = std::numbers::pi_v<float>;

    // The arrays as above. Counts of zero give a grid without triangles, which validation refuses;
    // negative counts and grids whose indices do not fit 32 bits throw MeshGenerationError.
    MeshArrays arrays() const;
};

} // namespace platform
