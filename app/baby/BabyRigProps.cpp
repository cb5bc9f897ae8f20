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
Material lit(const babyrig::propParts::Tint& tint) {
    platform::PhysicallyBasedMaterial material;
    material.baseColor = {platform::Color::rgb(tint.color), nullptr};
    material.roughness = {tint.roughness, nullptr};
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

    namespace pp = tune::propParts;
    parts.soother->transform.translation = pp::soother;
    parts.bottle->transform.translation = pp::bottle;
    parts.bottle->transform.rotation =
        about(pp::bottleTilt.z, zAxis) * about(pp::bottleTilt.y, yAxis) * about(pp::bottleTilt.x, xAxis);
    parts.spoon->transform.translation = pp::spoon;
    parts.spoon->transform.rotation = about(pp::spoonTilt, xAxis);

    const Material teal = lit(pp::teal);
    const Material honey = lit(pp::honey);
    const Material cream = lit(pp::cream);
    const Material rose = lit(pp::rose);
    const CatMesh& sphere = library_.mediumSphere;
    const auto add = [&](const Material& material, platform::Entity& group, const tune::Place& place) {
        return builder_.model(sphere, material, group, place.position, place.scale);
    };

    add(teal, *parts.soother, pp::sootherShield);
    add(honey, *parts.soother, pp::sootherRing);
    // The milk-filled body carries its own light, so that it stays cream seen from any side.
    add(Material(sources_.materials->shaded(pp::cream.color, true)), *parts.bottle, pp::bottleBody);
    add(teal, *parts.bottle, pp::bottleCollar);
    add(honey, *parts.bottle, pp::bottleTeat);
    add(rose, *parts.spoon, pp::spoonBowl);
    builder_.model(sphere, honey, *parts.spoon, pp::spoonHandle.position, pp::spoonHandle.scale,
                   about(pp::spoonHandleTilt, zAxis) * about(pp::spoonHandleTurn, yAxis));
    add(teal, *parts.rattle, pp::rattleHandle);
    add(rose, *parts.rattle, pp::rattleBall);
    add(honey, *parts.rattle, pp::rattleBead);
    add(cream, *parts.cleanDiaper, pp::cleanDiaper);
    add(teal, *parts.cleanDiaper, pp::cleanDiaperBand);
    add(teal, *parts.napMat, pp::napMat);

    // The foam carries its own soft light like the tub and the water; lit, the small spheres
    // showed mostly their shadowed side and read as grey pebbles.
    const Material foam(sources_.materials->shaded(pp::foam.color, true));
    platform::UnlitMaterial puffMaterial = CatMaterialLibrary::makeShadow();
    puffMaterial.color = {platform::Color::rgb(pp::puffColor), nullptr};
    puffMaterial.blending.opacity.scale = pp::puffOpacity;
    const Material puff(puffMaterial);

    for (int i = 0; i < pp::bubbleCount; ++i) {
        const float size = pp::smallestBubble + pp::bubbleGrowth * float(i % pp::bubbleSizes);
        parts.bubbles.push_back(
            builder_.model(library_.smallSphere, foam, *parts.bathBubbles, glm::vec3(0.0f), glm::vec3(size)));
    }
    for (int i = 0; i < pp::puffCount; ++i)
        parts.diaperPuffs.push_back(
            builder_.model(library_.shadowPlane, puff, *parts.diaperHint, glm::vec3(0.0f), glm::vec3(1.0f)));
}

void BabyRig::makeBath(Parts& parts) {
    BabyMaterials& materials = *sources_.materials;
    parts.bath->name = "Baby bathtub";
    parts.bath->addChild(parts.bathBubbles, false);
    parts.bath->addChild(parts.duck, false);
    parts.duck->name = "Yellow rubber duck";
    namespace bp = tune::bathParts;
    parts.duck->transform.scale = glm::vec3(bp::duckSize);

    const Material tub(materials.shaded(bp::tubColor, true));
    const Material water(materials.shaded(bp::waterColor, true));
    const Material duckBody(materials.shaded(bp::duckColor, false));
    const Material duckWings(materials.shaded(bp::wingColor, false));
    const Material duckBeak(materials.shaded(bp::beakColor, false));
    const Material duckEyes(BabyMaterials::flat(bp::duckEyeColor));
    const CatMesh& sphere = library_.mediumSphere;
    const auto sided = [](glm::vec3 p, float side) { return glm::vec3(p.x * side, p.y, p.z); };

    builder_.model(library_.bowl, tub, *parts.bath, bp::tub.position, bp::tub.scale);
    builder_.model(sphere, water, *parts.bath, bp::water.position, bp::water.scale)->name = "Opaque bath water";
    builder_.model(sphere, duckBody, *parts.duck, bp::duckBody.position, bp::duckBody.scale);
    builder_.model(sphere, duckBody, *parts.duck, bp::duckHead.position, bp::duckHead.scale);
    builder_.model(sphere, duckBeak, *parts.duck, bp::duckBeak.position, bp::duckBeak.scale);
    builder_.model(sphere, duckBody, *parts.duck, bp::duckTail.position, bp::duckTail.scale);
    for (const float s : {-1.0f, 1.0f}) {
        builder_.model(sphere, duckWings, *parts.duck, sided(bp::duckWing.position, s), bp::duckWing.scale);
        builder_.model(library_.smallSphere, duckEyes, *parts.duck, sided(bp::duckEye.position, s), bp::duckEye.scale);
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
