/*
 * Answers nearest-surface queries for capsules and ellipsoids and builds paw placement and sphere
 * motion on them. surface() rejects bad input and picks the solver for the shape; the placement
 * and motion code works from the signed distance and normal it returns. moveSphere pushes the
 * start out of the volumes, sweeps toward the target, slides along what it hit and projects the
 * end point once more. No state is kept between calls.
 */
#include "app/contact/PetContact.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace tumbletoe {

namespace {

using Vector = PetContact::Vector;
constexpr double infinity = std::numeric_limits<double>::infinity();

bool finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

PetContact::Surface capsuleSurface(const Vector& p, const PetContact::Volume& volume, const Vector& fallback) {
    const Vector a = volume.center;
    const Vector d = volume.end - a;
    const double dd = glm::dot(d, d);
    // The nearest axis point is found as a fraction t, clamped to the segment so that the ends
    // stay round. From (0,0,0) to (2,0,0) with radius 0.5, the point (1,2,0) gives t = 2/4 = 0.5,
    // q = (1,0,0) and distance 2 - 0.5 = 1.5. A segment of almost no length keeps t at 0 and acts
    // as a sphere.
    const double t = dd > 1e-18 ? clamp01(glm::dot(p - a, d) / dd) : 0.0;
    const Vector q = a + t * d;
    Vector o = p - q;
    const double c = glm::length(o);
    // On the axis every sideways direction is equally near, so the fallback decides, less its part
    // along the axis. If nothing is left of it, x or y is used, whichever the test shows cannot be
    // parallel to d.
    if (c < 1e-12) {
        auto perpendicular = [&](Vector v) {
            if (dd > 1e-18) v -= (glm::dot(v, d) / dd) * d;
            return v;
        };
        o = perpendicular(fallback);
        if (!(glm::length(o) >= 1e-12))
            o = perpendicular(std::abs(d.x) < std::abs(d.y) ? Vector{1, 0, 0} : Vector{0, 1, 0});
    }
    const Vector normal = PetContact::unit(o, {0, 1, 0});
    return {q + volume.radius * normal, normal, c - volume.radius};
}

PetContact::Surface ellipsoidSurface(const Vector& p, const PetContact::Volume& volume, const Vector& fallback) {
    const Vector axes[3] = {volume.right, volume.up, volume.forward};
    const Vector offset = p - volume.center;
    double x[3], f[3], r[3], q[3];
    double k = 0;
    for (int i = 0; i < 3; ++i) {
        x[i] = glm::dot(offset, axes[i]);
        f[i] = glm::dot(fallback, axes[i]);
        r[i] = volume.radii[i];
        q[i] = r[i] * r[i];
        k += (x[i] / r[i]) * (x[i] / r[i]);
    }

    // The nearest surface point has coordinates q*x/(q + t) for the t at which g(t) is 1. Above
    // minus the smallest q, g never rises with t, which is why bisect may move lo up whenever
    // g(mid) is still above 1.
    auto g = [&](double t) {
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            const double denominator = q[i] + t;
            if (std::abs(denominator) < 1e-30) {
                if (std::abs(x[i]) <= 1e-14) continue;
                return infinity;
            }
            const double term = r[i] * std::abs(x[i]) / denominator;
            sum += term * term;
        }
        return sum;
    };
    auto bisect = [&](double lo, double hi) {
        for (int step = 0; step < 64; ++step) {
            const double mid = (lo + hi) / 2;
            if (g(mid) > 1)
                lo = mid;
            else
                hi = mid;
        }
        return (lo + hi) / 2;
    };
    double nearest[3];
    auto fromRoot = [&](double t) {
        for (int i = 0; i < 3; ++i) {
            const double denominator = q[i] + t;
            nearest[i] = std::abs(denominator) < 1e-30 ? 0.0 : q[i] * x[i] / denominator;
        }
    };

