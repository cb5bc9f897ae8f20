/*
 * Paints small holiday sprites in point coordinates and keeps the finished bitmaps in one
 * process-wide map, so a repeated request gets the shared picture instead of a new painting. A
 * request builds its key, cached() looks it up, and on a miss a painter with twice the side in
 * pixels is scaled so that the paint function can work in points. Key and painting must agree:
 * whatever changes the look has to change the key too. The public paint functions save the
 * painter's state before drawing, so they also work on a painter that has other things to draw.
 * releaseAll() drops the whole map at once.
 */
#include "app/seasonal/artwork/SeasonalSpriteImages.h"

#include "app/seasonal/artwork/SeasonalArtwork.h"

#include <array>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace tumbletoe {

using platform::Color;
using platform::paint::LineCap;
using platform::paint::Painter;
using platform::paint::Path;
using platform::paint::Point;
using platform::paint::RadialGradient;
using platform::paint::Rect;
using Character = SeasonalSpriteImages::Character;

namespace {

// The remainder of a table index, never negative.
std::size_t wrapped(int value, int count) {
    // The C++ remainder takes the sign of the dividend, so -1 % 6 is -1 and has to be lifted by
    // the count to 5. The count must be positive: zero would divide by zero.
    const int remainder = value % count;
    return static_cast<std::size_t>(remainder < 0 ? remainder + count : remainder);
}

std::unordered_map<std::string, SeasonalImage>& cache() {
    // Built on the first call and then the same map for cached(), cachedCount() and releaseAll(),
    // which must all go through this function to see the same pictures.
    static std::unordered_map<std::string, SeasonalImage> images;
    return images;
}

using SavedState = platform::paint::SavedPainterState;

void ellipse(Painter& painter, Rect rect, Color color) {
    painter.setFillColor(color);
    painter.fillEllipse(rect);
}

void ellipse(Painter& painter, Rect rect, std::uint32_t color, float alpha = 1.0f) {
    ellipse(painter, rect, Color::rgb(color, alpha));
}

// A radial glow about the centre from the colour at `alpha` to transparent at `radius`.
void glow(Painter& painter, Point centre, double radius, std::uint32_t color, float alpha) {
    RadialGradient gradient;
    gradient.startCentre = centre;
    gradient.startRadius = 0.0;
    gradient.endCentre = centre;
    gradient.endRadius = radius;
    // Both stops carry the same colour and differ in alpha alone, so the glow loses strength
    // towards its edge without shifting to another hue.
    gradient.stops = {{0.0, Color::rgb(color, alpha)}, {1.0, Color::rgb(color, 0.0f)}};
    painter.drawGradient(gradient);
}

void triangle(Painter& painter, Point a, Point b, Point c, std::uint32_t color) {
    Path path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.close();
    painter.setFillColor(Color::rgb(color));
    painter.fill(path);
}

// The length of these three tables is tied to the 6 in particleChoice(), whose result indexes them
// unchecked. A table of another length needs that number changed as well.
constexpr std::array<std::uint32_t, 6> thanksgivingColors{0xD7964D, 0xBA7153, 0xD5AF65, 0xA67847, 0xC78151, 0xB49A66};
constexpr std::array<std::uint32_t, 6> easterColors{0xE9A8C4, 0xEBCB83, 0xB9A0DD, 0xF0BCCF, 0xA1C9AB, 0xAFC8E8};
constexpr std::array<std::uint32_t, 6> newYearColors{0xEFD18E, 0xDCE5F1, 0xFFF0C3, 0xBACBDD, 0xDDB66D, 0xF4F6FA};
// Indexed with wrapped(variant, 4), the same modulus as in characterKey(), so variants 1 and 5
// share both a key and the colour 0xE5C276.
constexpr std::array<std::uint32_t, 4> butterflyColors{0xDA8CB4, 0xE5C276, 0xAA99DB, 0x86BFCF};

// The colour choice of a particle's picture, as its key holds it.
std::size_t particleChoice(SeasonalTheme theme, int color, bool star) {
    // Christmas pictures are white whatever the colour, so the colour is dropped here and all
    // Christmas requests come down to two keys, one with the star and one without.
    if (theme == SeasonalTheme::christmas) return star ? 1 : 0;
    return wrapped(color, 6);
}

void paintBunny(Painter& painter) {
    constexpr std::uint32_t body = 0xF6F0E8;
    // Later shapes cover earlier ones, so the order of the calls is the depth order: the grey feet
    // come first and the eye, its highlight and the nose come after the head.
    ellipse(painter, {35, 17, 30, 12}, 0xDAD8DA);
    ellipse(painter, {74, 19, 27, 10}, 0xDAD8DA);
    ellipse(painter, {22, 38, 20, 20}, body);
    ellipse(painter, {33, 24, 59, 43}, body);
    ellipse(painter, {73, 47, 32, 32}, body);
    for (const auto& [x, turn] : {std::pair{79.0, 0.17}, std::pair{91.0, -0.1}}) {
        // The state is saved per ear so that the first ear's move and turn end with its iteration.
        // Otherwise the second translation would add to the first and put the ear at about x =
        // 170, outside a picture 128 points wide.
        SavedState ear(painter);
        painter.translate(x, 74);
        painter.rotate(turn);
        ellipse(painter, {-5, -6, 10, 40}, body);
        ellipse(painter, {-2.5, 2, 5, 28}, 0xE6BCC7);
    }
    ellipse(painter, {34, 23, 35, 35}, 0xECE8E5);
    ellipse(painter, {91, 47, 20, 15}, body);
    ellipse(painter, {40, 20, 29, 10}, body);
    ellipse(painter, {77, 22, 25, 9}, body);
    ellipse(painter, {94, 63, 4.4, 5.6}, 0x4A4248);
    ellipse(painter, {95, 66, 1.4, 1.4}, 0xFFFFFF);
    ellipse(painter, {107, 53, 4, 3}, 0xD8A1B0);
    painter.setStrokeColor(Color::rgb(0xA89CA5, 0.75f));
    painter.setLineWidth(0.7);
    Path whiskers;
    for (const double y : {49.0, 53.0, 57.0}) {
        whiskers.moveTo({102, 52});
        whiskers.lineTo({119, y});
    }
    painter.stroke(whiskers);
}

void paintButterfly(Painter& painter, int variant) {
    const Color wing = Color::rgb(butterflyColors[wrapped(variant, 4)]);
    // One wing is described around the origin and drawn twice, flipped in x for the left side. The
    // outline's point (45, 40) lands at (109, 101) on the right and at (19, 101) on the left, so a
    // change to the outline stays symmetric.
    for (const double mirror : {-1.0, 1.0}) {
        SavedState side(painter);
        painter.translate(64, 61);
        painter.scale(mirror, 1);
        Path outline;
        outline.moveTo({0, 0});
        outline.cubicTo({12, 26}, {35, 55}, {45, 40});
        outline.cubicTo({59, 16}, {38, 0}, {25, -4});
        outline.cubicTo({45, -24}, {27, -41}, {16, -29});
        outline.cubicTo({4, -25}, {5, -8}, {0, 0});
        outline.close();
        painter.setFillColor(wing);
        painter.fill(outline);
        painter.setStrokeColor(seasonalBlend(wing, 0.25, Color::black()));
        painter.setLineWidth(1.5);
        painter.stroke(outline);
        ellipse(painter, {23, 18, 15, 18}, 0xFFFFFF, 0.51f);
        ellipse(painter, {16, -22, 10, 10}, 0xFFFFFF, 0.51f);
        painter.setStrokeColor(Color::rgb(0xFFFFFF, 0.22f));
        painter.setLineWidth(1.0);
        Path vein;
        vein.moveTo({5, 0});
        vein.lineTo({40, 35});
        painter.stroke(vein);
    }
    // Drawn after both wings so that the body hides the seam where they meet at x = 64, which is
    // also the middle of this ellipse.
    ellipse(painter, {61, 40, 6, 43}, 0x5A495F);
    ellipse(painter, {59.5, 78, 9, 9}, 0x5A495F);
    painter.setStrokeColor(Color::rgb(0x5A495F));
    painter.setLineWidth(1.2);
    Path antennae;
    antennae.moveTo({64, 83});
    antennae.quadTo({60, 98}, {52, 96});
    antennae.moveTo({64, 83});
    antennae.quadTo({68, 98}, {76, 96});
    painter.stroke(antennae);
}

void paintBat(Painter& painter, int variant) {
    // Only the parity of the variant matters: 1, 3 and -1 (wrapped to 3) give the lighter colour,
    // 0 and 2 the darker one.
    const std::uint32_t color = wrapped(variant, 4) % 2 == 1 ? 0x574762 : 0x41354E;
    // Set once ahead of the loop, since both wings are filled inside states saved from this one.
    painter.setFillColor(Color::rgb(color));
    for (const double mirror : {-1.0, 1.0}) {
        SavedState side(painter);
        painter.translate(64, 58);
        painter.scale(mirror, 1);
        Path wing;
        wing.moveTo({0, 0});
        wing.cubicTo({15, 6}, {31, 45}, {54, 35});
        wing.quadTo({48, 9}, {37, -8});
        wing.quadTo({29, 3}, {22, -14});
        wing.quadTo({14, 0}, {7, -12});
        wing.close();
        painter.fill(wing);
    }
    ellipse(painter, {57, 43, 14, 29}, color);
    ellipse(painter, {54, 65, 20, 17}, color);
    triangle(painter, {54, 76}, {57, 90}, {62, 77}, color);
    triangle(painter, {64, 76}, {67, 90}, {72, 77}, color);
    ellipse(painter, {58, 71, 2.6, 2.6}, 0xE2C29C);
    ellipse(painter, {67, 71, 2.6, 2.6}, 0xE2C29C);
}

void paintGhost(Painter& painter) {
    Path outline;
    outline.moveTo({31, 27});
    outline.cubicTo({32, 45}, {26, 64}, {35, 78});
    outline.cubicTo({39, 114}, {91, 112}, {96, 77});
    outline.cubicTo({102, 56}, {91, 47}, {102, 28});
    // The hem runs back from right to left. Its control points lie at y = 18, 44, 14 and 43, in
    // turn below and above the end points, which makes the wavy lower edge.
    outline.quadTo({95, 18}, {86, 30});
    outline.quadTo({77, 44}, {68, 25});
    outline.quadTo({59, 14}, {50, 29});
    outline.quadTo({40, 43}, {31, 27});
    outline.close();
    seasonalGradientFill(painter, outline, {45, 94}, {97, 23},
                         {Color::rgb(0xFCF7FA, 0.85f), Color::rgb(0xB8B7D8, 0.85f)});
    ellipse(painter, {51, 70, 6, 9}, 0x60546F);
    ellipse(painter, {77, 70, 6, 9}, 0x60546F);
    ellipse(painter, {43, 61, 11, 5}, 0xE9B6C9, 0.6f);
    ellipse(painter, {81, 61, 11, 5}, 0xE9B6C9, 0.6f);
    painter.setStrokeColor(Color::rgb(0x73627C));
    painter.setLineWidth(1.8);
    painter.setLineCap(LineCap::round);
    Path smile;
    smile.moveTo({59, 61});
    // With y pointing up, a control point below the ends makes the mouth dip: its middle lies at
    // 0.25 * 61 + 0.5 * 52 + 0.25 * 61 = 56.5, against 61 at the corners.
    smile.quadTo({66, 52}, {73, 61});
    painter.stroke(smile);
}

// Paints `side` points square at two pixels a point and keeps the picture under the key.
template <typename Paint> SeasonalImage cached(const std::string& key, double side, Paint&& paint) {
    auto& images = cache();
    if (const auto found = images.find(key); found != images.end()) return found->second;
    // The side is cut to a whole number before doubling, so sides should be whole points. A
    // 48-point bulb becomes 96 pixels and a 128-point character 256.
    const int pixels = static_cast<int>(side) * SeasonalSpriteImages::pixelsPerPoint;
    try {
        Painter painter(pixels, pixels);
        painter.setAntialiasing(true);
        painter.scale(SeasonalSpriteImages::pixelsPerPoint, SeasonalSpriteImages::pixelsPerPoint);
        paint(painter);
        auto image = std::make_shared<const platform::RGBA8Image>(painter.image());
        // Stored only after painting and copying have succeeded, so the map does not hold a
        // half-painted picture. Errors other than the two caught below pass through to the caller.
        images.emplace(key, image);
        return image;
    } catch (const platform::paint::PaintError&) {
        images.erase(key);
        return nullptr;
    } catch (const std::bad_alloc&) {
        images.erase(key);
        return nullptr;
    }
}

} // namespace

