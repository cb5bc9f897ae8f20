#pragma once

#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/PetHand.h"
#include "app/modelkit/PetModelBuilder.h"
#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace tumbletoe {

class CatMaterialLibrary;

// The hand-held care tools a rig shows while its pet is looked after: the medicine spoon, the
// grooming brush and, for a cat, the litter tray with its clumps, the slotted scoop and the bin, or,
// for a dog, the turf pad with its wet spot and the dropping. Built once per rig from the shared
// meshes with materials of its own; every later frame only moves, scales and shows what is built.
//
// Each frame the rig calls reset(false) and then at most one of the operations below with the care
// action's clock. The operations read nothing from earlier frames, so any age may be given.
// Main thread only.
class PetCareProps {
public:
    // Everything built and hidden, phase "none". The material library is not consulted: the tools
    // make their own materials.
    PetCareProps(CatGeometry& geometry, const CatMaterialLibrary& materials, bool dog);

    PetCareProps(const PetCareProps&) = delete;
    PetCareProps& operator=(const PetCareProps&) = delete;

    // Hides every tool group and the hand and sets phase "none". Unforced, it does nothing when
    // phase is already "none" (the usual frame without care).
    void reset(bool force);

    // The spoon brought to mouth (in the space the tools are placed in under root), and withdrawn.
    void offerMedicine(float age, float weight, glm::vec3 mouth);
    // Strokes along the torso ellipsoid (radii in torso space, centred at its origin); relativeTo is
    // the entity whose space is the tools' placing space under root. size scales the brush and the
    // hand for a larger pet.
    void brushFur(float age, float duration, float weight, const platform::Entity& torso,
                  const platform::Entity& relativeTo, glm::vec3 radii, float size = 1.0f);
    // The cat's own visit to its tray (no hand, no scoop).
    void useLitter(float age, float duration, float weight);
    // The carer scooping the three clumps from the tray into the bin.
    void cleanLitter(float age, float duration, float weight);

    bool isDog() const { return dog_; }
    const std::shared_ptr<platform::Entity>& root() const { return root_; }
    const std::shared_ptr<platform::Entity>& spoon() const { return spoon_; }
    const std::shared_ptr<platform::Entity>& brush() const { return brush_; }
    const std::shared_ptr<platform::Entity>& tray() const { return tray_; }
    const std::shared_ptr<platform::Entity>& scoop() const { return scoop_; }
    const std::shared_ptr<platform::Entity>& bin() const { return bin_; }
    // The carer's hand, following whichever tool is in use.
    const PetHand& toolHand() const { return toolHand_; }
    const PetModelBuilder& builder() const { return builder_; }
    const std::vector<std::shared_ptr<platform::Entity>>& clumps() const { return clumps_; }
    // Absent for the dog.
    const std::shared_ptr<platform::ModelEntity>& carriedClump() const { return carriedClump_; }
    const std::array<glm::vec3, 3>& litterPoints() const { return litterPoints_; }

    // The dog's toilet set. The dog rig's own toilet choreography shows, places and scales these and
    // writes its own step names into the phase.
    const std::shared_ptr<platform::Entity>& pad() const { return pad_; }
    // Absent for the cat.
    const std::shared_ptr<platform::ModelEntity>& toiletSpot() const { return toiletSpot_; }
    const std::shared_ptr<platform::Entity>& dogDropping() const { return dogDropping_; }

    // The care step shown now; "none" when no tool is shown.
    const std::string& phase() const { return phase_; }
    void setPhase(std::string phase) { phase_ = std::move(phase); }

    // The props' own parts and the hand's; the rig adds this to the count it reports.
    std::int64_t triangles() const;

private:
    // The construction's working state (the variant's materials and the groups).
    struct Making;
    void buildSharedTools(Making& making);
    void buildDogSet(Making& making);
    void buildCatSet(Making& making);
    // Shows the hand with its hand-space point held on the tool-local point grip, turned by
    // orientation, its fingers bent by bend and rippling by curl.
    void holdTool(const platform::Entity& tool, glm::vec3 grip, glm::vec3 held, glm::quat orientation, float scale,
                  float curl, float bend, float age);

    bool dog_;
    std::shared_ptr<platform::Entity> root_;
    std::shared_ptr<platform::Entity> spoon_;
    std::shared_ptr<platform::Entity> brush_;
    std::shared_ptr<platform::Entity> tray_;
    std::shared_ptr<platform::Entity> scoop_;
    std::shared_ptr<platform::Entity> bin_;
    std::shared_ptr<platform::Entity> pad_;
    PetHand toolHand_;
    PetModelBuilder builder_;
    std::vector<std::shared_ptr<platform::Entity>> clumps_;
    std::shared_ptr<platform::ModelEntity> carriedClump_;
    std::shared_ptr<platform::ModelEntity> toiletSpot_;
    std::shared_ptr<platform::Entity> dogDropping_;
    std::array<glm::vec3, 3> litterPoints_;
    std::string phase_;
};

} // namespace tumbletoe
