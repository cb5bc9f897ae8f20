/*
 * Hangs a copy of a breed's template surface under a dog rig and makes its meshes follow the rig's
 * joints. The constructor clones the template and keeps its catalogue entry; bind checks the
 * clone's meshes against that entry and sorts them into poseGroups_, which apply and update then
 * work from. A mismatch of joints or surfaces leaves bind as a DogSkinProblem before poseGroups_
 * is touched.
 */
#include "app/dog/DogSkin.h"

#include "app/stage/SkeletalSurfaceBinding.h"
#include "platform/core/SystemLog.h"

#include <algorithm>
#include <set>

namespace tumbletoe {

namespace Binding = SkeletalSurfaceBinding;

namespace {

std::string join(const std::vector<std::string>& names, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += separator;
        text += names[i];
    }
    return text;
}

} // namespace

DogSkin::DogSkin(std::string breedID, platform::Entity& parent, DogSkinTemplates& templates)
    : breed_(std::move(breedID)), templates_(templates) {
    const DogSkinTemplates::Template made = templates_.templateFor(breed_);
    definition_ = made.definition;
    tailSegments_ = DogSkinLandmarks::tailEnclosures(definition_);
    root_ = made.root->clone(true);
    root_->name = "Continuous canine surface";
    parent.addChild(root_, false);
}

// A joint with fewer than three translation values counts as not found, which keeps the three
// reads in range.
glm::vec3 DogSkin::jointPosition(std::string_view name) const {
    for (const DogSkinJoint& joint : definition_.joints)
        if (joint.name == name && joint.translation.size() >= 3)
            return {joint.translation[0], joint.translation[1], joint.translation[2]};
    return glm::vec3(0.0f);
}

void DogSkin::bind(const LiveJoints& joints, const CatCoat& coat, CatMaterialLibrary& materials) {
    std::set<std::string, std::less<>> partNames, jointNames, liveNames;
    for (const DogSkinPart& part : definition_.parts) partNames.insert(part.name);
    for (const DogSkinJoint& joint : definition_.joints) jointNames.insert(joint.name);
    for (const auto& [name, entity] : joints) liveNames.insert(name);
    // The two name sets must be equal, so a missing joint and an extra one are both refused.
    // Equality is also what lets joints.find(...)->second be dereferenced without a test further
    // down.
    if (liveNames != jointNames)
        throw DogSkinProblem("the live " + breed_ + " rig does not match the complete catalog skeleton.");

    // Every model below the clone, each with the part label of its nearest named ancestor.
    std::vector<Binding::Surface> surfaces;
    std::vector<platform::ModelEntity*> models;
    std::vector<std::optional<std::string>> labels;
    // label is passed by value, so a name found on one branch reaches its descendants but not its
    // siblings. A name with the part prefix counts even when the catalogue lacks it, so an unknown
    // part is not taken for its ancestor.
    const auto walk = [&](const auto& self, platform::Entity& entity, std::optional<std::string> label) -> void {
        if (partNames.contains(entity.name) || entity.name.starts_with(DogSkinFormat::partPrefix)) label = entity.name;
        // An entity without a model is skipped before either vector grows, so surfaces and models
        // keep the same index for the same mesh; the plan and surfaceIndex rely on that.
        if (auto* model = dynamic_cast<platform::ModelEntity*>(&entity); model && model->model) {
            try {
                surfaces.push_back(Binding::inspect(*model, label));
            } catch (const Binding::Problem& problem) {
                throw bindingProblem(problem.reason, *model, label, joints);
            } catch (const std::exception& error) {
                throw bindingProblem(error.what(), *model, label, joints);
            }
            models.push_back(model);
            labels.push_back(label);
        }
        for (const auto& child : entity.children()) self(self, *child, label);
    };
    walk(walk, *root_, std::nullopt);

    std::vector<Binding::Part> parts;
    for (const DogSkinPart& part : definition_.parts) parts.push_back({part.name, part.triangles});
    std::vector<Binding::Joint> catalogJoints;
    for (const DogSkinJoint& joint : definition_.joints) catalogJoints.push_back({joint.name, joint.parent});
    Binding::Plan plan;
    try {
        plan = Binding::resolve(parts, catalogJoints, surfaces);
    } catch (const Binding::Problem& problem) {
        // Without a surface index there is no single entity to name, so the message lists every
        // surface instead.
        if (!problem.surfaceIndex) {
            std::vector<std::string> described;
            for (const Binding::Surface& s : surfaces)
                described.push_back(s.name + "{part=" + s.partName.value_or("<combined>") + ",triangles=" +
                                    std::to_string(s.triangleCount) + ",joints=" + std::to_string(s.jointNames.size()) +
                                    ",materials=" + std::to_string(s.materialCount) + "}");
            throw DogSkinProblem(breed_ + ": " + problem.reason + " Imported surfaces: " + join(described, "; "));
        }
        const std::size_t i = *problem.surfaceIndex;
        throw bindingProblem(problem.reason, *models.at(i), surfaces.at(i).partName, joints);
    }

    // In catalogue order, the order in which resolve was given the joints, so an index from the
    // plan picks the right entity.
    std::vector<platform::Entity*> live;
    for (const DogSkinJoint& joint : definition_.joints) live.push_back(joints.find(joint.name)->second);

    std::vector<PoseGroup> groups;
    // keys[n] is the joint index list of groups[n]. With the lists {0,1}, {0,2} and {0,1}, the
    // first mesh opens group 0, the second opens group 1 and the third joins group 0. Order within
    // a list matters, as it is the order of the transforms a mesh receives.
    std::vector<std::vector<std::size_t>> keys;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const auto& indices = plan.jointIndices.at(i);
        auto found = std::find(keys.begin(), keys.end(), indices);
        if (found == keys.end()) {
            keys.push_back(indices);
            PoseGroup group;
            for (std::size_t j : indices) group.joints.push_back(live[j]);
            groups.push_back(std::move(group));
            // push_back may have moved the storage and left found dangling, so it is set again.
            found = keys.end() - 1;
        }
        groups[static_cast<std::size_t>(found - keys.begin())].models.push_back(models[i]);
    }
    poseGroups_ = std::move(groups);
    apply(coat, materials);
    update();
}