std::string_view SeasonalSpriteImages::name(Character character) {
    switch (character) {
    case Character::bunny: return "bunny";
    case Character::butterfly: return "butterfly";
    case Character::bat: return "bat";
    case Character::ghost: return "ghost";
    case Character::leprechaun: return "leprechaun";
    case Character::turkey: return "turkey";
    case Character::rainbow: return "rainbow";
    case Character::potOfGold: return "potOfGold";
    }
    // Reached only with a value outside the enumeration, which then gets the bunny's name and
    // therefore its key.
    return "bunny";
}

// Takes the choice from particleChoice(), as paintParticle() does, so colours 2 and 8 meet in one
// entry. A new input that alters the picture must be added here too, or the first picture painted
// would be returned for both looks.
std::string SeasonalSpriteImages::particleKey(SeasonalTheme theme, int color, bool star) {
    return "particle-" + std::string(rawValue(theme)) + "-" + std::to_string(particleChoice(theme, color, star)) +
           (star ? "-true" : "-false");
}

// The colour is used whole, without a modulus, so each distinct spark colour adds an entry that
// stays until releaseAll().
std::string SeasonalSpriteImages::sparkKey(std::uint32_t color) { return "spark-" + std::to_string(color); }

std::string SeasonalSpriteImages::christmasBulbKey(std::uint32_t color) {
    return "christmas-bulb-" + std::to_string(color);
}

