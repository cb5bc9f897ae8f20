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
    return {PetRigContact::ellipsoid(*parts_.body, *parts_.root, torsoRow.center, torsoRow.radii),
            PetRigContact::ellipsoid(*parts_.chest, *parts_.root, chestRow.center, chestRow.radii)};
}

void CatRig::rebuildFaceContacts() {
    contacts_.skullContacts.clear();
    contacts_.skullContacts.push_back(
        PetRigContact::ellipsoid(*parts_.skull, *parts_.root, skullRow.center, skullRow.radii));
    contacts_.skullContacts.push_back(
        PetRigContact::ellipsoid(*parts_.nose, *parts_.root, noseRow.center, noseRow.radii));
    for (const CatEntity& ear : parts_.ears)
        contacts_.skullContacts.push_back(PetRigContact::ellipsoid(*ear, *parts_.root, earRow.center, earRow.radii));

    contacts_.mouthContacts.clear();
    for (const CatModel& muzzle : parts_.muzzleModels)
        contacts_.mouthContacts.push_back(
            PetRigContact::ellipsoid(*muzzle, *parts_.root, muzzleRow.center, muzzleRow.radii));
    contacts_.mouthContacts.push_back(
        PetRigContact::ellipsoid(*parts_.lowerJaw, *parts_.root, lowerJawRow.center, lowerJawRow.radii));
}

void CatRig::rebuildContactVolumes() {
    const std::array<PetContact::Volume, 2> trunk = trunkContacts();
    contacts_.bodyContacts.assign(trunk.begin(), trunk.end());

    rebuildFaceContacts();

    contacts_.pawContacts.clear();
    for (const CatLeg& leg : parts_.legs) {
        contacts_.bodyContacts.push_back(
            PetRigContact::ellipsoid(*leg.upper, *parts_.root, upperLegRow.center, upperLegRow.radii));
        contacts_.bodyContacts.push_back(
            PetRigContact::ellipsoid(*leg.lower, *parts_.root, lowerLegRow.center, lowerLegRow.radii));
        contacts_.pawContacts.push_back(PetRigContact::ellipsoid(*leg.paw, *parts_.root, pawRow.center, pawRow.radii));
    }

    // The tail: capsules from point j to point j + 2 (the last one ending at the tip), the points
    // carried from the spine pivot's space into root space.
    const std::size_t count = motion_.tailPoints.size();
    if (count < 2) return;
    for (std::size_t start = 0;; start += tailCapsuleStride) {
        const std::size_t end = std::min(start + tailCapsuleStride, count - 1);
        const glm::vec3 from = PetRigContact::point(motion_.tailPoints[start], *parts_.bodyPivot, *parts_.root);
        const glm::vec3 to = PetRigContact::point(motion_.tailPoints[end], *parts_.bodyPivot, *parts_.root);
        contacts_.bodyContacts.push_back(PetRigContact::capsule(from, to, tailCapsuleRadius));
        if (start + tailCapsuleStride >= count - 1) break;
    }
}

std::span<const PetContact::Volume> CatRig::contactVolumes(bool mouthOpen) {
    contacts_.combinedContacts.clear();
    contacts_.combinedContacts.insert(contacts_.combinedContacts.end(), contacts_.bodyContacts.begin(),
                                      contacts_.bodyContacts.end());
    contacts_.combinedContacts.insert(contacts_.combinedContacts.end(), contacts_.skullContacts.begin(),
                                      contacts_.skullContacts.end());
    contacts_.combinedContacts.insert(contacts_.combinedContacts.end(), contacts_.pawContacts.begin(),
                                      contacts_.pawContacts.end());
    if (!mouthOpen)
        contacts_.combinedContacts.insert(contacts_.combinedContacts.end(), contacts_.mouthContacts.begin(),
                                          contacts_.mouthContacts.end());
    return contacts_.combinedContacts;
}

} // namespace tumbletoe
