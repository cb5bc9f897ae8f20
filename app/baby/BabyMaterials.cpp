/*
 * Paints the baby's textures in memory and wraps them in unlit materials, so the light is part of
 * the pictures. A grey shading, painted once per strength, serves twice: as a texture of its own
 * tinted by a colour, and as the last layer multiplied into the face and fabric pictures. Finished
 * materials are cached by skin colour or outfit identifier, and the shadings in two slots indexed
 * by softness. Failures are handled differently: shaded colours and faces fall back to something
 * simpler, while cloth lets the error out. releaseAll empties every cache, after which the next
 * request paints again.
 */
#include "app/baby/BabyMaterials.h"

#include "app/modelkit/CatBuildError.h"
#include "platform/paint/Painter.h"
#include "platform/scene/TextureResource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <utility>

namespace tumbletoe {

namespace {

using platform::Color;
using platform::RGBA8Image;
using platform::TextureResource;
using platform::UnlitMaterial;
using platform::paint::Painter;
using platform::paint::Path;
using platform::paint::Point;
using platform::paint::Rect;
using Texture = std::shared_ptr<TextureResource>;

constexpr int shadeSide = 128;
constexpr int faceSide = 256;
// The print repeats every 64 texels across and 128 up, so this must stay a multiple of 128 for the
// print to meet itself at the edges: 384 is six repeats across and three up.
constexpr int fabricSide = 384;

RGBA8Image paintShading(bool soft) {
    const double strength = soft ? 0.38 : 1.0;
    RGBA8Image image(shadeSide, shadeSide);
    for (int row = 0; row < shadeSide; ++row) {
        // Rows run from the top pole to the bottom one and columns once around; the half texel
        // samples each texel at its centre.
        const double theta = std::numbers::pi * (row + 0.5) / shadeSide;
        for (int column = 0; column < shadeSide; ++column) {
            // The front (+z) falls at phi = pi / 2, a quarter of the way across the picture, not
            // in its middle. The blushes of paintFace are placed by this.
            const double phi = 2.0 * std::numbers::pi * (column + 0.5) / shadeSide;
            // The texel's direction on the sphere meshes: a forward (+z), b up (+y), e across (x).
            const double a = std::sin(theta) * std::sin(phi);
            const double b = std::cos(theta);
            const double e = std::sin(theta) * std::cos(phi);
            // A light of unit length from the front, above and the -x side.
            const double d = 0.8 * a + 0.48 * b - 0.36 * e;
            // The side turned away from the light stays at a level 0.79, and the two branches meet
            // at d = 0 without a step. Even with the frontal term added below, the sum stays under
            // 1, so the byte cannot overflow.
            const double lit = d >= 0.0 ? 0.79 + 0.18 * d : 0.79;
            const double shade = lit + 0.03 * std::max(a, 0.0);
            // The strength scales the distance from white, not the brightness: the darkest
            // portrait texel is 201, while the darkest soft one is 235.
            const auto value = static_cast<std::uint8_t>(std::round(255.0 * (1.0 - (1.0 - shade) * strength)));
            std::uint8_t* texel = image.pixel(column, row);
            texel[0] = texel[1] = texel[2] = value;
            texel[3] = 255;
        }
    }
    return image;
}

// A dot of the radius about the stamp point.
void dot(Painter& painter, double radius) { painter.fillEllipse({-radius, -radius, 2 * radius, 2 * radius}); }

// One print motif about the current origin (y up), in the current fill colour.
void drawMotif(Painter& painter, std::string_view identifier, Point at) {
    if (identifier == "blue-stars") {
        // Points alternate between radius 13 and radius 5.7, starting at the top tip.
        static constexpr Point star[] = {
            {0, 13},   {-3.3504, 4.6114},  {-12.3637, 4.0172}, {-5.4210, -1.7614}, {-7.6412, -10.5172},
            {0, -5.7}, {7.6412, -10.5172}, {5.4210, -1.7614},  {12.3637, 4.0172},  {3.3504, 4.6114}};
        Path path;
        path.moveTo(star[0]);
        for (std::size_t i = 1; i < std::size(star); ++i) path.lineTo(star[i]);
        path.close();
        painter.fill(path);
    } else if (identifier == "mint-stripes") {
        // As wide as the grid step, so neighbouring stamps join into unbroken stripes and the
        // shift of odd rows does not show.
        painter.fillRect({-32, -10, 64, 14});
        painter.fillRect({-32, 8, 64, 3});
    } else if (identifier == "oat-check") {
        // Partly transparent, so that the crossings of the bars come out denser than the bars
        // themselves.
        painter.setAlpha(0.54);
        painter.fillRect({-32, -13, 64, 19});
        // The vertical bars of odd rows move half a repeat so that they line up with the even ones.
        painter.translate(std::fmod(at.y, 128.0) < 64.0 ? 0.0 : -32.0, 0.0);
        painter.fillRect({-8, -24, 16, 64});
    } else if (identifier == "lavender-hearts") {
        Path path;
        path.moveTo({0, -11});
        path.quadTo({-13, -2}, {-13, 4});
        path.quadTo({-11, 15}, {0, 6});
        path.quadTo({11, 15}, {13, 4});
        path.quadTo({13, -2}, {0, -11});
        path.close();
        painter.fill(path);
    } else if (identifier == "sky-clouds") {
        painter.fillEllipse({-14, -8, 29, 13});
        painter.fillEllipse({-9, -4, 14, 16});
        painter.fillEllipse({0, -3, 12, 12});
    } else if (identifier == "yellow-ducks") {
        painter.fillEllipse({-14, -9, 24, 13});
        painter.fillEllipse({0, -1, 13, 14});
        painter.fillEllipse({9, 4, 11, 4});
        painter.setFillColor(Color::rgb(0x564735));
        painter.fillEllipse({8, 7, 2, 2});
    } else if (identifier == "raspberry-flowers") {
        for (int petal = 0; petal < 5; ++petal) {
            const double angle = petal * 2.0 * std::numbers::pi / 5.0;
            // The petal centres lie on a circle of radius 9, 72 degrees apart; the 5 subtracted is
            // half a petal's size, since an ellipse is given by its corner.
            painter.fillEllipse({9.0 * std::cos(angle) - 5.0, 9.0 * std::sin(angle) - 5.0, 10, 10});
        }
        painter.setFillColor(Color::rgb(0xFFECA9));
        painter.fillEllipse({-4, -4, 8, 8});
    } else if (identifier == "pine-leaves") {
        painter.rotate(0.56);
        painter.fillEllipse({-7, -13, 14, 26});
        painter.setFillColor(Color::rgb(0x507C73, 0.7f));
        painter.fillRect({-0.6, -10, 1.2, 20});
    } else if (identifier == "navy-moons") {
        Path path;
        path.moveTo({6, 12});
        path.quadTo({-22, 3}, {8, -11});
        path.quadTo({-5, -2}, {6, 12});
        path.close();
        painter.fill(path);
        painter.fillEllipse({11, 5, 3.6, 3.6});
    } else if (identifier == "diaper") {
        // Small dots, but large enough to outlast the texture's smaller levels on a small diaper,
        // four to a stamp so that they lie twice as close as the other prints' motifs.
        for (const Point offset : {Point{0, 0}, Point{32, 0}, Point{16, 32}, Point{48, 32}}) {
            painter.save();
            painter.translate(offset.x, offset.y);
            dot(painter, 3.3);
            painter.restore();
        }
    } else {
        // Any identifier without a print of its own gets plain dots instead of an error.
        dot(painter, 6.4);
    }
}

// Draws one motif at the point; whatever it changes of the state ends with it.
void stamp(Painter& painter, std::string_view identifier, Point at) {
    painter.save();
    painter.translate(at.x, at.y);
    drawMotif(painter, identifier, at);
    painter.restore();
}

// Must come after everything it is to darken, as it multiplies what is already on the canvas: a
// channel of 200 under the darkest portrait texel becomes about 158. The shading is stretched to
// the side given.
void multiplyShading(Painter& painter, const RGBA8Image& shading, double side) {
    painter.save();
    painter.setBlendMode(platform::paint::BlendMode::multiply);
    painter.drawImage(shading, {0, 0, side, side});
    painter.restore();
}

std::optional<RGBA8Image> paintFace(std::uint32_t skin, const RGBA8Image& shading) {
    try {
        Painter painter(faceSide, faceSide);
        painter.setFillColor(Color::rgb(skin));
        painter.fillRect({0, 0, faceSide, faceSide});
        const std::uint32_t cheek = BabyMaterials::blend(skin, 0xEB7884, 0.33f);
        platform::paint::RadialGradient blush;
        blush.startRadius = 1;
        blush.endRadius = 13;
        // Both stops share the cheek colour and differ only in alpha, so the blush fades into the
        // skin without passing through another hue.
        blush.stops = {{0.0, Color::rgb(cheek)}, {1.0, Color::rgb(cheek, 0.0f)}};
        // The two centres lie 20 texels either side of x = 64, the quarter of the width that faces
        // forward. With y up, 100 is a little below the middle height.
        for (const Point centre : {Point{44, 100}, Point{84, 100}}) {
            painter.save();
            painter.translate(centre.x, centre.y);
            painter.scale(1, 0.82);
            painter.drawGradient(blush);
            painter.restore();
        }
        multiplyShading(painter, shading, faceSide);
        return painter.image();
    } catch (const platform::paint::PaintError&) {
        return std::nullopt;
    }
}

RGBA8Image paintFabric(const BabyProfile::Outfit& outfit, const RGBA8Image& shading) {
    // The optional lets the constructor alone sit inside the try while the painter lives on after
    // it.
    std::optional<Painter> made;
    try {
        made.emplace(fabricSide, fabricSide);
    } catch (const platform::paint::PaintError&) {
        throw CatBuildError(CatBuildError::textureCreation);
    }
    Painter& painter = *made;
    painter.setFillColor(Color::rgb(outfit.fabricColor));
    painter.fillRect({0, 0, fabricSide, fabricSide});

    // A half-drop grid, overlapping the edges so that the fabric tiles without seams.
    painter.setFillColor(Color::rgb(outfit.printColor));
    // One row and two columns more than the six that fit, so a motif cut by an edge is also
    // stamped 384 texels away: row 0 at y = 24 returns as row 6 at y = 408, with the same offset
    // since both are even.
    for (int row = 0; row < 7; ++row) {
        const double offset = row % 2 == 0 ? 0.0 : 32.0;
        for (int k = 0; k < 8; ++k) {
            stamp(painter, outfit.identifier, {offset - 48.0 + 64.0 * k, 24.0 + 64.0 * row});
        }
    }

    // The weave: faint light rows, then faint dark columns.
    painter.setFillColor(Color::rgb(0xFFFFFF, 0.055f));
    // The weave goes over the print so that its threads cross the motifs too, and its step of 4
    // divides 384, which keeps it regular across the edges.
    for (int y = 1; y < fabricSide; y += 4) painter.fillRect({0, static_cast<double>(y), fabricSide, 1});
    painter.setFillColor(Color::rgb(0x29243C, 0.048f));
    for (int x = 0; x < fabricSide; x += 4) painter.fillRect({static_cast<double>(x), 0, 1, fabricSide});

    multiplyShading(painter, shading, fabricSide);
    return painter.image();
}

} // namespace

Texture BabyMaterials::generateTexture(const RGBA8Image& image, const std::string& name) {
    return TextureResource::generate(
        image, name, {TextureResource::Semantic::color, TextureResource::MipmapsMode::allocateAndGenerateAll});
}

BabyMaterials::BabyMaterials(TextureMaker makeTexture) : makeTexture_(std::move(makeTexture)) {}

std::string BabyMaterials::faceTextureName(std::uint32_t skin) {
    return "Pemberfold Tumbletoe baby face " + std::to_string(skin);
}

std::string BabyMaterials::fabricTextureName(const BabyProfile::Outfit& outfit) {
    return "Pemberfold Tumbletoe baby " + std::string(outfit.identifier);
}

std::uint32_t BabyMaterials::blend(std::uint32_t a, std::uint32_t b, float amount) {
    std::uint32_t result = 0;
    for (const int shift : {16, 8, 0}) {
        const auto c = static_cast<float>((a >> shift) & 0xFF);
        const auto d = static_cast<float>((b >> shift) & 0xFF);
        // For c = 200, d = 235 and an amount of 0.33 this gives 212; an amount of 2 gives 270,
        // held at 255. Without the clamp the excess would spill into the neighbouring channel.
        const float v = std::clamp(std::round(c + amount * (d - c)), 0.0f, 255.0f);
        result |= static_cast<std::uint32_t>(v) << shift;
    }
    return result;
}

UnlitMaterial BabyMaterials::flat(std::uint32_t rgb) {
    UnlitMaterial material(Color::rgb(rgb));
    // The other materials here start from this one, directly or through shaded, and so inherit the
    // setting.
    material.applyPostProcessToneMap = false;
    return material;
}

UnlitMaterial BabyMaterials::shaded(std::uint32_t rgb, bool soft) {
    UnlitMaterial material = flat(rgb);
    // A reference to the slot, so a successful make fills the cache. If the maker throws, the slot
    // stays empty but the painted shading is kept, and a retry need only make the texture.
    Texture& texture = shadeTextures_[soft ? 1 : 0];
    if (!texture) {
        try {
            texture = makeTexture_(shading(soft), soft ? softShadingName : portraitShadingName);
        } catch (const std::exception&) {
            // Flat until a later call manages to make the texture.
        }
    }
    if (texture) material.color = {Color::rgb(rgb), texture};
    return material;
}

RGBA8Image BabyMaterials::shadeImage(bool soft) { return paintShading(soft); }

std::optional<RGBA8Image> BabyMaterials::faceImage(std::uint32_t skin) { return paintFace(skin, paintShading(false)); }

RGBA8Image BabyMaterials::fabricImage(const BabyProfile::Outfit& outfit) {
    return paintFabric(outfit, paintShading(false));
}

// The reference points into the cache and is valid only until releaseAll.
const RGBA8Image& BabyMaterials::shading(bool soft) {
    std::unique_ptr<RGBA8Image>& image = shadeImages_[soft ? 1 : 0];
    if (!image) image = std::make_unique<RGBA8Image>(paintShading(soft));
    return *image;
}

UnlitMaterial BabyMaterials::face(std::uint32_t skin) {
    if (auto found = faces_.find(skin); found != faces_.end()) return found->second;
    UnlitMaterial material = shaded(skin, false);
    const std::optional<RGBA8Image> image = paintFace(skin, shading(false));
    // Without a surface to paint on, the shaded skin stands in for now and nothing is kept, so a
    // later call paints the face once painting works again.
    if (!image) return material;
    try {
        // The texture is made before the colour is assigned, so a throw leaves the shaded skin
        // intact. The tint is white because the picture already holds skin and shading; tinting it
        // again would apply the skin twice.
        material.color = {Color::white(), makeTexture_(*image, faceTextureName(skin))};
    } catch (const std::exception&) {
        // The portrait-shaded skin stands in, and is kept.
    }
    // Reached whether or not the texture was made, so a failed one is not tried again for this
    // skin until releaseAll.
    faces_.emplace(skin, material);
    return material;
}

UnlitMaterial BabyMaterials::cloth(const BabyProfile::Outfit& outfit) {
    // Only the identifier is compared, so an outfit with the same identifier but other colours
    // would get the fabric made first.
    if (auto found = fabrics_.find(outfit.identifier); found != fabrics_.end()) return found->second;
    const RGBA8Image image = paintFabric(outfit, shading(false));
    UnlitMaterial material = flat(0xFFFFFF);
    // Nothing is caught here: a throw leaves before the emplace, and the next call starts afresh.
    material.color = {Color::white(), makeTexture_(image, fabricTextureName(outfit))};
    fabrics_.emplace(std::string(outfit.identifier), material);
    return material;
}

// The texture maker is kept, so the instance can go on being used afterwards.
void BabyMaterials::releaseAll() {
    std::map<std::string, UnlitMaterial, std::less<>>().swap(fabrics_);
    std::map<std::uint32_t, UnlitMaterial>().swap(faces_);
    for (auto& image : shadeImages_) image.reset();
    for (auto& texture : shadeTextures_) texture.reset();
}

} // namespace tumbletoe
