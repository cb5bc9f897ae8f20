// The dog's own props (treat, chew bone, hearts, crumbs, ball), built once and hidden; the frame
// that moves them is DogRigPropsFrame.cpp.
#include "app/dog/DogRig.h"

#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "app/modelkit/PetHand.h"

namespace tumbletoe {

namespace {

// Channels come in as 0 to 255 and are divided down to 0 to 1 without clamping, so 221 gives about
// 0.867.
platform::PhysicallyBasedMaterial plainMaterial(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                                float roughness) {
    platform::PhysicallyBasedMaterial material;
    material.baseColor.tint = platform::Color(float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 1.0f);
    material.roughness.scale = roughness;
    material.metallic.scale = 0.0f;
    return material;
}

} // namespace

// Expects to run once: the hearts and crumbs are appended to their lists, so a second call would
// double them.
void DogRig::buildProps() {
    parts_.props->addChild(parts_.treat);
    // This 0.55 equals treatScale, and the chew bone's 1.1 equals chewScale, which the prop frame
    // passes to clearBone; change each pair together.
    bone(*parts_.treat, 0.55f);
    parts_.props->addChild(parts_.chewBone);
    bone(*parts_.chewBone, 1.1f);

    parts_.props->addChild(parts_.hearts);
    const platform::Material heart(plainMaterial(221, 164, 165, 0.66f));
    // raiseHearts staggers the hearts by a third of a cycle and centres the middle one, so it
    // relies on three.
    for (int i = 0; i < 3; ++i)
        parts_.heartModels.push_back(
            addModel(parts_.geometry->heart, heart, *parts_.hearts, glm::vec3(0.0f), glm::vec3(1.0f)));

    const platform::Material biscuit(parts_.materials->biscuit);
    for (int i = 0; i < 5; ++i) {
        DogModel crumb =
            addModel(parts_.geometry->roundedCube, biscuit, *parts_.props, glm::vec3(0.0f), {0.022f, 0.025f, 0.02f});
        // Crumbs hang directly under props with no group of their own, so each is hidden and shown
        // singly.
        crumb->isEnabled = false;
        parts_.crumbs.push_back(crumb);
    }

    addModel(parts_.geometry->sphere, platform::Material(plainMaterial(168, 185, 102, 0.96f)), *parts_.ball,
             glm::vec3(0.0f), glm::vec3(0.23f));
    const platform::Material seam(parts_.materials->woolHighlight);
    // The right-hand turn applies first: the rings lean 0.6 radians opposite ways about x, then
    // both turn 0.32 about z.
    for (float s : {-1.0f, 1.0f})
        addModel(parts_.geometry->yarnRing, seam, *parts_.ball, glm::vec3(0.0f), glm::vec3(0.676f),
                 glm::angleAxis(0.32f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                     glm::angleAxis(0.6f * s, glm::vec3(1.0f, 0.0f, 0.0f)));

    for (platform::Entity* group : {parts_.treat.get(), parts_.chewBone.get(), parts_.ball.get(), parts_.hearts.get(),
                                    parts_.hand->root().get(), parts_.bowl->root().get()})
        group->isEnabled = false;
}

} // namespace tumbletoe
