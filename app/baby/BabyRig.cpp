// The rig's structure: construction in its fixed order, the limbs, teardown and the PetRig side.
#include "app/baby/BabyRig.h"

#include "app/baby/BabyGeometry.h"
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRigTuning.h"
#include "app/modelkit/CatMaterialLibrary.h"

#include <utility>

namespace tumbletoe {

namespace {

BabyEntity group() { return std::make_shared<platform::Entity>(); }

namespace built = babyrig::built;

} // namespace

// Members are built in the order the class declares them. makeParts() uses root, head, sources_,
// library_ and builder_, so parts_ must stay declared after these. look_ and motion_ come later
// still, so makeParts() must not touch them.
BabyRig::BabyRig(platform::Entity& parent, const CatSettings& settings, Sources sources)
    : root(group()), head(group()), sources_(std::move(sources)), library_(sources_.services.geometry()),
      parts_(makeParts()) {
    applyAppearance(settings);
    // The callback is optional, and calling an empty std::function would throw.
    if (sources_.shown) shown_ = sources_.shown();

    // Last: the baby enters the scene only once it is complete.
    parent.addChild(root, false);
}

BabyRig::~BabyRig() { destroy(); }

// Runs inside the constructor's initialiser list. An exception here leaves the scene untouched, as
// root has no parent yet.
BabyRig::Parts BabyRig::makeParts() {
    Parts parts;
    parts.clothing = group();
    parts.hair = group();
    parts.diaper = group();
    parts.diaperTabs = group();
    // These groups are only created here and get no parent yet; they have to exist before
    // makeProps() runs.
    for (BabyEntity* prop : {&parts.soother, &parts.bottle, &parts.spoon, &parts.rattle, &parts.cleanDiaper,
                             &parts.bathBubbles, &parts.napMat, &parts.diaperHint, &parts.bath, &parts.duck})
        *prop = group();

    root->name = rootName;
    head->name = "Baby head";
    // What hangs under head follows its motion, while clothing and diaper are groups of their own
    // so that each can be shown or hidden as a whole.
    root->addChild(head);
    root->addChild(parts.clothing);
    root->addChild(parts.diaper);
    parts.diaper->addChild(parts.diaperTabs);
    head->addChild(parts.hair);

    parts.shadow = builder_.model(library_.shadowPlane, platform::Material(CatMaterialLibrary::makeShadow()), *root,
                                  built::shadow.position, built::shadow.scale);

    BabyGeometry& meshes = *sources_.geometry;
    const platform::UnlitMaterial skin = sources_.materials->shaded(built::placeholderSkin, true);
    const platform::Material skinMaterial(skin);
    const CatMesh bodyMesh = meshes.mesh(BabyShape::body);
    // Torso and neck share one mesh and differ in scale. Both join skinParts, so a change of skin
    // reaches them together with the limbs.
    parts.top = builder_.model(bodyMesh, skinMaterial, *root, glm::vec3(0.0f), built::torsoScale);
    parts.neck = builder_.model(bodyMesh, skinMaterial, *root, glm::vec3(0.0f), built::neckScale);
    parts.skinParts.push_back(parts.top);
    parts.skinParts.push_back(parts.neck);

    parts.shirt =
        builder_.model(meshes.mesh(BabyShape::onesie), skinMaterial, *parts.clothing, glm::vec3(0.0f), glm::vec3(1.0f));
    parts.shirt->name = "Baby onesie";
    parts.diaperShell = builder_.model(meshes.mesh(BabyShape::diaper), skinMaterial, *parts.diaper, glm::vec3(0.0f),
                                       built::diaperScale);

    const platform::Material tab(sources_.materials->shaded(built::tabColor, true));
    for (const float x : {-built::tab.position.x, built::tab.position.x})
        builder_.model(library_.mediumSphere, tab, *parts.diaperTabs, {x, built::tab.position.y, built::tab.position.z},
                       built::tab.scale);

    const CatMesh sleeveMesh = meshes.mesh(BabyShape::sleeve);
    const CatMesh shortsMesh = meshes.mesh(BabyShape::shorts);
    // Left goes first, so index 0 is the left side in all four lists, as it is in the pose code.
    for (const float side : {-1.0f, 1.0f}) {
        parts.arms.push_back(makeLimb(parts, true, skin, side));
        parts.legs.push_back(makeLimb(parts, false, skin, side));
        parts.sleeves.push_back(
            builder_.model(sleeveMesh, skinMaterial, *parts.clothing, glm::vec3(0.0f), glm::vec3(1.0f)));
        parts.pantLegs.push_back(
            builder_.model(shortsMesh, skinMaterial, *parts.clothing, glm::vec3(0.0f), glm::vec3(1.0f)));
    }

    // Face and props come last because they build on the groups made above.
    makeFace(parts, skin);
    makeProps(parts);
    return parts;
}

void BabyRig::destroy() {
    if (detached_) return;
    // Set before detaching, so the destructor can call this again after an explicit destroy()
    // without effect.
    detached_ = true;
    root->removeFromParent(false);
}

std::string BabyRig::appearanceID() const { return "human-baby"; }

float BabyRig::lipDepth() {
    static const float depth = BabyShape::faceDepth(babyrig::mouth::at.x, babyrig::mouth::at.y);
    return depth;
}

// hand selects an arm, otherwise a leg. Upper, lower and tip all hang from root rather than from
// one another, because the pose gives each joint as a point in the same model space.
BabyRig::LimbParts BabyRig::makeLimb(Parts& parts, bool hand, const platform::UnlitMaterial& color, float side) {
    BabyGeometry& meshes = *sources_.geometry;
    const platform::Material material(color);
    LimbParts limb;
    limb.upper = builder_.model(meshes.mesh(hand ? BabyShape::upperArm : BabyShape::thigh), material, *root,
                                glm::vec3(0.0f), glm::vec3(1.0f));
    limb.lower = builder_.model(meshes.mesh(hand ? BabyShape::forearm : BabyShape::shin), material, *root,
                                glm::vec3(0.0f), glm::vec3(1.0f));
    limb.tip = group();
    root->addChild(limb.tip, false);
    // Hands have a mesh for each side, chosen by the sign of side; both feet share one.
    const BabyShape tipShape = !hand ? BabyShape::foot : side < 0 ? BabyShape::leftHand : BabyShape::rightHand;
    const BabyModel tipModel =
        builder_.model(meshes.mesh(tipShape), material, *limb.tip, glm::vec3(0.0f), glm::vec3(1.0f));
    // Three models for each of four limbs, plus torso and neck, make the 14 skin parts.
    parts.skinParts.push_back(limb.upper);
    parts.skinParts.push_back(limb.lower);
    parts.skinParts.push_back(tipModel);
    return limb;
}

} // namespace tumbletoe
