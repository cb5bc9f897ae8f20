#include "tools/dogmodels/DogModelBuilder.h"

#include "app/dog/DogAtlas.h"
#include "app/dog/DogGeometry.h"
#include "app/dog/DogRestPose.h"
#include "app/modelkit/MeshShapes.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

namespace tumbletoe::DogModels {

namespace {

using glm::vec3;
using Shape = DogGeometry::Shape;

constexpr float pi = MeshShapes::floatBelowPi;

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
};

struct GridPoint {
    vec3 position;
    Influence influence;
};

// Adds a grid of (rings + 1) x (slices + 1) vertices whose chart rows run from tTop to tBottom of
// the role's chart. point(ring, slice) gives each vertex; both poles must collapse to a point (a
// closed surface), as the sphere grids and the tapered tubes do.
void addGrid(PartMesh& part, int rings, int slices, float tTop, float tBottom,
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
    for (std::uint32_t i : DogGeometry::sphereIndices(slices, rings)) part.indices.push_back(base + i);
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
// with the interpolated normal there; nothing when it misses.
struct Hit {
    vec3 point;
    vec3 normal;
};

std::optional<Hit> castRay(const PartMesh& part, vec3 origin, vec3 direction) {
    // Rays along the grid's seam and meridian planes pass through edges: a sliver of tolerance keeps
    // both neighbours from missing them.
    constexpr float edge = 1e-5f;
    float best = std::numeric_limits<float>::max();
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
        if (t <= 0.0f || t >= best) continue;
        best = t;
        const vec3 n = (1.0f - u - v) * part.normals[a] + u * part.normals[b] + v * part.normals[c];
        hit = Hit{origin + direction * t, glm::normalize(n)};
    }
    return hit;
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
        const vec3 d = breed.uprightEars ? glm::normalize(vec3(0.5f * side, 0.8f, -0.2f))
                                         : glm::normalize(vec3(0.62f * side, 0.66f, -0.1f));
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
        parts.push_back(PartMesh{std::move(name), std::move(role), {}, {}, {}, {}, {}});
        return parts.back();
    };

    // Body over the torso carrier.
    const Rest::Carrier torso = Rest::torso(breed);
    addShape(part("Coat_Body", "body"), breed, Shape::body, bind[spine] + torso.position, torso.scale, 40, 64,
             [](vec3) { return rigid(spine); });

    // The neck, from inside the shoulders to inside the head, turning from the spine to the head.
    {
        const vec3 b = bind[spine] + Rest::shoulderPoint(breed), a = bind[spine] + Rest::headNeckPoint(breed);
        const vec3 along = a - b;
        const vec3 from = b - 0.35f * along, to = a + 0.45f * along;
        addTube(
            part("Coat_Neck", "chest"), 16, 32, 0.0f, 1.0f, [&](float t) { return from + (to - from) * t; },
            [&](float t) {
                const float e = endTaper(t, 0.25f, 0.25f);
                return glm::vec2(0.6f * hw * e, 0.58f * hd * e);
            },
            vec3(1, 0, 0), [](float t) { return blend(spine, head, smoothstep(0.3f, 0.7f, t)); });
    }

    // Skull and upper muzzle over their carriers under the head.
    addShape(part("Coat_Head", "head"), breed, Shape::skull, bind[head] + skullCarrier.position, skullCarrier.scale, 32,
             48, [](vec3) { return rigid(head); });
    const Rest::Carrier muzzle = Rest::upperMuzzle(breed);
    addShape(part("Coat_Muzzle", "muzzle"), breed, Shape::muzzle, bind[head] + muzzle.position, muzzle.scale, 24, 40,
             [](vec3) { return rigid(head); });

    // Ears: flat tapered leaves from the skull, upright or hanging by the breed.
    const float earLength = static_cast<float>(breed.earLength);
    std::array<std::function<vec3(float)>, 2> earLines;
    for (int e = 0; e < 2; ++e) {
        const float side = e == 0 ? -1.0f : 1.0f;
        const vec3 root = bind[earL + e];
        vec3 p1, p2;
        if (breed.uprightEars) {
            p1 = vec3(0.12f * side, 0.5f, -0.06f) * earLength;
            p2 = vec3(0.22f * side, 1.0f, -0.1f) * earLength;
        } else {
            p1 = vec3(0.42f * side, 0.12f, 0.02f) * earLength;
            p2 = vec3(0.5f * side, -0.8f, 0.1f) * earLength;
        }
        earLines[e] = [p1, p2](float t) { return 2.0f * (1.0f - t) * t * p1 + t * t * p2; };
        const float width = (breed.uprightEars ? 0.5f : 0.56f) * earLength;
        const int joint = earL + e;
        addTube(
            part(e == 0 ? "Coat_EarL" : "Coat_EarR", "ear"), 14, 16, 0.0f, 1.0f,
            [root, line = earLines[e]](float t) { return root + line(t); },
            [width](float t) {
                const float across = width * (0.55f + 0.45f * std::sin(pi * std::min(t * 1.3f, 1.0f))) *
                                     (1.0f - 0.55f * t) * endTaper(t, 0.08f, 0.12f);
                return glm::vec2(across, 0.16f * across + 0.008f * endTaper(t, 0.08f, 0.12f));
            },
            breed.uprightEars ? vec3(1, 0, 0) : vec3(0, 0, 1),
            [joint](float t) { return blend(head, joint, smoothstep(0.0f, 0.3f, t)); });
    }

