#include "app/stage/SkeletalSurfaceBinding.h"

#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>

namespace tumbletoe::SkeletalSurfaceBinding {

namespace {

using nlohmann::json;

constexpr std::int64_t maximumPartTriangles = 999'999;
constexpr std::int64_t maximumMaterialSlots = 64;

// A whole number that fits a signed 64-bit integer. nlohmann's own conversion would take a
// Boolean as 0 or 1, cut a fraction and wrap an unsigned value past 2^63 - 1 (so
// 18446744073709551615 would read as a root's -1); none of that may pass here.
std::int64_t wholeNumber(const json& object, const char* key) {
    const json& value = object.at(key);
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const std::uint64_t n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw json::out_of_range::create(406, std::string(key) + " does not fit a signed 64-bit integer", &value);
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d != std::trunc(d))
            throw json::type_error::create(302, std::string(key) + " must be a whole number, but is a fraction",
                                           &value);
        // -2^63 is exact in a double; 2^63 is the first value past the range.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            throw json::out_of_range::create(406, std::string(key) + " does not fit a signed 64-bit integer", &value);
        return static_cast<std::int64_t>(d);
    }
    throw json::type_error::create(302, std::string(key) + " must be a number, but is " + value.type_name(), &value);
}

std::string text(const json& object, const char* key) { return object.at(key).get<std::string>(); }

// Adds in 64 bits; false when the sum would leave the signed range.
bool addChecked(std::int64_t& total, std::int64_t amount) { return !__builtin_add_overflow(total, amount, &total); }

// Plain decimal digits of a count that may pass 64 bits.
std::string decimal(unsigned __int128 n) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return digits;
}

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// The imported name n stands for the catalogue joint named `joint` when it is that name, or a
// path whose last components after a "/" are that name.
bool names(const std::string& n, const std::string& joint) {
    if (n == joint) return true;
    return n.size() > joint.size() && n.compare(n.size() - joint.size(), joint.size(), joint) == 0 &&
           n[n.size() - joint.size() - 1] == '/';
}

void checkInventory(const std::vector<Part>& parts, const std::vector<Joint>& joints) {
    bool valid = !parts.empty();
    std::set<std::string> partNames, jointNames;
    for (const Part& part : parts)
        valid = valid && !part.name.empty() && part.triangles >= 1 && part.triangles <= maximumPartTriangles &&
                partNames.insert(part.name).second;
    for (const Joint& joint : joints) valid = valid && jointNames.insert(joint.name).second;
    if (!valid) throw Problem("The authored surface or joint inventory is invalid.");
}

void checkParentOrder(const std::vector<Joint>& joints) {
    for (std::size_t i = 0; i < joints.size(); ++i)
        if (joints[i].name.empty() || joints[i].parent < -1 || joints[i].parent >= static_cast<std::int64_t>(i))
            throw Problem("The authored skeleton has an invalid parent order.");
}

} // namespace

void from_json(const json& object, Part& part) {
    Part decoded;
    decoded.name = text(object, "name");
    decoded.triangles = wholeNumber(object, "triangles");
    part = std::move(decoded);
}

void from_json(const json& object, Joint& joint) {
    Joint decoded;
    decoded.name = text(object, "name");
    decoded.parent = wholeNumber(object, "parent");
    joint = std::move(decoded);
}

std::int64_t modelTriangles(const std::vector<PartBuffer>& parts, std::uint64_t expectedMaterialCount) {
    std::int64_t sum = 0;
    for (const PartBuffer& part : parts) {
        // count / 3 of any 64-bit count fits the signed range; the sum of several need not.
        const bool valid = part.indexCount >= 1 && part.indexCount % 3 == 0 &&
                           part.materialIndex < expectedMaterialCount &&
                           addChecked(sum, static_cast<std::int64_t>(part.indexCount / 3));
        if (!valid) throw Problem("The imported mesh contains an invalid triangle or material buffer.");
    }
    if (sum < 1) throw Problem("The imported mesh contains an empty or duplicate model.");
    return sum;
}

Surface inspect(const platform::Entity& entity, std::optional<std::string> partName) {
    // A model component without a mesh shows nothing and carries nothing to bind.
    const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity);
    if (!model || !model->model || !model->model->mesh) throw Problem("The imported entity has no model component.");
    const platform::MeshResource& mesh = *model->model->mesh;

    // Our meshes are one model drawn once: the mesh's parts are the model's parts, its one
    // instance adds the model's triangles once, and no identifier can repeat.
    std::vector<PartBuffer> buffers;
    buffers.reserve(mesh.parts().size());
    for (const platform::MeshResource::Part& part : mesh.parts())
        buffers.push_back({part.triangleIndices.size(), part.materialIndex});
    const std::int64_t triangles = modelTriangles(buffers, mesh.expectedMaterialCount());

    Surface surface;
    surface.name = entity.name;
    surface.partName = std::move(partName);
    if (const auto& skeleton = mesh.skeleton()) {
        surface.jointNames = skeleton->jointNames;
        surface.transformCount = static_cast<std::int64_t>(skeleton->inverseBindPoseMatrices.size());
    }
    surface.triangleCount = triangles;
    surface.materialCount = static_cast<std::int64_t>(mesh.expectedMaterialCount());
    return surface;
}

