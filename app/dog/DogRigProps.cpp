// The dog's own props (treat, chew bone, hearts, crumbs, ball), built once and hidden; the frame
// that moves them is DogRigPropsFrame.cpp.
#include "app/dog/DogRig.h"

#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "app/modelkit/PetHand.h"

namespace tumbletoe {

namespace {

platform::PhysicallyBasedMaterial plainMaterial(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                                float roughness) {
    platform::PhysicallyBasedMaterial material;
    material.baseColor.tint = platform::Color(float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 1.0f);
    material.roughness.scale = roughness;
    material.metallic.scale = 0.0f;
    return material;
}

} // namespace

void DogRig::buildProps() {
    if (propsProbe) propsProbe(*this);
    props->addChild(treat);
    bone(*treat, 0.55f);
    props->addChild(chewBone);
    bone(*chewBone, 1.1f);

    props->addChild(hearts);
    const platform::Material heart(plainMaterial(221, 164, 165, 0.66f));
    for (int i = 0; i < 3; ++i)
        heartModels.push_back(addModel(geometry->heart, heart, *hearts, glm::vec3(0.0f), glm::vec3(1.0f)));

    const platform::Material biscuit(materials->biscuit);
    for (int i = 0; i < 5; ++i) {
        DogModel crumb = addModel(geometry->roundedCube, biscuit, *props, glm::vec3(0.0f), {0.022f, 0.025f, 0.02f});
        crumb->isEnabled = false;
        crumbs.push_back(crumb);
    }

    addModel(geometry->sphere, platform::Material(plainMaterial(168, 185, 102, 0.96f)), *ball, glm::vec3(0.0f),
             glm::vec3(0.23f));
    const platform::Material seam(materials->woolHighlight);
    for (float s : {-1.0f, 1.0f})
        addModel(geometry->yarnRing, seam, *ball, glm::vec3(0.0f), glm::vec3(0.676f),
                 glm::angleAxis(0.32f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                     glm::angleAxis(0.6f * s, glm::vec3(1.0f, 0.0f, 0.0f)));

    for (platform::Entity* group :
         {treat.get(), chewBone.get(), ball.get(), hearts.get(), hand->root().get(), bowl->root().get()})
        group->isEnabled = false;
}

} // namespace tumbletoe
