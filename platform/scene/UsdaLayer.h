#pragma once

#include "platform/scene/SceneMath.h"
#include "platform/scene/UsdzArchive.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The text layer of our scene files, as a plain description: what the scene generator builds and
// writes, and what the importer reads back before it makes entities of it. The accepted text is the
// subset below and nothing else; anything outside it is refused with the line it stands on.
//
//   layer      := "#usda 1.0" [ "(" layerMeta* ")" ] prim*
//   layerMeta  := "defaultPrim" "=" string | "upAxis" "=" "\"Y\"" | "metersPerUnit" "=" number
//               | "doc" "=" string | string
//   prim       := "def" type string [ "(" primMeta* ")" ] "{" ( property | prim )* "}"
//   type       := "Xform" | "Scope" | "SkelRoot" | "Mesh" | "Skeleton" | "Material"
//                 ("GeomSubset" in a Mesh only)
//   primMeta   := "kind" "=" string | ["prepend"] "apiSchemas" "=" "[" string, ... "]" | "doc" "=" string
//   property   := ["uniform"] valueType name "=" value [ "(" attrMeta* ")" ] | "rel" name "=" "<" path ">"
//   attrMeta   := "interpolation" "=" "\"vertex\"" | "elementSize" "=" integer
//
// Properties, by prim (each at most once, each with a value, the type exactly as written):
//   Xform, SkelRoot, Mesh, Skeleton: double3 xformOp:translate, quatf xformOp:orient (w, x, y, z;
//     any length above 1e-6: the rotation is its direction), float3 xformOp:scale, token[]
//     xformOpOrder naming the ops that are given, in the order translate, orient, scale (the
//     entity's scale, then rotation, then translation).
//   Mesh: point3f[] points, normal3f[] normals, texCoord2f[] primvars:st (normals and st one per
//     point: interpolation "vertex"), int[] faceVertexCounts (all 3: triangles only),
//     int[] faceVertexIndices, and for a skinned mesh int[] primvars:skel:jointIndices and
//     float[] primvars:skel:jointWeights (elementSize 1 to 4 values per point, interpolation
//     "vertex") with rel skel:skeleton naming a Skeleton prim by its absolute path. A Mesh's only
//     children are GeomSubsets.
//   GeomSubset: int[] indices (face numbers), token familyName = "materialBind", optionally
//     token elementType = "face". Subsets are the mesh's material slots in order; when a mesh has
//     any, every face belongs to exactly one.
//   Skeleton: token[] joints (paths such as "spine/head"; a joint's parent path comes before it),
//     matrix4d[] bindTransforms (joint to model space) and matrix4d[] restTransforms (joint to
//     parent joint), one each per joint. A Skeleton has no children.
//   Scope: no properties.
//   Material: constant inputs only, each optional: color3f inputs:diffuseColor (default 0.18 grey),
//     float inputs:roughness (0.5), float inputs:metallic (0), color3f inputs:emissiveColor (black);
//     every value from 0 to 1. A Material has no transform and no children.
//   Mesh and GeomSubset: rel material:binding naming a Material prim by its absolute path. A
//     subset's binding is its slot's material; a slot without one takes the mesh's.
// Comments run from "#" to the end of the line. Names are identifiers ([A-Za-z_][A-Za-z0-9_]*),
// unique among siblings; prims nest at most maximumDepth (64) deep (a top-level prim is 1 deep; a
// Mesh's GeomSubsets are part of the mesh and add no depth). Numbers must be finite and fit their
// type, and every number that becomes a float must fit a float: translations, the matrices of a
// skeleton, the inverse of each bind transform, and each joint's rest pose in model space (its
// rest transform after its parents', alone and times its inverse bind matrix). Indices must be in
// range, and the up axis is +y. Matrices are written row by row with the translation in the last
// row.

enum class UsdPrimType { xform, scope, skelRoot, mesh, skeleton, material };

struct UsdXformOps {
    std::optional<glm::dvec3> translate;
    std::optional<glm::quat> orient;
    std::optional<glm::vec3> scale;
    bool operator==(const UsdXformOps&) const = default;
};

struct UsdGeomSubset {
    std::string name;
    std::vector<std::int32_t> indices;
    std::string material = {}; // the bound Material's absolute path; empty: none
    bool operator==(const UsdGeomSubset&) const = default;
};

struct UsdSkinning {
    std::string skeleton; // absolute prim path, e.g. "/Dog/Skeleton"
    int elementSize = 4;
    std::vector<std::int32_t> jointIndices; // elementSize per point
    std::vector<float> jointWeights;        // elementSize per point
    bool operator==(const UsdSkinning&) const = default;
};

struct UsdMesh {
    std::vector<glm::vec3> points;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> st;
    std::vector<std::int32_t> faceVertexCounts;
    std::vector<std::int32_t> faceVertexIndices;
    std::vector<UsdGeomSubset> subsets;
    std::optional<UsdSkinning> skinning;
    std::string material = {}; // the bound Material's absolute path; empty: none
    bool operator==(const UsdMesh&) const = default;
};

struct UsdSkeleton {
    std::vector<std::string> joints;
    std::vector<glm::dmat4> bindTransforms;
    std::vector<glm::dmat4> restTransforms;
    bool operator==(const UsdSkeleton&) const = default;
};

// A material of constant inputs (sRGB colours, as Color takes them).
struct UsdMaterial {
    glm::vec3 diffuseColor{0.18f, 0.18f, 0.18f};
    float roughness = 0.5f;
    float metallic = 0.0f;
    glm::vec3 emissiveColor{0.0f, 0.0f, 0.0f};
    bool operator==(const UsdMaterial&) const = default;
};

struct UsdPrim {
    UsdPrimType type = UsdPrimType::xform;
    std::string name;
    UsdXformOps xform;
    std::optional<UsdMesh> mesh;         // for a Mesh
    std::optional<UsdSkeleton> skeleton; // for a Skeleton
    std::vector<UsdPrim> children;
    std::optional<UsdMaterial> material = std::nullopt; // for a Material
    bool operator==(const UsdPrim&) const = default;
};

struct UsdLayer {
    std::string defaultPrim; // empty: none
    std::optional<double> metersPerUnit;
    std::vector<UsdPrim> prims;
    bool operator==(const UsdLayer&) const = default;
};

namespace Usda {

inline constexpr int maximumDepth = 64;

// Parses and validates a layer; throws SceneFileError ("Line 12: ...") for anything outside the
// subset.
UsdLayer parse(std::string_view text);
// Throws SceneFileError naming the prim and the fault when the layer breaks a rule above.
void validate(const UsdLayer& layer);
// The layer's text; validates first. Numbers are written in their shortest exact form, so parsing
// the text gives the same layer back.
std::string write(const UsdLayer& layer);

// What the importer makes of a layer's values. Validation refuses a layer for which any of these
// is not finite, so on a valid layer they always are.
// The unit rotation of an orientation, normalised in double so that no finite length overflows;
// nothing for a quaternion that is not finite or too short to give a direction.
inline constexpr double minimumOrientationLength = 1e-6;
std::optional<glm::quat> rotation(const glm::quat& orient);
// A joint's inverse bind matrix (model space to joint space).
glm::mat4 inverseBindMatrix(const glm::dmat4& bind);
// A joint's rest transform (relative to its parent joint), without shear.
Transform restTransform(const glm::dmat4& rest);

} // namespace Usda
} // namespace platform
