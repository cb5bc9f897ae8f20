/*
 * Converts colour components between sRGB encoding and linear light, clamping input to 0 to 1.
 */
#include "platform/scene/Color.h"

#include <algorithm>
#include <cmath>

namespace platform {

float srgbToLinear(float v) {
    if (!(v > 0.0f)) return 0.0f; // also NaN
    v = std::clamp(v, 0.0f, 1.0f);
    // For example, 0.5 takes the power branch and gives about 0.214.
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float v) {
    if (!(v > 0.0f)) return 0.0f; // also NaN
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

glm::vec3 Color::linear() const { return glm::vec3(srgbToLinear(red), srgbToLinear(green), srgbToLinear(blue)); }

} // namespace platform
