/*
 * Builds the Santa scene as a tree of USD prims, along with a manifest of its joints, parts,
 * bounds and triangle counts, and writes that manifest out as JSON text. Shapes are gathered in
 * MeshBuilder, whose points also feed the scene's bounds and whose counts feed the manifest. The
 * order in build matters: the reindeer and the reins are meshed first, because the sleigh's gold
 * trim is sized last to bring the whole scene up to the triangle target. Prims refer to each other
 * by path strings such as "/Santa/Looks/Gold", so names in the tree and in those strings must
 * change together.
 */
#include "tools/santagen/SantaSceneBuilder.h"

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

namespace tumbletoe::SantaGen {

namespace {

using platform::UsdGeomSubset;
using platform::UsdLayer;
using platform::UsdMaterial;
using platform::UsdMesh;
using platform::UsdPrim;
using platform::UsdPrimType;
using platform::UsdSkeleton;
using platform::UsdSkinning;

constexpr float pi = glm::pi<float>();
// The count the finished scene must reach; sleighParts makes up whatever the other shapes leave
// over.
constexpr std::int64_t triangleTarget = SantaFormat::minimumTriangles;

// Four decimals are plenty for the artwork and keep the text short.
float rounded(float v) { return std::round(v * 10000.0f) / 10000.0f; }
glm::vec3 rounded(glm::vec3 v) { return {rounded(v.x), rounded(v.y), rounded(v.z)}; }

// One mesh as it is assembled: pieces appended with the joint (or the two joints and the blend)
// each point follows, and optionally split into material subsets.
class MeshBuilder {
public:
    explicit MeshBuilder(bool skinned) : skinned_(skinned) {}

    // Triangles added from here on go to this subset until the next one is opened. In a mesh split
    // into materials, open the first subset before adding any triangle, or the earlier ones belong
    // to none.
    void subset(std::string name, std::string material) {
        mesh_.subsets.push_back({std::move(name), {}, std::move(material)});
    }

    // A point following joints a and b, b with the weight w.
    std::int32_t point(glm::vec3 p, glm::vec3 n, glm::vec2 st, int a = 0, int b = 0, float w = 0.0f) {
        // Adds one entry to each of points, normals and st, and two to joints_ and weights_, so
        // that all five stay in step. The normal may have any length but zero, as it is normalized
        // here. The returned index is what triangle() expects.
        mesh_.points.push_back(rounded(p));
        mesh_.normals.push_back(rounded(glm::normalize(n)));
        mesh_.st.push_back({rounded(st.x), rounded(st.y)});
        joints_.insert(joints_.end(), {a, b});
        weights_.insert(weights_.end(), {rounded(1.0f - w), rounded(w)});
        return static_cast<std::int32_t>(mesh_.points.size() - 1);
    }
    void triangle(std::int32_t a, std::int32_t b, std::int32_t c) {
        // The face is recorded before its count is pushed, so the size is this triangle's own
        // number: 0 for the first one in the mesh.
        if (!mesh_.subsets.empty())
            mesh_.subsets.back().indices.push_back(static_cast<std::int32_t>(mesh_.faceVertexCounts.size()));
        mesh_.faceVertexCounts.push_back(3);
        mesh_.faceVertexIndices.insert(mesh_.faceVertexIndices.end(), {a, b, c});
    }

    // An ellipsoid of the radii about center, turned by yaw about +y, of segments round and rings
    // from pole to pole, following one joint.
    void ellipsoid(glm::vec3 center, glm::vec3 radii, int segments, int rings, int joint, float yaw = 0.0f) {
        const glm::mat3 turn = glm::mat3(glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0, 1, 0)));
        // Indices are counted from here, which lets several pieces be appended to the same mesh.
        const auto first = static_cast<std::int32_t>(mesh_.points.size());
        for (int r = 0; r <= rings; ++r) {
            const float theta = pi * static_cast<float>(r) / static_cast<float>(rings);
            // The last column repeats the first in place but has st.x 1 instead of 0, so the
            // texture does not run backwards across the seam. With 28 segments and 16 rings this
            // makes 17 * 29 = 493 points.
            for (int s = 0; s <= segments; ++s) {
                const float phi = 2.0f * pi * static_cast<float>(s) / static_cast<float>(segments);
                const glm::vec3 unit(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
                // The position is scaled by the radii but the normal is divided by them, which
                // keeps it perpendicular to a stretched surface; scaling both alike would tilt the
                // shading. The turn is a pure rotation, so it serves for both.
                point(center + turn * (unit * radii), turn * (unit / radii),
                      {static_cast<float>(s) / static_cast<float>(segments),
                       1.0f - static_cast<float>(r) / static_cast<float>(rings)},
                      joint, joint);
            }
        }
        const auto at = [&](int r, int s) { return first + r * (segments + 1) + s; };
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s) {
                // At the poles a whole row of points falls together, so the triangle that would
                // have no area is left out there. That leaves 2 * segments * (rings - 1)
                // triangles, for instance 840 for 28 by 16.
                if (r > 0) triangle(at(r, s), at(r, s + 1), at(r + 1, s));
                if (r < rings - 1) triangle(at(r, s + 1), at(r + 1, s + 1), at(r + 1, s));
            }
    }

