/*
 * Computes how far each part of a care action or box scene has progressed at a given age. Most
 * curves are products of smooth ramps, one rising and one falling, so values ease in and out.
 * Nothing is kept between calls, so ages may be asked for in any order. The yarn stroke first
 * splits the age into a stroke number and a time within it, and the box fitting is pure geometry
 * without time.
 */
#include "app/behaviour/PetCareTimeline.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tumbletoe {

namespace {

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// Cubic ease from 0 to 1 with no slope at either end, so S(0.25) is 0.15625. Input outside 0 to 1
// is held at the ends.
float S(float x) {
    const float c = clamp01(x);
    return c * c * (3.0f - 2.0f * c);
}

// Quintic ease whose second derivative is also zero at both ends, so acceleration does not jump
// where a movement starts or stops.
float S5(float x) {
    const float c = clamp01(x);
    return c * c * c * (c * (6.0f * c - 15.0f) + 10.0f);
}

// Spans that depend on the duration never fall below 0.001.
float ramp(float a, float from, float to) { return S((a - from) / std::max(to - from, 0.001f)); }

// Unlike ramp(), this has no minimum span, so the two ends must differ.
float ramp5(float a, float from, float to) { return S5((a - from) / (to - from)); }

// Rises over the first span and falls over the second. It reaches a full 1 only if the rise ends
// before the fall begins.
float window(float a, float from, float to, float from2, float to2) {
    return ramp(a, from, to) * (1.0f - ramp(a, from2, to2));
}

} // namespace

PetCareTimeline::Serving PetCareTimeline::serving(float a, float d, bool water) {
    Serving s;
    s.bowl = ramp(a, 0.05f, 0.48f);
    s.vessel = window(a, 0.7f, 1.12f, 2.85f, 3.4f);
    s.pour = window(a, 1.12f, 1.32f, 2.62f, 2.85f);
    s.fill = ramp(a, 1.2f, 2.75f);
    // Pouring runs at fixed times while the end of the meal follows the duration: for d = 10 this
    // ramp ends at 7.8. For d = 6 it would end at 3.8, before it starts, so the end is held at
    // 4.2.
    s.consumed = ramp(a, 4.1f, std::max(d - 2.2f, 4.2f));
    s.eating = ramp(a, 3.25f, 4.35f) * (1.0f - ramp(a, d - 2.2f, d - 1.0f));
    // The share taken from a full bowl: 0.4 of the water remains at the end, but only 0.04 of the
    // food.
    const float k = water ? 0.6f : 0.96f;
    s.level = std::max(0.0f, s.fill * (1.0f - k * s.consumed));
    return s;
}

float PetCareTimeline::brushing(float a, float d) { return ramp(a, 1.0f, 2.0f) * (1.0f - ramp(a, d - 1.8f, d - 0.6f)); }

PetCareTimeline::LitterVisit PetCareTimeline::litterVisit(float a, float d) {
    LitterVisit v;
    v.sniff = window(a, 0.25f, 0.85f, 1.3f, 2.2f);
    v.squat = window(a, 1.65f, 2.75f, 4.7f, 5.8f);
    v.dropping = window(a, 4.05f, 4.45f, 6.7f, 7.9f);
    // The cosine term swings between 0 and 1 about every 0.74 seconds and is 0 at 5.95, just as
    // the window opens, so the scratching starts from rest.
    v.scratch = 0.5f * (1.0f - std::cos(8.5f * (a - 5.95f))) * window(a, 5.95f, 6.25f, 7.6f, 8.1f);
    v.tray = ramp(a, 0.0f, 0.5f) * (1.0f - ramp(a, d - 0.95f, d - 0.15f));
    return v;
}

PetCareTimeline::LitterCleaning PetCareTimeline::litter(float age) {
    // A not-a-number age counts as the start (converting it to an integer would be undefined).
    const float s = age - 1.6f > 0.0f ? age - 1.6f : 0.0f;
    const float k = s / 3.15f;
    // The cap comes before the conversion because a huge or infinite float does not fit an int.
    const int n = static_cast<int>(std::min(k, 1.0e6f));
    LitterCleaning c;
    c.index = std::min(n, 3);
    c.phase = n < 3 ? std::min((s - 3.15f * float(c.index)) / 3.15f, 1.0f) : 1.0f;
    // A clump counts as removed at 76% of its scoop. At age 7.5, s is 5.9, so the index is 1, the
    // phase about 0.87 and two clumps are out. All three are done from about 11.05.
    c.removed = std::min(c.index + ((n < 3 && c.phase >= 0.76f) ? 1 : 0), 3);
    return c;
}

