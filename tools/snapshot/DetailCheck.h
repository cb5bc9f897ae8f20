#pragma once

#include <string>

namespace snapshot {

// Draws pets whole and at their levels of detail, prints how far apart the pictures are (PSNR over
// the pet's rectangle), the triangles drawn and the CPU a frame of each, and writes a sheet of the
// pictures to sheetPath. The levels stray at most errorPixels where the drawn parts span spanPixels
// (the renderer's levelErrorPixels and levelErrorSpanPixels), and each row says the bound it was
// drawn under. Both ways draw through the edge filter unless edgeFilter is false. Gives the tool's
// exit status: 0, or 1 after printing why it failed.
int detailCheck(const std::string& sheetPath, float errorPixels, float spanPixels, bool edgeFilter = true);

} // namespace snapshot
