#pragma once

#include "app/stage/PetRenderer.h"

namespace tumbletoe {

// The pet renderer's appearance preparation from the model kit's: its normalisation, its
// appearance names and its preparation, whose palette reservation the renderer releases when the
// appearance shows or is given up.
PetAppearancePreparation petRendererPreparation();

} // namespace tumbletoe
