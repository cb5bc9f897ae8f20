#include "tools/dogmodels/DogModelBuilder.h"

#include "app/dog/DogAtlas.h"
#include "app/dog/DogGeometry.h"
#include "app/dog/DogRestPose.h"
#include "app/dog/DogRigTuning.h"
#include "app/modelkit/MeshShapes.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace tumbletoe::DogModels {

namespace {

using glm::vec3;
using Shape = DogGeometry::Shape;

constexpr float pi = MeshShapes::floatBelowPi;
// How far down the deep chest of the low breeds reaches, in the body carrier's half height.
constexpr float keelDepth = 0.99f;

float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Joint indices in skeleton order (DogSkinFormat::jointNames).
enum Joint : int { spine = 0, head = 1, earL = 2, earR = 3, tail = 4 };
int hipJoint(int leg) { return 5 + 3 * leg; }
int kneeJoint(int leg) { return 6 + 3 * leg; }
int ankleJoint(int leg) { return 7 + 3 * leg; }

// Up to four joint influences of a vertex.
struct Influence {
    std::array<int, 4> joints{0, 0, 0, 0};
    std::array<float, 4> weights{1, 0, 0, 0};
};

Influence rigid(int joint) { return {{joint, 0, 0, 0}, {1, 0, 0, 0}}; }

// joint a blended towards b by t (0: all a).
Influence blend(int a, int b, float t) {
    if (t <= 0.0f) return rigid(a);
    if (t >= 1.0f) return rigid(b);
    return {{a, b, 0, 0}, {1.0f - t, t, 0, 0}};
}

// One coat part as it is built: a mesh of latitude-longitude grids in model space.
struct PartMesh {
    std::string name;
    std::string role;
    std::vector<vec3> points;
    std::vector<glm::vec2> st;
    std::vector<std::uint32_t> indices;
    std::vector<Influence> influences;
    std::vector<vec3> normals;
    std::vector<std::tuple<std::size_t, vec3, float>> pinnedNormals;
};

struct GridPoint {
    vec3 position;
    Influence influence;
};

// Adds the (rings + 1) x (slices + 1) vertices of a grid whose chart rows run from tTop to tBottom
// of the role's chart, point(ring, slice) giving each; returns the index of the first.
std::uint32_t addGridVertices(PartMesh& part, int rings, int slices, float tTop, float tBottom,
                              const std::function<GridPoint(int ring, int slice)>& point) {
    const DogAtlas::Chart& chart = DogAtlas::chart(part.role);
    const auto base = static_cast<std::uint32_t>(part.points.size());
    for (int r = 0; r <= rings; ++r) {
        const float t = tTop + (tBottom - tTop) * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s <= slices; ++s) {
            const GridPoint p = point(r, s);
            part.points.push_back(p.position);
            part.influences.push_back(p.influence);
            part.st.push_back(
                DogAtlas::textureCoordinate(chart, static_cast<float>(s) / static_cast<float>(slices), t));
        }
    }
    return base;
}

// Adds a closed grid: both poles must collapse to a point (a closed surface), as the sphere grids
// and the tapered tubes do.
void addGrid(PartMesh& part, int rings, int slices, float tTop, float tBottom,
             const std::function<GridPoint(int ring, int slice)>& point) {
    const std::uint32_t base = addGridVertices(part, rings, slices, tTop, tBottom, point);
    for (std::uint32_t i : DogGeometry::sphereIndices(slices, rings)) part.indices.push_back(base + i);
}

// Adds an open tube, every quad made of two triangles: its ends are rings of their own, laid onto
// other parts' skins.
void addOpenGrid(PartMesh& part, int rings, int slices, float tTop, float tBottom,
                 const std::function<GridPoint(int ring, int slice)>& point) {
    const std::uint32_t base = addGridVertices(part, rings, slices, tTop, tBottom, point);
    const auto width = static_cast<std::uint32_t>(slices + 1);
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < slices; ++s) {
            const std::uint32_t a = base + static_cast<std::uint32_t>(r) * width + static_cast<std::uint32_t>(s);
            const std::uint32_t b = a + width;
            part.indices.insert(part.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    }
}

// A smooth profile through (place, value) keys in rising order: Catmull-Rom between the keys,
// held flat past either end.
float profile(std::initializer_list<glm::vec2> keys, float x) {
    const std::vector<glm::vec2> k(keys);
    if (x <= k.front().x) return k.front().y;
    if (x >= k.back().x) return k.back().y;
    std::size_t i = 0;
    while (x > k[i + 1].x) ++i;
    const float t = (x - k[i].x) / (k[i + 1].x - k[i].x);
    const float p0 = k[i == 0 ? 0 : i - 1].y, p1 = k[i].y, p2 = k[i + 1].y;
    const float p3 = k[std::min(i + 2, k.size() - 1)].y;
    return 0.5f * ((2.0f * p1) + (-p0 + p2) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t * t * t);
}

// A deterministic ripple of fur tufts round a surface, about 0...1.
float tufts(float a, float b) {
    return 0.5f + 0.25f * std::sin(13.0f * a + 7.0f * b) + 0.25f * std::sin(29.0f * a - 11.0f * b + 1.3f);
}

vec3 sphereDirection(int ring, int rings, int slice, int slices) {
    if (ring == 0) return {0.0f, 1.0f, 0.0f};
    if (ring == rings) return {0.0f, -1.0f, 0.0f};
    const float theta = pi * static_cast<float>(ring) / static_cast<float>(rings);
    const float phi = 2.0f * pi * static_cast<float>(slice) / static_cast<float>(slices);
    return {std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta)};
}

