// The frame steps whose full versions are still to come, each giving its neutral result so that
// the frame around them is complete: the face leaves the eyes open and the mouth shut as built.
// Replace each body here when its step is written; the frame's calls and their arguments stay.
#include "app/dog/DogRig.h"

namespace tumbletoe {

// Eyes, lids and blinks, mouth, jaw, tongue and ears from the pose; for now as built.
void DogRig::updateFace(const CatBehavior& /*behavior*/, const DogPose& /*pose*/, glm::vec3 /*look*/, float /*careLow*/,
                        float /*delta*/, float /*motion*/) {}

} // namespace tumbletoe
