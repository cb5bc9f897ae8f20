/*
 * Bends unit-sphere directions into the dog's body parts by closed formulas, and derives from the
 * same formulas the sizes that enclose them. surface picks a part's formula, sphereRadii walks it
 * over a ring-and-slice grid to measure it, and sphereMesh keeps that walk's points for mesh,
 * which checks them before making a resource. The legs have their own profile, from which
 * legEnvelope measures a clearance radius. The constructor does this work once, and cached shares
 * the result by breed. fetchGripPose stands apart: it searches for the jaw angle at which a ball
 * just touches the jaw's outline.
 */
#include "app/dog/DogGeometry.h"

#include "app/modelkit/CatBuildError.h"
#include "app/modelkit/MeshShapes.h"
#include "platform/scene/MeshResource.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace tumbletoe {

namespace {

using glm::vec3;

constexpr float pi = MeshShapes::floatBelowPi;
// The nose's grain, nostril wings and openings, in the nose's unit sphere.
constexpr float noseGrain = 0.012f;
constexpr float noseWing = 0.05f;
constexpr float noseHole = 0.09f;

// A smooth bump: 1 at a = c, 1/e (about 0.37) at a distance w from it, and nearly 0 beyond 2w. w
// must not be 0.
float gauss(float a, float c, float w) {
    const float d = (a - c) / w;
    return std::exp(-d * d);
}

bool isBreed(const DogMorphology& breed, DogBreed id) { return breed.breed == id; }

// Area-weighted vertex normals. Every row of rowWidth vertices (when it is positive) joins the
// normals of its first and last vertex, the texture seam; a row all of whose vertices lie within a
// squared distance of 1e-7 of its first is a pole, and every vertex of it takes the sum of all the
// row's normals. A normal of length 1e-7 or less is taken for none and points up. The indices have
// been checked against the vertex count.
std::vector<vec3> gridNormals(const std::vector<vec3>& positions, const std::vector<std::uint32_t>& indices,
                              int rowWidth) {
    std::vector<vec3> normals(positions.size(), vec3(0.0f));
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const vec3 p0 = positions[indices[t]];
        // Left unnormalised on purpose: the cross product's length is twice the triangle's area,
        // which gives the area weighting.
        const vec3 face = glm::cross(positions[indices[t + 1]] - p0, positions[indices[t + 2]] - p0);
        for (std::size_t k = 0; k < 3; ++k) normals[indices[t + k]] += face;
    }
    if (rowWidth > 0) {
        const std::size_t width = static_cast<std::size_t>(rowWidth);
        for (std::size_t start = 0; start < positions.size(); start += width) {
            const std::size_t end = std::min(start + width, positions.size());
            const vec3 seam = normals[start] + normals[end - 1];
            normals[start] = normals[end - 1] = seam;
            bool pole = true;
            vec3 sum(0.0f);
            for (std::size_t i = start; i < end; ++i) {
                const vec3 d = positions[i] - positions[start];
                pole = pole && glm::dot(d, d) <= 1e-7f;
                sum += normals[i];
            }
            if (pole)
                std::fill(normals.begin() + static_cast<std::ptrdiff_t>(start),
                          normals.begin() + static_cast<std::ptrdiff_t>(end), sum);
        }
    }
    for (vec3& n : normals) {
        const float length = glm::length(n);
        n = length <= 1e-7f ? vec3(0.0f, 1.0f, 0.0f) : n / length;
    }
    return normals;
}

vec3 body(vec3 d, const DogMorphology& breed) {
    const float x = d.x, y = d.y, z = d.z;
    // Three bumps along z drive the shape: r swells the front, u draws in the waist and w swells
    // the rear a little. C weakens the waist, so the sideways pinch of 0.11 drops to 0.04 for the
    // labrador and 0.065 for the corgi.
    const float r = gauss(z, 0.38f, 0.52f), u = gauss(z, -0.19f, 0.34f), w = gauss(z, -0.63f, 0.34f);
    const float C = isBreed(breed, DogBreed::labrador) ? 0.07f : isBreed(breed, DogBreed::corgi) ? 0.045f : 0.0f;
    const float feathering = static_cast<float>(breed.feathering);
    // Fur depth, greatest underneath: the last factor is 0.35 from the middle upwards and grows to
    // 0.35 + 0.65 = 1 at y = -1. The two branches meet at y = 0, so there is no step.
    const float F = r * 0.023f * feathering * (y <= 0.0f ? 0.35f - 0.65f * y : 0.35f);
    // The sines vary the depth between 0.1 and 1 times F, so with a feathering of 0 or more the
    // tufts only push outwards.
    const float D = F * (0.55f + 0.45f * std::sin(12.0f * z + 33.0f * x) * std::sin(27.0f * y - 9.0f * z));
    const float px = (0.91f + 0.15f * r + 0.06f * w - (0.11f - C) * u) * x + x * D;
    float py = (0.94f + 0.08f * r) * y;
    // y is negative here, so this lifts the belly at the waist; the back keeps its line.
    if (y < 0.0f) py -= (0.13f - C) * u * y;
    py += 0.035f * z + y * D;
    return {px, py, z + z * D};
}