// A sculpted shape laid over a carrier: centre + scale x surface(direction).
void addShape(PartMesh& part, const DogMorphology& breed, Shape shape, vec3 center, vec3 scale, int rings, int slices,
              const std::function<Influence(vec3 direction)>& influence) {
    addGrid(part, rings, slices, 0.0f, 1.0f, [&](int r, int s) {
        const vec3 d = sphereDirection(r, rings, s, slices);
        return GridPoint{center + scale * DogGeometry::surface(d, shape, breed), influence(d)};
    });
}

// The body's surface in its carrier's unit space. The low, long breeds (the corgi, the dachshund)
// carry a deep chest: along the middle of the underside it is drawn down towards the carrier's
// floor between the fore legs, a keel that is the body's deepest part, and the belly behind it
// rises towards the hind legs, the tuck-up. Both fade out towards the flanks, so the legs' tops
// stay buried, and stay within the body's contact volume.
vec3 bodySurface(vec3 d, const DogMorphology& breed) {
    vec3 p = DogGeometry::surface(d, Shape::body, breed);
    if (breed.legLength >= 0.65) return p;
    const float below = std::max(0.0f, -d.y);
    // The keel fills the underside down to a line that rises forward at the slope the play bow
    // tips the body by, laid against the body's own underline: the bowing dog's chest comes no
    // nearer the floor than its body did without the keel. Lying, it is no deeper than the body's
    // deepest point.
    const vec3 carrier = DogRestPose::torso(breed).scale;
    const float slope = std::tan(dogrig::playbow.pitch) * carrier.z / carrier.y;
    float base = std::numeric_limits<float>::max();
    for (int i = 0; i <= 64; ++i) {
        const float z = static_cast<float>(i) / 64.0f;
        const vec3 under = DogGeometry::surface(vec3(0.0f, -std::sqrt(1.0f - z * z), z), Shape::body, breed);
        base = std::min(base, under.y - slope * under.z);
    }
    const float line = std::max(-keelDepth, base + slope * p.z);
    const float keel =
        std::exp(-(d.x / 0.55f) * (d.x / 0.55f)) * smoothstep(0.15f, 0.75f, below) *
        profile({{0.1f, 0.0f}, {0.25f, 0.4f}, {0.4f, 0.9f}, {0.6f, 1.0f}, {0.75f, 0.9f}, {0.9f, 0.3f}, {1.0f, 0.0f}},
                d.z);
    const float tuck = std::exp(-(d.x / 0.6f) * (d.x / 0.6f)) * below * below *
                       profile({{-0.95f, 0.0f},
                                {-0.75f, 0.16f},
                                {-0.45f, 0.3f},
                                {-0.15f, 0.3f},
                                {0.05f, 0.22f},
                                {0.2f, 0.14f},
                                {0.3f, 0.06f},
                                {0.4f, 0.0f}},
                               d.z);
    p.y += keel * std::min(0.0f, line - p.y) + tuck;
    return p;
}

// The upper muzzle's surface in its carrier's unit space: the corgi's, the foxy one, is slimmer and
// narrows and thins towards the nose; it only shrinks, so it stays within the muzzle's contact volume.
vec3 muzzleSurface(vec3 d, const DogMorphology& breed) {
    vec3 p = DogGeometry::surface(d, Shape::muzzle, breed);
    if (breed.breed != DogBreed::corgi) return p;
    const float ahead = std::pow(std::clamp((d.z + 0.2f) / 1.2f, 0.0f, 1.0f), 1.3f);
    p.x *= 0.9f * (1.0f - 0.38f * ahead);
    p.y *= 1.0f - 0.1f * ahead;
    return p;
}

// The rounded end taper of a tube: 0 at both ends, 1 along most of its length.
float endTaper(float t, float start, float end) {
    return std::sqrt(std::max(0.0f, std::min(t / start, 1.0f))) *
           std::sqrt(std::max(0.0f, std::min((1.0f - t) / end, 1.0f)));
}

// A tube along centre(t) with the elliptic cross-section radii(t) = (across, through): across
// runs along widthAxis (made perpendicular to the tube), through perpendicular to both.
void addTube(PartMesh& part, int rings, int slices, float tTop, float tBottom, const std::function<vec3(float)>& centre,
             const std::function<glm::vec2(float)>& radii, vec3 widthAxis,
             const std::function<Influence(float t)>& influence) {
    addGrid(part, rings, slices, tTop, tBottom, [&](int r, int s) {
        const float t = static_cast<float>(r) / static_cast<float>(rings);
        const float h = 1e-3f;
        const vec3 tangent = glm::normalize(centre(std::min(t + h, 1.0f)) - centre(std::max(t - h, 0.0f)));
        // The frame (X, Y, Z) is right-handed with Y against the tube's direction, like the
        // sphere's (x, y, z) with its poles on y, so the winding faces out as the sphere's does.
        vec3 X = widthAxis - tangent * glm::dot(widthAxis, tangent);
        X = glm::length(X) > 1e-6f ? glm::normalize(X) : glm::normalize(glm::cross(tangent, vec3(0, 0, 1)));
        const vec3 Y = -tangent;
        const vec3 Z = glm::cross(X, Y);
        const float phi = 2.0f * pi * static_cast<float>(s) / static_cast<float>(slices);
        const glm::vec2 radius = (r == 0 || r == rings) ? glm::vec2(0.0f) : radii(t);
        return GridPoint{centre(t) + radius.x * std::cos(phi) * X + radius.y * std::sin(phi) * Z, influence(t)};
    });
}

