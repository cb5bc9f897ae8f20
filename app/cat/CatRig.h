#pragma once
// The cat's rig: rigid model pieces hung on plain joint entities (no skeleton, no skinning), built
// once from the mesh and material libraries it is handed and then moved every drawn frame from the
// behaviour's state. One class serves the desktop cat (with props) and the dog's visiting cat
// (built with `visiting`, no props).
//
// Its state is private, in four records: Parts (every entity and model, made by the constructor
// and never replaced), Appearance (the coat and its palette), Motion (what one frame hands the
// next: springs, blinks, the gait, the play) and Contacts (the cat's own volumes, remade from the
// pose when a frame needs them). The frame update is a row of named steps over them; tests reach
// the steps and the records through tests/cat/CatRigProbe.h alone.
//
// The class is spread over several files:
//   CatRig.cpp           the constructor, teardown, the PetRig side and the frame's steps;
//   CatRigBody.cpp       buildCat() (the whole order), the body side (buildBody, buildLegs,
//                        buildTail), the model step shared by every piece, applyCoat();
//   CatRigHead.cpp       buildHead(): skull, muzzle, nose, mouth, jaw, ears, eyes and whiskers;
//   CatRigProps.cpp      buildProps() and buildHand(): the desktop cat's props, and their rules;
//   CatRigFace.cpp, CatRigLegs.cpp, CatRigTail.cpp, CatRigContact.cpp   the face, legs, tail and
//                        contact volumes for the frame;
//   CatRigPlay.cpp, CatRigPropMotion.cpp, CatRigCare.cpp   the play and the props in motion;
//   CatRigVisitor.cpp    the visiting cat's reduced frame;
//   CatChoreography.cpp  the frame's pose, a pure function of the behaviour and the play state.
//
// Main thread only, like everything that touches the scene.
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatSettings.h"
#include "app/cat/CatLegReach.h"
#include "app/contact/PetContact.h"
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/modelkit/PetModelBuilder.h"
#include "app/modelkit/PetRigServices.h"
#include "app/stage/PetRig.h"
#include "app/stage/PetStageSpace.h"
#include "app/stage/QuadrupedGait.h"
#include "app/stage/VisitingCat.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Material.h"
#include "platform/scene/ModelEntity.h"
#include "platform/scene/SceneMath.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

class PetBowl;
class PetCareProps;
class PetHand;
struct CatRigPose;

using CatEntity = std::shared_ptr<platform::Entity>;
using CatModel = std::shared_ptr<platform::ModelEntity>;

// The cat's four paw points; leg index i addresses field i.
struct CatPaws {
    glm::vec3 leftFront{0.0f};
    glm::vec3 rightFront{0.0f};
    glm::vec3 leftRear{0.0f};
    glm::vec3 rightRear{0.0f};

    glm::vec3& operator[](std::size_t index) {
        return index == 0 ? leftFront : index == 1 ? rightFront : index == 2 ? leftRear : rightRear;
    }
    const glm::vec3& operator[](std::size_t index) const { return const_cast<CatPaws&>(*this)[index]; }

    // Where the paws rest (root space): the solved paws at construction, the legs' rest in the
    // frame update and the pose's defaults.
    static CatPaws rest() {
        return {{-0.43f, 0.135f, 0.8f}, {0.43f, 0.135f, 0.8f}, {-0.48f, 0.135f, -0.62f}, {0.48f, 0.135f, -0.62f}};
    }
};

// One leg: three joints, its two segments and paw, and what the leg solver needs to know of it.
struct CatLeg {
    CatEntity hip;   // child of bodyPivot, named "Leg " followed by the leg index
    CatEntity knee;  // child of the hip, at the lower end of the upper segment
    CatEntity ankle; // child of the knee, at the lower end of the lower segment
    CatModel upper;  // child of the hip
    CatModel lower;  // child of the knee
    CatModel paw;    // child of the ankle
    // Everything under the ankle (paw, pad, toes), in the ankle's own space, taken at construction.
    platform::BoundingBox footBounds;
    bool front = true;     // legs 0 and 1
    float side = -1;       // -1 for even indices, +1 for odd ones (the sign of the leg's x)
    float upperLength = 0; // hip to knee
    float lowerLength = 0; // knee to ankle
};

