#include "platform/gl/SoftwareRendering.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

namespace platform::gl {

namespace {

constexpr std::array<std::string_view, 3> kSoftwareRasterisers = {"llvmpipe", "softpipe", "lavapipe"};

constexpr int kMultisamples = 4;

} // namespace

bool isSoftwareRenderer(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(kSoftwareRasterisers.begin(), kSoftwareRasterisers.end(),
                       [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

bool multisamplingSupported(std::string_view renderer, int maxSamples) {
    return maxSamples >= kMultisamples && !isSoftwareRenderer(renderer);
}

void prepareSoftwareRendering() {
    // Reading first keeps a later call (the render thread's context) from writing the environment
    // while other threads may read it.
    if (std::getenv("LP_NUM_THREADS") == nullptr) setenv("LP_NUM_THREADS", "0", 0);
}

} // namespace platform::gl