std::vector<float> floats(vec3 v) { return {v.x, v.y, v.z}; }

DogSkinBounds boundsOf(const std::vector<vec3>& points, vec3 origin) {
    vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const vec3& p : points) {
        lo = glm::min(lo, p - origin);
        hi = glm::max(hi, p - origin);
    }
    return {floats(lo), floats(hi)};
}

// Where the ray from origin along direction first leaves the closed mesh (the origin lies inside),
// with the interpolated normal there; nothing when it misses. With a reach, only crossings within
// that distance count, and farthest takes the last of them instead of the first.
struct Hit {
    vec3 point;
    vec3 normal;
    float distance = 0;
};

std::optional<Hit> castRay(const PartMesh& part, vec3 origin, vec3 direction,
                           float reach = std::numeric_limits<float>::max(), bool farthest = false) {
    // Rays along the grid's seam and meridian planes pass through edges: a sliver of tolerance keeps
    // both neighbours from missing them.
    constexpr float edge = 1e-5f;
    float best = farthest ? 0.0f : reach;
    std::optional<Hit> hit;
    for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
        const std::uint32_t a = part.indices[i], b = part.indices[i + 1], c = part.indices[i + 2];
        const vec3 e1 = part.points[b] - part.points[a], e2 = part.points[c] - part.points[a];
        const vec3 p = glm::cross(direction, e2);
        const float det = glm::dot(e1, p);
        if (std::abs(det) < 1e-12f) continue;
        const vec3 q = origin - part.points[a];
        const float u = glm::dot(q, p) / det;
        if (u < -edge || u > 1.0f + edge) continue;
        const vec3 r = glm::cross(q, e1);
        const float v = glm::dot(direction, r) / det;
        if (v < -edge || u + v > 1.0f + edge) continue;
        const float t = glm::dot(e2, r) / det;
        if (t <= 0.0f || t >= reach || (farthest ? t <= best : t >= best)) continue;
        best = t;
        const vec3 n = (1.0f - u - v) * part.normals[a] + u * part.normals[b] + v * part.normals[c];
        hit = Hit{origin + direction * t, glm::normalize(n), t};
    }
    return hit;
}

// Smooth normals, shared by every vertex at one place: the grids' seam columns and collapsed poles
// get one normal each, as the shape meshes' do. Pinned normals (where a part meets another's skin)
// then take that skin's.
void smoothNormals(PartMesh& p) {
    std::vector<vec3> raw(p.points.size(), vec3(0.0f));
    p.normals.assign(p.points.size(), vec3(0.0f));
    for (std::size_t i = 0; i + 2 < p.indices.size(); i += 3) {
        const std::uint32_t a = p.indices[i], b = p.indices[i + 1], c = p.indices[i + 2];
        const vec3 n = glm::cross(p.points[b] - p.points[a], p.points[c] - p.points[a]);
        raw[a] += n;
        raw[b] += n;
        raw[c] += n;
    }
    std::vector<std::size_t> order(p.points.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
        const vec3 &a = p.points[l], &b = p.points[r];
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        if (a.z != b.z) return a.z < b.z;
        return l < r;
    });
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        vec3 sum(0.0f);
        while (j < order.size() && p.points[order[j]] == p.points[order[i]]) sum += raw[order[j++]];
        const float length = glm::length(sum);
        const vec3 n = length > 1e-12f ? sum / length : vec3(0, 1, 0);
        for (std::size_t k = i; k < j; ++k) p.normals[order[k]] = n;
        i = j;
    }
    for (const auto& [vertex, normal, weight] : p.pinnedNormals)
        p.normals[vertex] = glm::normalize(p.normals[vertex] + (normal - p.normals[vertex]) * weight);
}

// The look of a breed's ears: where they are set on the skull, the line they follow from the root
// (a quadratic curve through p1 to p2, in ear lengths), their width and thickness against the
// length, and whether the tip is rounded or pointed.
struct EarForm {
    vec3 set;
    vec3 p1, p2;
    float width;
    float thickness;
    bool rounded;
};

EarForm earForm(const DogMorphology& breed) {
    switch (breed.breed) {
    case DogBreed::corgi:
        return {{0.5f, 0.8f, -0.2f}, {0.12f, 0.5f, -0.05f}, {0.23f, 1.0f, -0.09f}, 0.54f, 0.13f, false};
    case DogBreed::husky:
        return {{0.44f, 0.84f, -0.2f}, {0.08f, 0.5f, -0.05f}, {0.15f, 0.97f, -0.08f}, 0.52f, 0.2f, false};
    case DogBreed::beagle:
        return {{0.68f, 0.56f, -0.08f}, {0.3f, -0.02f, 0.05f}, {0.36f, -1.0f, 0.12f}, 0.6f, 0.1f, true};
    case DogBreed::dachshund:
        return {{0.66f, 0.6f, -0.16f}, {0.32f, 0.04f, 0.04f}, {0.36f, -0.98f, 0.1f}, 0.58f, 0.1f, true};
    case DogBreed::labrador:
        return {{0.62f, 0.66f, -0.12f}, {0.38f, 0.12f, 0.05f}, {0.44f, -0.8f, 0.14f}, 0.56f, 0.12f, false};
    case DogBreed::goldenRetriever:
    default: return {{0.62f, 0.66f, -0.14f}, {0.4f, 0.14f, 0.06f}, {0.48f, -0.86f, 0.16f}, 0.6f, 0.14f, false};
    }
}

