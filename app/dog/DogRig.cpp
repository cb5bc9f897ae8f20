// The rig's structure: construction, teardown, the PetRig side, the coat switch and the per-entry
// reset.
#include "app/dog/DogRig.h"

#include "app/modelkit/DogAppearance.h"
#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "app/modelkit/PetHand.h"

#include <utility>

namespace tumbletoe {

namespace {

DogEntity entity(const char* name = nullptr) {
    return name ? std::make_shared<platform::Entity>(name) : std::make_shared<platform::Entity>();
}

// The breed table's row of the settings' breed; a value the table lacks is its first row.
const DogMorphology& morphologyOf(DogBreed breed) {
    for (const DogMorphology& row : DogMorphology::all())
        if (row.breed == breed) return row;
    return DogMorphology::all().front();
}

} // namespace

DogRig::DogRig(platform::Entity& parent, const CatSettings& settings, const PetRigServices& services,
               VisitingCat::Maker visitingCat)
    : world(entity(worldName)), root(entity()), spine(entity("spine")), head(entity("spine/head")), jaw(entity()),
      props(entity()), tailRoot(entity("spine/tail")), anatomy(morphologyOf(settings.breed)), restPose(anatomy),
      locomotion(QuadrupedGaitProfile::dog(anatomy)), treat(entity()), chewBone(entity()), ball(entity()),
      hearts(entity()), chase(
                            *world, [this] { return silhouetteVolumes(); }, std::move(visitingCat)) {
    const std::string breedID(rawValue(anatomy.breed));
    colorID = PetCatalog::coat(settings.coat, "dog", breedID);
    geometry = &services.geometry();
    dogGeometry = DogGeometry::cached(anatomy);
    materials = &services.materials();
    palette = materials->palette(DogAppearance::coat(breedID, colorID));
    for (std::size_t i = 0; i < solvedPaws.size(); ++i) solvedPaws[i] = locomotion.profile.paws[i];
    hand = std::make_unique<PetHand>(*geometry);
    bowl = std::make_unique<PetBowl>(*geometry, *materials);
    careProps = std::make_unique<PetCareProps>(*geometry, *materials, true);

    world->addChild(root);
    root->addChild(spine);
    spine->addChild(head);
    head->addChild(jaw);
    root->addChild(props);
    spine->addChild(tailRoot);
    root->addChild(hand->root());
    props->addChild(bowl->root());
    props->addChild(careProps->root());
    world->addChild(ball);

    buildAnatomy();
    buildProps();

    shadow = builder.model(geometry->shadowPlane, platform::Material(materials->shadow), *root, {0.0f, 0.005f, -0.08f},
                           {float(anatomy.bodyWidth * 4.2), 1.0f, float(anatomy.bodyDepth * 2.7)});

    parent.addChild(world);
}

DogRig::~DogRig() { destroy(); }

void DogRig::destroy() {
    if (detached_) return;
    detached_ = true;
    chase.detach();
    world->removeFromParent(false);
}

std::int64_t DogRig::triangles() const {
    std::int64_t total = builder.triangles();
    if (skin) total += skin->definition.totalTriangles;
    total += hand->builder().triangles();
    total += bowl->builder().triangles() + bowl->pouringHand().builder().triangles();
    total += careProps->builder().triangles() + careProps->toolHand().builder().triangles();
    total += extraTriangles;
    if (chase.visitor) total += chase.visitor->triangles();
    return total;
}

std::string DogRig::appearanceID() const { return PetCatalog::appearanceID("dog", rawValue(anatomy.breed), colorID); }

void DogRig::applyAppearance(const CatSettings& settings) {
    const std::string breedID(rawValue(anatomy.breed));
    const std::string color = PetCatalog::coat(settings.coat, "dog", breedID);
    const CatCoat coat = DogAppearance::coat(breedID, color);
    CatPalette next = materials->palette(coat);
    if (skin) skin->apply(coat, *materials);
    for (auto& [model, role] : coated) {
        const auto found = next.find(role);
        if (found == next.end() || !model->model) continue;
        model->model->materials = {platform::Material(found->second)};
    }
    palette = std::move(next);
    colorID = color;
}

std::optional<std::string> DogRig::takeContactCue() { return std::exchange(contactCue, std::nullopt); }

std::optional<std::string> DogRig::takeError() { return std::exchange(presentationError, std::nullopt); }

void DogRig::initialize(const CatBehavior& behavior) {
    const CatBehavior::State& state = behavior.state();
    if (state.enterNumber == entry) return;
    entry = state.enterNumber;

    played.clear();
    contactCue.reset();
    crumbCaptured = false;
    ballDropped = false;
    ballAttached = false;
    previousBallWorld.reset();
    previousTreatPoint.reset();
    interruptedBallReleased = false;
    treatCaptured = false;
    capturedTreatSocket = glm::vec3(0.0f);
    treatPosition = DogMouth::snackPoint(anatomy);
    const DogVisitor::Entry made = chase.enter(behavior, *geometry, *materials);
    extraTriangles += made.squirrelTriangles;
    if (made.error) presentationError = *made.error;
}

} // namespace tumbletoe
