#pragma once

// Coat and iris painting: the colour of a coat at every point of a unit sphere, sampled into the
// coat textures of a palette and shaded with the fur's grain, and the painted iris.

#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatTextureImages.h"
#include "platform/scene/Image.h"

#include <glm/vec3.hpp>

#include <functional>
#include <stop_token>
#include <string_view>

namespace tumbletoe::CatTextureImages {

// The coat's colour at `kind` (the body part the texture covers: "body", "chest", "head", "leg";
// dogs also "muzzle", "foot", "ear", "tail") seen at `point` of the unit sphere, y up, +z the front
// of the part. Components nominally 0...1. Patterns beginning "dog-" go to dogColor. Names that no
// rule knows take the general rules; nothing here fails.
glm::vec3 coatColor(const CatCoat& coat, std::string_view kind, glm::vec3 point);
glm::vec3 dogColor(const CatCoat& coat, std::string_view kind, glm::vec3 point);

// A smooth pseudo-noise around 0.5 (0.0...1.0).
float cloud(glm::vec3 point);
// Irregular blotches around 0.5 (about 0...1): smooth value noise over a fixed pseudo-random
// lattice, the same everywhere and every time. Unlike cloud(), a sum of a few waves, it shows no
// bands or rings on a sphere; the tortoiseshell's patches come from it.
float blotches(glm::vec3 point);
inline constexpr float blotchScale = 2.0f, blotchWarp = 0.45f, blotchContrast = 1.6f;
// A soft blob: 1 inside a sphere of `radius` about `center`, 0 outside, with a wavy edge.
float patch(glm::vec3 point, glm::vec3 center, float radius);

// The coat of `kind` sampled over a sphere, memory row r and column c standing for the polar angle
// pi * r / (n - 1) and the longitude 2 pi * c / (n - 1): 512 pixels for "head" and "body", 256 for
// the others. The grain modulates the colour by its colour strength, fading out at the poles.
// Throws CatBuildError(textureCreation) when the grain's values are not side x side, or the bitmap
// cannot be made; platform::CancellationError when `stop` is requested (seen every 16 rows).
platform::RGBA8Image coat(const CatCoat& coat, std::string_view kind, const CatFurGrain& grain,
                          std::stop_token stop = {});
// The eye, 256 pixels, centred where the sphere meets the z axis. Same errors as coat().
platform::RGBA8Image iris(const CatCoat& coat, std::stop_token stop = {});

namespace detail {
// For tests that stop a painter part-way: `observer` is called with each row's index after
// coat() or iris() has written it, on the calling thread only (painters on other threads are not
// observed). An empty function ends the observation.
void observeRows(std::function<void(int row)> observer);
} // namespace detail

} // namespace tumbletoe::CatTextureImages
