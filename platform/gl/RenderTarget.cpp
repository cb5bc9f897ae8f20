/*
 * Allocates the GL objects behind an offscreen picture and moves finished pixels out of them, to
 * another framebuffer or to memory. The constructor builds a draw framebuffer and a single-sampled
 * one; drawing goes to the first, resolving copies its colour into the second, and blits and
 * readbacks then pick whichever holds the picture. Rows come back bottom first and are flipped
 * while their channels are reordered. Calls need the target's context current, and those that bind
 * framebuffers leave framebuffer 0 bound, so a caller must bind the draw framebuffer again before
 * more drawing.
 */
#include "platform/gl/RenderTarget.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform::gl {

namespace {

constexpr int kPreferredSamples = 4;

// The driver's limit wins over the request: asking for 8 where maxSamples is 4 gives 4, and the
// platform default gives 2 where maxSamples is 2. Other negative requests end as 0, meaning no
// multisampling.
int samplesFor(const Functions& gl, int asked) {
    if (asked == RenderTarget::kPlatformSamples) asked = gl.multisampling ? kPreferredSamples : 0;
    return std::clamp(asked, 0, std::max(gl.maxSamples, 0));
}

// A colour texture of one level, read with bilinear filtering and clamped at its edges.
GLuint colorTexture(const Functions& gl, int width, int height) {
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // GL's default minifying filter reads mipmaps, and with level 0 alone the texture would then
    // be incomplete for sampling.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

} // namespace

RenderTarget::RenderTarget(const Functions& gl, int width, int height, int samples)
    : gl_(gl), width_(width), height_(height), samples_(samplesFor(gl, samples)), serial_([] {
          // Atomic, so that targets made on different threads still get different numbers.
          // Counting starts at 1, so 0 is never a target's serial.
          static std::atomic<std::uint64_t> made{0};
          return ++made;
      }()) {
    // Checked before any GL object is made, so this throw leaves nothing to free.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        throw RenderError("A render target of " + std::to_string(width) + " by " + std::to_string(height) +
                          " pixels cannot be made.");
    // Takes an error left by earlier calls, which the check at the end would otherwise blame on
    // this target.
    gl.GetError();
    gl.GenFramebuffers(1, &drawFramebuffer_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
    if (samples_ > 0) {
        gl.GenRenderbuffers(1, &colorBuffer_);
        gl.BindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
        gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width, height);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);
    } else {
        drawTexture_ = colorTexture(gl, width, height);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, drawTexture_, 0);
    }
    gl.GenRenderbuffers(1, &depthBuffer_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
    // With 0 samples this allocates ordinary single-sampled storage, so one call serves both
    // cases. The depth buffer must have the colour attachment's sample count or the framebuffer is
    // incomplete.
    gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT32F, width, height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    // Asked while the draw framebuffer is still bound: the status is that of the current binding,
    // which changes below.
    GLenum drawStatus = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);

    texture_ = colorTexture(gl, width, height);
    gl.GenFramebuffers(1, &resolvedFramebuffer_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, resolvedFramebuffer_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    GLenum resolvedStatus = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (drawStatus != GL_FRAMEBUFFER_COMPLETE || resolvedStatus != GL_FRAMEBUFFER_COMPLETE ||
        gl.GetError() != GL_NO_ERROR) {
        // A constructor that throws gets no destructor call, so what was made so far is freed
        // here.
        release();
        throw RenderError("The driver refused a render target of " + std::to_string(width) + " by " +
                          std::to_string(height) + " pixels.");
    }
}

RenderTarget::~RenderTarget() { release(); }

// Copes with a half-built target by skipping names that are 0, and zeroes them all afterwards so
// that a second call does nothing.
void RenderTarget::release() {
    if (drawFramebuffer_) gl_.DeleteFramebuffers(1, &drawFramebuffer_);
    if (resolvedFramebuffer_) gl_.DeleteFramebuffers(1, &resolvedFramebuffer_);
    if (colorBuffer_) gl_.DeleteRenderbuffers(1, &colorBuffer_);
    if (depthBuffer_) gl_.DeleteRenderbuffers(1, &depthBuffer_);
    if (texture_) gl_.DeleteTextures(1, &texture_);
    if (drawTexture_) gl_.DeleteTextures(1, &drawTexture_);
    drawFramebuffer_ = resolvedFramebuffer_ = colorBuffer_ = depthBuffer_ = texture_ = drawTexture_ = 0;
}

void RenderTarget::resolve() { resolve(width_, height_); }

