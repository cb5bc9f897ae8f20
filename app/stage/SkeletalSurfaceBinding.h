#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class Entity;
}

// Checks skinned surfaces imported from a scene file against the catalogue that ships with the
// model (its parts with exact triangle counts and its joints with parent indices) and maps every
// surface's joints onto the catalogue's joint list. Any mismatch is one Problem with a fixed
// English message; nothing is bound half-way. Pure functions: they run on the caller's thread.
namespace tumbletoe::SkeletalSurfaceBinding {

// A catalogue part: a surface name and its exact triangle count.
struct Part {
    std::string name;
    std::int64_t triangles = 0;
    bool operator==(const Part&) const = default;
};

// A catalogue joint: a leaf name or a path, and the index of its parent in the catalogue's joint
// list (-1 for a root).
struct Joint {
    std::string name;
    std::int64_t parent = -1;
    bool operator==(const Joint&) const = default;
};

// Both read from a JSON object with the keys "name" (a string) and "triangles" or "parent" (a
// whole number that fits a signed 64-bit integer; a whole number written with a fraction, 3.0,
// counts). A missing key throws nlohmann::json::out_of_range, a value of another type (null,
// a Boolean, a fraction, a string for a number) nlohmann::json::type_error, and a number outside
// the 64-bit range nlohmann::json::out_of_range: never a wrapped or truncated value.
void from_json(const nlohmann::json& object, Part& part);
void from_json(const nlohmann::json& object, Joint& joint);

// One imported skinned model as inspect sees it.
struct Surface {
    std::string name;
    std::optional<std::string> partName; // the catalogue part the caller assigns it to
    std::vector<std::string> jointNames; // the skeleton's joints, in the mesh's order
    std::int64_t transformCount = 0;     // joint transforms the mesh carries
    std::int64_t triangleCount = 0;
    std::int64_t materialCount = 0; // material slots the mesh expects
    bool operator==(const Surface&) const = default;
};

// A failure of inspect or resolve. The reason is also what(); surfaceIndex is the offending
// surface's place in the list given to resolve, absent for a problem of the whole group or of
// inspect.
class Problem : public std::exception {
public:
    explicit Problem(std::string reason, std::optional<std::size_t> surfaceIndex = std::nullopt)
        : reason(std::move(reason)), surfaceIndex(surfaceIndex) {}
    const char* what() const noexcept override { return reason.c_str(); }

    std::string reason;
    std::optional<std::size_t> surfaceIndex;
};

// How a group binds: combined when it is one unnamed surface carrying the whole model; for each
// surface in the order given, the catalogue index of each of its joint names in order.
struct Plan {
    bool combined = false;
    std::vector<std::vector<std::size_t>> jointIndices;
    bool operator==(const Plan&) const = default;
};

// The entity's mesh as one model drawn once. The transform count is that of the skeleton's bind
// transforms (one per joint), not of the entity's jointTransforms, which the owner writes each
// frame and which may be empty until then; a rigid mesh has no joints and no transforms.
// Throws Problem (no surface index) for an entity that is not a model or has no mesh, for an
// invalid part (see modelTriangles), and for a mesh without triangles.
Surface inspect(const platform::Entity& entity, std::optional<std::string> partName);

// What inspect reads of one mesh part: the number of its triangle indices and its material slot.
struct PartBuffer {
    std::uint64_t indexCount = 0;
    std::uint64_t materialIndex = 0;
};

// The triangles of one model: every part needs at least one index, a multiple of three, and a
// material index below expectedMaterialCount; the parts' triangles are summed in checked 64-bit
// arithmetic, so a sum past the signed 64-bit range is an invalid buffer rather than a wrapped
// count. A model of no triangles is empty. Throws Problem.
std::int64_t modelTriangles(const std::vector<PartBuffer>& parts, std::uint64_t expectedMaterialCount);

// Checks the surfaces against the catalogue, every check in a fixed order with the first failure
// thrown as a Problem: the catalogue's inventory and parent order, a non-empty group, then each
// surface's geometry, joints and transforms, joint mapping, parents, completeness (combined) and
// part name (named), and finally the group's triangle total, joint coverage and part-by-part
// geometry (named).
Plan resolve(const std::vector<Part>& parts, const std::vector<Joint>& joints, const std::vector<Surface>& surfaces);

} // namespace tumbletoe::SkeletalSurfaceBinding
