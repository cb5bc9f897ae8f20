#pragma once
// The dog's rig: the breed's skinned body (DogSkin) bound to 17 live joint entities, procedural
// eyes, nose, jaw and tongues, paw pads, the shared care props, the dog's own props and a contact
// shadow. Built once under the scene's parent; every drawn frame turns the behaviour's state into
// joint transforms and then copies them into the skin.
//
// What the rig builds once and what its frame steps carry between frames are two private records
// (DogRigParts.h); the action's target pose is the pure dogChoreography() (DogChoreography.h).
// The class is spread over several files, all members of this class:
//   DogRig.cpp          construction, teardown, the PetRig side, the coat switch, the per-entry
//                       reset;
//   DogRigAnatomy.cpp   buildAnatomy(): skin, carriers, face, eyes, ears, legs, binding; bone();
//   DogRigProps.cpp     buildProps();
//   DogRigPropsFrame.cpp  updateProps(): the treat and its crumbs, the bowl, the care tools, the
//                       chew bone, the paw hand, the hearts, the licking tongue;
//   DogRigFrame.cpp     the frame update (body, head, neck, legs, tail, shadow), the
//                       choreography step (the pure dogChoreography() of DogChoreography.h over
//                       the points the rig maps for it, and the bark cue) and the pose helpers
//                       clearBone() and rubBelly();
//   DogRigContact.cpp   the point conversions (local, localScreen, groundPoint), the solid
//                       volumes and silhouetteVolumes(): the dog's outline the chase visitors
//                       keep out of;
//   DogRigFetch.cpp     updateFetch(): the thrown ball, the throwing hand, pickup, carry, drop;
//   DogRigFace.cpp      updateFace(): blinks, lids, pupils, brows, jaw and grip, mouth, tongue,
//                       ears.
//
// Main thread only, like everything that touches the scene.
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatSettings.h"
#include "app/behaviour/PetCatalog.h"
#include "app/contact/PetContact.h"
#include "app/dog/DogChoreography.h"
#include "app/dog/DogGeometry.h"
#include "app/dog/DogRigParts.h"
#include "app/dog/DogSkin.h"
#include "app/dog/DogSkinLandmarks.h"
#include "app/dog/DogSkinTemplates.h"
#include "app/dog/DogVisitor.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/modelkit/PetModelBuilder.h"
#include "app/modelkit/PetRigServices.h"
#include "app/stage/PetRig.h"
#include "app/stage/PetStageSpace.h"
#include "app/stage/QuadrupedGait.h"
#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

// The landmarks the anatomy build reads from a breed's catalogue entry, checked for their shape:
// a validated entry always has them, but the build never reads past what an entry holds.
struct DogRigLandmarks {
    struct Eye {
        glm::vec3 center{0.0f};
        glm::vec3 normal{0.0f, 0.0f, 1.0f};
        float halfWidth = 0;
        float halfHeight = 0;
    };
    std::array<Eye, 2> eyes{}; // side -1, then +1
    glm::vec3 headVisualScale{1.0f};
    glm::vec3 nosePosition{0.0f};
    glm::vec3 noseScale{1.0f};

    // Throws DogSkinProblem naming the breed and the first landmark missing or too short.
    static DogRigLandmarks read(const DogSkinBreed& definition, const std::string& breed);
};

class DogRig final : public PetRig {
public:
    static constexpr const char* worldName = "Shared canine presentation";

    // Builds the whole dog under parent for settings.breed and settings.coat (an unknown breed is
    // the first of the table, a coat the breed lacks its first coat) and attaches `world` to
    // parent last. Throws the first error of the shared meshes, the breed geometry, the material
    // library, the palette, the anatomy (DogSkinProblem among them) or the props; nothing is
    // attached to parent then. The shared meshes and materials come from the services' libraries,
    // the breed's skinned body from skins; visitingCat makes the cat of "cat-chase" the first time
    // that activity starts (none: the chase shows no cat and reports the visitor failure).
    DogRig(platform::Entity& parent, const CatSettings& settings, const PetRigServices& services,
           DogSkinTemplates& skins, VisitingCat::Maker visitingCat);
    // A rig dropped without destroy() still leaves the scene.
    ~DogRig() override;

    // PetRig.
    std::int64_t triangles() const override;
    std::string appearanceID() const override;
    // Switches the coat colour within the rig's own breed; throws the palette's or the skin's
    // error with the palette and colorID unchanged.
    void applyAppearance(const CatSettings& settings) override;
    // bulk is not read.
    void update(CatBehavior& behavior, float size, float bulk, float careLow, double deltaTime) override;
    std::optional<std::string> takeContactCue() override;
    std::optional<std::string> takeError() override;
    // Detaches the visiting cat (when there is one) and then `world`; calling it again does
    // nothing.
    void destroy() override;

    // The rig's top entity, attached to the parent, and the root under it that the frame places on
    // the stage (a picture may turn it after the frame).
    platform::Entity& worldEntity() const { return *parts_.world; }
    platform::Entity& rootEntity() const { return *parts_.root; }

