/*
 * Opens a desktop OpenGL 3.3 core context on Mesa's surfaceless EGL platform, with no window or
 * surface behind it. Creation goes from display to config to context, makes the context current,
 * then loads the GL functions through it; a step that cannot be done without throws RenderError
 * with EGL's error code where there is one. The contexts share one display, so a count of them
 * decides when it is terminated.
 */
#include "platform/gl/OffscreenContext.h"

#include "platform/gl/SoftwareRendering.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <string>

namespace platform::gl {

namespace {

// EGL displays are shared per platform: terminate only when the last context goes.
int liveContexts = 0;

// Reading the error also resets it, so this must run before another EGL call; in the throws below
// the text is built before unwinding runs the destructor's calls. A code of 0x3009 gives "EGL
// error 0x3009".
std::string eglErrorText() {
    return "EGL error 0x" + [] {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(eglGetError()));
        return std::string(buffer);
    }();
}

// Spaces round both the list and the name make only whole names match, not a name that begins a
// longer one. A null list, from an EGL without client extensions, counts as not having it.
bool hasClientExtension(const char* name) {
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions) return false;
    std::string list = std::string(" ") + extensions + " ";
    return list.find(std::string(" ") + name + " ") != std::string::npos;
}

} // namespace

std::unique_ptr<OffscreenContext> OffscreenContext::create() {
    prepareSoftwareRendering();
    if (!hasClientExtension("EGL_MESA_platform_surfaceless"))
        throw RenderError("An offscreen OpenGL context needs Mesa's surfaceless EGL platform, which is missing.");
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        throw RenderError("EGL cannot open a platform display (eglGetPlatformDisplayEXT is missing).");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) throw RenderError("EGL has no surfaceless display: " + eglErrorText() + ".");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) throw RenderError("EGL could not start: " + eglErrorText() + ".");
    // From here the destructor cleans up after a throw. The display is set and the count raised
    // together, so its decrement always has a matching increment.
    std::unique_ptr<OffscreenContext> result(new OffscreenContext());
    result->display_ = display;
    ++liveContexts;
    // The bound API is per thread and starts as OpenGL ES, so this must come before the context is
    // made.
    if (!eglBindAPI(EGL_OPENGL_API)) throw RenderError("EGL offers no desktop OpenGL: " + eglErrorText() + ".");
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call can succeed with no match, hence the check of the count too.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) {
        // Surfaceless contexts may also be made without a config.
        config = nullptr;
    }
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, config ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        throw RenderError("EGL could not make an OpenGL 3.3 core context: " + eglErrorText() + ".");
    result->context_ = context;
    result->makeCurrent();
    result->functions_ = std::make_unique<Functions>(result->loader());
    return result;
}

OffscreenContext::~OffscreenContext() {
    if (display_) {
        // A context still current would only be marked for deletion, so it is released first.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_) eglDestroyContext(display_, context_);
        // With two contexts alive, the first to go leaves 1 and the display stays up; the second
        // reaches 0 and terminates it.
        if (--liveContexts == 0) eglTerminate(display_);
    }
}

void OffscreenContext::makeCurrent() {
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
        throw RenderError("The offscreen OpenGL context could not be made current: " + eglErrorText() + ".");
}

// Captures nothing, so the loader may outlive this object. A non-null address does not prove that
// the context supports the function.
ProcAddressLoader OffscreenContext::loader() const {
    return [](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); };
}

} // namespace platform::gl
