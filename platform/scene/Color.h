#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>

namespace platform {

// A colour as the user sees it: sRGB-encoded components from 0 to 1 and a straight alpha. The
// renderer linearises it for shading.
struct Color {
    float red = 1.0f;
    float green = 1.0f;
    float blue = 1.0f;
    float alpha = 1.0f;

    constexpr Color() = default;
    constexpr Color(float red, float green, float blue, float alpha = 1.0f)
        : red(red), green(green), blue(blue), alpha(alpha) {}

    // 0xRRGGBB, each byte divided by 255.
    static constexpr Color rgb(std::uint32_t rgb, float alpha = 1.0f) {
        return Color(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(rgb & 0xFF) / 255.0f, alpha);
    }
    static constexpr Color white() { return Color(1, 1, 1, 1); }
    static constexpr Color black() { return Color(0, 0, 0, 1); }
    static constexpr Color clear() { return Color(0, 0, 0, 0); }

    // Linear-light red, green and blue.
    glm::vec3 linear() const;

    friend bool operator==(const Color&, const Color&) = default;
};

// sRGB transfer function and its inverse on one component.
float srgbToLinear(float value);
float linearToSrgb(float value);

} // namespace platform
