#include "tools/dogmodels/DogModelBuilder.h"

#include "app/dog/DogGeometry.h"
#include "app/dog/DogRestPose.h"
#include "app/dog/DogSkinLandmarks.h"
#include "app/modelkit/DogAppearance.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <functional>
#include <numeric>
#include <tuple>

namespace tumbletoe {
namespace {

using glm::vec3;
using Shape = DogGeometry::Shape;
namespace Rest = DogRestPose;

vec3 vec(const std::vector<float>& v) { return {v.at(0), v.at(1), v.at(2)}; }

// Each breed's model, built once for all tests.
struct Built {
    const DogMorphology* breed;
    DogModels::BreedModel model;
    std::shared_ptr<const DogGeometry> geometry;
};

const std::vector<Built>& built() {
    static const std::vector<Built> all = [] {
        std::vector<Built> list;
        for (const DogMorphology& breed : DogMorphology::all())
            list.push_back({&breed, DogModels::buildBreed(breed), std::make_shared<DogGeometry>(breed)});
        return list;
    }();
    return all;
}

const platform::UsdPrim& prim(const Built& b, const std::string& name) {
    for (const auto& child : b.model.layer.prims.at(0).children)
        if (child.name == name) return child;
    throw std::runtime_error("no prim " + name);
}

const std::vector<vec3>& points(const Built& b, const std::string& part) { return prim(b, part).mesh->points; }

vec3 bindOf(const Built& b, std::string_view joint) {
    for (const DogSkinJoint& j : b.model.entry.joints)
        if (j.name == joint) return vec(j.bindTranslation);
    throw std::runtime_error("no joint");
}

float distanceToSegment(vec3 p, vec3 a, vec3 b) {
    const float t = std::clamp(glm::dot(p - a, b - a) / glm::dot(b - a, b - a), 0.0f, 1.0f);
    return glm::length(p - (a + (b - a) * t));
}

float distanceToTriangle(vec3 p, vec3 a, vec3 b, vec3 c) {
    const vec3 n = glm::cross(b - a, c - a);
    const float area = glm::length(n);
    if (area > 1e-12f) {
        const vec3 u = n / area;
        const vec3 q = p - u * glm::dot(p - a, u);
        const float wa = glm::dot(glm::cross(c - b, q - b), u), wb = glm::dot(glm::cross(a - c, q - c), u),
                    wc = glm::dot(glm::cross(b - a, q - a), u);
        if (wa >= 0 && wb >= 0 && wc >= 0) return std::abs(glm::dot(p - a, u));
    }
    return std::min({distanceToSegment(p, a, b), distanceToSegment(p, b, c), distanceToSegment(p, c, a)});
}

// The distance from p to the part's surface.
float distanceToMesh(const Built& b, const std::string& part, vec3 p) {
    const auto& mesh = *prim(b, part).mesh;
    float best = 1e9f;
    for (std::size_t i = 0; i + 2 < mesh.faceVertexIndices.size(); i += 3)
        best = std::min(best, distanceToTriangle(p, mesh.points[mesh.faceVertexIndices[i]],
                                                 mesh.points[mesh.faceVertexIndices[i + 1]],
                                                 mesh.points[mesh.faceVertexIndices[i + 2]]));
    return best;
}

TEST(DogModels, JointsStandWhereTheRigPosesThemAtRest) {
    for (const Built& b : built()) {
        const DogMorphology& breed = *b.breed;
        std::map<std::string, vec3> expected{
            {"spine", Rest::spinePosition(breed)},
            {"spine/head", Rest::headPosition(breed)},
            {"spine/tail", Rest::tailPosition(breed)},
        };
        for (int leg = 0; leg < 4; ++leg) {
            const std::string hip = "spine/" + std::string(DogSkinFormat::hipNames[leg]);
            expected[hip] = Rest::hipPosition(breed, leg);
            expected[hip + "/knee"] = Rest::kneeOffset(breed);
            expected[hip + "/knee/ankle"] = Rest::ankleOffset(breed);
        }
        const auto& joints = b.model.entry.joints;
        ASSERT_EQ(joints.size(), 17u);
        for (std::size_t i = 0; i < joints.size(); ++i) {
            const DogSkinJoint& joint = joints[i];
            EXPECT_EQ(joint.name, DogSkinFormat::jointNames[i]);
            if (auto found = expected.find(joint.name); found != expected.end()) {
                EXPECT_EQ(vec(joint.translation), found->second) << rawValue(breed.breed) << " " << joint.name;
            }
            const vec3 parent =
                joint.parent < 0 ? vec3(0) : vec(joints[static_cast<std::size_t>(joint.parent)].bindTranslation);
            EXPECT_EQ(vec(joint.bindTranslation), parent + vec(joint.translation)) << joint.name;
        }
        // The ears sit on the skull: just inside its surface.
        const Rest::Carrier skull = Rest::skull(breed, vec(b.model.entry.headVisualScale));
        for (std::string_view ear : DogSkinFormat::earJoints) {
            const vec3 local = bindOf(b, ear) - bindOf(b, "spine/head");
            const float reach = glm::length(local / (skull.scale * b.geometry->skullRadii()));
            EXPECT_GT(reach, 0.75f) << ear;
            EXPECT_LT(reach, 1.0f) << ear;
        }
        // The skeleton in the file is the catalogue's, bind and rest alike.
        const auto& skeleton = *prim(b, "Skeleton").skeleton;
        for (std::size_t i = 0; i < 17; ++i) {
            EXPECT_EQ(skeleton.joints[i], joints[i].name);
            EXPECT_EQ(vec3(skeleton.bindTransforms[i][3]), vec(joints[i].bindTranslation));
            EXPECT_EQ(vec3(skeleton.restTransforms[i][3]), vec(joints[i].translation));
        }
    }
}

// The contact volumes the rig builds from its carriers and the dog geometry's radii hold what is
// seen, and fill it: each part's box lies inside its carrier's volume box and spans most of it
// (but for the paws).
TEST(DogModels, PartBoundsFitTheCarrierVolumes) {
    for (const Built& b : built()) {
        const DogMorphology& breed = *b.breed;
        const DogGeometry& g = *b.geometry;
        const vec3 spine = bindOf(b, "spine"), head = bindOf(b, "spine/head");
        struct Volume {
            std::string part;
            vec3 center, halfExtent;
        };
        std::vector<Volume> volumes{
            {"Coat_Body", spine + Rest::torso(breed).position, Rest::torso(breed).scale * g.bodyRadii()},
            {"Coat_Head", head, Rest::skull(breed, vec(b.model.entry.headVisualScale)).scale * g.skullRadii()},
            {"Coat_Muzzle", head + Rest::upperMuzzle(breed).position, Rest::upperMuzzle(breed).scale * g.muzzleRadii()},
        };
        static const char* paws[] = {"Coat_PawFL", "Coat_PawFR", "Coat_PawHL", "Coat_PawHR"};
        for (int leg = 0; leg < 4; ++leg) {
            const std::string ankle = "spine/" + std::string(DogSkinFormat::hipNames[leg]) + "/knee/ankle";
            volumes.push_back(
                {paws[leg], bindOf(b, ankle) + Rest::paw(breed).position, Rest::paw(breed).scale * g.pawRadii()});
        }
        for (const Volume& v : volumes) {
            const DogSkinPart& part = *std::find_if(b.model.entry.parts.begin(), b.model.entry.parts.end(),
                                                    [&](auto& p) { return p.name == v.part; });
            const vec3 lo = vec(part.bounds.min), hi = vec(part.bounds.max);
            for (int a = 0; a < 3; ++a) {
                EXPECT_GE(lo[a], v.center[a] - v.halfExtent[a])
                    << rawValue(breed.breed) << " " << v.part << " axis " << a;
                EXPECT_LE(hi[a], v.center[a] + v.halfExtent[a])
                    << rawValue(breed.breed) << " " << v.part << " axis " << a;
                // A paw is smaller than the contact volume under the ankle; the sole is held by
                // PawsHaveADogsProportion.
                if (v.part.starts_with("Coat_Paw")) continue;
                EXPECT_GT(hi[a] - lo[a], 1.6f * v.halfExtent[a])
                    << rawValue(breed.breed) << " " << v.part << " axis " << a;
            }
        }
        // The legs stay within their segments' clearance capsules round the bones.
        static const char* legs[] = {"Coat_LegFL", "Coat_LegFR", "Coat_LegHL", "Coat_LegHR"};
        for (int leg = 0; leg < 4; ++leg) {
            const std::string hip = "spine/" + std::string(DogSkinFormat::hipNames[leg]);
            const vec3 h = bindOf(b, hip), k = bindOf(b, hip + "/knee"), a = bindOf(b, hip + "/knee/ankle");
            const bool fore = Rest::isForeLeg(leg);
            const float upper = fore ? g.foreUpperClearance() : g.hindUpperClearance();
            const float lower = fore ? g.foreLowerClearance() : g.hindLowerClearance();
            const auto distance = [](vec3 p, vec3 s, vec3 e) {
                const float t = std::clamp(glm::dot(p - s, e - s) / glm::dot(e - s, e - s), 0.0f, 1.0f);
                return glm::length(p - (s + (e - s) * t));
            };
            for (const vec3& p : points(b, legs[leg]))
                EXPECT_LE(std::min(distance(p, h, k) / upper, distance(p, k, a) / lower), 1.0f) << legs[leg];
        }
    }
}

TEST(DogModels, LandmarksLieOnTheSkin) {
    for (const Built& b : built()) {
        const std::string id(rawValue(b.breed->breed));
        const DogSkinBreed& entry = b.model.entry;
        const vec3 head = bindOf(b, "spine/head"), spine = bindOf(b, "spine");
        ASSERT_TRUE(entry.faceLandmarks.valid()) << id;
        for (const DogSkinEyeLandmark& eye : entry.faceLandmarks.eyes) {
            EXPECT_LT(distanceToMesh(b, "Coat_Head", head + vec(eye.center)), 0.01f) << id << " eye " << eye.side;
            EXPECT_EQ(eye.center[0] < 0, eye.side < 0) << id;
            EXPECT_GT(eye.normal[2], 0.5f) << id; // looking forward
        }
        EXPECT_LT(distanceToMesh(b, "Coat_Muzzle", head + vec(entry.faceLandmarks.nose.position)), 0.01f) << id;

        ASSERT_TRUE(entry.bellyPatch.valid()) << id;
        const vec3 torso = spine + Rest::torso(*b.breed).position;
        for (std::size_t i = 0; i < 81; ++i) {
            const vec3 p = spine + vec(entry.bellyPatch.points[i]), n = vec(entry.bellyPatch.normals[i]);
            EXPECT_LT(distanceToMesh(b, "Coat_Body", p), 1e-4f) << id << " belly " << i;
            EXPECT_LT(n.y, -0.5f) << id << " belly " << i;
            EXPECT_GT(glm::dot(n, p - torso), 0.0f) << id << " belly " << i;
            // On the ray of its grid direction from the spine joint.
            const float span = entry.bellyPatch.span;
            const vec3 ray(-span + static_cast<float>(i % 9) * span / 4.0f, -1.0f,
                           -span + static_cast<float>(i / 9) * span / 4.0f);
            EXPECT_LT(glm::length(glm::cross(glm::normalize(p - spine), glm::normalize(ray))), 1e-4f) << id << " " << i;
        }

        // Every tail vertex lies inside the capsules the rig builds from the centre line.
        const auto capsules = DogSkinLandmarks::tailEnclosures(entry);
        const vec3 tail = bindOf(b, "spine/tail");
        for (const vec3& p : points(b, "Coat_Tail")) {
            float best = 1e9f;
            for (const auto& c : capsules) {
                const vec3 q = p - tail, axis = c.end - c.start;
                const float t = std::clamp(glm::dot(q - c.start, axis) / glm::dot(axis, axis), 0.0f, 1.0f);
                best = std::min(best, glm::length(q - (c.start + axis * t)) / c.radius);
            }
            EXPECT_LE(best, 1.0f) << id;
        }
        // The ear boxes are in each ear's own space and hold its leaf.
        for (int e = 0; e < 2; ++e) {
            const std::string joint(DogSkinFormat::earJoints[e]);
            const DogSkinBounds& box = entry.jointInfluenceBounds.at(joint);
            const vec3 origin = bindOf(b, joint);
            for (const vec3& p : points(b, e == 0 ? "Coat_EarL" : "Coat_EarR"))
                for (int a = 0; a < 3; ++a) {
                    EXPECT_GE(p[a] - origin[a], box.min[a]);
                    EXPECT_LE(p[a] - origin[a], box.max[a]);
                }
        }
    }
}

TEST(DogModels, SkinMeetsTheBindingsNeeds) {
    for (const Built& b : built()) {
        const std::string id(rawValue(b.breed->breed));
        const DogSkinBreed& entry = b.model.entry;
        EXPECT_GE(entry.totalTriangles, 20000) << id;
        EXPECT_LE(entry.totalTriangles, 30000) << id;
        EXPECT_LE(entry.parts.size(), 16u);
        std::int64_t sum = 0;
        for (const DogSkinPart& part : entry.parts) {
            sum += part.triangles;
            const platform::UsdPrim& mesh = prim(b, part.name);
            ASSERT_EQ(mesh.type, platform::UsdPrimType::mesh);
            EXPECT_FALSE(mesh.xform.translate || mesh.xform.orient || mesh.xform.scale) << part.name;
            EXPECT_EQ(static_cast<std::int64_t>(mesh.mesh->faceVertexCounts.size()), part.triangles);
            EXPECT_EQ(static_cast<std::int64_t>(mesh.mesh->points.size()), part.vertices);
            const auto& skin = *mesh.mesh->skinning;
            EXPECT_EQ(skin.skeleton, "/Dog/Skeleton");
            ASSERT_EQ(skin.elementSize, 4);
            for (std::size_t v = 0; v < mesh.mesh->points.size(); ++v) {
                float weights = 0;
                for (int k = 0; k < 4; ++k) {
                    EXPECT_GE(skin.jointWeights[v * 4 + k], 0.0f);
                    weights += skin.jointWeights[v * 4 + k];
                }
                EXPECT_NEAR(weights, 1.0f, 1e-5f) << part.name << " vertex " << v;
            }
        }
        EXPECT_EQ(sum, entry.totalTriangles);
        // The face looks towards +z: the muzzle is the frontmost part, the tail the hindmost.
        float front = -1e9f, back = 1e9f;
        std::string frontmost, hindmost;
        for (const DogSkinPart& part : entry.parts) {
            if (part.bounds.max[2] > front) front = part.bounds.max[2], frontmost = part.name;
            if (part.bounds.min[2] < back) back = part.bounds.min[2], hindmost = part.name;
        }
        EXPECT_EQ(frontmost, "Coat_Muzzle") << id;
        EXPECT_TRUE(hindmost == "Coat_Tail" || hindmost == "Coat_Body") << id << " " << hindmost;
    }
}

// Bent at the knee, the leg's upper and lower tubes still overlap round the joint: the skinned
// points nearest the knee from either tube stay within the leg's radius of each other.
TEST(DogModels, BentKneeKeepsTheLegClosed) {
    const Built& b = built().front();
    const auto& mesh = *prim(b, "Coat_LegFL").mesh;
    const auto& skin = *mesh.skinning;
    const vec3 hip = bindOf(b, "spine/foreLHip"), knee = bindOf(b, "spine/foreLHip/knee");
    // Turn the knee (and everything below it) 90 degrees about x round the knee joint.
    const auto bend = [&](vec3 p) {
        const vec3 q = p - knee;
        return knee + vec3(q.x, -q.z, q.y);
    };
    std::size_t gaps = 0, checked = 0;
    const float radius = 0.36f * static_cast<float>(b.breed->bodyWidth);
    for (std::size_t v = 0; v < mesh.points.size(); ++v) {
        const vec3 p = mesh.points[v];
        if (std::abs(p.y - knee.y) > 0.5f * radius || glm::length(p - knee) < 1e-6f) continue;
        vec3 moved(0);
        for (int k = 0; k < 4; ++k) {
            const int joint = skin.jointIndices[v * 4 + k];
            const float w = skin.jointWeights[v * 4 + k];
            moved += w * (joint == 6 || joint == 7 ? bend(p) : p);
        }
        ++checked;
        // No point near the knee may fly further from the knee than the leg is thick.
        if (glm::length(moved - knee) > 2.0f * radius) ++gaps;
        (void)hip;
    }
    EXPECT_GT(checked, 50u);
    EXPECT_EQ(gaps, 0u);
}

// Linear blend skinning of a part's rest points with the joints below `pivot` (in `moved`) turned
// by the angle about x round the pivot's bind place.
std::vector<vec3> bent(const Built& b, const std::string& part, std::string_view pivot, const std::vector<int>& moved,
                       float angle) {
    const auto& mesh = *prim(b, part).mesh;
    const vec3 centre = bindOf(b, pivot);
    const float c = std::cos(angle), s = std::sin(angle);
    std::vector<vec3> out;
    for (std::size_t v = 0; v < mesh.points.size(); ++v) {
        const vec3 q = mesh.points[v] - centre;
        const vec3 turned = centre + vec3(q.x, c * q.y - s * q.z, s * q.y + c * q.z);
        vec3 p(0);
        for (int k = 0; k < 4; ++k) {
            const int joint = mesh.skinning->jointIndices[v * 4 + k];
            const float w = mesh.skinning->jointWeights[v * 4 + k];
            p += w * (std::find(moved.begin(), moved.end(), joint) != moved.end() ? turned : mesh.points[v]);
        }
        out.push_back(p);
    }
    return out;
}

// The number of separate surfaces in a part: triangles joined by shared places (grid seams and
// poles repeat a place under several vertex indices).
std::size_t surfacesOf(const platform::UsdMesh& mesh) {
    std::map<std::tuple<float, float, float>, std::size_t> places;
    std::vector<std::size_t> place(mesh.points.size());
    for (std::size_t v = 0; v < mesh.points.size(); ++v) {
        const vec3 p = mesh.points[v];
        place[v] = places.emplace(std::make_tuple(p.x, p.y, p.z), places.size()).first->second;
    }
    std::vector<std::size_t> parent(places.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const std::function<std::size_t(std::size_t)> root = [&](std::size_t i) {
        return parent[i] == i ? i : parent[i] = root(parent[i]);
    };
    const auto& f = mesh.faceVertexIndices;
    for (std::size_t i = 0; i + 2 < f.size(); i += 3) {
        parent[root(place[static_cast<std::size_t>(f[i + 1])])] = root(place[static_cast<std::size_t>(f[i])]);
        parent[root(place[static_cast<std::size_t>(f[i + 2])])] = root(place[static_cast<std::size_t>(f[i])]);
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < parent.size(); ++i) count += root(i) == i;
    return count;
}

// Each leg is one skin from the body to the paw whose weights run smoothly over the knee and the
// ankle: bent 60 degrees there, no edge tears and the stretched side folds nowhere, so the joint
// shows no crease.
TEST(DogModels, LegsAreOneSkinThatBendsWithoutCreases) {
    static const char* legs[] = {"Coat_LegFL", "Coat_LegFR", "Coat_LegHL", "Coat_LegHR"};
    for (const Built& b : built()) {
        const std::string id(rawValue(b.breed->breed));
        for (int leg = 0; leg < 4; ++leg) {
            const auto& mesh = *prim(b, legs[leg]).mesh;
            EXPECT_EQ(surfacesOf(mesh), 1u) << id << " " << legs[leg];
            const std::string hip = "spine/" + std::string(DogSkinFormat::hipNames[leg]);
            const int knee = 6 + 3 * leg, ankle = knee + 1;
            for (const auto& [pivot, moved] : std::vector<std::pair<std::string, std::vector<int>>>{
                     {hip + "/knee", {knee, ankle}}, {hip + "/knee/ankle", {ankle}}}) {
                const std::vector<vec3> p = bent(b, legs[leg], pivot, moved, 1.0472f);
                const auto& f = mesh.faceVertexIndices;
                std::size_t torn = 0, folded = 0;
                for (std::size_t i = 0; i + 2 < f.size(); i += 3) {
                    const auto a = static_cast<std::size_t>(f[i]), c = static_cast<std::size_t>(f[i + 1]),
                               d = static_cast<std::size_t>(f[i + 2]);
                    for (auto [u, v] : {std::pair{a, c}, std::pair{c, d}, std::pair{d, a}}) {
                        const float rest = glm::length(mesh.points[u] - mesh.points[v]);
                        if (rest > 1e-6f && glm::length(p[u] - p[v]) > 2.5f * rest) ++torn;
                    }
                    const vec3 n0 = glm::cross(mesh.points[c] - mesh.points[a], mesh.points[d] - mesh.points[a]);
                    const vec3 n1 = glm::cross(p[c] - p[a], p[d] - p[a]);
                    // The lower leg swings back: the front of the joint is stretched, and there the skin
                    // must stay smooth (the compressed back may bunch up as skin does).
                    const bool stretched = mesh.points[a].z > bindOf(b, pivot).z;
                    if (stretched && glm::length(n0) > 1e-9f && glm::dot(n0, n1) < 0.0f) ++folded;
                }
                EXPECT_EQ(torn, 0u) << id << " " << legs[leg] << " bent at " << pivot;
                EXPECT_EQ(folded, 0u) << id << " " << legs[leg] << " bent at " << pivot;
            }
        }
    }
}

// The neck is no tube stuck into the body and the head: its first ring of vertices lies on the
// body's skin and its last on the head's, with their shading normals, so no ring shows.
TEST(DogModels, NeckMeetsBodyAndHeadWithoutARing) {
    for (const Built& b : built()) {
        const std::string id(rawValue(b.breed->breed));
        const auto& neck = *prim(b, "Coat_Neck").mesh;
        const auto& bodyMesh = *prim(b, "Coat_Body").mesh;
        const auto& headMesh = *prim(b, "Coat_Head").mesh;
        const auto nearestNormal = [](const platform::UsdMesh& mesh, vec3 p) {
            std::size_t best = 0;
            for (std::size_t v = 1; v < mesh.points.size(); ++v)
                if (glm::length(mesh.points[v] - p) < glm::length(mesh.points[best] - p)) best = v;
            return mesh.normals[best];
        };
        // The first and last rings: the vertices nearest the body and the head ends of the chart.
        float top = -1e9f, bottom = 1e9f;
        for (const glm::vec2& st : neck.st) top = std::max(top, st.y), bottom = std::min(bottom, st.y);
        std::size_t checked = 0;
        for (std::size_t v = 0; v < neck.points.size(); ++v) {
            const bool atBody = neck.st[v].y == top, atHead = neck.st[v].y == bottom;
            if (!atBody && !atHead) continue;
            ++checked;
            const vec3 p = neck.points[v];
            EXPECT_LT(distanceToMesh(b, atBody ? "Coat_Body" : "Coat_Head", p), 2e-3f) << id << " vertex " << v;
            EXPECT_GT(glm::dot(neck.normals[v], nearestNormal(atBody ? bodyMesh : headMesh, p)), 0.8f)
                << id << " vertex " << v;
        }
        EXPECT_GT(checked, 40u) << id;
    }
}

// Paws of a dog's proportion: a footprint well inside the leg's length, a little wider than the
// leg above it, and a sole on the rig's ground under the ankle.
TEST(DogModels, PawsHaveADogsProportion) {
    static const char* legs[] = {"Coat_LegFL", "Coat_LegFR", "Coat_LegHL", "Coat_LegHR"};
    static const char* paws[] = {"Coat_PawFL", "Coat_PawFR", "Coat_PawHL", "Coat_PawHR"};
    for (const Built& b : built()) {
        const std::string id(rawValue(b.breed->breed));
        for (int leg = 0; leg < 4; ++leg) {
            const std::string hip = "spine/" + std::string(DogSkinFormat::hipNames[leg]);
            const vec3 ankle = bindOf(b, hip + "/knee/ankle");
            vec3 lo(1e9f), hi(-1e9f);
            for (const vec3& p : points(b, paws[leg])) lo = glm::min(lo, p), hi = glm::max(hi, p);
            const float length = bindOf(b, hip).y - lo.y;
            float ankleWidth = 0;
            for (const vec3& p : points(b, legs[leg]))
                if (std::abs(p.y - (ankle.y + 0.06f * length)) < 0.02f * length)
                    ankleWidth = std::max(ankleWidth, 2.0f * std::abs(p.x - ankle.x));
            EXPECT_LT(hi.z - lo.z, 0.5f * length) << id << " " << paws[leg];
            EXPECT_LT(hi.x - lo.x, 0.4f * length) << id << " " << paws[leg];
            EXPECT_GT(hi.x - lo.x, 1.15f * ankleWidth) << id << " " << paws[leg];
            const Rest::Carrier carrier = Rest::paw(*b.breed);
            EXPECT_NEAR(lo.y, ankle.y + carrier.position.y - carrier.scale.y, 0.05f * carrier.scale.y) << id;
        }
    }
}

// The golden's marks of form beside the labrador's smooth coat: the chest ruff makes the neck
// wider although the golden's head is narrower, the legs carry a fringe behind and the tail a plume.
TEST(DogModels, TheGoldenIsFeatheredWhereTheLabradorIsSmooth) {
    const auto find = [](DogBreed breed) -> const Built& {
        return *std::find_if(built().begin(), built().end(), [&](const Built& b) { return b.breed->breed == breed; });
    };
    const Built &golden = find(DogBreed::goldenRetriever), &labrador = find(DogBreed::labrador);
    const auto extent = [](const std::vector<vec3>& p, int axis, float yFrom, float yTo) {
        float lo = 1e9f, hi = -1e9f;
        for (const vec3& q : p)
            if (q.y >= yFrom && q.y <= yTo) lo = std::min(lo, q[axis]), hi = std::max(hi, q[axis]);
        return hi - lo;
    };
    const auto chest = [&](const Built& b) { return extent(points(b, "Coat_Neck"), 0, -1e9f, 1e9f); };
    EXPECT_GT(chest(golden), chest(labrador));
    // The fore leg's forearm, seen from the side against from the front.
    const auto fringe = [&](const Built& b) {
        const float knee = bindOf(b, "spine/foreLHip/knee").y, ankle = bindOf(b, "spine/foreLHip/knee/ankle").y;
        const float from = ankle + 0.3f * (knee - ankle), to = ankle + 0.8f * (knee - ankle);
        return extent(points(b, "Coat_LegFL"), 2, from, to) / extent(points(b, "Coat_LegFL"), 0, from, to);
    };
    EXPECT_GT(fringe(golden), 1.2f * fringe(labrador));
    const auto plume = [](const Built& b) {
        const auto& r = b.model.entry.tailRadii;
        return *std::max_element(r.begin(), r.end()) / static_cast<float>(b.breed->tailWidth);
    };
    EXPECT_GT(plume(golden), 1.6f * plume(labrador));
}

// The low breeds' build: the corgi's and the dachshund's chest is a keel, the body's deepest part,
// hanging low between the short fore legs, with the belly tucked up behind it towards the hind legs;
// the chest hangs nearer the ground, for the withers' height, than the labrador's; the dachshund is
// long for its height. Measured on the body's underline along the middle, from the paws' soles.
TEST(DogModels, TheLowBreedsHaveADeepChestAndATuckUp) {
    struct Build {
        float chest, loin, lowest, withers, length;
    };
    const auto measure = [](DogBreed id) {
        const Built& b =
            *std::find_if(built().begin(), built().end(), [&](const Built& x) { return x.breed->breed == id; });
        float ground = 1e9f;
        for (const vec3& p : points(b, "Coat_PawFL")) ground = std::min(ground, p.y);
        const float shoulder = bindOf(b, "spine/foreLHip").z, hip = bindOf(b, "spine/hindLHip").z;
        const float width = static_cast<float>(b.breed->bodyWidth), span = shoulder - hip;
        Build m{1e9f, 1e9f, 1e9f, -1e9f, 0};
        float front = -1e9f, back = 1e9f;
        for (const vec3& p : points(b, "Coat_Body")) {
            front = std::max(front, p.z), back = std::min(back, p.z);
            if (std::abs(p.x) > 0.25f * width) continue;
            const float y = p.y - ground;
            m.lowest = std::min(m.lowest, y);
            if (p.z > shoulder - 0.25f * span && p.z < shoulder + 0.05f * span) m.chest = std::min(m.chest, y);
            if (p.z > hip + 0.12f * span && p.z < hip + 0.35f * span) m.loin = std::min(m.loin, y);
            if (std::abs(p.z - shoulder) < 0.1f * span) m.withers = std::max(m.withers, y);
        }
        m.length = front - back;
        return m;
    };
    const Build labrador = measure(DogBreed::labrador);
    for (const DogBreed id : {DogBreed::corgi, DogBreed::dachshund}) {
        SCOPED_TRACE(std::string(rawValue(id)));
        const Build m = measure(id);
        const float depth = m.withers - m.chest;
        EXPECT_LT(m.chest, m.lowest + 0.03f * depth);
        EXPECT_GT(m.loin - m.chest, 0.12f * depth);
        EXPECT_LT(m.chest / m.withers, 0.8f * labrador.chest / labrador.withers);
        if (id == DogBreed::dachshund) {
            EXPECT_GT(m.length / m.withers, 2.2f);
        }
    }
}

// The corgi's foxy head: its muzzle narrows towards the nose, more than the labrador's blunt one.
// Its width near the tip against its width where it leaves the skull.
TEST(DogModels, TheCorgisMuzzleTapersToTheNose) {
    const auto taper = [](DogBreed id) {
        const Built& b =
            *std::find_if(built().begin(), built().end(), [&](const Built& x) { return x.breed->breed == id; });
        const auto& p = points(b, "Coat_Muzzle");
        float back = 1e9f, front = -1e9f;
        for (const vec3& q : p) back = std::min(back, q.z), front = std::max(front, q.z);
        const auto width = [&](float at) {
            const float z = back + at * (front - back);
            float w = 0;
            for (const vec3& q : p)
                if (std::abs(q.z - z) < 0.04f * (front - back)) w = std::max(w, 2.0f * std::abs(q.x));
            return w;
        };
        return width(0.85f) / width(0.3f);
    };
    EXPECT_LT(taper(DogBreed::corgi), 0.85f * taper(DogBreed::labrador));
}

// The golden's coat is lighter and creamier underneath: the body chart's belly rows against its
// back rows, in luminance and in blue against red.
TEST(DogModels, TheGoldensCoatIsLighterUnderneath) {
    const platform::RGBA8Image atlas = DogModels::paintAtlas(DogAppearance::coat("golden-retriever", "golden"));
    const auto rows = [&](float fromAngle, float toAngle) {
        const int n = 512 - 12;
        glm::dvec3 sum(0.0);
        for (int r = 0; r < n; ++r) {
            const float angle = static_cast<float>(r) / static_cast<float>(n - 1);
            if (angle < fromAngle || angle > toAngle) continue;
            for (int c = 0; c < n; ++c) {
                const std::uint8_t* p = atlas.pixel(6 + c, 6 + r);
                sum += glm::dvec3(p[0], p[1], p[2]);
            }
        }
        return sum;
    };
    const auto luminance = [](glm::dvec3 c) { return 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z; };
    const glm::dvec3 under = rows(0.8f, 0.92f) / 0.12, back = rows(0.15f, 0.35f) / 0.2;
    EXPECT_GT(luminance(under), 1.3 * luminance(back));
    EXPECT_GT(under.z / under.x, 1.3 * back.z / back.x);
}

TEST(DogModels, TwoRunsGiveTheSameBytes) {
    const DogMorphology& corgi = DogMorphology::find(DogBreed::corgi);
    const auto first = DogModels::buildBreed(corgi), second = DogModels::buildBreed(corgi);
    EXPECT_EQ(platform::Usda::write(first.layer), platform::Usda::write(second.layer));
    DogSkinManifest a, c;
    a.version = c.version = 1;
    a.breeds["corgi"] = first.entry;
    c.breeds["corgi"] = second.entry;
    EXPECT_EQ(DogModels::manifestText(a), DogModels::manifestText(c));
    const CatCoat coat = DogAppearance::coat("corgi", "tricolor");
    EXPECT_EQ(DogModels::paintAtlas(coat).pixels, DogModels::paintAtlas(coat).pixels);
}

} // namespace
} // namespace tumbletoe