// The key folds variants modulo 4 while paintCharacter() passes the variant on unfolded. A
// character's painter must therefore depend on nothing but the variant modulo 4, or variants 1 and
// 5 would share whichever picture was painted first.
std::string SeasonalSpriteImages::characterKey(Character character, int variant) {
    return "character-" + std::string(name(character)) + "-" + std::to_string(wrapped(variant, 4));
}

void SeasonalSpriteImages::paintParticle(Painter& painter, SeasonalTheme theme, int color, bool star) {
    SavedState saved(painter);
    // Between 0 and 5, which keeps the table lookups below within their six entries.
    const std::size_t c = particleChoice(theme, color, star);
    const Point centre{32, 32};
    switch (theme) {
    case SeasonalTheme::christmas:
        glow(painter, centre, 29, 0xFFFFFF, 0.2f);
        ellipse(painter, {18, 18, 28, 28}, 0xFFFFFF);
        if (star) seasonalStar(painter, centre, 25, Color::white());
        break;
    case SeasonalTheme::halloween: {
        // Since 6 is even, wrapping keeps the parity: colour 7 becomes 1 and colour -1 becomes 5,
        // and both stay odd and orange.
        const std::uint32_t ember = c % 2 == 1 ? 0xED8A58 : 0xFFC477;
        glow(painter, centre, 29, ember, 0.32f);
        ellipse(painter, {28, 27, 8, 10}, ember, 0.9f);
        break;
    }
    case SeasonalTheme::stPatricksDay:
        if (star)
            seasonalStar(painter, centre, 24, Color::rgb(0xE4BF6C));
        else
            SeasonalHolidayArtwork::shamrock(painter, {31, 31}, 17, c % 2 == 1 ? 0x79AD68 : 0x529F68);
        break;
    case SeasonalTheme::thanksgiving:
        SeasonalHolidayArtwork::autumnLeaf(painter, {31, 31}, 22, thanksgivingColors[c], 0.18);
        break;
    case SeasonalTheme::easter:
        ellipse(painter, {20, 9, 24, 46}, easterColors[c]);
        ellipse(painter, {24, 16, 5, 29}, 0xFFFFFF, 0.3f);
        break;
    case SeasonalTheme::newYear:
    // Shares the New Year colours but not the star: with the theme off, the flag is ignored and
    // the plain strip is drawn, centred on (32, 32).
    case SeasonalTheme::off:
        if (theme == SeasonalTheme::newYear && star) {
            seasonalStar(painter, centre, 26, Color::rgb(newYearColors[c]));
        } else {
            painter.setFillColor(Color::rgb(newYearColors[c]));
            painter.fillRect({22, 12, 20, 40});
            ellipse(painter, {24, 16, 5, 29}, 0xFFFFFF, 0.3f);
        }
        break;
    }
}

