#pragma once

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatSettings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tumbletoe {

// What every species rig (cat, dog, baby) offers the scene driver, which never looks further
// inside a rig. A rig is an object with an identity: the driver holds it by pointer and it is
// neither copied nor moved. Main thread only.
class PetRig {
public:
    PetRig() = default;
    PetRig(const PetRig&) = delete;
    PetRig& operator=(const PetRig&) = delete;
    virtual ~PetRig() = default;

    // The number of triangles the rig's meshes hold, reported in the status.
    virtual std::int64_t triangles() const = 0;
    // The appearance shown now, in the catalogue's appearance id form: the cat's coat id, the dog's
    // id of species "dog" with its breed and coat colour, "human-baby" for the baby.
    virtual std::string appearanceID() const = 0;
    // Switches to the coat (for the baby, the looks) of settings without rebuilding the rig; throws
    // when the new appearance cannot be prepared.
    virtual void applyAppearance(const CatSettings& settings) = 0;
    // Poses the whole rig for this frame from the behaviour's state. size, bulk and careLow are the
    // driver's eased size, body bulk and care level (0 none, up to 1 tired or unwell); deltaTime is
    // the step in seconds, 0 for a pose-only refresh.
    virtual void update(CatBehavior& behavior, float size, float bulk, float careLow, double deltaTime) = 0;
    // The contact name raised since the last call ("crunch" when a treat is bitten, "chirp" when
    // the yarn is batted), handed over once.
    virtual std::optional<std::string> takeContactCue() = 0;
    // An error message raised since the last call, handed over once.
    virtual std::optional<std::string> takeError() = 0;
    // Detaches the rig's entities (the dog's visiting animal too) from the scene.
    virtual void destroy() = 0;
};

} // namespace tumbletoe