    // A closed tube through the path with the radius at each point and capped ends; each ring
    // follows joints a and b, blended along the path when blend is set.
    void tube(const std::vector<glm::vec3>& path, const std::vector<float>& radius, int sides, int a, int b = -1) {
        // The path needs at least two points, neighbours must not coincide, and radius must hold a
        // value for each point; otherwise the divisions and normalizations below have nothing to
        // work with.
        const std::size_t count = path.size();
        const auto first = static_cast<std::int32_t>(mesh_.points.size());
        // Inner points take the direction from the neighbour before to the neighbour after, so
        // rings at a bend lie across its middle. The two ends have one neighbour and use that
        // segment alone.
        std::vector<glm::vec3> directions(count);
        for (std::size_t i = 0; i < count; ++i)
            directions[i] = glm::normalize(path[std::min(i + 1, count - 1)] - path[i == 0 ? 0 : i - 1]);
        for (std::size_t i = 0; i < count; ++i) {
            const glm::vec3 d = directions[i];
            // The cross product below vanishes when the helper is parallel to the direction, so a
            // steep path takes the x axis in place of y.
            const glm::vec3 helper = std::fabs(d.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
            const glm::vec3 side = glm::normalize(glm::cross(d, helper));
            const glm::vec3 up = glm::cross(side, d);
            const float along = static_cast<float>(i) / static_cast<float>(count - 1);
            for (int s = 0; s <= sides; ++s) {
                const float phi = 2.0f * pi * static_cast<float>(s) / static_cast<float>(sides);
                const glm::vec3 n = side * std::cos(phi) + up * std::sin(phi);
                // The weight of b eases from 0 to 1 by a smoothstep: a quarter of the way along it
                // is 0.0625 * 2.5 = 0.156, halfway 0.5. The first ring therefore follows a alone
                // and the last one b alone. How far along a ring is goes by its number in the
                // path, not by distance.
                point(path[i] + n * radius[i], n, {static_cast<float>(s) / static_cast<float>(sides), along}, a,
                      b < 0 ? a : b, b < 0 ? 0.0f : along * along * (3.0f - 2.0f * along));
            }
        }
        const auto at = [&](std::size_t i, int s) { return first + static_cast<std::int32_t>(i) * (sides + 1) + s; };
        // The walls take 2 * sides triangles between neighbouring rings, and the two caps together
        // as many again, so a tube has 2 * sides * count triangles. With 8 sides that is 16 for
        // each point of the path, a figure sleighParts counts on.
        for (std::size_t i = 0; i + 1 < count; ++i)
            for (int s = 0; s < sides; ++s) {
                triangle(at(i, s), at(i + 1, s), at(i, s + 1));
                triangle(at(i, s + 1), at(i + 1, s), at(i + 1, s + 1));
            }
        // The caps: a fan round each end's centre.
        for (int end = 0; end < 2; ++end) {
            const std::size_t i = end == 0 ? 0 : count - 1;
            const glm::vec3 n = end == 0 ? -directions[i] : directions[i];
            const float along = end == 0 ? 0.0f : 1.0f;
            // A cap follows a single joint at full weight, the same one as the ring it closes, so
            // the end does not come apart when the joints move.
            const int j = end == 0 || b < 0 ? a : b;
            const std::int32_t centre = point(path[i], n, {0.5f, along}, j, j);
            const auto ringStart = static_cast<std::int32_t>(mesh_.points.size());
            // The rim is added a second time with the cap's own normal. Sharing the wall's points
            // would round the shading over the edge. The position is copied out first because
            // point() grows the vector it is read from.
            for (int s = 0; s <= sides; ++s) {
                const glm::vec3 p = mesh_.points[static_cast<std::size_t>(at(i, s))];
                point(p, n, {0.5f, along}, j, j);
            }
            for (int s = 0; s < sides; ++s) {
                if (end == 0)
                    triangle(centre, ringStart + s + 1, ringStart + s);
                else
                    triangle(centre, ringStart + s, ringStart + s + 1);
            }
        }
    }
    // A straight tube from p to q with radii r0 and r1.
    void limb(glm::vec3 p, glm::vec3 q, float r0, float r1, int sides, int rings, int joint) {
        // `rings` counts the sections, so the path gets one point more, and it must be at least 1.
        // A limb of 1 section with radii 0.16 and 0.11 has just those two rings. With no second
        // joint passed on, the whole limb follows `joint`.
        std::vector<glm::vec3> path;
        std::vector<float> radius;
        for (int i = 0; i <= rings; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(rings);
            path.push_back(p + (q - p) * t);
            radius.push_back(r0 + (r1 - r0) * t);
        }
        tube(path, radius, sides, joint);
    }

    std::size_t triangles() const { return mesh_.faceVertexCounts.size(); }
    std::size_t vertices() const { return mesh_.points.size(); }
    const std::vector<glm::vec3>& points() const { return mesh_.points; }

    // Copies the mesh instead of moving it out, because build asks the same builder for a prim
    // once for each reindeer. The skeleton path is used only by a skinned mesh; the 2 is the
    // number of joints stored for each point.
    UsdPrim prim(const std::string& name, const std::string& material, const std::string& skeleton) {
        UsdMesh mesh = mesh_;
        mesh.material = material;
        if (skinned_) mesh.skinning = UsdSkinning{skeleton, 2, joints_, weights_};
        UsdPrim prim;
        prim.type = UsdPrimType::mesh;
        prim.name = name;
        prim.mesh = std::move(mesh);
        return prim;
    }

private:
    // Decides only whether prim() writes the joints and weights. They are collected in either
    // case, so an unskinned piece can pass any joint number.
    bool skinned_;
    UsdMesh mesh_;
    // Two entries for each point, here and in weights_, in the order of the points.
    std::vector<std::int32_t> joints_;
    std::vector<float> weights_;
};

UsdPrim group(UsdPrimType type, std::string name, std::optional<glm::vec3> at = std::nullopt) {
    UsdPrim prim;
    prim.type = type;
    prim.name = std::move(name);
    if (at) prim.xform.translate = glm::dvec3(*at);
    return prim;
}

UsdPrim materialPrim(std::string name, glm::vec3 diffuse, float roughness, float metallic,
                     glm::vec3 emissive = glm::vec3(0.0f)) {
    UsdPrim prim = group(UsdPrimType::material, std::move(name));
    prim.material = UsdMaterial{diffuse, roughness, metallic, emissive};
    return prim;
}

std::vector<float> list(glm::vec3 v) { return {v.x, v.y, v.z}; }

// A skeleton of joints (name, parent, translation from the parent), bound where it rests.
UsdPrim skeletonPrim(const std::vector<SantaJoint>& joints) {
    UsdSkeleton skeleton;
    for (const SantaJoint& joint : joints) {
        skeleton.joints.push_back(joint.name);
        const glm::dvec3 bind(joint.bindTranslation[0], joint.bindTranslation[1], joint.bindTranslation[2]);
        const glm::dvec3 rest(joint.translation[0], joint.translation[1], joint.translation[2]);
        // The bind transform is measured from the skeleton's origin and the rest transform from
        // the parent joint. Both are pure translations, so no joint is turned at rest.
        skeleton.bindTransforms.push_back(glm::translate(glm::dmat4(1.0), bind));
        skeleton.restTransforms.push_back(glm::translate(glm::dmat4(1.0), rest));
    }
    UsdPrim prim = group(UsdPrimType::skeleton, "Skeleton");
    prim.skeleton = std::move(skeleton);
    return prim;
}

// Adds each translation to its parent's bind position: a parent at (0, 1.25, 0) and an offset of
// (0.6, 0.15, 0) put the child at (0.6, 1.4, 0). A parent must come before its children, since its
// position is looked up among those already made, and a negative parent means a root. The three
// lists run in parallel, with one entry for each joint.
std::vector<SantaJoint> jointList(const std::vector<std::string>& names, const std::vector<std::int64_t>& parents,
                                  const std::vector<glm::vec3>& translations) {
    std::vector<SantaJoint> joints;
    std::vector<glm::vec3> binds;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const glm::vec3 from = parents[i] < 0 ? glm::vec3(0.0f) : binds[static_cast<std::size_t>(parents[i])];
        binds.push_back(from + translations[i]);
        joints.push_back({names[i], parents[i], list(translations[i]), list(binds.back())});
    }
    return joints;
}

