/*
 * Checks the coat and iris painters by working out each expected colour a second time and
 * comparing. The early tests ask for the colour at single points of a unit sphere, where a
 * pattern's rule reduces to a short mix of palette colours, times a slight mottling taken from the
 * cloud field. The later ones paint whole images and check how pixels map to the sphere, how the
 * grain is blended in, which grains are refused, that the bytes repeat, and how soon a stop
 * request takes effect. The row observer installed by the last test is shared with the painters
 * and has to be cleared again.
 */
#include "app/modelkit/CatCoatPainting.h"

#include "app/modelkit/CatBuildError.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Thread.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tumbletoe {

namespace {

using glm::vec3;
namespace paint = CatTextureImages;

constexpr float pi = std::numbers::pi_v<float>;

// Cubic ramp from 0 at a to 1 at b, flat outside because s is clamped first; a and b must differ.
// With a 0.49, b 0.67 and t 0.58, s is 0.5 and so is the result; at t 0.7, s would be 1.17 and is
// held at 1.
float smooth(float a, float b, float t) {
    float s = (t - a) / (b - a);
    s = s < 0 ? 0 : s > 1 ? 1 : s;
    return s * s * (3 - 2 * s);
}

// Throws on an unknown id, so a mistyped one fails the test and names itself instead of an empty
// optional being read.
CatCoat catCoat(std::string_view id) {
    const std::optional<CatCoat> coat = CatCoat::find(id);
    if (!coat) throw std::logic_error("no coat " + std::string(id));
    return *coat;
}

// Works on its own copy, so pattern and colours stay the same and only the id changes. The tests
// use this to tell rules tied to an id from rules tied to a pattern.
CatCoat renamed(CatCoat coat, std::string id) {
    coat.id = std::move(id);
    return coat;
}

// The fields are filled by position, and the order differs from the parameters: the pattern is the
// second argument here but follows the eye colour in CatCoat. Four of the five colours could be
// swapped without a compile error, so keep the order base, light, dark, accent, eye.
CatCoat dogCoat(std::string id, std::string pattern, std::uint32_t base, std::uint32_t light, std::uint32_t dark,
                std::uint32_t accent, std::uint32_t eye) {
    return CatCoat{std::move(id), "Dog", base, light, dark, accent, eye, std::move(pattern), 1.0f};
}

const CatCoat labradorYellow =
    dogCoat("dog-labrador-yellow", "dog-solid", 0xD7BB84, 0xE7CEA1, 0xAA8756, 0xDFBF87, 0x865B38);
const CatCoat goldenRetriever =
    dogCoat("dog-golden-retriever-golden", "dog-retriever", 0xBA7836, 0xD9AD68, 0x80532A, 0xD69C4E, 0x865B38);
// Has the same pattern as the yellow labrador, yet the muzzle test expects 0.24 of the light
// colour here and 0.18 there, so the pattern alone does not settle the muzzle.
const CatCoat dachshundRed =
    dogCoat("dog-dachshund-red", "dog-solid", 0xA35F3A, 0xC38A5B, 0x51352B, 0xBA7B46, 0x865B38);
const CatCoat dachshundBlackTan =
    dogCoat("dog-dachshund-black-tan", "dog-tan", 0x302B29, 0xBB8855, 0x51352B, 0xBA7B46, 0x865B38);
const CatCoat corgiRedWhite =
    dogCoat("dog-corgi-red-white", "dog-blaze", 0xC17A45, 0xF7ECDD, 0x4A3326, 0xC18D58, 0x865B38);
// Differs from the red and white corgi in id, pattern and base only; light, dark, accent and eye
// are equal.
const CatCoat corgiTricolor =
    dogCoat("dog-corgi-tricolor", "dog-tricolor", 0x303034, 0xF7ECDD, 0x4A3326, 0xC18D58, 0x865B38);
const CatCoat beagleTricolor =
    dogCoat("dog-beagle-tricolor", "dog-saddle", 0xB88352, 0xF6EBDD, 0x2E2D31, 0xB88352, 0x865B38);
// The one dog here with a different eye colour; the iris test expects it to get the same rim as
// the siamese and the ragdoll.
const CatCoat huskySilver =
    dogCoat("dog-husky-silver-white", "dog-mask", 0x82919C, 0xF3EEE5, 0x4C5964, 0xB0BBC1, 0x789DA9);

// Landmarks on the unit sphere.
const vec3 southPole(0, -1, 0);
// In the images x is cos(phi)·sin(theta) and z is sin(phi)·sin(theta), so east lies on the seam at
// phi 0 and front a quarter turn on, near column 64 of 256. The south pole is the whole last row.
const vec3 front(0, 0, 1);
const vec3 east(1, 0, 0);
// On the flank, where a tabby's body stripe is at full weight and no light area reaches.
const vec3 flankStripe(std::sqrt(1.0f - 0.0735f * 0.0735f), 0, 0.0735f);

// Colours run from 0 to 1, so 2e-5 is about a two-hundredth of a byte step: room for rounding when
// the terms are computed in another order, but not for a changed weight.
void expectColorNear(vec3 actual, vec3 expected, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 2e-5f) << what << ", component " << i;
}

