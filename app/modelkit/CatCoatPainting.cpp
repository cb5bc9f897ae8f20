/*
 * Computes a coat's colour as a function of a point on the unit sphere and samples it into square
 * RGBA images, one painter for the fur of a body part and one for the iris. CoatRule resolves the
 * names of pattern, part and coat once, then mixes the coat's four fur colours through soft masks
 * built from smooth(), below(), patch(), cloud() and blotches(). coat() multiplies the fur grain
 * on top, while iris() has its own radial formula. Both painters work row by row, look for a stop
 * request every 16 rows and report each finished row to the calling thread's observer.
 */
#include "app/modelkit/CatCoatPainting.h"

#include "app/modelkit/CatBuildError.h"
#include "platform/core/Cancellation.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace tumbletoe::CatTextureImages {

namespace {

using glm::vec3;

constexpr float pi = std::numbers::pi_v<float>;

// Limits t to 0...1; not a number gives 0.
float clamp01(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

// A ramp from 0 at a to 1 at b, flat outside and with zero slope at both ends, so masks built from
// it show no hard edge. smooth(0.2, 0.6, 0.3) has s = 0.25 and gives 0.0625 * 2.5 = 0.156.
float smooth(float a, float b, float t) {
    const float s = clamp01((t - a) / (b - a));
    return s * s * (3.0f - 2.0f * s);
}

// 1 - smooth(a, b, t): the falling edge the rules use everywhere.
float below(float a, float b, float t) { return 1.0f - smooth(a, b, t); }

// The whole part of a non-negative position, limited to 0...last; not a number or below zero is 0.
int wholeIndex(float position, int last) {
    // The negated comparison also catches not a number, which "position <= 0" would let through to
    // the cast below.
    if (!(position > 0.0f)) return 0;
    // Tested before the cast, because converting a float too large for int is undefined.
    if (position >= static_cast<float>(last)) return last;
    return static_cast<int>(position);
}

// The body part a coat image covers. The cat rules know head, leg and chest; every other kind,
// including the dog's, takes the cat's general rows.
enum class Kind { head, leg, chest, muzzle, foot, ear, tail, other };

// "body" has no entry of its own and becomes other, as does an unknown name, so a misspelt kind is
// painted like a body and not reported.
Kind kindNamed(std::string_view kind) {
    if (kind == "head") return Kind::head;
    if (kind == "leg") return Kind::leg;
    if (kind == "chest") return Kind::chest;
    if (kind == "muzzle") return Kind::muzzle;
    if (kind == "foot") return Kind::foot;
    if (kind == "ear") return Kind::ear;
    if (kind == "tail") return Kind::tail;
    return Kind::other;
}

enum class CatPattern { tabby, solid, tuxedo, calico, tortie, point };

// The CoatRule constructor runs this on dog patterns too. They end as solid, and that value is not
// read while the rule paints a dog.
CatPattern catPatternNamed(std::string_view pattern) {
    if (pattern == "tabby") return CatPattern::tabby;
    if (pattern == "tuxedo") return CatPattern::tuxedo;
    if (pattern == "calico") return CatPattern::calico;
    if (pattern == "tortie") return CatPattern::tortie;
    if (pattern == "point") return CatPattern::point;
    return CatPattern::solid;
}

enum class DogPattern { retriever, blaze, tricolor, tan, saddle, mask, solid };

// Cat patterns and unknown names become solid, so dogColor() called with a cat's coat paints a
// plain dog.
DogPattern dogPatternNamed(std::string_view pattern) {
    if (pattern == "dog-retriever") return DogPattern::retriever;
    if (pattern == "dog-blaze") return DogPattern::blaze;
    if (pattern == "dog-tricolor") return DogPattern::tricolor;
    if (pattern == "dog-tan") return DogPattern::tan;
    if (pattern == "dog-saddle") return DogPattern::saddle;
    if (pattern == "dog-mask") return DogPattern::mask;
    return DogPattern::solid;
}

// The prefix alone chooses between cat and dog rules in coatColor(), coat() and iris().
bool isDogPattern(std::string_view pattern) { return pattern.starts_with("dog-"); }

// One coat and kind with every name already decided, so that the colour of a point is arithmetic
// alone: a coat image resolves its rule once and evaluates it for each pixel.
class CoatRule {
public:
    // Both pattern members are filled whichever animal is painted, and dog_ decides which of them
    // is read. The colours pass through pigment() here so that no conversion is left for each
    // pixel.
    CoatRule(const CatCoat& coat, std::string_view kind, bool dog)
        : dog_(dog), kind_(kindNamed(kind)), catPattern_(catPatternNamed(coat.pattern)),
          dogPattern_(dogPatternNamed(coat.pattern)), B_(pigment(coat.base)), L_(pigment(coat.light)),
          D_(pigment(coat.dark)), A_(pigment(coat.accent)) {
        // These coats get special treatment by identifier and not by pattern, so renaming an id in
        // the coat table changes how that coat is painted.
        const std::string_view id = coat.id;
        cream_ = id == "cream";
        snowball_ = id == "snowball";
        ragdoll_ = id == "ragdoll";
        siamese_ = id == "siamese";
        dachshund_ = id.starts_with("dog-dachshund-");
    }

    vec3 operator()(vec3 p) const { return dog_ ? dogColor(p) : catColor(p); }

private:
    vec3 catColor(vec3 p) const;
    vec3 tabby(vec3 p) const;
    vec3 calico(vec3 p) const;
    vec3 tortie(vec3 p) const;
    vec3 point(vec3 p) const;
    vec3 tuxedo(vec3 p) const;
    vec3 lightAreas(vec3 C, float strength, vec3 p) const;

    vec3 dogColor(vec3 p) const;
    vec3 dogBody(vec3 p) const;
    vec3 dogMaskHead(vec3 p) const;
    // The patterns whose muzzle and feet take the light colour in full.
    bool marked() const {
        return dogPattern_ == DogPattern::blaze || dogPattern_ == DogPattern::tricolor ||
               dogPattern_ == DogPattern::saddle || dogPattern_ == DogPattern::mask;
    }

    bool dog_;
    Kind kind_;
    CatPattern catPattern_;
    DogPattern dogPattern_;
    // Base, light, dark and accent as pigment() gives them. The eye colour is left out because
    // iris() reads it from the coat itself.
    vec3 B_, L_, D_, A_;
    bool cream_ = false, snowball_ = false, ragdoll_ = false, siamese_ = false, dachshund_ = false;
};

vec3 CoatRule::catColor(vec3 p) const {
    vec3 C;
    switch (catPattern_) {
    case CatPattern::tabby: C = tabby(p); break;
    case CatPattern::calico: C = calico(p); break;
    case CatPattern::tortie: C = tortie(p); break;
    case CatPattern::point: C = point(p); break;
    case CatPattern::tuxedo: C = tuxedo(p); break;
    case CatPattern::solid:
        C = B_;
        if (kind_ != Kind::head && kind_ != Kind::leg) {
            if (ragdoll_)
                C = lightAreas(C, 1.0f, p);
            else if (siamese_)
                C = lightAreas(C, 0.92f, p);
        }
        break;
    }
    // The mottling scales all three channels alike, so it changes brightness and not hue. cloud()
    // stays within 0...1, so 0.025 means at most 1.25 % up or down, and the snowball's 0.017 at
    // most 0.85 %.
    const float mottling = snowball_ ? 0.017f : 0.025f;
    return C * (1.0f + (cloud(0.8f * p) - 0.5f) * mottling);
}

// Each kind builds a stripe mask m from 0 to 1 and blends towards the dark colour by strength
// times m, so the darkest stripe is 74 % dark, or 40 % on the cream.
vec3 CoatRule::tabby(vec3 p) const {
    const float x = p.x, y = p.y, z = p.z, ax = std::abs(x);
    const float strength = cream_ ? 0.4f : 0.74f;
    // The face mask: 0 up to z 0.18 and 1 from z 0.72, which keeps the head's markings on the
    // front.
    const float u = smooth(0.18f, 0.72f, z);
    auto stripe = [&](vec3 C, float m) { return mix(C, D_, clamp01(strength * m)); };
    switch (kind_) {
    case Kind::head: {
        // Adding 0.27 |x| tilts the two cheek stripes, centred on O0 = -0.32 and -0.12, so that
        // they drop towards the sides. At |x| 0.5 they lie at y -0.455 and -0.255.
        const float O0 = y + 0.27f * ax;
        // The outer forehead lines lie at |x| = O1 and spread apart above y 0.22. At y 0.5 that is
        // 0.14 + 0.22 * 0.28, about 0.20.
        const float O1 = 0.14f + 0.22f * std::max(y - 0.22f, 0.0f);
        const float w = 0.015f * std::sin(13.0f * y);
        const float cheeks = 0.75f * smooth(0.32f, 0.68f, ax) *
                             (below(0.022f, 0.055f, std::abs(O0 + 0.32f)) + below(0.025f, 0.06f, std::abs(O0 + 0.12f)));
        // Three upright lines: a weaker centre one that wobbles sideways by w, and a pair at |x| =
        // O1. The first two factors confine them to y between 0.18 and 1.
        const float forehead =
            smooth(0.18f, 0.40f, y) * below(0.83f, 1.0f, y) *
            (0.8f * below(0.018f, 0.045f, std::abs(x + w)) + below(0.018f, 0.055f, std::abs(ax - O1)));
        const float m = std::min(cheeks + forehead, 1.0f) * u;
        // A faint light band over the cheeks around y -0.08, mixed in before the stripes so that
        // they are drawn over it.
        const vec3 C = mix(B_, L_, 0.17f * u * below(0.12f, 0.28f, std::abs(y + 0.08f)) * smooth(0.25f, 0.60f, ax));
        return stripe(C, m);
    }
    case Kind::leg: {
        // A ring's middle is where the sine crosses zero, so abs() makes every crossing a ring.
        // Along y they lie about 1 / 2.1 = 0.48 apart, and the inner sine bends them.
        const float ring = std::abs(std::sin(2.1f * pi * (1.0f + y) + 0.18f * std::sin(7.0f * x + 4.0f * z)));
        // The rings fade out between y -0.55 and -0.85, leaving the lower end of the leg plain.
        const float m = below(0.55f, 0.85f, -y) * below(0.16f, 0.36f, ring);
        return stripe(B_, m);
    }
    default: {
        // The same zero-crossing idea as on the leg, but running along z with stripes about 1 /
        // 3.7 = 0.27 apart. The two inner sines bend them so that they do not look like hoops.
        const float q = std::sin(3.7f * pi * (z + 1.0f) + 0.53f * std::sin(3.0f * z + 6.0f * y) +
                                 0.2f * std::sin(11.0f * y - 2.0f * z));
        // A dark strip along the top, gone by |x| 0.3, gives way to the side stripes, which begin
        // at |x| 0.12. The last factor clears the underside, reaching 0 at y -0.72.
        const float m = std::min(0.7f * smooth(0.35f, 0.78f, y) * below(0.1f, 0.3f, ax) +
                                     smooth(0.12f, 0.6f, ax) * below(0.14f, 0.34f, std::abs(q)),
                                 1.0f) *
                        below(0.3f, 0.72f, -y);
        const vec3 C = stripe(mix(B_, A_, 0.1f * smooth(0.1f, 0.8f, y)), m);
        // The light areas go on last so that they cover the stripes on chest and belly.
        return lightAreas(C, 0.92f, p);
    }
    }
}

vec3 CoatRule::calico(vec3 p) const {
    float orange, dark;
    // The patch centres are not mirrored in x: the head's orange patch lies on the negative side
    // and its front dark patch on the positive side.
    if (kind_ == Kind::head) {
        orange = patch(p, {-0.58f, 0.47f, 0.57f}, 0.75f);
        dark = std::max(patch(p, {0.65f, 0.46f, 0.53f}, 0.65f), patch(p, {-0.55f, 0.40f, -0.68f}, 0.49f));
    } else {
        orange = std::max(patch(p, {-0.83f, 0.25f, -0.40f}, 0.72f), patch(p, {0.05f, 0.20f, -0.95f}, 0.52f));
        dark = std::max(patch(p, {0.82f, 0.22f, 0.45f}, 0.58f), patch(p, {0.03f, 0.93f, -0.19f}, 0.51f));
    }
    // Dark is mixed in after orange, so it wins wherever the two patches overlap.
    const vec3 C = mix(mix(B_, A_, orange), D_, dark);
    // Head and legs leave here because lightAreas() would turn their lower part light.
    if (kind_ == Kind::head || kind_ == Kind::leg) return C;
    return lightAreas(C, 1.0f, p);
}

vec3 CoatRule::tortie(vec3 p) const {
    const float t = blotches(p);
    // The ground is 63 % base over dark. Accent fills in as blotches() rises from 0.49 to 0.67,
    // and light flecks start only at 0.77, so they fall inside areas that are already accent.
    vec3 C = mix(D_, B_, 0.63f);
    C = mix(C, A_, 0.88f * smooth(0.49f, 0.67f, t));
    C = mix(C, L_, 0.22f * smooth(0.77f, 0.92f, t));
    if (kind_ == Kind::head) {
        const float u = smooth(0.18f, 0.72f, p.z);
        // Distance from a wavy upright line near x = -0.13, which gives the face one off-centre
        // accent streak that is strongest from y 0.25 up.
        const float edge = std::abs(p.x + 0.13f + 0.045f * std::sin(5.0f * p.y));
        C = mix(C, A_, 0.6f * u * smooth(-0.45f, 0.25f, p.y) * below(0.025f, 0.09f, edge));
    }
    return C;
}

vec3 CoatRule::point(vec3 p) const {
    const float x = p.x, y = p.y, ax = std::abs(x);
    switch (kind_) {
    case Kind::head: {
        const float u = smooth(0.18f, 0.72f, p.z);
        // An elliptic distance from a centre at y -0.06. The factor 1.2 makes the dark mask a
        // little shorter than it is wide.
        const float rho = std::sqrt(1.2f * (y + 0.06f) * (y + 0.06f) + x * x);
        // The ragdoll's paler mask is kept at full strength further out and given a shorter edge,
        // or it fades to a faint smudge over the cheeks.
        const float core = ragdoll_ ? 0.8f : 0.67f, edge = ragdoll_ ? 1.0f : 1.05f;
        vec3 C = mix(B_, D_, 0.95f * u * below(core, edge, rho));
        if (ragdoll_) {
            // The pale inverted V between the eyes, widening down to the chin; narrow enough at the
            // eyes (y about 0.09, |x| about 0.42) that the dark mask rings both of them.
            constexpr float blazeAtCentre = 0.2f, blazeWidening = 0.5f, blazeNarrowest = 0.02f;
            // At y 0.09 the half-width is 0.2 - 0.045 = 0.155 and at y -0.5 it is 0.45. Above y
            // 0.36 the lower limit of 0.02 takes over, without which the width would turn
            // negative.
            const float W = std::max(blazeAtCentre - blazeWidening * y, blazeNarrowest);
            C = mix(C, L_, u * below(0.62f, 0.80f, y) * below(W, W + 0.055f, ax));
        }
        return C;
    }
    case Kind::leg: {
        // -y grows down the leg, so the dark share rises from 67 % near the top to 100 % at y
        // -0.8. The ragdoll's light foot is mixed in afterwards and covers it.
        vec3 C = mix(B_, D_, 0.67f + 0.33f * smooth(-0.7f, 0.8f, -y));
        if (ragdoll_) C = mix(C, L_, smooth(0.53f, 0.72f, -y));
        return C;
    }
    default: {
        // The other parts darken by at most 13 % towards the top, which leaves the strong contrast
        // to head and legs.
        const vec3 C = mix(B_, D_, 0.13f * smooth(0.05f, 0.9f, y));
        if (ragdoll_) return lightAreas(C, 1.0f, p);
        if (siamese_) return lightAreas(C, 0.92f, p);
        return C;
    }
    }
}

vec3 CoatRule::tuxedo(vec3 p) const {
    const float y = p.y;
    switch (kind_) {
    case Kind::head: {
        const float u = smooth(0.18f, 0.72f, p.z);
        // The blaze's half-width is constant above y 0 and widens below it: at y -0.5 it is 0.095
        // + 0.185 = 0.28. Both branches give 0.095 at y 0, so the edge has no step.
        const float W = y <= 0.0f ? 0.095f - 0.37f * y : 0.095f;
        return mix(B_, L_, u * below(0.28f, 0.52f, y) * below(W, W + 0.045f, std::abs(p.x)));
    }
    case Kind::leg: return mix(B_, L_, smooth(0.5f, 0.68f, -y));
    default: return lightAreas(B_, 1.0f, p);
    }
}

// The light chest and belly.
vec3 CoatRule::lightAreas(vec3 C, float strength, vec3 p) const {
    // The light front narrows upwards: its half-width is 0.575 at y -0.5, 0.51 at y 0 and 0.445 at
    // y 0.5.
    const float W = 0.51f - 0.13f * p.y;
    // A chest shows its light front from z 0.24 on, the other parts only close to the foremost
    // point, from z 0.61.
    const float Z = kind_ == Kind::chest ? smooth(0.24f, 0.78f, p.z) : smooth(0.61f, 0.89f, p.z);
    const float front = Z * below(W, W + 0.15f, std::abs(p.x)) * below(0.22f, 0.61f, p.y);
    // Front and belly are joined by the larger value and not by a sum, so no brighter seam appears
    // where they overlap.
    const float amount = clamp01(strength * std::max(front, smooth(0.42f, 0.78f, -p.y)));
    return mix(C, L_, amount);
}

// Colours muzzle, foot, ear and tail itself and sends the other kinds to dogBody(). The foot is
// the one kind that returns without the cloud() mottling.
vec3 CoatRule::dogColor(vec3 p) const {
    const float y = p.y;
    switch (kind_) {
    case Kind::muzzle: {
        vec3 C;
        if (marked())
            C = L_;
        else if (dogPattern_ == DogPattern::tan)
            C = A_;
        else
            C = mix(B_, L_, dogPattern_ == DogPattern::retriever ? 0.36f : dachshund_ ? 0.24f : 0.18f);
        return C * (1.0f + (cloud(1.4f * p) - 0.5f) * 0.018f);
    }
    case Kind::foot:
        if (marked()) return L_;
        if (dogPattern_ == DogPattern::tan) return A_;
        return mix(B_, L_, 0.09f);
    case Kind::ear: {
        const vec3 C = dogPattern_ == DogPattern::saddle ? A_ : B_;
        return C * (1.0f + (cloud(1.2f * p) - 0.5f) * 0.045f);
    }
    case Kind::tail: {
        vec3 C;
        // In each branch the light share grows as y falls. The saddle's tail becomes fully light
        // at y -0.72, while the mask stops at 75 % and the rest at 20 %.
        if (dogPattern_ == DogPattern::saddle)
            C = mix(B_, L_, smooth(0.35f, 0.72f, -y));
        else if (dogPattern_ == DogPattern::mask)
            C = mix(B_, L_, 0.75f * smooth(0.35f, 0.85f, -y));
        else
            C = mix(B_, L_, 0.2f * smooth(0.05f, 0.85f, -y));
        return C * (1.0f + (cloud(p) - 0.5f) * 0.025f);
    }
    default: return dogBody(p) * (1.0f + (cloud(0.85f * p) - 0.5f) * 0.023f);
    }
}

// The dog's head, legs, chest and body, by pattern.
vec3 CoatRule::dogBody(vec3 p) const {
    const float x = p.x, y = p.y, z = p.z, ax = std::abs(x);
    // The dog's front mask, which starts further back than the cat's, at z 0.05. dogMaskHead() has
    // its own copy of this ramp, so a change here does not reach it.
    const float d = smooth(0.05f, 0.7f, z);
    const bool head = kind_ == Kind::head, leg = kind_ == Kind::leg, chest = kind_ == Kind::chest;
    switch (dogPattern_) {
    case DogPattern::retriever: {
        const vec3 C = mix(B_, L_, (head ? 0.28f : 0.48f) * smooth(0.05f, 0.9f, -y));
        return mix(C, A_, 0.12f * smooth(0.15f, 0.9f, y));
    }
    case DogPattern::blaze:
    case DogPattern::tricolor: {
        const bool tricolor = dogPattern_ == DogPattern::tricolor;
        if (head) {
            vec3 C = B_;
            if (tricolor) {
                // Two patches mirrored in x, joined with the lower front of the face. The accent
                // goes on before the light blaze, which therefore covers it where they meet.
                const float browsAndCheeks =
                    std::max({patch(p, {-0.55f, 0.2f, 0.75f}, 0.3f), patch(p, {0.55f, 0.2f, 0.75f}, 0.3f),
                              d * smooth(0.15f, 0.55f, -y)});
                C = mix(B_, A_, browsAndCheeks);
            }
            // Half-width of the blaze, narrowing upwards: 0.15 at y 0 and 0.085 at y 0.5, but
            // never under 0.045.
            const float M = std::max(0.15f - 0.13f * y, 0.045f);
            return mix(C, L_,
                       std::max(d * below(0.65f, 0.85f, y) * below(M, M + 0.055f, ax), d * smooth(0.3f, 0.7f, -y)));
        }
        if (leg) return mix(B_, L_, smooth(0.1f, 0.52f, -y));
        // A chest part uses the broad front mask, while the body keeps its light front to z 0.55
        // and beyond.
        const float F = chest ? d : smooth(0.55f, 0.9f, z);
        vec3 C = mix(B_, L_, std::max(smooth(0.25f, 0.65f, -y), F * below(0.55f, 0.82f, ax)));
        // The tricolor's accent stays on the outer sides, from |x| 0.62, and is gone above y 0.25.
        if (tricolor) C = mix(C, A_, 0.65f * smooth(0.62f, 0.9f, ax) * below(0.0f, 0.25f, y));
        return C;
    }
    case DogPattern::tan:
        if (head) {
            return mix(B_, A_,
                       std::max({patch(p, {-0.52f, 0.3f, 0.78f}, 0.2f), patch(p, {0.52f, 0.3f, 0.78f}, 0.2f),
                                 d * smooth(0.25f, 0.65f, -y)}));
        }
        if (leg) return mix(B_, A_, smooth(-0.2f, 0.45f, -y));
        return mix(B_, A_, 0.75f * smooth(0.58f, 0.88f, -y));
    case DogPattern::saddle: {
        if (head) {
            return mix(B_, L_,
                       std::max(d * below(0.55f, 0.8f, y) * below(0.12f, 0.19f, ax), d * smooth(0.27f, 0.6f, -y)));
        }
        // These legs start from the accent and not the base, and are fully light from y -0.15
        // down.
        if (leg) return mix(A_, L_, smooth(-0.25f, 0.15f, -y));
        // The dark saddle lies over a light body. It is complete from y 0.2 up and ends between z
        // 0.56 and 0.85, so the front stays light.
        vec3 C = mix(L_, D_, smooth(-0.17f, 0.2f, y) * below(0.56f, 0.85f, z));
        if (chest) C = mix(C, L_, d);
        return C;
    }
    case DogPattern::mask: {
        if (head) return dogMaskHead(p);
        if (leg) return mix(B_, L_, smooth(-0.1f, 0.35f, -y));
        const vec3 C = mix(B_, L_, std::max(smooth(0.08f, 0.58f, -y), chest ? d : 0.0f));
        return mix(C, D_, 0.2f * smooth(0.45f, 0.85f, y));
    }
    case DogPattern::solid: break;
    }
    // Only the solid pattern leaves the switch this way; the other cases return their own colour.
    return mix(B_, L_, 0.13f * smooth(0.25f, 0.9f, -y));
}

// Joins lower face, blaze and eye surrounds into one light mask W, then darkens the crown by 1 - W
// so that the dark never tints a fully light area.
vec3 CoatRule::dogMaskHead(vec3 p) const {
    const float x = p.x, y = p.y, ax = std::abs(x);
    const float d = smooth(0.05f, 0.7f, p.z);
    // Height of the border between the cap and the light lower face. It climbs from 0.13 at the
    // centre to 0.40 at |x| 0.72, so the light reaches higher on the cheeks.
    const float H = 0.13f + 0.27f * smooth(0.12f, 0.72f, ax);
    const float lowerFace = below(H - 0.07f, H + 0.09f, y);
    // An ellipse round each eye, centred at y 0.2 and |x| 0.47. The root below is 1 on its
    // outline, so the light is full up to 0.8 and gone at 1.1.
    const float ry = (y - 0.2f) / 0.31f, rx = (ax - 0.47f) / 0.35f;
    const float eyeRims = below(0.8f, 1.1f, std::sqrt(ry * ry + rx * rx));
    // The blaze's half-width is 0.095 from y 0.32 up and widens below, to 0.095 + 0.28 * 0.32 =
    // 0.185 at y 0.
    const float O = 0.095f + 0.28f * std::max(0.32f - y, 0.0f);
    const float blaze = below(0.68f, 0.88f, y) * below(O, O + 0.065f, ax);
    const float W = std::max({lowerFace * d, blaze * d, eyeRims * d});
    const vec3 C = mix(B_, L_, W);
    return mix(C, D_, 0.25f * (1.0f - W) * smooth(0.48f, 0.86f, y));
}

// A painter's bitmap with its pixel memory, or CatBuildError(textureCreation).
std::uint8_t* pixelsOf(platform::paint::Painter& painter) {
    std::uint8_t* pixels = painter.pixels();
    if (!pixels) throw CatBuildError(CatBuildError::textureCreation);
    return pixels;
}

// Where a grain position falls between two grain samples.
struct GrainStep {
    // low and high are neighbouring sample indices and fraction is the weight of high. At the last
    // sample both indices are equal, so a blend never reads past the end.
    int low = 0;
    int high = 0;
    float fraction = 0.0f;
};

// Position i of n spread over side samples: i * (side - 1) / (n - 1).
GrainStep grainStep(int i, int n, int side) {
    const int last = side - 1;
    // The first and last pixels land exactly on the first and last samples, and n must be above 1.
    // Pixel 100 of 256 over 128 samples is at 100 * 127 / 255 = 49.80, so low is 49, high 50 and
    // fraction 0.80.
    const float position = static_cast<float>(i) * static_cast<float>(last) / static_cast<float>(n - 1);
    GrainStep step;
    step.low = wholeIndex(std::floor(position), last);
    step.high = std::min(step.low + 1, last);
    step.fraction = position - static_cast<float>(step.low);
    return step;
}

// Each thread sets and calls its own copy, so no lock is needed around it.
thread_local std::function<void(int)> rowObserver;

void rowDone(int row) {
    // Calling an empty std::function throws, so the normal case with no observer has to be tested
    // for.
    if (rowObserver) rowObserver(row);
}

} // namespace

// Must run on the thread that will paint, since it replaces that thread's observer only.
void detail::observeRows(std::function<void(int row)> observer) { rowObserver = std::move(observer); }

float cloud(vec3 p) {
    // The weights 0.25, 0.16 and 0.09 add up to 0.5, which keeps the result within 0...1. The
    // mottling formulas subtract 0.5 and rely on that centre.
    return 0.5f + 0.25f * std::sin(std::sin(3.0f * p.y) + 4.3f * p.z + 3.7f * p.x) +
           0.16f * std::sin(std::cos(5.0f * p.x) + 7.1f * p.y - 4.7f * p.z) +
           0.09f * std::sin(13.3f * p.x + 9.1f * p.y + 8.7f * p.z);
}

namespace {

// A fixed pseudo-random value 0...1 for each point of the whole-number lattice.
float latticeValue(int x, int y, int z) {
    // Unsigned products wrap by definition, so negative lattice coordinates work like positive
    // ones. Changing any of these constants moves every blotch.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^ static_cast<std::uint32_t>(y) * 0xD8163841u ^
                      static_cast<std::uint32_t>(z) * 0xCB1AB31Fu ^ 0x7041E5u;
    // The shifts and multiplications spread each input bit over the word, so neighbouring lattice
    // points do not get similar values.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // Keeps the top 24 bits, which a float holds exactly, so the result runs from 0 to just below
    // 1.
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// 6t^5 - 15t^4 + 10t^3 has zero slope and zero curvature at 0 and 1, so adjoining cells meet
// without a crease. fade5(0.25) is 0.015625 * 6.625 = 0.104.
float fade5(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }

// Value noise: the lattice values blended smoothly across each cell, 0...1.
float valueNoise(vec3 p) {
    // floor() and not a bare cast, which rounds towards zero and would give negative fractions for
    // points below 0.
    const float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
    const int x = static_cast<int>(fx), y = static_cast<int>(fy), z = static_cast<int>(fz);
    const float u = fade5(p.x - fx), v = fade5(p.y - fy), w = fade5(p.z - fz);
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    // Blends along x on four edges of the cell, then along y, then along z. In the names the first
    // digit is the y offset and the second the z offset.
    const float x00 = lerp(latticeValue(x, y, z), latticeValue(x + 1, y, z), u);
    const float x10 = lerp(latticeValue(x, y + 1, z), latticeValue(x + 1, y + 1, z), u);
    const float x01 = lerp(latticeValue(x, y, z + 1), latticeValue(x + 1, y, z + 1), u);
    const float x11 = lerp(latticeValue(x, y + 1, z + 1), latticeValue(x + 1, y + 1, z + 1), u);
    return lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
}

} // namespace

float blotches(vec3 p) {
    // The lattice is turned off the sphere's axes (a rotation with no axis-aligned rows) and gently
    // warped, so that neither its grid nor a row of patches shows on a leg or the head.
    const vec3 r(0.36f * p.x + 0.48f * p.y - 0.8f * p.z, -0.8f * p.x + 0.6f * p.y + 0.0f * p.z,
                 0.48f * p.x + 0.64f * p.y + 0.6f * p.z);
    const vec3 q = blotchScale * r + blotchWarp * vec3(std::sin(2.3f * r.y + 1.3f), std::sin(2.1f * r.z + 0.4f),
                                                       std::sin(1.9f * r.x + 2.1f));
    // The finer layer reads a differently skewed and shifted position, so its cells do not line up
    // with those of the first.
    const vec3 q2(0.6f * q.x - 0.8f * q.z, q.y * 0.6f + 0.8f * q.x, 0.8f * q.y + 0.6f * q.z);
    // The weights add up to 1, so n stays within 0...1 before the contrast is applied.
    const float n = 0.72f * valueNoise(q) + 0.28f * valueNoise(2.3f * q2 + vec3(17.3f, 5.1f, 9.7f));
    // Stretches n about 0.5: 0.7 becomes 0.5 + 1.6 * 0.2 = 0.82. Extreme values can leave 0...1,
    // which tortie() tolerates because smooth() clamps.
    return 0.5f + blotchContrast * (n - 0.5f);
}

float patch(vec3 p, vec3 center, float radius) {
    // Moves the edge in or out by at most 0.04. With no wave, a radius of 0.5 falls from 1 at
    // distance 0.465 to 0 at 0.535.
    const float wave = 0.04f * std::sin(11.0f * p.x + 6.0f * p.y) * std::sin(9.0f * p.z - 5.0f * p.y);
    return below(radius - 0.035f, radius + 0.035f, glm::length(p - center) + wave);
}

vec3 coatColor(const CatCoat& coat, std::string_view kind, vec3 point) {
    return CoatRule(coat, kind, isDogPattern(coat.pattern))(point);
}

vec3 dogColor(const CatCoat& coat, std::string_view kind, vec3 point) { return CoatRule(coat, kind, true)(point); }

platform::RGBA8Image coat(const CatCoat& coat, std::string_view kind, const CatFurGrain& grain, std::stop_token stop) {
    const int side = grain.side;
    // side is tested first so that a negative one is never converted to a huge unsigned size. The
    // sampling loop trusts this check, since it indexes the values without one of its own.
    if (side <= 0 || grain.values.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side)) {
        throw CatBuildError(CatBuildError::textureCreation);
    }
    const int n = kind == "head" || kind == "body" ? 512 : 256;
    platform::paint::Painter painter = bitmap(n);
    std::uint8_t* pixels = pixelsOf(painter);
    const CoatRule colorAt(coat, kind, isDogPattern(coat.pattern));

