/*
 * Paints textures in memory and returns them as images and height fields, leaving the upload to
 * the caller. The fur and nose painters scatter strokes or dots from a seeded generator over a
 * mid-grey bitmap; surfaceOf then reads the grey as height and derives a normal image, an optional
 * roughness image and the grain that coat painting uses later. The contact shadow and the props
 * skip the strokes and are computed pixel by pixel. Bitmap failures surface as CatBuildError, and
 * a stop request ends the per-pixel passes by exception. Seeds are fixed or come from a profile
 * key, so equal input repaints the same strokes.
 */
#include "app/modelkit/CatTextureImages.h"

#include "app/modelkit/CatBuildError.h"
#include "app/modelkit/DogFurProfile.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <utility>

namespace tumbletoe::CatTextureImages {

using glm::vec3;
using platform::paint::Painter;
using platform::paint::Path;
using platform::paint::Point;

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr double piD = std::numbers::pi;

// One observer per thread: it hears of rows written on the thread that installed it, so painting
// moved to a background thread does not reach it.
thread_local std::function<void(int)> rowObserver;

void rowWritten(int row) {
    if (rowObserver) rowObserver(row);
}

// The per-pixel passes look at the stop every 16 rows, before the row is painted.
void checkRow(int row, const std::stop_token& stop) {
    // Row 0 is checked too, so a stop requested beforehand throws before any pixel is written; a
    // 256-row pass looks 16 times.
    if (row % 16 == 0) platform::throwIfStopRequested(stop);
}

// xorshift64*: each stroke painter owns one, seeded with a fixed non-zero value.
struct Random {
    // Must never be zero: the shifts and xors below would keep it at zero and every draw would
    // return 0.
    std::uint64_t state;