// ---- The reindeer ----

const glm::vec3 restBody(0.0f, 1.25f, 0.0f);

std::vector<SantaJoint> deerJoints() {
    std::vector<std::string> names(SantaFormat::deerJointNames.begin(), SantaFormat::deerJointNames.end());
    std::vector<std::int64_t> parents(SantaFormat::deerJointParents.begin(), SantaFormat::deerJointParents.end());
    // The order has to match the joint names and parents of SantaFormat: body, neck, head, then
    // three joints for each leg, 3 + 4 * 3 = 15 in all. The legs go +z then -z at the front, and
    // the same at the back. deerParts picks its joints by these positions.
    std::vector<glm::vec3> translations{restBody, {0.6f, 0.15f, 0.0f}, {0.3f, 0.5f, 0.0f}};
    for (const glm::vec3 hip : {glm::vec3(0.5f, -0.1f, 0.2f), glm::vec3(0.5f, -0.1f, -0.2f),
                                glm::vec3(-0.5f, -0.1f, 0.2f), glm::vec3(-0.5f, -0.1f, -0.2f)})
        translations.insert(translations.end(), {hip, {0.0f, -0.5f, 0.0f}, {0.0f, -0.5f, 0.0f}});
    return jointList(names, parents, translations);
}

glm::vec3 bindOf(const std::vector<SantaJoint>& joints, std::size_t i) {
    const auto& b = joints[i].bindTranslation;
    return {b[0], b[1], b[2]};
}

struct Part {
    std::string name;
    MeshBuilder mesh;
};

// The surfaces are divided as finely as the sleigh's picture shows them: it is at most 1100 pixels
// wide, some 45 pixels a unit, where a curve divided more finely than this strays by under a
// third of a pixel; the renderer draws every triangle it is given there (its levels of detail keep
// to a fiftieth of a pixel), and each one costs the software renderer as much as the pixels it covers.

