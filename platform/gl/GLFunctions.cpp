/*
 * Resolves the GL entry points of one context through the caller's loader, then reads the
 * context's version, sample limit and renderer name. The queries go through the pointers just
 * loaded, so loading comes first and the context must already be current.
 */
#include "platform/gl/GLFunctions.h"

#include "platform/gl/SoftwareRendering.h"

#include <cstring>

namespace platform::gl {

Functions::Functions(const ProcAddressLoader& loader) {
#define TUMBLETOE_GL_LOAD(type, name)                                                                                  \
    name = reinterpret_cast<type>(loader("gl" #name));                                                                 \
    if (!(name)) throw RenderError("OpenGL is not available: the function gl" #name " is missing.");
    TUMBLETOE_GL_FUNCTIONS(TUMBLETOE_GL_LOAD)
#undef TUMBLETOE_GL_LOAD
    GLint major = 0, minor = 0;
    GetIntegerv(GL_MAJOR_VERSION, &major);
    GetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 3 || (major == 3 && minor < 3))
        throw RenderError("OpenGL 3.3 is needed; this context offers " + std::to_string(major) + "." +
                          std::to_string(minor) + ".");
    // Checked before loading, because a loader may return a non-null pointer even for a function
    // the context does not support. A 4.6 context passes by version, a 3.3 one only by the
    // extension.
    if (major > 4 || (major == 4 && minor >= 5) || hasExtension("GL_ARB_clip_control"))
        ClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(loader("glClipControl"));
    GetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    if (const auto* name = reinterpret_cast<const char*>(GetString(GL_RENDERER))) renderer = name;
    multisampling = multisamplingSupported(renderer, maxSamples);
}

bool Functions::hasExtension(const char* name) const {
    GLint count = 0;
    GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* extension = reinterpret_cast<const char*>(GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        // The whole name must match; a prefix does not count.
        if (extension && std::strcmp(extension, name) == 0) return true;
    }
    return false;
}

} // namespace platform::gl
