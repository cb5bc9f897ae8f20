#pragma once

#include "platform/scene/SceneMath.h"

#include <glm/ext/vector_uint4_sized.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Vertex data of one mesh part before it becomes a MeshResource. Each vertex has one position, one
// normal and one texture coordinate; the primitive is a triangle list (three indices a triangle,
// counter-clockwise seen from the front). All faces use the material slot materialIndex of the
// model that shows the mesh.
struct MeshDescriptor {
    std::string name;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> textureCoordinates;
    std::vector<std::uint32_t> triangleIndices;
    std::uint32_t materialIndex = 0;

    // Skinning, optional: per vertex up to four joint indices (into the skeleton's joint list) and
    // their weights. Both empty for a rigid mesh.
    std::vector<glm::u16vec4> jointIndices;
    std::vector<glm::vec4> jointWeights;

    MeshDescriptor() = default;
    explicit MeshDescriptor(std::string name) : name(std::move(name)) {}

    std::size_t triangleCount() const { return triangleIndices.size() / 3; }

    // The first problem that makes the data unusable, or nothing: no vertices, counts of normals,
    // texture coordinates or skinning data that differ from the position count, an index count that
    // is zero or not a multiple of three, an index past the last vertex, any component that is not
    // finite, or a joint index past jointCount (when skinned).
    std::optional<std::string> validationProblem(std::size_t jointCount = 0) const;
};

struct MeshGenerationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The skeleton a skinned mesh is bound to: joint names (paths such as "spine/head"), each joint's
// parent (-1 for a root; parents come before their children) and its inverse bind matrix (model
// space to joint space).
struct MeshSkeleton {
    std::string id;
    std::vector<std::string> jointNames;
    std::vector<int> parentIndices;
    std::vector<glm::mat4> inverseBindPoseMatrices;
};

// An immutable mesh shared by every model that shows it. The renderer keeps one GPU copy per
// resource.
class MeshResource {
public:
    struct Part {
        std::string id;
        std::uint32_t materialIndex = 0;
        std::vector<glm::vec3> positions;
        std::vector<glm::vec3> normals;
        std::vector<glm::vec2> textureCoordinates;
        std::vector<std::uint32_t> triangleIndices;
        std::vector<glm::u16vec4> jointIndices;
        std::vector<glm::vec4> jointWeights;
        BoundingBox bounds;
    };

    // Validates every descriptor and throws MeshGenerationError naming the descriptor and its
    // problem; nothing is made then.
    static std::shared_ptr<MeshResource> generate(const MeshDescriptor& descriptor);
    static std::shared_ptr<MeshResource> generate(const std::vector<MeshDescriptor>& descriptors,
                                                  std::optional<MeshSkeleton> skeleton = std::nullopt);
    // A box centred on the origin with the given edge lengths; cornerRadius (clamped to half the
    // smallest edge) rounds its edges and corners.
    static std::shared_ptr<MeshResource> generateBox(glm::vec3 size, float cornerRadius = 0.0f);
    static std::shared_ptr<MeshResource> generateBox(float size, float cornerRadius = 0.0f);
    // A UV sphere centred on the origin (48 segments round, 32 from pole to pole). Texture
    // coordinate u runs once round from -x through +z, v is 1 at the north pole (+y) and 0 at
    // the south pole, so a picture's top row wraps the north pole.
    static std::shared_ptr<MeshResource> generateSphere(float radius);

    const std::string& name() const { return name_; }
    const std::vector<Part>& parts() const { return parts_; }
    const std::optional<MeshSkeleton>& skeleton() const { return skeleton_; }
    BoundingBox bounds() const { return bounds_; }
    std::size_t triangleCount() const { return triangleCount_; }
    // One more than the largest material index of the parts.
    std::size_t expectedMaterialCount() const { return expectedMaterialCount_; }
    std::uint64_t identifier() const { return identifier_; }

    MeshResource(std::string name, std::vector<Part> parts, std::optional<MeshSkeleton> skeleton);

private:
    std::string name_;
    std::vector<Part> parts_;
    std::optional<MeshSkeleton> skeleton_;
    BoundingBox bounds_;
    std::size_t triangleCount_ = 0;
    std::size_t expectedMaterialCount_ = 0;
    std::uint64_t identifier_ = 0;
};

} // namespace platform