// One reindeer's surfaces in its own space (its entity's origin on the ground under its body).
std::vector<Part> deerParts(const std::vector<SantaJoint>& joints) {
    std::vector<Part> parts;
    // The shapes below are added by position in this list, and build looks up each part's material
    // by its name with at(), which throws for a name it does not know. Renaming or reordering a
    // part means changing those places as well.
    for (const char* name : {"Coat", "Nose", "Antlers", "Eyes", "Hooves"}) parts.push_back({name, MeshBuilder(true)});
    // The reference stays valid because `parts` does not grow after the loop above.
    MeshBuilder& coat = parts[0].mesh;
    const glm::vec3 body = bindOf(joints, 0), neck = bindOf(joints, 1), head = bindOf(joints, 2);
    coat.ellipsoid(body, {0.75f, 0.36f, 0.3f}, 28, 16, 0);
    // Pieces overlap their neighbours instead of sharing points with them, and each follows one
    // joint at full weight. The overlap is what hides the gap when a joint turns.
    coat.limb(neck + glm::vec3(-0.1f, -0.1f, 0), head + glm::vec3(0, -0.05f, 0), 0.16f, 0.11f, 14, 1, 1);
    coat.ellipsoid(head + glm::vec3(0.15f, 0, 0), {0.3f, 0.16f, 0.15f}, 20, 12, 2, -0.25f);
    for (float side : {1.0f, -1.0f})
        coat.ellipsoid(head + glm::vec3(-0.05f, 0.13f, side * 0.14f), {0.05f, 0.12f, 0.03f}, 10, 6, 2);
    coat.ellipsoid(body + glm::vec3(-0.78f, 0.15f, 0), {0.1f, 0.12f, 0.07f}, 10, 6, 0);
    for (int leg = 0; leg < 4; ++leg) {
        // Leg 0 uses joints 3, 4 and 5, and leg 3 uses 12, 13 and 14.
        const std::size_t hip = 3 + 3 * static_cast<std::size_t>(leg);
        const glm::vec3 h = bindOf(joints, hip), k = bindOf(joints, hip + 1), f = bindOf(joints, hip + 2);
        // Begins 0.12 above the hip joint, so the top of the leg is sunk into the body.
        coat.limb(h + glm::vec3(0, 0.12f, 0), k, 0.11f, 0.07f, 10, 1, static_cast<int>(hip));
        coat.limb(k, f, 0.065f, 0.045f, 8, 1, static_cast<int>(hip + 1));
        // Where the hip hangs from the body and each leg joint from the one above it, the hoof
        // ends at 1.25 - 0.1 - 0.5 - 0.5 - 0.15 = 0, on the ground. A change to one of these
        // lengths lifts the reindeer or sinks it.
        parts[4].mesh.limb(f, f - glm::vec3(0, 0.15f, 0), 0.055f, 0.06f, 8, 1, static_cast<int>(hip + 2));
    }
    parts[1].mesh.ellipsoid(head + glm::vec3(0.45f, -0.05f, 0), {0.075f, 0.07f, 0.075f}, 10, 6, 2);
    for (float side : {1.0f, -1.0f}) {
        // Each point is placed from the one before, so moving the base carries the whole antler
        // with it, and `side` mirrors it in z. The branches start from points on these two limbs,
        // the second of them 40 percent of the way from base to mid.
        const glm::vec3 base = head + glm::vec3(-0.02f, 0.12f, side * 0.07f);
        const glm::vec3 mid = base + glm::vec3(-0.1f, 0.28f, side * 0.14f);
        const glm::vec3 tip = mid + glm::vec3(-0.12f, 0.22f, side * 0.1f);
        parts[2].mesh.limb(base, mid, 0.028f, 0.022f, 8, 3, 2);
        parts[2].mesh.limb(mid, tip, 0.022f, 0.012f, 8, 3, 2);
        parts[2].mesh.limb(mid, mid + glm::vec3(0.14f, 0.16f, side * 0.02f), 0.018f, 0.01f, 8, 3, 2);
        parts[2].mesh.limb(base + (mid - base) * 0.4f, base + glm::vec3(0.1f, 0.2f, side * 0.08f), 0.018f, 0.01f, 8, 3,
                           2);
        parts[2].mesh.limb(tip - glm::vec3(0.05f, 0.1f, 0), tip + glm::vec3(0.05f, 0.05f, side * 0.04f), 0.014f, 0.008f,
                           8, 3, 2);
        parts[3].mesh.ellipsoid(head + glm::vec3(0.2f, 0.06f, side * 0.12f), {0.035f, 0.035f, 0.02f}, 8, 4, 2);
    }
    return parts;
}

// ---- The sleigh and Santa, in the sleigh's space ----

