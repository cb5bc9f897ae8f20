// The cat's body side: the construction order, torso and chest, legs, tail, the model step every
// piece goes through, and the coat change.
#include "app/cat/CatRig.h"
#include "app/cat/CatRigTuning.h"
#include "app/modelkit/PetModelBuilder.h"

#include <string>

namespace tumbletoe {

// Builds the cat's trunk, legs and tail out of small models hung on joints, and repaints them when
// the coat changes. Pieces added by role take their material from the current palette, or a plain
// non-metallic fallback if the role has no entry, and are recorded with that role. A coat change
// walks this record and swaps materials in place, so no geometry or joint is rebuilt. The body
// pivot, geometry and palette need to be ready before building starts.
platform::PhysicallyBasedMaterial CatRig::fallbackMaterial() {
    platform::PhysicallyBasedMaterial material;
    material.baseColor.tint = platform::Color::rgb(catrig::fallbackTint);
    material.roughness.scale = catrig::fallbackRoughness;
    material.metallic.scale = 0;
    return material;
}

// Pieces added directly through this overload are not recorded in coatedModels, so a coat change
// leaves their material alone.
CatModel CatRig::addModel(const CatMesh& mesh, const platform::Material& material, platform::Entity& parent,
                          glm::vec3 position, glm::vec3 scale, glm::quat orientation) {
    return parts_.builder.model(mesh, material, parent, position, scale, orientation);
}

CatModel CatRig::addModel(const CatMesh& mesh, CatMaterialRole role, platform::Entity& parent, glm::vec3 position,
                          glm::vec3 scale, glm::quat orientation) {
    const auto found = appearance_.palette.find(role);
    const platform::Material material =
        found != appearance_.palette.end() ? platform::Material(found->second) : platform::Material(fallbackMaterial());
    CatModel piece = addModel(mesh, material, parent, position, scale, orientation);
    // Recorded even when the fallback was used, so a later coat that does define the role can
    // still replace it.
    parts_.coatedModels.push_back({piece, role});
    return piece;
}

// Meant to run once per rig: legs, tail links and coated models are appended, never cleared here.
void CatRig::buildCat() {
    buildBody();
    buildHead();
    buildLegs();
    buildTail();
}

void CatRig::buildBody() {
    for (const catrig::TrunkRow& row : catrig::trunk) {
        const CatMesh& mesh = row.mesh == catrig::TrunkMesh::torso ? geometry->torso : geometry->mediumSphere;
        CatModel piece = addModel(mesh, row.role, *parts_.bodyPivot, row.position, row.scale);
        // The role, not the mesh, picks the slot; if several rows shared one, the last would win.
        if (row.role == CatMaterialRole::body)
            parts_.body = piece;
        else
            parts_.chest = piece;
    }
}

void CatRig::buildLegs() {
    for (std::size_t index = 0; index < 4; ++index) {
        CatLeg leg;
        // Indices 0 and 1 are the front pair, 2 and 3 the back pair; even ones take side -1. Index
        // 2, for example, is a back leg with its hip at -hipX.
        leg.front = index < 2;
        leg.side = index % 2 == 0 ? -1.0f : 1.0f;
        const catrig::LegColumn& column = catrig::legColumns[leg.front ? 0 : 1];
        leg.upperLength = column.upperLength;
        leg.lowerLength = column.lowerLength;

        leg.hip = PetModelBuilder::joint(*parts_.bodyPivot, {column.hipX * leg.side, catrig::hipY, column.hipZ},
                                         "Leg " + std::to_string(index));
        leg.upper = addModel(geometry->mediumSphere, CatMaterialRole::leg, *leg.hip,
                             {0.0f, -catrig::upperOffset * leg.upperLength, 0.0f},
                             {column.upperScaleX, catrig::upperHeight * leg.upperLength, column.upperScaleZ});
        // Each joint hangs from the one above by the length of that segment, so turning the hip
        // carries the knee, ankle and foot along.
        leg.knee = PetModelBuilder::joint(*leg.hip, {0.0f, -leg.upperLength, 0.0f});
        leg.lower = addModel(geometry->mediumSphere, CatMaterialRole::leg, *leg.knee,
                             {0.0f, -catrig::lowerOffset * leg.lowerLength, 0.0f},
                             {column.lowerScaleX, catrig::lowerHeight * leg.lowerLength, column.lowerScaleZ});
        leg.ankle = PetModelBuilder::joint(*leg.knee, {0.0f, -leg.lowerLength, 0.0f});
        for (const catrig::FootRow& row : catrig::foot) {
            const CatMesh& mesh = row.mesh == catrig::FootMesh::paw ? geometry->paw : geometry->smallSphere;
            CatModel piece = addModel(mesh, row.role, *leg.ankle, row.position, row.scale);
            if (row.mesh == catrig::FootMesh::paw) leg.paw = piece;
        }
        // Measured relative to the ankle, and only after the foot pieces are attached, since they
        // are what gives it an extent.
        leg.footBounds = leg.ankle->visualBounds(true, leg.ankle.get(), false);
        parts_.legs.push_back(std::move(leg));
    }
}

void CatRig::buildTail() {
    for (int link = 0; link < catrig::tailLinks; ++link) {
        const CatMaterialRole role =
            link < catrig::tailStripeFrom ? CatMaterialRole::tail : CatMaterialRole::tailStripe;
        // Links are siblings under the body pivot, not a chain, and all start at its origin;
        // moving one does not carry the next.
        parts_.tail.push_back(
            addModel(geometry->tailSegment, role, *parts_.bodyPivot, glm::vec3(0.0f), glm::vec3(1.0f)));
    }
}

// An unknown id leaves palette, coat id and materials untouched and queues one error, until a
// different unknown id arrives or a coat is applied.
void CatRig::applyCoat(const std::string& id) {
    const std::optional<CatCoat> coat = CatCoat::find(id);
    if (!coat) {
        // Nothing to change; the driver asks again every frame with the same id, so say it once.
        if (appearance_.reportedUnknownCoat != id) {
            appearance_.reportedUnknownCoat = id;
            appearance_.pendingError =
                "The cat has no coat named \"" + id + "\"; it keeps its " + appearance_.coatID + " coat.";
        }
        return;
    }
    CatPalette next = materials->palette(*coat);
    for (const CatCoatedModel& entry : parts_.coatedModels) {
        const auto found = next.find(entry.role);
        // A role absent from the new palette keeps the material it already wears.
        if (found == next.end() || !entry.model->model) continue;
        entry.model->model->materials = {found->second};
    }
    // Moved only after the loop, which still reads from next.
    appearance_.palette = std::move(next);
    appearance_.coatID = coat->id;
    appearance_.reportedUnknownCoat.reset();
}

} // namespace tumbletoe
