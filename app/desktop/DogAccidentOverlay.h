#pragma once

#include "app/stage/DogAccidentWindow.h"

#include <memory>

namespace tumbletoe::desktop {

// The program's window for the accidents of a display with no ready pet surface: a desktop pet
// window over the display's visible frame (global points) that draws only the accidents, as its
// layers; it never has a renderer.
std::unique_ptr<DogAccidentWindow> makeDogAccidentWindow(const DisplayRect& visibleFrame);

} // namespace tumbletoe::desktop
