/*
 * Builds the animated sleigh, reindeer and reins from a prepared template and poses them for a
 * given time. Construction first checks the cloned scene against the manifest and gathers
 * everything into Parts, throwing SantaFlightProblem on a mismatch, and only then attaches the
 * root to the parent. Each update computes the deer's joints, then the sleigh, then the reins,
 * which read the results of both, and copies joint transforms into the meshes through index tables
 * resolved at construction. After destroy the rig is detached and updates do nothing.
 */
#include "app/seasonal/santa/SantaFlightRig.h"

#include "app/stage/SkeletalSurfaceBinding.h"
#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"

#include <cmath>
#include <functional>
#include <set>
#include <variant>

namespace tumbletoe {

namespace {

namespace Binding = SkeletalSurfaceBinding;

[[noreturn]] void refuse(std::string message) { throw SantaFlightProblem(std::move(message)); }

// Expects at least three elements, since the indexing does not check.
glm::vec3 vec3(const std::vector<float>& v) { return {v[0], v[1], v[2]}; }

// The rotation by angle radians about +z: the scene's lateral axis, which swings a limb forward or
// back.
glm::quat rotZ(float angle) { return glm::quat(std::cos(angle * 0.5f), 0.0f, 0.0f, std::sin(angle * 0.5f)); }

// Depth first, each entity before its children.
void visit(const std::shared_ptr<platform::Entity>& entity,
           const std::function<void(const std::shared_ptr<platform::Entity>&)>& each) {
    each(entity);
    for (const auto& child : entity->children()) visit(child, each);
}

// Null for an entity that is no ModelEntity or has no model set, so callers can use the result as
// a filter.
std::shared_ptr<platform::ModelEntity> modelOf(const std::shared_ptr<platform::Entity>& entity) {
    auto model = std::dynamic_pointer_cast<platform::ModelEntity>(entity);
    return model && model->model ? model : nullptr;
}

std::string summary(const Binding::Surface& surface) {
    return surface.name + "{part=" + surface.partName.value_or("<combined>") +
           ",triangles=" + std::to_string(surface.triangleCount) +
           ",joints=" + std::to_string(surface.jointNames.size()) +
           ",materials=" + std::to_string(surface.materialCount) + "}";
}

// Indices translate from a mesh's own joint order to the manifest's: with indices {2, 0}, slot 0
// takes transforms[2] and slot 1 takes transforms[0]. The jointTransforms must already have one
// slot per index, which make sees to.
void writeJoints(const std::vector<SantaFlightRig::DrivenMesh>& meshes,
                 const std::vector<platform::Transform>& transforms) {
    for (const SantaFlightRig::DrivenMesh& mesh : meshes)
        for (std::size_t j = 0; j < mesh.indices.size(); ++j)
            mesh.entity->jointTransforms[j] = transforms[mesh.indices[j]];
}

} // namespace

SantaFlightRig::SantaFlightRig(platform::Entity& parent) : SantaFlightRig(parent, SantaScene::preparedTemplate()) {}

SantaFlightRig::SantaFlightRig(platform::Entity& parent, const std::optional<SantaScene::Template>& prepared)
    : SantaFlightRig(parent, make(prepared)) {}

// Nothing here touches the parent, so a refusal leaves the caller's scene as it was.
SantaFlightRig::Parts SantaFlightRig::make(const std::optional<SantaScene::Template>& prepared) {
    if (!prepared || !prepared->entity) refuse("the seasonal artwork has not finished loading.");
    Parts parts;
    parts.manifest = prepared->manifest;
    const SantaManifest& manifest = parts.manifest;

    parts.root = std::make_shared<platform::Entity>("Santa flight");
    parts.content = prepared->entity->clone(true);
    const auto center = manifest.bounds.center();
    // Shifts the content by minus the centre of the manifest's bounds: a centre of (2, 1, 0) gives
    // a position of (-2, -1, 0).
    parts.content->setPosition(-glm::vec3(center[0], center[1], center[2]));

    // Collects the models found under the sleigh, the deer and the reins. A failed insert means
    // two actors share a model, which would then be posed twice.
    std::set<const platform::ModelEntity*> claimed;
    const auto include = [&](const SurfaceGroup& group) {
        for (const auto& model : group.models)
            if (!claimed.insert(model.get()).second)
                refuse("an imported surface belongs to more than one scene actor.");
    };

    parts.sleigh = uniqueEntity("Sleigh", parts.content);
    // Without joints the sleigh's surfaces are checked but not driven; update moves the whole
    // entity instead.
    include(drivenMeshes(parts.sleigh, manifest.sleigh.parts, {}));

    for (const SantaDeer& entry : manifest.deer) {
        auto entity = uniqueEntity(entry.name, parts.content);
        SurfaceGroup group = drivenMeshes(entity, manifest.deerParts, manifest.deerJoints);
        include(group);
        entity->setPosition(vec3(entry.position));
        // The first joint's rest translation is stored apart because update overwrites that
        // joint's translation; adding the bob to the rest value keeps it from building up from
        // call to call.
        Reindeer deer{entry, entity, std::move(group.driven), vec3(manifest.deerJoints[0].translation), {}};
        for (const SantaJoint& joint : manifest.deerJoints)
            deer.transforms.emplace_back(glm::vec3(1.0f), glm::quat(1, 0, 0, 0), vec3(joint.translation));
        parts.deer.push_back(std::move(deer));
    }

    auto reins = uniqueEntity("Reins", parts.content);
    SurfaceGroup reinGroup = drivenMeshes(reins, manifest.reins.parts, manifest.reins.joints);
    include(reinGroup);
    // A strap is a few hundredths of a unit across, a pixel or two in the sleigh's picture and less
    // on a small display: drawn as thin lines they stay unbroken, as faint as they are narrow.
    for (const auto& strap : reinGroup.models)
        for (platform::Material& material : strap->model->materials)
            std::visit([](auto& m) { m.thinLine = true; }, material);
    parts.reins = std::move(reinGroup.driven);
    // Update relies on this order: entry 1 follows the sleigh and entry 2 + k follows deer k, so
    // the manifest needs at least two rein joints more than it has deer.
    for (const SantaJoint& joint : manifest.reins.joints)
        parts.reinTransforms.emplace_back(glm::vec3(1.0f), glm::quat(1, 0, 0, 0), vec3(joint.translation));

    std::set<const platform::ModelEntity*> inventory;
    visit(parts.content, [&](const std::shared_ptr<platform::Entity>& entity) {
        if (auto model = modelOf(entity)) inventory.insert(model.get());
    });
    // Equality works both ways: a model outside every actor is refused just as a claimed one
    // missing from the content would be.
    if (inventory != claimed) refuse("the imported scene has an unexpected mesh inventory.");

    // Every driven mesh carries one transform per joint of its skeleton from now on, so that a
    // pose only overwrites them.
    for (const Reindeer& deer : parts.deer)
        for (const DrivenMesh& mesh : deer.driven) mesh.entity->jointTransforms.resize(mesh.indices.size());
    for (const DrivenMesh& mesh : parts.reins) mesh.entity->jointTransforms.resize(mesh.indices.size());

    parts.root->addChild(parts.content);
    return parts;
}

SantaFlightRig::SantaFlightRig(platform::Entity& parent, Parts parts)
    : root_(std::move(parts.root)), manifest_(std::move(parts.manifest)), content_(std::move(parts.content)),
      sleigh_(std::move(parts.sleigh)), deer_(std::move(parts.deer)), reins_(std::move(parts.reins)),
      reinTransforms_(std::move(parts.reinTransforms)) {
    if (!root_ || !content_ || !sleigh_) refuse("the seasonal artwork has not finished loading.");
    width_ = manifest_.width;
    height_ = manifest_.height;
    depth_ = manifest_.bounds.max[2] - manifest_.bounds.min[2];
    triangles_ = manifest_.triangles;
    // Poses the rig before it joins the parent, so it never hangs there in its unposed state.
    update(0.0);
    parent.addChild(root_);
}

SantaFlightRig::~SantaFlightRig() = default;

// Searches the whole tree, including the starting entity, rather than stopping at the first hit,
// because a second entity of the same name must be refused as well as none.
std::shared_ptr<platform::Entity> SantaFlightRig::uniqueEntity(const std::string& name,
                                                               const std::shared_ptr<platform::Entity>& under) {
    std::shared_ptr<platform::Entity> found;
    int matches = 0;
    visit(under, [&](const std::shared_ptr<platform::Entity>& entity) {
        if (entity->name != name) return;
        found = entity;
        ++matches;
    });
    if (matches != 1) refuse("the imported scene does not contain exactly one " + name + ".");
    return found;
}

// Matches the surfaces under an actor to the manifest's parts and joints. A surface takes the part
// name of the nearest entity at or above it that is a listed part; the name is passed by value, so
// one branch does not affect its siblings. Surfaces and models are appended together, which lets a
// plan index serve for both.
SantaFlightRig::SurfaceGroup SantaFlightRig::drivenMeshes(const std::shared_ptr<platform::Entity>& actor,
                                                          const std::vector<SantaPart>& parts,
                                                          const std::vector<SantaJoint>& joints) {
    std::set<std::string> partNames;
    for (const SantaPart& part : parts) partNames.insert(part.name);

    SurfaceGroup group;
    std::vector<Binding::Surface> surfaces;
    // Called only once something has failed, so the message lists the surfaces gathered up to that
    // point.
    const auto failure = [&](const std::string& description) {
        std::string listed;
        for (const Binding::Surface& surface : surfaces) listed += (listed.empty() ? "" : "; ") + summary(surface);
        return SantaFlightProblem(actor->name + ": " + description + " Imported surfaces: " + listed);
    };

    Binding::Plan plan;
    try {
        const std::function<void(const std::shared_ptr<platform::Entity>&, std::optional<std::string>)> walk =
            [&](const std::shared_ptr<platform::Entity>& entity, std::optional<std::string> part) {
                if (partNames.contains(entity->name)) part = entity->name;
                if (auto model = modelOf(entity)) {
                    if (model->model->mesh &&
                        model->model->materials.size() != model->model->mesh->expectedMaterialCount())
                        refuse("the imported " + actor->name + "/" + entity->name +
                               " surface has incomplete material assignments.");
                    surfaces.push_back(Binding::inspect(*entity, part));
                    group.models.push_back(model);
                }
                for (const auto& child : entity->children()) walk(child, part);
            };
        walk(actor, std::nullopt);

        std::vector<Binding::Part> catalogParts;
        for (const SantaPart& part : parts) catalogParts.push_back({part.name, part.triangles});
        std::vector<Binding::Joint> catalogJoints;
        for (const SantaJoint& joint : joints) catalogJoints.push_back({joint.name, joint.parent});
        plan = Binding::resolve(catalogParts, catalogJoints, surfaces);
    } catch (const Binding::Problem& problem) {
        throw failure(problem.reason);
    } catch (const SantaFlightProblem& problem) {
        throw failure(problem.what());
    }

    if (!joints.empty())
        for (std::size_t i = 0; i < group.models.size(); ++i)
            group.driven.push_back({group.models[i], plan.jointIndices[i]});
    return group;
}

void SantaFlightRig::update(double time) {
    if (!std::isfinite(time) || destroyed_) return;
    // Wrapped while still a double, since a float would lose fine steps at large times. The gait
    // runs at 1.4 cycles a second, so 6000 s hold 8400 whole cycles and the legs carry on smoothly
    // across the wrap.
    const auto t = static_cast<float>(std::fmod(time, 6000.0));

    for (Reindeer& deer : deer_) {
        std::vector<platform::Transform>& joints = deer.transforms;
        const float a = deer.definition.phase + 8.7964592f * t;
        joints[0].translation = deer.restBody + glm::vec3(0.0f, 0.065f * std::sin(2.0f * a), 0.0f);
        joints[0].rotation = rotZ(0.028f * std::sin(a));
        joints[1].rotation = rotZ(0.055f * std::sin(a + 0.5f));
        joints[2].rotation = rotZ(-0.075f * std::sin(a + 0.65f));
        const float hind = a + 3.6415925f;
        // Within each pair the second leg leads by 0.43 radians, and the hind pair is a little
        // over half a cycle from the front pair.
        const float phases[4] = {a, a + 0.43f, hind, hind + 0.43f};
        const float bias[4] = {-0.1f, -0.1f, 0.06f, 0.06f};
        for (int k = 0; k < 4; ++k) {
            const float b = phases[k];
            const float hip = 0.72f * std::sin(b) + bias[k];
            // The lift ranges from 0.16 to 1, so a knee never straightens fully; front and hind
            // knees bend in opposite directions. The hoof turns back 42% of the sum: for a front
            // leg at b = 0, hip is -0.1, knee about -0.648 and hoof about 0.314.
            const float lift = 0.84f * std::max(std::sin(b + 0.62f), 0.0f) + 0.16f;
            const float knee = k < 2 ? -lift : lift;
            const float hoof = -0.42f * (hip + knee);
            // Joints 0 to 2 belong to the body, then each leg takes three: leg 2 uses 9, 10 and
            // 11. A deer therefore needs at least 15 joints.
            joints[3 + 3 * static_cast<std::size_t>(k)].rotation = rotZ(hip);
            joints[4 + 3 * static_cast<std::size_t>(k)].rotation = rotZ(knee);
            joints[5 + 3 * static_cast<std::size_t>(k)].rotation = rotZ(hoof);
        }
        writeJoints(deer.driven, joints);
    }

    sleigh_->setPosition(vec3(manifest_.sleigh.position) + glm::vec3(0.0f, 0.045f * std::sin(1.9f * t), 0.0f));
    sleigh_->setOrientation(rotZ(0.008f * std::sin(1.3f * t)));

    // Must follow the sleigh's new position and orientation, or the reins would trail it by one
    // update.
    reinTransforms_[1] = sleigh_->transform;
    for (std::size_t k = 0; k < deer_.size(); ++k) {
        const platform::Transform& body = deer_[k].transforms[0];
        platform::Transform& anchor = reinTransforms_[2 + k];
        anchor.scale = body.scale;
        anchor.rotation = body.rotation;
        // The body joint is relative to its deer, so the deer's manifest position is added to
        // bring the anchor into the space shared with the sleigh.
        anchor.translation = body.translation + vec3(deer_[k].definition.position);
    }
    writeJoints(reins_, reinTransforms_);
}

void SantaFlightRig::destroy() {
    if (destroyed_) return;
    // Set before the lists are emptied: update returns early on this flag and so never indexes the
    // cleared reinTransforms_. It also makes a second destroy harmless.
    destroyed_ = true;
    root_->removeFromParent();
    deer_.clear();
    reins_.clear();
    reinTransforms_.clear();
    root_->removeChild(content_.get());
}

} // namespace tumbletoe
