// The frame steps whose full versions are still to come, each giving its neutral result so that
// the frame around them is complete: the choreography holds the rest pose for every action, the
// face leaves the eyes open and the mouth shut as built, and the chase draws no prey and keeps the
// visiting cat hidden. Replace each body here when its step is written; the frame's calls and
// their arguments stay.
#include "app/dog/DogRig.h"

#include "app/cat/CatRig.h"

namespace tumbletoe {

// The action's target pose; for now the rest pose of every action.
DogPose DogRig::choreography(const CatBehavior& /*behavior*/) const { return restPose; }

// Eyes, lids and blinks, mouth, jaw, tongue and ears from the pose; for now as built.
void DogRig::updateFace(const CatBehavior& /*behavior*/, const DogPose& /*pose*/, glm::vec3 /*look*/, float /*careLow*/,
                        float /*delta*/, float /*motion*/) {}

// The squirrel and the visiting cat of the chases; for now neither is drawn.
void DogRig::advancePrey(CatBehavior& /*behavior*/, float /*delta*/, float /*motion*/) {
    if (visitor && visitor->world->isEnabled) visitor->world->isEnabled = false;
}

} // namespace tumbletoe