// Colours of the coat, by the letters the rules use.
struct Palette {
    // Each colour goes through pigment() once, so the expected mixes are formed in the same colour
    // space as the painter's.
    vec3 B, L, D, A, E;
    explicit Palette(const CatCoat& coat)
        : B(paint::pigment(coat.base)), L(paint::pigment(coat.light)), D(paint::pigment(coat.dark)),
          A(paint::pigment(coat.accent)), E(paint::pigment(coat.eye)) {}
};

// Each row gives the colour before mottling and the mottling's strength, and the loop below
// applies the mottling. That keeps the pattern rule readable as a plain mix.
TEST(CatCoatColor, LandmarksFollowThePatternRules) {
    struct Case {
        CatCoat coat;
        const char* kind;
        vec3 point;
        std::function<vec3(const Palette&)> beforeMottling;
        float mottling;
    };
    // Three layers in order: a dark ground, then copper, then a little light where the blotch
    // value is high. At a blotch value of 0.58 the copper ramp is at half, giving 0.44 of the
    // accent and no light; the light starts only above 0.77. The order matters, as each mix covers
    // part of the one before.
    const auto tortieBody = [](const Palette& c) {
        const float t = paint::blotches(southPole);
        vec3 C = paint::mix(c.D, c.B, 0.63f);
        C = paint::mix(C, c.A, 0.88f * smooth(0.49f, 0.67f, t));
        return paint::mix(C, c.L, 0.22f * smooth(0.77f, 0.92f, t));
    };
    // A renamed coat next to its namesake has the same pattern and colours, so a difference
    // between the two rows can come only from the id.
    const std::vector<Case> cases = {
        // Tabby stripes: 0.4 for the "cream" coat alone (by id, not by colours), 0.74 for the others.
        {catCoat("cream"), "body", flankStripe, [](const Palette& c) { return paint::mix(c.B, c.D, 0.4f); }, 0.025f},
        {renamed(catCoat("cream"), "cream-2"), "body", flankStripe,
         [](const Palette& c) { return paint::mix(c.B, c.D, 0.74f); }, 0.025f},
        {catCoat("grey-tabby"), "body", flankStripe, [](const Palette& c) { return paint::mix(c.B, c.D, 0.74f); },
         0.025f},
        // Mottling: 0.017 for "snowball" alone.
        {catCoat("snowball"), "body", east, [](const Palette& c) { return c.B; }, 0.017f},
        {renamed(catCoat("snowball"), "snowdrift"), "body", east, [](const Palette& c) { return c.B; }, 0.025f},
        {catCoat("black"), "body", east, [](const Palette& c) { return c.B; }, 0.025f},
        // The light belly: tabby 0.92, calico and tuxedo 1, none for the tortie and plain solids.
        {catCoat("grey-tabby"), "chest", southPole, [](const Palette& c) { return paint::mix(c.B, c.L, 0.92f); },
         0.025f},
        {catCoat("calico"), "chest", southPole, [](const Palette& c) { return c.L; }, 0.025f},
        {catCoat("tuxedo"), "body", southPole, [](const Palette& c) { return c.L; }, 0.025f},
        {catCoat("tortoiseshell"), "chest", southPole, tortieBody, 0.025f},
        {catCoat("tortoiseshell"), "body", southPole, tortieBody, 0.025f},
        {catCoat("russian-blue"), "chest", southPole, [](const Palette& c) { return c.B; }, 0.025f},
        // Colour points: the ragdoll's blaze, mittens and full chest; the siamese's mask, dark paws and 0.92.
        {catCoat("ragdoll"), "head", front, [](const Palette& c) { return c.L; }, 0.025f},
        {catCoat("siamese"), "head", front, [](const Palette& c) { return paint::mix(c.B, c.D, 0.95f); }, 0.025f},
        {catCoat("ragdoll"), "leg", southPole, [](const Palette& c) { return c.L; }, 0.025f},
        {catCoat("siamese"), "leg", southPole, [](const Palette& c) { return c.D; }, 0.025f},
        {catCoat("ragdoll"), "chest", southPole, [](const Palette& c) { return c.L; }, 0.025f},
        {catCoat("siamese"), "chest", southPole, [](const Palette& c) { return paint::mix(c.B, c.L, 0.92f); }, 0.025f},
        {renamed(catCoat("siamese"), "lilac-point"), "chest", southPole, [](const Palette& c) { return c.B; }, 0.025f},
        // A solid coat takes the light areas only as a ragdoll or a siamese, and never on the legs.
        {renamed(catCoat("black"), "ragdoll"), "chest", southPole, [](const Palette& c) { return c.L; }, 0.025f},
        {renamed(catCoat("black"), "ragdoll"), "leg", southPole, [](const Palette& c) { return c.B; }, 0.025f},
    };
    // Where the mottling cases sit, the cloud is far enough from 0.5 to tell 0.017 from 0.025.
    ASSERT_GT(std::abs(paint::cloud(0.8f * east) - 0.5f), 0.1f);
    // A cloud value 0.1 away from 0.5 separates the two strengths by 0.1 · (0.025 - 0.017) =
    // 0.0008 of the colour, well above the 2e-5 tolerance for all but nearly black components.
    for (const Case& c : cases) {
        const std::string what = c.coat.id + " " + c.kind;
        // Mottling scales the colour around 1: a cloud value of 0.5 leaves it alone, and 0.9 at
        // strength 0.025 brightens it by 1 percent. The cloud is sampled at 0.8 times the point
        // for cats; the dog tests use other scales.
        const vec3 expected =
            c.beforeMottling(Palette(c.coat)) * (1.0f + (paint::cloud(0.8f * c.point) - 0.5f) * c.mottling);
        expectColorNear(paint::coatColor(c.coat, c.kind, c.point), expected, what);
    }
}