vec3 skull(vec3 d, const DogMorphology& breed) {
    const float x = d.x, y = d.y, z = d.z, zp = std::max(z, 0.0f);
    const float s = gauss(y, -0.2f, 0.38f);
    const float A = isBreed(breed, DogBreed::labrador) ? 0.935f : isBreed(breed, DogBreed::dachshund) ? 0.835f : 0.88f;
    const bool cheekFur = isBreed(breed, DogBreed::husky) || isBreed(breed, DogBreed::corgi);
    // x squared makes the cheek fur vanish at the middle plane, so the jump of sign at x = 0 below
    // opens no crease.
    const float E = cheekFur ? 0.045f * static_cast<float>(breed.feathering) * s * x * x : 0.0f;
    const float sign = x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f;
    return {(A + 0.13f * s) * x + E * sign, 0.94f * y - 0.55f * E,
            (0.89f + 0.06f * s) * z + 0.1f * zp * gauss(x, 0.0f, 0.4f) * std::max(0.65f - y, 0.0f)};
}

vec3 muzzle(vec3 d, const DogMorphology& breed) {
    const float x = d.x, y = d.y, z = d.z, zp = std::max(z, 0.0f);
    const bool narrow = isBreed(breed, DogBreed::dachshund) || isBreed(breed, DogBreed::husky);
    // The taper towards the front: at z = 1 the width factor is 0.99 - 0.23 = 0.76 for the narrow
    // breeds and 0.86 for the others. zp is 0 on the back half, which keeps its full width.
    const float T = narrow ? 0.23f : 0.13f;
    return {(0.99f - T * zp) * x, 0.91f * y - 0.035f * zp,
            0.98f * z + (0.018f + 0.025f * std::abs(x)) * zp * zp * zp * gauss(y, -0.35f, 0.3f)};
}

// The factors 0.86, 0.045 and 0.99 are repeated in fetchGripPose, which rebuilds this shape's
// middle outline; change them in both places or the ball will meet a different jaw from the one
// drawn.
vec3 jawShape(vec3 d) {
    const float zp = std::max(d.z, 0.0f);
    return {(0.93f - 0.19f * zp) * d.x, 0.86f * d.y - 0.045f * zp, 0.99f * d.z};
}

vec3 noseShape(vec3 d) {
    const float x = d.x, y = d.y, z = d.z, zp = std::max(z, 0.0f), ax = std::abs(x);
    // N1 dents both nostrils at once through |x|, and N2 is the groove down the middle below them.
    // Both are scaled by zp further down, so the back half stays undented.
    const float a = (ax - 0.46f) / 0.21f, b = (y - 0.02f) / 0.32f;
    const float N1 = std::exp(-a * a - b * b);
    const float c = x / 0.14f, e = (y + 0.38f) / 0.43f;
    const float N2 = std::exp(-c * c - e * e);
    // The leather's grain, a fine pebbling over the front, and the wing of each nostril, a soft
    // ridge curling over the top and outside of its opening; the opening itself is cut deeper
    // towards its inner edge, so it reads as a hole rather than a dimple.
    const float grain = noseGrain * zp * zp * std::sin(53.0f * x + 7.0f * y) * std::sin(49.0f * y - 9.0f * x);
    const float g = (ax - 0.5f) / 0.2f, h = (y - 0.2f) / 0.13f;
    const float wing = noseWing * std::exp(-g * g - h * h);
    const float k = (ax - 0.4f) / 0.11f, l = (y - 0.0f) / 0.17f;
    const float hole = noseHole * std::exp(-k * k - l * l);
    return {(0.55f + 0.225f * (y + 1.0f)) * x, 0.95f * y,
            0.91f * z + zp * (0.075f * ax - 0.18f * N1 - 0.07f * N2 + wing - hole) + grain};
}

