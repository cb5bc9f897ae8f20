// The rig's structure: construction, teardown, the PetRig side and the frame update.
#include "app/cat/CatRig.h"
#include "app/cat/CatRigTuning.h"

#include <algorithm>
#include <cmath>

namespace tumbletoe {

namespace {

CatEntity namedEntity(const char* name) { return std::make_shared<platform::Entity>(name); }

void writePosition(platform::Entity& entity, glm::vec3 position) {
    if (entity.position() != position) entity.setPosition(position);
}

void writeScale(platform::Entity& entity, glm::vec3 scale) {
    if (entity.scale() != scale) entity.setScale(scale);
}

void writeEnabled(platform::Entity& entity, bool enabled) {
    if (entity.isEnabled != enabled) entity.isEnabled = enabled;
}

// The actions that show no props: the props get one last update on the frame they are hidden.
bool propFree(PetAction action) {
    switch (action) {
    case PetAction::idle:
    case PetAction::stroll:
    case PetAction::curious:
    case PetAction::cursor:
    case PetAction::wake:
    case PetAction::leave: return true;
    default: return false;
    }
}

} // namespace

CatRig::CatRig(platform::Entity& parent, const CatCoat& coat, bool visiting)
    : visiting(visiting), world(namedEntity(catrig::worldName)), root(namedEntity(catrig::rootName)),
      bodyPivot(namedEntity(catrig::bodyPivotName)), head(namedEntity(catrig::headName)),
      propRoot(std::make_shared<platform::Entity>()),
      locomotion(visiting ? QuadrupedGaitProfile::visitingCat() : QuadrupedGaitProfile::cat()) {
    geometry = &CatGeometry::shared();
    materials = &CatMaterialLibrary::shared();
    palette = materials->palette(coat);
    coatID = coat.id;

    world->addChild(root, false);
    world->addChild(propRoot, false);
    root->addChild(bodyPivot, false);
    bodyPivot->addChild(head, false);

    buildCat();
    if (!visiting) buildProps();

    shadow = std::make_shared<platform::ModelEntity>(
        geometry->shadowPlane.resource, std::vector<platform::Material>{platform::Material(materials->shadow)});
    shadow->setPosition(catrig::shadowPosition);
    shadow->setScale(catrig::shadowScale);
    root->addChild(shadow, false);
    triangleTotal += geometry->shadowPlane.triangles;

    parent.addChild(world, false);
}

CatRig::~CatRig() { destroy(); }

void CatRig::destroy() { world->removeFromParent(false); }

void CatRig::applyAppearance(const CatSettings& settings) { applyCoat(settings.coat); }

std::optional<std::string> CatRig::takeContactCue() { return std::exchange(contactCue, std::nullopt); }

std::optional<std::string> CatRig::takeError() { return std::exchange(pendingError, std::nullopt); }

void CatRig::update(CatBehavior& behavior, float size, float bulk, float careLow, double deltaTime) {
    const CatBehavior::State& state = behavior.state();

    // The step and the weight.
    const float delta = !std::isfinite(deltaTime) || behavior.paused() || deltaTime < 0
                            ? 0.0f
                            : static_cast<float>(std::min(deltaTime, 0.05));
    (void)delta;
    const float weight =
        state.action == PetAction::box && state.phase == CatPhase::settle ? 1.0f : static_cast<float>(state.weight);
    (void)weight; // read by the pose of the full frame update

    // A new stage size forgets the positions kept in world space.
    const glm::dvec2 viewport(behavior.width(), behavior.height());
    if (viewport != previousViewport) {
        butterflyWorldPosition.reset();
        treatPreviousWorld.reset();
    }
    previousViewport = viewport;

    // The root on the stage: placed with the raw size; the props' mappings read the rendered one.
    renderedSize = std::max(size, minimumRenderedSize);
    renderedYaw = static_cast<float>(state.yaw);
    renderedRoot =
        PetStageSpace::point(glm::vec2(static_cast<float>(state.position.x), static_cast<float>(state.position.y)),
                             behavior.width(), behavior.height());
    placePetEntity(*root, renderedRoot, size, renderedYaw);

    // The props' root follows the root while an action shows props.
    if (propFree(state.action)) {
        writeEnabled(*propRoot, false);
    } else {
        writeEnabled(*propRoot, true);
        placePetEntity(*propRoot, renderedRoot, size, renderedYaw);
    }

    // The rest pose: the spine, torso, chest and head at weight 0, the shadow under the body.
    writePosition(*bodyPivot, catrig::bodyPivotRest);
    writePosition(*body, catrig::trunk[0].position);
    writeScale(*body, {catrig::trunk[0].scale.x * bulk, catrig::trunk[0].scale.y, catrig::trunk[0].scale.z});
    writePosition(*chest, catrig::trunk[1].position);
    writeScale(*chest,
               {catrig::trunk[1].scale.x * (0.93f + 0.07f * bulk), catrig::trunk[1].scale.y, catrig::trunk[1].scale.z});
    writePosition(*head, catrig::headRest);
    writeScale(*head, {1.0f + 0.14f * (bulk - 1.0f), 1.0f, 1.0f});
    writeScale(*shadow, {2.65f * (0.92f + 0.08f * bulk), 1.0f, 2.65f});
    // The tail at rest (weight 0): lifted, with its idle sway, no walking and no turn.
    updateTail(static_cast<float>(state.clock), 0.0f, 0.0f, 0.0f, 0.0f, careLow, 0.0f, glm::vec3(0.0f), 1.0f);
}

} // namespace tumbletoe