TEST(CatCoatColor, TheRagdollsMaskRingsBothEyesAlike) {
    const CatCoat ragdoll = catCoat("ragdoll");
    const vec3 B = paint::pigment(ragdoll.base), D = paint::pigment(ragdoll.dark);
    // How far towards the mask's dark colour the head is at p (0 the base, 1 the dark).
    const auto darkness = [&](vec3 p) {
        // The sample points are rounded and lie slightly off the sphere, so they are normalized
        // before painting.
        const vec3 c = paint::coatColor(ragdoll, "head", glm::normalize(p));
        // Projects the colour onto the line from base to dark, so an exact mix of 0.7 gives 0.7.
        // Colours off that line, such as the light blaze, still give a number, and it may be
        // negative.
        return glm::dot(B - c, B - D) / glm::dot(B - D, B - D);
    };
    // The eyes sit at (+-0.315, 0.055, 0.535) on a skull of half extents (0.8, 0.69, 0.64): about
    // (+-0.42, 0.09, 0.9) on the painted sphere. Just inside, outside, above and below each eye.
    for (const float side : {-1.0f, 1.0f}) {
        // Dividing the eye position by the half extents gives about (0.394, 0.080, 0.836), of
        // length 0.928; scaled to length 1 that is (0.42, 0.09, 0.90).
        for (const vec3 offset : {vec3(-0.12f, 0, 0), vec3(0.12f, 0, 0), vec3(0, 0.12f, 0), vec3(0, -0.1f, 0)}) {
            // The offset is added before the side is applied, so a negative x offset points
            // towards the nose for both eyes and the same four spots are tested on each.
            const vec3 p = vec3(side * (0.42f + offset.x), 0.09f + offset.y, 0.9f);
            EXPECT_GT(darkness(p), 0.7f) << "side " << side << " at " << p.x << ", " << p.y;
        }
    }
    // The face's two halves carry the same amount of mask.
    double left = 0, right = 0;
    // x starts at 0.02 rather than 0, so the middle line is not counted in both halves, and each
    // point has its exact mirror in the other sum.
    for (int i = 0; i <= 40; ++i)
        for (int j = 1; j <= 40; ++j) {
            const float x = 0.02f * j, y = -0.6f + 0.03f * i, z2 = 1 - x * x - y * y;
            // At the corners x 0.8 and y ±0.6, z2 is 0 up to rounding. Skipping them keeps a
            // slightly negative value out of the square root.
            if (z2 <= 0) continue;
            left += darkness({-x, y, std::sqrt(z2)});
            right += darkness({x, y, std::sqrt(z2)});
        }
    // Makes sure there is a real amount of mask to compare; with sums near zero the ratio below
    // would say nothing.
    EXPECT_GT(left, 10.0);
    EXPECT_NEAR(left / right, 1.0, 0.02);
}

// The comparisons are exact, not near: a fallback has to give the very same colour as the rule it
// falls back to.
TEST(CatCoatColor, UnknownNamesTakeTheGeneralRules) {
    // An unknown pattern is painted as a solid, an unknown kind as the body.
    const CatCoat black = catCoat("black");
    CatCoat odd = black;
    odd.pattern = "spotted";
    EXPECT_EQ(paint::coatColor(odd, "body", east), paint::coatColor(black, "body", east));
    const CatCoat tabby = catCoat("orange-tabby");
    // The point lies on a full stripe, so an unknown kind that missed the body's stripes would
    // give a different colour.
    EXPECT_EQ(paint::coatColor(tabby, "whiskers", flankStripe), paint::coatColor(tabby, "body", flankStripe));
}

