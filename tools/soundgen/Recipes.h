#pragma once

#include "tools/soundgen/Synth.h"

#include <string>
#include <vector>

namespace soundgen {

struct Recipe {
    std::string filename;
    Signal (*make)();
    // Loops must join their end to their start without a click.
    bool loops = false;
};

// Every clip the companion's sound cues name, in a fixed order.
const std::vector<Recipe>& recipes();

} // namespace soundgen