// Copies the lower left part at its own size, which a multisampled source requires: its samples
// are merged here and cannot be scaled in the same blit. The finishedInResolved_ flag stays as
// last set, so it must be cleared when plain drawing resumes, or the older resolved picture is
// taken.
void RenderTarget::resolve(int width, int height) {
    if (finishedInResolved_) return; // the picture is there already
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer_);
    gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, resolvedFramebuffer_);
    gl_.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderTarget::blitTo(GLuint framebuffer, int width, int height) {
    resolve();
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, resolvedFramebuffer_);
    gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // Scaling is possible here because the source is already single-sampled. Equal sizes copy
    // pixels exactly; filtering is used only when they differ.
    gl_.BlitFramebuffer(0, 0, width_, height_, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                        width == width_ && height == height_ ? GL_NEAREST : GL_LINEAR);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

RGBA8Image RenderTarget::readPixels() {
    RGBA8Image image;
    readPixels(image, ChannelOrder::rgba);
    return image;
}

void RenderTarget::readPixels(RGBA8Image& image, ChannelOrder order) {
    const std::size_t size = static_cast<std::size_t>(width_) * 4 * static_cast<std::size_t>(height_);
    // A buffer of another size is replaced rather than resized, so that a smaller picture does not
    // keep a larger one's memory.
    readPixels(image, order, width_, height_, size);
}

void RenderTarget::readPixels(RGBA8Image& image, ChannelOrder order, int width, int height, std::size_t reservedBytes) {
    width = std::clamp(width, 0, width_);
    height = std::clamp(height, 0, height_);
    const std::size_t size = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
    // Keeps the upper limit from falling below the picture's own size, where every call would
    // replace the buffer.
    reservedBytes = std::max(reservedBytes, size);
    if (image.pixels.capacity() < size || image.pixels.capacity() > reservedBytes) {
        // The swap leaves the old buffer in the local vector, which frees it at the end of the
        // block; reserve alone could never shrink it.
        std::vector<std::uint8_t> pixels;
        pixels.reserve(reservedBytes);
        pixels.swap(image.pixels);
    }
    image.pixels.resize(size); // within its capacity: no allocation
    image.width = width;
    image.height = height;
    image.premultiplied = true;
    image.order = order;
    // A side clamped to 0 ends here with an empty image whose size, order and alpha form are
    // already set.
    if (size == 0) return;
    // Without multisampling the drawn picture is read where it was finished: resolving would copy
    // it first.
    if (samples_ > 0) resolve(width, height);
    const bool resolved = samples_ > 0 || finishedInResolved_;
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, resolved ? resolvedFramebuffer_ : drawFramebuffer_);
    gl_.ReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows must follow each other without padding: 3 pixels take 12 bytes, which an alignment of 8
    // would stretch to 16.
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // R, G, B, A bytes, llvmpipe's preferred read format; another order is made below while the
    // rows are swapped, which is quicker than the driver's own conversion (for a 1920 by 1080
    // picture in ARGB32 words, 1.8 ms here against 2.6 ms asking it for GL_BGRA words).
    gl_.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL rows start at the bottom: they are swapped in place, a stack-sized piece at a time, and
    // put in the order asked for on the way.
    constexpr std::size_t kPiece = 1024; // pixels
    std::uint8_t piece[kPiece * 4];
    // Pairs rows from the outside in: with height 5, rows 0 and 4, then 1 and 3, leaving row 2 for
    // the step below.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* top = image.pixel(0, y);
        std::uint8_t* bottom = image.pixel(0, height - 1 - y);
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(width); offset += kPiece) {
            const std::size_t count = std::min(kPiece, static_cast<std::size_t>(width) - offset);
            // The top piece is saved first because the next line overwrites it. A width of 1920
            // goes in pieces of 1024 and 896 pixels.
            std::memcpy(piece, top + offset * 4, count * 4);
            convertPixels(bottom + offset * 4, ChannelOrder::rgba, top + offset * 4, order, count);
            convertPixels(piece, ChannelOrder::rgba, bottom + offset * 4, order, count);
        }
    }
    // The middle row of an odd height has no partner and stays put, but its channels still need
    // reordering.
    if (height % 2 == 1) {
        std::uint8_t* middle = image.pixel(0, height / 2);
        convertPixels(middle, ChannelOrder::rgba, middle, order, static_cast<std::size_t>(width));
    }
}

// Expects premultiplied input and does not check the flag: straight colours would be divided by
// alpha a second time. The source is left as it was.
RGBA8Image unpremultiplied(const RGBA8Image& source) {
    RGBA8Image image = withOrder(source, ChannelOrder::rgba);
    image.premultiplied = false;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        unsigned a = image.pixels[i + 3];
        // Fully transparent pixels hold no recoverable colour, and dividing by their alpha would
        // be a division by zero.
        if (a == 0) {
            image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 0;
            continue;
        }
        // Adding half of alpha rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128
        // = 128. A colour above its alpha, such as 200 at 100, would give 510 and is held at 255
        // instead of wrapping.
        for (int c = 0; c < 3; ++c)
            image.pixels[i + c] = static_cast<std::uint8_t>(std::min(255u, (image.pixels[i + c] * 255u + a / 2) / a));
    }
    return image;
}

} // namespace platform::gl
