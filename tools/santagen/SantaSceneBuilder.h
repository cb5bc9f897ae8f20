#pragma once

#include "app/seasonal/santa/SantaManifest.h"
#include "platform/scene/UsdaLayer.h"

#include <string>

// The Santa flight's scene and its catalogue, made in code: nine skinned reindeer on the gallop
// rig's 15-joint skeleton (legs along -y, bind rotations the identity) in pairs along +x with
// Rudolph leading, his nose red; the sleigh with Santa, rigid; and the reins, whose straps are
// skinned between "root/sleigh" and each reindeer's anchor. Pure: the same layer and catalogue
// every time.
namespace tumbletoe::SantaGen {

struct Scene {
    platform::UsdLayer layer;
    // Complete but for the scene file's size and digest, which exist once the file is written.
    SantaManifest manifest;
};

Scene build();

// The catalogue's text, keys in field order, every float in its shortest form that reads back as
// the same 32-bit float.
std::string manifestText(const SantaManifest& manifest);

} // namespace tumbletoe::SantaGen