vec3 paw(vec3 d) {
    const float x = d.x, y = d.y, z = d.z, zp = std::max(z, 0.0f), yp = std::max(y, 0.0f);
    // Flattens the sole by pushing the lower flanks down while y = 0 and y = -1 stay put: y = -0.5
    // becomes -0.5 - 0.45 * 0.25 * 0.5 = -0.556.
    const float f = y < 0.0f ? y - 0.45f * y * y * (1.0f + y) : y;
    // The seventh power confines the toes to the very front. Their cosine ridges peak at x = 0 and
    // about ±0.54, with grooves near ±0.27; dividing by 1.045 keeps the foremost point at z = 1.
    const float z7 = std::pow(zp, 7.0f);
    return {(0.92f + 0.08f * zp) * x, f - 0.025f * z7 * yp,
            (z + 0.045f * z7 * (0.5f + 0.5f * std::cos(11.6f * x))) / 1.045f};
}

// The unit direction of a grid vertex, from +y at ring 0 to -y at the last ring. Slice 0 and the
// last slice share a direction but have u = 0 and u = 1, so the texture can close. rings and
// slices must be positive.
vec3 walkDirection(int ring, int rings, int slice, int slices, vec3* uvOut) {
    const float v = static_cast<float>(ring) / static_cast<float>(rings);
    const float u = static_cast<float>(slice) / static_cast<float>(slices);
    *uvOut = vec3(u, 1.0f - v, 0.0f);
    // Exact poles make every vertex of the row coincide, which gridNormals relies on to recognise
    // a pole.
    if (ring == 0) return {0.0f, 1.0f, 0.0f};
    if (ring == rings) return {0.0f, -1.0f, 0.0f};
    const float theta = pi * v, phi = 2.0f * pi * u;
    return {std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta)};
}

bool finite(vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// One leg segment's profile constants.
struct Segment {
    float k, L, X, Z, q, a;
    bool upper, front;
};

Segment segment(const DogMorphology& breed, bool front, bool upper) {
    const float W = static_cast<float>(breed.bodyWidth), legLength = static_cast<float>(breed.legLength);
    Segment s{};
    s.k = (front ? 0.36f : 0.43f) * W;
    s.L = (upper ? 0.57f : 0.59f) * legLength;
    s.X = upper ? s.k : 1.05f * s.k;
    s.Z = upper ? s.k : 1.02f * s.k;
    s.q = front ? 0.95f : 1.1f;
    s.a = upper ? 0.032f : 0.02f;
    s.upper = upper;
    s.front = front;
    return s;
}

// Relative thickness at t, from the top (0) to the bottom (1). The upper segment thins downwards
// with a muscle bump; the lower one goes from 0.58 through 0.475 at the middle to 0.70 at the end.
float profileWidth(const Segment& s, float t) {
    if (s.upper) return 0.69f - 0.13f * t + (s.front ? 0.23f : 0.42f) * gauss(t, s.front ? 0.27f : 0.34f, 0.32f);
    return 0.58f - 0.12f * std::sin(pi * t) + 0.12f * t * t * t;
}

// Bows the segment along z: a fore upper leg backwards, the other segments forwards. The sine is 0
// at both ends, so the ends stay on the joint axis.
float profileOffset(const Segment& s, float t) {
    if (s.upper) return (s.front ? -0.035f : 0.075f) * std::sin(pi * t);
    return 0.022f * std::sin(pi * t);
}

vec3 segmentPoint(const Segment& s, float feathering, float t, int j) {
    // Rounds off both ends: the width grows from 0 as a square root over the first 0.11 of t and
    // closes likewise over the last. t must lie in 0 to 1, or the root's argument turns negative.
    const float e = std::sqrt(std::min(t / 0.11f, 1.0f)) * std::sqrt(std::min((1.0f - t) / 0.11f, 1.0f));
    // The height runs from 0.16 L above the upper joint (y = 0) to 0.16 L below the lower one (y =
    // -L), so neighbouring segments overlap and a bent joint shows no gap.
    const float h = (0.16f - 1.32f * t) * s.L;
    const float phi = 2.0f * pi * static_cast<float>(j) / 56.0f;
    const float sinPhi = std::sin(phi);
    // min(sinPhi, 0) puts the fur on the back half only, and the minus sign makes it add
    // thickness. The cosine's phase covers 12 radians per turn, not a whole number of waves; the
    // mismatch between j = 0 and j = 56 stays hidden because sinPhi vanishes there.
    const float rho =
        e * profileWidth(s, t) - (0.55f + 0.45f * std::cos(12.0f * static_cast<float>(j) / 56.0f + 23.0f * t)) *
                                     std::min(sinPhi, 0.0f) * s.a * feathering * std::sin(pi * t);
    return {s.X * rho * std::cos(phi), h, s.Z * (s.q * rho * sinPhi + profileOffset(s, t))};
}

} // namespace