// For breed "beagle" and coat "dog-beagle-tan" the prefix "dog-beagle-" is cut off and "tan" is
// the key; the entry counts only if its file is "Coats/dog-beagle-tan.png". A wrong prefix, an
// unknown key and another file name end in the same refusal.
const DogSkinCoatTexture& DogSkin::coatEntry(const CatCoat& coat) const {
    const std::string prefix = "dog-" + breed_ + "-";
    if (coat.id.starts_with(prefix)) {
        const auto found = definition_.coatTextures.find(coat.id.substr(prefix.size()));
        if (found != definition_.coatTextures.end() && found->second.file == "Coats/" + coat.id + ".png")
            return found->second;
    }
    throw DogSkinProblem("the selected coat does not belong to this dog.");
}

void DogSkin::apply(const CatCoat& coat, CatMaterialLibrary& materials) {
    const DogSkinCoatTexture& entry = coatEntry(coat);
    CoatAtlasFile atlas;
    atlas.path = templates_.resources() / entry.file;
    atlas.byteCount = static_cast<std::uint64_t>(entry.bytes);
    atlas.sha256 = entry.sha256;
    // Made before the first mesh is touched, so a throw here leaves the old materials on all of
    // them.
    const platform::PhysicallyBasedMaterial material = materials.dogSkinMaterial(coat, atlas);
    for (const PoseGroup& group : poseGroups_) {
        for (platform::ModelEntity* model : group.models) {
            if (!model->model) continue;
            const std::size_t slots = model->model->mesh ? model->model->mesh->expectedMaterialCount() : 0;
            model->model->materials.assign(slots, material);
        }
    }
}

void DogSkin::update() {
    for (const PoseGroup& group : poseGroups_) {
        // scratch_ is a member so that its storage can be reused from call to call. The joints are
        // read once per group, not once per mesh.
        scratch_.resize(group.joints.size());
        for (std::size_t j = 0; j < group.joints.size(); ++j) scratch_[j] = group.joints[j]->transform;
        for (platform::ModelEntity* model : group.models)
            model->jointTransforms.assign(scratch_.begin(), scratch_.end());
    }
}

// Logs the diagnostic but returns the problem instead of throwing it, which leaves the throw to
// bind.
DogSkinProblem DogSkin::bindingProblem(const std::string& reason, const platform::ModelEntity& model,
                                       const std::optional<std::string>& part, const LiveJoints& live) const {
    std::vector<std::string> path;
    for (const platform::Entity* e = &model; e; e = e->parent()) {
        path.push_back(e->name.empty() ? "<unnamed>" : e->name);
        // The clone hangs under the rig, so the climb stops at root_ to keep the path within the
        // surface.
        if (e == root_.get()) break;
    }
    std::reverse(path.begin(), path.end());
    const auto& importedNames = model.jointNames();
    const std::size_t transforms = model.jointTransforms.size();
    const std::string summary =
        reason + " Breed=" + breed_ + "; entity=" + join(path, "/") + "; part=" + part.value_or("<none>") +
        "; importedJoints=" + std::to_string(importedNames.size()) + "; transforms=" + std::to_string(transforms) +
        "; manifestJoints=" + std::to_string(definition_.joints.size()) + ".";
    std::vector<std::string> manifestPaths;
    for (const DogSkinJoint& joint : definition_.joints) manifestPaths.push_back(joint.name);
    std::vector<std::string> livePaths;
    for (const auto& [name, entity] : live) livePaths.push_back(name);
    std::sort(livePaths.begin(), livePaths.end());
    const std::string details = " Imported names=[" + join(importedNames, ", ") + "]; manifest paths=[" +
                                join(manifestPaths, ", ") + "]; live paths=[" + join(livePaths, ", ") + "].";
    platform::SystemLog::write(platform::SystemLog::Level::error, "dog-binding",
                               std::string(logPrefix) + summary + details);
    return DogSkinProblem(summary + details);
}

} // namespace tumbletoe
