// The rig's structure: construction, teardown, the PetRig side, the coat switch and the per-entry
// reset.
#include "app/dog/DogRig.h"

#include "app/dog/DogRigTuning.h"

#include "app/modelkit/DogAppearance.h"
#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "app/modelkit/PetHand.h"

#include <algorithm>
#include <utility>

namespace tumbletoe {

namespace {

DogEntity entity(const char* name = nullptr) {
    return name ? std::make_shared<platform::Entity>(name) : std::make_shared<platform::Entity>();
}

// The breed table's row of the settings' breed; a value the table lacks is its first row.
const DogMorphology& morphologyOf(DogBreed breed) {
    // The reference points into the table itself. The fallback needs the table to hold at least
    // one row.
    for (const DogMorphology& row : DogMorphology::all())
        if (row.breed == breed) return row;
    return DogMorphology::all().front();
}

// The nose's leather as the dog wears it: a little lighter and glossier than the coat's dark
// colour, so that its grain and nostrils show.
void dressNose(CatPalette& palette) {
    // Changes the palette in place and multiplies its tint, so dressing one twice would lighten
    // the nose twice; callers pass a freshly made palette. A palette without a nose entry is left
    // as it is.
    const auto found = palette.find(CatMaterialRole::nose);
    if (found == palette.end()) return;
    constexpr const dogrig::Nose& n = dogrig::nose;
    platform::Color& tint = found->second.baseColor.tint;
    // Each channel is capped at 1: with a lift of 1.25, 0.6 becomes 0.75 but 0.9 would reach 1.125
    // and stays at 1. Alpha is kept.
    tint = platform::Color(std::min(tint.red * n.leatherLift, 1.0f), std::min(tint.green * n.leatherLift, 1.0f),
                           std::min(tint.blue * n.leatherLift, 1.0f), tint.alpha);
    found->second.specular.scale = std::max(found->second.specular.scale, n.leatherSpecular);
}

} // namespace

// restPose is formed from the anatomy member, so anatomy must be declared ahead of it.
DogRigParts::DogRigParts(const DogMorphology& breed)
    : world(entity(DogRig::worldName)), root(entity()), spine(entity("spine")), head(entity("spine/head")),
      jaw(entity()), props(entity()), tailRoot(entity("spine/tail")), anatomy(breed), restPose(anatomy),
      treat(entity()), chewBone(entity()), ball(entity()), hearts(entity()) {}

DogRigMotion::DogRigMotion(const DogMorphology& breed) : locomotion(QuadrupedGaitProfile::dog(breed)) {
    // The solved paws start on the gait profile's own paw places, so they hold usable values
    // before the first leg solve.
    for (std::size_t i = 0; i < solvedPaws.size(); ++i) solvedPaws[i] = locomotion.profile.paws[i];
}

// The chase keeps a callback into this rig, whose outline list is declared after chase; the
// callback may therefore run only once construction has passed that member.
DogRig::DogRig(platform::Entity& parent, const CatSettings& settings, const PetRigServices& services,
               DogSkinTemplates& skins, VisitingCat::Maker visitingCat)
    : parts_(morphologyOf(settings.breed)), motion_(parts_.anatomy),
      chase(
          *parts_.world, [this] { return silhouetteVolumes(); }, std::move(visitingCat)) {
    // Taken from the row found, not from the settings, so an unknown breed gets a coat of the
    // breed actually built.
    const std::string breedID(rawValue(parts_.anatomy.breed));
    colorID = PetCatalog::coat(settings.coat, "dog", breedID);
    parts_.geometry = &services.geometry();
    parts_.dogGeometry = DogGeometry::cached(parts_.anatomy);
    parts_.materials = &services.materials();
    palette = parts_.materials->palette(DogAppearance::coat(breedID, colorID));
    // Must come before buildAnatomy(), which takes the coated parts' materials from this palette.
    dressNose(palette);
    parts_.hand = std::make_unique<PetHand>(*parts_.geometry);
    parts_.bowl = std::make_unique<PetBowl>(*parts_.geometry, *parts_.materials);
    parts_.careProps = std::make_unique<PetCareProps>(*parts_.geometry, *parts_.materials, true);

    parts_.world->addChild(parts_.root);
    parts_.root->addChild(parts_.spine);
    parts_.spine->addChild(parts_.head);
    parts_.head->addChild(parts_.jaw);
    parts_.root->addChild(parts_.props);
    parts_.spine->addChild(parts_.tailRoot);
    parts_.root->addChild(parts_.hand->root());
    parts_.props->addChild(parts_.bowl->root());
    parts_.props->addChild(parts_.careProps->root());
    // The ball hangs from world, not root, because its flight is worked out in stage space; under
    // root it would move and turn with the dog.
    parts_.world->addChild(parts_.ball);

    buildAnatomy(skins);
    buildProps();

    parts_.shadow = parts_.builder.model(
        parts_.geometry->shadowPlane, platform::Material(parts_.materials->shadow), *parts_.root,
        {0.0f, 0.005f, -0.08f}, {float(parts_.anatomy.bodyWidth * 4.2), 1.0f, float(parts_.anatomy.bodyDepth * 2.7)});

    // The steps above can throw, and a constructor that throws does not run ~DogRig(), so nothing
    // would take world out of the parent again.
    parent.addChild(parts_.world);
}

DogRig::~DogRig() { destroy(); }

void DogRig::destroy() {
    // The destructor calls this too, so the flag makes an explicit destroy() followed by
    // destruction detach just once.
    if (detached_) return;
    detached_ = true;
    chase.detach();
    parts_.world->removeFromParent(false);
}

// Sums what has been built, whether or not it is shown now. The hand, bowl and care props count in
// builders of their own, as do the pouring and tool hands; the visiting cat joins the total once
// it exists.
std::int64_t DogRig::triangles() const {
    std::int64_t total = parts_.builder.triangles();
    if (parts_.skin) total += parts_.skin->definition().totalTriangles;
    total += parts_.hand->builder().triangles();
    total += parts_.bowl->builder().triangles() + parts_.bowl->pouringHand().builder().triangles();
    total += parts_.careProps->builder().triangles() + parts_.careProps->toolHand().builder().triangles();
    total += extraTriangles;
    if (chase.visitor()) total += chase.visitor()->triangles();
    return total;
}

std::string DogRig::appearanceID() const {
    return PetCatalog::appearanceID("dog", rawValue(parts_.anatomy.breed), colorID);
}

// Builds the new palette aside and applies the skin first, since both can throw; palette and
// colorID change only at the end. The breed in the settings is ignored.
void DogRig::applyAppearance(const CatSettings& settings) {
    const std::string breedID(rawValue(parts_.anatomy.breed));
    const std::string color = PetCatalog::coat(settings.coat, "dog", breedID);
    const CatCoat coat = DogAppearance::coat(breedID, color);
    CatPalette next = parts_.materials->palette(coat);
    dressNose(next);
    if (parts_.skin) parts_.skin->apply(coat, *parts_.materials);
    for (auto& [model, role] : parts_.coated) {
        const auto found = next.find(role);
        // A part whose role the new palette lacks, or which has no model component, keeps what it
        // has.
        if (found == next.end() || !model->model) continue;
        model->model->materials = {platform::Material(found->second)};
    }
    palette = std::move(next);
    colorID = color;
}

// Hands the cue over once: a second call before a new cue is set returns nothing.
std::optional<std::string> DogRig::takeContactCue() { return std::exchange(motion_.contactCue, std::nullopt); }

std::optional<std::string> DogRig::takeError() { return std::exchange(presentationError, std::nullopt); }

void DogRig::initialize(const CatBehavior& behavior) {
    const CatBehavior::State& state = behavior.state();
    // Frames of the same entry stop here, so the state below is cleared once per entry and
    // survives between its frames.
    if (state.enterNumber == motion_.entry) return;
    motion_.entry = state.enterNumber;

    motion_.played.clear();
    // A cue not yet taken from the previous entry is dropped here.
    motion_.contactCue.reset();
    motion_.crumbCaptured = false;
    motion_.ballDropped = false;
    motion_.ballAttached = false;
    motion_.previousBallWorld.reset();
    motion_.previousTreatPoint.reset();
    motion_.interruptedBallReleased = false;
    motion_.treatCaptured = false;
    motion_.capturedTreatSocket = glm::vec3(0.0f);
    motion_.treatPosition = DogMouth::snackPoint(parts_.anatomy);
    const DogVisitor::Entry made = chase.enter(behavior, *parts_.geometry, *parts_.materials);
    // Added, not assigned, so enter() must report the squirrel's triangles only on the entry that
    // makes it, or they would be counted again.
    extraTriangles += made.squirrelTriangles;
    // An entry without an error leaves an earlier one waiting for takeError().
    if (made.error) presentationError = *made.error;
}

} // namespace tumbletoe