// The copper patches are blotches, not bands: a sum of a few straight waves draws stripes down a
// leg and rings on the head, and along any line it comes back nearly to itself after some stretch.
// The blotches' pattern, followed along a line, does not repeat: its autocorrelation stays low
// at every lag past a patch's width.
TEST(CatCoatColor, TortoiseshellPatchesDoNotRepeat) {
    const CatCoat coat = catCoat("tortoiseshell");
    const Palette c(coat);
    // The ground of the tortoiseshell before any copper, the same mix as the first layer in the
    // landmarks test.
    const vec3 dark = paint::mix(c.D, c.B, 0.63f);
    for (const vec3 direction :
         {vec3(0, 1, 0), glm::normalize(vec3(1, 0, 1)), glm::normalize(vec3(0.3f, -0.5f, 0.8f))}) {
        // 3000 steps of 0.02 follow the pattern over a length of 60, far beyond the unit sphere,
        // so that a repeat with a long period would show too.
        constexpr int samples = 3000;
        constexpr float step = 0.02f;
        std::vector<float> copper(samples);
        float mean = 0.0f;
        for (int i = 0; i < samples; ++i) {
            const vec3 C =
                paint::coatColor(coat, "leg", vec3(0.2f, -0.1f, 0.3f) + step * static_cast<float>(i) * direction);
            // Each sample becomes 1 or 0 by whether it is nearer to copper or to the dark ground.
            // Mottling and soft edges then hardly matter, only where the patches lie.
            copper[i] = glm::length(C - c.A) < glm::length(C - dark) ? 1.0f : 0.0f;
            mean += copper[i] / samples;
        }
        // Compares the line with itself shifted by lag, after taking off the mean. A shift by a
        // true period gives about 1, unrelated stretches about 0.
        const auto correlation = [&](int lag) {
            float sum = 0.0f, norm = 0.0f;
            for (int i = 0; i + lag < samples; ++i) {
                sum += (copper[i] - mean) * (copper[i + lag] - mean);
                norm += (copper[i] - mean) * (copper[i] - mean);
            }
            return sum / norm;
        };
        float worst = -1.0f;
        // The lags run from 1.5 / 0.02 = 75 samples to 1499, that is distances from 1.5 to almost
        // 30. Shorter ones are left out because points inside one patch naturally agree; stopping
        // at half the line keeps at least 1501 pairs in each sum.
        for (int lag = static_cast<int>(1.5f / step); lag < samples / 2; ++lag)
            worst = std::max(worst, correlation(lag));
        EXPECT_LT(worst, 0.4f) << "along (" << direction.x << ", " << direction.y << ", " << direction.z << ")";
    }
}

TEST(CatCoatColor, CloudAndPatch) {
    // Pins the field at the origin: 0.5 + 0.16 · 0.841, about 0.635.
    EXPECT_FLOAT_EQ(paint::cloud(vec3(0)), 0.5f + 0.16f * std::sin(1.0f));
    const vec3 centre = glm::normalize(vec3(0.3f, 0.5f, 0.6f));
    EXPECT_EQ(paint::patch(centre, centre, 0.4f), 1.0f);
    EXPECT_EQ(paint::patch(-centre, centre, 0.4f), 0.0f);
    // The edge lies at the radius, moved by a wave of at most 0.04 and softened over ±0.035.
    const vec3 edge = glm::normalize(centre + vec3(0.4f, 0, 0));
    // Normalizing pulls the shifted point back to the sphere, so the distance is about 0.31 and
    // not the 0.4 that was added; it has to be measured.
    const float distance = glm::length(edge - centre);
    // The wave and the soft band together reach 0.04 + 0.035 = 0.075 from the radius. A margin of
    // 0.08 is just past that, so the weight must be exactly 1 or 0.
    EXPECT_EQ(paint::patch(edge, centre, distance + 0.08f), 1.0f);
    EXPECT_EQ(paint::patch(edge, centre, distance - 0.08f), 0.0f);
}

