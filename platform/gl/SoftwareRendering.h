#pragma once

#include <string_view>

namespace platform::gl {

// Mesa's software rasterisers rasterise, test and store a multisampled target's samples on the
// CPU, so 4x multisampling costs several times a plain frame there (3.5 to 4.3 times for a cat at rest at 400
// by 400 pixels with llvmpipe): the platform reports it as unsupported on them.

// True when a GL_RENDERER string names a software rasteriser: llvmpipe or softpipe (also behind
// zink, or Vulkan's lavapipe).
bool isSoftwareRenderer(std::string_view renderer);

// Whether 4x multisampling is offered: the driver allows 4 samples and is not a software rasteriser.
bool multisamplingSupported(std::string_view renderer, int maxSamples);

// llvmpipe draws on a pool of threads of its own unless LP_NUM_THREADS is 0; drawing on the thread
// that issues the commands (one of ours already) costs a third less CPU. Sets LP_NUM_THREADS to 0
// unless the user has set it. Only has an effect before the first context of the process is made;
// OffscreenContext::create calls it, and so must anything else that makes a context. It writes the
// environment, so the render thread's owner calls it before starting the thread.
void prepareSoftwareRendering();

} // namespace platform::gl
