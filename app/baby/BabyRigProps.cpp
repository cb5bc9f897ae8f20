// The care props and the bath: built once, hidden, with the rig; every frame the pose says which
// are shown, and the bath (duck and bubbles) and the smell puffs are animated here. While the
// baby bathes its clothes, diaper and legs are hidden so that it sits in the water.
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigTuning.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/stage/PetStageSpace.h"

#include <cmath>
#include <numbers>

namespace tumbletoe {

namespace {

using platform::Material;
using Prop = BabyPose::Prop;

const glm::vec3 xAxis{1.0f, 0.0f, 0.0f};
const glm::vec3 yAxis{0.0f, 1.0f, 0.0f};
const glm::vec3 zAxis{0.0f, 0.0f, 1.0f};

glm::quat about(float angle, glm::vec3 axis) { return glm::angleAxis(angle, axis); }

// The props' lit surfaces: a plain tint, metallic 0.
Material lit(std::uint32_t rgb, float roughness) {
    platform::PhysicallyBasedMaterial material;
    material.baseColor = {platform::Color::rgb(rgb), nullptr};
    material.roughness = {roughness, nullptr};
    material.metallic = {0.0f, nullptr};
    return Material(material);
}

// The remainder after dividing by 1, with the sign of x.
float fraction(float x) { return x - std::trunc(x); }

namespace tune = babyrig;

} // namespace

void BabyRig::makeProps(Parts& parts) {
    for (const BabyEntity& group : {parts.soother, parts.bottle, parts.spoon}) head->addChild(group, false);
    for (const BabyEntity& group : {parts.cleanDiaper, parts.bath, parts.napMat, parts.diaperHint})
        root->addChild(group, false);
    for (const BabyEntity& group :
         {parts.soother, parts.bottle, parts.spoon, parts.cleanDiaper, parts.bath, parts.napMat, parts.diaperHint})
        group->isEnabled = false;

    makeBath(parts);

    parts.arms[1].tip->addChild(parts.rattle, false);
    parts.rattle->isEnabled = false;

    parts.soother->transform.translation = {0.0f, -0.287f, 0.477f};
    parts.bottle->transform.translation = {0.053f, -0.3f, 0.518f};
    parts.bottle->transform.rotation = about(0.25f, zAxis) * about(0.28f, yAxis) * about(-0.39f, xAxis);
    parts.spoon->transform.translation = {-0.023f, -0.296f, 0.506f};

    const Material teal = lit(0x77BDAF, 0.48f);
    const Material honey = lit(0xE5BC6D, 0.55f);
    const Material cream = lit(0xFFF6DE, 0.67f);
    const Material rose = lit(0xDA8F8E, 0.57f);
    const CatMesh& sphere = library_.mediumSphere;

    builder_.model(sphere, teal, *parts.soother, {0.0f, 0.0f, 0.0f}, {0.142f, 0.084f, 0.04f});
    builder_.model(sphere, honey, *parts.soother, {0.0f, -0.029f, 0.038f}, {0.06f, 0.051f, 0.025f});
    builder_.model(sphere, cream, *parts.bottle, {0.0f, -0.073f, 0.21f}, {0.11f, 0.11f, 0.172f});
    builder_.model(sphere, teal, *parts.bottle, {0.0f, -0.055f, 0.082f}, {0.118f, 0.105f, 0.047f});
    builder_.model(sphere, honey, *parts.bottle, {0.0f, -0.048f, 0.025f}, {0.06f, 0.059f, 0.06f});
    builder_.model(sphere, rose, *parts.spoon, {0.02f, -0.01f, 0.092f}, {0.075f, 0.033f, 0.077f});
    builder_.model(sphere, honey, *parts.spoon, {0.104f, -0.019f, 0.177f}, {0.027f, 0.029f, 0.147f},
                   about(0.035f, zAxis) * about(0.78f, yAxis));
    builder_.model(sphere, teal, *parts.rattle, {0.052f, 0.05f, 0.042f}, {0.067f, 0.2f, 0.067f});
    builder_.model(sphere, rose, *parts.rattle, {0.052f, 0.225f, 0.042f}, {0.123f, 0.125f, 0.123f});
    builder_.model(sphere, honey, *parts.rattle, {0.039f, 0.25f, 0.141f}, {0.041f, 0.04f, 0.024f});
    builder_.model(sphere, cream, *parts.cleanDiaper, {-0.69f, 0.085f, 0.43f}, {0.193f, 0.075f, 0.184f});
    builder_.model(sphere, teal, *parts.cleanDiaper, {-0.69f, 0.105f, 0.56f}, {0.106f, 0.028f, 0.04f});
    builder_.model(sphere, teal, *parts.napMat, {-0.03f, 0.036f, 0.243f}, {0.94f, 0.035f, 0.81f});

    const Material foam = lit(0xF5EDEF, 0.28f);
    // A soft green blob: the contact shadow's blending and opacity, tinted.
    platform::UnlitMaterial puffMaterial = CatMaterialLibrary::makeShadow();
    puffMaterial.color = {platform::Color::rgb(0x76AD4C), nullptr};
    const Material puff(puffMaterial);

    for (int i = 0; i < 6; ++i) {
        const float size = 0.041f + 0.014f * float(i % 3);
        parts.bubbles.push_back(
            builder_.model(library_.smallSphere, foam, *parts.bathBubbles, glm::vec3(0.0f), glm::vec3(size)));
    }
    for (int i = 0; i < 6; ++i)
        parts.diaperPuffs.push_back(
            builder_.model(library_.shadowPlane, puff, *parts.diaperHint, glm::vec3(0.0f), glm::vec3(1.0f)));
}

void BabyRig::makeBath(Parts& parts) {
    BabyMaterials& materials = *sources_.materials;
    parts.bath->name = "Baby bathtub";
    parts.bath->addChild(parts.bathBubbles, false);
    parts.bath->addChild(parts.duck, false);
    parts.duck->name = "Yellow rubber duck";
    parts.duck->transform.scale = glm::vec3(1.18f);

    const Material tub(materials.shaded(0x79BFC4, true));
    const Material water(materials.shaded(0x9EE4EB, true));
    const Material duckBody(materials.shaded(0xFFDA42, false));
    const Material duckWings(materials.shaded(0xF4C02D, false));
    const Material duckBeak(materials.shaded(0xF48D35, false));
    const Material duckEyes(BabyMaterials::flat(0x342630));
    const CatMesh& sphere = library_.mediumSphere;

    builder_.model(library_.bowl, tub, *parts.bath, {0.0f, 0.0f, 0.12f}, {2.27f, 2.48f, 1.93f});
    builder_.model(sphere, water, *parts.bath, {0.0f, 0.535f, 0.12f}, {0.933f, 0.011f, 0.785f})->name =
        "Opaque bath water";
    builder_.model(sphere, duckBody, *parts.duck, {0.0f, 0.046f, 0.0f}, {0.119f, 0.071f, 0.137f});
    builder_.model(sphere, duckBody, *parts.duck, {0.0f, 0.143f, 0.043f}, {0.075f, 0.073f, 0.073f});
    builder_.model(sphere, duckBeak, *parts.duck, {0.0f, 0.129f, 0.112f}, {0.047f, 0.019f, 0.038f});
    builder_.model(sphere, duckBody, *parts.duck, {0.0f, 0.074f, -0.113f}, {0.049f, 0.049f, 0.06f});
    for (const float s : {-1.0f, 1.0f}) {
        builder_.model(sphere, duckWings, *parts.duck, {0.09f * s, 0.052f, -0.035f}, {0.028f, 0.036f, 0.076f});
        builder_.model(library_.smallSphere, duckEyes, *parts.duck, {0.048f * s, 0.158f, 0.089f},
                       {0.012f, 0.013f, 0.01f});
    }
}

void BabyRig::updateProps(const BabyPose& pose, float time, float yaw, bool soiled) {
    showProps(pose);
    switchBath(pose.propVisible && pose.prop == Prop::bath);

    // The smell reads the prop whether or not it is shown: a change of diaper or a nap on the mat
    // hides a soiled diaper's puffs.
    const bool changing = pose.prop == Prop::diaper || pose.prop == Prop::blanket;
    parts_.diaperHint->isEnabled = !motion_.bathing && (pose.diaperStink > 0.0f || (soiled && !changing));

    if (motion_.bathing) animateBath(time);
    if (parts_.diaperHint->isEnabled) puffSmell(pose, time, yaw);
}

void BabyRig::showProps(const BabyPose& pose) {
    const bool visible = pose.propVisible;
    const Prop prop = pose.prop;
    parts_.soother->isEnabled = visible && prop == Prop::soother;
    parts_.bottle->isEnabled = visible && prop == Prop::bottle;
    parts_.spoon->isEnabled = visible && prop == Prop::spoon;
    parts_.rattle->isEnabled = visible && prop == Prop::rattle;
    parts_.cleanDiaper->isEnabled = visible && prop == Prop::diaper;
    parts_.napMat->isEnabled = visible && (prop == Prop::diaper || prop == Prop::blanket);
}

void BabyRig::switchBath(bool inBath) {
    // The clothes, diaper and legs are rewritten only when the bath comes or goes.
    if (inBath == motion_.bathing) return;
    motion_.bathing = inBath;
    parts_.bath->isEnabled = inBath;
    showClothes();
}

void BabyRig::animateBath(float time) {
    namespace toys = tune::bathToys;
    platform::Entity& duck = *parts_.duck;
    duck.transform.translation = {toys::duck.x, toys::duck.y + toys::bob * std::sin(toys::bobRate * time),
                                  toys::duck.z};
    duck.transform.rotation = about(toys::duckTurn + toys::turn * std::sin(toys::turnRate * time), yAxis) *
                              about(toys::rock * std::sin(toys::rockRate * time), xAxis);
    for (std::size_t i = 0; i < parts_.bubbles.size(); ++i) {
        const float angle = toys::circleRate * time + toys::bubbleSpacing * float(i);
        const float rise = fraction(toys::riseRate * time + toys::riseStagger * float(i));
        parts_.bubbles[i]->transform.translation = {toys::circleAcross * std::cos(angle),
                                                    tune::bath::waterLevel + toys::rise * rise,
                                                    toys::tubCentreDepth + toys::circleDeep * std::sin(angle)};
    }
}

void BabyRig::puffSmell(const BabyPose& pose, float time, float yaw) {
    // -yaw undoes the root's turn, so that the puffs face the viewer whichever way the baby faces.
    namespace smell = tune::smell;
    // The stage's pitch turns the puffs from facing up to facing the viewer.
    const glm::quat facing = about(-yaw, yAxis) * about(std::numbers::pi_v<float> / 2.0f - PetStageSpace::pitch, xAxis);
    const bool burst = pose.diaperStink > 0.0f;
    const float strength = burst ? pose.diaperStink : smell::soiled;
    for (std::size_t i = 0; i < parts_.diaperPuffs.size(); ++i) {
        const float n = float(i);
        // A burst starts each puff a stagger after the one before; otherwise they loop.
        const float p = burst ? (time - tune::poop::stink.a - smell::burstStagger * n) / smell::burstLength
                              : fraction(smell::loopRate * time + smell::loopStagger * n);
        platform::Entity& puff = *parts_.diaperPuffs[i];
        puff.isEnabled = p >= 0.0f && p < 1.0f;
        if (!puff.isEnabled) continue;
        const float wobble = smell::wobble * std::sin(smell::wobbleRate * p + n);
        const float size = std::sin(std::numbers::pi_v<float> * p) * (smell::size + smell::growth * p) * strength;
        puff.transform.translation = pose.hip + glm::vec3(smell::start.x + smell::drift * p + wobble,
                                                          smell::start.y + smell::climb * p, smell::start.z);
        puff.transform.scale = {size, 1.0f, smell::stretch * size};
        puff.transform.rotation = facing;
    }
}

} // namespace tumbletoe