// A pattern without rules of its own must look like the plain one on each of the four kinds, not
// fail or fall through to the cat rules.
TEST(DogCoatColor, UnnamedPatternsGetThePlainRuleOnEveryKind) {
    CatCoat spotted = labradorYellow;
    spotted.pattern = "dog-spotted";
    const std::vector<vec3> points = {southPole, front, east, glm::normalize(vec3(0.2f, 0.6f, 0.8f)),
                                      glm::normalize(vec3(-0.5f, -0.3f, 0.4f))};
    for (const CatCoat& coat : {labradorYellow, spotted}) {
        const Palette c(coat);
        for (const char* kind : {"head", "leg", "chest", "body"}) {
            for (const vec3& p : points) {
                // The underside turns slightly light: at the south pole -y is 1, past the ramp's
                // end, so 0.13 of the light colour is mixed in; at the front -y is 0 and the base
                // stays pure.
                const vec3 expected = paint::mix(c.B, c.L, 0.13f * smooth(0.25f, 0.9f, -p.y)) *
                                      (1.0f + (paint::cloud(0.85f * p) - 0.5f) * 0.023f);
                expectColorNear(paint::coatColor(coat, kind, p), expected, coat.pattern + " " + kind);
                // coatColor must hand a dog's coat to dogColor unchanged, hence the exact
                // comparison.
                EXPECT_EQ(paint::dogColor(coat, kind, p), paint::coatColor(coat, kind, p));
            }
        }
    }
}

TEST(DogCoatColor, MuzzleAndFeetByPattern) {
    struct Case {
        CatCoat coat;
        // Muzzle and foot depend on the coat alone, not on the point, so one function per part
        // covers all the points tested.
        std::function<vec3(const Palette&)> muzzle;
        std::function<vec3(const Palette&)> foot;
    };
    const auto light = [](const Palette& c) { return c.L; };
    const auto accent = [](const Palette& c) { return c.A; };
    // Coats without marked feet get this faint lightening, whatever their muzzle's weight is.
    const auto plainFoot = [](const Palette& c) { return paint::mix(c.B, c.L, 0.09f); };
    const std::vector<Case> cases = {
        {goldenRetriever, [](const Palette& c) { return paint::mix(c.B, c.L, 0.36f); }, plainFoot},
        {dachshundRed, [](const Palette& c) { return paint::mix(c.B, c.L, 0.24f); }, plainFoot},
        {labradorYellow, [](const Palette& c) { return paint::mix(c.B, c.L, 0.18f); }, plainFoot},
        {dachshundBlackTan, accent, accent},
        {corgiRedWhite, light, light},
        {corgiTricolor, light, light},
        {beagleTricolor, light, light},
        {huskySilver, light, light},
    };
    const std::vector<vec3> points = {southPole, front, east, glm::normalize(vec3(0.2f, 0.6f, 0.8f)),
                                      glm::normalize(vec3(-0.7f, 0.1f, -0.6f))};
    for (const Case& c : cases) {
        const Palette palette(c.coat);
        for (const vec3& p : points) {
            // The muzzle has a finer and weaker cloud than the head: the point is scaled by 1.4
            // instead of 0.85, and the strength is 0.018 instead of 0.023.
            const vec3 muzzle = c.muzzle(palette) * (1.0f + (paint::cloud(1.4f * p) - 0.5f) * 0.018f);
            expectColorNear(paint::coatColor(c.coat, "muzzle", p), muzzle, c.coat.id + " muzzle");
            // Feet are never mottled: the same colour everywhere.
            EXPECT_EQ(paint::coatColor(c.coat, "foot", p), c.foot(palette)) << c.coat.id;
        }
    }
}

TEST(DogCoatColor, MarkedPatternsPaintTheirFeatures) {
    struct Case {
        CatCoat coat;
        const char* kind;
        vec3 point;
        std::function<vec3(const Palette&)> beforeMottling;
        // Both vary with the kind in the table: 0.85 and 0.023 on head and body, 1.2 and 0.045 on
        // the ear, 1.0 and 0.025 on the tail.
        float cloudScale, mottling;
    };
    const vec3 crown(0, 1, 0);
    const vec3 chin = glm::normalize(vec3(0, -0.3f, 1));
    // A point on the -x side, above the middle of the face, where the brow mark is expected at
    // full weight so that the result is the pure accent colour.
    const vec3 brow = glm::normalize(vec3(-0.52f, 0.3f, 0.78f));
    const std::vector<Case> cases = {
        // The husky's white lower face and the darker cap.
        {huskySilver, "head", chin, [](const Palette& c) { return c.L; }, 0.85f, 0.023f},
        {huskySilver, "head", crown, [](const Palette& c) { return paint::mix(c.B, c.D, 0.25f); }, 0.85f, 0.023f},
        // The corgi's blaze down the front of the face; the tan dachshund's brows.
        {corgiTricolor, "head", front, [](const Palette& c) { return c.L; }, 0.85f, 0.023f},
        {corgiRedWhite, "head", crown, [](const Palette& c) { return c.B; }, 0.85f, 0.023f},
        {dachshundBlackTan, "head", brow, [](const Palette& c) { return c.A; }, 0.85f, 0.023f},
        // The beagle's dark saddle over a white belly, tan ears and a white tail tip.
        {beagleTricolor, "body", crown, [](const Palette& c) { return c.D; }, 0.85f, 0.023f},
        {beagleTricolor, "body", southPole, [](const Palette& c) { return c.L; }, 0.85f, 0.023f},
        {beagleTricolor, "ear", east, [](const Palette& c) { return c.A; }, 1.2f, 0.045f},
        {beagleTricolor, "tail", southPole, [](const Palette& c) { return c.L; }, 1.0f, 0.025f},
    };
    for (const Case& c : cases) {
        const vec3 expected =
            c.beforeMottling(Palette(c.coat)) * (1.0f + (paint::cloud(c.cloudScale * c.point) - 0.5f) * c.mottling);
        expectColorNear(paint::coatColor(c.coat, c.kind, c.point), expected, c.coat.id + " " + c.kind);
    }
}

