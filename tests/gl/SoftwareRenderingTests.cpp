/*
 * Checks how the renderer string and the sample limit together decide on multisampling, first with
 * literal strings and then against the context the machine running the test provides. Between the
 * two, it checks that prepareSoftwareRendering fills in LP_NUM_THREADS only when the environment
 * has no value for it.
 */
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/SoftwareRendering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace platform::gl;

TEST(SoftwareRendering, RendererStringsTellSoftwareRasterisersFromGpus) {
    struct Case {
        const char* renderer;
        int maxSamples;
        bool software;
        bool multisampling;
    };
    // A software renderer's name outweighs its sample limit: with 32 samples llvmpipe is still
    // refused, while a GPU with the same 32 is accepted.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 32, true, false},
        {"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", 16, true, false},
        {"softpipe", 16, true, false},
        {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", 8, true, false},
        {"zink (lavapipe)", 8, true, false},
        {"LLVMPIPE", 8, true, false},
        // GPU drivers, some of which name LLVM as their compiler.
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", 8, false, true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 16, false, true},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", 32, false, true},
        {"virgl (Apple M1)", 4, false, true},
        // A GPU that cannot give 4 samples, and a driver that names nothing.
        {"Mesa Intel(R) HD Graphics (ILK)", 2, false, false},
        {"", 8, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(isSoftwareRenderer(c.renderer), c.software);
        EXPECT_EQ(multisamplingSupported(c.renderer, c.maxSamples), c.multisampling);
    }
}

TEST(SoftwareRendering, LlvmpipeThreadsAreZeroUnlessTheUserChose) {
    const char* before = std::getenv("LP_NUM_THREADS");
    // Copied because changing the environment may invalidate the pointer from getenv; afterwards
    // that pointer only tells unset from set.
    const std::string saved = before ? before : "";
    unsetenv("LP_NUM_THREADS");
    prepareSoftwareRendering();
    ASSERT_NE(std::getenv("LP_NUM_THREADS"), nullptr);
    EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "0");
    // The final 1 overwrites the "0" left by the first call.
    setenv("LP_NUM_THREADS", "3", 1);
    prepareSoftwareRendering();
    EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "3");
    // The environment belongs to the whole process, so later tests would otherwise inherit the
    // "3".
    if (before)
        setenv("LP_NUM_THREADS", saved.c_str(), 1);
    else
        unsetenv("LP_NUM_THREADS");
}

TEST(SoftwareRendering, TargetsMultisampleOnlyWhereThePlatformOffersIt) {
    // Declared before the targets, so it is destroyed after them.
    auto context = OffscreenContext::create();
    const Functions& gl = context->functions();
    EXPECT_EQ(gl.multisampling, multisamplingSupported(gl.renderer, gl.maxSamples)) << gl.renderer;
    RenderTarget platformChoice(gl, 8, 8);
    EXPECT_EQ(platformChoice.samples(), gl.multisampling ? 4 : 0) << gl.renderer;
    // Judges by the name alone, independently of the multisampling flag used above.
    if (isSoftwareRenderer(gl.renderer)) {
        EXPECT_EQ(platformChoice.samples(), 0);
    }
    // A caller that asks for samples still gets them, as far as the driver allows.
    RenderTarget asked(gl, 8, 8, 4);
    // A limit of 2 gives 2 samples, a limit of 16 gives 4.
    EXPECT_EQ(asked.samples(), std::min(4, gl.maxSamples));
}
