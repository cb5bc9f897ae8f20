// The cat's body side: the construction order, torso and chest, legs, tail, the model step every
// piece goes through, and the coat change.
#include "app/cat/CatRig.h"
#include "app/cat/CatRigTuning.h"
#include "app/modelkit/PetModelBuilder.h"

#include <string>

namespace tumbletoe {

platform::PhysicallyBasedMaterial CatRig::fallbackMaterial() {
    platform::PhysicallyBasedMaterial material;
    material.baseColor.tint = platform::Color::rgb(catrig::fallbackTint);
    material.roughness.scale = catrig::fallbackRoughness;
    material.metallic.scale = 0;
    return material;
}

glm::quat CatRig::angles(float x, float y, float z) { return PetModelBuilder::rotation(x, y, z); }

CatModel CatRig::addModel(const CatMesh& mesh, const platform::Material& material, platform::Entity& parent,
                          glm::vec3 position, glm::vec3 scale, glm::quat orientation) {
    CatModel piece = builder.model(mesh, material, parent, position, scale, orientation);
    triangleTotal += mesh.triangles;
    return piece;
}

CatModel CatRig::addModel(const CatMesh& mesh, CatMaterialRole role, platform::Entity& parent, glm::vec3 position,
                          glm::vec3 scale, glm::quat orientation) {
    const auto found = palette.find(role);
    const platform::Material material =
        found != palette.end() ? platform::Material(found->second) : platform::Material(fallbackMaterial());
    CatModel piece = addModel(mesh, material, parent, position, scale, orientation);
    coatedModels.push_back({piece, role});
    return piece;
}

CatEntity CatRig::addJoint(platform::Entity& parent, glm::vec3 position, std::string name, glm::vec3 scale,
                           glm::quat orientation) {
    auto joint = std::make_shared<platform::Entity>(std::move(name));
    joint->setPosition(position);
    joint->setScale(scale);
    joint->setOrientation(orientation);
    parent.addChild(joint, false);
    return joint;
}

void CatRig::buildCat() {
    buildBody();
    buildHead();
    buildLegs();
    buildTail();
}

void CatRig::buildBody() {
    for (const catrig::TrunkRow& row : catrig::trunk) {
        const CatMesh& mesh = row.mesh == catrig::TrunkMesh::torso ? geometry->torso : geometry->mediumSphere;
        CatModel piece = addModel(mesh, row.role, *bodyPivot, row.position, row.scale);
        if (row.role == CatMaterialRole::body)
            body = piece;
        else
            chest = piece;
    }
}

void CatRig::buildLegs() {
    for (std::size_t index = 0; index < 4; ++index) {
        CatLeg leg;
        leg.front = index < 2;
        leg.side = index % 2 == 0 ? -1.0f : 1.0f;
        const catrig::LegColumn& column = catrig::legColumns[leg.front ? 0 : 1];
        leg.upperLength = column.upperLength;
        leg.lowerLength = column.lowerLength;

        leg.hip =
            addJoint(*bodyPivot, {column.hipX * leg.side, catrig::hipY, column.hipZ}, "Leg " + std::to_string(index));
        leg.upper = addModel(geometry->mediumSphere, CatMaterialRole::leg, *leg.hip,
                             {0.0f, -catrig::upperOffset * leg.upperLength, 0.0f},
                             {column.upperScaleX, catrig::upperHeight * leg.upperLength, column.upperScaleZ});
        leg.knee = addJoint(*leg.hip, {0.0f, -leg.upperLength, 0.0f});
        leg.lower = addModel(geometry->mediumSphere, CatMaterialRole::leg, *leg.knee,
                             {0.0f, -catrig::lowerOffset * leg.lowerLength, 0.0f},
                             {column.lowerScaleX, catrig::lowerHeight * leg.lowerLength, column.lowerScaleZ});
        leg.ankle = addJoint(*leg.knee, {0.0f, -leg.lowerLength, 0.0f});
        for (const catrig::FootRow& row : catrig::foot) {
            const CatMesh& mesh = row.mesh == catrig::FootMesh::paw ? geometry->paw : geometry->smallSphere;
            CatModel piece = addModel(mesh, row.role, *leg.ankle, row.position, row.scale);
            if (row.mesh == catrig::FootMesh::paw) leg.paw = piece;
        }
        leg.footBounds = leg.ankle->visualBounds(true, leg.ankle.get(), false);
        legs.push_back(std::move(leg));
    }
}

void CatRig::buildTail() {
    for (int link = 0; link < catrig::tailLinks; ++link) {
        const CatMaterialRole role =
            link < catrig::tailStripeFrom ? CatMaterialRole::tail : CatMaterialRole::tailStripe;
        tail.push_back(addModel(geometry->tailSphere, role, *bodyPivot, glm::vec3(0.0f), glm::vec3(1.0f)));
    }
}

void CatRig::applyCoat(const std::string& id) {
    const std::optional<CatCoat> coat = CatCoat::find(id);
    if (!coat) {
        // Nothing to change; the driver asks again every frame with the same id, so say it once.
        if (reportedUnknownCoat != id) {
            reportedUnknownCoat = id;
            pendingError = "The cat has no coat named \"" + id + "\"; it keeps its " + coatID + " coat.";
        }
        return;
    }
    CatPalette next = materials->palette(*coat);
    for (const CatCoatedModel& entry : coatedModels) {
        const auto found = next.find(entry.role);
        if (found == next.end() || !entry.model->model) continue;
        entry.model->model->materials = {found->second};
    }
    palette = std::move(next);
    coatID = coat->id;
    reportedUnknownCoat.reset();
}

} // namespace tumbletoe
