#pragma once

#include "app/core/controller/AppearanceArtworkCache.h"

#include <QIcon>
#include <QImage>

namespace tumbletoe {

// A decoded picture as Qt shows it (straight alpha, R G B A).
QImage artworkImage(const platform::RGBA8Image& image);
// The appearance's picture at its size, with the double-density file as its 2x version.
QIcon artworkIcon(const AppearanceArtwork& artwork);

} // namespace tumbletoe