void SeasonalSpriteImages::paintSpark(Painter& painter, std::uint32_t color) {
    SavedState saved(painter);
    // Four layers share the centre (32, 32) and shrink from radius 30 to 6, so the widest must
    // come first and the white core last. Radius 30 leaves two points free on each side of the
    // 64-point picture.
    glow(painter, {32, 32}, 30, color, 0.46f);
    glow(painter, {32, 32}, 13, color, 0.84f);
    ellipse(painter, {22, 22, 20, 20}, color, 0.9f);
    ellipse(painter, {26, 26, 12, 12}, 0xFFFFFF, 0.95f);
}

void SeasonalSpriteImages::paintChristmasBulb(Painter& painter, std::uint32_t color) {
    SavedState saved(painter);
    // Moves the origin to the socket, from which the bulb hangs down. After scaling, the glow's
    // centre is at y = 28 - 6 * 1.45 = 19.3 and its radius is 18.85, so it ends at 0.45, just
    // inside the lower edge. A larger scale or radius would clip it.
    painter.translate(24, 28);
    painter.scale(1.45, 1.45);
    glow(painter, {0, -6}, 13, color, 0.36f);
    ellipse(painter, {-3.3, -10.5, 6.6, 9.5}, color);
    ellipse(painter, {-1.6, -6.3, 1.8, 3.8}, 0xFFFFFF, 0.82f);
}

