#pragma once

#include "app/behaviour/PetCatalog.h"
#include "app/dog/DogSkinManifest.h"
#include "app/modelkit/CatCoat.h"
#include "platform/scene/Image.h"
#include "platform/scene/UsdaLayer.h"

#include <string>

// The breed models and coat atlases of the dog, made from the breed table: each breed's skinned
// body (one mesh per coat part over one 17-joint skeleton posed at the rig's rest places) with the
// catalogue entry that describes it, and each coat's "atlas-v1" picture. Pure functions: the same
// breed or coat always gives the same layer, entry and pixels.
namespace tumbletoe::DogModels {

struct BreedModel {
    platform::UsdLayer layer;
    // The catalogue entry, complete but for the model file's digest and size and the coat
    // textures, which only exist once the files are written.
    DogSkinBreed entry;
};

BreedModel buildBreed(const DogMorphology& breed);

// The coat's atlas, 1024 x 1024, opaque.
platform::RGBA8Image paintAtlas(const CatCoat& coat);

// The catalogue text: version 1 and the breeds in the order given, every float written in its
// shortest form that reads back as the same 32-bit float.
std::string manifestText(const DogSkinManifest& manifest);

} // namespace tumbletoe::DogModels