// One eye.
struct CatEye {
    CatEntity frame;   // the eye's anchor on the head, named "Eye " followed by the side index
    CatEntity globe;   // child of the frame; socket, iris, pupil and glints turn with it
    CatModel upperLid; // under the lid pivot (a joint between the frame and the lids)
    CatModel lowerLid;
    CatModel closed; // the closed-eye line, child of the frame, disabled at construction
    CatModel pupil;  // child of the globe
    CatEntity brow;  // child of the frame; holds the brow line
};

// A piece whose material follows the coat, and the palette role it takes.
struct CatCoatedModel {
    CatModel model;
    CatMaterialRole role;
};

class CatRig final : public PetRig, public VisitingCat {
public:
    // The rendered size never goes below this; the root itself is scaled by the raw size.
    static constexpr float minimumRenderedSize = 0.6f;

    // Builds the whole cat (the props too unless `visiting`) from `geometry`'s meshes and
    // `materials`' palette and shared materials, and attaches the rig's world to `parent`. Throws
    // what the coat's palette or the construction steps throw; nothing is attached to `parent` then.
    CatRig(platform::Entity& parent, const CatCoat& coat, bool visiting, CatGeometry& geometry,
           CatMaterialLibrary& materials);
    // A rig dropped without destroy() still leaves the scene.
    ~CatRig() override;

    // PetRig.
    std::int64_t triangles() const override { return parts_.builder.triangles() + parts_.propTriangles; }
    std::string appearanceID() const override { return appearance_.coatID; }
    // Changes the coat of the built cat to the settings' one (applyCoat()).
    void applyAppearance(const CatSettings& settings) override;
    void update(CatBehavior& behavior, float size, float bulk, float careLow, double deltaTime) override;
    std::optional<std::string> takeContactCue() override;
    std::optional<std::string> takeError() override;
    // Detaches the world from its parent; calling it again does nothing.
    void destroy() override;

    // VisitingCat. The reduced frame (defined in CatRigVisitor.cpp) places the cat at the window
    // point, steps its gait, bobs and banks the body, turns the head, moves the ears, solves the
    // legs, blinks and swings the tail, and enables the world.
    platform::Entity& visitorWorld() const override { return *parts_.world; }
    platform::BoundingBox visitorBounds() const override;
    void resetGait() override { motion_.locomotion.reset(); }
    void updateVisitor(glm::vec2 point, double width, double height, float yaw, float size, float time, float delta,
                       float turnRate, float motion) override;

    // The rig's scene: "Pemberfold Tumbletoe scene", holding the root and the props' root.
    const platform::Entity& world() const { return *parts_.world; }
    // "Shared articulated cat", placed on the stage every frame.
    const platform::Entity& root() const { return *parts_.root; }
    // Stands the root at the origin at unit size turned by yaw about up, for a still picture taken
    // after a frame; the next frame places it on the stage again.
    void holdStill(float yaw);

    // Built as a visiting cat (no props, the visiting gait).
    const bool visiting;

private:
    // Changes the coat of the built cat: only the coat-following pieces change material. A coat id
    // the table does not hold changes nothing and is reported once through takeError(); a palette
    // that cannot be made throws with the rig unchanged. Defined in CatRigBody.cpp.
    void applyCoat(const std::string& id);

    // ---- What the rig is made of: every entity and model, made once by the constructor ----
    struct Parts {
        // The named pivots, each unattached.
        Parts();

        CatEntity world;     // "Pemberfold Tumbletoe scene"
        CatEntity root;      // "Shared articulated cat"; placed every frame
        CatEntity bodyPivot; // "Spine and shoulders"; posed every frame
        CatEntity head;      // "Expressive face"; posed every frame
        CatEntity propRoot;  // the props' root (unnamed)
        // Makes every model piece of the cat and counts its triangles.
        PetModelBuilder builder;
        // The triangles of the props that make their own parts (bowl, care props, hands).
        std::int64_t propTriangles = 0;
        std::vector<CatCoatedModel> coatedModels;