PetCareTimeline::DogPoop PetCareTimeline::dogPoop(float a, float d) {
    DogPoop p;
    p.sniff = window(a, 0.18f, 0.85f, 1.35f, 2.05f);
    p.squat = window(a, 1.55f, 2.75f, 5.15f, 6.4f);
    p.dropping = ramp(a, 4.12f, 4.52f) * (1.0f - ramp(a, d - 0.9f, d - 0.15f));
    return p;
}

float PetCareTimeline::toilet(float a, float d) { return ramp(a, 2.0f, 3.25f) * (1.0f - ramp(a, d - 2.2f, d - 0.9f)); }

PetCareTimeline::BoxMotion PetCareTimeline::boxMotion(float a, std::optional<float> exitingAt) {
    auto staying = [](float age) {
        BoxMotion m;
        const float q = clamp01((age - 1.46f) / 0.86f);
        const float p = clamp01((age - 2.32f) / 0.88f);
        // The approach covers 1.16 and speeds up from rest; the leap adds 2.96 at constant speed.
        // Halfway through the leap, at age 2.76, travel is 2.64 and the arc is at its peak of
        // 1.42.
        m.travel = 1.16f * q * q + 2.96f * p;
        m.arc = 5.68f * p * (1.0f - p);
        m.sink = 0.07f * p;
        m.leap = p;
        m.crouch = ramp(age, 2.08f, 2.32f) * (1.0f - ramp(age, 2.32f, 2.44f));
        m.landing = ramp(age, 3.1f, 3.2f) * (1.0f - ramp(age, 3.2f, 3.45f));
        m.box = ramp(age, 0.3f, 1.34f);
        m.turn = ramp(age, 3.4f, 4.3f);
        m.tuck = ramp(age, 3.92f, 4.8f);
        m.inside = ramp(age, 2.2f, 2.32f);
        return m;
    };
    if (!exitingAt) return staying(a);
    const float e = *exitingAt;
    // Leaving before the leap has landed plays the entry backwards: the effective age shrinks to 0
    // within 0.9 seconds. With a = 2.76 and e = 0.45 the pose is that of age 1.38.
    if (a < 3.2f) return staying(a * (1.0f - S(e / 0.9f)));
    // The staying pose is the starting point of the exit: turn, tuck, landing and inside blend
    // away from it, so they do not jump when leaving begins.
    const BoxMotion b = staying(a);
    const float v = clamp01((e - 0.14f) / 0.67f);
    BoxMotion m;
    m.travel = 4.12f * (1.0f - v);
    m.arc = 5.68f * v * (1.0f - v);
    m.sink = 0.07f * (1.0f - v);
    // The leap restarts from 0 although staying ended at 1. The paws do not jump, because the leap
    // term in paw() is 0 at both ends.
    m.leap = v;
    m.crouch = ramp(e, 0.0f, 0.14f) * (1.0f - ramp(e, 0.14f, 0.25f));
    m.landing = ramp(e, 0.75f, 0.81f) * (1.0f - ramp(e, 0.81f, 0.9f)) + (1.0f - ramp(e, 0.0f, 0.14f)) * b.landing;
    m.box = 1.0f - ramp(e, 0.67f, 0.9f);
    m.turn = b.turn + (1.0f - b.turn) * ramp(e, 0.0f, 0.2f);
    m.tuck = b.tuck * (1.0f - ramp(e, 0.0f, 0.17f));
    m.inside = (1.0f - ramp(e, 0.81f, 0.9f)) * (b.inside + (1.0f - b.inside) * ramp(e, 0.0f, 0.14f));
    return m;
}

PetCareTimeline::BoxMotion::Paw PetCareTimeline::BoxMotion::paw(bool front) const {
    // A bump that is 0 before and after the turn and 1 halfway through it, so the turn leaves no
    // lasting offset.
    const float w = std::sin(std::numbers::pi_v<float> * turn);
    Paw result;
    if (front) {
        // The front paws lift first and come down first, between 0.56 and 0.87 of the leap; the
        // hind paws follow, finishing at 1. At leap 0.5 of the entry a front paw is at 0.035 +
        // 1.42 + 0.28 = 1.735.
        const float r = S(leap / 0.12f) * (1.0f - S((leap - 0.56f) / 0.31f));
        result.reach = -0.24f * tuck + 0.22f * landing - 0.21f * crouch - 0.16f * w - 0.28f * r;
        result.height = sink + arc + 0.28f * r;
    } else {
        const float r = S((leap - 0.06f) / 0.2f) * (1.0f - S((leap - 0.76f) / 0.24f));
        result.reach = 0.2f * tuck + 0.12f * w - 0.2f * crouch + 0.34f * r;
        result.height = sink + arc + 0.35f * r;
    }
    return result;
}