    // Legs along the leg profile, upper and lower segment each a closed tube; paws over their
    // carriers under the ankles.
    const Rest::Carrier pawCarrier = Rest::paw(breed);
    static constexpr const char* legParts[] = {"Coat_LegFL", "Coat_LegFR", "Coat_LegHL", "Coat_LegHR"};
    static constexpr const char* pawParts[] = {"Coat_PawFL", "Coat_PawFR", "Coat_PawHL", "Coat_PawHR"};
    for (int leg = 0; leg < 4; ++leg) {
        const bool front = Rest::isForeLeg(leg);
        const float upper = Rest::upperLegLength(breed), lower = Rest::lowerLegLength(breed);
        PartMesh& limb = part(legParts[leg], "leg");
        const int hip = hipJoint(leg), knee = kneeJoint(leg), ankle = ankleJoint(leg);
        for (int segment = 0; segment < 2; ++segment) {
            const bool isUpper = segment == 0;
            const vec3 origin = bind[isUpper ? hip : knee];
            const float length = isUpper ? upper : lower;
            constexpr int rings = 22, slices = 24;
            addGrid(limb, rings, slices, isUpper ? 0.0f : 0.5f, isUpper ? 0.5f : 1.0f, [&](int r, int s) {
                const float t = static_cast<float>(r) / static_cast<float>(rings);
                const float phi = 2.0f * pi * static_cast<float>(s) / static_cast<float>(slices);
                const vec3 p = DogGeometry::legPoint(breed, front, isUpper, t, phi);
                const float h = p.y / length;
                const Influence influence = isUpper ? blend(hip, knee, smoothstep(-0.72f, -1.08f, h))
                                                    : (h > 0.0f ? blend(knee, hip, 0.5f * smoothstep(0.0f, 0.16f, h))
                                                                : blend(knee, ankle, smoothstep(-0.78f, -1.1f, h)));
                return GridPoint{origin + p, influence};
            });
        }
        addShape(part(pawParts[leg], "foot"), breed, Shape::paw, bind[ankle] + pawCarrier.position, pawCarrier.scale,
                 20, 32, [&](vec3 d) { return blend(ankle, knee, 0.35f * smoothstep(0.5f, 1.0f, d.y)); });
    }

    // Tail: a tapered tube from inside the rump, arching up (or curling over the back).
    const float tailLength = static_cast<float>(breed.tailLength), tailWidth = static_cast<float>(breed.tailWidth);
    const float feathering = static_cast<float>(breed.feathering);
    const float beta0 = 0.55f, alpha = breed.curledTail ? 2.7f : 0.55f;
    const auto tailLine = [=](float t) {
        const float beta = beta0 + alpha * t;
        return tailLength / alpha * vec3(0.0f, std::cos(beta0) - std::cos(beta), -(std::sin(beta) - std::sin(beta0)));
    };
    const auto tailRadius = [=](float t) {
        return tailWidth * (1.0f - 0.55f * t) * (0.85f + 0.45f * feathering * std::sin(pi * t));
    };
    {
        const vec3 root = bind[tail];
        addTube(
            part("Coat_Tail", "tail"), 24, 16, 0.0f, 1.0f, [&](float t) { return root + tailLine(t); },
            [&](float t) {
                const float r = tailRadius(t) * endTaper(t, 0.06f, 0.1f);
                return glm::vec2(r, r);
            },
            vec3(1, 0, 0), [](float t) { return blend(spine, tail, smoothstep(0.0f, 0.18f, t)); });
    }

    // Smooth normals, shared by every vertex at one place: the grids' seam columns and collapsed
    // poles get one normal each, as the shape meshes' do.
    for (PartMesh& p : parts) {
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
    }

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
    entry.faceLandmarks.nose.position =
        floats(muzzle.position + muzzle.scale * DogGeometry::surface(noseDirection, Shape::muzzle, breed));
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
