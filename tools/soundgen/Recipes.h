#pragma once

#include "tools/soundgen/Synth.h"

#include <string>
#include <vector>

namespace soundgen {

// Every clip sits at this loudness, those meant to be heard under the others (sleep, paws) 3 LU
// below it, and no clip's true peak passes the ceiling.
constexpr double clipLoudness = -18;
constexpr double quietClipLoudness = clipLoudness - 3;
constexpr double truePeakCeiling = -1;

struct Recipe {
    std::string filename;
    Signal (*make)();
    // Loops must join their end to their start without a click.
    bool loops = false;
    // Integrated loudness in LUFS the clip is levelled to.
    double loudness = clipLoudness;
};

// Every clip the companion's sound cues name, in a fixed order.
const std::vector<Recipe>& recipes();
// The recipe's clip, levelled to its loudness.
Signal render(const Recipe& recipe);

} // namespace soundgen