Plan resolve(const std::vector<Part>& parts, const std::vector<Joint>& joints, const std::vector<Surface>& surfaces) {
    checkInventory(parts, joints);
    checkParentOrder(joints);
    if (surfaces.empty()) throw Problem("The imported group contains no visible surfaces.");

    Plan plan;
    plan.combined = surfaces.size() == 1 && !surfaces.front().partName;
    // The inventory bounds every part, so this sum cannot leave 64 bits for any list that fits in
    // memory. The group's total is kept in 128 bits: each surface brings at most `expected`, but
    // enough surfaces of a large catalogue would pass 2^63, and the message gives the true count.
    std::int64_t expected = 0;
    for (const Part& part : parts) expected += part.triangles;
    const auto jointCount = static_cast<std::int64_t>(joints.size());

    unsigned __int128 found = 0;
    std::vector<bool> groupJoints(joints.size(), false);
    std::vector<std::int64_t> partTotals(parts.size(), 0);
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        const Surface& s = surfaces[i];
        auto fail = [&](const std::string& reason) { return Problem(reason + " Surface=" + s.name + ".", i); };

        if (s.triangleCount < 1 || s.triangleCount > expected || s.materialCount < 1 ||
            s.materialCount > maximumMaterialSlots)
            throw fail("An imported surface has invalid geometry or material slots.");
        if (s.transformCount < 0 || static_cast<std::uint64_t>(s.transformCount) != s.jointNames.size() ||
            s.transformCount > jointCount || (s.transformCount == 0 && jointCount > 0))
            throw fail("An imported surface has inconsistent skeleton joints and transforms.");

        std::vector<std::size_t> mapped;
        std::vector<bool> isMapped(joints.size(), false);
        for (const std::string& n : s.jointNames) {
            std::optional<std::size_t> candidate;
            bool ambiguous = false;
            for (std::size_t j = 0; j < joints.size(); ++j) {
                if (!names(n, joints[j].name)) continue;
                ambiguous = ambiguous || candidate.has_value();
                candidate = j;
            }
            if (!candidate || ambiguous || isMapped[*candidate])
                throw fail("Imported joint " + quoted(n) + " is unknown, ambiguous, or duplicated.");
            isMapped[*candidate] = true;
            mapped.push_back(*candidate);
        }
        for (std::size_t j : mapped) {
            const std::int64_t parent = joints[j].parent;
            if (parent != -1 && !isMapped[static_cast<std::size_t>(parent)])
                throw fail("An imported surface omits parent " + quoted(joints[static_cast<std::size_t>(parent)].name) +
                           " of " + quoted(joints[j].name) + ".");
        }
        if (plan.combined && mapped.size() != joints.size())
            throw fail("The combined surface does not contain the complete authored skeleton.");

        for (std::size_t j : mapped) groupJoints[j] = true;
        plan.jointIndices.push_back(std::move(mapped));
        found += static_cast<unsigned __int128>(s.triangleCount);

        if (!plan.combined) {
            std::optional<std::size_t> part;
            for (std::size_t p = 0; p < parts.size() && s.partName; ++p)
                if (parts[p].name == *s.partName) part = p;
            if (!part) throw fail("An imported group mixes unnamed surfaces with named catalog parts.");
            // A total that would pass 2^63 - 1 cannot match its part: stop it there.
            if (!addChecked(partTotals[*part], s.triangleCount))
                partTotals[*part] = std::numeric_limits<std::int64_t>::max();
        }
    }

    if (found != static_cast<unsigned __int128>(expected))
        throw Problem("The imported geometry is incomplete or duplicated. Expected " + std::to_string(expected) +
                      " triangles; found " + decimal(found) + ".");
    for (bool covered : groupJoints)
        if (!covered) throw Problem("The imported group is missing an authored joint.");
    if (!plan.combined) {
        // Every part is at least one triangle, so a part no surface named fails here too.
        for (std::size_t p = 0; p < parts.size(); ++p)
            if (partTotals[p] != parts[p].triangles)
                throw Problem("The imported named surfaces do not match the complete catalog geometry.");
    }
    return plan;
}

} // namespace tumbletoe::SkeletalSurfaceBinding
