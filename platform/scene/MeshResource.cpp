/*
 * Turns descriptors into shared meshes. The box and sphere generators fill a descriptor and hand
 * it to generate, which checks the skeleton first and then the descriptors before it builds parts;
 * a failure throws before a resource exists. The constructor then derives bounds, triangle count
 * and material count from the parts and takes the next identifier.
 */
#include "platform/scene/MeshResource.h"

#include "platform/scene/UvSphere.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace platform {

namespace {

// Atomic, so that meshes made on several threads at once still get different identifiers. Counting
// starts at 1, which leaves 0 to the member's initial value.
std::atomic<std::uint64_t> nextIdentifier{1};

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// Nothing is validated here; that is generate's work. Bounds are computed afresh from the
// positions, so whatever a caller left in part.bounds is replaced, and parts taken from another
// resource can be passed in again.
MeshResource::MeshResource(std::string name, std::vector<Part> parts, std::optional<MeshSkeleton> skeleton)
    : name_(std::move(name)), parts_(std::move(parts)), skeleton_(std::move(skeleton)), identifier_(nextIdentifier++) {
    for (Part& part : parts_) {
        part.bounds = {};
        for (const glm::vec3& p : part.positions) part.bounds.add(p);
        bounds_ = bounds_.unioned(part.bounds);
        triangleCount_ += part.triangleIndices.size() / 3;
        // A lone part with material index 3 gives a count of 4: slots below the largest index
        // count even when no part uses them.
        expectedMaterialCount_ = std::max<std::size_t>(expectedMaterialCount_, part.materialIndex + 1);
    }
}

std::shared_ptr<MeshResource> MeshResource::generate(const MeshDescriptor& descriptor) {
    return generate(std::vector<MeshDescriptor>{descriptor});
}

std::shared_ptr<MeshResource> MeshResource::generate(const std::vector<MeshDescriptor>& descriptors,
                                                     std::optional<MeshSkeleton> skeleton) {
    if (descriptors.empty()) throw MeshGenerationError("A mesh needs at least one part.");
    std::size_t jointCount = 0;
    if (skeleton) {
        jointCount = skeleton->jointNames.size();
        if (skeleton->parentIndices.size() != jointCount || skeleton->inverseBindPoseMatrices.size() != jointCount)
            throw MeshGenerationError("The skeleton " + skeleton->id +
                                      " does not give every joint a parent and a bind pose.");
        // Joint 0 can therefore only be a root, and no joint can be its own ancestor. One pass in
        // list order finds a parent handled before its children.
        for (std::size_t j = 0; j < jointCount; ++j)
            if (skeleton->parentIndices[j] >= static_cast<int>(j) || skeleton->parentIndices[j] < -1)
                throw MeshGenerationError("The skeleton " + skeleton->id + " lists a joint before its parent.");
    }
    std::vector<Part> parts;
    parts.reserve(descriptors.size());
    for (const MeshDescriptor& d : descriptors) {
        if (auto problem = validationProblem(d, jointCount))
            throw MeshGenerationError("The mesh " + d.name + " could not be made: " + *problem + ".");
        // Without a skeleton the joint count is 0, so validationProblem has already refused any
        // weight other than zero. This catches skinning data whose weights are all zero.
        if (!skeleton && !d.jointIndices.empty())
            throw MeshGenerationError("The mesh " + d.name + " could not be made: it is skinned without a skeleton.");
        // Only the MeshArrays base of the descriptor is copied into the part; name and material
        // index are passed separately, and the constructor fills the empty bounds.
        parts.push_back(Part{d, d.name, d.materialIndex, {}});
    }
    return std::make_shared<MeshResource>(descriptors.front().name, std::move(parts), std::move(skeleton));
}

std::shared_ptr<MeshResource> MeshResource::generateBox(float size, float cornerRadius) {
    return generateBox(glm::vec3(size), cornerRadius);
}

// Each face is a grid whose points are pushed out from an inner box by the corner radius, which
// rounds the edges and corners; with no radius the faces are flat quads.
std::shared_ptr<MeshResource> MeshResource::generateBox(glm::vec3 size, float cornerRadius) {
    if (!finite(size) || size.x <= 0.0f || size.y <= 0.0f || size.z <= 0.0f)
        throw MeshGenerationError("A box needs three positive edge lengths.");
    const glm::vec3 half = size * 0.5f;
    // A size of (2, 1, 4) has half edges 1, 0.5 and 2, so a radius of 0.8 becomes 0.5. The inner
    // box is then flat in y but never turned inside out.
    const float radius =
        std::isfinite(cornerRadius) ? std::clamp(cornerRadius, 0.0f, std::min({half.x, half.y, half.z})) : 0.0f;
    const glm::vec3 inner = half - glm::vec3(radius);
    const int segments = radius > 0.0f ? 4 : 0; // per rounded edge
    MeshDescriptor d("box");
    // Each row holds the face normal, the u axis and the v axis, with u cross v equal to the
    // normal. The winding of the triangles below depends on that; a row that breaks it would show
    // its face from the inside.
    const glm::vec3 axes[6][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    // Parameter values across a face: the corner band (angles 0..90 degrees) at each end and the
    // flat span between; a value is (position along the inner box in -1..1, angle share in -1..1).
    std::vector<std::pair<float, float>> params;
    if (segments == 0) {
        params = {{-1.0f, 0.0f}, {1.0f, 0.0f}};
    } else {
        // Four segments give five angle shares at either end, -1 to -0.25 and 0, then 0 to 1. That
        // makes ten values, or 100 vertices a face, and the flat span lies between the two zero
        // shares.
        for (int i = 0; i <= segments; ++i) params.push_back({-1.0f, -1.0f + float(i) / float(segments)});
        for (int i = 0; i <= segments; ++i) params.push_back({1.0f, float(i) / float(segments)});
    }
    const int n = static_cast<int>(params.size());
    constexpr float quarterTurn = std::numbers::pi_v<float> / 2.0f;
    for (const auto& face : axes) {
        const glm::vec3 normalAxis = face[0], uAxis = face[1], vAxis = face[2];
        // Faces share no vertices, so each can have its own normals and texture coordinates; its
        // indices start at this offset.
        const std::uint32_t base = static_cast<std::uint32_t>(d.positions.size());
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const float ui = params[i].first, ua = params[i].second * quarterTurn;
                const float vj = params[j].first, va = params[j].second * quarterTurn;
                // Direction of the rounding: tilt the face normal by the two band angles.
                glm::vec3 direction = normalAxis * (std::cos(ua) * std::cos(va)) + uAxis * std::sin(ua) * std::cos(va) +
                                      vAxis * std::sin(va);
                direction = glm::normalize(direction);
                // The axes may point the negative way, so the extent is taken as an absolute value
                // and the sign comes from the axis itself.
                glm::vec3 core = normalAxis * glm::abs(glm::dot(normalAxis, inner)) +
                                 uAxis * (ui * glm::abs(glm::dot(uAxis, inner))) +
                                 vAxis * (vj * glm::abs(glm::dot(vAxis, inner)));
                glm::vec3 position = core + direction * radius;
                if (radius == 0.0f) direction = normalAxis;
                d.positions.push_back(position);
                d.normals.push_back(direction);
                // Texture coordinates are projected straight onto the face from the whole box,
                // rounding included: 0.5 along an axis with half edge 1 gives 0.75.
                const float u = glm::dot(position, uAxis) / glm::abs(glm::dot(uAxis, half)) * 0.5f + 0.5f;
                const float v = glm::dot(position, vAxis) / glm::abs(glm::dot(vAxis, half)) * 0.5f + 0.5f;
                d.textureCoordinates.push_back({u, v});
            }
        }
        for (int j = 0; j + 1 < n; ++j) {
            for (int i = 0; i + 1 < n; ++i) {
                // Corners a and b lie on one row, c and e above them on the next. In a 2 by 2 grid
                // the triangles are 0, 1, 3 and 0, 3, 2, counter-clockwise seen from outside.
                std::uint32_t a = base + j * n + i, b = a + 1, c = a + n, e = c + 1;
                d.triangleIndices.insert(d.triangleIndices.end(), {a, b, e, a, e, c});
            }
        }
    }
    return generate(d);
}

std::shared_ptr<MeshResource> MeshResource::generateSphere(float radius) {
    if (!std::isfinite(radius) || radius <= 0.0f) throw MeshGenerationError("A sphere needs a positive radius.");
    return generate(MeshDescriptor("sphere", UvSphere{.radius = radius, .seam = UvSphere::Seam::minusX}.arrays()));
}

} // namespace platform
