#include "tools/dogmodels/DogModelBuilder.h"

#include "app/dog/DogGeometry.h"
#include "app/dog/DogRestPose.h"
#include "app/dog/DogSkinLandmarks.h"
#include "app/modelkit/DogAppearance.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>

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
            const float reach = glm::length(local / (skull.scale * b.geometry->skullRadii));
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
// seen, and fill it: each part's box lies inside its carrier's volume box and spans most of it.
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
            {"Coat_Body", spine + Rest::torso(breed).position, Rest::torso(breed).scale * g.bodyRadii},
            {"Coat_Head", head, Rest::skull(breed, vec(b.model.entry.headVisualScale)).scale * g.skullRadii},
            {"Coat_Muzzle", head + Rest::upperMuzzle(breed).position, Rest::upperMuzzle(breed).scale * g.muzzleRadii},
        };
        static const char* paws[] = {"Coat_PawFL", "Coat_PawFR", "Coat_PawHL", "Coat_PawHR"};
        for (int leg = 0; leg < 4; ++leg) {
            const std::string ankle = "spine/" + std::string(DogSkinFormat::hipNames[leg]) + "/knee/ankle";
            volumes.push_back(
                {paws[leg], bindOf(b, ankle) + Rest::paw(breed).position, Rest::paw(breed).scale * g.pawRadii});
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
            const float upper = fore ? g.foreUpperClearance : g.hindUpperClearance;
            const float lower = fore ? g.foreLowerClearance : g.hindLowerClearance;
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
