#pragma once
// The sky's equirectangular directions and the nine-term spherical-harmonic basis, shared by the
// irradiance of an environment and the renderer's reflections so the two always agree.

#include <array>
#include <cmath>

#include <glm/vec3.hpp>

namespace platform {

// The direction of a sky picture's point at polar angle theta (0 at the zenith) and azimuth phi
// (2 pi times u): u = 0 looks along -z, u = 0.25 along +x, as the shaders' mapping.
inline glm::dvec3 skyDirection(double theta, double phi) {
    const double sinTheta = std::sin(theta);
    return {sinTheta * std::sin(phi), std::cos(theta), -sinTheta * std::cos(phi)};
}

// The real spherical harmonics of bands 0 to 2 at the unit direction d, in the order the shaders
// read the coefficients.
inline std::array<double, 9> skyHarmonicBasis(glm::dvec3 d) {
    return {0.282095,
            0.488603 * d.y,
            0.488603 * d.z,
            0.488603 * d.x,
            1.092548 * d.x * d.y,
            1.092548 * d.y * d.z,
            0.315392 * (3.0 * d.z * d.z - 1.0),
            1.092548 * d.x * d.z,
            0.546274 * (d.x * d.x - d.y * d.y)};
}

} // namespace platform
