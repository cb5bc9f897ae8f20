#pragma once

#include "app/modelkit/CatCoat.h"
#include "app/modelkit/DogFurProfile.h"

#include <string_view>

namespace tumbletoe {

// A dog's coat as the coat record every pet uses, and the fur profile of each body-part kind.
// Pure functions of their arguments: no state, no cache, no failure.
namespace DogAppearance {

// The coat of `breed` in `color`. An unknown breed is the first breed of the table
// (golden-retriever); a colour the breed lacks is the breed's first coat. The id is
// "dog-<breed>-<colour>", the name the breed's title, the pattern begins "dog-" and bulk is 1.
CatCoat coat(std::string_view breed, std::string_view color);

// The fur profile of `coat` for a body-part kind: "head", "muzzle", "ear", "leg", "foot", "tail";
// any other kind (callers pass "body") is body. The texture word comes from the coat id's breed
// prefix; an id without a known prefix, a cat coat's included, has short fur.
DogFurProfile furProfile(const CatCoat& coat, std::string_view kind);

} // namespace DogAppearance

} // namespace tumbletoe
