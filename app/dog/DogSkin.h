#pragma once

#include "app/dog/DogSkinLandmarks.h"
#include "app/dog/DogSkinManifest.h"
#include "app/dog/DogSkinTemplates.h"
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"

#include <glm/vec3.hpp>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbletoe {

// One dog's continuous skinned body: a clone of its breed's template hung under the rig's root,
// whose skinned meshes follow the rig's own 17 live joints. Binding checks the imported surfaces
// against the catalogue (SkeletalSurfaceBinding), groups the meshes by the joint list they use, and
// explains every mismatch with a diagnostic naming the entity, the counts and the joint names,
// which also goes to the system log. Main thread only; one owner, the dog rig.
class DogSkin {
public:
    // The rig's skinned meshes that use one joint list, and the rig's live joints in that list's
    // order.
    struct PoseGroup {
        std::vector<platform::ModelEntity*> models;
        std::vector<platform::Entity*> joints;
    };

    // The live joints by catalogue path ("spine", "spine/head", ...). The entities belong to the
    // rig and outlive the skin.
    using LiveJoints = std::map<std::string, platform::Entity*, std::less<>>;

    // Clones the breed's template (templateFor: its problems propagate and no skin is made),
    // names the clone "Continuous canine surface" and adds it under parent.
    DogSkin(std::string breed, platform::Entity& parent, DogSkinTemplates& templates = DogSkinTemplates::shared());

    // The clone, under the parent given at construction.
    const std::shared_ptr<platform::Entity>& root() const { return root_; }
    // The breed's validated catalogue entry.
    const DogSkinBreed& definition() const { return definition_; }
    // The tail's enclosing segments, read from the definition.
    const std::array<DogSkinTailSegment, 8>& tailSegments() const { return tailSegments_; }
    const std::string& breed() const { return breed_; }
    // Empty until bound.
    const std::vector<PoseGroup>& poseGroups() const { return poseGroups_; }

    // The rest offset from its parent of the joint of that path; zero for a path the catalogue
    // lacks.
    glm::vec3 jointPosition(std::string_view name) const;

    // Binds the clone's skinned meshes to the live joints, applies the coat and poses the skin once.
    // Throws DogSkinProblem ("the live <breed> rig does not match the complete catalog skeleton.",
    // a binding diagnostic, or the coat's problem) or the material library's error. Call once.
    void bind(const LiveJoints& joints, const CatCoat& coat, CatMaterialLibrary& materials);

    // Dresses every bound mesh in the coat's skin material, one copy per material slot its mesh
    // expects. Throws "the selected coat does not belong to this dog." for another breed's coat
    // (nothing changes then) and the material library's errors.
    void apply(const CatCoat& coat, CatMaterialLibrary& materials);

    // Copies each pose group's live joint transforms into its meshes; nothing before binding.
    void update();

    // The line prefix of the binding diagnostics in the system log.
    static constexpr std::string_view logPrefix = "Pemberfold Tumbletoe dog binding: ";

private:
    friend class DogRigProbe;

    DogSkinProblem bindingProblem(const std::string& reason, const platform::ModelEntity& model,
                                  const std::optional<std::string>& part, const LiveJoints& live) const;
    // The coat's atlas entry, or the membership problem.
    const DogSkinCoatTexture& coatEntry(const CatCoat& coat) const;

    std::shared_ptr<platform::Entity> root_;
    DogSkinBreed definition_;
    std::array<DogSkinTailSegment, 8> tailSegments_;
    std::string breed_;
    std::vector<PoseGroup> poseGroups_;
    DogSkinTemplates& templates_;
    std::vector<platform::Transform> scratch_;
};

} // namespace tumbletoe