void SeasonalSpriteImages::paintCharacter(Painter& painter, Character character, int variant) {
    // Covers the whole dispatch, so colours, line widths and the ghost's round line cap set by the
    // individual painters do not stay behind on the caller's painter.
    SavedState saved(painter);
    switch (character) {
    case Character::bunny: paintBunny(painter); break;
    case Character::butterfly: paintButterfly(painter, variant); break;
    case Character::bat: paintBat(painter, variant); break;
    case Character::ghost: paintGhost(painter); break;
    case Character::leprechaun: SeasonalHolidayArtwork::leprechaun(painter, variant); break;
    case Character::turkey: SeasonalHolidayArtwork::turkey(painter, variant); break;
    case Character::rainbow: SeasonalHolidayArtwork::rainbow(painter); break;
    case Character::potOfGold: SeasonalHolidayArtwork::potOfGold(painter); break;
    }
}

SeasonalImage SeasonalSpriteImages::particle(SeasonalTheme theme, int color, bool star) {
    // The arguments can be captured by reference because cached() runs the paint function before
    // it returns and does not keep it.
    return cached(particleKey(theme, color, star), particleSide,
                  [&](Painter& painter) { paintParticle(painter, theme, color, star); });
}

SeasonalImage SeasonalSpriteImages::spark(std::uint32_t color) {
    return cached(sparkKey(color), sparkSide, [&](Painter& painter) { paintSpark(painter, color); });
}

SeasonalImage SeasonalSpriteImages::christmasBulb(std::uint32_t color) {
    return cached(christmasBulbKey(color), christmasBulbSide,
                  [&](Painter& painter) { paintChristmasBulb(painter, color); });
}

SeasonalImage SeasonalSpriteImages::character(Character character, int variant) {
    return cached(characterKey(character, variant), characterSide,
                  [&](Painter& painter) { paintCharacter(painter, character, variant); });
}

std::size_t SeasonalSpriteImages::cachedCount() { return cache().size(); }

// Swapping with an empty temporary also gives up the map's bucket array, which clear() may keep.
// The pictures lose the cache's reference when the temporary dies at the end of the statement.
void SeasonalSpriteImages::releaseAll() { std::unordered_map<std::string, SeasonalImage>().swap(cache()); }

} // namespace tumbletoe
