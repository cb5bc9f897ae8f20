#pragma once

#include "platform/gl/GLFunctions.h"

#include <memory>

namespace platform::gl {

// An OpenGL 3.3 core context that needs no display: EGL on Mesa's surfaceless platform. It is
// current on the creating thread once made; draw into a RenderTarget.
class OffscreenContext {
public:
    // Throws RenderError with a sentence saying what is missing.
    static std::unique_ptr<OffscreenContext> create();
    ~OffscreenContext();

    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    void makeCurrent();
    ProcAddressLoader loader() const;
    const Functions& functions() const { return *functions_; }

private:
    OffscreenContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::unique_ptr<Functions> functions_;
};

} // namespace platform::gl
