#pragma once
// The baby's rig: a body of sculpted spheres built wholly in code (no model file), unlit materials
// that carry their own shading, a painted face, hair locks, care props and a bath. The baby keeps
// no motion state: every frame poses it from the BabyPose its choreography (BabyPose.cpp) gives for
// the behaviour's state.
//
// The class is spread over several files, all members of this class:
//   BabyRig.cpp            construction (the steps in their fixed order), makeLimb(), teardown,
//                          the PetRig side;
//   BabyRigPose.cpp        update(), updateBody() and assign(): the per-frame pose;
//   BabyRigFace.cpp        makeFace(), applyFace() and updateFace(): skull, mouth, ears, eyes,
//                          brows, tears and the hair models;
//   BabyRigAppearance.cpp  applyAppearance(): skin, eyes, hair, outfit and diaper;
//   BabyRigProps.cpp       makeProps(), makeBath() and updateProps(): soother, bottle, spoon,
//                          rattle, clean diaper, mat, bath and the smell puffs;
//
// Main thread only, like everything that touches the scene.
#include "app/baby/BabyGeometry.h"
#include "app/baby/BabyPose.h"
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatSettings.h"
#include "app/core/CompanionSettings.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/PetModelBuilder.h"
#include "app/modelkit/PetRigServices.h"
#include "app/stage/PetRig.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Material.h"
#include "platform/scene/ModelEntity.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

using BabyEntity = std::shared_ptr<platform::Entity>;
using BabyModel = std::shared_ptr<platform::ModelEntity>;

class BabyRig final : public PetRig {
public:
    static constexpr const char* rootName = "PemberfoldTumbletoe.Baby";

    // One arm or leg: the upper segment (upper arm, thigh), the lower one (forearm, shin) and the
    // wrist or ankle point that carries the hand or foot model. All three hang from root.
    struct LimbParts {
        BabyModel upper;
        BabyModel lower;
        BabyEntity tip;
    };

    // Builds the whole baby for settings (the look is settings.baby), its shared meshes from the
    // services' mesh library, and attaches root to parent last. Throws the first error of the
    // shared meshes, a baby mesh, a material, the face, the props or the appearance; nothing is
    // attached to parent then.
    BabyRig(platform::Entity& parent, const CatSettings& settings, const PetRigServices& services);
    // A rig dropped without destroy() still leaves the scene.
    ~BabyRig() override;

    // PetRig.
    std::int64_t triangles() const override { return builder_.triangles(); }
    // Always "human-baby".
    std::string appearanceID() const override;
    // Dresses the baby in settings.baby; throws only what the fabrics throw, before any change.
    void applyAppearance(const CatSettings& settings) override;
    // Reads the behaviour and size only; bulk, careLow and deltaTime are ignored.
    void update(CatBehavior& behavior, float size, float bulk, float careLow, double deltaTime) override;
    // The baby raises no contact sounds and no rig errors.
    std::optional<std::string> takeContactCue() override { return std::nullopt; }
    std::optional<std::string> takeError() override { return std::nullopt; }
    // Detaches root from its parent; calling it again does nothing. The entities stay with the rig.
    void destroy() override;

    // The depth of the face surface at the mouth (x 0, y -0.286 in head units), computed once.
    static float lipDepth();

    // ---- Scene graph (stored in this order) ----
    const BabyEntity root;
    const BabyEntity head;       // "Baby head": face, hair, soother, bottle, spoon
    const BabyEntity clothing;   // onesie, sleeves, pant legs; shown or hidden as a whole
    const BabyEntity hair;       // under head: the hair models
    const BabyEntity diaper;     // diaper shell and tabs; follows the hip
    const BabyEntity diaperTabs; // under diaper
    CatGeometry* geometry = nullptr;
    // Torso, neck and each limb's upper, lower and hand or foot model (14 once built).
    std::vector<BabyModel> skinParts;
    // Face models (the face builder fills them).
    std::vector<BabyModel> faceParts; // ear, eyelid skin per side
    std::vector<BabyModel> cheeks;    // the inner ears
    std::vector<BabyModel> irises;
    std::vector<BabyModel> brows;
    std::vector<BabyModel> tears;
    std::map<BabyProfile::HairStyle, std::vector<BabyModel>> hairParts;
    std::vector<BabyEntity> lids; // eye pivots
    BabyModel shadow;
    BabyModel top; // the torso
    BabyModel neck;
    BabyModel skull;
    BabyModel shirt; // "Baby onesie"
    BabyModel diaperShell;
    BabyModel mouth;
    BabyModel mouthInside;
    BabyModel lipHighlight;
    BabyModel teeth;
    std::vector<BabyModel> sleeves;  // left, right
    std::vector<BabyModel> pantLegs; // left, right
    std::vector<LimbParts> arms;     // left (side -1), right (side +1)
    std::vector<LimbParts> legs;     // left, right
    // Prop groups.
    const BabyEntity soother;
    const BabyEntity bottle;
    const BabyEntity spoon;
    const BabyEntity rattle;
    const BabyEntity cleanDiaper;
    const BabyEntity bathBubbles;
    const BabyEntity napMat;
    const BabyEntity diaperHint;
    const BabyEntity bath;
    const BabyEntity duck;
    std::vector<BabyModel> bubbles;     // six bath bubbles
    std::vector<BabyModel> diaperPuffs; // six smell puffs
    // The look and the states that last between frames.
    std::uint32_t skinColor = 0; // 0xRRGGBB, set by the appearance
    bool faceIsFlushed = false;
    bool wearsDiaperOnly = false;
    bool bathing = false;

private:
    friend class BabyRigProbe;

    // A model of mesh wearing the single material, under parent at position and scale (and
    // orientation), its triangles counted.
    BabyModel addModel(const CatMesh& mesh, const platform::Material& material, platform::Entity& parent,
                       glm::vec3 position, glm::vec3 scale, glm::quat orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    // Construction steps (BabyRig.cpp). One arm (hand) or leg of side -1 or +1 in color.
    LimbParts makeLimb(bool hand, const platform::UnlitMaterial& color, float side);

    // Face (BabyRigFace.cpp).
    void makeFace(const platform::UnlitMaterial& blank);
    void applyFace(bool flushed);
    // time is the behaviour's age; meltdown the care state's meltdown.
    void updateFace(const BabyPose& pose, float time, bool meltdown);

    // Props and bath (BabyRigProps.cpp).
    void makeProps();
    void makeBath();
    // time is the behaviour's age, yaw the root's.
    void updateProps(const BabyPose& pose, float time, float yaw, bool soiled);

    // Per-frame pose (BabyRigPose.cpp).
    void updateBody(const BabyPose& pose);
    // Every listed entity with a model component gets exactly the one material.
    static void assign(const platform::Material& material, const std::vector<BabyModel>& models);

    // Makes every model of the rig and adds up their triangles, also when a mesh is shared.
    PetModelBuilder builder_;
    bool detached_ = false;
};

} // namespace tumbletoe
