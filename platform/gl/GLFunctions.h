/*
 * Declares the table of OpenGL function pointers that drawing code calls through, together with a
 * few facts about the context they came from. One macro list drives both the declaration of the
 * pointers and their loading, so the two cannot drift apart. A caller makes a context current,
 * hands the constructor a ProcAddressLoader, and gets either a table with all the listed pointers
 * set or a RenderError. The pointers belong to the context they were resolved in, so calls through
 * them need a suitable context current on the calling thread.
 */
#pragma once

#include <GL/glcorearb.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace platform::gl {

// Thrown when the context cannot serve the renderer: an entry point is missing or the version is
// too old. It adds no data to std::runtime_error; the inherited constructors take the message,
// which what() returns. Handlers for std::runtime_error catch it too, so a handler meant for this
// type alone must come before a more general one. When the Functions constructor throws it, no
// Functions object exists, so no half-filled table can be used.
struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Resolves a GL entry point by name in the current context (eglGetProcAddress, or the window
// system's equivalent).
using ProcAddressLoader = std::function<void*(const char*)>;

#define TUMBLETOE_GL_FUNCTIONS(X)                                                                                      \
    X(PFNGLGETERRORPROC, GetError)                                                                                     \
    X(PFNGLGETSTRINGPROC, GetString)                                                                                   \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                                                                 \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                               \
    X(PFNGLENABLEPROC, Enable)                                                                                         \
    X(PFNGLDISABLEPROC, Disable)                                                                                       \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                                     \
    X(PFNGLSCISSORPROC, Scissor)                                                                                       \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                                 \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                                 \
    X(PFNGLCLEARPROC, Clear)                                                                                           \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                                   \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                                   \
    X(PFNGLCULLFACEPROC, CullFace)                                                                                     \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                                                   \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                                                   \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                               \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                                 \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                                                                 \
    X(PFNGLDRAWBUFFERPROC, DrawBuffer)                                                                                 \
    X(PFNGLFINISHPROC, Finish)                                                                                         \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                               \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                                         \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                               \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                           \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                                 \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                           \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                                 \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                                 \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                                 \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                                                           \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                                                         \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                                 \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                                       \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                               \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer)                                                             \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                                                         \
    X(PFNGLVERTEXATTRIBI4UIPROC, VertexAttribI4ui)                                                                     \
    X(PFNGLDRAWELEMENTSPROC, DrawElements)                                                                             \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                                 \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                             \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                             \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                             \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                           \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                               \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                                     \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                           \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                           \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                             \
    X(PFNGLDETACHSHADERPROC, DetachShader)                                                                             \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                                                 \
    X(PFNGLBINDFRAGDATALOCATIONPROC, BindFragDataLocation)                                                             \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                               \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                             \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                                   \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                                 \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                                 \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                                                             \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                                                               \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                                   \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                                   \
    X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                                                                 \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                                                   \
    X(PFNGLUNIFORM3FPROC, Uniform3f)                                                                                   \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                                                                   \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                                                                 \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                                                 \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)                                                                     \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                                                     \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                                 \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                                       \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                                       \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                                         \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                                       \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                                     \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                               \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                                     \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample)

// The GL 3.3 core entry points the renderer uses, resolved once per context.
struct Functions {
// Turns one list entry into a data member, so (PFNGLFINISHPROC, Finish) becomes a pointer named
// Finish that starts out null. The null initialiser gives every pointer a defined value before the
// constructor body assigns it. The macro is undefined again right after its single use, which
// keeps it from leaking into the files that include this header.
#define TUMBLETOE_GL_MEMBER(type, name) type name = nullptr;
    // The members carry the GL names without the prefix, so a call reads gl.BindTexture(...) where
    // plain GL would have glBindTexture(...). Once construction has succeeded none of these is
    // null, and callers need no check before calling them. ClipControl below is the exception: it
    // may stay null on a context that is otherwise fine, so it has to be tested before each use.
    TUMBLETOE_GL_FUNCTIONS(TUMBLETOE_GL_MEMBER)
#undef TUMBLETOE_GL_MEMBER
    // Optional: GL_ARB_clip_control (core in 4.5); null when the driver lacks it.
    PFNGLCLIPCONTROLPROC ClipControl = nullptr;

    // Throws RenderError naming the first entry point that cannot be found, or when the context is
    // older than 3.3.
    explicit Functions(const ProcAddressLoader& loader);

    // Asks the context for its extension count and compares the names one by one, because core
    // profiles no longer offer the single extension string. The name must be given in full with
    // its GL_ prefix, as in "GL_ARB_clip_control", and case matters. It needs GetIntegerv and
    // GetStringi loaded and the context current. Nothing is cached: each call walks the list until
    // it finds a match, so keep the answer rather than asking again for every draw.
    bool hasExtension(const char* name) const;
    // Filled from GL_MAX_SAMPLES once the version check has passed. It is the upper limit the
    // context reports, not the number of samples in use. It stays 0 if the query fails, because GL
    // leaves the output variable alone on an error. The constructor also passes it to
    // multisamplingSupported.
    int maxSamples = 0;
    // GL_RENDERER, and whether 4x multisampling is worth offering on it (not on a software
    // rasteriser, see SoftwareRendering.h).
    std::string renderer;
    // Worked out last in the constructor, from renderer and maxSamples, so both must be filled
    // before it. It is a stored answer: changing either of those members later does not update it.
    // If the driver returns no renderer string, renderer stays empty and the decision is made with
    // that empty name.
    bool multisampling = false;
};

} // namespace platform::gl