        // The body and the head, filled by buildCat().
        CatModel body = std::make_shared<platform::ModelEntity>();
        CatModel chest = std::make_shared<platform::ModelEntity>();
        CatModel skull = std::make_shared<platform::ModelEntity>();
        std::vector<CatModel> muzzleModels;
        CatModel lowerJaw = std::make_shared<platform::ModelEntity>();
        CatEntity jaw = std::make_shared<platform::Entity>();
        CatModel mouth = std::make_shared<platform::ModelEntity>();
        CatModel nose = std::make_shared<platform::ModelEntity>();
        CatModel tongue = std::make_shared<platform::ModelEntity>();
        CatModel shadow = std::make_shared<platform::ModelEntity>(); // replaced at the end of construction
        std::vector<CatEntity> ears;
        std::vector<CatEye> eyes;
        std::vector<CatEntity> whiskerFans;
        std::vector<CatLeg> legs;   // left front, right front, left hind, right hind
        std::vector<CatModel> tail; // 34 links, base first

        // The props (buildProps() fills them; absent or empty on a visiting cat).
        CatEntity yarn = std::make_shared<platform::Entity>();
        CatEntity yarnCore = std::make_shared<platform::Entity>();
        CatModel yarnStrand = std::make_shared<platform::ModelEntity>(); // placeholder until built
        CatEntity butterfly = std::make_shared<platform::Entity>();
        std::vector<CatEntity> wings;
        CatEntity treats = std::make_shared<platform::Entity>();
        std::vector<CatModel> biscuits;
        std::shared_ptr<PetBowl> servingBowl;
        std::shared_ptr<PetCareProps> careProps;
        CatEntity box = std::make_shared<platform::Entity>();
        std::vector<CatEntity> boxFlaps;
        CatEntity hearts = std::make_shared<platform::Entity>();
        std::vector<CatModel> heartModels;
        CatEntity mouse = std::make_shared<platform::Entity>();
        CatEntity sleepBubbles = std::make_shared<platform::Entity>();
        std::vector<CatModel> bubbles;
        std::shared_ptr<PetHand> hand;
        CatModel contactTongue = std::make_shared<platform::ModelEntity>(); // placeholder until built
        std::vector<CatModel> crumbs;
    };

    // ---- The coat the pieces wear ----
    struct Appearance {
        std::string coatID = "orange-tabby";
        CatPalette palette;
        // The unknown coat id last reported, so that one is reported once, not every frame.
        std::optional<std::string> reportedUnknownCoat;
        std::optional<std::string> pendingError; // for takeError()
    };

    // ---- What the frames carry from one to the next ----
    struct Motion {
        explicit Motion(const QuadrupedGaitProfile& gait) : locomotion(gait) {}

        // The body: the tail's centre line (bodyPivot space), the gait, the springs and the blinks.
        std::vector<glm::vec3> tailPoints = std::vector<glm::vec3>(7, glm::vec3(0.0f));
        // The torso's scale at the top of its breath, which a part curled tail wraps round: the
        // curled tail lies still on a sleeping cat instead of riding each breath by a hair. Unset
        // until the trunk is first posed (the body's scale stands in).
        std::optional<glm::vec3> torsoReach;
        QuadrupedGait locomotion;
        PetSpring headSpring;
        PetSpring eyeSpring;
        PetSpring balanceSpring;
        PetSpring tailSpring;
        double blinkStart = -10;
        double blinkDuration = 0.24;
        double nextBlink = 2.2;
        double doubleBlinkAt = std::numeric_limits<double>::infinity();
        CatRandom blinkRandom{19841};

        // The legs (root space) and the front toes' last world points, for the bat speed.
        CatPaws solvedPaws = CatPaws::rest();
        std::array<glm::vec3, 4> solvedToes{};
        std::array<glm::vec3, 4> previousToeWorld{};
        bool toeHistoryReady = false;

