#pragma once

#include "platform/gl/GLFunctions.h"
#include "platform/scene/Image.h"

#include <cstdint>

namespace platform::gl {

// A transparent colour target with a float depth buffer, multisampled when asked and the driver
// allows (by default 4 samples where the platform offers multisampling, none on a software
// rasteriser), resolved into a plain RGBA8 texture. Colours are sRGB-encoded with
// premultiplied alpha. Without multisampling the drawn colour is a texture too (drawTexture), so
// that a pass after the drawing may read it and write the finished picture into the resolved
// texture (finishedInResolved). Belongs to the context current when it was made.
class RenderTarget {
public:
    // Throws RenderError when the driver refuses the size or the formats.
    static constexpr int kPlatformSamples = -1;
    RenderTarget(const Functions& gl, int width, int height, int samples = kPlatformSamples);
    ~RenderTarget();

    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }
    // Unique for the life of the process, so that what is kept of a target's last frames is not
    // taken for a later target's made at the same address.
    std::uint64_t serial() const { return serial_; }
    // The framebuffer to draw into.
    GLuint drawFramebuffer() const { return drawFramebuffer_; }
    // The resolved picture (after resolve()).
    GLuint texture() const { return texture_; }
    GLuint resolvedFramebuffer() const { return resolvedFramebuffer_; }
    // The drawn colour as a texture, without multisampling (0 with it).
    GLuint drawTexture() const { return drawTexture_; }
    // Says where the last picture drawn into the target was finished: in the resolved texture (a
    // pass wrote it there from the drawn colour) or, as after plain drawing, in the draw
    // framebuffer. Reading back and resolving take the picture from there.
    void setFinishedInResolved(bool resolved) { finishedInResolved_ = resolved; }
    bool finishedInResolved() const { return finishedInResolved_; }

    void resolve();
    // Resolves, then copies the picture into another framebuffer of the same context.
    void blitTo(GLuint framebuffer, int width, int height);
    // Reads the picture back (resolving it first when multisampled): row 0 is the top, alpha
    // premultiplied, in R, G, B, A order.
    RGBA8Image readPixels();
    // The same into image, in the given order, reusing its buffer when it has the size already: a
    // steady size reads back without allocating.
    void readPixels(RGBA8Image& image, ChannelOrder order);
    // Reads back only the target's lower left width by height pixels (at most the target's size),
    // where a part of a picture was drawn. The image's buffer is kept while it holds them and
    // reserves no more than reservedBytes; otherwise it is replaced by one that reserves
    // reservedBytes (at least the picture's), so that pictures of sizes that change within that
    // room read back without allocating.
    void readPixels(RGBA8Image& image, ChannelOrder order, int width, int height, std::size_t reservedBytes);

private:
    void release();
    void resolve(int width, int height);

    const Functions& gl_;
    int width_;
    int height_;
    int samples_;
    GLuint drawFramebuffer_ = 0;
    GLuint colorBuffer_ = 0; // multisampled
    GLuint drawTexture_ = 0; // not multisampled
    GLuint depthBuffer_ = 0;
    GLuint resolvedFramebuffer_ = 0;
    GLuint texture_ = 0;
    bool finishedInResolved_ = false;
    std::uint64_t serial_;
};

// The straight-alpha form of a premultiplied picture (for PNG files and eyes), in R, G, B, A order.
RGBA8Image unpremultiplied(const RGBA8Image& premultiplied);

} // namespace platform::gl
