#pragma once

#include "platform/scene/TextureResource.h"

#include <glm/vec3.hpp>

#include <vector>

namespace platform::gl {

// The nine spherical-harmonic coefficients (bands 0 to 2, linear light) of each of the first
// levelCount mip levels of an equirectangular sky, as the renderer's sampler sees that level:
// texels decoded from sRGB, filtered bilinearly, wrapping on both axes, divided by alpha when the
// sky is premultiplied. Level i's coefficients are at [9 i, 9 i + 9), in the order of the shader's
// basis. levelCount is clamped to the sky's chain.
std::vector<glm::vec3> skyLevelHarmonics(const TextureResource& sky, int levelCount);

} // namespace platform::gl