        // The play of the current behaviour entry (reset by initializeProps()).
        std::int64_t propEntry = -1;
        float boxHeading = 0;
        float previousBoxYaw = 0;
        glm::vec3 yarnPosition{0.84f, 0.35f, 1.28f};
        glm::vec2 yarnVelocity{0.0f};
        glm::quat yarnRotation{1.0f, 0.0f, 0.0f, 0.0f};
        std::int64_t batSerial = -1;
        std::int64_t yarnPoseBeat = -1;
        float yarnBatSide = 1;
        glm::vec3 yarnStrokeAim{0.0f};
        std::int64_t yarnContactCount = 0;
        float yarnVerticalVelocity = 0;
        PetSpring butterflySpring;
        glm::vec2 butterflyPoint{0.0f};
        glm::vec2 butterflyEscapeStart{0.0f};
        glm::vec2 butterflyEscapeEnd{0.0f};
        bool butterflyEscaping = false;
        float butterflyExitScale = 1;
        glm::vec3 butterflyPosition{0.0f, 1.5f, 2.0f};
        std::optional<glm::vec3> butterflyWorldPosition;
        glm::vec3 treatPosition{0.0f, 0.075f, 1.24f};
        bool treatCaptured = false;
        glm::vec3 capturedTreatSocket{0.0f};
        std::optional<glm::vec3> treatPreviousWorld;
        bool treatContactReady = false;
        glm::vec3 crumbOrigin{0.0f};
        bool crumbCaptured = false;
        glm::vec2 mousePoint{0.0f};
        std::optional<std::string> contactCue; // for takeContactCue()

        // Where the frame put the cat, for the props' mappings.
        glm::dvec2 previousViewport{0.0};
        glm::vec3 renderedRoot{0.0f};
        float renderedYaw = 0;
        float renderedSize = 1;
    };

    // ---- The cat's own volumes, all in root space, remade from the pose when a frame needs them ----
    struct Contacts {
        std::vector<PetContact::Volume> bodyContacts;
        std::vector<PetContact::Volume> skullContacts;
        std::vector<PetContact::Volume> mouthContacts;
        std::vector<PetContact::Volume> pawContacts;
        // The face and trunk volumes of the frame's leg pass, each made at most once per frame.
        CatKeepOutVolumes keepOutVolumes;
        // Where contactVolumes() puts its list.
        std::vector<PetContact::Volume> combinedContacts;
    };

    // Solves leg `index` so its ankle reaches target (root space) with the paw turned to
    // pawRotation (root space), from the leg's joints and paw and bodyPivot's current pose, and
    // writes the hip, knee and ankle orientations (only those that change). Returns the ankle point
    // reached, root space; an index past the legs changes nothing and returns target. Defined in
    // CatRigLegs.cpp; the frame's leg pass and the visiting cat's frame both solve through it.
    glm::vec3 solveLeg(std::size_t index, glm::vec3 target, glm::quat pawRotation);
    // Turns a solved leg about its hip-to-ankle line, the way that lifts its knee, until its upper
    // and lower segments clear the floor (CatRigLegs.cpp).
    static void keepLegAboveFloor(const CatLeg& leg, const CatPivotPose& pivot, glm::quat pawRotation,
                                  CatLegSolution& solution);
    // The visiting cat's legs onto the gait's paws, eased from rest by amount, and its blink on a
    // fixed rhythm of the clock (CatRigVisitor.cpp).
    void stepVisitorLegs(float amount);
    void blinkOnRhythm(float time);
    // What the leg solver reads of a leg, from its joints and paw as they stand (CatRigLegs.cpp).
    static CatLegBones legBones(const CatLeg& leg);

    // The fallback material of a role the palette lacks: tint (213, 139, 69), roughness 0.9.
    static platform::PhysicallyBasedMaterial fallbackMaterial();