TEST(CatIris, RimColourAndMixByCoat) {
    struct Case {
        CatCoat coat;
        std::uint32_t rim;
        // How far the eye colour moves towards the rim colour: 0.24 for the two dogs, 0.46 for the
        // three cats.
        float mixAmount;
    };
    const std::vector<Case> cases = {
        {huskySilver, 0xB4D2DA, 0.24f},
        {labradorYellow, 0x9B7652, 0.24f},
        {catCoat("siamese"), 0xB4D2DA, 0.46f},
        {catCoat("ragdoll"), 0xB4D2DA, 0.46f},
        {catCoat("orange-tabby"), 0xD2BD72, 0.46f},
    };
    // Near the centre of the iris (row 127, column 64, rho < 0.2) the colour is the inner colour
    // shaded 0.42 towards the limbus.
    for (const Case& c : cases) {
        const platform::RGBA8Image image = paint::iris(c.coat);
        ASSERT_EQ(image.width, 256);
        ASSERT_EQ(image.height, 256);
        EXPECT_TRUE(image.premultiplied);
        const vec3 E = paint::pigment(c.coat.eye);
        // Two steps: the eye colour is first mixed with the rim to get the inner colour, and that
        // is then shaded towards the limbus, which is itself made from the unmixed eye colour.
        const vec3 inner = paint::mix(E, paint::pigment(c.rim), c.mixAmount);
        const vec3 limbus = paint::mix(E, paint::pigment(0x263837), 0.75f);
        const vec3 expected = paint::mix(inner, limbus, 0.42f);
        // pixel() takes the column first and then the row, the reverse of how the position is
        // written above.
        const std::uint8_t* pixel = image.pixel(64, 127);
        // Rounding to a whole byte can be off by 0.5; the extra 0.01 covers float error.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel[i], expected[i] * 255.0f, 0.51f) << c.coat.id << " " << i;
        EXPECT_EQ(pixel[3], 255);
    }
}

// Grains for the coat painter.
CatFurGrain grainOf(int side, float colorStrength, const std::function<float(int row, int column)>& value) {
    CatFurGrain grain;
    grain.side = side;
    grain.colorStrength = colorStrength;
    // Values are stored row by row, side · side of them, the count that the painter checks. The
    // cast comes before the multiplication so that the product is formed in size_t.
    grain.values.resize(static_cast<std::size_t>(side) * side);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) grain.values[static_cast<std::size_t>(r) * side + c] = value(r, c);
    }
    return grain;
}

// A rough grain in ±0.5 that wraps like the painted ones (last column equals the first).
CatFurGrain roughGrain(int side = 128) {
    return grainOf(side, 0.38f, [side](int r, int c) {
        // The last column repeats column 0, so the grain has no step of its own at the seam. The
        // seam check below relies on this.
        if (c == side - 1) c = 0;
        // A fixed hash, not a random source, so each run gets the same grain. The products are
        // unsigned and wrap around without undefined behaviour. For row 0 and column 1, h is
        // 40503, h >> 7 is 316, and the value is -0.184.
        const std::uint32_t h = static_cast<std::uint32_t>(r * 2654435761u) ^ static_cast<std::uint32_t>(c * 40503u);
        return static_cast<float>((h >> 7) % 1000) / 1000.0f - 0.5f;
    });
}

// Zero values make the grain's factor exactly 1, so an image painted with it shows the bare coat
// to compare against.
CatFurGrain flatGrain(int side = 128) {
    return grainOf(side, 0.38f, [](int, int) { return 0.0f; });
}

// The largest byte difference between a pixel of one image and a pixel of another.
int difference(const platform::RGBA8Image& a, int x0, int y0, const platform::RGBA8Image& b, int x1, int y1) {
    int most = 0;
    // The bytes are promoted to int before the subtraction, so a darker minus a lighter one goes
    // negative instead of wrapping. Alpha is compared as well.
    for (int i = 0; i < 4; ++i) most = std::max(most, std::abs(a.pixel(x0, y0)[i] - b.pixel(x1, y1)[i]));
    return most;
}

struct CoatImageCase {
    CatCoat coat;
    const char* kind;
    // The expected width and height: 512 for heads and bodies, 256 for the smaller parts in this
    // table.
    int side;
};