std::vector<Part> sleighParts(std::int64_t trianglesElsewhere) {
    std::vector<Part> parts;
    // None of these parts is skinned, so the joint 0 passed throughout has no effect. Trim must be
    // filled last, when the triangles of the others can be counted.
    for (const char* name : {"Body", "Runners", "Santa", "Sack", "Trim"}) parts.push_back({name, MeshBuilder(false)});
    MeshBuilder& body = parts[0].mesh;
    body.ellipsoid({0.0f, 0.75f, 0.0f}, {1.5f, 0.5f, 0.65f}, 40, 20, 0);
    body.ellipsoid({-1.2f, 1.15f, 0.0f}, {0.35f, 0.6f, 0.65f}, 28, 16, 0);

    for (float side : {0.55f, -0.55f}) {
        std::vector<glm::vec3> path;
        std::vector<float> radius;
        for (int i = 0; i < 40; ++i) {
            const float t = static_cast<float>(i) / 39.0f;
            // Runs from -1.6 to 1.4. Over the last fifth curl goes from 0 to 1, which adds up to
            // 0.25 in x and 0.5 in y, so the tip ends at (1.65, 0.56).
            const float x = -1.6f + 3.0f * t;
            // The front curls up past the nose of the car.
            const float curl = t > 0.8f ? (t - 0.8f) * 5.0f : 0.0f;
            path.push_back({x + 0.25f * std::sin(curl * pi * 0.5f), 0.06f + 0.5f * curl * curl, side});
            radius.push_back(0.05f);
        }
        parts[1].mesh.tube(path, radius, 8, 0);
        // The struts lean inwards as they rise: from the runner at z 0.55 to 0.9 * 0.55 = 0.495 at
        // height 0.4, inside the car's body.
        parts[1].mesh.limb({-0.8f, 0.06f, side}, {-0.6f, 0.4f, side * 0.9f}, 0.04f, 0.04f, 8, 1, 0);
        parts[1].mesh.limb({0.7f, 0.06f, side}, {0.6f, 0.4f, side * 0.9f}, 0.04f, 0.04f, 8, 1, 0);
    }

    // Santa: one mesh in four materials.
    MeshBuilder& santa = parts[2].mesh;
    santa.subset("suit", "/Santa/Looks/SantaSuit");
    santa.ellipsoid({-0.5f, 1.55f, 0.0f}, {0.45f, 0.55f, 0.45f}, 24, 14, 0);
    for (float side : {1.0f, -1.0f})
        santa.limb({-0.45f, 1.8f, side * 0.4f}, {0.15f, 1.45f, side * 0.3f}, 0.12f, 0.1f, 12, 1, 0);
    santa.subset("face", "/Santa/Looks/SantaFace");
    santa.ellipsoid({-0.42f, 2.3f, 0.0f}, {0.24f, 0.26f, 0.24f}, 18, 10, 0);
    // This subset also takes the band round the foot of the hat and the ball at its tip, which
    // share the white material. They must therefore be added before the hat's own subset is
    // opened.
    santa.subset("beard", "/Santa/Looks/White");
    santa.ellipsoid({-0.25f, 2.12f, 0.0f}, {0.18f, 0.26f, 0.22f}, 16, 10, 0);
    santa.limb({-0.45f, 2.48f, 0.0f}, {-0.45f, 2.56f, 0.0f}, 0.27f, 0.27f, 18, 1, 0);
    santa.ellipsoid({-0.65f, 3.28f, 0.0f}, {0.1f, 0.1f, 0.1f}, 10, 6, 0);
    santa.subset("hat", "/Santa/Looks/SantaSuit");
    {
        std::vector<glm::vec3> path;
        std::vector<float> radius;
        for (int i = 0; i <= 12; ++i) {
            const float t = static_cast<float>(i) / 12.0f;
            // The square of t bends the hat backwards more and more towards its tip, which ends at
            // (-0.65, 3.25), inside the white ball made above.
            path.push_back({-0.45f - 0.2f * t * t, 2.55f + 0.7f * t, 0.0f});
            // Narrows from 0.27 to 0.02. The small remainder keeps the last ring from shrinking to
            // a single point.
            radius.push_back(0.25f * (1.0f - t) + 0.02f);
        }
        santa.tube(path, radius, 16, 0);
    }
    parts[3].mesh.ellipsoid({-1.35f, 1.9f, 0.0f}, {0.45f, 0.55f, 0.5f}, 24, 14, 0);

    // The gold trim round the car's rim takes the triangles the scene still needs, 16 a ring: the
    // rim is a polygon of straight sides, each side's rings evenly spaced along it. Rings in line
    // along a straight side add nothing to the picture, and the renderer's levels of detail leave most
    // of them out (about seven in eight at the sleigh's largest).
    std::int64_t counted = trianglesElsewhere;
    // Trim is still empty here and adds nothing to the sum.
    for (const Part& part : parts) counted += static_cast<std::int64_t>(part.mesh.triangles());
    const std::int64_t missing = triangleTarget - counted;
    constexpr int rimSides = 48;
    // Demands 16 * 49 = 784 triangles, that is 49 rings: one for the first corner of each of the
    // 48 sides and one for the last corner. With fewer, some sides would get no ring and the rim
    // would lose corners.
    if (missing < 16 * (rimSides + 1)) throw std::logic_error("the scene has too many triangles for its trim");
    // Rounds up, so the scene never falls short of the target and exceeds it by at most 15. 800
    // missing triangles give 50 rings and exactly 800, while 801 give 51 rings and 816.
    const int rings = static_cast<int>((missing + 15) / 16);
    const auto rim = [](int corner) {
        // Goes from 0.35 to 2 pi - 0.35, which leaves the rim open at the front, round the +x
        // direction.
        const float angle = 0.35f + (2.0f * pi - 0.7f) * static_cast<float>(corner) / static_cast<float>(rimSides);
        return glm::vec3(1.45f * std::cos(angle), 1.12f, 0.62f * std::sin(angle));
    };
    std::vector<glm::vec3> path;
    std::vector<float> radius;
    for (int side = 0; side < rimSides; ++side) {
        // The rings of this side, its first corner among them; the last corner closes the path.
        const int from = (rings - 1) * side / rimSides;
        // Whole-number division spreads rings - 1 over the sides without losing any, because each
        // side starts where the one before it stopped. With 50 rings, each side gets one ring
        // except the last, which runs from 47 to 49 and gets two.
        const int to = (rings - 1) * (side + 1) / rimSides;
        for (int i = from; i < to; ++i) {
            const float t = static_cast<float>(i - from) / static_cast<float>(to - from);
            path.push_back(rim(side) + (rim(side + 1) - rim(side)) * t);
            radius.push_back(0.04f);
        }
    }
    // Brings the path to exactly `rings` points, the number the triangle count was worked out
    // from.
    path.push_back(rim(rimSides));
    radius.push_back(0.04f);
    // The 8 sides belong to the 16 triangles a ring used above; changing one without the other
    // makes the scene miss its target.
    parts[4].mesh.tube(path, radius, 8, 0);
    return parts;
}

