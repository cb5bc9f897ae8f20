// The cat's contact volumes: the body, skull, mouth and paw lists the props and the leg pass keep
// out of, rebuilt in root space from the current pose of the models. Every list keeps its storage,
// so a rebuild in steady state allocates nothing.
#include "app/cat/CatRig.h"
#include "app/modelkit/PetRigContact.h"

#include <algorithm>
#include <cstddef>

namespace tumbletoe {

namespace {

// One ellipsoid: a centre and radii in the model's own space, so the radii are factors of the
// model's scale (the models are unit shapes).
struct VolumeRow {
    const char* volume;
    glm::vec3 center;
    glm::vec3 radii;
};

//   volume              local centre                local radii
constexpr VolumeRow torsoRow{"torso", {0.0f, 0.0f, 0.0f}, {1.11f, 1.07f, 1.02f}};
constexpr VolumeRow chestRow{"chest", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
constexpr VolumeRow upperLegRow{"upper leg", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
constexpr VolumeRow lowerLegRow{"lower leg", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
constexpr VolumeRow skullRow{"skull", {0.0f, 0.0f, 0.0f}, {1.1f, 1.04f, 1.05f}};
constexpr VolumeRow noseRow{"nose", {0.0f, -0.08f, 0.0f}, {0.55f, 0.65f, 0.15f}};
constexpr VolumeRow earRow{"ear", {0.0f, 0.34f, 0.015f}, {0.42f, 0.72f, 0.23f}};
constexpr VolumeRow muzzleRow{"muzzle", {0.0f, 0.0f, 0.0f}, {1.02f, 1.06f, 1.02f}};
constexpr VolumeRow lowerJawRow{"lower jaw", {0.0f, 0.0f, 0.0f}, {1.02f, 1.06f, 1.02f}};
constexpr VolumeRow pawRow{"paw", {0.0f, 0.0f, 0.0f}, {1.02f, 1.08f, 1.02f}};

// The tail as capsules over every other centre-line point.
constexpr float tailCapsuleRadius = 0.27f;
constexpr std::size_t tailCapsuleStride = 2;

} // namespace

std::array<PetContact::Volume, 2> CatRig::trunkContacts() const {
    return {PetRigContact::ellipsoid(*body, *root, torsoRow.center, torsoRow.radii),
            PetRigContact::ellipsoid(*chest, *root, chestRow.center, chestRow.radii)};
}

void CatRig::rebuildFaceContacts() {
    skullContacts.clear();
    skullContacts.push_back(PetRigContact::ellipsoid(*skull, *root, skullRow.center, skullRow.radii));
    skullContacts.push_back(PetRigContact::ellipsoid(*nose, *root, noseRow.center, noseRow.radii));
    for (const CatEntity& ear : ears)
        skullContacts.push_back(PetRigContact::ellipsoid(*ear, *root, earRow.center, earRow.radii));

    mouthContacts.clear();
    for (const CatModel& muzzle : muzzleModels)
        mouthContacts.push_back(PetRigContact::ellipsoid(*muzzle, *root, muzzleRow.center, muzzleRow.radii));
    mouthContacts.push_back(PetRigContact::ellipsoid(*lowerJaw, *root, lowerJawRow.center, lowerJawRow.radii));
}

void CatRig::rebuildContactVolumes() {
    const std::array<PetContact::Volume, 2> trunk = trunkContacts();
    bodyContacts.assign(trunk.begin(), trunk.end());

    rebuildFaceContacts();

    pawContacts.clear();
    for (const CatLeg& leg : legs) {
        bodyContacts.push_back(PetRigContact::ellipsoid(*leg.upper, *root, upperLegRow.center, upperLegRow.radii));
        bodyContacts.push_back(PetRigContact::ellipsoid(*leg.lower, *root, lowerLegRow.center, lowerLegRow.radii));
        pawContacts.push_back(PetRigContact::ellipsoid(*leg.paw, *root, pawRow.center, pawRow.radii));
    }

    // The tail: capsules from point j to point j + 2 (the last one ending at the tip), the points
    // carried from the spine pivot's space into root space.
    const std::size_t count = tailPoints.size();
    if (count < 2) return;
    for (std::size_t start = 0;; start += tailCapsuleStride) {
        const std::size_t end = std::min(start + tailCapsuleStride, count - 1);
        const glm::vec3 from = PetRigContact::point(tailPoints[start], *bodyPivot, *root);
        const glm::vec3 to = PetRigContact::point(tailPoints[end], *bodyPivot, *root);
        bodyContacts.push_back(PetRigContact::capsule(from, to, tailCapsuleRadius));
        if (start + tailCapsuleStride >= count - 1) break;
    }
}

std::span<const PetContact::Volume> CatRig::contactVolumes(bool mouthOpen) {
    combinedContacts.clear();
    combinedContacts.insert(combinedContacts.end(), bodyContacts.begin(), bodyContacts.end());
    combinedContacts.insert(combinedContacts.end(), skullContacts.begin(), skullContacts.end());
    combinedContacts.insert(combinedContacts.end(), pawContacts.begin(), pawContacts.end());
    if (!mouthOpen) combinedContacts.insert(combinedContacts.end(), mouthContacts.begin(), mouthContacts.end());
    return combinedContacts;
}

} // namespace tumbletoe
