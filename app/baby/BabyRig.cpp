// The rig's structure: construction in its fixed order, the limbs, teardown and the PetRig side.
#include "app/baby/BabyRig.h"

#include "app/baby/BabyGeometry.h"
#include "app/baby/BabyMaterials.h"
#include "app/modelkit/CatMaterialLibrary.h"

namespace tumbletoe {

namespace {

BabyEntity group() { return std::make_shared<platform::Entity>(); }

// The neutral skin every skin-coloured part wears until the appearance gives the chosen tone.
constexpr std::uint32_t placeholderSkin = 0xFFD6BC;
constexpr std::uint32_t tabColor = 0xF5F4EC;

// Baby rigs made and not yet destroyed (main thread only).
int liveRigs = 0;

} // namespace

BabyRig::BabyRig(platform::Entity& parent, const CatSettings& settings, const PetRigServices& services)
    : root(group()), head(group()), clothing(group()), hair(group()), diaper(group()), diaperTabs(group()),
      soother(group()), bottle(group()), spoon(group()), rattle(group()), cleanDiaper(group()), bathBubbles(group()),
      napMat(group()), diaperHint(group()), bath(group()), duck(group()) {
    geometry = &services.geometry();

    root->name = rootName;
    head->name = "Baby head";
    root->addChild(head);
    root->addChild(clothing);
    root->addChild(diaper);
    diaper->addChild(diaperTabs);
    head->addChild(hair);

    shadow = addModel(geometry->shadowPlane, platform::Material(CatMaterialLibrary::makeShadow()), *root,
                      {0.0f, 0.007f, 0.12f}, {2.11f, 1.0f, 1.46f});

    const platform::UnlitMaterial skin = BabyMaterials::shaded(placeholderSkin, true);
    const platform::Material skinMaterial(skin);
    const CatMesh bodyMesh = BabyGeometry::mesh(BabyShape::body);
    top = addModel(bodyMesh, skinMaterial, *root, glm::vec3(0.0f), {0.349f, 0.44f, 0.291f});
    neck = addModel(bodyMesh, skinMaterial, *root, glm::vec3(0.0f), {0.168f, 0.185f, 0.155f});
    skinParts.push_back(top);
    skinParts.push_back(neck);

    shirt = addModel(BabyGeometry::mesh(BabyShape::onesie), skinMaterial, *clothing, glm::vec3(0.0f), glm::vec3(1.0f));
    shirt->name = "Baby onesie";
    diaperShell = addModel(BabyGeometry::mesh(BabyShape::diaper), skinMaterial, *diaper, glm::vec3(0.0f),
                           {0.346f, 0.251f, 0.315f});

    const platform::Material tab(BabyMaterials::shaded(tabColor, true));
    for (const float x : {-0.18f, 0.18f})
        addModel(geometry->mediumSphere, tab, *diaperTabs, {x, 0.074f, 0.278f}, {0.093f, 0.031f, 0.025f});

    const CatMesh sleeveMesh = BabyGeometry::mesh(BabyShape::sleeve);
    const CatMesh shortsMesh = BabyGeometry::mesh(BabyShape::shorts);
    for (const float side : {-1.0f, 1.0f}) {
        arms.push_back(makeLimb(true, skin, side));
        legs.push_back(makeLimb(false, skin, side));
        sleeves.push_back(addModel(sleeveMesh, skinMaterial, *clothing, glm::vec3(0.0f), glm::vec3(1.0f)));
        pantLegs.push_back(addModel(shortsMesh, skinMaterial, *clothing, glm::vec3(0.0f), glm::vec3(1.0f)));
    }

    makeFace(skin);
    makeProps();
    applyAppearance(settings);

    // Last: the baby enters the scene only once it is complete.
    parent.addChild(root, false);
    ++liveRigs;
}

BabyRig::~BabyRig() {
    destroy();
    // The last baby gone: the shared meshes and materials go with it.
    if (--liveRigs == 0) {
        BabyGeometry::releaseAll();
        BabyMaterials::releaseAll();
    }
}

void BabyRig::destroy() {
    if (detached_) return;
    detached_ = true;
    root->removeFromParent(false);
}

std::string BabyRig::appearanceID() const { return "human-baby"; }

float BabyRig::lipDepth() {
    static const float depth = BabyShape::faceDepth(0.0f, -0.286f);
    return depth;
}

BabyModel BabyRig::addModel(const CatMesh& mesh, const platform::Material& material, platform::Entity& parent,
                            glm::vec3 position, glm::vec3 scale, glm::quat orientation) {
    return builder_.model(mesh, material, parent, position, scale, orientation);
}

BabyRig::LimbParts BabyRig::makeLimb(bool hand, const platform::UnlitMaterial& color, float side) {
    const platform::Material material(color);
    LimbParts limb;
    limb.upper = addModel(BabyGeometry::mesh(hand ? BabyShape::upperArm : BabyShape::thigh), material, *root,
                          glm::vec3(0.0f), glm::vec3(1.0f));
    limb.lower = addModel(BabyGeometry::mesh(hand ? BabyShape::forearm : BabyShape::shin), material, *root,
                          glm::vec3(0.0f), glm::vec3(1.0f));
    limb.tip = group();
    root->addChild(limb.tip, false);
    const BabyShape tipShape = !hand ? BabyShape::foot : side < 0 ? BabyShape::leftHand : BabyShape::rightHand;
    const BabyModel tipModel =
        addModel(BabyGeometry::mesh(tipShape), material, *limb.tip, glm::vec3(0.0f), glm::vec3(1.0f));
    skinParts.push_back(limb.upper);
    skinParts.push_back(limb.lower);
    skinParts.push_back(tipModel);
    return limb;
}

} // namespace tumbletoe
