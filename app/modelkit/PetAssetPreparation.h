#pragma once

// What a renderer must have ready before the scene can show an appearance: the shared material
// library, the coat's palette and, for a dog, the breed's skinned surface and the palette of the
// cat that visits it. The palettes stay reserved in the library's small palette cache until the
// renderer has shown the appearance or given it up.

#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/stage/PetRendererConfiguration.h"
#include "platform/core/Task.h"
#include "platform/core/Uuid.h"

#include <functional>
#include <optional>
#include <string>

namespace tumbletoe {

namespace PetAssetPreparation {

// One prepared appearance: the process's material library and the key of this preparation's own
// entry in its palette reservations. Whoever holds it releases it exactly once.
struct PreparedAppearance {
    CatMaterialLibrary* materials = nullptr;
    platform::Uuid paletteReservation;

    bool operator==(const PreparedAppearance&) const = default;
};

// The coat a cat whose coat id is not in the coat table is drawn with.
const CatCoat& fallbackCoat();
// The coat of the cat that visits a dog.
const CatCoat& visitingCatCoat();

// Species, breed and coat as the behaviour settings accept them (an unknown species is a cat, an
// unknown breed the default breed, a coat the species or breed lacks its first coat), so that
// equal appearances compare equal. Every other field is left as it is.
PetRendererConfiguration normalized(PetRendererConfiguration configuration);

// The appearance a configuration shows: "human-baby" for the baby, "dog-<breed>-<coat>" for a
// dog, the coat id for anything else. Taken as given: normalise first to compare.
std::string identifier(const PetRendererConfiguration& configuration);

// Makes the appearance's materials ready (main loop task). None for the baby, whose look needs
// nothing prepared and which leaves the material library alone. Otherwise the library is made if
// there is none, then the coat's palette is reserved and prepared, and for a dog the breed's
// surface and the visiting cat's palette too; the caller owns the reservation and releases it.
// Errors of the library and of the breed's surface come through unchanged; a cancelled task gets
// CancellationError. A preparation that fails or is cancelled has released its reservation.
platform::Task<std::optional<PreparedAppearance>> prepare(PetRendererConfiguration configuration);

// Removes the reservation from the library's palette reservations and, when it was there, lets the
// library trim its palette cache. Releasing twice does nothing more; a library that is no longer
// the process's one is not touched (its reservations went with it).
void release(const PreparedAppearance& prepared);

// ---- The breed's surface ---------------------------------------------------------------------

// The dog model's share of a dog's preparation: readies the breed's skinned surface (its model file
// read and checked once per breed) and answers where the coat's atlas picture is, from which the
// skin material is then made. Its errors come through prepare() unchanged. The task is lazy and
// the arguments live only for the call: copy them into the coroutine (a static coroutine taking
// them by value), as the material library's preparations do.
using BreedSurfacePreparation =
    std::function<platform::Task<CoatAtlasFile>(const std::string& breed, const CatCoat& coat)>;

// Installed by the dog model when it has skinned surfaces to offer. While none is installed a
// dog's preparation makes its palettes only, and the skin material is not prepared ahead.
void setBreedSurfacePreparation(BreedSurfacePreparation preparation);

} // namespace PetAssetPreparation

} // namespace tumbletoe
