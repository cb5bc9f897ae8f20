#pragma once

#include "platform/scene/Image.h"

#include <functional>
#include <string>

namespace tumbletoe {

// Paints every texture of the cat and dog coats and hands each to `write` with its file name
// (plain, ending ".png"): per cat coat its "body", "chest", "head" and "leg" coat images
// (cat-<coat>-<kind>.png) and its iris (iris-<coat>.png); per dog coat its coat images of every
// kind (dog-<breed>-<colour>-<kind>.png), its iris, and the fur normal and roughness of each kind's
// fur profile, once per profile (fur-<key>-normal.png, fur-<key>-roughness.png; a key that two
// different profiles share takes their stroke lengths, fur-<key>-<length>x<tuft>-...); once each
// the cat body and face fur normals, the dog nose, the contact shadow and the ten props; and the
// baby's two shadings (baby-shading-portrait.png, baby-shading-soft.png), each skin tone's face
// calm and flushed (baby-face-<skin>.png, baby-face-<skin>-flushed.png) and the eleven outfit
// fabrics (baby-fabric-<outfit>.png).
// Returns the number of images written; painting errors propagate.
using TextureWriter = std::function<void(const std::string& file, const platform::RGBA8Image& image)>;
int dumpTextures(const TextureWriter& write);

} // namespace tumbletoe
