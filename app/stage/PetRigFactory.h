#pragma once

#include "app/behaviour/CatSettings.h"
#include "app/stage/PetRig.h"
#include "app/stage/VisitingCat.h"
#include "platform/scene/Entity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tumbletoe {

// How the scene driver makes the rig of a species. The program fills in the species it can draw;
// the driver picks the maker by the settings' species and never names a rig class itself, so the
// stage does not depend on the rigs. Main thread only.
struct PetRigFactory {
    // Builds a rig under parent for settings and returns it attached there; throws the
    // construction error, leaving nothing attached.
    using Maker = std::function<std::unique_ptr<PetRig>(platform::Entity& parent, const CatSettings& settings)>;

    Maker cat;  // every species but "dog" and "human"
    Maker dog;  // "dog"
    Maker baby; // "human"
    // The cat that visits another pet's chase (the dog's "cat-chase"); set with the cat.
    VisitingCat::Maker visitingCat;
    // The body bulk a cat of this coat id is drawn with; none when the coat table lacks the id.
    std::function<std::optional<float>(std::string_view coat)> catCoatBulk;

    // The rig of settings.species from its maker. Throws std::runtime_error when the species has
    // no maker, and passes on whatever the maker throws (also a maker that returns no rig counts
    // as a failure).
    std::unique_ptr<PetRig> make(platform::Entity& parent, const CatSettings& settings) const;
};

} // namespace tumbletoe
