#pragma once

#include "app/stage/DogAccidentView.h"
#include "platform/glwindow/PetImageCanvas.h"

#include <QSize>

#include <vector>

namespace tumbletoe::desktop {

// The accidents of a view as the pet view's 2D layers: one small image per drawable accident, in
// list order, placed BelowPet so the pet's picture is painted over them. logicalSize is the pet
// view's size in points (Qt's logical pixels), ratio its device pixel ratio; each image is painted
// at device pixels and carries that ratio. An accident that falls outside the view gives no layer.
std::vector<platform::glwindow::PetLayer> dogAccidentLayers(const DogAccidentView& view, QSize logicalSize,
                                                            qreal ratio);

} // namespace tumbletoe::desktop