    // ---- The frame's steps, in the order update() takes them (CatRig.cpp) ----
    struct Frame;
    // Takes the yarn ball's world point while the cat keeps playing on an unchanged stage (the
    // ball stays where it lies while the cat moves under it) and forgets the world-kept points
    // when the stage was resized.
    std::optional<glm::vec3> keepWorldPoints(const CatBehavior& behavior);
    // Places the root on the stage and the props' root with it (hidden in the actions without
    // props). Returns whether the props take this frame's update: always where they show, once
    // more on the frame they are hidden.
    bool placeOnStage(const Frame& frame);
    // The world-kept points back in the moved root.
    void bringBackWorldPoints(const std::optional<glm::vec3>& yarnWorld);
    // The batting side and aim of each yarn stroke, chosen as the stroke begins.
    void chooseYarnStroke(const CatBehavior::State& state);
    // The gait (in the box the walk up to it, moving and turning the root), then the frame's rest,
    // crouch, breath, gait amounts, step cycle and bob.
    void stepGait(Frame& frame);
    // The spine: its place and bob, the balance spring's lean against a turn, the steps' sway.
    void poseSpine(Frame& frame);
    // Torso and chest: breath, squash, stretch, crouch and bulk.
    void poseTrunk(const Frame& frame);
    // The head on the spine and its turn to the look. Returns the eyes' lead over the head.
    glm::vec3 poseHead(const Frame& frame);
    // The tail spring's follow of the roll and the turn, then the tail.
    void swingTail(const Frame& frame);
    // The contact shadow under the body.
    void placeShadow(const Frame& frame);
    // The front toes' world points during "yarn", for the next frame's bat speed.
    void keepToeHistory(PetAction action);

    // ---- Construction steps, each called once by the constructor ----
    // The whole cat in order: buildBody, buildHead, buildLegs, buildTail (CatRigBody.cpp).
    void buildCat();
    // Torso and chest (CatRigBody.cpp).
    void buildBody();
    // Everything under `head` and `jaw` (CatRigHead.cpp). Throws CatBuildError(invalidMesh) for
    // a tube that breaks the tube rules.
    void buildHead();
    // The four legs with joints, paws and foot bounds (CatRigBody.cpp).
    void buildLegs();
    // The 34 tail links (CatRigBody.cpp).
    void buildTail();

    // The face for the frame (CatRigFace.cpp): the blink schedule (advanced only when not paused),
    // lids, pupils, brows, mouth, jaw, tongue and nose from the pose weighed by the state's weight,
    // then the ears and the whisker fans. look is the eyes' lead over the head (x pitch, y yaw).
    // Writes only transforms and enabled flags that change; inputs that are not finite count as 0.
    void updateFace(const CatBehavior::State& state, bool paused, const CatRigPose& pose, glm::vec3 look, float careLow,
                    float motion);
    // The face's parts, in updateFace()'s order (CatRigFace.cpp). The blink schedule (advanced
    // only when not paused) and the blink's closure now, 0 to 1.
    float advanceBlink(double now, bool paused);
    // Lids closed by closure (the closed-eye line instead of the globe when nearly shut), pupils
    // turned by the look and widened when alert, brows raised when alert and lowered in pleasure.
    void poseEyes(float closure, glm::vec3 look, float alert, float pleasure);
    // The mouth line, jaw and tongue (out only in "wake") by the pose's weighed amounts.
    void poseMouth(const CatBehavior::State& state, const CatRigPose& pose, float w);
    // The nose's twitch in "curious"; returns it, for the whiskers.
    float twitchNose(const CatBehavior::State& state, float w);
    // The whisker fans spread by the twitch and alertness and swaying with the clock.
    void fanWhiskers(float time, float twitch, float alert, float motion);
    // The ears folded (lowered and flattened), raised when alert and turned a little towards the
    // look, with a rare flick each (CatRigFace.cpp).
    void updateEars(float time, float fold, float alert, float lookYaw, float motion);
    // The tail's centre line for the frame and the links laid along it (CatRigTail.cpp). time is
    // the behaviour's clock; tailCurl, tailLift and tailFlick are the frame pose's tail fields,
    // each weighed by weight; walking is the gait amount and follow the tail spring's value (x the
    // body roll, y the turn rate). Writes tailPoints and every link's transform.
    void updateTail(float time, float tailCurl, float tailLift, float tailFlick, float weight, float careLow,
                    float walking, glm::vec3 follow, float motion);
    // The point of the tail's centre line at u (0 at the base, 1 at the tip), bodyPivot space: a
    // uniform Catmull-Rom spline through tailPoints.
    glm::vec3 tailPoint(float u) const;
    // The desktop cat's props; buildHand() at its end (CatRigProps.cpp). Adds every prop's
    // own triangles to propTriangles.
    void buildProps();
    void buildHand();