// Only the jaw and nose keep meshes here; the other parts are walked just for their radii. Each
// radius belongs to the grid named in its call, so a finer grid may give a slightly different one.
DogGeometry::DogGeometry(const DogMorphology& morphology) : breed_(morphology) {
    bodyRadii_ = sphereRadii(breed_, Shape::body, 112, 72);
    skullRadii_ = sphereRadii(breed_, Shape::skull, 112, 76);
    muzzleRadii_ = sphereRadii(breed_, Shape::muzzle, 72, 44);
    ShapeMesh jawMesh = sphereMesh(breed_, Shape::jaw, 64, 40);
    lowerJaw_ = std::move(jawMesh.mesh);
    jawRadii_ = jawMesh.radius;
    ShapeMesh noseMesh = sphereMesh(breed_, Shape::nose, 96, 64);
    nose_ = std::move(noseMesh.mesh);
    noseRadii_ = noseMesh.radius;
    pawRadii_ = sphereRadii(breed_, Shape::paw, 64, 40);
    foreUpperClearance_ = legEnvelope(breed_, true, true);
    hindUpperClearance_ = legEnvelope(breed_, false, true);
    foreLowerClearance_ = legEnvelope(breed_, true, false);
    hindLowerClearance_ = legEnvelope(breed_, false, false);
}

RecentResourceCache<std::string, std::shared_ptr<const DogGeometry>>& DogGeometry::cache() {
    static RecentResourceCache<std::string, std::shared_ptr<const DogGeometry>> shared(3);
    return shared;
}

// The key is the breed's id alone, so a morphology's numbers must follow from its breed: another
// one with the same id gets the geometry already stored. The caller shares ownership of the
// result.
std::shared_ptr<const DogGeometry> DogGeometry::cached(const DogMorphology& breed) {
    const std::string id(rawValue(breed.breed));
    if (auto* found = cache().find(id)) return *found;
    auto made = std::make_shared<const DogGeometry>(breed);
    cache().insert(made, id);
    return made;
}

// The axis ratios of the ellipsoid that sphereRadii fits round a part; only their common scale is
// measured.
glm::vec3 DogGeometry::baseProportions(Shape shape) {
    switch (shape) {
    case Shape::body: return {1.08f, 1.04f, 1.01f};
    case Shape::skull: return {1.04f, 1.02f, 1.03f};
    case Shape::muzzle: return {1.01f, 1.03f, 1.03f};
    default: return {1.0f, 1.0f, 1.0f};
    }
}

const char* DogGeometry::shapeName(Shape shape) {
    switch (shape) {
    case Shape::body: return "body";
    case Shape::skull: return "skull";
    case Shape::muzzle: return "muzzle";
    case Shape::jaw: return "jaw";
    case Shape::nose: return "nose";
    case Shape::paw: return "paw";
    }
    return "body";
}

// Only the body, skull and muzzle depend on the breed. The direction is expected to have unit
// length.
glm::vec3 DogGeometry::surface(glm::vec3 direction, Shape shape, const DogMorphology& breed) {
    switch (shape) {
    case Shape::body: return body(direction, breed);
    case Shape::skull: return skull(direction, breed);
    case Shape::muzzle: return muzzle(direction, breed);
    case Shape::jaw: return jawShape(direction);
    case Shape::nose: return noseShape(direction);
    case Shape::paw: return paw(direction);
    }
    return direction;
}