    // Outside or on the surface g(0) equals k, so the root is at 0 or above. For a sphere of
    // radius 2 and an offset of (4,0,0), hi starts at 8, the root is t = 4 and the nearest x is
    // 4*4/8 = 2.
    if (k >= 1) {
        const double largest = std::max({r[0], r[1], r[2]});
        double hi = std::max(glm::length(offset) * largest, 1.0);
        for (int doubling = 0; doubling < 16 && g(hi) > 1; ++doubling) hi *= 2;
        fromRoot(bisect(0, hi));
    } else {
        // Inside, the root lies between -m and 0, m being the smallest squared radius. It exists
        // if the point is off the middle along a shortest axis, where g grows without bound near
        // -m, or if the other axes alone exceed 1 there.
        const double m = std::min({q[0], q[1], q[2]});
        bool minimumAxis[3];
        bool offMinimum = false;
        double s = 0;
        for (int i = 0; i < 3; ++i) {
            minimumAxis[i] = std::abs(q[i] - m) <= m * 1e-12;
            if (minimumAxis[i]) {
                if (std::abs(x[i]) > 1e-14) offMinimum = true;
            } else {
                const double term = r[i] * std::abs(x[i]) / (q[i] - m);
                s += term * term;
            }
        }
        if (offMinimum || s > 1) {
            fromRoot(bisect(-m, 0));
        } else {
            // With no root to find, t is -m and the length still missing is laid along a shortest
            // axis, on the side the fallback points to. At the centre of radii (1,2,2), a is 0 and
            // lift is 1, so the surface point is one unit out along right and the distance is -1.
            double a = 0;
            Vector v{0, 0, 0};
            for (int i = 0; i < 3; ++i) {
                if (minimumAxis[i]) {
                    nearest[i] = 0;
                    v[i] = f[i];
                } else {
                    nearest[i] = q[i] * x[i] / (q[i] - m);
                    a += nearest[i] * nearest[i] / q[i];
                }
            }
            if (glm::length(v) < 1e-12) {
                v = Vector{0, 0, 0};
                const int axis = minimumAxis[0] ? 0 : minimumAxis[1] ? 1 : 2;
                v[axis] = 1;
            }
            const Vector direction = PetContact::unit(v, {0, 1, 0});
            const double lift = std::sqrt(std::max(m * (1 - a), 0.0));
            for (int i = 0; i < 3; ++i) nearest[i] += lift * direction[i];
        }
    }

    // Dividing each coordinate by its squared radius gives the ellipsoid's gradient, which is the
    // outward normal; the direction from the centre would be wrong except on a sphere or along an
    // axis.
    const Vector localNormal =
        PetContact::unit({nearest[0] / q[0], nearest[1] / q[1], nearest[2] / q[2]}, {f[0], f[1], f[2]});
    const Vector worldNormal = localNormal.x * axes[0] + localNormal.y * axes[1] + localNormal.z * axes[2];
    PetContact::Surface result;
    result.normal = PetContact::unit(worldNormal, {0, 1, 0});
    result.point = volume.center + nearest[0] * axes[0] + nearest[1] * axes[1] + nearest[2] * axes[2];
    result.distance = glm::length(p - result.point);
    if (k < 1) result.distance = -result.distance;
    return result;
}

} // namespace

PetContact::Volume PetContact::Volume::capsule(Vector from, Vector to, double radius) {
    Volume volume;
    volume.shape = Shape::capsule;
    volume.center = from;
    volume.end = to;
    volume.radius = radius;
    // The bounding sphere is centred on the first end point, not the middle, so it needs the full
    // length plus the radius.
    volume.enclosingRadius = glm::length(to - from) + radius;
    return volume;
}

PetContact::Volume PetContact::Volume::ellipsoid(Vector center, Vector radii, Vector right, Vector up, Vector forward) {
    Volume volume;
    volume.shape = Shape::ellipsoid;
    volume.center = center;
    volume.radii = radii;
    volume.right = right;
    volume.up = up;
    volume.forward = forward;
    volume.end = center;
    volume.enclosingRadius = std::max({radii.x, radii.y, radii.z});
    return volume;
}

// The negated comparisons also reject NaN. Radii must be above zero because the ellipsoid solver
// divides by them, and it projects onto the axes as if they were unit and perpendicular.
bool PetContact::Volume::valid() const {
    if (!finite(center) || !finite(end)) return false;
    if (shape == Shape::capsule) return std::isfinite(radius) && radius >= 0;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(radii[i]) || !(radii[i] > 0)) return false;
    const Vector axes[3] = {right, up, forward};
    for (const Vector& axis : axes)
        if (!finite(axis) || !(std::abs(glm::dot(axis, axis) - 1) < 0.001)) return false;
    return std::abs(glm::dot(right, up)) < 0.001 && std::abs(glm::dot(right, forward)) < 0.001 &&
           std::abs(glm::dot(up, forward)) < 0.001;
}

PetContact::Vector PetContact::unit(Vector v, Vector fallback) {
    auto usable = [](const Vector& w, double& length) {
        // The length is tested apart from the components because finite ones such as 1e200 can
        // still overflow it to infinity.
        length = glm::length(w);
        return finite(w) && std::isfinite(length) && length > 1e-12;
    };
    double length = 0;
    if (usable(v, length)) return v / length;
    if (usable(fallback, length)) return fallback / length;
    return {0, 1, 0};
}