    // The chew bone (three spheres of radius 0.18 scale along its x axis, 0.28 scale apart) swept
    // from `from` towards `to` and kept out of the volumes and above the floor; the end reached.
    static glm::vec3 clearBone(glm::vec3 from, glm::vec3 to, glm::quat orientation, float scale,
                               std::span<const PetContact::Volume> outside);

private:
    friend class DogRigProbe;

    // Construction steps (DogRigAnatomy.cpp, DogRigProps.cpp).
    void buildAnatomy(DogSkinTemplates& skins);
    // The anatomy's steps after the skin and the joints: the carriers of the torso, neck, skull and
    // muzzle; the nose, the jaw with its ball grip, the mouth and the tongues; one eye (index 0 the
    // left) on its landmark and one ear joint with its enclosure; the legs with their paws; and the
    // skin bound to the live joints.
    void buildCarriers(const DogRigLandmarks& marks);
    void buildFace(const DogRigLandmarks& marks);
    void buildEye(std::size_t index, const DogRigLandmarks::Eye& mark, const std::string& breedID);
    void buildEar(std::size_t index);
    void buildLegs();
    void bindSkin(const std::string& breedID);
    void buildProps();

    // The prop frame's steps (DogRigPropsFrame.cpp).
    // The mouth's point, root space: the jaw's (0, -0.005, 0.82 muzzle).
    glm::vec3 mouthPoint() const;
    void updateTreat(const CatBehavior& behavior, const DogPose& pose, float delta, float retirement);
    // The treat from the snack point into the mouth, kept out of the body; caught within 0.035 of
    // the mouth from 3.01 s on, then held in the head until the action settles and it falls.
    void advanceTreat(const CatBehavior& behavior, float delta);
    void updateChew(const CatBehavior& behavior, const DogPose& pose, float delta, float retirement);
    // The contact tongue from the mouth towards target (root space), reaching it at amount 1;
    // hidden at an amount of 0.015 or less or a target within 0.004 of the mouth.
    void lick(glm::vec3 target, float amount);
    void bone(platform::Entity& parent, float scale);
    // A model of mesh and material under parent, counted by the builder.
    DogModel addModel(const CatMesh& mesh, const platform::Material& material, platform::Entity& parent,
                      glm::vec3 position, glm::vec3 scale, glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // The same in the palette's material of role (the biscuit where the palette has none),
    // appended to `coated`.
    DogModel addCoated(const CatMesh& mesh, CatMaterialRole role, platform::Entity& parent, glm::vec3 position,
                       glm::vec3 scale, glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    // The per-entry reset, first thing of every frame (DogRig.cpp).
    void initialize(const CatBehavior& behavior);

    // Frame steps (DogRigFrame.cpp). The update is place(), initialize(), choreography() and
    // then applyPose() with the target pose.
    static float frameStep(const CatBehavior& behavior, double deltaTime);
    void place(const CatBehavior& behavior, float size);
    void applyPose(CatBehavior& behavior, const DogPose& pose, float size, float careLow, double deltaTime);
    // The spine as the body step placed it, and the gait's bounce and the balance's lean, which
    // the head step follows.
    struct BodyFrame {
        glm::vec3 position;
        glm::quat orientation;
        float bounce;
        glm::vec3 balance;
    };
    // The applied pose's steps, in frame order: the gait, the bounce and lean and the spine; the
    // torso's breathing; the head's look about its neck pivot and the neck (what the head did not
    // take of the look is returned for the eyes); and the shadow.
    BodyFrame moveBody(const CatBehavior::State& state, const DogPose& pose, float size, float w, float dt);
    void breathe(const DogPose& pose, float w, float clock);
    glm::vec3 moveHead(const DogPose& pose, const BodyFrame& body, float w, float dt);
    void placeNeck(glm::vec3 headPosition, glm::quat headOrientation);
    void placeShadow(const DogPose& pose, float w);
    void solveLeg(std::size_t index, const DogPose& pose, const DogPose& rest, float w);
    void updateTail(const DogPose& pose, float w, float clock, float careLow);
    // The squirrel and the visiting cat of the chases, hidden outside them.
    void advancePrey(CatBehavior& behavior, float delta, float motion);

    // Frame steps with files of their own (choreography, face, silhouette).
    // The action's target pose (dogChoreography() over choreographyScene()); in a chase it also
    // sets the bark cue once per barking stage.
    DogPose choreography(const CatBehavior& behavior);
    // What the choreography reads of the rig for the behaviour's current action: the window
    // points it looks at, mapped as the rig is placed this frame, and the chase's stage.
    DogChoreographyScene choreographyScene(const CatBehavior& behavior) const;
    void updateFace(const CatBehavior& behavior, const DogPose& pose, glm::vec3 look, float careLow, float delta,
                    float motion);
    // The dog's outline in the view plane that the chase visitors keep out of (DogRigContact.cpp):
    // the body and head, the legs, the ears and the tail of the current pose, in that order.
    std::span<const PetContact::Volume> silhouetteVolumes() const;
    // The entity-local ellipsoid seen in the view plane: a deep ellipsoid (depth 1000) over the
    // projected ellipse, whose semi-axes are at least 0.01.
    PetContact::Volume silhouette(const platform::Entity& entity, glm::vec3 radii, glm::vec3 center) const;
    void updateProps(const CatBehavior& behavior, const DogPose& pose, float delta, float motion);
    // The prop frame's steps (DogRigPropsFrame.cpp), a the action's age, d its duration, w its
    // weight and r the props' retirement while it settles: everything hidden; the bowl at the
    // feeding point, lapped from in "drink"; the dropping behind the hind legs; the toilet pad and
    // its wet spot; the owner's hand holding the offered paw; the hearts over the dog.
    void hideProps();
    void serveBowl(bool drinking, const DogPose& pose, float a, float d, float w, float r);
    void showDropping(float a, float d, float w);
    void showToiletPad(float a, float d, float w);
    void holdPaw(float a, float d, float r);
    void raiseHearts(PetAction action, float a, float r);

    // ---- Point conversions and solid volumes (DogRigContact.cpp) ----
    // Between the stage (the space of `world`), the window and the rig's model space as the rig
    // was placed this frame (renderedRoot, renderedYaw, renderedSize).
    // A stage point in model space: turned back by the yaw about renderedRoot, divided by the size.
    glm::vec3 local(glm::vec3 stagePoint) const;
    // The inverse of local(): a model-space point on the stage.
    glm::vec3 staged(glm::vec3 modelPoint) const;
    // A window point on the tilted window plane, lifted height model units, in model space.
    glm::vec3 localScreen(glm::vec2 point, float height, const CatBehavior& behavior) const;
    // A window point on the ground relative to the dog's own window point, lifted height model
    // units: a stage point; the dog's own point at height 0 is renderedRoot.
    glm::vec3 groundPoint(glm::vec2 point, float height, const CatBehavior& behavior) const;
    // The body's solids in root space, in this order: body, neck, the skull (includeHead), the
    // muzzle, jaw and nose (includeMouth), per leg the upper and lower capsules and the paw
    // (includePaws), the ears and the tail's segments. The list is kept and rebuilt by every call,
    // so the span lasts until the next one and a frame allocates nothing.
    std::span<const PetContact::Volume> solidVolumes(bool includeHead, bool includePaws, bool includeMouth) const;

    // ---- Ball fetch (DogRigFetch.cpp) ----
    // Where the owner's hand holds the ball before the throw, on the stage.
    glm::vec3 fetchLaunch(const CatBehavior& behavior) const;
    // The ball on the stage during "throw": held until 1.15 s, an arc to 0.38 size short of the
    // target by 1.82 s, then a roll that comes to rest on it at 2.15 s.
    glm::vec3 fetchFlight(const CatBehavior& behavior) const;
    // The ball and the throwing hand for the fetch phase; the ball is shown while retirement is
    // above 0.001. Picks the ball up when the mouth reaches it, drops it at the owner's feet with
    // one "woof", lets it fall when the game is cut short, and keeps it out of the dog.
    // The frame calls it during "fetch" right after updateProps(), which hides the ball and the
    // hand first; updateProps() itself leaves the ball to it.
    void updateFetch(const CatBehavior& behavior, float delta, float retirement);
    // Where the ball is and how it is turned, on the stage.
    struct BallPlace {
        glm::vec3 position{0.0f};
        glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    };
    // The fetch's steps: the ball in flight during "throw", with the throwing hand at fetch age f;
    // the ball dropped from the mouth t seconds after the dog lets go, falling to the owner's feet
    // and hopping, with the one "woof"; a ball of a game cut short falling from where it was
    // (lying: where this frame found it); and the ball's move to position kept out of the dog.
    BallPlace throwBall(const CatBehavior& behavior, float f);
    BallPlace dropBall(const CatBehavior& behavior, float t, float delta, const BallPlace& mouth);
    void letBallFall(const CatBehavior::State& state, float delta, const BallPlace& lying, BallPlace& ball);
    glm::vec3 keepBallOut(const CatBehavior::State& state, glm::vec3 position) const;

    // The owner's hand rubbing the belly during "belly" (the pose is not read).
    void rubBelly(const CatBehavior& behavior, const DogPose& pose, float motion);

    // ---- State ----
    DogRigParts parts_;
    DogRigMotion motion_;
    // The coat the coated parts wear.
    CatPalette palette;
    std::string colorID;
    // The chase: the squirrel and the visiting cat, made under world on their first entry.
    DogVisitor chase;
    std::int64_t extraTriangles = 0; // the squirrel's, once it is made
    std::optional<std::string> presentationError;
    // Where silhouetteVolumes() and solidVolumes() build their lists, kept so that a frame
    // allocates nothing.
    mutable std::vector<PetContact::Volume> silhouetteList;
    mutable std::vector<PetContact::Volume> solidList;
    bool detached_ = false;
};

} // namespace tumbletoe