    // Per-column terms: the longitude's sine and cosine and the grain column.
    std::vector<float> sinPhi(n), cosPhi(n);
    std::vector<GrainStep> columns(n);
    for (int c = 0; c < n; ++c) {
        // Dividing by n - 1 gives the last column the longitude of the first, a full turn on, so
        // the coat's pattern meets itself at the seam.
        const float phi = 2.0f * pi * static_cast<float>(c) / static_cast<float>(n - 1);
        sinPhi[c] = std::sin(phi);
        cosPhi[c] = std::cos(phi);
        columns[c] = grainStep(c, n, side);
    }
    const float* values = grain.values.data();
    const std::size_t stride = static_cast<std::size_t>(side);
    const std::size_t bytesPerRow = static_cast<std::size_t>(n) * 4;

    for (int r = 0; r < n; ++r) {
        // The exception leaves the function before an image is made, so a stopped call never
        // returns a half-painted coat.
        if (r % 16 == 0) platform::throwIfStopRequested(stop);
        const float theta = pi * static_cast<float>(r) / static_cast<float>(n - 1);
        const float sinTheta = std::sin(theta), cosTheta = std::cos(theta);
        // Near a pole a whole row shrinks towards one point and would pinch the grain into
        // streaks. The grain is 0 at the pole and back to full where sinTheta reaches 0.25, about
        // 14.5 degrees away.
        const float fade = std::min(4.0f * sinTheta, 1.0f);
        const GrainStep row = grainStep(r, n, side);
        const float* low = values + static_cast<std::size_t>(row.low) * stride;
        const float* high = values + static_cast<std::size_t>(row.high) * stride;
        const float shading = grain.colorStrength * fade;
        std::size_t offset = static_cast<std::size_t>(r) * bytesPerRow;
        for (int c = 0; c < n; ++c, offset += 4) {
            // The first row is the top pole, y 1, and the last the bottom one. The front, +z, lies
            // a quarter of the way across the image, at phi = pi / 2.
            const vec3 p(cosPhi[c] * sinTheta, cosTheta, sinPhi[c] * sinTheta);
            const GrainStep& column = columns[c];
            const float s = column.fraction, t = row.fraction;
            // Blends the four grain samples around the pixel. The colour is then scaled by 1 + G *
            // shading, so a grain of 0 leaves the coat's colour as it is.
            const float G = (1.0f - t) * ((1.0f - s) * low[column.low] + s * low[column.high]) +
                            t * ((1.0f - s) * high[column.low] + s * high[column.high]);
            write(colorAt(p) * (1.0f + G * shading), pixels, offset);
        }
        // Comes after the row is complete. An observer that requests a stop at row 3 takes effect
        // at the next check, before row 16.
        rowDone(r);
    }
    return painter.image();
}

platform::RGBA8Image iris(const CatCoat& coat, std::stop_token stop) {
    constexpr int n = 256;
    const bool dog = isDogPattern(coat.pattern);
    std::uint32_t rim = dog ? 0x9B7652 : 0xD2BD72;
    if (coat.id == "siamese" || coat.id == "ragdoll" || coat.pattern == "dog-mask") rim = 0xB4D2DA;
    const vec3 E = pigment(coat.eye);
    // rim tints the zone around the centre; the outer ring is coloured by limbus.
    const vec3 inner = mix(E, pigment(rim), dog ? 0.24f : 0.46f);
    const vec3 limbus = mix(E, pigment(0x263837), 0.75f);

    platform::paint::Painter painter = bitmap(n);
    std::uint8_t* pixels = pixelsOf(painter);
    std::vector<float> cosPhi(n);
    // 255 is n - 1 written out, here and for theta below, so both must follow if n changes.
    for (int j = 0; j < n; ++j) cosPhi[j] = std::cos(2.0f * pi * static_cast<float>(j) / 255.0f);

    for (int i = 0; i < n; ++i) {
        if (i % 16 == 0) platform::throwIfStopRequested(stop);
        const float theta = pi * static_cast<float>(i) / 255.0f;
        const float sinTheta = std::sin(theta), y = std::cos(theta);
        std::size_t offset = static_cast<std::size_t>(i) * n * 4;
        for (int j = 0; j < n; ++j, offset += 4) {
            // z is not used, so the front and back of the sphere carry the same iris. rho and
            // alpha are the distance and angle seen along the z axis.
            const float x = cosPhi[j] * sinTheta;
            // Rounding can lift the root slightly above 1 at the outline.
            const float rho = std::min(std::sqrt(x * x + y * y), 1.0f);
            const float alpha = std::atan2(y, x);
            vec3 C = mix(inner, E, smooth(0.2f, 0.64f, rho));
            // alpha jumps from pi to -pi on the negative x axis. The factors 93 and 147 are whole
            // numbers, so both sines meet there without a seam.
            const float fibres = 0.5f * std::sin(0.65f * std::sin(19.0f * rho) + 93.0f * alpha) +
                                 0.24f * std::sin(147.0f * alpha - 11.0f * rho);
            // The fibres crowd together towards the centre, so they are faded in from rho 0.22.
            // They change the brightness by at most 0.1 * 0.74 = 7.4 %.
            C *= 1.0f + 0.1f * fibres * smooth(0.22f, 0.48f, rho);
            // Two dark zones go over the fibres: the outer ring, up to 83 %, and a fainter centre
            // that has faded out by rho 0.32.
            C = mix(C, limbus, 0.83f * smooth(0.84f, 0.985f, rho));
            C = mix(C, limbus, 0.42f * below(0.2f, 0.32f, rho));
            write(C, pixels, offset);
        }
        rowDone(i);
    }
    return painter.image();
}

} // namespace tumbletoe::CatTextureImages