std::vector<SantaDeer> formation() {
    std::vector<SantaDeer> deer;
    for (std::size_t i = 0; i < SantaFormat::deerCount; ++i) {
        // The last reindeer in the list is the one on the centre line with the special nose. It
        // has no partner as long as the count is odd.
        const bool rudolph = i == SantaFormat::deerCount - 1;
        // The whole-number division gives partners the same x: indices 0 and 1 stand at 5.2, 2 and
        // 3 at 8.6, and index 8 at 18.8.
        const float x = 5.2f + 3.4f * static_cast<float>(i / 2);
        const float z = rudolph ? 0.0f : (i % 2 == 0 ? 0.6f : -0.6f);
        // Partners a little apart, each pair a quarter cycle after the one behind it.
        const float phase = std::fmod(static_cast<float>(i / 2) * 1.5707964f + static_cast<float>(i % 2) * 0.35f, 6.2f);
        // The pair is -1 for the single reindeer in front. The phase is kept below 6.2, which
        // first matters at index 8, where 4 * 1.5708 = 6.283 wraps to about 0.083.
        deer.push_back(
            {SantaFormat::deerName(i), rudolph ? -1 : static_cast<std::int64_t>(i / 2), rudolph, {x, 0.0f, z}, phase});
    }
    return deer;
}

// Starts inside out, with the largest value as its minimum, so the first point added sets both
// corners. A box without points stays that way and has no meaningful size.
struct Box {
    glm::vec3 min{std::numeric_limits<float>::max()};
    glm::vec3 max{-std::numeric_limits<float>::max()};
    void add(glm::vec3 p) {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
};

// to_chars writes the shortest text that reads back as the same float, with a point whatever the
// locale, so 0.1f becomes 0.1. It adds no terminator, hence the append up to result.ptr. The value
// must be finite, since JSON has no way to write infinity or NaN.
void appendNumber(std::string& out, float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendNumbers(std::string& out, const std::vector<float>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        appendNumber(out, values[i]);
    }
    out += ']';
}

// Nothing is escaped: the text must hold no quotes, backslashes or control characters, or the JSON
// breaks.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// `indent` is that of the line on which the list opens. Items go two spaces deeper and the closing
// bracket returns to it. The last item gets no comma, as JSON allows none there.
void appendJoints(std::string& out, const std::vector<SantaJoint>& joints, const std::string& indent) {
    out += "[\n";
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const SantaJoint& j = joints[i];
        out += indent + "  {\"name\": " + quoted(j.name) + ", \"parent\": " + std::to_string(j.parent) +
               ", \"translation\": ";
        appendNumbers(out, j.translation);
        out += ", \"bindTranslation\": ";
        appendNumbers(out, j.bindTranslation);
        out += i + 1 < joints.size() ? "},\n" : "}\n";
    }
    out += indent + "]";
}

void appendParts(std::string& out, const std::vector<SantaPart>& parts, const std::string& indent) {
    out += "[\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const SantaPart& p = parts[i];
        out += indent + "  {\"name\": " + quoted(p.name) + ", \"vertices\": " + std::to_string(p.vertices) +
               ", \"triangles\": " + std::to_string(p.triangles) + (i + 1 < parts.size() ? "},\n" : "}\n");
    }
    out += indent + "]";
}

} // namespace