std::vector<CoatImageCase> coatImageCases() {
    return {
        {catCoat("orange-tabby"), "body", 512}, {catCoat("calico"), "chest", 256}, {catCoat("ragdoll"), "head", 512},
        {catCoat("tortoiseshell"), "leg", 256}, {huskySilver, "head", 512},        {corgiTricolor, "muzzle", 256}};
}

TEST(CatCoatImage, PolesSeamAndGrainFade) {
    for (const CoatImageCase& c : coatImageCases()) {
        const std::string what = c.coat.id + " " + c.kind;
        const platform::RGBA8Image image = paint::coat(c.coat, c.kind, roughGrain());
        const platform::RGBA8Image plain = paint::coat(c.coat, c.kind, flatGrain());
        ASSERT_EQ(image.width, c.side) << what;
        ASSERT_EQ(image.height, c.side) << what;
        EXPECT_TRUE(image.premultiplied);
        const int last = c.side - 1, middle = c.side / 2;
        int poleSpread = 0, southSpread = 0, seam = 0, grainAtPoles = 0, grainInside = 0;
        for (int col = 0; col < c.side; ++col) {
            poleSpread = std::max(poleSpread, difference(image, col, 0, image, 0, 0));
            southSpread = std::max(southSpread, difference(image, col, last, image, 0, last));
            // The same pixel with and without grain differs only by the grain, which has to fade
            // to nothing where a whole row shrinks to one point.
            grainAtPoles = std::max({grainAtPoles, difference(image, col, 0, plain, col, 0),
                                     difference(image, col, last, plain, col, last)});
            // The middle row is near the equator, where the fade is at full strength. Grain of up
            // to ±0.5 at strength 0.38 can shift a colour by up to 19 percent.
            grainInside = std::max(grainInside, difference(image, col, middle, plain, col, middle));
        }
        // The first and last columns are phi 0 and 2·pi, the same line on the sphere, so they may
        // differ only by rounding.
        for (int row = 0; row < c.side; ++row) seam = std::max(seam, difference(image, 0, row, image, last, row));
        EXPECT_EQ(poleSpread, 0) << what << ": the north pole is one colour";
        // One step is allowed here but none at the north pole: sin(0) is exactly 0, while the sine
        // of a rounded pi leaves a tiny remainder that can tip a byte.
        EXPECT_LE(southSpread, 1) << what << ": the south pole is one colour";
        EXPECT_LE(seam, 1) << what << ": the seam's columns meet";
        EXPECT_LE(grainAtPoles, 1) << what << ": no grain at the poles";
        EXPECT_GT(grainInside, 8) << what << ": grain between the poles";
        for (int row = 0; row < c.side; row += 37) EXPECT_EQ(image.pixel(5, row)[3], 255) << what;
    }
}

TEST(CatCoatImage, PixelsSampleTheSphereAndBlendTheGrain) {
    const CatCoat coat = catCoat("calico");
    // A 2×2 grain: rows and columns each blend linearly across the whole image.
    const std::array<float, 4> corners = {-0.5f, 0.2f, 0.4f, 0.9f};
    // With four different corners, swapping rows and columns or flipping either direction changes
    // the result.
    const CatFurGrain grain = grainOf(2, 0.5f, [&](int r, int c) { return corners[r * 2 + c]; });
    const platform::RGBA8Image image = paint::coat(coat, "chest", grain);
    ASSERT_EQ(image.width, 256);
    for (const auto& [row, col] : std::vector<std::pair<int, int>>{{40, 10}, {128, 200}, {180, 64}, {250, 255}}) {
        // Dividing by 255, not 256, puts the last row exactly on the south pole and the last
        // column back on the first.
        const float theta = pi * row / 255.0f, phi = 2.0f * pi * col / 255.0f;
        const vec3 p(std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta));
        const float t = row / 255.0f, s = col / 255.0f;
        const float G = (1 - t) * ((1 - s) * corners[0] + s * corners[1]) + t * ((1 - s) * corners[2] + s * corners[3]);
        // The grain is at full strength once sin(theta) reaches 0.25, about 20 rows from a pole.
        // Of the four pixels only row 250 is inside that zone, with a fade of about 0.25.
        const float fade = std::min(4.0f * std::sin(theta), 1.0f);
        const vec3 expected = paint::coatColor(coat, "chest", p) * (1.0f + G * 0.5f * fade);
        for (int i = 0; i < 3; ++i) {
            // Grain can push a component above 1, so the expected value is clamped before it is
            // scaled to a byte.
            EXPECT_NEAR(image.pixel(col, row)[i], std::clamp(expected[i], 0.0f, 1.0f) * 255.0f, 0.6f)
                << "row " << row << " column " << col << " component " << i;
        }
    }
}