    // ---- The props' rules (CatRigProps.cpp) ----
    // Resets the play state on the first frame of a behaviour entry (called every frame after root
    // and propRoot are placed); later frames of the same entry change nothing.
    void initializeProps(const CatBehavior& behavior);
    // A window point lifted `height` cat units above the stage, in root space.
    glm::vec3 propPoint(glm::vec2 point, float height, const CatBehavior& behavior) const;
    // A window point on the ground, relative to the pet's own window point, in root space.
    glm::vec3 groundPropPoint(glm::vec2 point, float height, const CatBehavior& behavior) const;

    // ---- The props in motion (CatRigPropMotion.cpp) ----
    // Every prop group for the frame, after the body, legs and contact volumes are settled: yarn,
    // butterfly, the contact tongue's licks, the treat and its crumbs, the bowl and care props, the
    // box and its flaps, the toy mouse, hearts, sleep bubbles and the owner's hand. bulk is unused.
    void updateProps(const CatBehavior& behavior, const CatRigPose& pose, float bulk, float motion, float delta);
    // The prop groups of updateProps(), in its order, each shown, hidden or sized by its own
    // action and moved only while shown.
    struct PropFrame;
    // The yarn ball at its position, its core rolled and its loose strand swinging with it.
    void showYarn(const PropFrame& frame);
    // The butterfly, held at its exit size while it flies away, its wings beating mirrored.
    void showButterfly(const PropFrame& frame);
    // In "groom" the contact tongue licks the left front paw.
    void lickPaw(const PropFrame& frame);
    // The treat biscuit, tipping forward on its way to the mouth and shrinking once caught.
    void showTreat(const PropFrame& frame);
    // The box, vanishing quickly as the action settles, its flaps open and wobbling.
    void showBox(const PropFrame& frame);
    // The toy mouse on the ground, shaken after the pounce lands.
    void showMouse(const PropFrame& frame);
    // The hearts rising above the cat.
    void showHearts(const PropFrame& frame);
    // The sleep bubbles rising beside the head.
    void showSleepBubbles(const PropFrame& frame);
    // The owner's hand rubbing the belly in "belly"; hidden in every other action.
    void updateHand(const CatBehavior& behavior, float motion);
    // The torso's underside below (x, z), bodyPivot space, from the torso's current transform.
    glm::vec3 bellySurface(float x, float z) const;
    // The window point of a root-space point after lowering it by `height` cat units: the inverse
    // of propPoint() for the root as placed this frame.
    glm::vec2 screenFromProp(glm::vec3 point, float height, const CatBehavior& behavior) const;

    // ---- The frame's leg pass (CatRigLegs.cpp) ----
    // Places and solves the four legs for the frame's pose (reach, keep-out, box fitting) and
    // writes solvedPaws (and the front toes during "yarn"). crouch and gait are the frame's crouch
    // and gait amount; boxLift the box's rise; headPoint the head's origin in root space.
    void updateLegs(const CatBehavior& behavior, const CatRigPose& pose, float weight, float crouch, float gait,
                    float boxLift, glm::vec3 headPoint);

    // A paw's turn for the frame (root space): tilted by the pose's tilt times weight, lifted
    // while the foot swings, and in "belly" drawn by follow towards the rolled body's turn.
    glm::quat pawTurn(const CatLeg& leg, const PetFootContact& foot, PetAction action, float tilt, float weight,
                      float gait, float follow) const;
    // In the box: the paw's request moved so it stands on the floor or (not yet landed) the rim,
    // the foot's bounds, turned by turn, inside the walls. Root space.
    glm::vec3 fitPawInBox(const CatLeg& leg, const CatLegBones& bones, glm::vec3 request, glm::vec3 shoulder,
                          glm::quat turn, bool landed) const;