CatYarnStroke::CatYarnStroke(double age) {
    // An age that is not finite, or so large that its stroke count does not fit, is no stroke:
    // index -1 (which no stroke ever has) at time 0, leaning nowhere and the paw at rest.
    if (!std::isfinite(age)) {
        index = -1;
        return;
    }
    // Ages before 1.15 wait at time 0 of stroke 0, where the paw is at rest.
    const double s = age - 1.15 > 0.0 ? age - 1.15 : 0.0;
    const double count = std::trunc(s / 3.1);
    if (count >= static_cast<double>(std::numeric_limits<int>::max())) {
        index = -1;
        return;
    }
    index = static_cast<int>(count);
    // The remainder is taken in double precision and narrowed last, so long play does not blur the
    // timing. Age 8 gives s = 6.85, stroke 2 and time 0.65.
    time = static_cast<float>(s - 3.1 * count);
}

// Fully leaning from 0.77 to 1.06 and upright again at 1.94; the rest of the 3.1 seconds is a
// pause.
float CatYarnStroke::lean() const { return ramp5(time, 0.03f, 0.77f) * (1.0f - ramp5(time, 1.06f, 1.94f)); }

glm::vec3 CatYarnStroke::paw(glm::vec3 rest, glm::vec3 ball, float side) const {
    const float t = time;
    const float rho = ramp5(t, 0.11f, 0.85f) * (1.0f - ramp5(t, 1.1f, 1.94f));
    // The target itself sweeps sideways, from 0.55 on the paw's own side to 0.17 beyond the ball's
    // centre, mostly while the paw is fully extended. Its height is fixed, so ball.y has no
    // influence.
    const glm::vec3 target{ball.x + side * (0.55f - 0.72f * ramp5(t, 0.68f, 1.23f)), 0.31f, ball.z - 0.26f};
    const float lift = 0.42f * ramp5(t, 0.06f, 0.5f) * (1.0f - ramp5(t, 0.43f, 0.9f)) +
                       0.15f * ramp5(t, 1.06f, 1.46f) * (1.0f - ramp5(t, 1.42f, 1.93f));
    glm::vec3 result = rest + rho * (target - rest);
    result.y += lift;
    return result;
}

// Shortens the request to the leg's reach, chooses floor or rim as the surface, fits the pad to it
// and then checks the reach again. The half size must be small enough to keep both inner limits
// from going negative, since std::clamp needs ordered bounds.
glm::vec3 PetCardboardBox::fittedPad(glm::vec3 pad, glm::vec3 shoulder, float reach, glm::vec3 halfSize, bool landed) {
    constexpr float floorHeight = 0.07f;
    constexpr float rimHeight = 0.5785f;
    const glm::vec3 offset = pad - shoulder;
    const float length = glm::length(offset);
    if (length > reach && length > 0) pad = shoulder + offset * (reach / length);
    const float lx = (0.9525f - halfSize.x) - 0.006f;
    const float lz = (1.1925f - halfSize.z) - 0.006f;

    bool inside = true;
    float surface = floorHeight;
    if (std::abs(pad.x) <= halfSize.x + 1.4475f) {
        // A paw that has not landed may be beyond the box, where it is left free, or over the rim.
        // A landed one is always brought inside onto the floor.
        if (!landed) {
            if (std::abs(pad.z) > halfSize.z + 1.7275f) return pad;
            if (std::abs(pad.x) > lx || std::abs(pad.z) > lz) {
                inside = false;
                surface = rimHeight;
            }
        }
    } else if (!landed) {
        return pad;
    }

    const float floorY = halfSize.y + surface;
    auto fit = [&](glm::vec3 p) {
        if (inside) return glm::vec3{std::clamp(p.x, -lx, lx), std::max(floorY, p.y), std::clamp(p.z, -lz, lz)};
        return glm::vec3{p.x, std::max(floorY, p.y), p.z};
    };
    const glm::vec3 f = fit(pad);
    if (glm::length(f - shoulder) <= reach) return f;
    // Fitting may have pushed the pad out of reach again. The shoulder fitted the same way gives a
    // second allowed point, and every point on the line between the two is allowed as well.
    const glm::vec3 g = fit(shoulder);
    const glm::vec3 d = f - g;
    const float dd = glm::dot(d, d);
    if (dd <= 0.000001f) return g;
    const glm::vec3 w = g - shoulder;
    const float wd = glm::dot(w, d);
    // Finds where the line from g to f leaves the sphere of the leg's reach. With reach 1, g 0.6
    // below the shoulder and f 1 to the side of g, t is 0.8. If the line misses the sphere, the
    // zero floor yields the line's nearest point to the shoulder, and the clamp keeps the result
    // between g and f.
    const float t = (std::sqrt(std::max(0.0f, (reach * reach - glm::dot(w, w)) * dd + wd * wd)) - wd) / dd;
    return g + std::clamp(t, 0.0f, 1.0f) * d;
}

} // namespace tumbletoe