glm::vec3 DogGeometry::sphereRadii(const DogMorphology& breed, Shape shape, int slices, int rings,
                                   const Visitor& visit) {
    const vec3 base = baseProportions(shape);
    float m = 0.0f;
    for (int r = 0; r <= rings; ++r) {
        for (int s = 0; s <= slices; ++s) {
            vec3 uv;
            const vec3 p = surface(walkDirection(r, rings, s, slices, &uv), shape, breed);
            m = std::max(m, glm::length(p / base));
            if (visit) visit(p, glm::vec2(uv.x, uv.y));
        }
    }
    return base * (std::max(m, 1.0f) + 0.002f);
}

// Two triangles per grid cell, wound so that their normals point outwards on a sphere. Cells
// touching a pole give one, since the other would have two corners at the same point; hence 6 *
// slices * (rings - 1) indices, or 14976 for the jaw's 64 by 40.
std::vector<std::uint32_t> DogGeometry::sphereIndices(int slices, int rings) {
    std::vector<std::uint32_t> indices;
    indices.reserve(6 * static_cast<std::size_t>(slices) * static_cast<std::size_t>(std::max(rings - 1, 0)));
    const auto width = static_cast<std::uint32_t>(slices + 1);
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < slices; ++s) {
            const std::uint32_t a = static_cast<std::uint32_t>(r) * width + static_cast<std::uint32_t>(s);
            const std::uint32_t b = a + width;
            if (r != 0) indices.insert(indices.end(), {a, a + 1, b});
            if (r != rings - 1) indices.insert(indices.end(), {a + 1, b + 1, b});
        }
    }
    return indices;
}

DogGeometry::ShapeMesh DogGeometry::sphereMesh(const DogMorphology& breed, Shape shape, int slices, int rings) {
    std::vector<vec3> positions;
    std::vector<glm::vec2> uvs;
    const auto count = static_cast<std::size_t>(slices + 1) * static_cast<std::size_t>(rings + 1);
    positions.reserve(count);
    uvs.reserve(count);
    // One walk both measures the part and collects its vertices, so the radii fit exactly the
    // points of the mesh.
    const vec3 radius = sphereRadii(breed, shape, slices, rings, [&](vec3 p, glm::vec2 uv) {
        positions.push_back(p);
        uvs.push_back(uv);
    });
    const std::string name = "dog-" + std::string(rawValue(breed.breed)) + "-" + shapeName(shape);
    return {mesh(name, positions, uvs, sphereIndices(slices, rings), slices + 1), radius};
}

// Throws invalidMesh unless positions and uvs pair up, the indices form whole triangles within
// range and the numbers are finite. These checks must come before gridNormals, which indexes
// without checking.
CatMesh DogGeometry::mesh(const std::string& name, const std::vector<glm::vec3>& positions,
                          const std::vector<glm::vec2>& uvs, const std::vector<std::uint32_t>& indices, int rowWidth) {
    const auto invalid = [] { return CatBuildError(CatBuildError::invalidMesh); };
    if (positions.empty() || positions.size() != uvs.size() || indices.empty() || indices.size() % 3 != 0) {
        throw invalid();
    }
    for (const vec3& p : positions)
        if (!finite(p)) throw invalid();
    for (const glm::vec2& uv : uvs)
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) throw invalid();
    for (std::uint32_t i : indices)
        if (i >= positions.size()) throw invalid();

    platform::MeshDescriptor descriptor(CatGeometry::namePrefix + name);
    descriptor.positions = positions;
    descriptor.normals = gridNormals(positions, indices, rowWidth);
    descriptor.textureCoordinates = uvs;
    descriptor.triangleIndices = indices;
    CatMesh made;
    made.resource = platform::MeshResource::generate(descriptor);
    made.triangles = static_cast<std::int64_t>(indices.size() / 3);
    return made;
}