Scene build() {
    Scene scene;
    SantaManifest& m = scene.manifest;
    m.version = SantaFormat::version;
    m.contract = SantaFormat::contract;
    m.file = SantaFormat::sceneFile;
    m.forwardAxis = "X";
    m.upAxis = "Y";
    m.deerJoints = deerJoints();
    m.deer = formation();
    m.sleigh.name = "Sleigh";
    m.sleigh.position = {0.0f, 0.0f, 0.0f};
    m.reins.name = "Reins";

    Box bounds;
    UsdPrim root = group(UsdPrimType::xform, "Santa");

    // Made first but added to the root last. Meshes refer to these materials only by path, so a
    // material's name here must match the strings in the look tables below and in sleighParts.
    UsdPrim looks = group(UsdPrimType::scope, "Looks");
    looks.children = {
        materialPrim("DeerCoat", {0.45f, 0.3f, 0.18f}, 0.85f, 0.0f),
        materialPrim("DeerNose", {0.08f, 0.06f, 0.05f}, 0.4f, 0.0f),
        materialPrim("RudolphNose", {0.85f, 0.05f, 0.04f}, 0.3f, 0.0f, {0.6f, 0.02f, 0.0f}),
        materialPrim("Antler", {0.78f, 0.68f, 0.52f}, 0.7f, 0.0f),
        materialPrim("Eye", {0.02f, 0.02f, 0.02f}, 0.15f, 0.0f),
        materialPrim("Hoof", {0.16f, 0.12f, 0.1f}, 0.6f, 0.0f),
        materialPrim("SleighRed", {0.72f, 0.06f, 0.07f}, 0.35f, 0.1f),
        materialPrim("Gold", {0.95f, 0.75f, 0.3f}, 0.25f, 1.0f),
        materialPrim("SantaSuit", {0.8f, 0.08f, 0.08f}, 0.8f, 0.0f),
        materialPrim("SantaFace", {0.96f, 0.76f, 0.64f}, 0.6f, 0.0f),
        materialPrim("White", {0.96f, 0.96f, 0.94f}, 0.9f, 0.0f),
        materialPrim("Sack", {0.5f, 0.36f, 0.22f}, 0.9f, 0.0f),
        materialPrim("Leather", {0.3f, 0.17f, 0.09f}, 0.7f, 0.0f),
    };

    // The reindeer: one shared shape, each with its own skeleton prim.
    const std::map<std::string, std::string> deerLooks{
        {"Coat", "DeerCoat"}, {"Nose", "DeerNose"}, {"Antlers", "Antler"}, {"Eyes", "Eye"}, {"Hooves", "Hoof"}};
    // The shape is made once, and its counts go into the manifest once, not for each reindeer.
    std::vector<Part> deerShape = deerParts(m.deerJoints);
    std::int64_t deerTriangles = 0;
    for (Part& part : deerShape) {
        m.deerParts.push_back({part.name, static_cast<std::int64_t>(part.mesh.vertices()),
                               static_cast<std::int64_t>(part.mesh.triangles())});
        deerTriangles += static_cast<std::int64_t>(part.mesh.triangles());
    }
    std::vector<UsdPrim> deerPrims;
    for (const SantaDeer& deer : m.deer) {
        // The position goes into the prim's transform while the mesh stays in the reindeer's own
        // space. The bounds need places in the scene, so it is added to each point there.
        const glm::vec3 at(deer.position[0], deer.position[1], deer.position[2]);
        UsdPrim prim = group(UsdPrimType::skelRoot, deer.name, at);
        // Must spell out the path the skeleton gets in the tree: the root, this reindeer, then the
        // name skeletonPrim gives it.
        const std::string skeleton = "/Santa/" + deer.name + "/Skeleton";
        for (Part& part : deerShape) {
            const std::string look = part.name == "Nose" && deer.rudolph ? "RudolphNose" : deerLooks.at(part.name);
            prim.children.push_back(part.mesh.prim(part.name, "/Santa/Looks/" + look, skeleton));
            for (const glm::vec3& p : part.mesh.points()) bounds.add(p + at);
        }
        prim.children.push_back(skeletonPrim(m.deerJoints));
        deerPrims.push_back(std::move(prim));
    }

    // The reins: a strap from the front of the sleigh to each reindeer's body.
    std::vector<std::string> reinNames{"root", "root/sleigh"};
    std::vector<std::int64_t> reinParents{-1, 0};
    std::vector<glm::vec3> reinTranslations{glm::vec3(0.0f), glm::vec3(0.0f)};
    // Reindeer k gets joint 2 + k, after the root and the sleigh; the straps below rely on that.
    // All of them hang from the root, which lies at the origin, so translation and bind position
    // are the same.
    for (const SantaDeer& deer : m.deer) {
        std::string lower = deer.name;
        // Overwrites the first letter, so a reindeer's name must not be empty.
        lower[0] = 'd';
        reinNames.push_back("root/" + lower);
        reinParents.push_back(0);
        // The joint sits at the body's resting place in the scene: a reindeer at (5.2, 0, 0.6)
        // gives (5.2, 1.25, 0.6).
        reinTranslations.push_back(glm::vec3(deer.position[0], deer.position[1], deer.position[2]) + restBody);
    }
    m.reins.joints = jointList(reinNames, reinParents, reinTranslations);
    MeshBuilder straps(true);
    for (std::size_t k = 0; k < m.deer.size(); ++k) {
        // Each strap runs along the outer side of the reindeer ahead of its own (Rudolph's between
        // the pairs) and ends at the side of its reindeer's body.
        const glm::vec3 deer = reinTranslations[2 + k];
        // Stays 0 for a reindeer on the centre line, whose strap then runs straight down the
        // middle. For one at z 0.6 the strap starts at z 0.3, passes beside the body at 0.98 and
        // ends on it at 0.9.
        const float outward = deer.z > 0.0f ? 1.0f : deer.z < 0.0f ? -1.0f : 0.0f;
        const glm::vec3 from(1.45f, 1.0f, deer.z * 0.5f);
        const glm::vec3 beside = deer + glm::vec3(-0.8f, 0.05f, outward * 0.38f);
        const glm::vec3 to = deer + glm::vec3(0.1f, 0.05f, outward * 0.3f);
        std::vector<glm::vec3> path;
        std::vector<float> radius;
        for (int i = 0; i < 20; ++i) {
            const float t = static_cast<float>(i) / 19.0f;
            const float run = 0.85f;
            // The first 0.85 of the strap leads from the sleigh to the point beside the reindeer,
            // the rest from there in to its body. At t = run both formulas give `beside`, so there
            // is no jump.
            const glm::vec3 at =
                t < run ? from + (beside - from) * (t / run) : beside + (to - beside) * ((t - run) / (1.0f - run));
            // The strap sags by up to 0.1, deepest at t = 0.425. The min holds the sine at pi
            // after the first stretch, so the short end piece does not sag.
            path.push_back(at - glm::vec3(0, 0.1f * std::sin(std::min(t / run, 1.0f) * pi), 0));
            radius.push_back(0.02f);
        }
        // Blends from joint 1, the sleigh, to this reindeer's joint, so that the strap stretches
        // between the two as they move apart.
        straps.tube(path, radius, 6, 1, static_cast<int>(2 + k));
    }
    // The straps are modelled directly in scene space, so no offset is added.
    for (const glm::vec3& p : straps.points()) bounds.add(p);
    m.reins.parts = {
        {"Straps", static_cast<std::int64_t>(straps.vertices()), static_cast<std::int64_t>(straps.triangles())}};
    UsdPrim reins = group(UsdPrimType::skelRoot, "Reins");
    reins.children = {straps.prim("Straps", "/Santa/Looks/Leather", "/Santa/Reins/Skeleton"),
                      skeletonPrim(m.reins.joints)};

    // The sleigh, filled up to the scene's triangle count.
    const std::int64_t elsewhere = 9 * deerTriangles + static_cast<std::int64_t>(straps.triangles());
    std::vector<Part> sleighShape = sleighParts(elsewhere);
    const glm::vec3 sleighAt(m.sleigh.position[0], m.sleigh.position[1], m.sleigh.position[2]);
    UsdPrim sleigh = group(UsdPrimType::xform, "Sleigh", sleighAt);
    const std::map<std::string, std::string> sleighLooks{
        {"Body", "SleighRed"}, {"Runners", "Gold"}, {"Santa", "SantaSuit"}, {"Sack", "Sack"}, {"Trim", "Gold"}};
    std::int64_t sleighTriangles = 0;
    for (Part& part : sleighShape) {
        m.sleigh.parts.push_back({part.name, static_cast<std::int64_t>(part.mesh.vertices()),
                                  static_cast<std::int64_t>(part.mesh.triangles())});
        sleighTriangles += static_cast<std::int64_t>(part.mesh.triangles());
        for (const glm::vec3& p : part.mesh.points()) bounds.add(p + sleighAt);
        // The sleigh's parts are not skinned, so the skeleton path is left empty and goes unused.
        sleigh.children.push_back(part.mesh.prim(part.name, "/Santa/Looks/" + sleighLooks.at(part.name), ""));
    }

    // Comes out between the target and 15 above it, because sleighParts has sized the trim from
    // the same `elsewhere`.
    m.triangles = elsewhere + sleighTriangles;
    // Each part counts once for every reindeer that carries it. The four materials of the Santa
    // mesh do not make it more than one mesh.
    m.meshCount = static_cast<std::int64_t>(9 * m.deerParts.size() + m.sleigh.parts.size() + m.reins.parts.size());
    m.bounds.min = list(bounds.min);
    m.bounds.max = list(bounds.max);
    // The width is measured along x, the direction of travel. The extent in z appears only in the
    // bounds.
    m.width = bounds.max.x - bounds.min.x;
    m.height = bounds.max.y - bounds.min.y;

    root.children.push_back(std::move(sleigh));
    for (UsdPrim& prim : deerPrims) root.children.push_back(std::move(prim));
    root.children.push_back(std::move(reins));
    root.children.push_back(std::move(looks));
    // Must be the name of the root prim, which all the paths above start with.
    scene.layer.defaultPrim = "Santa";
    scene.layer.metersPerUnit = 1.0;
    scene.layer.prims.push_back(std::move(root));
    return scene;
}