PetContact::Surface PetContact::surface(Vector at, const Volume& against, Vector fallback) {
    if (!finite(at)) return {{0, 0, 0}, unit(fallback, {0, 1, 0}), infinity};
    if (!against.valid()) return {at, unit(fallback, {0, 1, 0}), infinity};
    if (against.shape == Volume::Shape::capsule) return capsuleSurface(at, against, fallback);
    return ellipsoidSurface(at, against, fallback);
}

PetContact::Surface PetContact::padContact(const Volume& pad, Vector translatedBy, const Volume& against) {
    const Vector c = pad.center + translatedBy;
    // Far pairs skip the exact solve. The gap between the bounding spheres is then returned, which
    // is a lower bound on the true distance, with a normal that points from the other centre to
    // the pad.
    const double gap = glm::length(c - against.center) - pad.enclosingRadius - against.enclosingRadius;
    if (gap > 0.001) return {against.center, unit(c - against.center, {0, 1, 0}), gap};
    Surface s = surface(c, against, {0, 1, 0});
    const Vector axes[3] = {pad.right, pad.up, pad.forward};
    double extent = 0;
    for (int i = 0; i < 3; ++i) {
        // Adds up the pad's half-width along the contact normal. Radii (3,1,2) on the default axes
        // and a normal of (0,1,0) give 1, so a pad centre 1.5 from the surface has a gap of 0.5.
        const double along = pad.radii[i] * glm::dot(axes[i], s.normal);
        extent += along * along;
    }
    s.distance -= std::sqrt(extent);
    return s;
}

PetContact::Vector PetContact::reachablePad(Vector requested, Vector resting, Vector shoulder, double reach,
                                            const Volume& pad, std::span<const Volume> outside) {
    const double low = std::min(requested.y, resting.y);
    auto fit = [&](Vector point) {
        // The height floor comes before the reach limit, so the reach limit has the last word.
        point.y = std::max(point.y, low);
        const Vector offset = point - shoulder;
        const double length = glm::length(offset);
        if (length > reach && length > 0) point = shoulder + offset * (reach / length);
        return point;
    };
    auto clear = [&](const Vector& point) {
        for (const Volume& volume : outside)
            if (!(padContact(pad, point - requested, volume).distance >= -0.00001)) return false;
        return true;
    };

    Vector c = fit(requested);
    if (outside.empty()) return c;
    for (int pass = 0; pass < 5; ++pass) {
        bool moved = false;
        for (const Volume& volume : outside) {
            const Surface contact = padContact(pad, c - requested, volume);
            if (contact.distance < 0) {
                // Pushes out by the overlap plus a small margin: a distance of -0.01 moves the pad
                // 0.0104 along the normal. Leaving one volume can enter another, and fit() can
                // pull the pad back, so the passes repeat.
                c += (0.0004 - contact.distance) * contact.normal;
                moved = true;
            }
        }
        if (!moved) return c;
        c = fit(c);
    }
    if (clear(c)) return c;

    Vector free = fit(resting);
    if (!clear(free)) {
        free = fit(shoulder + reach * unit(shoulder - outside.front().center, {0, 1, 0}));
        if (!clear(free)) return free;
    }
    // Halves the stretch between a clear point and a blocked one ten times, leaving 1/1024 of it.
    // Only points that passed clear() become free. Both ends lie within reach, so each midpoint
    // does too.
    for (int step = 0; step < 10; ++step) {
        const Vector mid = (free + c) / 2.0;
        if (clear(mid))
            free = mid;
        else
            c = mid;
    }
    return free;
}

