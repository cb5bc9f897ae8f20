#pragma once

#include "platform/scene/MeshArrays.h"
#include "platform/scene/SceneMath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// One part of a mesh before it becomes a MeshResource: its vertex data, the name it is known by and
// the material slot (of the model that shows the mesh) all its faces use.
struct MeshDescriptor : MeshArrays {
    std::string name;
    std::uint32_t materialIndex = 0;

    MeshDescriptor() = default;
    explicit MeshDescriptor(std::string name) : name(std::move(name)) {}
    MeshDescriptor(std::string name, MeshArrays arrays) : MeshArrays(std::move(arrays)), name(std::move(name)) {}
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
    // A descriptor as the resource keeps it, with the bounds of its positions.
    struct Part : MeshArrays {
        std::string id;
        std::uint32_t materialIndex = 0;
        BoundingBox bounds;
    };

    // Validates every descriptor (validationProblem, with the skeleton's joint count) and throws
    // MeshGenerationError naming the descriptor and its problem; nothing is made then.
    static std::shared_ptr<MeshResource> generate(const MeshDescriptor& descriptor);
    static std::shared_ptr<MeshResource> generate(const std::vector<MeshDescriptor>& descriptors,
                                                  std::optional<MeshSkeleton> skeleton = std::nullopt);
    // A box centred on the origin with the given edge lengths; cornerRadius (clamped to half the
    // smallest edge) rounds its edges and corners.
    static std::shared_ptr<MeshResource> generateBox(glm::vec3 size, float cornerRadius = 0.0f);
    static std::shared_ptr<MeshResource> generateBox(float size, float cornerRadius = 0.0f);
    // A UV sphere centred on the origin (48 segments round, 32 from pole to pole; UvSphere with its
    // seam on -x). Texture coordinate u runs once round from -x through +z, v is 1 at the north
    // pole (+y) and 0 at the south pole, so a picture's top row wraps the north pole.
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