    // Uniform in [0, 1) with 53 bits.
    double next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // The multiplication wraps modulo 2^64. Dropping 11 bits leaves 53, which a double holds
        // exactly, so scaling by 2^-53 cannot round up to 1.
        return static_cast<double>((state * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }
};

// Not-a-number counts as 0.
float clamp01(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

// Smooth step from 0 at a to 1 at b, flat at both ends; a must differ from b because of the
// division. smooth(0.7, 0.98, 0.84) is halfway and gives 0.5.
float smooth(float a, float b, float t) {
    const float s = clamp01((t - a) / (b - a));
    return s * s * (3.0f - 2.0f * s);
}

platform::RGBA8Image imageOf(const Painter& painter) {
    platform::RGBA8Image image = painter.image();
    if (image.isEmpty()) throw CatBuildError(CatBuildError::textureCreation);
    return image;
}

// The pointer is borrowed from the painter, so the painter has to outlive every write through it.
std::uint8_t* pixelsOf(Painter& painter) {
    std::uint8_t* pixels = painter.pixels();
    if (pixels == nullptr) throw CatBuildError(CatBuildError::textureCreation);
    return pixels;
}

void strokeQuad(Painter& painter, Point from, Point control, Point to) {
    Path path;
    path.moveTo(from);
    path.quadTo(control, to);
    painter.stroke(path);
}

// The grey heights of `painted` (its red byte), centred on zero and with every row's last column
// repeating its first, so the field wraps around a sphere's seam.
std::vector<float> heightsOf(const Painter& painted, int side) {
    const std::uint8_t* pixels = painted.pixels();
    if (pixels == nullptr) throw CatBuildError(CatBuildError::textureCreation);
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    std::vector<float> heights(count);
    // Summed in double, since adding 65536 small floats of mixed sign would lose precision in the
    // mean.
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        heights[i] = static_cast<float>(pixels[i * 4]) / 255.0f - 0.5f;
        sum += heights[i];
    }
    // The mean has to be taken before the seam copy below; that copy then shifts the balance
    // slightly, so the final field averages only about zero.
    const float mean = static_cast<float>(sum / static_cast<double>(count));
    for (float& height : heights) height -= mean;
    for (int row = 0; row < side; ++row) {
        float* line = heights.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(side);
        line[side - 1] = line[0];
    }
    return heights;
}

// The height field of `painted` as a normal image and, when a base roughness is given, a roughness
// image. Columns 0 and side - 1 are the same place, so a row's neighbours wrap modulo side - 1.
CatFurImages surfaceOf(const Painter& painted, float strength, std::optional<float> roughness, float colorStrength,
                       bool polarFade, const std::stop_token& stop) {
    const int side = painted.width();
    // A side of 1 would make the wrapping period 0 and the modulo below a division by zero.
    if (side < 2 || painted.height() != side) throw CatBuildError(CatBuildError::textureCreation);
    std::vector<float> h = heightsOf(painted, side);

    Painter normal = bitmap(side);
    std::uint8_t* normalPixels = pixelsOf(normal);
    std::optional<Painter> rough;
    std::uint8_t* roughPixels = nullptr;
    if (roughness) {
        rough.emplace(bitmap(side));
        roughPixels = pixelsOf(*rough);
    }

    // With side 256 the period is 255: column 0 and column 255 both get neighbours 254 and 1, so
    // the two edges receive identical normals and the seam does not show.
    const int period = side - 1;
    const auto at = [&](int row, int column) {
        return h[static_cast<std::size_t>(row) * static_cast<std::size_t>(side) + static_cast<std::size_t>(column)];
    };
    for (int j = 0; j < side; ++j) {
        checkRow(j, stop);
        // The rows at both ends map to a sphere's poles, where a whole row meets in one point. The
        // factor is about 0 there, leaving the normal flat, and reaches 1 once the sine passes
        // 0.2, about 16 rows in at side 256.
        const float fade =
            polarFade ? std::min(5.0f * std::sin(pi * static_cast<float>(j) / static_cast<float>(period)), 1.0f) : 1.0f;
        const float scale = strength * fade;
        // Rows are clamped, not wrapped, because top and bottom are different places. The first
        // and last row therefore measure the slope over one step instead of two.
        const int below = std::min(j + 1, side - 1);
        const int above = std::max(j - 1, 0);
        std::size_t offset = static_cast<std::size_t>(j) * static_cast<std::size_t>(side) * 4;
        for (int c = 0; c < side; ++c, offset += 4) {
            // A non-negative modulo: column 0's left neighbour is column side - 2.
            const int left = ((c - 1) % period + period) % period;
            const int right = (c + 1) % period;
            // Height rising to the right tilts the normal towards negative x. Rows run downwards
            // while the normal's y points up, hence below minus above.
            const vec3 n =
                glm::normalize(vec3((at(j, left) - at(j, right)) * scale, (at(below, c) - at(above, c)) * scale, 1.0f));
            // Maps -1..1 to 0..1 for storage; a flat spot (0, 0, 1) becomes the bytes 128, 128,
            // 255.
            write(n * 0.5f + 0.5f, normalPixels, offset);
            if (roughPixels != nullptr) {
                // Raised spots come out smoother and hollows rougher. With a base of 0.46, a
                // height of 0.1 gives 0.412, which is held at 0.42.
                const float r = std::clamp(*roughness - 0.48f * at(j, c), 0.42f, 0.95f);
                write(vec3(r), roughPixels, offset);
            }
        }
        rowWritten(j);
    }

    CatFurImages result;
    result.normal = imageOf(normal);
    if (rough) result.roughness = imageOf(*rough);
    // The heights are moved out last, since the loop above reads them through `at`.
    result.grain = CatFurGrain{std::move(h), side, colorStrength};
    return result;
}

// A bitmap of opaque grey 0.5 with round caps, ready for the height strokes.
Painter greyField(int side) {
    // Mid grey is the neutral height, so darker strokes read as hollows and lighter ones as
    // ridges.
    Painter painter = bitmap(side);
    painter.fillBitmap(platform::Color(0.5f, 0.5f, 0.5f, 1.0f));
    painter.setLineCap(platform::paint::LineCap::round);
    return painter;
}

platform::Color grey(double value, double alpha) {
    const auto v = static_cast<float>(value);
    return platform::Color(v, v, v, static_cast<float>(alpha));
}

// The face's hair radiates from a vertical centre line a quarter of the width in, wrapping.
double faceOffset(double x) {
    // The offset is a signed fraction of the width, taken the short way round: x = 240 gives
    // 0.6875, which folds to -0.3125, so hair there leans left across the seam.
    double o = x / 256.0 - 0.25;
    if (o > 0.5) o -= 1.0;
    if (o < -0.5) o += 1.0;
    return o;
}

enum class PropFibre { wing, cardboard, ceramic, biscuit, wool, plain };

// Prefix tests let variants share a pattern: "wool-highlight" is wool and "cardboard-inside" is
// cardboard. Names without a match, such as "tape", get the plain weave alone.
PropFibre fibreOf(std::string_view name) {
    if (name.starts_with("wing")) return PropFibre::wing;
    if (name.starts_with("cardboard")) return PropFibre::cardboard;
    if (name == "ceramic") return PropFibre::ceramic;
    if (name == "biscuit") return PropFibre::biscuit;
    if (name.starts_with("wool") || name == "felt") return PropFibre::wool;
    return PropFibre::plain;
}

struct PropEntry {
    std::string_view name;
    std::uint32_t color;
};

// Each name does double duty: it picks the pattern through fibreOf, and with "prop-" in front it
// is the key in the shared image map. Renaming an entry changes both.
constexpr std::array<PropEntry, 10> propTable{{
    {"wool", 0x967BB3},
    {"wool-highlight", 0xCAB7DC},
    {"cardboard", 0xBA946D},
    {"cardboard-inside", 0xA5805C},
    {"tape", 0xD8BE91},
    {"ceramic", 0x8CAFAA},
    {"biscuit", 0xBC8B50},
    {"wing-gold", wingGold},
    {"wing-coral", 0xD89087},
    {"felt", 0x9EB8B3},
}};

} // namespace

// Turns paint errors and exhausted memory into the one error type the builders use, so callers
// need not know the paint library's exceptions.
Painter bitmap(int side) {
    try {
        Painter painter(side, side);
        painter.setAntialiasing(true);
        return painter;
    } catch (const platform::paint::PaintError&) {
        throw CatBuildError(CatBuildError::textureCreation);
    } catch (const std::bad_alloc&) {
        throw CatBuildError(CatBuildError::textureCreation);
    }
}

// Takes components in 0..1 and a byte offset, not a pixel index. Values above 1 are capped before
// the cast, as converting an out-of-range float to a byte is undefined.
void write(vec3 color, std::uint8_t* pixels, std::size_t offset) {
    for (int k = 0; k < 3; ++k) {
        const float v = color[k] * 255.0f;
        // Negative and not-a-number both fail this test.
        pixels[offset + static_cast<std::size_t>(k)] =
            v >= 0.0f ? static_cast<std::uint8_t>(std::round(std::min(v, 255.0f))) : std::uint8_t{0};
    }
    pixels[offset + 3] = 255;
}

// Splits 0xRRGGBB into components in 0..1: 0x967BB3 becomes (150, 123, 179) / 255.
vec3 pigment(std::uint32_t rgb) {
    return vec3(static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
                static_cast<float>(rgb & 0xFF)) /
           255.0f;
}

// The weight is clamped, so the result never leaves the span between a and b; a not-a-number
// weight yields a.
vec3 mix(vec3 a, vec3 b, float t) { return a + (b - a) * clamp01(t); }

std::uint64_t furSeed(std::string_view key) { return detail::furSeed(key, 853527); }

std::uint64_t detail::furSeed(std::string_view key, std::uint64_t start) {
    std::uint64_t hash = start;
    // The cast to unsigned keeps bytes above 127 from being sign-extended, which would give
    // different seeds depending on whether the platform's char is signed.
    for (const char byte : key) hash = (hash * 0x100000001B3ULL) ^ static_cast<unsigned char>(byte);
    // Zero is swapped for a fixed value because Random cannot start from it.
    return hash == 0 ? 0xBEEF1234ULL : hash;
}

// Replaces the calling thread's earlier observer; an empty function switches the reports off.
void detail::observeTextureRows(std::function<void(int row)> observer) { rowObserver = std::move(observer); }

CatFurImages fur(bool face, std::stop_token stop) {
    Painter painter = greyField(256);
    Random random{face ? 0xFACE17ULL : 0xB0D117ULL};
    const int tufts = face ? 420 : 620;
    // Wide, faint tufts come first and the 3600 fine hairs are painted over them. The draws run in
    // a fixed order (x, y, length, width), so adding or reordering one changes every later stroke.
    for (int i = 0; i < tufts + 3600; ++i) {
        const double x = 256.0 * random.next();
        const double y = 256.0 * random.next();
        const bool tuft = i < tufts;
        const double length = tuft ? 9.0 + 10.0 * random.next() : 2.8 + 5.4 * random.next();
        const double width = tuft ? 1.3 + 1.3 * random.next() : 0.46 + 0.32 * random.next();
        double dx = 0.0;
        double dy = 0.0;
        if (face) {
            const double a = 2.8 * faceOffset(x);
            const double b = (y / 256.0 - 0.47) * 1.5 + 0.1;
            // Directions are unit length except near the centre of the radiating hair, where the
            // floor of 0.25 shortens strokes and prevents a division by zero. At x = 64 and y of
            // about 103 both parts vanish and the hair shrinks to almost nothing.
            const double norm = std::max(std::sqrt(a * a + b * b), 0.25);
            dx = a / norm;
            dy = b / norm;
        } else {
            // Body hair runs down the image with a sideways sway of at most 0.17; the inner sine
            // repeats over the width, so the sway matches at the seam.
            dx = 0.17 * std::sin(std::sin(2.0 * piD * x / 256.0) + 0.035 * y);
            dy = 1.0;
        }
        // Dark and light alternate at equal distance from 0.5, which keeps the average near the
        // neutral grey.
        painter.setStrokeColor(grey(i % 2 == 0 ? 0.38 : 0.62, tuft ? 0.28 : 0.62));
        painter.setLineWidth(width);
        // Each stroke is drawn three times, one width apart, so hair leaving one side enters at
        // the other: a stroke from x = 250 that ends at 260 also ends at 4 in the left copy.
        for (const double X : {x - 256.0, x, x + 256.0}) {
            strokeQuad(painter, {X, y}, {X + 0.46 * length * dx + 0.28, y + 0.51 * length * dy},
                       {X + length * dx, y + length * dy});
        }
    }
    // No base roughness is passed, so this fur has a normal image and grain but no roughness
    // image.
    return surfaceOf(painter, face ? 1.25f : 1.65f, std::nullopt, face ? 0.33f : 0.38f, true, stop);
}

CatFurImages dogFur(const DogFurProfile& profile, std::stop_token stop) {
    Painter painter = greyField(256);
    // The strokes follow from the key, so profiles that share a key but differ in other values
    // would still start from the same random sequence.
    Random random{furSeed(profile.key)};
    for (int i = 0; i < 5100; ++i) {
        const double x = 256.0 * random.next();
        const double y = 256.0 * random.next();
        const bool tuft = i < 680;
        // Scales the profile's length by 0.65 to 1.3; the first 680 strokes use the tuft length
        // instead.
        const double length = (0.65 + 0.65 * random.next()) * (tuft ? profile.tuftLength : profile.length);
        double a = 0.0;
        double b = 0.0;
        switch (profile.flow) {
        case DogFurProfile::Flow::face:
            a = 3.1 * faceOffset(x);
            b = (y / 256.0 - 0.47) * 1.7 + 0.13;
            break;
        case DogFurProfile::Flow::lengthwise:
            a = 0.13 * std::sin(std::sin(4.0 * y / 256.0) + 2.0 * piD * x / 256.0);
            b = 1.0;
            break;
        case DogFurProfile::Flow::body:
            // The sideways part fades to zero at the top and bottom rows, so hair there runs
            // straight down.
            a = std::sin(piD * y / 256.0) * 0.42 * std::cos(2.0 * piD * x / 256.0);
            b = 0.76 + 0.24 * std::abs(std::sin(2.0 * piD * x / 256.0));
            break;
        }
        // The floor matters for the face flow, whose two parts can both reach zero; the other
        // flows keep b at 0.76 or more.
        const double norm = std::max(std::sqrt(a * a + b * b), 0.18);
        const double dx = a / norm;
        const double dy = b / norm;
        const double width = tuft ? 1.15 + 0.95 * random.next() : 0.44 + 0.34 * random.next();
        painter.setStrokeColor(grey(i % 2 == 0 ? 0.37 : 0.63, tuft ? 0.23 : 0.61));
        painter.setLineWidth(width);
        for (const double X : {x - 256.0, x, x + 256.0}) {
            strokeQuad(painter, {X, y}, {X + 0.45 * length * dx + 0.22, y + 0.5 * length * dy},
                       {X + length * dx, y + length * dy});
        }
    }
    // Lengthwise fur keeps its full relief to the first and last row; the other flows are faded
    // there.
    return dogSurface(painter, "fur-" + profile.key, profile.normalStrength, profile.roughness, profile.colorStrength,
                      profile.flow != DogFurProfile::Flow::lengthwise, std::move(stop));
}

CatFurImages dogNose(std::stop_token stop) {
    Painter painter = greyField(128);
    Random random{0xD06A05EULL};
    for (int i = 0; i < 1050; ++i) {
        const double x = 128.0 * random.next();
        const double y = 128.0 * random.next();
        const double r = random.next() + 0.65;
        painter.setFillColor(grey(0.37 + 0.27 * random.next(), 0.82));
        // Slightly flattened dots, repeated one width to either side so that those on the edge
        // wrap round.
        for (const double d : {-128.0, 0.0, 128.0}) painter.fillEllipse({x + d - r, y - r, 2.0 * r, 1.7 * r});
    }
    // The base of 0.46 sits close to the lower limit of 0.42, so bumps higher than about 0.083
    // share the same smoothest value. Colour strength 0 goes into the grain.
    return dogSurface(painter, "nose", 1.0f, 0.46f, 0.0f, true, std::move(stop));
}

CatFurImages dogSurface(const Painter& painted, std::string_view /*name*/, float strength, float roughness,
                        float colorStrength, bool polarFade, std::stop_token stop) {
    // The plain float fills the optional, so a roughness image is made even for a base of 0.
    return surfaceOf(painted, strength, roughness, colorStrength, polarFade, stop);
}

platform::RGBA8Image shadow(std::stop_token stop) {
    constexpr int side = 256;
    Painter painter = bitmap(side);
    std::uint8_t* pixels = pixelsOf(painter);
    std::size_t offset = 0;
    for (int i = 0; i < side; ++i) {
        checkRow(i, stop);
        // Samples pixel centres on a -1..1 square: row 0 lies at about -0.996, and the picture is
        // symmetric about its middle.
        const float a = 2.0f * (static_cast<float>(i) + 0.5f) / side - 1.0f;
        for (int j = 0; j < side; ++j, offset += 4) {
            const float b = 2.0f * (static_cast<float>(j) + 0.5f) / side - 1.0f;
            const float d2 = a * a + b * b;
            // A bell curve peaking near 0.2 (byte 51). It alone would not reach zero, so the
            // second factor takes it there between radius 0.7 and 0.98, leaving the image border
            // black and without a visible edge.
            const float v = 0.2f * std::exp(-5.0f * d2) * (1.0f - smooth(0.7f, 0.98f, std::sqrt(d2)));
            write(vec3(v), pixels, offset);
        }
        rowWritten(i);
    }
    return imageOf(painter);
}

platform::RGBA8Image prop(std::string_view name, std::uint32_t color, std::stop_token stop) {
    constexpr int side = 256;
    // The ceramic's pale glaze band round the rim (v = 0.5 is the rim's top): full strength within
    // glazeBandInner of it, fading out by glazeBandOuter, so that it covers the lip and the top of
    // both walls and still shows when the bowl is seen from the side.
    constexpr float glazeBandStrength = 0.8f;
    constexpr float glazeBandInner = 0.1f;
    constexpr float glazeBandOuter = 0.2f;
    const PropFibre fibre = fibreOf(name);
    const vec3 base = pigment(color);
    const vec3 veinColor = pigment(0x725B57);
    const vec3 rimColor = pigment(0x70504A);
    const vec3 spotColor = pigment(0xFAE7C3);
    const vec3 glaze = vec3(201.0f, 211.0f, 189.0f) / 255.0f;
    const vec3 crumb = vec3(136.0f, 100.0f, 63.0f) / 255.0f;

    Painter painter = bitmap(side);
    std::uint8_t* pixels = pixelsOf(painter);
    std::size_t offset = 0;
    for (int i = 0; i < side; ++i) {
        checkRow(i, stop);
        // Dividing by 255 puts the first and last row exactly at 0 and 1.
        const float v = static_cast<float>(i) / 255.0f;
        // Terms of the row alone.
        const float weaveRow = std::sin(67.0f * v);
        const float weaveRow2 = 311.0f * v;
        const float sinPiV = std::sin(pi * v);
        const float wingY = std::cos(pi * v);
        // Example: v = 0.65 is 0.15 from the rim, halfway through the fade, so the band is 0.8 *
        // 0.5 = 0.4.
        const float band = glazeBandStrength * (1.0f - smooth(glazeBandInner, glazeBandOuter, std::abs(v - 0.5f)));
        const float biscuitRow = std::sin(39.0f * v);
        const float biscuitRow2 = std::sin(163.0f * v);
        const float woolRow = std::sin(43.0f * v);
        const float woolRow2 = std::sin(131.0f * v);
        for (int j = 0; j < side; ++j, offset += 4) {
            const float u = static_cast<float>(j) / 255.0f;
            const float weave = std::sin(263.0f * u + weaveRow) * std::sin(23.0f * u + weaveRow2);
            // The weave lies in -1..1 and varies the brightness of every prop by up to 2.5
            // percent.
            vec3 c = base * (1.0f + 0.025f * weave);
            switch (fibre) {
            case PropFibre::wing: {
                // Treats u and v as angles on a sphere and projects the point onto a disc, so the
                // pattern follows the wing's outline, with rho = 1 at its edge.
                const float x = std::cos(2.0f * pi * u) * sinPiV;
                const float y = wingY;
                const float rho = std::sqrt(x * x + y * y);
                // The veins fan out from a point at y = -0.84, near the bottom of the disc, with
                // the inner sine making them waver. A vein lies where this value nears 0.
                const float vein = std::abs(std::sin(0.08f * std::sin(13.0f * rho) + 8.0f * std::atan2(y + 0.84f, x)));
                const float spokes = std::abs(std::sin(11.0f * std::atan2(y, x)));
                c = mix(c, veinColor, 0.22f * (1.0f - smooth(0.035f, 0.09f, vein)));
                c = mix(c, rimColor, 0.54f * smooth(0.82f, 0.99f, rho));
                // Spots need two things at once: an angle near one of the 22 zeros of the 11-fold
                // sine, and a radius within the ring that is full from 0.83 to 0.88.
                const float spot = (1.0f - smooth(0.16f, 0.30f, spokes)) * smooth(0.76f, 0.83f, rho) *
                                   (1.0f - smooth(0.88f, 0.95f, rho));
                // Mixed in last so that the spots stay bright over the rim colour, which already
                // begins at 0.82.
                c = mix(c, spotColor, 0.8f * spot);
                break;
            }
            case PropFibre::cardboard: c *= 1.0f + 0.013f * std::sin(std::sin(31.0f * u) + 221.0f * v); break;
            case PropFibre::ceramic:
                c = mix(c, glaze, band);
                c *= 1.0f + 0.008f * weave;
                break;
            case PropFibre::biscuit:
                // Only the peaks of the product above 0.76 darken, which gives scattered crumbs
                // instead of stripes.
                c = mix(c, crumb, 0.2f * smooth(0.76f, 0.98f, std::sin(141.0f * u + biscuitRow) * biscuitRow2));
                break;
            case PropFibre::wool: c *= 1.0f + 0.025f * std::sin(185.0f * u + woolRow) * woolRow2; break;
            case PropFibre::plain: break;
            }
            write(c, pixels, offset);
        }
        rowWritten(i);
    }
    return imageOf(painter);
}

// The set is all or nothing: a stop or a failed bitmap throws, and the images finished so far are
// dropped.
CatSharedImages shared(std::stop_token stop) {
    CatSharedImages result;
    for (const PropEntry& entry : propTable) {
        platform::throwIfStopRequested(stop);
        result.images["prop-" + std::string(entry.name)] = prop(entry.name, entry.color, stop);
    }
    // The preparation code compares against this exact key to upload the image as raw data instead
    // of colour, so the two must change together.
    result.images["gaussian-contact-opacity"] = shadow(stop);
    result.body = fur(false, stop);
    result.face = fur(true, stop);
    result.nose = dogNose(stop);
    return result;
}

} // namespace tumbletoe::CatTextureImages