// Joins the text by hand in a fixed order, so the same manifest always gives the same bytes. The
// sha256 and bytes fields are written as they stand; build does not set them, so they have to be
// filled in before this call.
std::string manifestText(const SantaManifest& m) {
    std::string out = "{\n";
    out += "  \"version\": " + std::to_string(m.version) + ",\n";
    out += "  \"contract\": " + quoted(m.contract) + ",\n";
    out += "  \"file\": " + quoted(m.file) + ",\n";
    out += "  \"sha256\": " + quoted(m.sha256) + ",\n";
    out += "  \"bytes\": " + std::to_string(m.bytes) + ",\n";
    out += "  \"forwardAxis\": " + quoted(m.forwardAxis) + ",\n";
    out += "  \"upAxis\": " + quoted(m.upAxis) + ",\n";
    out += "  \"width\": ";
    appendNumber(out, m.width);
    out += ",\n  \"height\": ";
    appendNumber(out, m.height);
    out += ",\n  \"bounds\": {\"min\": ";
    appendNumbers(out, m.bounds.min);
    out += ", \"max\": ";
    appendNumbers(out, m.bounds.max);
    out += "},\n";
    out += "  \"triangles\": " + std::to_string(m.triangles) + ",\n";
    out += "  \"meshCount\": " + std::to_string(m.meshCount) + ",\n";
    out += "  \"deerJoints\": ";
    appendJoints(out, m.deerJoints, "  ");
    out += ",\n  \"deerParts\": ";
    appendParts(out, m.deerParts, "  ");
    out += ",\n  \"deer\": [\n";
    for (std::size_t i = 0; i < m.deer.size(); ++i) {
        const SantaDeer& d = m.deer[i];
        out += "    {\"name\": " + quoted(d.name) + ", \"pair\": " + std::to_string(d.pair) +
               ", \"rudolph\": " + (d.rudolph ? "true" : "false") + ", \"position\": ";
        appendNumbers(out, d.position);
        out += ", \"phase\": ";
        appendNumber(out, d.phase);
        out += i + 1 < m.deer.size() ? "},\n" : "}\n";
    }
    // The lists inside these two objects are nested one level deeper, so they are given four
    // spaces of indent instead of two.
    out += "  ],\n  \"sleigh\": {\n    \"name\": " + quoted(m.sleigh.name) + ",\n    \"position\": ";
    appendNumbers(out, m.sleigh.position);
    out += ",\n    \"parts\": ";
    appendParts(out, m.sleigh.parts, "    ");
    out += "\n  },\n  \"reins\": {\n    \"name\": " + quoted(m.reins.name) + ",\n    \"joints\": ";
    appendJoints(out, m.reins.joints, "    ");
    out += ",\n    \"parts\": ";
    appendParts(out, m.reins.parts, "    ");
    out += "\n  }\n}\n";
    return out;
}

} // namespace tumbletoe::SantaGen
