#pragma once

#include <glm/vec2.hpp>

#include <array>
#include <string_view>

// The "atlas-v1" coat texture layout, one table for the breed models' texture coordinates and for
// the coat painter: a 1024 x 1024 picture with one latitude-longitude chart per material role.
// Inside a chart, column c of n stands for the longitude 2 pi c / (n - 1) and row r for the polar
// angle pi r / (n - 1) (row 0 the top, the part's north pole); a gutter of copied edge pixels
// round each chart keeps filtering and the smaller mipmap levels from reaching the next chart.
//
//   y 0     body (512)                 head (512)
//   y 512   chest | muzzle | ear | earPink        (256 each)
//   y 768   leg   | foot   | tail | tailStripe
namespace tumbletoe::DogAtlas {

inline constexpr int side = 1024;
inline constexpr int gutter = 6;

struct Chart {
    std::string_view role;
    int x = 0;
    int y = 0;
    int size = 0;

    // The painted square inside the gutter, size - 2 gutter pixels wide.
    int inner() const { return size - 2 * gutter; }
};

const std::array<Chart, 10>& charts();
// The chart of a material role; the body's for a role the layout does not know.
const Chart& chart(std::string_view role);

// The texture coordinate (v = 1 at the picture's top row) of the point at longitude fraction s and
// polar fraction t (0 at the chart's top pole, 1 at its bottom pole), on the centre of the texel
// that the painter fills for that point.
glm::vec2 textureCoordinate(const Chart& chart, float s, float t);

} // namespace tumbletoe::DogAtlas
