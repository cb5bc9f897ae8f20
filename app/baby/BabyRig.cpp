// The rig's structure: construction in its fixed order, the limbs, teardown and the PetRig side.
#include "app/baby/BabyRig.h"

#include "app/baby/BabyGeometry.h"
#include "app/baby/BabyMaterials.h"
#include "app/modelkit/CatMaterialLibrary.h"

#include <utility>

namespace tumbletoe {

namespace {

BabyEntity group() { return std::make_shared<platform::Entity>(); }

// The neutral skin every skin-coloured part wears until the appearance gives the chosen tone.
constexpr std::uint32_t placeholderSkin = 0xFFD6BC;
constexpr std::uint32_t tabColor = 0xF5F4EC;

} // namespace

BabyRig::BabyRig(platform::Entity& parent, const CatSettings& settings, Sources sources)
    : root(group()), head(group()), sources_(std::move(sources)), library_(sources_.services.geometry()),
      parts_(makeParts()) {
    applyAppearance(settings);

    // Last: the baby enters the scene only once it is complete.
    parent.addChild(root, false);
    if (sources_.shown) shown_ = sources_.shown();
}

BabyRig::~BabyRig() { destroy(); }

BabyRig::Parts BabyRig::makeParts() {
    Parts parts;
    parts.clothing = group();
    parts.hair = group();
    parts.diaper = group();
    parts.diaperTabs = group();
    for (BabyEntity* prop : {&parts.soother, &parts.bottle, &parts.spoon, &parts.rattle, &parts.cleanDiaper,
                             &parts.bathBubbles, &parts.napMat, &parts.diaperHint, &parts.bath, &parts.duck})
        *prop = group();

    root->name = rootName;
    head->name = "Baby head";
    root->addChild(head);
    root->addChild(parts.clothing);
    root->addChild(parts.diaper);
    parts.diaper->addChild(parts.diaperTabs);
    head->addChild(parts.hair);

    parts.shadow = builder_.model(library_.shadowPlane, platform::Material(CatMaterialLibrary::makeShadow()), *root,
                                  {0.0f, 0.007f, 0.12f}, {2.11f, 1.0f, 1.46f});

    BabyGeometry& meshes = *sources_.geometry;
    const platform::UnlitMaterial skin = sources_.materials->shaded(placeholderSkin, true);
    const platform::Material skinMaterial(skin);
    const CatMesh bodyMesh = meshes.mesh(BabyShape::body);
    parts.top = builder_.model(bodyMesh, skinMaterial, *root, glm::vec3(0.0f), {0.349f, 0.44f, 0.291f});
    parts.neck = builder_.model(bodyMesh, skinMaterial, *root, glm::vec3(0.0f), {0.168f, 0.185f, 0.155f});
    parts.skinParts.push_back(parts.top);
    parts.skinParts.push_back(parts.neck);

    parts.shirt =
        builder_.model(meshes.mesh(BabyShape::onesie), skinMaterial, *parts.clothing, glm::vec3(0.0f), glm::vec3(1.0f));
    parts.shirt->name = "Baby onesie";
    parts.diaperShell = builder_.model(meshes.mesh(BabyShape::diaper), skinMaterial, *parts.diaper, glm::vec3(0.0f),
                                       {0.346f, 0.251f, 0.315f});

    const platform::Material tab(sources_.materials->shaded(tabColor, true));
    for (const float x : {-0.18f, 0.18f})
        builder_.model(library_.mediumSphere, tab, *parts.diaperTabs, {x, 0.074f, 0.278f}, {0.093f, 0.031f, 0.025f});

    const CatMesh sleeveMesh = meshes.mesh(BabyShape::sleeve);
    const CatMesh shortsMesh = meshes.mesh(BabyShape::shorts);
    for (const float side : {-1.0f, 1.0f}) {
        parts.arms.push_back(makeLimb(parts, true, skin, side));
        parts.legs.push_back(makeLimb(parts, false, skin, side));
        parts.sleeves.push_back(
            builder_.model(sleeveMesh, skinMaterial, *parts.clothing, glm::vec3(0.0f), glm::vec3(1.0f)));
        parts.pantLegs.push_back(
            builder_.model(shortsMesh, skinMaterial, *parts.clothing, glm::vec3(0.0f), glm::vec3(1.0f)));
    }

    makeFace(parts, skin);
    makeProps(parts);
    return parts;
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
    const BabyShape tipShape = !hand ? BabyShape::foot : side < 0 ? BabyShape::leftHand : BabyShape::rightHand;
    const BabyModel tipModel =
        builder_.model(meshes.mesh(tipShape), material, *limb.tip, glm::vec3(0.0f), glm::vec3(1.0f));
    parts.skinParts.push_back(limb.upper);
    parts.skinParts.push_back(limb.lower);
    parts.skinParts.push_back(tipModel);
    return limb;
}

} // namespace tumbletoe