// segmentPoint for a free angle, giving the same point at phi = 2 pi j / 56. legEnvelope measures
// segmentPoint, so a change to one formula must be made in the other or the clearance stops
// matching. phi belongs in 0 to 2 pi, because the fur's phase does not repeat each turn.
glm::vec3 DogGeometry::legPoint(const DogMorphology& breed, bool front, bool upper, float t, float phi) {
    const Segment s = segment(breed, front, upper);
    const float feathering = static_cast<float>(breed.feathering);
    // The profile in terms of a continuous angle: j = 56 phi / 2 pi.
    const float j = phi * 56.0f / (2.0f * pi);
    const float e = std::sqrt(std::min(t / 0.11f, 1.0f)) * std::sqrt(std::min((1.0f - t) / 0.11f, 1.0f));
    const float h = (0.16f - 1.32f * t) * s.L;
    const float sinPhi = std::sin(phi);
    const float rho = e * profileWidth(s, t) - (0.55f + 0.45f * std::cos(12.0f * j / 56.0f + 23.0f * t)) *
                                                   std::min(sinPhi, 0.0f) * s.a * feathering * std::sin(pi * t);
    return {s.X * rho * std::cos(phi), h, s.Z * (s.q * rho * sinPhi + profileOffset(s, t))};
}

// The radius of a capsule round the segment: the largest distance from a sampled point to the axis
// between the joints, plus 0.003. Clamping y finds the nearest axis point, so the overlapping ends
// count from their joint and the result is at least 0.16 L + 0.003.
float DogGeometry::legEnvelope(const DogMorphology& breed, bool front, bool upper) {
    const Segment s = segment(breed, front, upper);
    const float feathering = static_cast<float>(breed.feathering);
    float reach = 0.0f;
    for (int i = 0; i <= 44; ++i) {
        const float t = static_cast<float>(i) / 44.0f;
        for (int j = 0; j <= 56; ++j) {
            const vec3 p = segmentPoint(s, feathering, t, j);
            const vec3 nearest(0.0f, std::clamp(p.y, -s.L, 0.0f), 0.0f);
            reach = std::max(reach, glm::length(p - nearest));
        }
    }
    return reach + 0.003f;
}

// Works in the y-z plane with the jaw turning about the origin; the ball's x is ignored. The
// returned angle is in radians and the stretch lengthens the jaw along z.
DogGeometry::Grip DogGeometry::fetchGripPose(glm::vec3 ball, float radius, glm::vec3 jawCenter, glm::vec3 jawScale) {
    const float front = jawCenter.z + 0.99f * jawScale.z;
    const float top = jawCenter.y + 0.86f * jawScale.y;
    // The jaw lengthens only when the distance exceeds its front reach, and by half at most: a
    // ratio of 1.2 is kept, 1.8 becomes 1.5. front is expected to be positive.
    const float stretch = std::clamp(std::hypot(ball.y - 0.18f - top, ball.z - 0.13f) / front, 1.0f, 1.5f);
    glm::vec2 outline[64];
    for (int k = 0; k < 64; ++k) {
        const float theta = 2.0f * pi * static_cast<float>(k) / 64.0f;
        outline[k] = {jawCenter.y + jawScale.y * (0.86f * std::sin(theta) - 0.045f * std::max(std::cos(theta), 0.0f)),
                      stretch * (jawCenter.z + 0.99f * jawScale.z * std::cos(theta))};
    }
    // The outline must enter the ball by 0.003 to count as touching, so the jaw settles with a
    // slight overlap. radius must exceed that amount, since squaring loses the sign.
    const float threshold = radius - 0.003f;
    const float threshold2 = threshold * threshold;
    // At lo the turned ball lies straight ahead on the jaw's z axis; towards a quarter turn it
    // rises above the jaw. The search takes lo as touching and hi as clear, with one change
    // between them.
    float lo = std::atan2(-ball.y, ball.z), hi = pi / 2.0f;
    for (int step = 0; step < 12; ++step) {
        const float mid = (lo + hi) / 2.0f;
        const float c = std::cos(mid), s = std::sin(mid);
        // Turns the ball into the jaw's frame instead of turning the 64 outline points, so the
        // outline is built once.
        const glm::vec2 turned(ball.y * c + ball.z * s, ball.z * c - ball.y * s);
        bool touches = false;
        for (const glm::vec2& point : outline) {
            const glm::vec2 d = point - turned;
            if (glm::dot(d, d) <= threshold2) {
                touches = true;
                break;
            }
        }
        if (touches)
            lo = mid;
        else
            hi = mid;
    }
    // Twelve halvings leave 1/4096 of the first interval, about 0.0004 radians for a quarter turn.
    // If no tested angle touches, the result ends up next to the starting lo; if they all touch,
    // next to pi / 2.
    return {(lo + hi) / 2.0f, stretch};
}

} // namespace tumbletoe
