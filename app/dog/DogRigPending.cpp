// The frame steps whose full versions are still to come, each giving its neutral result so that
// the frame around them is complete: the face leaves the eyes open and the mouth shut as built,
// and the dog has no silhouette volumes for the chase visitors to keep out of. Replace each body
// here when its step is written; the frame's calls and their arguments stay.
#include "app/dog/DogRig.h"

namespace tumbletoe {

// Eyes, lids and blinks, mouth, jaw, tongue and ears from the pose; for now as built.
void DogRig::updateFace(const CatBehavior& /*behavior*/, const DogPose& /*pose*/, glm::vec3 /*look*/, float /*careLow*/,
                        float /*delta*/, float /*motion*/) {}

// The dog's silhouette volumes; none until the contact volumes are built, so the chase visitors
// are not yet kept out of the dog's outline.
std::span<const PetContact::Volume> DogRig::silhouetteVolumes() const { return {}; }

} // namespace tumbletoe