TEST(CatCoatImage, GrainOfTheWrongSizeIsRefused) {
    struct Case {
        int side;
        std::size_t values;
    };
    // In turn: one row too few, too many values, a side of zero whose count does match, a negative
    // side whose square also matches its 16 values, and no values at all. Comparing side · side
    // with the count would let the third and fourth through, so the sign needs its own check.
    for (const Case& c : std::vector<Case>{{256, 256 * 255}, {128, 256 * 256}, {0, 0}, {-4, 16}, {256, 0}}) {
        CatFurGrain grain;
        grain.side = c.side;
        grain.colorStrength = 0.38f;
        grain.values.assign(c.values, 0.1f);
        // Caught by hand instead of with EXPECT_THROW, because the error's code is checked too.
        try {
            (void)paint::coat(catCoat("orange-tabby"), "leg", grain);
            ADD_FAILURE() << "side " << c.side << " with " << c.values << " values was accepted";
        } catch (const CatBuildError& error) {
            EXPECT_EQ(error.code(), CatBuildError::textureCreation);
        }
    }
    // The smallest grains are fine.
    EXPECT_EQ(paint::coat(catCoat("orange-tabby"), "leg", grainOf(1, 0.3f, [](int, int) { return 0.2f; })).width, 256);
}

// Each painter of this file, painting one image.
std::vector<std::pair<std::string, std::function<platform::RGBA8Image(std::stop_token)>>> painters() {
    // The lambdas outlive this function, so those that need the grain capture it by value; a
    // reference would dangle.
    const CatFurGrain grain = roughGrain();
    return {
        {"cat body", [=](std::stop_token stop) { return paint::coat(catCoat("brown-tabby"), "body", grain, stop); }},
        {"cat leg", [=](std::stop_token stop) { return paint::coat(catCoat("tuxedo"), "leg", grain, stop); }},
        {"dog head", [=](std::stop_token stop) { return paint::coat(huskySilver, "head", grain, stop); }},
        {"cat iris", [](std::stop_token stop) { return paint::iris(catCoat("siamese"), stop); }},
        {"dog iris", [](std::stop_token stop) { return paint::iris(corgiTricolor, stop); }},
    };
}

TEST(CatCoatImage, SameBytesEveryTimeAndOnParallelThreads) {
    for (const auto& [name, painter] : painters()) {
        // An empty stop token can never ask for a stop, so the painter runs to the end.
        const platform::RGBA8Image first = painter({});
        EXPECT_EQ(painter({}).pixels, first.pixels) << name;
        platform::RGBA8Image a, b;
        // Two threads run the same painter at once, so scratch data shared between calls would
        // show up as different bytes. Each thread writes only its own image.
        std::thread one = platform::startThread([&, &painter = painter] { a = painter({}); });
        std::thread two = platform::startThread([&, &painter = painter] { b = painter({}); });
        // Both threads must be joined before a and b are read, and before the loop's variables
        // that they refer to go away.
        one.join();
        two.join();
        EXPECT_EQ(a.pixels, first.pixels) << name;
        EXPECT_EQ(b.pixels, first.pixels) << name;
    }
}

TEST(CatCoatImage, StopsWithinSixteenRows) {
    for (const auto& [name, painter] : painters()) {
        // Asked to stop before it starts: it paints nothing.
        std::stop_source early;
        early.request_stop();
        int rows = 0;
        // The observer is called with the row's index, so a count of zero afterwards shows that
        // the painter checked the token before its first row.
        paint::detail::observeRows([&](int) { ++rows; });
        EXPECT_THROW(painter(early.get_token()), platform::CancellationError) << name;
        EXPECT_EQ(rows, 0) << name;

        // Asked part-way, after row 40: it stops at the next check, at most 16 rows on.
        for (const int stopAfter : {40, 47, 48}) {
            std::stop_source source;
            int lastRow = -1;
            // Asking from inside the observer ties the request to an exact row, which a timer or a
            // second thread could not do. It refers to source and lastRow, so it must not be
            // called after this pass.
            paint::detail::observeRows([&](int row) {
                lastRow = row;
                if (row == stopAfter) source.request_stop();
            });
            EXPECT_THROW(painter(source.get_token()), platform::CancellationError) << name;
            // Shows that the painter really got to the chosen row and did not throw earlier for
            // another reason.
            EXPECT_GE(lastRow, stopAfter) << name;
            // With a check at each multiple of 16, a request after row 40 or 47 is seen at 48, and
            // one after row 48 not before 64. The last row is then 63 = 48 + 15, just inside the
            // limit.
            EXPECT_LT(lastRow, stopAfter + 16) << name;
        }
        // Drops the observer, whose captured variables are gone by now, before the next painter
        // runs. The checks above are EXPECTs, which do not leave the test when they fail, so this
        // line is still reached.
        paint::detail::observeRows({});
    }
}

} // namespace

} // namespace tumbletoe