PetContact::Vector PetContact::projectSphere(Vector point, double radius, std::span<const Volume> outside,
                                             Vector preferredNormal) {
    if (!finite(point)) return {0, 0, 0};
    if (!std::isfinite(radius) || radius < 0) return point;
    const double padded = radius + 0.000001;
    Vector current = point;
    bool settled = false;
    for (int pass = 0; pass < 24 && !settled; ++pass) {
        bool moved = false;
        for (const Volume& volume : outside) {
            // The 1.002 leaves room for axes that valid() accepts though they are slightly off
            // unit length or not quite square. A NaN distance skips the volume.
            if (!(glm::length(current - volume.center) <= volume.enclosingRadius * 1.002 + padded)) continue;
            const Surface s = surface(current, volume, preferredNormal);
            if (s.distance < padded) {
                current = s.point + padded * s.normal;
                moved = true;
            }
        }
        settled = !moved;
    }
    if (settled) return current;

    // Passes can run out while the sphere still shifts by tiny amounts. The position is kept if it
    // clears the plain radius, without the extra 0.000001.
    bool stuck = false;
    for (const Volume& volume : outside)
        if (surface(current, volume, {0, 1, 0}).distance < radius) stuck = true;
    if (!stuck) return current;
    // The escape length clears every valid volume in any direction. One with enclosing radius 1,
    // centred 2 away, and a sphere of radius 0.5 give about 3.5, which ends at least 1.5 from that
    // centre.
    double escape = 0;
    for (const Volume& volume : outside)
        if (volume.valid())
            escape = std::max(escape, volume.enclosingRadius + glm::length(volume.center - point) + padded);
    return point + unit(preferredNormal, {0, 1, 0}) * escape;
}

PetContact::Motion PetContact::sweep(Vector from, Vector to, double radius, std::span<const Volume> outside) {
    const Vector d = to - from;
    const double length = glm::length(d);
    if (length <= 0.000001) return {from, {0, 0, 0}, false, 1};
    double t = 0;
    Vector lastNormal{0, 0, 0};
    for (int step = 0; step < 96; ++step) {
        const Vector q = from + t * d;
        const double reachAhead = length * (1 - t) + radius + 0.000001;
        double smallest = infinity;
        bool counted = false;
        for (const Volume& volume : outside) {
            if (!(glm::length(volume.center - q) <= volume.enclosingRadius * 1.002 + reachAhead)) continue;
            const Surface s = surface(q, volume, -d);
            const double approach = glm::dot(s.normal, (1 - t) * d);
            const double gap = s.distance - radius;
            // A convex volume lies wholly behind the tangent plane at its nearest point, so it
            // matters only if the remaining travel along the normal can close the gap. A gap of
            // 0.3 with an approach of -0.2 is ignored; when moving away or parallel, only a
            // touching volume counts.
            const bool counts = approach <= 0 ? gap < 0.0000005 - approach : gap < 0.0000005;
            if (counts && (!counted || gap < smallest)) {
                counted = true;
                smallest = gap;
                lastNormal = s.normal;
            }
        }
        if (counted && smallest <= 0.000002) return {q, lastNormal, true, t};
        // The sphere can travel the smallest gap without hitting anything, so that is the step: a
        // gap of 0.5 on a path of length 2 adds about 0.25 to t. If nothing counts, the step is
        // infinite and the sweep ends at the target.
        const double advance = counted ? (smallest - 0.000001) / length : infinity;
        if (advance > 0) t += advance;
        if (t >= 1) return {to, {0, 0, 0}, false, 1};
    }
    // When the steps run out, the sphere stays at the last point reached and is reported as
    // blocked.
    return {from + t * d, lastNormal, true, t};
}

PetContact::Motion PetContact::moveSphere(Vector from, Vector to, double radius, std::span<const Volume> outside) {
    if (!finite(from)) return {{0, 0, 0}, {0, 0, 0}, true, 0};
    if (!finite(to) || !std::isfinite(radius) || radius < 0) return {from, {0, 0, 0}, true, 0};
    const Vector start = projectSphere(from, radius, outside, from - to);
    const Motion first = sweep(start, to, radius, outside);
    if (!first.blocked) return first;
    Motion last = first;
    for (int slideCount = 0; slideCount < 3; ++slideCount) {
        const Vector rest = to - last.point;
        // Removes only the part of the remaining path that runs into the surface. A rest of
        // (1,-1,0) on normal (0,1,0) becomes (1,0,0); a rest that points away is left whole.
        const Vector slide = rest - std::min(glm::dot(rest, last.normal), 0.0) * last.normal;
        if (glm::length(slide) <= 0.000001) break;
        // The lift of 0.000004 exceeds the 0.000002 at which sweep() reports contact; without it
        // the next sweep could stop at once on the same surface.
        const Vector p = projectSphere(last.point + 0.000004 * last.normal, radius, outside, last.normal);
        last = sweep(p, p + slide, radius, outside);
        if (!last.blocked) break;
    }
    // Normal, blocked flag and fraction describe the first stop, even if a later slide ran free;
    // only the point comes from the slides.
    Motion result = first;
    result.point = projectSphere(last.point, radius, outside, last.normal);
    return result;
}

} // namespace tumbletoe
