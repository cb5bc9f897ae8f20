#pragma once
// The baby's rig: a body of sculpted spheres built wholly in code (no model file), unlit materials
// that carry their own shading, a painted face, hair locks, care props and a bath. Every frame
// poses it from the BabyPose its choreography (BabyPose.cpp) gives for the behaviour's state; the
// rig itself remembers only whether the face is flushed and whether the baby is in its bath.
//
// The class is spread over several files, all members of this class:
//   BabyRig.cpp            construction (the parts record in its fixed order), the limbs,
//                          teardown, the PetRig side;
//   BabyRigPose.cpp        update() and its body steps: placing, torso, head and limbs;
//   BabyRigFace.cpp        makeFace(), applyFace() and the face's frame steps: mouth, eyes and
//                          brows, tears;
//   BabyRigAppearance.cpp  applyAppearance(): skin, eyes, hair, outfit and diaper;
//   BabyRigProps.cpp       makeProps(), makeBath() and the props' frame steps: which are shown,
//                          the bath switch, the bath's motion and the smell puffs.
//
// Main thread only, like everything that touches the scene.
#include "app/baby/BabyGeometry.h"
#include "app/baby/BabyHair.h"
#include "app/baby/BabyMaterials.h"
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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tumbletoe {

using BabyEntity = std::shared_ptr<platform::Entity>;
using BabyModel = std::shared_ptr<platform::ModelEntity>;

class BabyRig final : public PetRig {
public:
    static constexpr const char* rootName = "PemberfoldTumbletoe.Baby";

    // The locks of a hair style.
    using HairLocks = std::function<std::vector<BabyHairGeometry::Lock>(BabyProfile::HairStyle)>;

    // What a baby is built from, handed to it by whoever makes it (BabyRigSupply for the program).
    struct Sources {
        // The shared mesh library: spheres, shadow plane, bowl and the tubes of brows and hair.
        PetRigServices services;
        // The body-part meshes and the painted materials, shared by the rigs given the same ones.
        std::shared_ptr<BabyGeometry> geometry;
        std::shared_ptr<BabyMaterials> materials;
        HairLocks hair = BabyHairGeometry::locks;
        // Called once the rig is complete; the rig holds what it returns until it is dropped. None:
        // nothing is held.
        std::function<std::shared_ptr<void>()> shown;
    };

    // Builds the whole baby for settings (the look is settings.baby) from sources, and attaches
    // root to parent last. Throws the first error of the shared meshes, a baby mesh, a material,
    // the face, the props or the appearance; nothing is attached to parent then.
    BabyRig(platform::Entity& parent, const CatSettings& settings, Sources sources);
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

    // The baby's entry into the scene, placed every frame, and its head ("Baby head"), for those
    // who frame the baby in a picture.
    const BabyEntity root;
    const BabyEntity head;

private:
    friend class BabyRigProbe;

    // One arm or leg: the upper segment (upper arm, thigh), the lower one (forearm, shin) and the
    // wrist or ankle point that carries the hand or foot model. All three hang from root.
    struct LimbParts {
        BabyModel upper;
        BabyModel lower;
        BabyEntity tip;
    };

    // Every entity of the baby below root and head, made once by the construction.
    struct Parts {
        // ---- Scene graph (stored in this order) ----
        BabyEntity clothing;   // onesie, sleeves, pant legs; shown or hidden as a whole
        BabyEntity hair;       // under head: the hair models
        BabyEntity diaper;     // diaper shell and tabs; follows the hip
        BabyEntity diaperTabs; // under diaper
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
        BabyModel nose;
        BabyModel mouth;
        BabyModel mouthInside;
        BabyModel lipHighlight;
        BabyModel teeth;
        std::vector<BabyModel> sleeves;  // left, right
        std::vector<BabyModel> pantLegs; // left, right
        std::vector<LimbParts> arms;     // left (side -1), right (side +1)
        std::vector<LimbParts> legs;     // left, right
        // Prop groups.
        BabyEntity soother;
        BabyEntity bottle;
        BabyEntity spoon;
        BabyEntity rattle;
        BabyEntity cleanDiaper;
        BabyEntity bathBubbles;
        BabyEntity napMat;
        BabyEntity diaperHint;
        BabyEntity bath;
        BabyEntity duck;
        std::vector<BabyModel> bubbles;     // six bath bubbles
        std::vector<BabyModel> diaperPuffs; // six smell puffs
    };

    // The look the appearance gave.
    struct Look {
        std::uint32_t skinColor = 0; // 0xRRGGBB
        bool wearsDiaperOnly = false;
    };

    // What lasts from one frame to the next.
    struct Motion {
        bool faceIsFlushed = false;
        bool bathing = false;
    };

    // ---- Construction (BabyRig.cpp) ----
    // The whole parts record in its fixed order: groups, shadow, body, clothes, limbs, face, props.
    Parts makeParts();
    // One arm (hand) or leg of side -1 or +1 in color, its models added to parts.skinParts.
    LimbParts makeLimb(Parts& parts, bool hand, const platform::UnlitMaterial& color, float side);
    // Face (BabyRigFace.cpp).
    void makeFace(Parts& parts, const platform::UnlitMaterial& blank);
    // Props and bath (BabyRigProps.cpp).
    void makeProps(Parts& parts);
    void makeBath(Parts& parts);

    // ---- Looks ----
    // Clothes, diaper and legs shown as the outfit and the bath say.
    void showClothes();
    // The face calm or flushed in the skin colour.
    void applyFace(bool flushed);
    // Every listed entity with a model component gets exactly the one material.
    static void assign(const platform::Material& material, const std::vector<BabyModel>& models);

    // ---- Frame steps, in the order update() takes them ----
    // Body (BabyRigPose.cpp).
    void place(const CatBehavior& behavior, float size, bool meltdown, float yaw);
    void updateBody(const BabyPose& pose);
    void poseTorso(const BabyPose& pose);
    void poseHead(const BabyPose& pose);
    void poseLimbs(const BabyPose& pose);
    // Face (BabyRigFace.cpp); time is the behaviour's age, meltdown the care state's meltdown.
    void updateFace(const BabyPose& pose, float time, bool meltdown);
    void shapeMouth(const BabyPose& pose);
    void shapeEyes(const BabyPose& pose, bool meltdown);
    void runTears(const BabyPose& pose, float time);
    // Props (BabyRigProps.cpp); yaw is the root's.
    void updateProps(const BabyPose& pose, float time, float yaw, bool soiled);
    void showProps(const BabyPose& pose);
    void switchBath(bool inBath);
    void animateBath(float time);
    void puffSmell(const BabyPose& pose, float time, float yaw);

    Sources sources_;
    // The shared mesh library of sources_, asked for once.
    CatGeometry& library_;
    // Makes every model of the rig and adds up their triangles, also when a mesh is shared.
    PetModelBuilder builder_;
    const Parts parts_;
    Look look_;
    Motion motion_;
    // What sources_.shown returned once the rig was complete.
    std::shared_ptr<void> shown_;
    bool detached_ = false;
};

} // namespace tumbletoe
