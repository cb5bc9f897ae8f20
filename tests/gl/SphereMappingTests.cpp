#include "tests/gl/RenderFixture.h"

#include "platform/paint/Painter.h"

using namespace platform;

namespace {

using SphereMapping = RenderFixture;

// Painted as the pets' textures are, in drawing coordinates (y up): the top half green with a
// white cap along the top rows, the bottom half blue, and a red mark in the bottom half at
// u = 0.05...0.2, just after the seam.
std::shared_ptr<TextureResource> paintedGlobe() {
    constexpr int n = 64;
    paint::Painter painter(n, n);
    painter.fillBitmap(Color(0, 0, 1));
    painter.setFillColor(Color(0, 1, 0));
    painter.fillRect({0, n / 2.0, n, n / 2.0});
    painter.setFillColor(Color(1, 1, 1));
    painter.fillRect({0, n * 7 / 8.0, n, n / 8.0});
    painter.setFillColor(Color(1, 0, 0));
    painter.fillRect({0.05 * n, 0, 0.15 * n, n / 2.0});
    return TextureResource::generate(painter.image(), "globe",
                                     {TextureResource::Semantic::color, TextureResource::MipmapsMode::none});
}

bool isColour(Pixel p, bool r, bool g, bool b) {
    return (p.r > 200) == r && (p.g > 200) == g && (p.b > 200) == b && (r || p.r < 40) && (g || p.g < 40) &&
           (b || p.b < 40);
}

} // namespace

// The sphere's texture coordinates are (u, 1 - v) with v = 0 at the north pole (+y) and u = 0 at
// the seam on -x, running through +z (u = 0.25) and +x (u = 0.5). Seen from +z the seam is the
// left limb, so the mark just after it shows left of the centre.
TEST_F(SphereMapping, NorthPoleShowsTheTopRowAndTheSeamIsOnMinusX) {
    UnlitMaterial m;
    m.color.texture = paintedGlobe();
    root->addChild(sphere(m));

    RGBA8Image front = draw();                                    // from +z, rows grow downwards
    EXPECT_TRUE(isColour(at(front, 48, 36), false, true, false)); // north of the equator: green
    EXPECT_TRUE(isColour(at(front, 48, 58), false, false, true)); // south: blue
    EXPECT_TRUE(isColour(at(front, 34, 54), true, false, false)); // u about 0.12: the mark
    EXPECT_TRUE(isColour(at(front, 62, 54), false, false, true)); // u about 0.38: no mark

    // From above, the pole in the middle wears the picture's top rows.
    camera->look({0, 0, 0}, {0, 6, 0}, {0, 0, -1}, nullptr);
    RGBA8Image top = draw();
    EXPECT_TRUE(isColour(at(top, 48, 48), true, true, true));
    EXPECT_TRUE(isColour(at(top, 48, 64), false, true, false)); // towards the equator: green

    // From -x the seam faces the camera; +z is to its right, where the mark lies.
    camera->look({0, 0, 0}, {-6, 0, 0}, {0, 1, 0}, nullptr);
    RGBA8Image seam = draw();
    EXPECT_TRUE(isColour(at(seam, 62, 54), true, false, false)); // u about 0.12
    EXPECT_TRUE(isColour(at(seam, 34, 54), false, false, true)); // u about 0.88
}