std::vector<float> orientedNormal(vec3 n) { return floats(glm::normalize(n)); }

platform::UsdPrim meshPrim(const PartMesh& part) {
    platform::UsdPrim prim;
    prim.type = platform::UsdPrimType::mesh;
    prim.name = part.name;
    platform::UsdMesh mesh;
    mesh.points = part.points;
    mesh.normals = part.normals;
    mesh.st = part.st;
    mesh.faceVertexCounts.assign(part.indices.size() / 3, 3);
    mesh.faceVertexIndices.assign(part.indices.begin(), part.indices.end());
    platform::UsdSkinning skinning;
    skinning.skeleton = "/Dog/Skeleton";
    skinning.elementSize = 4;
    for (const Influence& influence : part.influences) {
        float sum = 0;
        for (float w : influence.weights) sum += w;
        for (int k = 0; k < 4; ++k) {
            skinning.jointIndices.push_back(influence.joints[k]);
            skinning.jointWeights.push_back(influence.weights[k] / sum);
        }
    }
    mesh.skinning = std::move(skinning);
    prim.mesh = std::move(mesh);
    return prim;
}

} // namespace

BreedModel buildBreed(const DogMorphology& breed) {
    namespace Rest = DogRestPose;
    const float hw = static_cast<float>(breed.headWidth), hh = static_cast<float>(breed.headHeight);
    const float hd = static_cast<float>(breed.headDepth);
    const vec3 headVisualScale(0.8f, 0.78f, 0.86f);

    // The skeleton at the rig's rest places; bind positions are the float sums of the offsets.
    std::array<vec3, 17> offsets{};
    offsets[spine] = Rest::spinePosition(breed);
    offsets[head] = Rest::headPosition(breed);
    offsets[tail] = Rest::tailPosition(breed);
    const Rest::Carrier skullCarrier = Rest::skull(breed, headVisualScale);
    std::array<vec3, 2> earDirections{};
    for (int e = 0; e < 2; ++e) {
        const float side = e == 0 ? -1.0f : 1.0f;
        const vec3 set = earForm(breed).set;
        const vec3 d = glm::normalize(vec3(set.x * side, set.y, set.z));
        earDirections[e] = d;
        // A little inside the skull's surface, so the ear's base is buried in the head.
        offsets[earL + e] = skullCarrier.scale * DogGeometry::surface(d, Shape::skull, breed) * 0.9f;
    }
    for (int leg = 0; leg < 4; ++leg) {
        offsets[hipJoint(leg)] = Rest::hipPosition(breed, leg);
        offsets[kneeJoint(leg)] = Rest::kneeOffset(breed);
        offsets[ankleJoint(leg)] = Rest::ankleOffset(breed);
    }
    const auto& parents = Rest::jointParents();
    std::array<vec3, 17> bind{};
    for (int j = 0; j < 17; ++j) bind[j] = parents[j] < 0 ? offsets[j] : bind[parents[j]] + offsets[j];

    std::vector<PartMesh> parts;
    auto part = [&](std::string name, std::string role) -> PartMesh& {
        parts.push_back(PartMesh{std::move(name), std::move(role), {}, {}, {}, {}, {}, {}});
        return parts.back();
    };
    const float feathering = static_cast<float>(breed.feathering);
    // Long fur (the golden's fringes, the husky's ruff) grows with the square of the breed's
    // feathering, so a trace of it leaves a smooth coat smooth.
    const float fringe = feathering * feathering;

    // Body over the torso carrier.
    const Rest::Carrier torso = Rest::torso(breed);
    addGrid(part("Coat_Body", "body"), 40, 64, 0.0f, 1.0f, [&](int r, int s) {
        const vec3 d = sphereDirection(r, 40, s, 64);
        return GridPoint{bind[spine] + torso.position + torso.scale * bodySurface(d, breed), rigid(spine)};
    });

    // Skull and upper muzzle over their carriers under the head.
    addShape(part("Coat_Head", "head"), breed, Shape::skull, bind[head] + skullCarrier.position, skullCarrier.scale, 32,
             48, [](vec3) { return rigid(head); });
    const Rest::Carrier muzzle = Rest::upperMuzzle(breed);
    addGrid(part("Coat_Muzzle", "muzzle"), 24, 40, 0.0f, 1.0f, [&](int r, int s) {
        const vec3 d = sphereDirection(r, 24, s, 40);
        return GridPoint{bind[head] + muzzle.position + muzzle.scale * muzzleSurface(d, breed), rigid(head)};
    });
    smoothNormals(parts[0]);
    smoothNormals(parts[1]);

    // The neck: a cone from inside the shoulders to inside the head whose every line is cut where it
    // leaves the body and where it enters the skull, so its end rings lie on those skins and take
    // their normals; the chest ruff swells its lower side between them.
    {
        PartMesh neck{"Coat_Neck", "chest", {}, {}, {}, {}, {}, {}};
        const vec3 b = bind[spine] + Rest::shoulderPoint(breed), a = bind[spine] + Rest::headNeckPoint(breed);
        const vec3 along = a - b;
        const vec3 from = b - 0.35f * along, to = a + 0.45f * along;
        const vec3 tangent = glm::normalize(to - from);
        // X to the dog's right and Z down and forward, so the chart's positive z (where the
        // painter puts the chest's light front) is the throat and the chest.
        const vec3 X = -glm::normalize(vec3(1, 0, 0) - tangent * tangent.x), Z = glm::cross(X, -tangent);
        constexpr int rings = 14, slices = 40;
        struct Line {
            vec3 start, end, outward;
            Hit atBody, atHead;
            float sinPhi;
        };
        std::vector<Line> lines;
        for (int sl = 0; sl <= slices; ++sl) {
            const float phi = 2.0f * pi * static_cast<float>(sl % slices) / static_cast<float>(slices);
            const float c = std::cos(phi), sn = std::sin(phi);
            const vec3 p0 = from + 0.74f * hw * c * X + 0.7f * hd * sn * Z;
            const vec3 p1 = to + 0.5f * hw * c * X + 0.5f * hd * sn * Z;
            const float length = glm::length(p1 - p0);
            const vec3 d = (p1 - p0) / length;
            // A line that does not cross a skin (it runs beside it) ends where the ray from that
            // part's centre through its end point meets the skin.
            const auto onto = [](const PartMesh& skin, vec3 centre, vec3 point) {
                return *castRay(skin, centre, glm::normalize(point - centre));
            };
            const vec3 bodyCentre = bind[spine] + torso.position, headCentre = bind[head] + skullCarrier.position;
            const auto out = castRay(parts[0], p0, d, length, true);
            const Hit atBody = out ? *out : onto(parts[0], bodyCentre, p0);
            const auto in = castRay(parts[1], atBody.point + d * 1e-4f, d, length);
            const Hit atHead = in ? *in : onto(parts[1], headCentre, p1);
            lines.push_back({atBody.point, atHead.point, glm::normalize(c * X + sn * Z), atBody, atHead, sn});
        }
        // The chart's rows between its poles, where the painter's colours run round the neck.
        addOpenGrid(neck, rings, slices, 0.2f, 0.55f, [&](int r, int sl) {
            const Line& line = lines[static_cast<std::size_t>(sl)];
            const float u = static_cast<float>(r) / static_cast<float>(rings);
            const float bulge = std::pow(std::sin(pi * u), 2.0f) * (1.2f - 0.5f * u);
            const float side = std::pow(std::max(0.0f, 0.5f + 0.5f * line.sinPhi), 1.5f) + 0.25f;
            const float ruff = fringe * 0.26f * hw * bulge * side * (0.9f + 0.2f * tufts(u * 3.0f, line.sinPhi * 4.0f));
            // A Hermite curve that leaves the body along its skin and enters the skull along its
            // skin: a fillet at both ends instead of a crease.
            const vec3 span = line.end - line.start;
            const float reach = 0.7f * glm::length(span);
            const auto along = [&](vec3 normal) {
                const vec3 d = span - normal * glm::dot(span, normal);
                return glm::length(d) > 1e-6f ? glm::normalize(d) * reach : span;
            };
            const float u2 = u * u, u3 = u2 * u;
            const vec3 p = (2 * u3 - 3 * u2 + 1) * line.start + (u3 - 2 * u2 + u) * along(line.atBody.normal) +
                           (-2 * u3 + 3 * u2) * line.end + (u3 - u2) * along(line.atHead.normal) + ruff * line.outward;
            return GridPoint{p, blend(spine, head, smoothstep(0.0f, 1.0f, u))};
        });
        // The end rings take the skins' normals, and the next rings turn towards them, so the
        // shading runs on from the body into the neck and from the neck into the head.
        for (int sl = 0; sl <= slices; ++sl) {
            const Line& line = lines[static_cast<std::size_t>(sl)];
            for (int r = 0; r < 3; ++r) {
                const float weight = 1.0f - static_cast<float>(r) / 3.0f;
                neck.pinnedNormals.emplace_back(static_cast<std::size_t>(r * (slices + 1) + sl), line.atBody.normal,
                                                weight);
                neck.pinnedNormals.emplace_back(static_cast<std::size_t>((rings - r) * (slices + 1) + sl),
                                                line.atHead.normal, weight);
            }
        }
        parts.insert(parts.begin() + 1, std::move(neck));
    }

    // Ears: tapered leaves from the skull, set, shaped and carried as the breed wears them.
    const float earLength = static_cast<float>(breed.earLength);
    const EarForm ear = earForm(breed);
    for (int e = 0; e < 2; ++e) {
        const float side = e == 0 ? -1.0f : 1.0f;
        const vec3 root = bind[earL + e];
        const vec3 p1 = vec3(ear.p1.x * side, ear.p1.y, ear.p1.z) * earLength;
        const vec3 p2 = vec3(ear.p2.x * side, ear.p2.y, ear.p2.z) * earLength;
        const auto line = [p1, p2](float t) { return 2.0f * (1.0f - t) * t * p1 + t * t * p2; };
        const float width = ear.width * earLength;
        const int joint = earL + e;
        const bool hanging = !breed.uprightEars;
        addTube(
            part(e == 0 ? "Coat_EarL" : "Coat_EarR", "ear"), 16, 20, 0.0f, 1.0f,
            [root, line](float t) { return root + line(t); },
            [&, width](float t) {
                float across;
                if (!hanging)
                    across = width * (0.62f + 0.38f * std::sin(pi * std::min(t * 1.6f, 1.0f))) * (1.0f - 0.8f * t) *
                             endTaper(t, 0.06f, 0.05f);
                else if (ear.rounded)
                    across = width * (0.55f + 0.45f * std::sin(pi * std::min(t * 1.15f, 1.0f))) * (1.0f - 0.12f * t) *
                             endTaper(t, 0.08f, 0.22f);
                else
                    across = width * (0.6f + 0.4f * std::sin(pi * std::min(t * 1.3f, 1.0f))) * (1.0f - 0.4f * t) *
                             endTaper(t, 0.08f, 0.16f);
                across *= 1.0f + 0.18f * fringe * (hanging ? std::sin(pi * t) : 0.0f);
                return glm::vec2(across, ear.thickness * across + 0.01f * endTaper(t, 0.08f, 0.12f));
            },
            hanging ? vec3(0, 0, 1) : vec3(1, 0, 0),
            [joint](float t) { return blend(head, joint, smoothstep(0.0f, 0.3f, t)); });
    }

    // Legs: one tube each from inside the body down into the paw, its cross-section tapering from
    // the shoulder or thigh to the pastern, its weights running smoothly over the knee and the ankle
    // so a bent joint stretches the skin instead of creasing it. Every point stays within the
    // clearance capsules the rig keeps round the bones.
    const Rest::Carrier pawCarrier = Rest::paw(breed);
    static constexpr const char* legParts[] = {"Coat_LegFL", "Coat_LegFR", "Coat_LegHL", "Coat_LegHR"};
    static constexpr const char* pawParts[] = {"Coat_PawFL", "Coat_PawFR", "Coat_PawHL", "Coat_PawHR"};
    const float W = static_cast<float>(breed.bodyWidth);
    const float upper = Rest::upperLegLength(breed), lower = Rest::lowerLegLength(breed), bone = upper + lower;
    for (int leg = 0; leg < 4; ++leg) {
        const bool front = Rest::isForeLeg(leg);
        const int hip = hipJoint(leg), knee = kneeJoint(leg), ankle = ankleJoint(leg);
        // Long legs are drawn a little fuller than the short, stout ones of the low breeds.
        const float k = (front ? 0.36f : 0.43f) * W * (breed.legLength < 0.65 ? 1.0f : 1.18f);
        const float upperClearance = DogGeometry::legEnvelope(breed, front, true);
        const float lowerClearance = DogGeometry::legEnvelope(breed, front, false);
        // A feathered leg is slimmer under its fringe.
        const float slim = 1.0f - 0.1f * fringe;
        const auto across = [&](float s) {
            return front ? slim * k *
                               profile({{-0.14f, 0.74f},
                                        {0.0f, 0.76f},
                                        {0.2f, 0.64f},
                                        {0.42f, 0.5f},
                                        {0.5f, 0.47f},
                                        {0.64f, 0.44f},
                                        {0.82f, 0.4f},
                                        {0.93f, 0.35f},
                                        {1.0f, 0.38f}},
                                       s)
                         : slim * k *
                               profile({{-0.14f, 0.76f},
                                        {0.0f, 0.78f},
                                        {0.2f, 0.68f},
                                        {0.4f, 0.5f},
                                        {0.5f, 0.44f},
                                        {0.66f, 0.4f},
                                        {0.85f, 0.34f},
                                        {0.94f, 0.31f},
                                        {1.0f, 0.34f}},
                                       s);
        };
        const auto through = [&](float s) {
            return front ? k * profile({{-0.14f, 0.9f},
                                        {0.0f, 0.9f},
                                        {0.2f, 0.76f},
                                        {0.42f, 0.55f},
                                        {0.5f, 0.5f},
                                        {0.64f, 0.48f},
                                        {0.82f, 0.42f},
                                        {0.93f, 0.36f},
                                        {1.0f, 0.4f}},
                                       s)
                         : k * profile({{-0.14f, 0.96f},
                                        {0.0f, 1.0f},
                                        {0.2f, 0.9f},
                                        {0.4f, 0.64f},
                                        {0.5f, 0.5f},
                                        {0.66f, 0.48f},
                                        {0.85f, 0.38f},
                                        {0.94f, 0.33f},
                                        {1.0f, 0.36f}},
                                       s);
        };
        const auto forward = [&](float s) {
            return front ? 0.0f
                         : k * profile({{0.0f, 0.04f}, {0.25f, 0.1f}, {0.5f, 0.0f}, {0.75f, -0.06f}, {1.0f, 0.0f}}, s);
        };
        // The fringe behind: the golden's feathered forearms and its breeches on the hind thighs.
        const auto feather = [&](float s) {
            return front ? 0.42f * k * fringe * std::pow(std::max(0.0f, std::sin(pi * (s - 0.4f) / 0.56f)), 1.2f) *
                               (s > 0.4f && s < 0.96f ? 1.0f : 0.0f)
                         : 0.36f * k * fringe * std::pow(std::max(0.0f, std::sin(pi * (s - 0.02f) / 0.6f)), 1.2f) *
                               (s > 0.02f && s < 0.62f ? 1.0f : 0.0f);
        };
        // Paw measures: a little wider than the pastern, its sole on the carrier's floor.
        // Within a share of the leg's length from hip to sole, so short legs get no clown's feet.
        const float legTotal = bone + pawCarrier.scale.y;
        const float pawWidth = std::min(1.4f * across(1.0f), 0.17f * legTotal), pawHeight = 0.7f * pawWidth;
        const float pawLength = std::min(1.35f * pawWidth, 0.23f * legTotal);
        const vec3 pawCentre(0.0f, -pawCarrier.scale.y + pawHeight, 0.3f * pawLength);
        const float yTop = 0.3f * upper, yBottom = -bone + pawCentre.y;
        const float kneeAt = upper / bone;
        constexpr int rings = 44, slices = 24;
        const vec3 origin = bind[hip];
        addGrid(part(legParts[leg], "leg"), rings, slices, 0.0f, 1.0f, [&](int r, int sl) {
            const float t = static_cast<float>(r) / static_cast<float>(rings);
            const float y = yTop + (yBottom - yTop) * t;
            const float s = -y / bone;
            const float phi = 2.0f * pi * static_cast<float>(sl) / static_cast<float>(slices);
            const float c = std::cos(phi), sn = std::sin(phi);
            // Rounded into a pole inside the body at the top, and inside the paw at the bottom.
            const float top = std::sqrt(std::max(0.0f, std::min((yTop - y) / (0.36f * upper), 1.0f)));
            const float bottom = std::sqrt(std::max(0.0f, std::min((y - yBottom) / (-bone - yBottom + 0.03f), 1.0f)));
            const float taper = (r == 0 || r == rings) ? 0.0f : top * bottom;
            const float back = std::max(0.0f, -sn);
            const float hair = feather(s) * back * back * (0.75f + 0.5f * tufts(s * 4.0f, c * 2.0f));
            vec3 p(taper * across(s) * c, y, forward(s) + taper * (through(s) * sn - hair));
            // Kept inside the nearer clearance capsule round the bones.
            const vec3 onUpper(0.0f, std::clamp(p.y, -upper, 0.0f), 0.0f),
                onLower(0.0f, std::clamp(p.y, -bone, -upper), 0.0f);
            const float ru = glm::length(p - onUpper) / upperClearance, rl = glm::length(p - onLower) / lowerClearance;
            const float reach = std::min(ru, rl);
            if (reach > 0.985f) {
                const vec3 axis = ru < rl ? onUpper : onLower;
                p = axis + (p - axis) * (0.985f / reach);
            }
            const float a = smoothstep(kneeAt - 0.26f, kneeAt + 0.26f, s), b = smoothstep(0.8f, 1.04f, s);
            const float withSpine = 0.6f * smoothstep(0.1f, -0.2f, s);
            Influence influence{{spine, hip, knee, ankle},
                                {withSpine, (1.0f - a) * (1.0f - withSpine), a * (1.0f - b), a * b}};
            return GridPoint{origin + p, influence};
        });
        // The paw: a rounded pad with the toes at its front, under the ankle.
        addGrid(part(pawParts[leg], "foot"), 16, 24, 0.0f, 1.0f, [&](int r, int sl) {
            const vec3 d = sphereDirection(r, 16, sl, 24);
            const float zp = std::max(d.z, 0.0f);
            const float y = d.y < 0.0f ? d.y - 0.45f * d.y * d.y * (1.0f + d.y) : d.y * (1.0f - 0.3f * zp);
            const float toes = 0.5f + 0.5f * std::cos(pi * (std::abs(d.x) * 3.4f - 1.0f));
            const vec3 q(pawWidth * (0.9f + 0.1f * zp) * d.x, pawHeight * y,
                         pawLength * (d.z + 0.08f * zp * zp * zp * toes) / 1.08f);
            return GridPoint{bind[ankle] + pawCentre + q, rigid(ankle)};
        });
    }

    // Tail: a tapered tube from inside the rump, arching up (or curling over the back and to one
    // side); a feathered tail carries a plume on its underside.
    const float tailLength = static_cast<float>(breed.tailLength), tailWidth = static_cast<float>(breed.tailWidth);
    const float beta0 = 0.55f, alpha = breed.curledTail ? 2.9f : 0.55f;
    const bool curled = breed.curledTail;
    const auto tailLine = [=](float t) {
        const float beta = beta0 + alpha * t;
        return tailLength / alpha *
               vec3(curled ? 0.6f * alpha * t * t * t : 0.0f, std::cos(beta0) - std::cos(beta),
                    -(std::sin(beta) - std::sin(beta0)));
    };
    const auto tailCore = [=](float t) {
        return curled ? tailWidth * (1.0f - 0.35f * t) * (0.95f + 0.5f * feathering * std::sin(pi * t))
                      : tailWidth * (1.0f - 0.6f * t) * (0.9f + 0.2f * feathering * std::sin(pi * t));
    };
    const auto tailPlume = [=](float t) {
        return curled ? 0.0f : 1.4f * fringe * tailWidth * std::pow(std::sin(pi * std::pow(t, 0.8f)), 1.1f);
    };
    const auto tailRadius = [=](float t) { return tailCore(t) + 1.2f * tailPlume(t); };
    {
        const vec3 root = bind[tail];
        constexpr int rings = 28, slices = 20;
        addGrid(part("Coat_Tail", "tail"), rings, slices, 0.0f, 1.0f, [&](int r, int sl) {
            const float t = static_cast<float>(r) / static_cast<float>(rings);
            const float h = 1e-3f;
            const vec3 tangent = glm::normalize(tailLine(std::min(t + h, 1.0f)) - tailLine(std::max(t - h, 0.0f)));
            const vec3 X = glm::normalize(vec3(1, 0, 0) - tangent * tangent.x), Z = glm::cross(X, -tangent);
            const float phi = 2.0f * pi * static_cast<float>(sl) / static_cast<float>(slices);
            const float c = std::cos(phi), sn = std::sin(phi);
            const float e = (r == 0 || r == rings) ? 0.0f : endTaper(t, 0.06f, 0.1f);
            // Z points down and back from the tail: its positive side is the underside.
            const float under = std::max(0.0f, sn);
            const float plume = tailPlume(t) * under * under * (0.8f + 0.4f * tufts(t * 5.0f, c * 2.0f));
            const float radius = e * tailCore(t);
            const vec3 p = root + tailLine(t) + radius * c * X + (radius + e * plume) * sn * Z;
            return GridPoint{p, blend(spine, tail, smoothstep(0.0f, 0.18f, t))};
        });
    }

    for (PartMesh& p : parts) smoothNormals(p);

    BreedModel model;
    platform::UsdLayer& layer = model.layer;
    layer.defaultPrim = "Dog";
    platform::UsdPrim root;
    root.type = platform::UsdPrimType::skelRoot;
    root.name = "Dog";
    platform::UsdPrim skeletonPrim;
    skeletonPrim.type = platform::UsdPrimType::skeleton;
    skeletonPrim.name = "Skeleton";
    platform::UsdSkeleton skeleton;
    for (int j = 0; j < 17; ++j) {
        skeleton.joints.emplace_back(DogSkinFormat::jointNames[j]);
        skeleton.bindTransforms.push_back(glm::translate(glm::dmat4(1.0), glm::dvec3(bind[j])));
        skeleton.restTransforms.push_back(glm::translate(glm::dmat4(1.0), glm::dvec3(offsets[j])));
    }
    skeletonPrim.skeleton = std::move(skeleton);
    root.children.push_back(std::move(skeletonPrim));
    for (const PartMesh& p : parts) root.children.push_back(meshPrim(p));
    layer.prims.push_back(std::move(root));

    DogSkinBreed& entry = model.entry;
    const std::string id(rawValue(breed.breed));
    entry.file = DogSkinFormat::modelFile(id);
    entry.surfaceUV = std::string(DogSkinFormat::surfaceLayout);
    for (int j = 0; j < 17; ++j) {
        DogSkinJoint joint;
        joint.name = std::string(DogSkinFormat::jointNames[j]);
        joint.parent = parents[j];
        joint.translation = floats(offsets[j]);
        joint.bindTranslation = floats(bind[j]);
        entry.joints.push_back(std::move(joint));
    }
    for (const PartMesh& p : parts) {
        DogSkinPart record;
        record.name = p.name;
        record.materialRole = p.role;
        record.vertices = static_cast<std::int64_t>(p.points.size());
        record.triangles = static_cast<std::int64_t>(p.indices.size() / 3);
        record.bounds = boundsOf(p.points, vec3(0.0f));
        entry.totalTriangles += record.triangles;
        entry.parts.push_back(std::move(record));
    }
    entry.headVisualScale = floats(headVisualScale);
    for (int e = 0; e < 2; ++e) {
        const PartMesh& ear = parts[4 + static_cast<std::size_t>(e)];
        entry.jointInfluenceBounds[std::string(DogSkinFormat::earJoints[e])] = boundsOf(ear.points, bind[earL + e]);
    }

    // Belly: where rays from the spine joint along (u, -1, v) leave the body, in the spine's space.
    DogSkinBellyPatch& belly = entry.bellyPatch;
    belly.steps = 9;
    belly.span = 0.25f;
    const PartMesh& bodyMesh = parts.front();
    for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 9; ++c) {
            const float u = -belly.span + static_cast<float>(c) * 2.0f * belly.span / 8.0f;
            const float v = -belly.span + static_cast<float>(r) * 2.0f * belly.span / 8.0f;
            const auto hit = castRay(bodyMesh, bind[spine], glm::normalize(vec3(u, -1.0f, v)));
            if (!hit)
                throw std::runtime_error("a belly ray misses the " + std::string(rawValue(breed.breed)) + " body");
            belly.points.push_back(floats(hit->point - bind[spine]));
            belly.normals.push_back(orientedNormal(hit->normal));
        }
    }

    // Face: the eyes on the skull, looking forward and out; the nose on the muzzle's tip.
    for (int e = 0; e < 2; ++e) {
        const float side = e == 0 ? -1.0f : 1.0f;
        const vec3 d = glm::normalize(vec3(0.4f * side, 0.3f, 0.87f));
        const vec3 center = skullCarrier.position + skullCarrier.scale * DogGeometry::surface(d, Shape::skull, breed);
        const vec3 normal = glm::normalize(center / (skullCarrier.scale * skullCarrier.scale));
        DogSkinEyeLandmark eye;
        eye.side = e == 0 ? -1 : 1;
        eye.center = floats(center);
        eye.normal = floats(glm::normalize(normal + vec3(0, 0, 0.35f)));
        eye.halfSize = {0.15f * hw, 0.12f * hh, 0.05f};
        entry.faceLandmarks.eyes.push_back(std::move(eye));
    }
    const vec3 noseDirection = glm::normalize(vec3(0.0f, 0.42f, 1.0f));
    entry.faceLandmarks.nose.position = floats(muzzle.position + muzzle.scale * muzzleSurface(noseDirection, breed));
    entry.faceLandmarks.nose.scale = {0.2f * hw, 0.15f * hh, 0.28f * static_cast<float>(breed.muzzle)};

    // Tail centre line and radii in the tail joint's space.
    for (int i = 0; i <= 16; ++i) {
        const float t = static_cast<float>(i) / 16.0f;
        entry.tailCenterline.push_back(floats(tailLine(t)));
        entry.tailRadii.push_back(tailRadius(t));
    }
    return model;
}

} // namespace tumbletoe::DogModels