    // ---- The care props in motion (CatRigCare.cpp) ----
    // The serving bowl of a meal or a drink (shown along the serving timeline, its contents served
    // every call, the drink lapped by the contact tongue), then the care props reset and driven by
    // medicine, brush, poop or litter. Writes only transforms and enabled flags; inputs that are not
    // finite count as 0. The contact tongue is not hidden here: the frame hides it before its licks.
    void updateCareProps(const CatBehavior::State& state, const CatRigPose& pose);
    // Stretches the contact tongue from `from` towards `to` (root space) by amount, at most 0.4
    // long and stopped where it would first touch the cat's own volumes (the mouth left out);
    // hidden for a lick of 0.001 or shorter or an amount of 0.01 or less.
    void lick(glm::vec3 from, glm::vec3 to, float amount);
    // The jaw's tip in root space, from the jaw's current pose.
    glm::vec3 jawTip() const;

    // ---- Play (CatRigPlay.cpp); each acts only in its own action and writes only the play state ----
    // The yarn ball rolled, bounced off the cat's volumes and batted at most once per stroke by the
    // stroke's front paw ("chirp"); called after the frame's legs and contact volumes are solved.
    void advanceYarn(const CatBehavior& behavior, float delta);
    // The yarn's bat: in a stroke's window, once per stroke, the stroke's front toe moving into
    // the ball fast enough pushes it across the ground ("chirp").
    void batYarn(const CatBehavior::State& state, float delta);
    // The ball's free motion for the step: gravity, the cat's volumes (bounced off), the floor,
    // the roll and friction; a contact query that goes wrong leaves it where it was.
    void rollYarn(std::span<const PetContact::Volume> volumes, float delta);
    // The butterfly's window point: wandering round the pet on its spring, then the flight out of
    // the window over the action's last 1.6 s or while it settles.
    void advanceButterfly(const CatBehavior& behavior, float delta);
    // The butterfly's root-space position kept clear of the cat, swept from its last world place.
    void constrainButterfly(const CatBehavior& behavior, float delta, float motion);
    // The treat placed clear of the cat, drawn to the mouth from 2.55 s and caught near it.
    void advanceTreat(const CatBehavior& behavior, float delta);
    // In "treat": the tongue licks towards the treat, and the caught treat breaks at 3.43 s with
    // one "crunch" per entry; its five crumbs then fly from the jaw, bounce once and shrink away,
    // gone 2.3 s after the crunch. tongue and weight are the pose's tongue and the state's weight.
    void updateTreatBite(const CatBehavior& behavior, float tongue, float weight);

    // The frame's pose for the behaviour's current action, from the behaviour and the play state
    // (CatChoreography.cpp). Changes nothing.
    CatRigPose choreography(const CatBehavior& behavior) const;

    // ---- Contact volumes, all in root space (CatRigContact.cpp) ----
    // The torso's and the chest's volumes, in that order, made from the current pose and not stored.
    std::array<PetContact::Volume, 2> trunkContacts() const;
    // Replaces skullContacts (skull, nose, the ears) and mouthContacts (the muzzle models, the lower
    // jaw) from the head's current pose, reusing their storage.
    void rebuildFaceContacts();
    // Rebuilds all four lists from the current pose: the body's trunk, legs and tail capsules (from
    // tailPoints), the face's and the paws'. Reuses the lists' storage.
    void rebuildContactVolumes();
    // The body, skull and paw volumes, then the mouth's unless the mouth is open (so the tongue may
    // pass). The list lives in the rig: it holds until the next call.
    std::span<const PetContact::Volume> contactVolumes(bool mouthOpen);

    // The model step shared by every piece (CatRigBody.cpp): material from the palette (the
    // fallback when the role is missing) or a shared material; made under parent through the
    // builder, which counts its triangles; a role-made piece appended to coatedModels.
    CatModel addModel(const CatMesh& mesh, CatMaterialRole role, platform::Entity& parent, glm::vec3 position,
                      glm::vec3 scale, glm::quat orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    CatModel addModel(const CatMesh& mesh, const platform::Material& material, platform::Entity& parent,
                      glm::vec3 position, glm::vec3 scale, glm::quat orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    CatGeometry* const geometry;
    CatMaterialLibrary* const materials;
    Parts parts_;
    Appearance appearance_;
    Motion motion_;
    Contacts contacts_;

    // Tests reach the private steps and state through this.
    friend class CatRigProbe;
};

} // namespace tumbletoe
